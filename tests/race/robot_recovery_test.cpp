// A robot put against the board fences of the sample stadium, in the ways a
// fall leaves one there, through the real track, contacts and robot
// driving: its recovery has it riding its lap again within the 40 s in
// which the recovery's unstick and re-targeting come. And two robots caught
// in each other in a full gate's race get out of it the same way. The full
// gate takes the sanitized build far longer than a test may run: that race
// runs at release speed.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "race/classification.h"
#include "race/gate_progress.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/robot_state.h"
#include "race/world_tic.h"
#include "sim/rider_kinematics.h"
#include "sim/rider_slot.h"
#include "tests/support/release_speed.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_objects.h"

#include <ode/ode.h>

namespace {

const int TICS_PER_SECOND = 128;
const int SLOT = 20;                  // a place in the middle of the gate
const int NOVICE = 0;
const int AMATEUR = 1;
const int RECOVERY_SECONDS = 40;      // the unstick comes after 19 s, the re-targeting after 40
const int RIDE_TO_GATE_SECONDS = 20;  // from the hairpin's boards to the next gate, and some
const double RIDDEN_AWAY_FT = 30;     // from where the bike was put: out of the turn
const char* const STADIUM = "ironbowl";
// A race clock whose full gate of novices leaves two robots caught in each
// other behind the stadium's hairpin: the one's front wheel on the other's
// rear, each holding the other still.
const int CAUGHT_PAIR_CLOCK = 5000;
const int FULL_GATE = 40;
const int MAX_RACE_SECONDS = 400;       // from the drop until the last robot is in
const int MAX_GATE_GAP_SECONDS = 120;   // a robot passes its next gate within this, recovery and all

struct robot_recovery : ::testing::Test {
    static bool ready;
    static void SetUpTestSuite() {
        if (!ready) ready = prepare_sample_race_data(make_test_folder("robot-recovery").c_str()) == 1;
    }
    void SetUp() override { ASSERT_TRUE(ready) << "the sample data could not be made"; }
    void TearDown() override { stop_sample_race(); }
};
bool robot_recovery::ready = false;

// The board fence panel nearest (x, z); none when the track has none.
const statue* find_nearest_board(double x, double z) {
    const statue* best = nullptr;
    double best_d2 = 0;
    for (int i = 0; i < track.statues.count; i++) {
        const statue* s = (const statue*)get_vector_item(&track.statues, i);
        if (!s->shape || !s->shape_name || !strstr(s->shape_name, "fence")) continue;
        const double d2 = (s->x - x) * (s->x - x) + (s->z - z) * (s->z - z);
        if (!best || d2 < best_d2) best = s, best_d2 = d2;
    }
    return best;
}

// Sets the whole bike still at (x, z) just above the ground, facing the
// heading (the bike faces -z at 0) and leaning by lean (positive to its
// left): every body turned and moved as one piece about the frame.
void put_bike(rider_slot* s, double x, double z, double heading, double lean) {
    dBodyID frame = s->bodies[FRAME_BODY];
    dMatrix3 turn, along, now, relative;
    dRFromAxisAndAngle(turn, 0, 1, 0, heading);
    dRFromAxisAndAngle(along, 0, 0, 1, lean);
    dMatrix3 wanted;
    dMultiply0(wanted, turn, along, 3, 3, 3);
    memcpy(now, dBodyGetRotation(frame), sizeof now);
    dMultiply2(relative, wanted, now, 3, 3, 3);
    const dReal* f = dBodyGetPosition(frame);
    const dReal origin[3] = {f[0], f[1], f[2]};
    const double y = get_terrain_height(terrain_ptr, (float)x, (float)z) + 0.3;
    for (dBodyID body : s->bodies) {
        if (!body) continue;
        const dReal* p = dBodyGetPosition(body);
        const dReal d[3] = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2]};
        dReal q[3];
        for (int i = 0; i < 3; i++) q[i] = relative[4 * i] * d[0] + relative[4 * i + 1] * d[1] + relative[4 * i + 2] * d[2];
        dBodySetPosition(body, x + q[0], y + q[1], z + q[2]);
        dMatrix3 r;
        dMultiply0(r, relative, dBodyGetRotation(body), 3, 3, 3);
        dBodySetRotation(body, r);
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
    }
}

}   // namespace

// One robot rides into the first hairpin; there it is put beside the
// nearest board panel, and it must be riding again within the recovery
// time and ride on through the next timing gate. Put on the far side of
// the boards from its course, as a bike that went through a gap or over
// the boards would lie, it is taken back through them.
TEST_F(robot_recovery, a_robot_put_against_the_boards_rides_on_within_the_recovery_time) {
    struct pose_case {
        const char* name;
        double      gap;      // ft from the panel's line to the frame
        double      turn;     // rad of the bike's heading from facing the panel
        double      lean;     // rad toward the panel; less than 0 away from it
        bool        behind;   // on the far side of the boards from the course
    };
    const pose_case CASES[] = {
        {"upright, its front wheel against the boards", 3.5, 0, 0, false},
        {"upright, the boards across its way at an angle", 3.0, 0.6, 0, false},
        {"on its side along the boards, its bars and rider against them", 5.0, 1.5707963, 1.25, false},
        {"on its side along the boards, its wheels against them", 2.0, 1.5707963, -1.25, false},
        {"behind the boards, upright, facing them", 3.5, 0, 0, true},
        {"behind the boards, on its side along them", 2.0, 1.5707963, -1.25, true},
    };
    for (const pose_case& c : CASES) {
        SCOPED_TRACE(c.name);
        force_reload = 1;
        race_state.current_tic = 1001;
        reset_track_race(STADIUM, 1, 1, AMATEUR, 0, 0, SLOT);
        ASSERT_NE(track.track_folder, nullptr);
        rider_slot* s = rider_slots[SLOT];
        ASSERT_NE(s, nullptr);
        // The second gate stands in the turn at the far end of the start straight.
        const int give_up = race_state.current_tic + 90 * TICS_PER_SECOND;
        while (get_gates_passed(s) < 2 && race_state.current_tic < give_up) step_world();
        ASSERT_EQ(get_gates_passed(s), 2) << "the robot rode the start straight into the turn";
        for (int t = 0; t < TICS_PER_SECOND / 2; t++) step_world();

        const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
        const statue* board = find_nearest_board(f[0], f[2]);
        ASSERT_NE(board, nullptr) << "the stadium has its boards";
        // The panel runs along its local z; its face toward the bike is the
        // side of its line the bike is on, or behind it the other one.
        double nx = cos(board->angle), nz = -sin(board->angle);
        if ((f[0] - board->x) * nx + (f[2] - board->z) * nz < 0) nx = -nx, nz = -nz;
        if (c.behind) nx = -nx, nz = -nz;
        const double x = board->x + c.gap * nx, z = board->z + c.gap * nz;
        // Facing the panel the bike's forward, (-sin h, -cos h), is the
        // normal turned round; its left is (-cos h, sin h).
        const double heading = atan2(nx, nz) + c.turn;
        const double lean = cos(heading) * nx - sin(heading) * nz > 0 ? c.lean : -c.lean;
        put_bike(s, x, z, heading, lean);
        const int put_tic = race_state.current_tic;

        // Riding again within the recovery time: well away from where it was
        // put; and on along its lap, through the next gate.
        const int recovered_by = put_tic + RECOVERY_SECONDS * TICS_PER_SECOND;
        const int end = recovered_by + RIDE_TO_GATE_SECONDS * TICS_PER_SECOND;
        double farthest = 0;
        while (get_gates_passed(s) < 3 && race_state.current_tic < end) {
            step_world();
            const dReal* p = dBodyGetPosition(s->bodies[FRAME_BODY]);
            if (race_state.current_tic <= recovered_by) farthest = fmax(farthest, hypot(p[0] - x, p[2] - z));
        }
        EXPECT_GT(farthest, RIDDEN_AWAY_FT) << "riding again within " << RECOVERY_SECONDS << " s";
        EXPECT_GE(get_gates_passed(s), 3) << "and through the next gate";
        stop_sample_race();
    }
}

// The whole field rides its lap through the real contacts; the two robots
// that run into each other after the hairpin must not lie there holding
// each other for minutes, each unstick only taking one of them a few feet:
// every robot passes each of its gates within two minutes of the one
// before (or of the drop), and the race is over in time.
TEST_F(robot_recovery, two_robots_caught_in_each_other_get_out_and_ride_on) {
    RUN_AT_RELEASE_SPEED();
    force_reload = 1;
    race_state.current_tic = CAUGHT_PAIR_CLOCK;
    reset_track_race(STADIUM, FULL_GATE, 1, NOVICE, 0, 0);
    ASSERT_NE(track.track_folder, nullptr);
    ASSERT_EQ(race_state.grid_count, FULL_GATE);

    int gates[FULL_GATE], since[FULL_GATE], longest[FULL_GATE];
    for (int n = 0; n < FULL_GATE; n++) {
        ASSERT_NE(rider_slots[n], nullptr) << "a robot on place " << n;
        gates[n] = 0;
        since[n] = race_state.race_start_tic;
        longest[n] = 0;
    }
    const int end = race_state.race_start_tic + MAX_RACE_SECONDS * TICS_PER_SECOND;
    while (!race_over && race_state.current_tic < end) {
        step_world();
        const int now = race_state.current_tic;
        if (now < race_state.race_start_tic) continue;
        for (int n = 0; n < FULL_GATE; n++) {
            rider_slot* s = rider_slots[n];
            if (rider_finished(s)) continue;
            if (get_gates_passed(s) != gates[n]) {
                gates[n] = get_gates_passed(s);
                since[n] = now;
            }
            longest[n] = std::max(longest[n], now - since[n]);
        }
    }
    for (int n = 0; n < FULL_GATE; n++) {
        const dReal* f = dBodyGetPosition(rider_slots[n]->bodies[FRAME_BODY]);
        EXPECT_LE(longest[n], MAX_GATE_GAP_SECONDS * TICS_PER_SECOND)
            << "the robot on place " << n << " passed no gate for " << longest[n] / TICS_PER_SECOND << " s; now at ("
            << (int)f[0] << ", " << (int)f[2] << ") past " << get_gates_passed(rider_slots[n]) << " gates";
    }
    EXPECT_TRUE(race_over) << "the race is over within " << MAX_RACE_SECONDS << " s of the drop";
}
