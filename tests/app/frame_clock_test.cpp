/*
 * Checks the frame loop's timing helpers: the histogram slot for a frame's length, the time one
 * frame may advance the race, and the longest and shortest intervals kept in shared variables for
 * the overlay.
 */
#include "app/shell.h"
#include "core/run_state.h"
#include "render/race_board.h"

#include <gtest/gtest.h>

TEST(frame_clock, histogram_slots_double_per_counter) {
    const double tic = seconds_per_tic;
    // Slot 0 is under one tic and slot n starts at 2^(n-1) tics, so 63.9 tics fall between 32 and
    // 64, in slot 6. Slot 7 takes everything longer.
    const struct {
        double dt;
        int    slot;
    } cases[] = {
        {0.0, 0}, {tic * 0.99, 0}, {tic, 1}, {tic * 1.99, 1}, {tic * 2, 2},
        {tic * 63.9, 6}, {tic * 64, 7}, {10.0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        EXPECT_EQ(get_frame_histogram_slot(c.dt), c.slot);
    }
}

TEST(frame_clock, a_frame_advances_at_most_an_eighth_second_and_warp_a_fixed_hundred_tics) {
    EXPECT_DOUBLE_EQ(get_plain_frame_advance(0.02, 0), 0.02);
    EXPECT_DOUBLE_EQ(get_plain_frame_advance(0.125, 0), 0.125);
    EXPECT_DOUBLE_EQ(get_plain_frame_advance(3.0, 0), 0.125);   // a stall does not run seconds of tics
    EXPECT_DOUBLE_EQ(get_plain_frame_advance(0.001, 1), 100.0 / 128.0);
    EXPECT_DOUBLE_EQ(get_plain_frame_advance(3.0, 1), 100.0 / 128.0);
}

TEST(frame_clock, the_frame_rate_overlay_sees_the_longest_and_shortest_frame_since_it_last_looked) {
    // Starting from opposite extremes lets the first interval replace both.
    longest_frame_interval = 0.0;   // as the overlay leaves them
    shortest_frame_interval = 1.0;
    for (double interval : {0.02, 0.05, 0.01, 0.03}) record_frame_interval(interval);
    EXPECT_DOUBLE_EQ(longest_frame_interval, 0.05);
    EXPECT_DOUBLE_EQ(shortest_frame_interval, 0.01);
}

