#include "app/shell.h"
#include "core/run_state.h"
#include "net/connection.h"
#include "render/race_board.h"

#include <gtest/gtest.h>

TEST(frame_clock, histogram_slots_double_per_counter) {
    const double tic = seconds_per_tic;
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
    longest_frame_interval = 0.0;   // as the overlay leaves them
    shortest_frame_interval = 1.0;
    for (double interval : {0.02, 0.05, 0.01, 0.03}) record_frame_interval(interval);
    EXPECT_DOUBLE_EQ(longest_frame_interval, 0.05);
    EXPECT_DOUBLE_EQ(shortest_frame_interval, 0.01);
}

// Online the frame advance is scaled so that the local tic runs one behind
// the server's: d is how far behind it is, in seconds past that one tic.
TEST(frame_clock, online_frames_chase_the_server_tic) {
    const struct {
        const char* name;
        int         server, local, start;
        double      factor;
    } cases[] = {
        {"exactly one behind", 1001, 1000, 0, 1.0},
        {"level with the server: a tic ahead", 1000, 1000, 0, 0.5 + 0.5 * (1 - 1.0 / 128)},
        {"half a second ahead", 1000, 1063, 0, 0.75},
        {"a second or more ahead: half speed", 1000, 1200, 0, 0.5},
        {"behind before the start: up to four times", 1065, 1000, 2000, 1 + 3 * 0.5},
        {"far behind before the start", 5000, 1000, 2000, 4.0},
        {"behind in the race: up to an eighth faster", 1009, 1000, 500, 1 + 0.125 * (8 * 8.0 / 128)},
        {"far behind in the race", 5000, 1000, 500, 1.125},
        {"no server tic yet", 0, 0, 500, 0.5 + 0.5 * (1 - 1.0 / 128)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(get_online_advance_factor(c.server, c.local, c.start), c.factor, 1e-12);
    }
}
