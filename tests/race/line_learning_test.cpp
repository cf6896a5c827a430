/*
 * Moves a bike by hand along a three-gate lap and checks what the gate code records, learns and
 * forgets on the way. The fixture's ride places the bike, calls update_gates_and_lines and then
 * counts the tic up, so the expected times follow from the distance. A player's ride may add a
 * line to the library; a robot's ride changes the statistics of the lines whose ids it was given.
 * ride carries on from the current tic and gate count, so restart_race has to come before a ride
 * that is meant to begin a new race.
 */
#include <gtest/gtest.h>

#include "bike_fixture.h"
#include "core/start_options.h"
#include "lines_fixture.h"
#include "race/line_ahead.h"
#include "race/line_learning.h"
#include "race/line_library.h"
#include "race/robot_state.h"
#include "tests/support/log_capture.h"
#include "track/track.h"

#include <functional>
#include <string>

namespace {

// A rider on the three-gate lap, moved by hand along the x axis at 0.5 ft
// per tic, facing +x. Gate 0 is reached at x = 100, gate 1 at 200, gate 2
// at 300.
struct learning_test : lines_test {
    rider_slot* slot = nullptr;
    float speed = 20;
    void SetUp() override {
        // The base comes first because it resets the start options, which would undo the debug
        // level set below.
        lines_test::SetUp();
        start_test_physics();
        slot = build_test_bike(0);
        turn_test_bike(slot, -1.5707963f, 0, 1, 0);
        slot->front_contact.depth = slot->rear_contact.depth = 0.1f;
        options.debug_level = 1;
        race_over = 0;
        race_state.laps_to_finish = 5;
    }
    void TearDown() override {
        stop_test_physics();
        race_over = 0;
        lines_test::TearDown();
    }
    void place(float x, float z) {
        dBodySetPosition(slot->bodies[FRAME_BODY], x, 1, z);
        dBodySetPosition(slot->bodies[FRONT_WHEEL_BODY], x, 0.5, z);
        // The velocity is what gets recorded as the rider's speed. It does not move the bike,
        // which goes 0.5 ft per tic whatever speed says.
        dBodySetLinearVel(slot->bodies[FRAME_BODY], speed, 0, 0);
    }
    // Rides from x0 to x1 at 0.5 ft per tic; at tic event_tic runs event.
    void ride(float x0, float x1, float z = 0, int event_tic = -1, std::function<void()> event = nullptr) {
        // x1 itself is left out: ride(50, 200.5f) ends at x = 200, on tic 300 if it began on tic
        // 0.
        for (float x = x0; x < x1; x += 0.5f) {
            place(x, z);
            if (race_state.current_tic == event_tic && event) event();
            // A robot's path has a point every 2.5 ft from x = 0, and this is the next one ahead:
            // 21 at x = 50, which lies at 52.5.
            if (is_robot(slot)) set_robot_word(slot, PATH_INDEX_WORD, (int)(x / 2.5f) + 1);
            update_gates_and_lines(slot);
            race_state.current_tic++;
        }
    }
    // Starts the race over but leaves the line library and the down flag as they are; tests that
    // need an empty library clear it themselves.
    void restart_race(void) {
        race_state.current_tic = 0;
        slot->gates_passed = 0;
        slot->gate_tics.count = 0;
        slot->path_buffers[0].count = slot->path_buffers[1].count = 0;
        slot->finished = 0;
    }
    int gate_tic(int p) {
        const int* t = (const int*)get_vector_item(&slot->gate_tics, p);
        // -1 stands both for a position with no entry yet and for an entry that marks a skipped
        // gate.
        return t ? *t : -1;
    }
    int lines_in(int section) {
        int n = 0;
        for (int i = 0; i < LINES_PER_SECTION; i++) n += get_library_section(section)[i].point_count > 0;
        return n;
    }
};

TEST_F(learning_test, a_clean_ride_teaches_its_first_section_at_the_second_gate) {
    start_log_capture("learning-clean");
    ride(50, 200.5f);
    std::string log = stop_log_capture();
    EXPECT_EQ(slot->gates_passed, 2);
    EXPECT_EQ(gate_tic(0), 100);
    EXPECT_EQ(gate_tic(1), 300);
    const learned_line& l = get_library_section(0)[0];
    // Samples at tics 0, 32, 64 and 96 were taken before gate 0.
    ASSERT_EQ(l.point_count, 4);
    // Section 0 cannot be stored at gate 0, as its pair time runs on to gate 1: 100 tics to the
    // first gate, 300 to the second.
    EXPECT_EQ(l.section_time, 100);
    EXPECT_EQ(l.pair_time, 300);
    EXPECT_EQ(l.tested_count, 0);
    EXPECT_EQ(l.id, 1);
    const path_point* p = get_line_points(&l);
    EXPECT_FLOAT_EQ(p[1].x, 66);
    EXPECT_FLOAT_EQ(p[1].speed, 20);
    EXPECT_EQ(slot->path_buffers[0].count, 0) << "the offered path is emptied";
    // Samples come every 32 tics, and 128, 160, 192, 224, 256 and 288 lie between the two gates.
    EXPECT_EQ(slot->path_buffers[1].count, 6) << "the path of the section just ended waits for the next gate";
    // The log gives seconds of 128 tics: 100 tics are 0.78125 s, 300 are 2.34375 s, and the
    // 7812.50 of the empty slot is 1000000 tics.
    EXPECT_NE(log.find("auto pilot: evicting 0 (times: 7812.50 7812.50 tested (0 0): 0.00 0.00 repl: 0.781250 2.343750)"),
              std::string::npos)
        << log;
    EXPECT_EQ(lines_in(1), 0);
}

TEST_F(learning_test, rides_that_may_not_be_learnt_are_refused) {
    struct refusal_case {
        const char* name;
        std::function<void(learning_test*)> before;   // after a first clean ride
        int down_tic;                                  // tic the bike goes down; -1 never
        const char* message;
        int lines;
    };
    const refusal_case CASES[] = {
        {"went down in the section", [](learning_test*) {}, 50, "auto pilot: 0 canceled", 0},
        {"the same ride twice", [](learning_test* t) { t->ride(50, 250); t->restart_race(); }, -1,
         "auto pilot: 0 rejected (duplicate)", 1},
        {"slower than every line of a full section",
         [](learning_test*) {
             // Each of these lines costs its mean pair time, 300 / 1 = 300 tics. The new ride
             // takes 300 as well, but an untested line counts five quarters of its time, 375, and
             // so loses to them.
             learned_line* s = get_library_section(0);
             for (int i = 0; i < LINES_PER_SECTION; i++) {
                 fill_test_line(&s[i], 3, 0, 0, 20);
                 s[i].tested_count = 1, s[i].pair_time_sum = 300;
             }
         },
         -1, "auto pilot: 0 rejected (too slow)", 45},
    };
    for (const refusal_case& c : CASES) {
        SCOPED_TRACE(c.name);
        restart_race();
        clear_line_library();
        // Runs on an emptied library and ahead of the capture, so what its own rides log is not
        // searched.
        c.before(this);
        start_log_capture(std::string("learning-") + c.name);
        ride(50, 250, 0, c.down_tic, [this] { slot->down_flag = 1; });
        std::string log = stop_log_capture();
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(lines_in(0), c.lines);
        EXPECT_EQ(slot->down_flag, 0) << "cleared at every gate";
    }
}

TEST_F(learning_test, gates_are_taken_in_order_and_a_skipped_one_can_be_retaken) {
    struct scan_case {
        const char* name;
        int passed;                 // gates_passed before
        float x;                    // where the front wheel is
        int expect_passed;
        int timed_position;         // a position whose tic is checked
        int expect_tic;
    };
    // The x values lie 5 ft past a gate and inside its 10 ft radius, except 150, which is between
    // two gates. Retaking gate 1 sets the count back from 3 to 2, so the lap's last gate has to be
    // passed again.
    const scan_case CASES[] = {
        {"the next gate", 0, 105, 1, 0, 7},
        {"skipping gate 1 to the lap's last gate", 1, 305, 3, 1, -1},
        {"retaking the skipped gate", 3, 205, 2, 1, 7},
        {"a lap's last gate cannot be skipped", 2, 105, 2, 3, -1},
        {"the gate just passed never counts again", 1, 105, 1, 0, 3},
        {"away from every gate", 1, 150, 1, 1, -1},
        {"staying on the lap's last gate counts no further lap", 3, 305, 3, 5, -1},
    };
    for (const scan_case& c : CASES) {
        SCOPED_TRACE(c.name);
        restart_race();
        // Positions before the rider's were passed at tic 3, apart from a
        // skipped position 1 when he is past it.
        for (int p = 0; p < c.passed; p++) {
            int tic = (p == 1 && c.passed == 3) ? -1 : 3;
            append_vector(&slot->gate_tics, &tic);
        }
        slot->gates_passed = c.passed;
        // Tic 7 differs from the 3 given above, so a fresh pass can be told from an old entry.
        race_state.current_tic = 7;
        place(c.x, 0);
        update_gates_and_lines(slot);
        EXPECT_EQ(slot->gates_passed, c.expect_passed);
        EXPECT_EQ(gate_tic(c.timed_position), c.expect_tic);
    }
}

TEST_F(learning_test, the_race_is_finished_at_the_last_gate_of_the_last_lap) {
    for (int laps : {1, 2, 1000000}) {
        SCOPED_TRACE(laps);
        restart_race();
        race_state.laps_to_finish = laps;
        // One ride takes gates 0, 1 and 2, a whole lap. The gate count runs on into the second
        // ride, which makes it lap two.
        ride(50, 310);
        EXPECT_EQ(slot->finished, laps == 1);
        ride(50, 310);
        EXPECT_EQ(slot->finished, laps <= 2);
    }
}

TEST_F(learning_test, a_robot_run_credits_or_charges_the_lines_it_drove) {
    struct robot_case {
        const char* name;
        float z;          // ft off its path
        float speed;      // ft/s, its line is 30
        int down_tic;
        int tested_0, failures_0, failures_1;
    };
    // Gate 0 falls on tic 100 and gate 1 on tic 300. Going down on tic 150 is so soon after gate 0
    // that the line of the section before is charged as well; on tic 250 only the line being
    // ridden is.
    const robot_case CASES[] = {
        {"on its line", 0, 20, -1, 1, 0, 0},
        {"more than 4 ft off its path", 4.5f, 20, -1, 0, 0, 1},
        {"faster than its line", 0, 40, -1, 0, 0, 1},
        {"down just after the gate", 0, 20, 150, 0, 1, 1},
        {"down later in the section", 0, 20, 250, 0, 0, 1},
    };
    for (const robot_case& c : CASES) {
        SCOPED_TRACE(c.name);
        restart_race();
        clear_line_library();
        learned_line* s0 = get_library_section(0);
        learned_line* s1 = get_library_section(1);
        fill_test_line(&s0[3], 3, 0, 0, 30);
        fill_test_line(&s1[0], 3, 100, 0, 30);
        s0[3].id = 5, s1[0].id = 6;
        set_robot_word(slot, PERSONALITY_WORD, 1);
        // The picks are ids, not slots: 5 sits in slot 3 of section 0, 6 in slot 0 of section 1.
        slot->recent_section_lines[0] = 5;
        slot->recent_section_lines[1] = 6;
        slot->robot_path.count = 0;
        for (int i = 0; i < 200; i++) {
            path_point p = {2.5f * i, 1, 0, 30, 0};
            append_vector(&slot->robot_path, &p);
        }
        speed = c.speed;
        // A down flag raised here is cleared at gate 1, so it does not carry over into the next
        // case, though restart_race leaves it alone.
        ride(50, 210, c.z, c.down_tic, [this] { slot->down_flag = 1; });
        EXPECT_EQ(slot->gates_passed, 2);
        EXPECT_EQ(s0[3].tested_count, c.tested_0);
        EXPECT_EQ(s0[3].failures, c.failures_0);
        EXPECT_EQ(s1[0].failures, c.failures_1);
        if (c.tested_0) {
            EXPECT_EQ(s0[3].best_section_time, 100);
            EXPECT_EQ(s0[3].pair_time_sum, 300);
        } else {
            EXPECT_EQ(slot->recent_section_lines[1], 0) << "its picks are forgotten";
        }
        EXPECT_EQ(lines_in(0), 1) << "a robot never adds lines";
    }
}

}   // namespace

namespace {

TEST_F(learning_test, the_point_ahead_follows_the_fastest_line) {
    learned_line* s0 = get_library_section(0);
    learned_line* s1 = get_library_section(1);
    fill_test_line(&s0[0], 10, 0, 50, 30);   // slower, off to the side
    s0[0].section_time = 900;
    fill_test_line(&s0[4], 10, 0, 0, 30);    // x = 0 .. 22.5
    s0[4].section_time = 500;
    fill_test_line(&s1[2], 6, 40, 0, 30);    // x = 40 .. 52.5
    struct ahead_case { const char* name; float x; int robot; float expect_x, expect_z; };
    // At x = 5 the nearest point is number 2, and four on is number 6, at 15. At x = 20 it is
    // number 8; 12 is past the line's ten points, so the count goes on to point 2 of the next
    // line, at 40 + 5 = 45. From x = 30 the count starts at the next line's first point and ends
    // at 50.
    const ahead_case CASES[] = {
        {"four points on", 5, 0, 15, 0},
        {"on into the next section's line", 20, 0, 45, 0},
        {"past the end: the next section's line", 30, 0, 50, 0},
        {"a robot heads for its own path", 5, 1, 7.5f, 3},
    };
    for (const ahead_case& c : CASES) {
        SCOPED_TRACE(c.name);
        place(c.x, 0);
        set_robot_word(slot, PERSONALITY_WORD, c.robot);
        slot->robot_path.count = 0;
        for (int i = 0; i < 4; i++) {
            path_point p = {2.5f * i, 1, 3, 30, 0};
            append_vector(&slot->robot_path, &p);
        }
        set_robot_word(slot, PATH_INDEX_WORD, 3);
        float out[3];
        find_line_point_ahead(slot, out, 0);
        EXPECT_FLOAT_EQ(out[0], c.expect_x);
        EXPECT_FLOAT_EQ(out[2], c.expect_z);
    }
    // With no line in the section: the next gate.
    clear_line_library();
    // The last case left the bike a robot, which would head for its own path instead of falling
    // back on the gate.
    set_robot_word(slot, PERSONALITY_WORD, 0);
    float out[3];
    find_line_point_ahead(slot, out, 0);
    EXPECT_FLOAT_EQ(out[0], 100);
}

}   // namespace
