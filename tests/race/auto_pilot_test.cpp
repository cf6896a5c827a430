#include <gtest/gtest.h>

#include "bike_fixture.h"
#include "lines_fixture.h"
#include "race/auto_pilot.h"
#include "race/line_library.h"
#include "race/robot_state.h"
#include "sim/bike_model.h"
#include "sim/rider_setup.h"
#include "tests/support/log_capture.h"
#include "track/track.h"

#include <math.h>
#include <string.h>

#include <string>

namespace {

TEST(auto_pilot, every_roster_robot_names_a_personality_and_a_bike) {
    for (int i = 0; i < ROBOT_ROSTER_SIZE; i++) {
        SCOPED_TRACE(i);
        const robot_roster_entry* e = get_robot_roster_entry(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->number_text), std::to_string(20 + i));
        int found = 0;
        for (int p = 1; p <= 3; p++) found += !strcmp(personality_table[p].name, e->personality_name);
        EXPECT_EQ(found, 1) << e->personality_name;
        EXPECT_NE(find_bike_model(e->bike_name), nullptr) << e->bike_name;
        EXPECT_EQ(e->bike_skin == nullptr, e->wheel_skin == nullptr);
    }
    EXPECT_EQ(get_robot_roster_entry(80), nullptr);
}

struct pilot_test : lines_test {
    rider_slot* slot = nullptr;
    void SetUp() override {
        lines_test::SetUp();
        start_test_physics();
        slot = build_test_bike(0);
        turn_test_bike(slot, -1.5707963f, 0, 1, 0);   // facing +x
        dBodySetPosition(slot->bodies[FRAME_BODY], 0, 1, 0);
    }
    void TearDown() override {
        stop_test_physics();
        lines_test::TearDown();
    }
};

TEST_F(pilot_test, personalities_are_found_by_exact_name) {
    struct name_case { const char* name; int expect; bool logged; };
    const name_case CASES[] = {
        {"tester", 4, false}, {"racer", 2, false}, {"Racer", 1, true}, {"empty", 1, true}, {"", 1, true},
    };
    for (const name_case& c : CASES) {
        SCOPED_TRACE(c.name);
        start_log_capture(std::string("personality-") + c.name);
        set_auto_pilot_personality(slot, c.name);
        std::string log = stop_log_capture();
        EXPECT_EQ(get_robot_word(slot, PERSONALITY_WORD), c.expect);
        std::string line = std::string("auto pilot personality '") + c.name + "' not found";
        EXPECT_EQ(log.find(line) != std::string::npos, c.logged) << log;
    }
}

TEST_F(pilot_test, the_first_pick_seeds_the_path_with_the_first_line) {
    set_robot_word(slot, PERSONALITY_WORD, 1);
    learned_line* s0 = get_library_section(0);
    fill_test_line(&s0[6], 20, 10, 0, 30);   // x = 10 .. 57.5
    s0[6].id = 9;
    race_state.current_tic = 500;
    step_auto_pilot(slot);
    ASSERT_EQ(slot->robot_path.count, 5 + 20);
    EXPECT_EQ(slot->recent_section_lines[0], 9);
    EXPECT_EQ(get_robot_word(slot, NEXT_PICK_SECTION_WORD), 1);
    EXPECT_EQ(s0[6].last_picked, 500);
    // The first point more than 10 ft from the start: x = 22.5.
    EXPECT_EQ(get_robot_word(slot, PATH_INDEX_WORD), 5 + 5);
    EXPECT_EQ(get_robot_word(slot, LAST_ADVANCE_TIC_WORD), 3840) << "no stall before 30 s";
    const path_point* p = (const path_point*)slot->robot_path.items;
    EXPECT_FLOAT_EQ(p[24].x, 57.5f);
    // The start gate holds the bike with automatic shifting off; the other
    // assists the pilot sets stay.
    EXPECT_EQ(get_rider_stop_wheelies(slot), 3);
    EXPECT_EQ(get_rider_front_antilock(slot), 1);
    EXPECT_EQ(get_rider_rear_antilock(slot), 1);
}

TEST_F(pilot_test, a_line_just_picked_and_its_twins_rest_for_three_seconds) {
    set_robot_word(slot, PERSONALITY_WORD, 1);
    learned_line* s0 = get_library_section(0);
    fill_test_line(&s0[0], 8, 0, 0, 30);
    fill_test_line(&s0[1], 8, 0, 2, 30);    // ends 2 ft from line 0
    fill_test_line(&s0[2], 8, 0, 40, 30);   // far to the side
    for (int i = 0; i < 3; i++) s0[i].id = i + 1, s0[i].last_picked = PICKED_AT_RESET;
    race_state.current_tic = 1000;
    step_auto_pilot(slot);
    EXPECT_EQ(slot->recent_section_lines[0], 1) << "the nearest start matches best";
    EXPECT_EQ(s0[1].last_picked, 1000) << "a twin of the picked line";
    EXPECT_EQ(s0[2].last_picked, PICKED_AT_RESET);
}

// What a robot with no point ahead does: nothing but stand on both brakes.
void expect_holding_both_brakes(const rider_slot* slot) {
    EXPECT_EQ(slot->throttle, 0.0f);
    EXPECT_EQ(slot->clutch, 0.0f);
    EXPECT_EQ(slot->front_brake, 1.0f);
    EXPECT_EQ(slot->rear_brake, 1.0f);
    EXPECT_EQ(slot->steer, 0.0f);
    EXPECT_EQ(slot->sit_dab, 1.0f);
}

// A section nobody has ridden has no line to pick: the robot makes up no
// path of its own. With nothing at all it stands on its brakes from the
// first tic; with a line for the first section only, it rides that line's
// points, stops on its brakes at their end, and takes the next section's
// line on the first tic one is there.
TEST_F(pilot_test, with_no_line_to_pick_the_robot_picks_nothing_and_holds_both_brakes) {
    set_robot_word(slot, PERSONALITY_WORD, 1);
    slot->throttle = 1;
    slot->steer = 0.5f;
    step_auto_pilot(slot);
    EXPECT_EQ(slot->robot_path.count, 0) << "no path made up";
    EXPECT_EQ(get_robot_word(slot, NEXT_PICK_SECTION_WORD), 0) << "the first section is still to pick";
    expect_holding_both_brakes(slot);

    learned_line* s0 = get_library_section(0);
    fill_test_line(&s0[0], 20, 10, 0, 30);   // x = 10 .. 57.5
    s0[0].id = 4;
    step_auto_pilot(slot);
    ASSERT_EQ(slot->robot_path.count, 5 + 20) << "the line came, and was picked at once";
    EXPECT_EQ(get_robot_word(slot, NEXT_PICK_SECTION_WORD), 1);

    // At the end of the path with section 1 still empty: every tic looks
    // again, finds nothing and leaves the path as it is.
    set_robot_word(slot, PATH_INDEX_WORD, slot->robot_path.count - 1);
    dBodySetPosition(slot->bodies[FRAME_BODY], 56, 1, 0);
    slot->throttle = 1;
    step_auto_pilot(slot);
    EXPECT_EQ(get_robot_word(slot, NEXT_PICK_SECTION_WORD), 1) << "nothing picked for section 1";
    EXPECT_EQ(slot->robot_path.count, 0) << "the last point reached: the path is done";
    expect_holding_both_brakes(slot);
    for (int t = 0; t < 3; t++) step_auto_pilot(slot);
    EXPECT_EQ(slot->robot_path.count, 0);
    expect_holding_both_brakes(slot);

    learned_line* s1 = get_library_section(1);
    fill_test_line(&s1[2], 12, 60, 0, 30);
    s1[2].id = 7;
    step_auto_pilot(slot);
    EXPECT_EQ(slot->recent_section_lines[1], 7) << "the section's first line is taken the tic it is there";
    EXPECT_EQ(get_robot_word(slot, NEXT_PICK_SECTION_WORD), 2);
    EXPECT_GT(slot->robot_path.count, 0);
}

TEST_F(pilot_test, reaching_a_point_advances_and_calms_recovery) {
    set_robot_word(slot, PERSONALITY_WORD, 1);
    for (int i = 0; i < 40; i++) {
        path_point p = {10.0f * i, 1, 0, 30, 0};
        append_vector(&slot->robot_path, &p);
    }
    struct advance_case { const char* name; int index; int recovery; float x; int expect_index; int expect_recovery; };
    const advance_case CASES[] = {
        {"within 60 ft", 5, 0, 0, 6, 0},
        {"too far", 7, 0, 0, 7, 0},
        {"recovery reaches only 30 ft", 4, 3, 0, 4, 3},
        {"recovery eases by one", 2, 3, 0, 3, 2},
        {"a point behind along its segment is not passed", 3, 0, 45, 3, 0},
    };
    for (const advance_case& c : CASES) {
        SCOPED_TRACE(c.name);
        if (c.x == 45) turn_test_bike(slot, 3.14159265f, 0, 1, 0);
        dBodySetPosition(slot->bodies[FRAME_BODY], c.x, 1, 0);
        set_robot_word(slot, PATH_INDEX_WORD, c.index);
        set_robot_word(slot, RECOVERY_MODE_WORD, c.recovery);
        step_auto_pilot(slot);
        EXPECT_EQ(get_robot_word(slot, PATH_INDEX_WORD), c.expect_index);
        EXPECT_EQ(get_robot_word(slot, RECOVERY_MODE_WORD), c.expect_recovery);
        if (c.x == 45) turn_test_bike(slot, 3.14159265f, 0, 1, 0);
    }
}

}   // namespace

namespace {

TEST_F(pilot_test, a_spliced_line_is_blended_onto_the_path) {
    set_robot_word(slot, PERSONALITY_WORD, 1);
    for (int i = 0; i < 10; i++) {
        path_point p = {2.5f * i, 1, 0, 30, 0};
        append_vector(&slot->robot_path, &p);
    }
    set_robot_word(slot, PATH_INDEX_WORD, 5);
    set_robot_word(slot, NEXT_PICK_SECTION_WORD, 1);
    dBodySetPosition(slot->bodies[FRAME_BODY], 11, 1, 0);
    fill_test_line(&get_library_section(1)[0], 8, 25, 2, 10);
    race_state.current_tic = 1000;
    step_auto_pilot(slot);
    ASSERT_EQ(slot->robot_path.count, 18);
    EXPECT_EQ(get_robot_word(slot, NEXT_PICK_SECTION_WORD), 2);
    const path_point* p = (const path_point*)slot->robot_path.items;
    // The robot reached point 5 first, so points 7 to 9 bend from the path
    // (point 6) onto the line (point 10).
    EXPECT_EQ(get_robot_word(slot, PATH_INDEX_WORD), 6);
    EXPECT_EQ(p[6].z, 0);
    float last_z = 0;
    for (int k = 7; k <= 9; k++) {
        SCOPED_TRACE(k);
        float u = (k - 6) / 4.0f;
        EXPECT_GT(p[k].z, last_z);
        EXPECT_LT(p[k].z, 2);
        EXPECT_NEAR(p[k].speed, 30 - 20 * u, 1e-4);
        last_z = p[k].z;
    }
    EXPECT_EQ(p[10].z, 2);
    EXPECT_EQ(p[10].speed, 10);
}

}   // namespace
