// The game program itself run as a child process on a data folder a test
// made, and, for the window tests, its window under the test's X display:
// real keys, clicks and pointer moves sent with xdotool, and the window's
// pixels read back.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The built game program beside the test programs, or "" when not built.
std::string find_game_program(void);

struct game_child {
    pid_t       pid = -1;
    std::string out, err, log;   // standard output and error files, the game's log
    std::string home;            // the per-user data folder, ending in "/"
};

// Starts the game with KV_HOME at data and the per-user folder below root;
// its standard output and error go to files in root. environment: for the
// child on top of the test's own, "NAME=value" sets a variable and a bare
// "NAME" removes it.
game_child start_game_child(const std::string& root, const std::string& data,
                            const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment = {});
// The exit status, or -1 when the child did not end on its own in time
// (it is killed then).
int wait_for_child(pid_t pid);
// Ends a child that is still running (told to stop, then killed); tests
// call it on every way out so that no game outlives them.
void stop_game_child(game_child* child);
// Stops the child when the test leaves its scope, by any way out.
struct game_child_guard {
    game_child* child;
    ~game_child_guard() { stop_game_child(child); }
};
// The log without the time stamps at the start of its lines.
std::string read_log_lines(const std::string& path);

// ---- the child's window ----

bool have_x_display(void);
// The window tests run one at a time on a display, whatever the test runner
// runs in parallel: input that xdotool injects goes to whichever window the
// server thinks has the keyboard or the pointer. The lock's descriptor, to
// close when done; -1 when it could not be made.
int lock_test_display(void);
// Runs xdotool with the arguments; true when it ended with status 0.
bool run_xdotool(const std::vector<std::string>& arguments);
// The child's window once it is mapped and the game's loop draws it; 0
// when it never appears.
unsigned long find_game_window(pid_t pid);
// The window's pixels, RGB, top row first; empty when it cannot be read.
std::vector<unsigned char> grab_window_pixels(unsigned long window, int width, int height);
