#include <gtest/gtest.h>

#include "bike_fixture.h"
#include "race/line_ahead.h"
#include "track/timing_gates.h"
#include "track/track.h"

class line_ahead : public testing::Test {
  protected:
    void SetUp() override {
        start_test_physics();
        slot = build_test_bike(0);
        for (int g = 0; g < 4; g++) track.checkpoints[g].position[0] = 100.0f * (g + 1);
        // First lap 0 1 2 3, then laps of 2, 3 passed without ending a section, 1.
        const int laps[] = {0, 1, 2, 3, 2, 3 + NO_SECTION_END, 1};
        for (int i = 0; i < 7; i++) track.lap_gates[i] = laps[i];
        track.gate_count = 4;
        track.first_lap_length = 4;
        track.normal_lap_length = 3;
    }
    void TearDown() override {
        track.gate_count = track.first_lap_length = track.normal_lap_length = 0;
        stop_test_physics();
    }
    rider_slot* slot;
};

TEST_F(line_ahead, heads_for_the_next_gate_of_the_lap) {
    struct gate_case { int passed; float expect_x; };
    const gate_case CASES[] = {
        {0, 100}, {3, 400},             // the first lap
        {4, 300}, {5, 400}, {6, 200},   // the second lap, a marked entry included
        {7, 300}, {-5, 100},            // the third lap; a bad count starts over
    };
    for (const gate_case& c : CASES) {
        SCOPED_TRACE(c.passed);
        slot->gates_passed = c.passed;
        float q[3] = {0, 0, 0};
        find_line_point_ahead(slot, q, 0);
        EXPECT_EQ(q[0], c.expect_x);
    }
}

TEST_F(line_ahead, without_usable_laps_it_is_the_bike_itself) {
    track.gate_count = 0;
    float q[3];
    find_line_point_ahead(slot, q, 0);
    const dReal* p = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    EXPECT_EQ(q[0], (float)p[0]);
    EXPECT_EQ(q[1], (float)p[1]);
    EXPECT_EQ(q[2], (float)p[2]);
}
