// The window under a real X server (Xvfb in the test runs): frames, keys,
// mouse buttons and close requests, with input injected by xdotool.
#include "platform/korl_input.h"
#include "platform/korl_local.h"
#include "platform/korl_time.h"
#include "platform/korl_window.h"

#include "tests/support/game_child.h"
#include "tests/support/log_capture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct event {
    int     code;
    int     pressed;
    int64_t stamp = 0;   // ms of the platform's clock
};

// Seconds a busy machine may take to hand the window what was sent to it;
// only a wait that fails runs that long.
const double EVENT_WAIT_SECONDS = 60.0;

struct deadline {
    std::chrono::steady_clock::time_point at;
    explicit deadline(double seconds = EVENT_WAIT_SECONDS)
        : at(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds))) {}
    bool is_past() const { return std::chrono::steady_clock::now() >= at; }
};

// Takes events until `wanted` have come, or gives up after `seconds`; the
// events come back in order. Reading the pointer asks the X server, whose
// answer comes after every event it sent before, so what xdotool handed
// over (it returns once the server has taken it) is at hand from the start.
std::vector<event> collect_events(korl_window* window, int wanted, double seconds = EVENT_WAIT_SECONDS) {
    input_axis* pointer = korl_open_axis(window, "cursor-x");
    if (pointer)
        korl_read_axis(pointer);
    std::vector<event> events;
    for (deadline end(seconds);;) {
        int code, pressed, seconds, microseconds;
        while ((int)events.size() < wanted && korl_get_timed_event(window, &code, &pressed, &seconds, &microseconds))
            events.push_back({code, pressed, (int64_t)seconds * 1000 + microseconds / 1000});
        if ((int)events.size() >= wanted || end.is_past())
            break;
        korl_sleep(0, 10000);
    }
    korl_close_axis(pointer);
    return events;
}

void drain_events(korl_window* window) {
    int code, pressed;
    for (int i = 0; i < 5; i++) {
        while (korl_get_event(window, &code, &pressed)) {
        }
        korl_sleep(0, 2000);
    }
}

// Pumps until a frame is refused (true) or, after a long time, gives up.
bool wait_for_no_frame(korl_window* window) {
    for (deadline end; !end.is_past();) {
        drain_events(window);
        korl_frame* frame = korl_begin_frame(window);
        if (!frame)
            return true;
        korl_end_frame(window);
    }
    return false;
}

// Pumps until frames have the width, or gives up after a long time; the
// width of the last frame.
int wait_for_frame_width(korl_window* window, int width) {
    int last = -1;
    for (deadline end; last != width && !end.is_past();) {
        drain_events(window);
        korl_frame* frame = korl_begin_frame(window);
        if (frame) {
            last = frame->width;
            korl_end_frame(window);
        }
    }
    return last;
}

class window_test : public ::testing::Test {
protected:
    korl_window* window = nullptr;
    std::string title;
    std::unique_ptr<display_lock> lock;

    void SetUp() override {
        if (!have_x_display())
            GTEST_SKIP() << "no X display";
        lock = std::make_unique<display_lock>();
        title = std::string("skarvo window test ") + std::to_string(getpid()) + " " +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        window = korl_open_gl_window(title.c_str(), 640, 480, 32, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        drain_events(window);
    }
    void TearDown() override {
        korl_close_gl_window(window);
        lock.reset();
    }

    // Input sent before the window system has settled the new window can be
    // lost; a shift key going through shows that it has. One that is not at
    // hand once the server has answered was lost, and another is sent.
    bool wait_until_input_arrives() {
        for (deadline end; !end.is_past();) {
            if (!send("key", {"Shift_L"}))
                return false;
            std::vector<event> got = collect_events(window, 2, 0.0);
            if (got.size() == 2 && got[1].code == 0x102a && got[1].pressed == 0)
                return true;
        }
        return false;
    }

    // xdotool sending input to this window itself, so that other test
    // windows on the same display cannot take it.
    bool send(const char* command, std::vector<std::string> args) {
        std::vector<std::string> all = {command, "--window", std::to_string(get_test_native_id(window))};
        all.insert(all.end(), args.begin(), args.end());
        return run_xdotool(all);
    }
};

TEST_F(window_test, frames_have_the_window_size_and_draw) {
    korl_frame* frame = korl_begin_frame(window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 640);
    EXPECT_EQ(frame->height, 480);
    EXPECT_EQ(frame->pixels, nullptr);
    EXPECT_EQ(frame->pitch, 0);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    glReadPixels(320, 240, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(pixel[0], 0);
    EXPECT_EQ(pixel[1], 255);
    EXPECT_EQ(pixel[2], 0);
    EXPECT_EQ(korl_end_frame(window), 1);
    // The bracket released the window mutex: the next frame can begin.
    frame = korl_begin_frame(window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(korl_end_frame(window), 1);
}

TEST_F(window_test, opening_and_closing_log_their_steps_in_order) {
    start_log_capture("window_log");
    // No visual has that many depth bits: the pixel format cannot be chosen.
    EXPECT_EQ(korl_open_gl_window("skarvo window test: no format", 64, 64, 32, 0, 255, 0, 0), nullptr);
    korl_window* second = korl_open_gl_window("skarvo window test: second", 64, 64, 32, 0, 16, 0, 0);
    ASSERT_NE(second, nullptr);
    korl_close_gl_window(second);
    std::string log = stop_log_capture();
    EXPECT_STREQ(find_missing_line(log, {"Creating window\n", "Choosing pixel format\n",
                                         "No suitable pixel formats found\n", "Creating window\n",
                                         "Choosing pixel format\n", "Setting pixel format ",
                                         "Creating OpenGL context\n", "Deleting OpenGL context\n",
                                         "Closing input devices\n", "Destroying window\n",
                                         "Window shutdown complete\n"}),
                 nullptr) << log;
    // Only the window itself failing is an error.
    EXPECT_EQ(log.find("Error: "), std::string::npos) << log;
}

struct key_case {
    const char*        key;      // xdotool's name of the key
    std::vector<event> expect;   // in order
};

const key_case KEY_CASES[] = {
    {"a", {{0x101e, 1}, {'a', 1}, {0x101e, 0}}},
    {"Left", {{0x114b, 1}, {0x114b, 0}}},
    {"BackSpace", {{0x100e, 1}, {8, 1}, {0x100e, 0}}},
    {"Return", {{0x101c, 1}, {13, 1}, {0x101c, 0}}},
    {"Delete", {{0x1153, 1}, {127, 1}, {0x1153, 0}}},
    {"Escape", {{0x1001, 1}, {27, 1}, {0x1001, 0}}},
    {"m", {{0x1032, 1}, {'m', 1}, {0x1032, 0}}},
};

TEST_F(window_test, keys_give_scan_codes_and_typed_characters) {
    ASSERT_TRUE(wait_until_input_arrives());
    for (const key_case& c : KEY_CASES) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(send("key", {c.key}));
        std::vector<event> got = collect_events(window, (int)c.expect.size());
        ASSERT_EQ(got.size(), c.expect.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].code, c.expect[i].code) << "event " << i;
            EXPECT_EQ(got[i].pressed, c.expect[i].pressed) << "event " << i;
        }
    }
}

TEST_F(window_test, key_event_names_its_key) {
    ASSERT_TRUE(wait_until_input_arrives());
    ASSERT_TRUE(send("key", {"Left"}));
    std::vector<event> got = collect_events(window, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(korl_get_key_name(window, got[0].code), "Left");
}

// A key's or a button's press and its release keep the times the X server
// got them, not the time the window fetched them, so that a tap shorter
// than a frame reaches the tics it falls in; a typed character shares its
// key's stamp. Without a window named, xdotool goes through the server's
// test extension to the window under the pointer, stamped as the server
// took it in.
TEST_F(window_test, a_press_and_release_are_stamped_when_the_server_got_them_not_when_fetched) {
    // The server's clock may run a tick of the system's coarse clock late.
    const int64_t SERVER_CLOCK_LAG_MS = 20;
    const struct {
        const char*      down;
        const char*      up;
        const char*      which;
        std::vector<int> codes;   // the press's events, then the release
    } CASES[] = {
        {"keydown", "keyup", "a", {0x101e, 'a', 0x101e}},
        {"mousedown", "mouseup", "1", {KORL_MOUSE_LEFT, KORL_MOUSE_LEFT}},
    };
    ASSERT_TRUE(wait_until_input_arrives());
    ASSERT_TRUE(send("mousemove", {"10", "10"}));
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.which);
        const int64_t press_from = korl_get_milliseconds();
        ASSERT_TRUE(run_xdotool({c.down, c.which}));
        const int64_t press_to = korl_get_milliseconds();
        ASSERT_TRUE(run_xdotool({c.up, c.which}));
        const int64_t release_to = korl_get_milliseconds();
        // Fetched once the clock has moved on past both.
        while (korl_get_milliseconds() <= release_to)
            korl_sleep(0, 1000);
        std::vector<event> got = collect_events(window, (int)c.codes.size());
        ASSERT_EQ(got.size(), c.codes.size());
        for (size_t i = 0; i < got.size(); i++) {
            const bool release = i + 1 == got.size();
            EXPECT_EQ(got[i].code, c.codes[i]) << "event " << i;
            EXPECT_EQ(got[i].pressed, release ? 0 : 1) << "event " << i;
            EXPECT_GE(got[i].stamp, (release ? press_to : press_from) - SERVER_CLOCK_LAG_MS) << "event " << i;
            EXPECT_LE(got[i].stamp, release ? release_to : press_to) << "event " << i;
            if (i > 0 && !release)
                EXPECT_EQ(got[i].stamp, got[0].stamp) << "a typed character and its key";
        }
    }
}

TEST_F(window_test, mouse_click_gives_the_left_button) {
    ASSERT_TRUE(wait_until_input_arrives());
    ASSERT_TRUE(send("click", {"1"}));
    std::vector<event> got = collect_events(window, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].code, KORL_MOUSE_LEFT);
    EXPECT_EQ(got[0].pressed, 1);
    EXPECT_EQ(got[1].code, KORL_MOUSE_LEFT);
    EXPECT_EQ(got[1].pressed, 0);
}

// The frame reads the cursor's axes before its tics fetch the events, so
// they must give the pointer where it is when they are read, not where the
// last fetch left it: here no event is fetched between the moves and the
// reads. Outside the window the place runs past its edges.
TEST_F(window_test, the_cursor_axes_give_the_pointer_where_it_is_without_a_fetch) {
    ASSERT_TRUE(wait_until_input_arrives());
    input_axis* x = korl_open_axis(window, "cursor-x");
    input_axis* y = korl_open_axis(window, "cursor-y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    const struct {
        int x, y;
    } PLACES[] = {{100, 50}, {420, 300}, {101, 51}, {5, 470}, {700, 200}, {320, 530}};
    for (const auto& p : PLACES) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        ASSERT_TRUE(send("mousemove", {"--sync", std::to_string(p.x), std::to_string(p.y)}));
        EXPECT_EQ(korl_read_axis(x), p.x);
        EXPECT_EQ(korl_read_axis(y), p.y);
    }
    korl_close_axis(x);
    korl_close_axis(y);
}

TEST_F(window_test, close_box_asks_to_close_and_the_window_stays) {
    korl_request_close(window);
    std::vector<event> got = collect_events(window, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, KORL_CLOSE_REQUEST);
    EXPECT_EQ(got[0].pressed, 1);
    korl_frame* frame = korl_begin_frame(window);
    ASSERT_NE(frame, nullptr);
    korl_end_frame(window);
}

TEST_F(window_test, termination_signal_asks_to_close) {
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    std::vector<event> got = collect_events(window, 1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, KORL_CLOSE_REQUEST);
}

TEST_F(window_test, hidden_window_gives_no_frames) {
    std::string id = std::to_string(get_test_native_id(window));
    ASSERT_TRUE(run_xdotool({"windowunmap", "--sync", id}));
    EXPECT_TRUE(wait_for_no_frame(window));
    ASSERT_TRUE(run_xdotool({"windowmap", "--sync", id}));
    EXPECT_EQ(wait_for_frame_width(window, 640), 640);
}

TEST_F(window_test, mode_switch_waits_for_the_next_fetch) {
    korl_set_window_mode(window, 640, 480, KORL_FULLSCREEN);
    korl_frame* frame = korl_begin_frame(window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 640);   // not switched before the fetch
    korl_end_frame(window);
    // The display has no mode nearer 640x480 than the desktop's, so the
    // window covers the desktop.
    int desktop_width = korl_get_display_modes()[0].width;
    ASSERT_GT(desktop_width, 640);
    EXPECT_EQ(wait_for_frame_width(window, desktop_width), desktop_width);
    korl_set_window_mode(window, 640, 480, 0);
    EXPECT_EQ(wait_for_frame_width(window, 640), 640);
    frame = korl_begin_frame(window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->height, 480);
    korl_end_frame(window);
}

}  // namespace
