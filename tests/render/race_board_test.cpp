// The race board's and the overlays' texts on small made-up races of bare
// rider slots (gate tics only, no bodies): laps of two gates each, 128 tics
// to the second.
#include "render/race_board.h"

#include <gtest/gtest.h>
#include <math.h>
#include <ode/ode.h>
#include <string.h>

#include <initializer_list>
#include <string>

#include "core/start_options.h"
#include "net/client_state.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "render/scene.h"
#include "sim/rider_slot.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

// Puts a rider into a slot, one gate passed for each tic given, so gates_passed equals the length
// of gate_tics and item i is the tic at which he passed his gate i. It may be called again for a
// filled slot, as the table-driven tests do.
rider_slot* add_rider(int slot, const char* number, std::initializer_list<int> tics) {
    rider_slot* rider = get_rider_slot_record(slot);
    // The old list must go before the memset, which would wipe the only pointer to it.
    if (rider_slots[slot]) free_vector(&rider->gate_tics);
    memset(rider, 0, sizeof *rider);
    create_vector(&rider->gate_tics, (int)sizeof(int));
    for (int tic : tics) append_vector(&rider->gate_tics, &tic);
    rider->gates_passed = (int)tics.size();
    rider->slot_index = slot;
    snprintf(rider->number_text, sizeof rider->number_text, "%s", number);
    rider_slots[slot] = rider;
    rider_slot_kinds[slot] = LOCAL_RIDER;
    return rider;
}

// The order as the ranking would hold it, each entry from its rider's gates.
void set_order(std::initializer_list<int> slots) {
    // Slots are given leader first. Each rider listed needs at least one gate, since his last tic
    // is read at gates_passed - 1; riders added with no tics are therefore left out of the calls.
    running_count = 0;
    for (int slot : slots) {
        const rider_slot* rider = get_rider_slot(slot);
        running_order[running_count++] = {slot, rider->gates_passed,
                                          ((const int*)rider->gate_tics.items)[rider->gates_passed - 1]};
    }
}

// Runs both before and after each test, because the race, the options and the rider slots are all
// globals. Gate lists are freed before their slots are emptied, as the slot pointer is how they
// are reached here.
void clear_race(void) {
    for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++) {
        if (rider_slots[slot]) free_vector(&rider_slots[slot]->gate_tics);
        rider_slots[slot] = nullptr;
    }
    memset(&race_state, 0, sizeof race_state);
    race_state.laps = race_state.laps_to_finish = 3;
    running_count = final_count = race_over = time_trial = 0;
    best_lap_tics = last_lap_tics = 0;
    // Two gates to a lap in the first lap as well as the later ones, so 4 gates passed means two
    // laps done.
    track.first_lap_length = track.normal_lap_length = 2;
    track.gate_count = 2;
    options.draw_fps = options.draw_time = options.draw_ping = options.draw_speed = 0;
    options.show_render_stats = 0;
    // -1 stands for no connection, which keeps the ping line off the overlay.
    server_socket = -1;
    sticky_sit_dab_choice = sticky_sit_dab_on = 0;
    render_statistics = render_statistics_record{};
    // The maxima are kept apart from the statistics record, so resetting the record alone would
    // let one test's peaks show in the next.
    clear_render_stat_maxima();
}

class race_board : public testing::Test {
  protected:
    void SetUp() override { clear_race(); }
    void TearDown() override {
        clear_race();
        track.first_lap_length = track.normal_lap_length = track.gate_count = 0;
    }
};

TEST_F(race_board, times_split_into_minutes_seconds_and_thousandths) {
    // Each part is cut, not rounded, so 59.9999 s stays at 59.999 and does not become a minute.
    // 8388608.25 s is 139810 minutes (8388600 s) and 8.25 s. Times too long for the minutes are
    // held at the largest int with the rest at zero, and NaN gives all zeros.
    struct time_case {
        double seconds;
        int minutes, whole, ms;
    } cases[] = {{0.0, 0, 0, 0}, {59.9999, 0, 59, 999}, {60.0, 1, 0, 0}, {125.25, 2, 5, 250}, {3600.5, 60, 0, 500},
                 // 2^30 tics, the last a server or a demo may set, are more
                 // milliseconds than an int holds.
                 {8388608.25, 139810, 8, 250},
                 {1e300, 2147483647, 0, 0},
                 {NAN, 0, 0, 0}};
    for (const time_case& c : cases) {
        SCOPED_TRACE(c.seconds);
        int minutes, whole, ms;
        split_race_time(c.seconds, &minutes, &whole, &ms);
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_EQ(whole, c.whole);
        EXPECT_EQ(ms, c.ms);
    }
}

TEST_F(race_board, the_leader_leads_by_a_positive_gap_and_the_others_trail_by_a_negative_one) {
    add_rider(0, "7", {128, 256, 384, 512});
    add_rider(1, "8", {160, 320, 416, 576});
    add_rider(2, "9", {200, 352, 480});   // a gate fewer: compared at the gate both passed
    add_rider(3, "4", {0, 0});            // a tic not yet known gives no gap
    set_order({0, 1, 2, 3});
    // The leader's gap is measured to the second rider: 576 - 512 = 64 tics. The others are
    // measured against the rider directly ahead, at the last gate both have passed: for position 2
    // that is the third gate, 416 - 480. Positions outside the ranking give 0.
    struct gap_case {
        int position, gap;
    } cases[] = {{0, 64}, {1, -64}, {2, 416 - 480}, {3, 0}, {4, 0}, {-1, 0}};
    for (const gap_case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(get_ranking_gap(running_order, running_count, c.position), c.gap);
    }
    // With nobody behind him the leader has no gap either.
    running_count = 1;
    EXPECT_EQ(get_ranking_gap(running_order, running_count, 0), 0);
}

TEST_F(race_board, board_lines_follow_the_laps_run) {
    // The lap shown is the one being ridden, gates / 2 + 1, so two gates passed already read L2.
    // In the last case lap 3 took 1408 - 768 = 640 tics, 5.0 s, so the last time changes while the
    // best stays at lap 2's 4.0 s.
    struct board_case {
        const char* name;
        std::initializer_list<int> tics;
        const char *place, *last, *best;
    } cases[] = {
        {"before the first lap ends", {128}, "L1 P1", "", ""},
        {"one lap: no last or best", {128, 256}, "L2 P1", "", ""},
        // Lap 1 took 2 s, lap 2 4 s: the faster first lap never counts.
        {"two laps", {128, 256, 640, 768}, "L3 P1", "Last - 0:04.0 ", "Best - 0:04.0"},
        {"three laps, the last slower", {128, 256, 640, 768, 1024, 1408}, "L4 P1", "Last - 0:05.0 ",
         "Best - 0:04.0"},
    };
    for (const board_case& c : cases) {
        SCOPED_TRACE(c.name);
        add_rider(0, "23", c.tics);
        set_order({0});
        board_lines lines;
        format_board_lines(0, &lines);
        EXPECT_STREQ(lines.number, "23");
        EXPECT_STREQ(lines.place, c.place);
        // A lone rider gets a zero gap rather than an empty text.
        EXPECT_STREQ(lines.gap, "+0.0 ");
        EXPECT_STREQ(lines.last_lap, c.last);
        EXPECT_STREQ(lines.best_lap, c.best);
    }
}

TEST_F(race_board, board_of_two_riders_and_of_an_unranked_one) {
    add_rider(0, "7", {128, 256, 384, 512});
    add_rider(1, "8", {160, 320, 416, 576});
    add_rider(2, "9", {});
    // Rider 2 has no gates and stays out of the order. The first two are 576 - 512 = 64 tics apart
    // at the fourth gate, half a second, shown with opposite signs.
    set_order({0, 1});
    board_lines lines;
    format_board_lines(0, &lines);
    EXPECT_STREQ(lines.place, "L3 P1");
    EXPECT_STREQ(lines.gap, "+0.5 ");
    format_board_lines(1, &lines);
    EXPECT_STREQ(lines.place, "L3 P2");
    EXPECT_STREQ(lines.gap, "-0.5 ");
    format_board_lines(2, &lines);   // not ranked: the place after the ranked ones, no gap
    EXPECT_STREQ(lines.place, "L1 P3");
    EXPECT_STREQ(lines.gap, "+0.0 ");
    format_board_lines(3, &lines);   // no rider: nothing to show
    EXPECT_STREQ(lines.place, "");
}

TEST_F(race_board, a_time_trial_shows_the_place_alone_and_its_own_lap_records) {
    time_trial = 1;
    add_rider(0, "1", {128, 256, 640, 768});
    set_order({0});
    // The gates above would give a last lap of 4.0 s, so the expected 1:01.1 proves that a time
    // trial reads these globals instead. The tenths are cut: 7821 tics are 61.10 s.
    last_lap_tics = 128 * 61 + 13;   // 61.1 s
    best_lap_tics = 128 * 59 + 64;   // 59.5 s
    board_lines lines;
    format_board_lines(0, &lines);
    EXPECT_STREQ(lines.place, "P1");
    EXPECT_STREQ(lines.last_lap, "Last - 1:01.1 ");
    EXPECT_STREQ(lines.best_lap, "Best - 0:59.5");
    last_lap_tics = best_lap_tics = 0;   // no time-trial lap yet, whatever the gates say
    format_board_lines(0, &lines);
    EXPECT_STREQ(lines.last_lap, "");
    EXPECT_STREQ(lines.best_lap, "");
}

TEST_F(race_board, the_lapping_strip_names_riders_a_lap_ahead_close_behind) {
    // The viewed rider passed gate 2 at tic 300; the leader is a lap ahead
    // and reached the same place of the lap ahead_tic.
    struct strip_case {
        const char* name;
        int ahead_tic;
        const char* strip;
    } cases[] = {
        {"one second behind", 428, " 10 (1.0) "},
        {"three seconds behind", 300 + 384, " 10 (3.0) "},
        {"beyond three seconds", 300 + 385, ""},
        {"at the same tic", 300, ""},
    };
    for (const strip_case& c : cases) {
        SCOPED_TRACE(c.name);
        add_rider(0, "10", {50, 100, 150, 200, c.ahead_tic});
        add_rider(1, "55", {100, 200, 300});
        set_order({0, 1});
        char strip[LAPPING_STRIP_SIZE];
        format_lapping_strip(1, strip, sizeof strip);
        EXPECT_STREQ(strip, c.strip);
        format_lapping_strip(0, strip, sizeof strip);   // nobody ahead of the leader
        EXPECT_STREQ(strip, "");
    }
    set_order({1});   // alone: no strip
    char strip[LAPPING_STRIP_SIZE];
    format_lapping_strip(1, strip, sizeof strip);
    EXPECT_STREQ(strip, "");
}

TEST_F(race_board, the_lapping_strip_stops_short_of_its_buffer) {
    // 150 riders a lap ahead, each 1 s behind: the text keeps whole entries
    // up to the limit and never overruns.
    for (int slot = 0; slot < 150; slot++) add_rider(slot, "1234567", {50, 100, 150, 200, 428});
    add_rider(150, "55", {100, 200, 300});
    running_count = 0;
    // Fills the order by loop, since set_order takes a fixed list of slots. Slot 150, the viewed
    // rider, comes last, with every other rider a lap ahead of him.
    for (int slot = 0; slot <= 150; slot++) {
        const rider_slot* r = get_rider_slot(slot);
        running_order[running_count++] = {slot, r->gates_passed, ((const int*)r->gate_tics.items)[r->gates_passed - 1]};
    }
    // Sixteen spare bytes filled with a marker follow the size given to the function; the check on
    // the first of them at the end detects a write past the limit.
    char strip[LAPPING_STRIP_SIZE + 16];
    memset(strip, 'x', sizeof strip);
    format_lapping_strip(150, strip, LAPPING_STRIP_SIZE);
    // The seven-character number is cut to five, which makes each entry 13 characters, so 150 of
    // them would need 1950.
    const std::string entry = " 12345 (1.0) ";
    const size_t length = strlen(strip);
    EXPECT_LT(length, (size_t)LAPPING_STRIP_SIZE);
    EXPECT_GT(length, (size_t)LAPPING_STRIP_APPEND_LIMIT);
    // A remainder would mean that an entry was cut in the middle.
    EXPECT_EQ(length % entry.size(), 0u);
    EXPECT_EQ(std::string(strip, entry.size()), entry);
    EXPECT_EQ(strip[LAPPING_STRIP_SIZE], 'x');
}

TEST_F(race_board, results_rows_show_time_behind_the_row_above) {
    // With one lap to finish, the riders with four gates are past the finish, while the one with a
    // single gate has no completed lap to list.
    race_state.laps_to_finish = 1;
    add_rider(0, "7", {128, 256, 384, 512})->finished = 1;
    add_rider(1, "18", {160, 320, 416, 576})->finished = 1;
    add_rider(2, "9", {200});   // still on his first lap: left out until the race is over
    set_order({0, 1, 2});
    EXPECT_TRUE(is_results_table_shown());
    EXPECT_STREQ(get_results_title(), "Unofficial Results");
    results_row rows[4];
    ASSERT_EQ(format_results_rows(rows, 4), 2);
    // L2 counts completed laps here, unlike the board, which shows the lap being ridden. The best
    // lap is the second, 512 - 256 = 256 tics or 2.000 s, with its number in brackets. Race
    // numbers are padded to three characters so that the column lines up.
    EXPECT_STREQ(rows[0].position, "1");
    EXPECT_STREQ(rows[0].number, "  7");
    EXPECT_STREQ(rows[0].laps, "L2");
    EXPECT_STREQ(rows[0].behind, "  0.000");
    EXPECT_STREQ(rows[0].best_time, "0:02.000");
    EXPECT_STREQ(rows[0].best_lap, "(2)");
    EXPECT_STREQ(rows[1].position, "2");
    EXPECT_STREQ(rows[1].number, " 18");
    // Row two ended its fourth gate 576 - 512 = 64 tics after the row above.
    EXPECT_STREQ(rows[1].behind, "  0.500");
    EXPECT_STREQ(rows[1].best_time, "0:02.000");

    get_rider_slot(0)->finished = 0;   // the leader has not finished: no table
    race_state.laps_to_finish = 5;
    EXPECT_FALSE(is_results_table_shown());
}

TEST_F(race_board, a_finished_race_shows_the_total_time_and_each_cut_track_penalty) {
    add_rider(0, "7", {128, 256, 384, 512})->finished = 1;
    add_rider(1, "18", {160, 320, 416, 576, 704, 832})->finished = 1;
    add_rider(2, "9", {200, 352, 480, 608, 736, 864})->finished = 1;
    add_rider(3, "4", {});
    // This is the order before penalties; final_ranking below is the order after them. Penalty
    // lines come from comparing a rider's own gates and tics with his entry there. Slot 3 has no
    // gates and cannot go through set_order.
    set_order({1, 2, 0});
    race_over = 1;
    race_state.race_start_tic = 64;
    // After the penalties: 18 lost one lap and 1.5 s, 9 lost two laps, 7
    // kept his own progress.
    final_count = 4;
    // An entry holds slot, gates and tic. Two gates fewer than the rider passed is one lap lost,
    // and the added tics are the time penalty: 192 / 128 = 1.5 s for slot 1, 1600 / 128 = 12.5 s
    // for slot 2.
    final_ranking[0] = {0, 4, 512};
    final_ranking[1] = {1, 4, 832 + 192};
    final_ranking[2] = {2, 2, 864 + 1600};
    final_ranking[3] = {3, 0, 0};
    running_count = 4;
    EXPECT_STREQ(get_results_title(), "Final Results");
    char text[OVERLAY_TEXT_SIZE];
    format_total_race_time(text, sizeof text);
    // Taken from the winner after penalties: 512 - 64 = 448 tics, 3.5 s. The first rider in the
    // running order would have given 832 - 64 = 768 tics, 6 s.
    EXPECT_STREQ(text, "Total Race Time: 0:03.500");
    // The index is a place in the final ranking, not a slot. An unchanged rider gets no line, nor
    // does index 4, which is past the end. One lap and several laps are worded differently.
    struct penalty_case {
        int index;
        const char* line;
    } cases[] = {
        {0, ""},
        {1, " 18 penalized 1 lap 1.50 seconds for cutting track"},
        {2, "  9 penalized 2 laps 12.50 seconds for cutting track"},
        {3, ""},   // passed no gate
        {4, ""},
    };
    for (const penalty_case& c : cases) {
        SCOPED_TRACE(c.index);
        format_penalty_line(c.index, text, sizeof text);
        EXPECT_STREQ(text, c.line);
    }
    results_row rows[4];
    EXPECT_EQ(format_results_rows(rows, 4), 4);   // everyone with a rider once the race is over
}

TEST_F(race_board, overlay_lines_in_order_with_the_frame_rate_read_once) {
    options.draw_fps = options.draw_time = options.draw_ping = 1;
    sticky_sit_dab_choice = sticky_sit_dab_on = 1;
    race_state.race_start_tic = 128;
    // 65 s and a half after the start, which tics at 128 to the second turn into 1:05.5.
    race_state.current_tic = 128 + 128 * 65 + 64;
    server_socket = 3;   // open: the ping line shows
    // The ping is that of the client's own slot 2, although the overlay is asked for viewed slot
    // 0: 32 tics are 250 ms, and the server clock 64 tics ahead gives the 500 ms offset.
    own_slot = 2;
    slot_ping[2] = 32;
    server_tic = race_state.current_tic + 64;
    // The rate shown comes from the longest interval, the slowest frame: 1 / 0.02 = 50.
    longest_frame_interval = 0.02;
    shortest_frame_interval = 0.001;
    char lines[MAX_OVERLAY_LINES][OVERLAY_TEXT_SIZE];
    ASSERT_EQ(format_overlay_lines(0, lines, MAX_OVERLAY_LINES), 4);
    EXPECT_STREQ(lines[0], "FPS - 50");
    EXPECT_STREQ(lines[1], "Time - 1:05.5 ");
    EXPECT_STREQ(lines[2], "Ping - 250ms (500ms offset)");
    EXPECT_STREQ(lines[3], "Dabbing!");
    // Formatting reads and then resets both intervals, to values that the next frame measured will
    // replace: 0 for the longest, 1 for the shortest.
    EXPECT_EQ(longest_frame_interval, 0.0);
    EXPECT_EQ(shortest_frame_interval, 1.0);

    options.draw_fps = options.draw_ping = 0;
    // The clock is now 128 tics before the start, and the line stays at zero instead of going
    // negative.
    race_state.current_tic = 0;   // before the start
    sticky_sit_dab_choice = 0;    // the state alone shows nothing
    ASSERT_EQ(format_overlay_lines(0, lines, MAX_OVERLAY_LINES), 1);
    EXPECT_STREQ(lines[0], "Time - 0:00.0 ");
    longest_frame_interval = 0.5;
    options.draw_time = 0;
    EXPECT_EQ(format_overlay_lines(0, lines, MAX_OVERLAY_LINES), 0);
    EXPECT_EQ(longest_frame_interval, 0.0);   // reset even when not shown
    // The call before has reset the longest interval to 0, so no frame has been timed since; the
    // line then reads 0 rather than dividing by zero.
    options.draw_fps = 1;
    ASSERT_EQ(format_overlay_lines(0, lines, MAX_OVERLAY_LINES), 1);
    EXPECT_STREQ(lines[0], "FPS - 0");
    // clear_race does not touch these three, so the test puts them back itself.
    own_slot = NO_SLOT;
    server_tic = 0;
    slot_ping[2] = 0;
}

TEST_F(race_board, speed_is_the_frame_body_speed_in_miles_an_hour) {
    options.draw_speed = 1;
    // The speed is read from a real physics body, so the library has to be started before the
    // world and the body are made.
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    rider_slot* rider = add_rider(0, "7", {});
    char lines[MAX_OVERLAY_LINES][OVERLAY_TEXT_SIZE];
    EXPECT_EQ(format_overlay_lines(0, lines, MAX_OVERLAY_LINES), 0);   // no body yet
    rider->bodies[FRAME_BODY] = dBodyCreate(world);
    // Velocities are in feet per second: 88 is 60 miles an hour, so 30 and 40 along two axes make
    // 50, and 50 * 60 / 88 = 34.09. The sign of a component does not matter.
    struct speed_case {
        double vx, vy, vz;
        const char* line;
    } cases[] = {{0, 0, -88, "Speed - 60.00"}, {30, 40, 0, "Speed - 34.09"}, {0, 0, 0, "Speed - 0.00"}};
    for (const speed_case& c : cases) {
        SCOPED_TRACE(c.line);
        dBodySetLinearVel(rider->bodies[FRAME_BODY], c.vx, c.vy, c.vz);
        ASSERT_EQ(format_overlay_lines(0, lines, MAX_OVERLAY_LINES), 1);
        EXPECT_STREQ(lines[0], c.line);
    }
    EXPECT_EQ(format_overlay_lines(1, lines, MAX_OVERLAY_LINES), 0);   // an empty slot
    // The body goes before its world, and the slot's pointer is cleared because the rider record
    // outlives both.
    dBodyDestroy(rider->bodies[FRAME_BODY]);
    rider->bodies[FRAME_BODY] = nullptr;
    dWorldDestroy(world);
    dCloseODE();
}

TEST_F(race_board, render_statistics_keep_their_maxima_until_cleared) {
    options.show_render_stats = 1;
    char lines[MAX_OVERLAY_LINES][OVERLAY_TEXT_SIZE];
    render_statistics.ground_polygons = 120;
    render_statistics.decals_drawn = 7;
    render_statistics.model_polygons = 900;
    render_statistics.shader_changes = 3;
    // This first call also records the peaks: the 120 ground polygons are overwritten just below,
    // and only the formatting in between has seen them.
    ASSERT_EQ(format_overlay_lines(0, lines, MAX_OVERLAY_LINES), 9);
    render_statistics.ground_polygons = 40;
    render_statistics.model_polygons = 1000;
    ASSERT_EQ(format_overlay_lines(0, lines, MAX_OVERLAY_LINES), 9);
    // A lower count keeps the earlier peak (40 with 120) and a higher one raises it (900 to 1000).
    // The last three lines show a current value with no maximum.
    const char* expected[] = {"Ground polygons - 40 max=120", "Model polygons - 1000 max=1000",
                              "Billboards - 0 max=0",          "Decals - 7 max=7",
                              "Texture Changes - 0 max=0",     "Shader Changes - 3 max=3",
                              "Terrain texture age - 0",       "Reshades pending - 0",
                              "Erode buffered - 0"};
    for (int i = 0; i < 9; i++) EXPECT_STREQ(lines[i], expected[i]);
    // After clearing, the next call starts again from the current value, so the peak drops from
    // 120 to 40.
    clear_render_stat_maxima();
    format_overlay_lines(0, lines, MAX_OVERLAY_LINES);
    EXPECT_STREQ(lines[0], "Ground polygons - 40 max=40");
}

}  // namespace
