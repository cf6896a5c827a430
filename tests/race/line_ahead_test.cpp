#include <gtest/gtest.h>

#include "bike_fixture.h"
#include "lines_fixture.h"
#include "race/line_ahead.h"
#include "track/timing_gates.h"
#include "track/track.h"

#include <vector>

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

namespace {

// A rider off the gates' lap, on the learned lines of the three-gate track:
// section 0 before the first gate, section 1 after it.
class line_ahead_on_lines : public lines_test {
  protected:
    void SetUp() override {
        start_test_physics();
        lines_test::SetUp();
        slot = build_test_bike(0);
        slot->gates_passed = 0;
        const dReal* f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
        for (int i = 0; i < 3; i++) frame[i] = (float)f[i];
    }
    void TearDown() override {
        lines_test::TearDown();
        stop_test_physics();
    }
    // count points 2.5 ft apart along +x from (x, frame y, frame z + z).
    void lay_line(int section, int slot_index, int time, int count, float x, float z) {
        std::vector<path_point> points((size_t)count);
        for (int i = 0; i < count; i++) points[(size_t)i] = {x + 2.5f * i, frame[1], frame[2] + z, 20, 0};
        learned_line* line = &get_library_section(section)[slot_index];
        ASSERT_TRUE(set_line_points(line, points.data(), count));
        line->section_time = time;
    }
    rider_slot* slot;
    float frame[3];
};

}  // namespace

// Four points on along the fastest line of the rider's section from the
// point nearest him, into the fastest line of the next section when that
// runs past the end, never past the points either line has.
TEST_F(line_ahead_on_lines, aims_four_points_on_and_never_past_a_lines_end) {
    struct aim_case {
        const char* name;
        int nearest;        // of the 8 points of the section's fastest line
        int next_count;     // points of the next section's fastest line
        int expect_next;    // 1: a point of the next line, 0: of this one
        int expect_point;
    };
    const aim_case CASES[] = {
        {"four on along the line", 2, 3, 0, 6},
        {"four on is the line's last point", 3, 3, 0, 7},
        {"one past the end: the next line's first", 4, 3, 1, 0},
        {"past the next line's end too: its last", 6, 2, 1, 1},
        {"no next line: the nearest point itself", 5, 0, 0, 5},
        // From the last point the next section's line is the one followed,
        // from its own nearest point: its first.
        {"on the last point", 7, 6, 1, 4},
    };
    const float NEXT_X = 1000, NEXT_Z = 40;
    for (const aim_case& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_line_library();
        const float line_x = frame[0] - 2.5f * c.nearest;
        lay_line(0, 3, 300, 8, line_x, 0);
        lay_line(0, 1, 500, 8, frame[0], -30);   // slower: never the one followed
        if (c.next_count) {
            lay_line(1, 2, 100, c.next_count, frame[0] + NEXT_X, NEXT_Z);
            lay_line(1, 0, 900, 8, frame[0], 30);
        }
        float q[3] = {0, 0, 0};
        find_line_point_ahead(slot, q, 0);
        const float x = (c.expect_next ? frame[0] + NEXT_X : line_x) + 2.5f * c.expect_point;
        EXPECT_NEAR(q[0], x, 1e-3f);
        EXPECT_NEAR(q[2], frame[2] + (c.expect_next ? NEXT_Z : 0), 1e-3f);
    }
}
