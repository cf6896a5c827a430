// The display-mode list and the fullscreen chooser over made-up modes.
#include "platform/korl_local.h"

#include "platform/korl_log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

namespace {

// The log is closed before its text is read, and the variable is unset before the second reset, so
// later tests do not log into this folder.
TEST(display_modes, list_puts_the_desktop_first_and_skips_repeats_and_odd_depths) {
    std::string folder = make_test_folder("display_modes");
    std::string log_path = folder + "log.txt";
    setenv("KORL_LOGFILE", log_path.c_str(), 1);
    korl_reset_log_for_test();
    const found_mode desktop = {1280, 1024, 24, 60};
    const found_mode modes[] = {
        {640, 480, 24, 60}, {640, 480, 24, 75},   // the same but for the rate
        {800, 600, 4, 60},                          // a depth the game cannot draw in
        {1280, 1024, 24, 85},                       // the desktop again
        {640, 480, 16, 60},
    };
    // Room for the desktop, all five found modes and the closing all-zero entry: 1 + 5 + 1 = 7.
    display_mode list[5 + 2];
    int n = build_display_mode_list(&desktop, modes, 5, list);
    korl_close_log();
    unsetenv("KORL_LOGFILE");
    korl_reset_log_for_test();
    const display_mode expect[] = {{1280, 1024, 24}, {640, 480, 24}, {640, 480, 16}, {0, 0, 0}};
    ASSERT_EQ(n, 3);
    // Runs one past the count, so the all-zero entry that ends the list is compared as well.
    for (int i = 0; i <= n; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[i].width, expect[i].width);
        EXPECT_EQ(list[i].height, expect[i].height);
        EXPECT_EQ(list[i].bits_per_pixel, expect[i].bits_per_pixel);
    }
    std::string log = read_whole_file(log_path);
    EXPECT_NE(log.find("Registry mode is 1280x1024x24@60hz\n"), std::string::npos);
    EXPECT_NE(log.find("Found mode 640x480x24@60hz\n"), std::string::npos);
    EXPECT_NE(log.find("Found mode 800x600x4@60hz (ignored)\n"), std::string::npos);
    EXPECT_EQ(log.find("Found mode 640x480x24@75hz"), std::string::npos);
}

// The 12-bit desktop is dropped although it would come first, which leaves the found 32-bit mode
// of the same size at index 0 and the zero entry at index 1.
TEST(display_modes, desktop_of_an_odd_depth_is_left_out) {
    const found_mode desktop = {1024, 768, 12, 60};
    const found_mode modes[] = {{1024, 768, 32, 60}};
    display_mode list[1 + 2];
    ASSERT_EQ(build_display_mode_list(&desktop, modes, 1, list), 1);
    EXPECT_EQ(list[0].bits_per_pixel, 32);
    EXPECT_EQ(list[1].width, 0);
}

struct chooser_case {
    const char* name;
    int         width, height;   // asked
    int         mode_width, mode_height;
    int         change;          // 1: the display changes; 0: back to the desktop mode
};

// Desktop 1280x1024, listed first as the list builder puts it.
const display_mode MODES[] = {
    {1280, 1024, 32}, {640, 480, 32}, {800, 600, 32}, {1024, 768, 32},
    {840, 560, 32}, {1600, 1200, 32}, {0, 0, 0},
};

// Excess adds up both sides. At 800x560, 800x600 is over by 0 + 40 and 840x560 by 40 + 0, so list
// order decides; a comparison by area would pick 840x560 instead. At 1300x500 the height fits
// every mode, but 1280 is too narrow, which leaves 1600x1200.
const chooser_case CHOOSER_CASES[] = {
    {"an exact mode", 800, 600, 800, 600, 1},
    {"least excess above the size", 700, 500, 800, 600, 1},
    {"tie goes to the earlier mode", 800, 560, 800, 600, 1},
    {"exactly the desktop size", 1280, 1024, 1280, 1024, 0},
    {"larger than every mode", 2000, 1500, 1280, 1024, 0},
    {"no size: the desktop", 0, 480, 1280, 1024, 0},
    {"only one side fits a smaller mode", 1300, 500, 1600, 1200, 1},
};

TEST(display_modes, fullscreen_chooser) {
    for (const chooser_case& c : CHOOSER_CASES) {
        SCOPED_TRACE(c.name);
        // Starting at -1 shows that the chooser fills in both sides even when it returns 0.
        int w = -1, h = -1;
        EXPECT_EQ(choose_fullscreen_mode(MODES, 1280, 1024, c.width, c.height, &w, &h), c.change);
        EXPECT_EQ(w, c.mode_width);
        EXPECT_EQ(h, c.mode_height);
    }
}

// For 1000x700 the desktop is over by 24 + 68 = 92 and the other mode by 56 + 36 = 92. The desktop
// is listed first and wins, so the answer is 0, no change.
TEST(display_modes, tie_with_the_desktop_mode_keeps_the_desktop) {
    const display_mode modes[] = {{1024, 768, 32}, {1056, 736, 32}, {0, 0, 0}};
    int w, h;
    EXPECT_EQ(choose_fullscreen_mode(modes, 1024, 768, 1000, 700, &w, &h), 0);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 768);
}

}  // namespace
