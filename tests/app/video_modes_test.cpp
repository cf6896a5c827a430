/*
 * Pins down how a configured window size is fitted to the desktop and how the list of screen
 * options is built. Mode lists are hand-written arrays closed by an all-zero entry, so results do
 * not depend on the machine's own screen. fit_window_size changes width and height in place, while
 * build_video_modes fills a video_mode_list that free_video_modes must release afterwards.
 */
#include "app/video_modes.h"
#include "platform/korl_window.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// texts and widths run in parallel: entry i of both describes option 2 + i of the built list.
struct video_mode_case {
    const char*               name;
    std::vector<display_mode> modes;       // without the end entry
    std::vector<std::string>  texts;       // past the two fixed options
    std::vector<int>          widths;
};

// A configured window that cannot be opened becomes the nearest that can.
TEST(video_modes, window_sizes_fall_back_to_the_nearest_that_fits) {
    // Each side is fitted by itself: 1x480 comes out as MIN_WINDOW_WIDTH x 480, the good height
    // untouched.
    const struct {
        const char* name;
        int         width, height, expect_width, expect_height;
        bool        desktop_known;
    } CASES[] = {
        {"a size that fits stays", 800, 600, 800, 600, true},
        {"zero", 0, 0, MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT, true},
        {"negative", -640, -5, MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT, true},
        {"one pixel wide", 1, 480, MIN_WINDOW_WIDTH, 480, true},
        {"wider and taller than the desktop", 5000, 3000, 1920, 1080, true},
        {"the largest int", 2147483647, 2147483647, 1920, 1080, true},
        {"the smallest int", -2147483647 - 1, 600, MIN_WINDOW_WIDTH, 600, true},
        {"no desktop known", 100000, 700, MAX_WINDOW_SIDE, 700, false},
    };
    const display_mode desktop[] = {{1920, 1080, 32}, {800, 600, 32}, {0, 0, 0}};
    // Nothing but the end entry means no desktop size to go by, so the upper limit becomes
    // MAX_WINDOW_SIDE.
    const display_mode none[] = {{0, 0, 0}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        int width = c.width, height = c.height;
        fit_window_size(c.desktop_known ? desktop : none, &width, &height);
        EXPECT_EQ(width, c.expect_width);
        EXPECT_EQ(height, c.expect_height);
    }
}

TEST(video_modes, fixed_options_then_the_desktop_depth_in_list_order) {
    const video_mode_case cases[] = {
        {"no modes", {}, {}, {}},
        {"one depth", {{1920, 1080, 32}, {640, 480, 32}, {1280, 720, 32}}, {"1920x1080", "640x480", "1280x720"},
         {1920, 640, 1280}},
        {"other depths left out", {{1024, 768, 16}, {800, 600, 32}, {640, 480, 16}, {320, 200, 8}},
         {"1024x768", "640x480"}, {1024, 640}},
        {"widest text fits", {{2147483647, 2147483647, 24}}, {"2147483647x2147483647"}, {2147483647}},
    };
    for (const video_mode_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases are const and lack the end entry, so a copy is made to append it; without it
        // the builder would read past the array.
        std::vector<display_mode> list = c.modes;
        list.push_back({0, 0, 0});
        video_mode_list out;
        build_video_modes(list.data(), &out);
        // Fatal on a mismatch, because the loops below index the options by this count.
        ASSERT_EQ(out.count, int(2 + c.texts.size()));
        EXPECT_STREQ(out.texts[0], "Default Fullscreen");
        EXPECT_STREQ(out.texts[1], "Windowed");
        for (int i = 0; i < 2; i++) {
            EXPECT_EQ(out.sizes[i][0], 0);
            EXPECT_EQ(out.sizes[i][1], 0);
        }
        // The first mode sets the depth that is kept: with 1024x768 at 16 bits first, 640x480 at
        // 16 stays while 800x600 at 32 and 320x200 at 8 drop out.
        for (size_t i = 0; i < c.texts.size(); i++) {
            EXPECT_EQ(out.texts[2 + i], c.texts[i]);
            EXPECT_EQ(out.sizes[2 + i][0], c.widths[i]);
        }
        free_video_modes(&out);
        EXPECT_EQ(out.block, nullptr);
    }
}

TEST(video_modes, no_list_at_all_gives_the_fixed_options) {
    video_mode_list out;
    build_video_modes(nullptr, &out);
    EXPECT_EQ(out.count, 2);
    EXPECT_STREQ(out.texts[1], "Windowed");
    free_video_modes(&out);
}
