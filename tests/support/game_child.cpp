#include "game_child.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

extern char** environ;

static const int SAFETY_LIMIT_POLLS = 2400;   // 0.05 s each: a child that never ends is killed
static const int WINDOW_POLLS = 600;          // 0.05 s each

std::string find_game_program(void) {
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    std::string path(exe);
    path = path.substr(0, path.rfind('/'));   // build/tests
    path = path.substr(0, path.rfind('/')) + "/game/skarvo";
    return access(path.c_str(), X_OK) == 0 ? path : "";
}

game_child start_game_child(const std::string& root, const std::string& data,
                            const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    game_child child;
    child.out = root + "stdout";
    child.err = root + "stderr";
    child.home = root + "home/Skarvo/";
    child.log = child.home + "lastlog.txt";
    std::string program = find_game_program();
    child.pid = fork();
    if (child.pid == 0) {
        setenv("KV_HOME", data.c_str(), 1);
        setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
        setenv("KV_CHECK_ALLOC", "1", 1);
        // The GL driver is unloaded before the leak check, so what it keeps
        // cannot be told from our own blocks there: the allocation report
        // stands for the game's memory instead.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        unsetenv("KORL_LOGFILE");
        for (const std::string& setting : environment) {
            size_t equals = setting.find('=');
            if (equals == std::string::npos)
                unsetenv(setting.c_str());
            else
                setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
        }
        int out = open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> argv;
        argv.push_back((char*)program.c_str());
        for (const std::string& a : arguments) argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

int wait_for_child(pid_t pid) {
    int status = 0;
    for (int poll = 0; poll < SAFETY_LIMIT_POLLS; poll++) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

void stop_game_child(game_child* child) {
    if (child->pid <= 0) return;
    int status;
    if (waitpid(child->pid, &status, WNOHANG) == 0) {
        kill(child->pid, SIGTERM);
        wait_for_child(child->pid);
    }
    child->pid = -1;
}

std::string read_log_lines(const std::string& path) {
    std::string log = read_whole_file(path), lines;
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(start, end - start);
        if (!line.empty() && line[0] == '[' && line.find("] ") != std::string::npos)
            line = line.substr(line.find("] ") + 2);
        lines += line + "\n";
        start = end + 1;
    }
    return lines;
}

bool have_x_display(void) {
    const char* display = getenv("DISPLAY");
    return display && display[0];
}

int lock_test_display(void) {
    std::string path = std::string("/tmp/skarvo-window-tests-") + getenv("DISPLAY") + ".lock";
    int fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    if (fd >= 0)
        while (flock(fd, LOCK_EX) != 0) {
        }
    return fd;
}

// Runs xdotool with its standard output going to out (none: dropped).
static bool run_xdotool_into(const std::vector<std::string>& arguments, std::string* out) {
    std::string capture = out ? make_test_folder("xdotool-output") + "out" : "/dev/null";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    static char program[] = "xdotool";
    argv.push_back(program);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    bool spawned = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!spawned) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    if (out) *out = read_whole_file(capture);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool run_xdotool(const std::vector<std::string>& arguments) {
    return run_xdotool_into(arguments, nullptr);
}

unsigned long find_game_window(pid_t pid) {
    for (int poll = 0; poll < WINDOW_POLLS; poll++) {
        std::string found;
        if (run_xdotool_into({"search", "--onlyvisible", "--pid", std::to_string(pid)}, &found)) {
            unsigned long window = strtoul(found.c_str(), nullptr, 10);
            if (window) return window;
        }
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid) return 0;   // the game ended instead
        usleep(50000);
    }
    return 0;
}

std::vector<unsigned char> grab_window_pixels(unsigned long window, int width, int height) {
    std::vector<unsigned char> rgb;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return rgb;
    XImage* image = XGetImage(display, (Window)window, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (image) {
        rgb.resize((size_t)width * height * 3);
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                unsigned long p = XGetPixel(image, x, y);
                unsigned char* out = &rgb[((size_t)y * width + x) * 3];
                out[0] = (unsigned char)((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
                out[1] = (unsigned char)((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
                out[2] = (unsigned char)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return rgb;
}
