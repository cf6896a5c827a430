// The game program run as a child process of a test, on a data folder the
// test makes, with its home folder beside it; for the window tests, its
// window under the test's X display: real keys, clicks and pointer moves
// sent with xdotool, and the window's pixels read back.
//
// Video from the child can come through a pipe instead of a file: a
// reader thread takes every frame as it comes and keeps only the latest,
// so a child that records video for as long as it runs never writes a
// byte of it to the disk.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

static const int GAME_CHILD_POLLS = 2400;   // 0.05 s each: a child that never gets going fails

std::string find_game_program(void);   // build/game/skarvo beside the test program, or empty

struct game_child {
    pid_t       pid = -1;
    std::string out, err, log;   // standard output and error files, the game's log
    std::string home;            // the per-user data folder, ending in "/"
    int         video_pipe = -1; // the read end of standard output when piped
};

// environment: for the child on top of the test's own, "NAME=value" sets a
// variable and a bare "NAME" removes it. With pipe_output standard output
// goes to video_pipe rather than to the file out.
game_child start_game_child(const std::string& root, const std::string& data, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment = {}, bool pipe_output = false);
int  wait_for_child(pid_t pid);   // the exit status, or -1 when the child did not end on its own (it is killed)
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
// What the allocation check (on in every child) wrote into a child's
// standard error: a line per block never freed and per free of an unknown
// block, the first twenty of them and a count of the rest. Empty after a
// clean shut-down.
std::string get_allocation_report(const std::string& err);

// One "P6" frame as the game records it: rows from the window's top down.
struct video_frame {
    int                        width = 0, height = 0;
    std::vector<unsigned char> pixels;   // 3 per pixel
    const unsigned char* at(int x, int y) const { return &pixels[3 * ((size_t)y * width + x)]; }
};

// Reads frames from a child's video pipe until the pipe closes.
class video_reader {
public:
    explicit video_reader(int pipe);
    ~video_reader();   // waits for the pipe to close: end the child first
    // Waits until `frames` more frames than `after` have come, at most about
    // `seconds`; the count reached.
    long wait_for_frames(long after, long frames, double seconds);
    long get_frame_count();
    video_frame get_latest_frame();
private:
    void run();
    int                     pipe_;
    std::mutex              mutex_;
    std::condition_variable arrived_;
    video_frame             latest_;
    long                    count_ = 0;
    bool                    ended_ = false;
    std::thread             thread_;
};

// Holds the lock that keeps window tests that inject input from running
// side by side on one display; released when the value goes.
struct display_lock {
    display_lock();
    ~display_lock();
    display_lock(const display_lock&) = delete;
    display_lock& operator=(const display_lock&) = delete;
    int fd;
};

// Runs xdotool with the arguments; true when it ended with status 0. It
// returns once the X server has taken in what it sent.
bool run_xdotool(std::vector<std::string> arguments);
// The first X window of the process, waiting for it to be mapped; 0 when none came.
unsigned long find_child_window(pid_t pid);
bool have_x_display(void);

// Seconds a slow sanitizer build on a busy machine may take over a few
// frames; a wait that runs out has found a game that stopped drawing.
static const double FRAME_WAIT_SECONDS = 120.0;

// The frames a window has shown, counted on the X server's side: each
// buffer swap puts the new picture into the window, which the server
// reports as damage to it. Tests wait on it for the game to draw, not for
// a time.
class frame_counter {
public:
    explicit frame_counter(unsigned long window);
    ~frame_counter();
    frame_counter(const frame_counter&) = delete;
    frame_counter& operator=(const frame_counter&) = delete;
    bool is_open() const { return display_ != nullptr; }
    // Frames shown so far, read after a round trip to the server: every
    // frame it put up before the call is counted.
    long get_frame_count();
    // Waits until `frames` more than `after` have been shown, at most about
    // `seconds`; the count reached.
    long wait_for_frames(long after, long frames, double seconds = FRAME_WAIT_SECONDS);
private:
    void take_events();
    void*         display_ = nullptr;   // a connection of the test's own
    unsigned long damage_ = 0;
    int           event_base_ = 0;
    long          count_ = 0;
};

// The frames after an input by which the game has taken it and drawn what
// it made of it. The game's buffer swap waits for the server's answer, so
// the input has reached the game when the first frame the server puts up
// after it is swapped; the loop's next pass takes it in, and the frame of
// that pass is the second.
static const int FRAMES_AFTER_INPUT = 2;

// Runs xdotool with the arguments, then waits until the window has shown
// FRAMES_AFTER_INPUT frames more; true when both went through.
bool send_input(frame_counter* frames, std::vector<std::string> arguments);
// The window's pixels, RGB, top row first; empty when it cannot be read.
std::vector<unsigned char> grab_window_pixels(unsigned long window, int width, int height);
