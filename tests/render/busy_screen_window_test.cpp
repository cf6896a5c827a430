// The busy screen drawn into a real GL window (Xvfb in the test runs).
#include "render/view.h"

#include "platform/korl_time.h"
#include "platform/korl_window.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

TEST(busy_screen, counter_bits_light_their_blocks_once_faded_in) {
    const char* display = getenv("DISPLAY");
    if (!display || !display[0])
        GTEST_SKIP() << "no X display";
    const int width = 640, height = 480;
    korl_window* window = korl_open_gl_window("skarvo busy screen test", width, height, 32, 0, 16, 0, 0);
    ASSERT_NE(window, nullptr);
    reset_scene_lighting();
    auto grey_at = [&](int x, int y_from_top) {
        unsigned char p[4] = {};
        glReadPixels(x, height - 1 - y_from_top, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return int(p[0]);
    };
    // Block i is centred at (0.75 (1 - i/16), 0) at depth 1: 240 - 15 i
    // pixels right of the centre in a 4:3 view of 90 degrees.
    auto block_x = [&](int i) { return width / 2 + 240 - 15 * i; };

    korl_set_fake_milliseconds(1000);
    ASSERT_NE(korl_begin_frame(window), nullptr);
    set_projection(width, height, 90.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_busy_screen(5);
    int hidden = grey_at(block_x(0), height / 2);
    korl_end_frame(window);

    // Half a second later the row is fully shown: bits 0 and 2 of 5 are set.
    korl_set_fake_milliseconds(2000);
    ASSERT_NE(korl_begin_frame(window), nullptr);
    set_projection(width, height, 90.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    draw_busy_screen(5);
    const int SET = 223, CLEAR = 191;   // grey 0.875 and 0.75
    EXPECT_NE(hidden, SET);
    EXPECT_NEAR(grey_at(block_x(0), height / 2), SET, 1);
    EXPECT_NEAR(grey_at(block_x(1), height / 2), CLEAR, 1);
    EXPECT_NEAR(grey_at(block_x(2), height / 2), SET, 1);
    EXPECT_NEAR(grey_at(block_x(3), height / 2), CLEAR, 1);
    korl_end_frame(window);
    korl_set_fake_milliseconds(-1);
    korl_close_gl_window(window);
}

}  // namespace
