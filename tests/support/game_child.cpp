/*
 * Runs the game as a separate process and watches it from outside through its exit status, output
 * files, video pipe and X window. A test starts the child, finds its window by process id, opens a
 * frame counter on that window and then sends input, with each input waiting for new frames. Video
 * takes another path: a reader thread empties the pipe and hands the newest frame to callers under
 * a mutex. The child has to be stopped before the reader is destroyed, because the reader's thread
 * runs until the pipe ends.
 */
#include "game_child.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "test_support.h"

// Handed to xdotool when it is spawned, so that it sees the same DISPLAY as the test.
extern char** environ;

std::string find_game_program(void) {
    char exe[PATH_MAX];
    // readlink writes no terminating zero; one byte is held back for the one added below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    std::string path(exe);
    path = path.substr(0, path.rfind('/'));      // build/tests
    // The second cut drops the tests folder: /b/build/tests/t becomes /b/build/game/skarvo.
    path = path.substr(0, path.rfind('/')) + "/game/skarvo";
    return access(path.c_str(), X_OK) == 0 ? path : "";
}

game_child start_game_child(const std::string& root, const std::string& data, const std::vector<std::string>& arguments,
                            const std::vector<std::string>& environment, bool pipe_output) {
    game_child child;
    child.out = root + "stdout";
    child.err = root + "stderr";
    child.home = root + "home/Skarvo/";
    child.log = child.home + "lastlog.txt";
    std::string program = find_game_program();
    int ends[2] = {-1, -1};
    // A failed pipe returns with pid still -1, which stop_game_child passes over.
    if (pipe_output && pipe(ends) != 0) return child;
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
        // Applied after the settings above, so a test can override or remove them. The split is at
        // the first equals sign: "A=b=c" sets A to "b=c".
        for (const std::string& setting : environment) {
            size_t equals = setting.find('=');
            if (equals == std::string::npos)
                unsetenv(setting.c_str());
            else
                setenv(setting.substr(0, equals).c_str(), setting.c_str() + equals + 1, 1);
        }
        int out = pipe_output ? ends[1] : open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        // The child drops its copy of the read end, leaving the test as the one reader of the
        // pipe.
        if (pipe_output) close(ends[0]);
        std::vector<char*> argv;
        argv.push_back((char*)program.c_str());
        for (const std::string& a : arguments) argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached when execv fails, also for the empty path of a program that was not found. _exit
        // skips the exit handlers and buffered output copied from the test process; the test sees
        // status 127.
        _exit(127);
    }
    if (pipe_output) {
        // While the test held a write end open, the reader would never see the end of the pipe,
        // even after the child was gone.
        close(ends[1]);
        child.video_pipe = ends[0];
    }
    return child;
}

// Polls for up to 2400 * 0.05 s = 120 s. A child ended by a signal gives -1 as well. The process
// is reaped on return, so its status can be had once.
int wait_for_child(pid_t pid) {
    int status = 0;
    for (int poll = 0; poll < GAME_CHILD_POLLS; poll++) {
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        usleep(50000);
    }
    kill(pid, SIGKILL);
    // Waits without a limit, since SIGKILL cannot be ignored; this collects the killed process so
    // that no zombie stays behind.
    waitpid(pid, &status, 0);
    return -1;
}

void stop_game_child(game_child* child) {
    // A pid of -1 must not get further: waitpid would take it as any child, and kill as every
    // process the user may signal.
    if (child->pid <= 0) return;
    int status;
    // Zero means still running. A child that has ended is reaped by this call, and one reaped
    // earlier gives an error; neither is signalled, as the number may by then belong to another
    // process.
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
        // "[0.01] ready" becomes "ready"; a line without both brackets and the space stays whole.
        // A last line with no line feed is given one.
        if (!line.empty() && line[0] == '[' && line.find("] ") != std::string::npos)
            line = line.substr(line.find("] ") + 2);
        lines += line + "\n";
        start = end + 1;
    }
    return lines;
}

std::string get_allocation_report(const std::string& err) {
    static const int SHOWN_LINES = 20;   // a failure message stays short however much leaked
    std::string report;
    int lines = 0;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        std::string line = err.substr(start, end - start);
        unsigned long long address;
        int sequence, used = 0;
        // %n tells how far the scan got, so the whole line must be an address and a number:
        // "0x55a0:12" passes with used at 9, while trailing text fails. The prefix is checked
        // separately because %llx also accepts bare digits, as in "12:30".
        bool live_block = sscanf(line.c_str(), "%llx:%d%n", &address, &sequence, &used) == 2 &&
                          used == (int)line.size() && line.compare(0, 2, "0x") == 0;
        if (live_block || line.find("Allocation not found for ") == 0) {
            if (lines < SHOWN_LINES) report += line + "\n";
            lines++;
        }
        start = end + 1;
    }
    // 25 matching lines give the first 20 and then "... 5 more".
    if (lines > SHOWN_LINES) report += "... " + std::to_string(lines - SHOWN_LINES) + " more\n";
    return report;
}

// ---- video through a pipe

video_reader::video_reader(int pipe) : pipe_(pipe), thread_(&video_reader::run, this) {}

video_reader::~video_reader() {
    // Joined before the close, so the thread cannot be reading a descriptor number that has been
    // closed and given out again.
    thread_.join();
    close(pipe_);
}

// A pipe hands over a large frame in pieces, so one read may bring less than asked. False covers
// both an error and an end in the middle of the data.
static bool read_exactly(int fd, unsigned char* to, size_t count) {
    while (count > 0) {
        ssize_t n = read(fd, to, count);
        if (n <= 0) return false;
        to += n;
        count -= (size_t)n;
    }
    return true;
}

// The header "P6\n%d %d\n255\n", a byte at a time; 0 at the pipe's end.
static bool read_frame_header(int fd, int* width, int* height) {
    // Reading stops right after the third line feed, so the first pixel byte is left in the pipe
    // for the caller. A header without three line feeds is given up after 63 bytes.
    char header[64];
    int lines = 0, n = 0;
    while (lines < 3 && n < (int)sizeof header - 1) {
        unsigned char c;
        if (!read_exactly(fd, &c, 1)) return false;
        header[n++] = (char)c;
        if (c == '\n') lines++;
    }
    header[n] = 0;
    // The size limits bound the buffer the caller allocates from these numbers, at most 8192 *
    // 8192 * 3 bytes.
    return sscanf(header, "P6\n%d %d\n255\n", width, height) == 2 && *width > 0 && *height > 0 &&
           *width <= 8192 && *height <= 8192;
}

void video_reader::run() {
    video_frame frame;
    while (read_frame_header(pipe_, &frame.width, &frame.height)) {
        frame.pixels.resize((size_t)frame.width * frame.height * 3);
        // The slow read goes into a local frame with the mutex free, so callers can fetch the
        // previous frame meanwhile and never see a half-filled one. A frame cut short is dropped
        // and not counted.
        if (!read_exactly(pipe_, frame.pixels.data(), frame.pixels.size())) break;
        std::lock_guard<std::mutex> hold(mutex_);
        latest_ = frame;
        count_++;
        arrived_.notify_all();
    }
    std::lock_guard<std::mutex> hold(mutex_);
    // Wakes the waiters when the pipe ends, so they need not sit out their time for frames that
    // cannot come.
    ended_ = true;
    arrived_.notify_all();
}

long video_reader::wait_for_frames(long after, long frames, double seconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    // With after 10 and frames 3 the wait ends at a count of 13, and at once if that was already
    // reached. A result below 13 means the time ran out or the video ended.
    arrived_.wait_for(hold, std::chrono::duration<double>(seconds), [&] { return ended_ || count_ >= after + frames; });
    return count_;
}

long video_reader::get_frame_count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return count_;
}

video_frame video_reader::get_latest_frame() {
    std::lock_guard<std::mutex> hold(mutex_);
    return latest_;
}

// ---- the display

display_lock::display_lock() {
    const char* display = getenv("DISPLAY");
    std::string path = std::string("/tmp/skarvo-window-tests-") + (display ? display : "") + ".lock";
    fd = open(path.c_str(), O_CREAT | O_RDWR, 0600);
    // A signal can interrupt the wait for the lock, so it is tried again until it is held.
    if (fd >= 0)
        while (flock(fd, LOCK_EX) != 0) {
        }
}

display_lock::~display_lock() {
    if (fd >= 0) close(fd);
}

// Taken by value because argv points into these strings, and exec-style calls want writable
// character pointers.
bool run_xdotool(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    static char program[] = "xdotool";
    argv.push_back(program);
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

unsigned long find_child_window(pid_t pid) {
    std::string command = "xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
    for (int poll = 0; poll < GAME_CHILD_POLLS; poll++) {
        FILE* p = popen(command.c_str(), "r");
        unsigned long window = 0;
        if (p) {
            if (fscanf(p, "%lu", &window) != 1) window = 0;
            pclose(p);
        }
        if (window) return window;
        int status;
        // Stops the search early when the game has exited. This reaps the child, so a later
        // wait_for_child on the same pid cannot get its status.
        if (waitpid(pid, &status, WNOHANG) == pid) return 0;
        usleep(50000);
    }
    return 0;
}

bool have_x_display(void) {
    const char* display = getenv("DISPLAY");
    return display && display[0];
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
                // The mask picks the channel and its count of trailing zeros shifts it down: with
                // mask 0xff0000, pixel 0x336699 gives 0x336699 & 0xff0000 = 0x330000, shifted by
                // 16 to 0x33.
                out[0] = (unsigned char)((p & image->red_mask) >> __builtin_ctzl(image->red_mask));
                out[1] = (unsigned char)((p & image->green_mask) >> __builtin_ctzl(image->green_mask));
                out[2] = (unsigned char)((p & image->blue_mask) >> __builtin_ctzl(image->blue_mask));
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return rgb;
}

// ---- frames shown

frame_counter::frame_counter(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    int error_base;
    if (!XDamageQueryExtension(display, &event_base_, &error_base)) {
        XCloseDisplay(display);
        return;
    }
    // Every drawing into the window as a rectangle of its own: a swap puts
    // the whole picture up at once, one report a frame.
    damage_ = XDamageCreate(display, (Window)window, XDamageReportRawRectangles);
    // Makes the server take in the damage request before the constructor returns, so drawing from
    // then on is reported. display_ is set last, which keeps is_open false on the early returns.
    XSync(display, False);
    display_ = display;
}

frame_counter::~frame_counter() {
    if (!display_) return;
    // The window may have gone with its program, and the damage record
    // with it; what is left goes with the connection.
    XCloseDisplay((Display*)display_);
}

void frame_counter::take_events() {
    Display* display = (Display*)display_;
    // XNextEvent blocks on an empty queue, hence the XPending check before each call.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // A report made of several rectangles marks all but its last.
        if (event.type == event_base_ + XDamageNotify && !((XDamageNotifyEvent*)&event)->more) count_++;
    }
}

long frame_counter::get_frame_count() {
    if (!display_) return 0;
    XSync((Display*)display_, False);
    take_events();
    return count_;
}

long frame_counter::wait_for_frames(long after, long frames, double seconds) {
    if (!display_) return 0;
    Display* display = (Display*)display_;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    get_frame_count();
    while (count_ < after + frames && std::chrono::steady_clock::now() < deadline) {
        struct pollfd fd = {ConnectionNumber(display), POLLIN, 0};
        // Sleeps until the server sends something, at most 100 ms so that the deadline is looked
        // at again. The queue has to be drained before this: events Xlib has already read no
        // longer make the socket readable.
        poll(&fd, 1, 100);
        take_events();
    }
    return count_;
}

bool send_input(frame_counter* frames, std::vector<std::string> arguments) {
    if (!run_xdotool(std::move(arguments))) return false;
    // Read after xdotool has ended, so frames shown while it ran do not count: at 40 the window
    // must reach 42. A counter that failed to open stays at 0 and gives false.
    long now = frames->get_frame_count();
    return frames->wait_for_frames(now, FRAMES_AFTER_INPUT) >= now + FRAMES_AFTER_INPUT;
}
