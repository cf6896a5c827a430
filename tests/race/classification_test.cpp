#include <gtest/gtest.h>

#include <stdio.h>

#include <memory>
#include <string>

#include "core/file_index.h"
#include "core/stream.h"
#include "data_fixtures.h"
#include "race/classification.h"
#include "race/gate_progress.h"
#include "race/network_view_local.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "sim/state_history.h"
#include "test_support.h"
#include "track/track.h"

namespace {

class classification : public race_test {
  protected:
    void SetUp() override {
        race_test::SetUp();
        folders = use_test_data_folders(make_test_folder("classification"));
    }
    void TearDown() override {
        free_file_index();
        race_test::TearDown();
    }
    std::string results_path() const { return folders.home + "results.txt"; }
    test_data_folders folders;
};

const running_order_entry* find_final_entry(int slot) {
    for (int i = 0; i < final_count; i++)
        if (final_ranking[i].slot == slot) return &final_ranking[i];
    return nullptr;
}

// A six-gate first lap and two laps of three gates, the gate dropping at
// tic 640. Slot 0 rides every gate, 25 s from gate 2 to gate 5, then laps of
// 61.5 s and 62 s; slot 1 skips gates 3 and 4, reaches gate 5 10 s after
// gate 2, then laps of 60 s and 75 s.
void build_cut_track_race(void) {
    set_test_laps(6, 3);
    race_state.laps = race_state.laps_to_finish = 3;
    race_state.race_start_tic = 640;
    add_test_rider(0, ROBOT_RIDER, {1280, 2560, 3840, 4800, 5760, 7040, 8960, 11520, 14912, 17280, 19840, 22848});
    rider_slot* cutter =
        add_test_rider(1, LOCAL_RIDER, {1280, 2560, 3840, -1, -1, 5120, 7040, 8960, 12800, 15360, 19200, 22400});
    cutter->model_index = 1;
    race_state.current_tic = 22848;
    track.track_folder = "testtrack";
}

// Slot 0 needs usual_tics from gate 2 to gate 5, slot 1 skips gates 3 and
// 4 and needs cut_tics; both then ride laps of 60 s.
void build_cut_race(int usual_tics, int cut_tics) {
    set_test_laps(6, 3);
    race_state.laps = race_state.laps_to_finish = 3;
    const int stretch[2] = {usual_tics, cut_tics};
    for (int slot = 0; slot < 2; slot++) {
        rider_slot* rider = add_test_rider(slot, slot == 0 ? ROBOT_RIDER : LOCAL_RIDER, {1280, 2560, 3840});
        int tic = 3840 + stretch[slot];
        set_rider_gate_tic(rider, 3, slot == 0 ? 3840 + usual_tics / 3 : NOT_RECORDED);
        set_rider_gate_tic(rider, 4, slot == 0 ? 3840 + 2 * usual_tics / 3 : NOT_RECORDED);
        set_rider_gate_tic(rider, 5, tic);
        for (int gate = 6; gate < 12; gate++) set_rider_gate_tic(rider, gate, tic += 2560);
        rider->gates_passed = 12;
        if (tic > race_state.current_tic) race_state.current_tic = tic;
    }
}

}  // namespace

TEST_F(classification, ranking_puts_more_gates_then_earlier_gates_then_lower_slots_first) {
    set_test_laps(3, 3);
    race_state.laps_to_finish = 5;
    add_test_rider(7, ROBOT_RIDER, {100, 200});
    add_test_rider(5, ROBOT_RIDER, {100, 200});
    add_test_rider(2, ROBOT_RIDER, {100, 200});
    add_test_rider(9, ROBOT_RIDER, {100, 190});
    add_test_rider(3, ROBOT_RIDER, {100, 200, 900});
    add_test_rider(1, ROBOT_RIDER, {});
    classify_race();
    ASSERT_EQ(running_count, 6);
    const int expect[] = {3, 9, 2, 5, 7, 1};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(running_order[i].slot, expect[i]);
    }
    EXPECT_EQ(running_order[0].last_gate_tic, 900);
    EXPECT_EQ(running_order[5].last_gate_tic, 0);
    EXPECT_EQ(race_over, 0);
}

TEST_F(classification, skipped_gates_cost_the_time_saved_and_whole_laps_beyond_the_best) {
    struct penalty_case {
        const char* name;
        int usual_tics, cut_tics;
        int penalty, final_gates, added;
    };
    const penalty_case CASES[] = {
        // (25 + 1) - 10 = 16 s, less than the 60 s best lap.
        {"16 s, no lap lost", 25 * 128, 10 * 128, 16 * 128, 12, 16 * 128},
        // (135 + 1) - 6 = 130 s: two laps of 60 s lost, 10 s added.
        {"130 s, two laps lost", 135 * 128, 6 * 128, 130 * 128, 6, 10 * 128},
        {"as fast as the others, nothing", 25 * 128, 26 * 128, 0, 12, 0},
        // A lap goes only for a penalty that exceeds the best lap.
        {"exactly one best lap: kept as time", 65 * 128, 6 * 128, 60 * 128, 12, 60 * 128},
        {"exactly two best laps: one lap lost", 125 * 128, 6 * 128, 120 * 128, 9, 60 * 128},
    };
    for (const penalty_case& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_test_race();
        build_cut_race(c.usual_tics, c.cut_tics);
        classify_race();
        EXPECT_EQ(get_cut_track_penalty(get_rider_slot(1)), c.penalty);
        EXPECT_EQ(get_cut_track_penalty(get_rider_slot(0)), 0);
        ASSERT_EQ(race_over, 1);
        const running_order_entry* entry = find_final_entry(1);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->gates_passed, c.final_gates);
        EXPECT_EQ(entry->last_gate_tic, get_rider_gate_tic(get_rider_slot(1), 11) + c.added);
    }
}

TEST_F(classification, results_file_of_a_finished_race) {
    build_cut_track_race();
    classify_race();
    ASSERT_EQ(race_over, 1);
    EXPECT_EQ(final_ranking[0].slot, 0);   // the penalty puts the cutter behind
    EXPECT_EQ(running_order[0].slot, 1);   // though he crossed the line first

    const std::string text = read_whole_file(results_path());
    const size_t date = text.find("|Date=");
    ASSERT_NE(date, std::string::npos);
    EXPECT_EQ(text.substr(0, date), "Time=0.00|Laps=3|Track=testtrack");
    const size_t body = text.find("\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_GT(atol(text.c_str() + date + 6), 1000000000L);
    EXPECT_EQ(text.substr(body + 2),
              " No. |         Bike | Laps | Total Time | BLap |  Best Time\r\n"
              "  10 |        cr125 |    3 |   2:53.500 |    2 |   1:01.500\r\n"
              "  11 | crf250(2007) |    3 |   3:06.000 |    2 |   1:00.000\r\n"
              "\r\n"
              "12\r\n"
              "   5.000   15.000   25.000   32.500   40.000   50.000\r\n"
              "  65.000   85.000  111.500\r\n"
              " 130.000  150.000  173.500\r\n"
              "\r\n"
              "12\r\n"
              "   5.000   15.000   25.000       -1       -1   35.000\r\n"
              "  50.000   65.000   95.000\r\n"
              " 115.000  145.000  170.000\r\n");

    // The race is over: the rankings stay as they are.
    set_rider_gate_tic(get_rider_slot(0), 12, 30000);
    get_rider_slot(0)->gates_passed = 13;
    classify_race();
    EXPECT_EQ(running_order[0].slot, 1);
    EXPECT_EQ(final_ranking[0].gates_passed, 12);
}

// Online, the race clock jumps to the server's, which may stand far
// beyond the start tic: a race finished there takes more milliseconds than
// an int holds, and the file shows them all.
TEST_F(classification, results_file_of_a_race_finished_late_on_the_server_clock) {
    build_cut_track_race();
    const int SHIFT = 128 * 60 * 100000;   // 100000 minutes, within what a server may send
    for (int slot = 0; slot < 2; slot++) {
        rider_slot* rider = get_rider_slot(slot);
        for (int gate = 0; gate < rider->gates_passed; gate++)
            if (get_rider_gate_tic(rider, gate) != NOT_RECORDED)
                set_rider_gate_tic(rider, gate, get_rider_gate_tic(rider, gate) + SHIFT);
    }
    race_state.current_tic += SHIFT;
    classify_race();
    ASSERT_EQ(race_over, 1);
    const std::string text = read_whole_file(results_path());
    // The float seconds keep their minutes and seconds; the laps after the first are as before.
    EXPECT_NE(text.find("  10 |        cr125 |    3 | 100002:53."), std::string::npos) << text;
    EXPECT_NE(text.find(" |    2 |   1:01.500\r\n"), std::string::npos) << text;
}

// The results of a finished race replace the old file whole; a disk that
// refuses the bytes or a file that may not be written leaves the old
// results as they were, nothing half-written beside them, and the writer
// says it failed.
TEST_F(classification, the_results_file_is_replaced_whole_or_not_at_all) {
    build_cut_track_race();
    classify_race();
    ASSERT_EQ(race_over, 1);
    const std::string old = "old results that a failed write must not touch" + std::string(4096, '.');
    enum { ROOM, ONE_BYTE_DISK, FULL_DISK, READ_ONLY };
    const struct {
        const char* name;
        int         kind;
    } cases[] = {{"a disk with room", ROOM},
                 {"a disk that takes one byte", ONE_BYTE_DISK},
                 {"a full disk", FULL_DISK},
                 {"a read-only file", READ_ONLY}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        remove(results_path().c_str());
        write_whole_file(results_path(), old);
        if (c.kind == READ_ONLY) make_read_only(results_path());
        int written;
        {
            std::unique_ptr<file_size_limit> limit;
            if (c.kind == ONE_BYTE_DISK || c.kind == FULL_DISK)
                limit = std::make_unique<file_size_limit>(c.kind == ONE_BYTE_DISK ? 1 : 0);
            written = write_race_results(1234567890);
        }
        const std::string now = read_whole_file(results_path());
        if (c.kind == ROOM) {
            EXPECT_EQ(written, 1);
            const std::string head = "Time=0.00|Laps=3|Track=testtrack|Date=1234567890\r\n No. |";
            const std::string tail = "\r\n 115.000  145.000  170.000\r\n";
            EXPECT_EQ(now.substr(0, head.size()), head);
            ASSERT_GT(now.size(), tail.size());
            EXPECT_EQ(now.substr(now.size() - tail.size()), tail) << "no tail of the old file";
        } else {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(now, old);
        }
        for (const std::string& name : list_folder(folders.home))
            EXPECT_EQ(name.find(".new-"), std::string::npos) << name;
    }
}

TEST_F(classification, riders_still_racing_keep_the_race_open) {
    // Slot 0 has finished a one-lap race; slot 1 is a demo rider.
    struct open_case { const char* name; int kind; int state_tic; int over; };
    const open_case CASES[] = {
        {"an unfinished robot", ROBOT_RIDER, -1, 0},
        {"an unfinished local rider", LOCAL_RIDER, -1, 0},
        {"a demo rider without states", HISTORY_RIDER, -1, 1},
        {"a demo rider whose states ended 15 s ago", HISTORY_RIDER, 3000 - 1920, 1},
        {"a demo rider whose states ended 5 s ago", HISTORY_RIDER, 3000 - 640, 0},
        {"a demo rider whose states go on", HISTORY_RIDER, 3100, 0},
    };
    for (const open_case& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_test_race();
        set_test_laps(3, 3);
        add_test_rider(0, ROBOT_RIDER, {100, 200, 300});
        add_test_rider(1, c.kind, {150});
        if (c.state_tic >= 0) {
            packed_rider_state state = {};
            add_state_to_history(1, &state, c.state_tic - 10);
            add_state_to_history(1, &state, c.state_tic);
        }
        race_state.current_tic = 3000;
        classify_race();
        EXPECT_EQ(race_over, c.over);
    }
    // The leader of a race that ended this way has finished and so gets
    // results; a race whose leader never finished writes none.
    EXPECT_FALSE(read_whole_file(results_path()).empty());
}

TEST_F(classification, no_results_when_the_leader_has_not_finished) {
    set_test_laps(3, 3);
    add_test_rider(1, HISTORY_RIDER, {100, 200});   // a demo that stopped short
    race_state.current_tic = 5000;
    classify_race();
    EXPECT_EQ(race_over, 1);
    EXPECT_TRUE(read_whole_file(results_path()).empty());
}

TEST_F(classification, a_timed_race_ends_laps_after_the_first_lap_completed_past_the_limit) {
    set_test_laps(3, 3);
    race_state.time_limit = 10 * 60 * 128;   // 76800 tics
    race_state.laps = 2;
    race_state.laps_to_finish = NOT_YET_FIXED;
    // Laps of 10000 tics, lap 7 taking 20000 and so ending past the limit.
    rider_slot* leader = add_test_rider(0, ROBOT_RIDER, {});
    add_test_rider(1, ROBOT_RIDER, {});
    int lap_start = 0;
    for (int lap = 1; lap <= 7; lap++) {
        const int lap_end = lap <= 6 ? 10000 * lap : 80000;
        for (int k = 1; k <= 3; k++) {
            const int tic = lap_start + (lap_end - lap_start) * k / 3;
            set_rider_gate_tic(leader, leader->gates_passed, tic);
            leader->gates_passed++;
            race_state.current_tic = tic;
            classify_race();
            if (lap == 4 && k == 3) {
                EXPECT_EQ(race_state.half_time_laps, 5);
            }
            if (lap == 7 && k == 2) {
                EXPECT_EQ(race_state.laps_to_finish, NOT_YET_FIXED);
            }
        }
        lap_start = lap_end;
    }
    EXPECT_EQ(race_state.half_time_laps, 5);
    EXPECT_EQ(race_state.laps_to_finish, 9);
    EXPECT_EQ(race_over, 0);
}

TEST_F(classification, a_timed_race_on_a_track_of_one_lap_does_not_stall) {
    set_test_laps(3, 0);
    race_state.time_limit = 1000;
    race_state.laps = 2;
    race_state.laps_to_finish = NOT_YET_FIXED;
    add_test_rider(0, ROBOT_RIDER, {100, 200, 300});
    race_state.current_tic = 2000;
    classify_race();   // would look at gate 2 for ever
    EXPECT_EQ(race_state.laps_to_finish, NOT_YET_FIXED);
}

TEST_F(classification, segment_times_average_over_riders_and_their_laps) {
    set_test_laps(3, 3);
    race_state.laps_to_finish = 10;
    EXPECT_EQ(average_segment_time(3, 5), DEFAULT_SEGMENT_TICS);   // nobody ranked

    // Slot 0: gate 3 to 5 in 300 tics in lap 2, 500 in lap 3 (mean 400).
    add_test_rider(0, ROBOT_RIDER, {100, 200, 300, 400, 500, 700, 800, 900, 1300});
    // Slot 1: 200 tics in lap 2 only; slot 2 skipped gate 4.
    add_test_rider(1, ROBOT_RIDER, {100, 200, 300, 350, 450, 550});
    add_test_rider(2, ROBOT_RIDER, {100, 200, 300, 350, -1, 400});
    classify_race();
    struct segment_case { const char* name; int from, to, tics; };
    const segment_case CASES[] = {
        {"a stretch of every normal lap", 3, 5, 300},
        {"the same stretch asked from lap 3", 6, 8, 300},
        {"from the gate drop", -1, 1, 200},
        {"across the first lap's end", 1, 3, (200 + 150 + 150) / 3},
        {"the same stretch from lap 4", 9, 11, 300},
        {"a rider with a gap in it left out", 0, 5, (700 - 100 + 550 - 100) / 2},
    };
    for (const segment_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(average_segment_time(c.from, c.to), c.tics);
    }
    set_test_laps(3, 0);   // no normal laps to compare with
    EXPECT_EQ(average_segment_time(3, 5), DEFAULT_SEGMENT_TICS);
}

TEST_F(classification, hidden_riders) {
    set_test_laps(3, 3);
    race_state.laps_to_finish = 5;
    race_state.current_tic = 20000;
    packed_rider_state state = {};
    struct hidden_case { const char* name; int kind; int state_tic; int hidden; };
    const hidden_case CASES[] = {
        {"a robot", ROBOT_RIDER, -1, 0},
        {"a local rider", LOCAL_RIDER, -1, 0},
        {"a demo rider without states", HISTORY_RIDER, -1, 1},
        {"a demo rider at its states", HISTORY_RIDER, 19990, 0},
        {"a demo rider 2 s past its states", HISTORY_RIDER, 20000 - 256, 1},
        {"a demo rider whose states begin 2 s ahead", HISTORY_RIDER, 20000 + 256, 1},
    };
    for (const hidden_case& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_test_race();
        race_state.current_tic = 20000;
        add_test_rider(3, c.kind, {});
        if (c.state_tic >= 0) add_state_to_history(3, &state, c.state_tic);
        EXPECT_EQ(rider_hidden(3), c.hidden);
    }
    EXPECT_EQ(rider_hidden(4), 1);     // no rider
    EXPECT_EQ(rider_hidden(-1), 1);

    // Watching online: local riders other than the viewed one are hidden.
    clear_test_race();
    server_socket = 3;
    add_test_rider(0, LOCAL_RIDER, {});
    add_test_rider(1, LOCAL_RIDER, {});
    viewed_slot = 1;
    EXPECT_EQ(rider_hidden(0), 1);
    EXPECT_EQ(rider_hidden(1), 0);
}

TEST_F(classification, online_a_remote_rider_off_course_is_hidden_unless_the_own_rider_is_too) {
    struct course_case { const char* name; std::initializer_list<int> own_tics; int hidden; };
    const course_case CASES[] = {
        {"own rider on the course", {1000, 2000, 3000}, 1},
        {"own rider stuck after gate 0 too", {1000}, 0},
    };
    for (const course_case& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_test_race();
        set_test_laps(3, 3);
        race_state.laps_to_finish = 5;
        race_state.current_tic = 20000;
        server_socket = 3;
        own_slot = own_race_slot = 0;
        add_test_rider(0, LOCAL_RIDER, c.own_tics);
        // Slot 2 sets the pace, a gate every 1000 tics; slot 1 has lain
        // after gate 0 for 148 s, far beyond 1.5 x 7.8 s + 10 s.
        add_test_rider(1, HISTORY_RIDER, {1000});
        add_test_rider(2, HISTORY_RIDER, {1000, 2000, 3000});
        packed_rider_state state = {};
        for (int slot = 1; slot <= 2; slot++) {
            add_state_to_history(slot, &state, 19990);
            last_state_tic[slot] = 19990;
        }
        classify_race();
        ASSERT_EQ(race_over, 0);
        EXPECT_EQ(rider_off_course(get_rider_slot(1), 1), 1);
        EXPECT_EQ(rider_hidden(1), c.hidden);
        EXPECT_EQ(rider_hidden(2), 0);

        // A remote rider without a state for a second is hidden anyway.
        last_state_tic[2] = 20000 - 128;
        EXPECT_EQ(rider_hidden(2), 1);
        // And inside the grace time after the gate drop nobody is off course.
        race_state.race_start_tic = 20000 - 10 * 128 + 1;
        EXPECT_EQ(rider_hidden(1), 0);
    }
}
