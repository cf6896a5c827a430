// The HUD's geometry and start text, worked out without drawing.
#include "render/hud.h"

#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "race/points_series.h"
#include "race/race_state.h"
#include "track/track.h"

namespace {

TEST(hud, the_needle_turns_from_down_left_through_straight_up) {
    // The dial is linear, 135 degrees for every 8000 rpm away from the middle: 4000 rpm gives
    // (4000 - 8000) * 135 / 8000 = -67.5.
    struct needle_case {
        float rpm, degrees;
    } cases[] = {{0.0f, -135.0f}, {8000.0f, 0.0f}, {16000.0f, 135.0f}, {4000.0f, -67.5f}};
    for (const needle_case& c : cases) {
        SCOPED_TRACE(c.rpm);
        EXPECT_NEAR(get_needle_angle(c.rpm), c.degrees, 1e-3);
    }
}

TEST(hud, gears_pick_their_cell_of_the_sheet) {
    // The sheet has three cells to a row, so column is gear % 3 and row is gear / 3: gear 4 lands
    // at column 1, row 1. Gears outside 0 to 8 fall back to the first cell.
    struct gear_case {
        int gear, column, row;
    } cases[] = {{0, 0, 0}, {2, 2, 0}, {4, 1, 1}, {8, 2, 2}, {9, 0, 0}, {-1, 0, 0}};
    for (const gear_case& c : cases) {
        SCOPED_TRACE(c.gear);
        // -1 is no valid cell, so an output that get_gear_cell leaves unwritten fails the
        // comparison even where 0 is expected.
        int column = -1, row = -1;
        get_gear_cell(c.gear, &column, &row);
        EXPECT_EQ(column, c.column);
        EXPECT_EQ(row, c.row);
    }
}

TEST(hud, the_lean_arc_rises_from_the_horizontal_and_turns_red_beyond_36_degrees) {
    const float half_pi = 1.5707963267948966f;
    // A positive lean ends its arc at -pi/2 and starts that much above it; a negative lean starts
    // at pi/2 and ends below it. The warning angle itself is not red yet: the nextafterf case, one
    // float step beyond it, is the first that is.
    struct lean_case {
        float lean, start, end;
        int red;
    } cases[] = {
        {0.3f, -half_pi + 0.3f, -half_pi, 0},
        {-0.3f, half_pi, half_pi - 0.3f, 0},
        {LEAN_WARNING_ANGLE, -half_pi + LEAN_WARNING_ANGLE, -half_pi, 0},
        {-LEAN_WARNING_ANGLE, half_pi, half_pi - LEAN_WARNING_ANGLE, 0},
        {nextafterf(LEAN_WARNING_ANGLE, 1.0f), -half_pi + LEAN_WARNING_ANGLE, -half_pi, 1},
        {-0.8f, half_pi, half_pi - 0.8f, 1},
    };
    for (const lean_case& c : cases) {
        SCOPED_TRACE(c.lean);
        float start, end;
        EXPECT_EQ(get_lean_arc(c.lean, &start, &end), c.red);
        EXPECT_NEAR(start, c.start, 1e-6);
        EXPECT_NEAR(end, c.end, 1e-6);
    }
}

TEST(hud, arc_bands_have_62_segments_per_turn) {
    const float pi = 3.14159265358979f;
    // Slightly more than a whole turn, so that float rounding cannot pull the truncated count down
    // to 61.
    EXPECT_EQ(count_arc_band_segments(0.0f, 2.0001f * pi), 62);
    EXPECT_EQ(count_arc_band_segments(-pi / 2, pi / 2), 31);
    // A quarter turn is 15.5 segments, cut to 15, and an arc that runs backwards counts the same
    // as a forward one.
    EXPECT_EQ(count_arc_band_segments(pi / 2, 0.0f), 15);
    EXPECT_EQ(count_arc_band_segments(0.1f, 0.1f), 0);
}

TEST(hud, the_start_text_holds_two_seconds_and_fades_by_three) {
    // Between 2 and 3 seconds alpha is 3 - seconds, so 2.5 s gives 0.5; later times stay at 0 and
    // never go negative.
    struct alpha_case {
        float seconds, alpha;
    } cases[] = {{0.0f, 1.0f}, {1.9f, 1.0f}, {2.5f, 0.5f}, {3.0f, 0.0f}, {4.0f, 0.0f}};
    for (const alpha_case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_NEAR(get_start_text_alpha(c.seconds), c.alpha, 1e-6);
    }
}

TEST(hud, the_start_text_names_the_track_and_the_race_length) {
    track.track_long_name = "Hill Valley";
    // Limits are in tics, 128 to the second. 90 s is 11520 tics, or 1.5 minutes, and rounds up to
    // 2, while 89.9 s rounds down to 1. A lap count of 0 drops the laps part.
    struct length_case {
        int time_limit, laps;
        const char* length;
    } cases[] = {
        {20 * 60 * 128, 2, "20 minutes + 2 laps"},
        {20 * 60 * 128, 0, "20 minutes"},
        {(int)(89.9 * 128), 0, "1 minutes"},   // the nearest whole minute
        {(int)(90.0 * 128), 0, "2 minutes"},
        {0, 5, "5 laps"},
    };
    for (const length_case& c : cases) {
        SCOPED_TRACE(c.length);
        race_state.time_limit = c.time_limit;
        race_state.laps = c.laps;
        char title[START_TEXT_SIZE], length[START_TEXT_SIZE];
        format_start_text(title, length, START_TEXT_SIZE);
        EXPECT_STREQ(title, "Hill Valley");
        EXPECT_STREQ(length, c.length);
    }

    // A points-series event shows its own name alone; a stale index shows nothing.
    series_event event = {};
    event.name = "Round 3";
    points_series series = {};
    series.event_count = 1;
    series.events = &event;
    all_series = &series;
    series_count = 1;
    entered_series = 0;
    char title[START_TEXT_SIZE], length[START_TEXT_SIZE];
    // Index 1 equals event_count and is just past the end. race_state still holds the 5 laps of
    // the last case above, so the empty length shows that an entered series suppresses it.
    struct series_case {
        int event;
        const char* title;
    } series_cases[] = {{0, "Round 3"}, {1, ""}, {-1, ""}};
    for (const series_case& c : series_cases) {
        SCOPED_TRACE(c.event);
        entered_event = c.event;
        format_start_text(title, length, START_TEXT_SIZE);
        EXPECT_STREQ(title, c.title);
        EXPECT_STREQ(length, "");
    }
    // The globals point at this function's own series and event, so they must be reset before it
    // returns or later tests would read dead stack memory.
    entered_series = entered_event = -1;
    all_series = nullptr;
    series_count = 0;
    track.track_long_name = nullptr;
    memset(&race_state, 0, sizeof race_state);
}

TEST(hud, graph_points_run_oldest_first_and_clamp) {
    const float samples[4] = {0.5f, -3.0f, 2.0f, 0.25f};
    // With 4 samples, x is -1 + 2 * i / 4 and y is samples[(start + i) % 4] * scale, held within
    // -1 to 1. Start 2 with scale -0.25 gives 2.0 * -0.25 = -0.5, and the raw -3.0 is cut to -1.
    struct point_case {
        int start, i;
        float scale, x, y;
    } cases[] = {
        {0, 0, 1.0f, -1.0f, 0.5f}, {0, 1, 1.0f, -0.5f, -1.0f}, {0, 2, 1.0f, 0.0f, 1.0f},
        {3, 0, 1.0f, -1.0f, 0.25f}, {3, 1, 1.0f, -0.5f, 0.5f},   // wraps to the ring's start
        {2, 0, -0.25f, -1.0f, -0.5f},
    };
    for (const point_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.i);
        float x, y;
        get_graph_point(samples, 4, c.start, c.scale, c.i, &x, &y);
        EXPECT_FLOAT_EQ(x, c.x);
        EXPECT_FLOAT_EQ(y, c.y);
    }
}

}  // namespace
