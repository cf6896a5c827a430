/*
 * Checks the loading screens by drawing them into a small real GL window and reading back what
 * they remember: the last text shown, its time, the longest delay and the busy counter. A fake
 * clock, set to 100000 ms before each test, makes the throttling and delay results exact. The
 * fixture clears main_window around each test, so a test that wants drawing asks for the window
 * itself, while the logging and no-frame tests run without one. The title picture test goes
 * further and compares pixels from the frame.
 */
#include "app/control_input.h"
#include "app/loading.h"
#include "app/settings.h"
#include "core/run_state.h"
#include "gfx/view.h"
#include "log_capture.h"
#include "platform/korl_input.h"
#include "platform/korl_time.h"
#include "platform/korl_window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

// The loading screens draw into main_window: one small GL window for the
// whole program, opened on first use.
static korl_window* open_loading_window(void) {
    // Being static, the pointer starts null and keeps the result of the single attempt, so a
    // failed or missing display gives null on later calls without another try.
    static korl_window* window;
    static bool tried;
    if (!tried) {
        tried = true;
        if (getenv("DISPLAY"))
            window = korl_open_gl_window("loading", 64, 48, 24 | KORL_FIXED_WINDOW, 0, 16, 0, 0);
    }
    return window;
}

class loading_screens : public ::testing::Test {
protected:
    void SetUp() override {
        korl_set_fake_milliseconds(100000);
        reset_loading_screens();
        install_loading_hooks();
        // Null is the starting state that the test without a frame depends on; tests that draw
        // replace it through use_window.
        main_window = nullptr;
    }
    void TearDown() override {
        loading_hooks = loading_hook_table{};
        main_window = nullptr;
        korl_set_fake_milliseconds(-1);
    }
    void use_window(void) {
        main_window = open_loading_window();
        if (!main_window) GTEST_SKIP() << "no OpenGL window";
    }
};

TEST_F(loading_screens, a_loading_message_lets_go_of_held_controls) {
    use_window();
    reset_settings();
    bind_controls(nullptr);
    int throttle = 0;
    // The x key must drive the throttle after bind_controls(nullptr); the assertion on the value 1
    // below proves this before the message is shown.
    ASSERT_TRUE(korl_get_key_code(nullptr, &throttle, "x"));
    handle_control_key(throttle, 1);
    mouse_left_down = 1;
    control_input controls;
    sum_control_input(&controls);
    ASSERT_FLOAT_EQ(controls.values[THROTTLE_VALUE], 1);
    show_loading_message("Loading");
    // Summed again because the values are a snapshot: the release shows up only in a fresh sum.
    sum_control_input(&controls);
    EXPECT_FLOAT_EQ(controls.values[THROTTLE_VALUE], 0);
    EXPECT_EQ(mouse_left_down, 0);
}

TEST_F(loading_screens, progress_spins_through_four_states_then_wraps) {
    use_window();
    const char* expected[] = {"Scanning", "Scanning.", "Scanning..", "Scanning...", "Scanning"};
    int64_t now = 100000;
    for (const char* text : expected) {
        SCOPED_TRACE(text);
        show_loading_progress("Scanning");
        EXPECT_STREQ(loading_times.previous_text, text);
        // 200 ms is longer than the 125 ms throttle, so each pass moves the spinner by one state
        // and the fifth is back at no dots.
        now += 200;
        korl_set_fake_milliseconds(now);
    }
}

TEST_F(loading_screens, progress_is_throttled_to_one_line_per_eighth_second) {
    use_window();
    show_loading_progress("Tiles");
    EXPECT_STREQ(loading_times.previous_text, "Tiles");
    // 124 ms after the first call is still inside the eighth of a second; 125 ms is exactly the
    // limit and already counts as enough.
    korl_set_fake_milliseconds(100124);
    show_loading_progress("Tiles");
    EXPECT_STREQ(loading_times.previous_text, "Tiles");   // too soon: the spinner did not move
    korl_set_fake_milliseconds(100125);
    show_loading_progress("Tiles");
    EXPECT_STREQ(loading_times.previous_text, "Tiles.");
}

TEST_F(loading_screens, a_new_step_starts_the_spinner_again) {
    use_window();
    show_loading_progress("A");
    korl_set_fake_milliseconds(100200);
    show_loading_progress("A");
    EXPECT_STREQ(loading_times.previous_text, "A.");
    // Without the restart, the state after "A." would go on to "B..". The 200 ms wait that follows
    // keeps the throttle from being the reason no dot appears.
    begin_loading_step("B");
    korl_set_fake_milliseconds(100400);
    show_loading_progress("B");
    EXPECT_STREQ(loading_times.previous_text, "B");
}

TEST_F(loading_screens, long_texts_are_cut_before_the_suffix) {
    use_window();
    // 100 characters exceed both limits: 64 when a suffix follows, giving 71 with "...done", and
    // 79 for a plain message.
    std::string long_text(100, 'x');
    show_loading_done(long_text.c_str());
    EXPECT_EQ(std::string(loading_times.previous_text), std::string(64, 'x') + "...done");
    show_loading_message(long_text.c_str());
    EXPECT_EQ(std::string(loading_times.previous_text), std::string(79, 'x'));
}

TEST_F(loading_screens, the_longest_delay_keeps_the_text_that_stayed_up) {
    use_window();
    show_loading_message("first");
    loading_times.longest_delay = 0.0;   // as a race reset does when it begins
    // "first" was put up at 100 s and replaced at 103 s, so it stayed 3 s. "second" lasts only
    // until 104 s, and its 1 s must not displace the record.
    korl_set_fake_milliseconds(103000);
    show_loading_message("second");
    korl_set_fake_milliseconds(104000);
    show_loading_message("third");
    EXPECT_DOUBLE_EQ(loading_times.longest_delay, 3.0);
    EXPECT_STREQ(loading_times.longest_text, "first");
}

TEST_F(loading_screens, without_a_frame_nothing_is_drawn_nor_timed) {
    show_loading_message("hidden");
    EXPECT_STREQ(loading_times.previous_text, "");
    EXPECT_EQ(loading_times.previous_time, 0.0);
    tick_busy_screen();   // no window: counted, never drawn
}

TEST_F(loading_screens, steps_are_logged_and_plain_messages_are_not) {
    // The capture has to start before the first step and end before the checks. No window is open
    // here, so logging must not depend on drawing.
    start_log_capture("loading_log");
    begin_loading_step("Loading terrain");
    show_loading_message("Not logged");
    show_loading_message_logged("");
    show_loading_message_logged("Freeing file list");
    std::string log = stop_log_capture();
    EXPECT_EQ(find_missing_line(log, {"Loading terrain", "Freeing file list"}), nullptr) << log;
    EXPECT_EQ(log.find("Not logged"), std::string::npos) << log;
}

TEST_F(loading_screens, busy_ticks_count_every_call) {
    use_window();
    // The counter is compared with its earlier value, since the fixture does not set it to zero.
    unsigned before = busy_counter;
    for (int i = 0; i < 3; i++) {
        tick_busy_screen();
        korl_set_fake_milliseconds(100000 + 100 * (i + 1));
    }
    EXPECT_EQ(busy_counter, before + 3);
}

// The title picture covers the whole view whatever its shape, over whatever
// the frame held before; without a picture the screen is black. Read from
// the left half, away from the build label in the bottom-right corner.
TEST_F(loading_screens, the_title_picture_or_black_fills_the_view) {
    use_window();
    ASSERT_NE(korl_begin_frame(main_window), nullptr);
    GLuint picture = 0;
    // Both texels have the same colour, so the result does not depend on where the picture is
    // sampled. Its 2:1 shape makes it 96 x 48 in the 64 x 48 view and 128 x 64 in the 128 x 48
    // view.
    const unsigned char texels[2 * 4] = {40, 160, 200, 255, 40, 160, 200, 255};
    glGenTextures(1, &picture);
    glBindTexture(GL_TEXTURE_2D, picture);
    // The default minifying filter wants mipmaps, and with only level 0 loaded the texture would
    // be incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_2D, 0);
    const struct {
        const char*   name;
        int           view_width;   // the window is 64 x 48; a wider view reaches past its right edge
        bool          with_picture;
        unsigned char rgb[3];
    } cases[] = {
        {"picture, 4:3 view: full height, cut at the sides", 64, true, {40, 160, 200}},
        {"picture, 8:3 view: full width, cut at top and bottom", 128, true, {40, 160, 200}},
        {"no picture", 64, false, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // White differs from both expected colours, so a pixel the title screen leaves uncovered
        // is counted as wrong.
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        set_projection(float(c.view_width), 48, 60);
        title_texture = c.with_picture ? picture : 0;
        draw_title_screen("");
        glFinish();
        unsigned char pixels[32 * 48 * 4];
        glReadPixels(0, 0, 32, 48, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        int wrong = 0;
        // One step of rounding per colour channel is allowed, and alpha is not compared.
        for (int i = 0; i < 32 * 48; i++)
            for (int k = 0; k < 3; k++) wrong += abs(pixels[4 * i + k] - c.rgb[k]) > 1;
        EXPECT_EQ(wrong, 0);
    }
    // Cleared before the texture is deleted, so that title_texture does not keep a name GL has
    // released.
    title_texture = 0;
    glDeleteTextures(1, &picture);
    korl_end_frame(main_window);
}
