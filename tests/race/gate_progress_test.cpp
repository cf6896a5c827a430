/*
 * Checks the arithmetic that turns a rider's count of passed gates and list of gate tics into
 * laps, lap times, finishes and track sections. Gates are indexed from 0 through the whole race:
 * the first lap has its own length and each later one the normal length, so the tests set the lap
 * lengths before they ask anything that depends on them. The count of gates passed and the list of
 * tics are separate state and may differ in length. Finishing also depends on the leader's entry
 * in the running order.
 */
#include <gtest/gtest.h>

#include "core/memory.h"
#include "race/gate_progress.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "track/track.h"

class gate_progress : public race_test {};

TEST_F(gate_progress, laps_and_gates_in_the_lap_follow_the_lap_lengths) {
    struct lap_case { const char* name; int first, normal, passed, laps, in_lap; };
    // Past the first lap the gate in the lap is counted from 1: with lengths 5 and 4, 7 gates
    // passed leave 2 beyond the first lap, so one lap is done and the rider is at 3. With a normal
    // length of 0 the first lap is never counted as complete, and nothing may divide by that
    // length.
    const lap_case CASES[] = {
        {"first lap not yet complete", 5, 4, 4, 0, 4},
        {"first lap just complete", 5, 4, 5, 1, 1},
        {"into the second lap", 5, 4, 7, 1, 3},
        {"second lap just complete", 5, 4, 9, 2, 1},
        {"no gates at all", 0, 0, 7, 0, 0},
        {"only a first lap", 3, 0, 3, 0, 3},
        {"no first-lap gates", 0, 3, 3, 2, 1},
    };
    for (const lap_case& c : CASES) {
        SCOPED_TRACE(c.name);
        set_test_laps(c.first, c.normal);
        rider_slot* rider = add_test_rider(0, LOCAL_RIDER, {});
        // Only the count is set, with no tics recorded: laps must follow from the count alone.
        rider->gates_passed = c.passed;
        EXPECT_EQ(get_rider_laps(rider), c.laps);
        EXPECT_EQ(get_gate_in_lap(rider), c.in_lap);
    }
    set_test_laps(5, 4);
    // Gate indices start at 0, so lap 1 of five gates ends at 4 and lap 2 at 4 + 4 = 8. Lap 0
    // gives gate 0, not -1.
    EXPECT_EQ(get_lap_end_gate(1), 4);
    EXPECT_EQ(get_lap_end_gate(2), 8);
    EXPECT_EQ(get_lap_end_gate(0), 0);
}

TEST_F(gate_progress, gate_tics_grow_with_unrecorded_gates) {
    rider_slot* rider = add_test_rider(0, LOCAL_RIDER, {100});
    set_rider_gate_tic(rider, 40, 900);   // far past the first block of the list
    // The list reaches to the highest gate set, 40 + 1 entries, and the gap from 1 to 39 reads as
    // not recorded.
    EXPECT_EQ(rider->gate_tics.count, 41);
    EXPECT_EQ(get_rider_gate_tic(rider, 0), 100);
    EXPECT_EQ(get_rider_gate_tic(rider, 1), NOT_RECORDED);
    EXPECT_EQ(get_rider_gate_tic(rider, 39), NOT_RECORDED);
    EXPECT_EQ(get_rider_gate_tic(rider, 40), 900);
    EXPECT_EQ(get_rider_gate_tic(rider, 41), NOT_RECORDED);
    EXPECT_EQ(get_rider_gate_tic(rider, -1), NOT_RECORDED);

    set_rider_gate_tic(rider, -1, 5);
    set_rider_gate_tic(rider, MAX_GATE_INDEX + 1, 5);   // a server's wild index
    // The largest int must be refused before one is added to it to get a count, since that sum
    // would overflow.
    set_rider_gate_tic(rider, 2147483647, 5);
    EXPECT_EQ(rider->gate_tics.count, 41);

    // Growing that fails leaves the list as it was, not half grown.
    fail_next_allocation_for_test();
    set_rider_gate_tic(rider, 1000, 7);
    EXPECT_EQ(rider->gate_tics.count, 41);
    EXPECT_EQ(get_rider_gate_tic(rider, 40), 900);
    EXPECT_EQ(get_rider_gate_tic(rider, 1000), NOT_RECORDED);
    // An existing gate needs no growth.
    set_rider_gate_tic(rider, 1, 150);
    EXPECT_EQ(get_rider_gate_tic(rider, 1), 150);
}

// Room made up front holds every gate of the race, so that riding it moves
// nothing in memory; a failed reservation leaves the growth to the tics.
TEST_F(gate_progress, reserved_gate_tics_take_every_gate_of_the_race_in_place) {
    rider_slot* rider = add_test_rider(0, LOCAL_RIDER, {100, 120});
    reserve_rider_gate_tics(rider, 200);
    // The address is kept to compare after the fill: had the list been reallocated on the way, a
    // pointer held into it would dangle.
    const void* block = rider->gate_tics.items;
    EXPECT_EQ(rider->gate_tics.count, 2) << "reserving records nothing";
    for (int gate = 2; gate < 200; gate++) set_rider_gate_tic(rider, gate, 100 + gate);
    EXPECT_EQ(rider->gate_tics.items, block);
    EXPECT_EQ(get_rider_gate_tic(rider, 1), 120);
    EXPECT_EQ(get_rider_gate_tic(rider, 199), 299);

    rider_slot* other = add_test_rider(1, LOCAL_RIDER, {100});
    fail_next_allocation_for_test();
    reserve_rider_gate_tics(other, 500);
    reserve_rider_gate_tics(other, -3);
    // A reservation is a count, not an index: gates 0 to MAX_GATE_INDEX make MAX_GATE_INDEX + 1,
    // so this is the first count too large.
    reserve_rider_gate_tics(other, MAX_GATE_INDEX + 2);
    EXPECT_EQ(get_rider_gate_tic(other, 0), 100);
    set_rider_gate_tic(other, 300, 7);
    EXPECT_EQ(get_rider_gate_tic(other, 300), 7);
}

TEST_F(gate_progress, truncation_cuts_back_or_moves_forward) {
    rider_slot* rider = add_test_rider(0, LOCAL_RIDER, {10, 20, 30, 40});
    rider->finished = 1;
    rider->down_flag = 1;
    // Four gates are already passed, so the cut is empty, yet it still clears the down flag; the
    // finish is lost only when gates are taken away.
    truncate_rider_progress(rider, 4);
    EXPECT_EQ(rider->finished, 1);   // nothing was taken away
    EXPECT_EQ(rider->down_flag, 0);

    truncate_rider_progress(rider, 2);
    EXPECT_EQ(rider->finished, 0);
    EXPECT_EQ(get_gates_passed(rider), 2);
    EXPECT_EQ(get_rider_gate_tic(rider, 1), 20);
    EXPECT_EQ(get_rider_gate_tic(rider, 2), NOT_RECORDED);

    truncate_rider_progress(rider, 6);   // forward: the new gates have no tics
    EXPECT_EQ(get_gates_passed(rider), 6);
    // Moving forward raises the count of gates passed but adds no entries to the list, so code
    // that walks the tics must not use that count as its bound.
    EXPECT_EQ(rider->gate_tics.count, 2);
    EXPECT_EQ(get_rider_gate_tic(rider, 3), NOT_RECORDED);
}

TEST_F(gate_progress, lap_times_count_the_first_lap_from_the_gate_drop) {
    set_test_laps(3, 3);
    race_state.race_start_tic = 640;
    //                                        lap 1         lap 2            lap 3 (gate 7 skipped)
    rider_slot* rider = add_test_rider(0, LOCAL_RIDER, {700, 800, 896, 1000, 1100, 1152, 1200, -1, 1408});
    struct time_case { int lap; float seconds; };
    // Tics run at 128 a second, so lap 2 is (1152 - 896) / 128 = 2 s. Only the lap-end gates 2, 5
    // and 8 matter, which is why the skipped gate 7 does no harm. Lap -1 asks for the latest
    // complete lap, here the third; a lap not yet ridden, or lap 0, gives 0.
    const time_case CASES[] = {
        {1, (896 - 640) / 128.0f}, {2, (1152 - 896) / 128.0f}, {3, (1408 - 1152) / 128.0f},
        {-1, (1408 - 1152) / 128.0f}, {4, 0}, {0, 0},
    };
    for (const time_case& c : CASES) {
        SCOPED_TRACE(c.lap);
        EXPECT_FLOAT_EQ(get_lap_time(rider, c.lap), c.seconds);
    }
    // A lap whose start or end was not recorded has no time.
    set_rider_gate_tic(rider, 5, NOT_RECORDED);
    // Gate 5 both ends lap 2 and starts lap 3, so losing its one tic takes the time from both.
    EXPECT_EQ(get_lap_time(rider, 2), 0.0f);
    EXPECT_EQ(get_lap_time(rider, 3), 0.0f);
}

TEST_F(gate_progress, riders_finish_at_a_lap_end_after_the_leader_has_finished) {
    set_test_laps(3, 3);
    race_state.laps_to_finish = 2;   // the final gate is gate index 5
    rider_slot* leader = add_test_rider(0, ROBOT_RIDER, {100, 200, 300, 400, 500, 600});
    // The entry has to agree with the leader's own tics: six gates passed, the last at tic 600,
    // which the cases below are measured against.
    running_order[0] = {0, 6, 600};
    running_count = 1;
    struct finish_case { const char* name; std::initializer_list<int> tics; int finished; };
    // A rider with a lap behind him is judged by the end of his last whole lap, not by his latest
    // gate: 580 is before 600, so the gate at 605 does not finish him. Without a whole lap his
    // first gate is compared, and a tie at 600 counts as finished.
    const finish_case CASES[] = {
        {"no lap yet, first gate before the leader finished", {590}, 0},
        {"no lap yet, first gate at the leader's finish", {600}, 1},
        {"last lap ended before the leader finished", {150, 250, 580, 605}, 0},
        {"lap ended after the leader finished", {150, 250, 620}, 1},
        {"lap end not recorded", {150, 250, -1}, 0},
    };
    for (const finish_case& c : CASES) {
        SCOPED_TRACE(c.name);
        rider_slot* rider = add_test_rider(1, ROBOT_RIDER, c.tics);
        EXPECT_EQ(rider_finished(rider), c.finished);
        // Asking also stores the answer in the rider, so the call has to come before the field is
        // read.
        EXPECT_EQ(rider->finished, c.finished);
    }
    EXPECT_EQ(rider_finished(leader), 1);

    // Once finished, a rider stays finished whatever the leader does.
    rider_slot* rider = add_test_rider(1, ROBOT_RIDER, {150, 250, 620});
    // This call sets the stored finish, which must be in place before the leader is cut back to
    // three gates below.
    ASSERT_EQ(rider_finished(rider), 1);
    set_test_gate_tics(leader, {100, 200, 300});
    running_order[0].gates_passed = 3;
    EXPECT_EQ(rider_finished(rider), 1);
}

TEST_F(gate_progress, sections_skip_gates_that_end_none) {
    // First lap 0 1 2 (1 ends no section), then laps of 0 1 2 (2 ends none).
    set_test_laps(3, 3);
    // The mark is added to the gate number in the lap table. Entry 5 is the third gate of the
    // normal lap, after the three entries of the first, and the section totals below must agree
    // with the marks: two of three gates end a section in either lap.
    track.lap_gates[1] = 1 + NO_SECTION_END;
    track.lap_gates[5] = 2 + NO_SECTION_END;
    track.first_lap_sections = 2;
    track.normal_lap_sections = 2;
    struct section_case { int gate, section; };
    // A gate's section is the number of section-ending gates before it: gate 2 stays in section 1
    // because gate 1 ends none. From gate 6 on the normal lap repeats, so gate 8 is 2 + 2 for the
    // whole laps plus 2 within its own, 6.
    const section_case CASES[] = {
        {0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 4}, {7, 5}, {8, 6},
    };
    for (const section_case& c : CASES) {
        SCOPED_TRACE(c.gate);
        EXPECT_EQ(gate_to_section(c.gate), c.section);
    }
}
