#include <gtest/gtest.h>

#include "bike_fixture.h"
#include "physics_world_fixture.h"
#include "race/auto_pilot.h"
#include "race/robot_driving.h"
#include "race/robot_state.h"
#include "sim/bike_placement.h"
#include "sim/rider_setup.h"

#include <math.h>

#include <vector>

namespace {

const int TICS_PER_SECOND = 128;

struct riding_test : ::testing::Test {
    rider_slot* slot = nullptr;
    void SetUp() override {
        start_test_physics();
        slot = build_test_bike(0);
        set_robot_word(slot, PERSONALITY_WORD, 1);
    }
    void TearDown() override { stop_test_physics(); }

    // Points every 5 ft along +x from the frame, at 20 ft/s, side ft off in z.
    void lay_straight_path(int count, float side = 0) {
        const dReal* f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
        for (int i = 0; i < count; i++) {
            path_point p = {(float)f[0] + 5.0f * i, 0, (float)f[2] + side, 20, 0};
            ASSERT_TRUE(append_vector(&slot->robot_path, &p));
        }
    }
    // Moves every body of the bike as one so that its frame stands at (x, y, z).
    static void put_frame(rider_slot* s, double x, double y, double z) {
        const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
        move_bike(s, (float)(x - f[0]), (float)(y - f[1]), (float)(z - f[2]));
    }
    void set_inputs(float value) {
        slot->throttle = slot->clutch = slot->front_brake = slot->rear_brake = slot->sit_dab = value;
        slot->steer = value;
    }
};

TEST_F(riding_test, a_robot_without_progress_for_three_seconds_turns_to_recovery) {
    turn_test_bike(slot, -1.5707963f, 0, 1, 0);
    lay_straight_path(20);
    // A bike lying on its side passes points while its rear wheel pushes it
    // round on the ground: a fall turns to recovery at once.
    struct stall_case { const char* name; int tics_since_advance; float lean; int stalled; };
    const stall_case CASES[] = {
        {"exactly three seconds: still riding", 3 * TICS_PER_SECOND, 0, 0},
        {"one tic more: recovery", 3 * TICS_PER_SECOND + 1, 0, 1},
        {"leaning a little, just advanced: still riding", 1, 0.3f, 0},
        {"on its side, just advanced: recovery", 1, 1.2f, 1},
    };
    for (const stall_case& c : CASES) {
        SCOPED_TRACE(c.name);
        turn_test_bike(slot, c.lean, 1, 0, 0);   // about the way it faces
        race_state.current_tic = 5000;
        set_robot_word(slot, PATH_INDEX_WORD, 3);
        set_robot_word(slot, RECOVERY_MODE_WORD, 0);
        set_robot_word(slot, LAST_ADVANCE_TIC_WORD, 5000 - c.tics_since_advance);
        set_inputs(0.625f);
        drive_robot_line(slot);
        EXPECT_EQ(get_robot_word(slot, RECOVERY_MODE_WORD), c.stalled ? 3 : 0);
        if (c.stalled) {
            EXPECT_EQ(slot->throttle, 0.625f);
            EXPECT_EQ(slot->steer, 0.625f);
            EXPECT_EQ(slot->sit_dab, 0.625f);
            EXPECT_EQ(slot->front_brake, 0.625f);
        } else {
            EXPECT_EQ(slot->sit_dab, 0) << "line following rides on the pegs";
        }
        turn_test_bike(slot, -c.lean, 1, 0, 0);
    }
}

TEST_F(riding_test, the_blocking_rider_is_the_nearest_one_ahead_in_the_way) {
    rider_slot* one = setup_test_rider_slot(1);
    rider_slot* two = setup_test_rider_slot(2);
    ASSERT_TRUE(one && two);
    robot_axes axes = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};   // riding towards -z
    dBodySetPosition(slot->bodies[FRAME_BODY], 0, 1, 0);
    struct block_case { const char* name; float x1, z1, x2, z2; int expect; float climb1 = 0, drift1 = 0; };
    const block_case CASES[] = {
        {"straight ahead", 0, -8, 1000, 0, 1},
        {"behind", 0, 6, 1000, 0, 0},
        {"beside, beyond the width", 5, -8, 1000, 0, 0},
        {"too far ahead", 0, -30, 1000, 0, 0},
        {"the nearer of two", 0, -8, 1, -5, 2},
        // A bike moving straight up has a space of no area, which the
        // meeting test finds inside every other, however far.
        {"far ahead, flying straight up", 0, -300, 1000, 0, 1, 10},
        // Climbing with a little drift, its space is a sliver, which meets
        // nothing so far off.
        {"far ahead, climbing with a little drift", 0, -300, 1000, 0, 0, 10, 0.1f},
        {"far ahead, drifting fast toward the path", 40, -8, 1000, 0, 0, 0, -35},
    };
    for (const block_case& c : CASES) {
        SCOPED_TRACE(c.name);
        dBodySetLinearVel(one->bodies[FRAME_BODY], c.drift1, c.climb1, 0);
        dBodySetPosition(one->bodies[FRAME_BODY], c.x1, 1, c.z1);
        dBodySetPosition(two->bodies[FRAME_BODY], c.x2, 1, c.z2);
        rider_slot* expect = c.expect == 1 ? one : (c.expect == 2 ? two : nullptr);
        EXPECT_EQ(find_blocking_rider(slot, &axes, 10), expect);
        gather_rider_frames();
        EXPECT_EQ(find_blocking_rider(slot, &axes, 10), expect) << "from the gathered frames";
        release_rider_frames();
    }

    // While gathered, the table decides which riders are far: a rider that
    // moves into the way counts once its entry is refreshed.
    dBodySetLinearVel(one->bodies[FRAME_BODY], 0, 0, 0);
    dBodySetPosition(one->bodies[FRAME_BODY], 0, 1, -300);
    dBodySetPosition(two->bodies[FRAME_BODY], 1000, 1, 0);
    gather_rider_frames();
    dBodySetPosition(one->bodies[FRAME_BODY], 0, 1, -8);
    EXPECT_EQ(find_blocking_rider(slot, &axes, 10), nullptr);
    refresh_rider_frame(one->slot_index);
    EXPECT_EQ(find_blocking_rider(slot, &axes, 10), one);
    release_rider_frames();
    EXPECT_EQ(find_blocking_rider(slot, &axes, 10), one) << "from the bodies again";

    // The same across the ground: the riders lie along x as gathered, and
    // one that moved there since counts once refreshed.
    dBodySetPosition(one->bodies[FRAME_BODY], 1000, 1, -8);
    gather_rider_frames();
    dBodySetPosition(one->bodies[FRAME_BODY], 0, 1, -8);
    EXPECT_EQ(find_blocking_rider(slot, &axes, 10), nullptr);
    refresh_rider_frame(one->slot_index);
    EXPECT_EQ(find_blocking_rider(slot, &axes, 10), one) << "moved along x";
    EXPECT_EQ(get_chosen_blocker(slot->slot_index), one->slot_index);
    release_rider_frames();
}

TEST_F(riding_test, the_start_holds_the_bike_and_lets_the_clutch_out_at_the_launch) {
    turn_test_bike(slot, -1.5707963f, 0, 1, 0);
    lay_straight_path(20);
    set_robot_word(slot, PATH_INDEX_WORD, 3);
    race_state.race_start_tic = 14 * TICS_PER_SECOND;
    struct hold_case { const char* name; int tic; float reaction; int crashed; float throttle, sit_dab; };
    const hold_case CASES[] = {
        {"blipping", 200, -2, 0, 1, 1},
        {"blipping while crashed reads nothing", 200, -2, 1, 0, 0},
        {"idling", 200, 3, 0, 0, 1},
    };
    for (const hold_case& c : CASES) {
        SCOPED_TRACE(c.name);
        race_state.current_tic = c.tic;
        slot->crash_timer = c.crashed ? 100 : 0;
        set_robot_float(slot, START_REACTION_WORD, c.reaction);
        set_inputs(0.5f);
        set_rider_auto_shift(slot, 1);
        drive_robot_start(slot);
        EXPECT_EQ(slot->throttle, c.throttle);
        EXPECT_EQ(slot->sit_dab, c.sit_dab);
        EXPECT_EQ(slot->clutch, 0);
        EXPECT_EQ(slot->front_brake, 1);
        EXPECT_EQ(slot->rear_brake, 1);
        EXPECT_EQ(slot->steer, 0);
        EXPECT_EQ(slot->gear, 1);
        EXPECT_EQ(get_rider_auto_shift(slot), 0);
    }
    slot->crash_timer = 0;
    struct launch_case { const char* name; int tics_after_reaction; float k; int auto_shift; };
    const launch_case LAUNCHES[] = {
        {"half way out", TICS_PER_SECOND / 8, 0.5f, 0},
        {"feet up", TICS_PER_SECOND, 1, 1},
    };
    for (const launch_case& c : LAUNCHES) {
        SCOPED_TRACE(c.name);
        set_robot_float(slot, START_REACTION_WORD, 14.25f);
        race_state.current_tic = (int)(14.25f * TICS_PER_SECOND) + c.tics_after_reaction;
        set_inputs(0.25f);
        drive_robot_start(slot);
        EXPECT_EQ(slot->throttle, 1);
        EXPECT_FLOAT_EQ(slot->clutch, c.k);
        EXPECT_FLOAT_EQ(slot->sit_dab, 1 - c.k);
        EXPECT_EQ(slot->front_brake, 0);
        EXPECT_EQ(slot->rear_brake, 0);
        EXPECT_EQ(get_rider_auto_shift(slot), c.auto_shift);
    }
}

TEST_F(riding_test, a_stuck_robot_is_dragged_to_its_point_and_later_retargeted) {
    turn_test_bike(slot, -1.5707963f, 0, 1, 0);
    lay_straight_path(20);
    const int now = 20000;
    race_state.current_tic = now;
    set_robot_word(slot, PATH_INDEX_WORD, 6);   // 30 ft ahead along +x

    set_robot_word(slot, LAST_ADVANCE_TIC_WORD, now - 20 * TICS_PER_SECOND);
    dBodySetForce(slot->bodies[FRAME_BODY], 0, 0, 0);
    dBodySetForce(slot->bodies[FRONT_WHEEL_BODY], 0, 0, 0);
    set_inputs(0.5f);
    drive_robot_recovery(slot);
    const dReal* lift = dBodyGetForce(slot->bodies[FRAME_BODY]);
    EXPECT_NEAR(lift[1], 16 * slot->total_mass, 1e-3) << "half the weight lifted";
    const dReal* pull = dBodyGetForce(slot->bodies[FRONT_WHEEL_BODY]);
    EXPECT_GT(pull[0], 1900) << "towards the point ahead at full strength";
    EXPECT_NEAR(pull[2], 0, 1);
    EXPECT_EQ(slot->sit_dab, 1);
    EXPECT_EQ(slot->clutch, 0);
    EXPECT_EQ(slot->throttle, 0);
    EXPECT_EQ(slot->front_brake, 0);
    EXPECT_EQ(slot->rear_brake, 0);
    EXPECT_EQ(get_robot_word(slot, PATH_INDEX_WORD), 6);
    EXPECT_EQ(slot->passes_through, 1) << "through whatever holds it";

    // With the rider off the bike there is no drag: dragged along, he would
    // never lie still long enough to get back on.
    slot->crash_timer = 100;
    slot->passes_through = 0;
    dBodySetForce(slot->bodies[FRAME_BODY], 0, 0, 0);
    drive_robot_recovery(slot);
    EXPECT_EQ(dBodyGetForce(slot->bodies[FRAME_BODY])[1], 0) << "nothing lifted";
    EXPECT_EQ(slot->passes_through, 0);
    slot->crash_timer = 0;

    set_robot_word(slot, LAST_ADVANCE_TIC_WORD, now - 41 * TICS_PER_SECOND);
    set_robot_word(slot, RECOVERY_MODE_WORD, 1);
    drive_robot_recovery(slot);
    EXPECT_EQ(get_robot_word(slot, PATH_INDEX_WORD), now % 20);
    EXPECT_EQ(get_robot_word(slot, LAST_ADVANCE_TIC_WORD), now);
    EXPECT_EQ(get_robot_word(slot, RECOVERY_MODE_WORD), 3);
}

// The unstick's drag takes a bike caught in another one only to its next
// point; that advance is no progress while the other still touches it, and
// the drag goes on from there, the re-targeting no nearer than after any
// advance. Once the other is clear, or before the drag, an advance counts;
// and of two robots dragged against each other one rides off.
TEST_F(riding_test, an_advance_while_dragged_against_another_rider_keeps_the_drag_going) {
    rider_slot* other = setup_test_rider_slot(1);
    ASSERT_NE(other, nullptr);
    put_frame(slot, 0, 1, 0);
    const int now = 20000;
    const int still_dragged = now - 19 * TICS_PER_SECOND - 1;
    struct held_case { const char* name; double x, y; int tics_since_advance; int expect; };
    const held_case CASES[] = {
        {"dragged, the other 3 ft off", 3, 1, 20 * TICS_PER_SECOND, still_dragged},
        {"dragged, the other just within 5 ft", 4.9, 1, 20 * TICS_PER_SECOND, still_dragged},
        {"dragged, the other just over 5 ft off", 5.1, 1, 20 * TICS_PER_SECOND, now},
        {"dragged, the other 3 ft along and 4 ft above", 3, 5, 20 * TICS_PER_SECOND, now},
        {"dragged for long: back to the drag's start", 3, 1, 35 * TICS_PER_SECOND, still_dragged},
        {"19 s exactly: no drag yet", 3, 1, 19 * TICS_PER_SECOND, now},
        {"riding", 3, 1, 1, now},
    };
    for (const held_case& c : CASES) {
        SCOPED_TRACE(c.name);
        race_state.current_tic = now;
        put_frame(other, c.x, c.y, 0);
        set_robot_word(slot, LAST_ADVANCE_TIC_WORD, now - c.tics_since_advance);
        EXPECT_EQ(get_robot_advance_tic(slot), c.expect);
    }

    // Two robots dragged against each other: the one of the lower slot goes
    // on being dragged, the other's advance counts and it rides off.
    ASSERT_LT(slot->slot_index, other->slot_index);
    set_robot_word(other, PERSONALITY_WORD, 1);
    put_frame(other, 3, 1, 0);
    set_robot_word(slot, LAST_ADVANCE_TIC_WORD, now - 20 * TICS_PER_SECOND);
    set_robot_word(other, LAST_ADVANCE_TIC_WORD, now - 20 * TICS_PER_SECOND);
    EXPECT_EQ(get_robot_advance_tic(slot), still_dragged) << "the lower slot";
    EXPECT_EQ(get_robot_advance_tic(other), now) << "the higher slot";
    set_robot_word(slot, LAST_ADVANCE_TIC_WORD, now - 1);
    EXPECT_EQ(get_robot_advance_tic(other), still_dragged) << "against a robot that is not dragged";

    // Counted from there, the next tic still drags the bike.
    turn_test_bike(slot, -1.5707963f, 0, 1, 0);
    lay_straight_path(20);
    set_robot_word(slot, PATH_INDEX_WORD, 6);
    set_robot_word(slot, LAST_ADVANCE_TIC_WORD, still_dragged);
    race_state.current_tic = now + 1;
    dBodySetForce(slot->bodies[FRAME_BODY], 0, 0, 0);
    drive_robot_recovery(slot);
    EXPECT_NEAR(dBodyGetForce(slot->bodies[FRAME_BODY])[1], 16 * slot->total_mass, 1e-3) << "half the weight lifted";
    EXPECT_EQ(get_robot_word(slot, PATH_INDEX_WORD), 6) << "not re-targeted";
}

// The unstick lets a robot go on its path, facing along it: an advance on
// the way there, off the path or turned more than 30 degrees from along it
// (facing the boards beside it), keeps the drag going.
TEST_F(riding_test, a_robot_dragged_free_is_let_go_on_its_path_facing_along_it) {
    const int now = 20000;
    const int still_dragged = now - 19 * TICS_PER_SECOND - 1;
    struct release_case { const char* name; float heading, side; int tics_since_advance; int expect; };
    const release_case CASES[] = {
        {"on its path, facing along it", -1.5707963f, 0, 20 * TICS_PER_SECOND, now},
        {"3.5 ft beside its path, facing along it", -1.5707963f, 3.5f, 20 * TICS_PER_SECOND, now},
        {"5 ft beside its path", -1.5707963f, 5, 20 * TICS_PER_SECOND, still_dragged},
        {"on its path, 25 degrees off along it", -1.1344640f, 0, 20 * TICS_PER_SECOND, now},
        {"on its path, 35 degrees off along it", -0.9599311f, 0, 20 * TICS_PER_SECOND, still_dragged},
        {"on its path, facing back along it", 1.5707963f, 0, 20 * TICS_PER_SECOND, still_dragged},
        {"on its path, across it", 0, 0, 20 * TICS_PER_SECOND, still_dragged},
        {"5 ft beside its path, not dragged", -1.5707963f, 5, 19 * TICS_PER_SECOND, now},
    };
    float heading = 0;   // the bike's, from the last case on
    for (const release_case& c : CASES) {
        SCOPED_TRACE(c.name);
        turn_test_bike(slot, c.heading - heading, 0, 1, 0);
        heading = c.heading;
        slot->robot_path.count = 0;
        lay_straight_path(20, c.side);
        set_robot_word(slot, PATH_INDEX_WORD, 6);
        race_state.current_tic = now;
        set_robot_word(slot, LAST_ADVANCE_TIC_WORD, now - c.tics_since_advance);
        EXPECT_EQ(get_robot_advance_tic(slot), c.expect);
    }
}

// Before the first gate the aim is four points on; near the path's end that
// is its last point, never one past it: a last point off to either side
// turns the bars either way.
TEST_F(riding_test, near_the_end_of_its_path_the_aim_is_the_last_point) {
    float steers[2];
    const float SIDES[] = {6, -6};
    for (int n = 0; n < 2; n++) {
        SCOPED_TRACE(testing::Message() << "last point " << SIDES[n] << " ft to the side");
        TearDown();
        SetUp();
        turn_test_bike(slot, -1.5707963f, 0, 1, 0);
        step_test_world(slot, TICS_PER_SECOND / 2);   // settle on the ground
        ASSERT_GT(slot->front_contact.depth, 0);
        launch_test_bike(slot, 0, 0, 20);
        // Six points 5 ft apart, the bike half way from the fourth to the
        // fifth: four on is past the end.
        const dReal* f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
        for (int i = 0; i < 6; i++) {
            path_point p = {(float)f[0] + 5.0f * (i - 4) + 2.5f, (float)f[1], (float)f[2] + (i == 5 ? SIDES[n] : 0),
                            20, 0};
            ASSERT_TRUE(append_vector(&slot->robot_path, &p));
        }
        race_state.race_start_tic = 0;
        race_state.current_tic = 6 * TICS_PER_SECOND;
        set_robot_word(slot, PATH_INDEX_WORD, 5);
        set_robot_word(slot, LAST_ADVANCE_TIC_WORD, race_state.current_tic);
        slot->gates_passed = 0;
        ASSERT_NEAR(get_robot_path_position(slot), 4.5f, 0.05f);
        drive_robot_line(slot);
        steers[n] = slot->steer;
    }
    EXPECT_GT(fabsf(steers[0]), 0.05f);
    EXPECT_LT(steers[0] * steers[1], 0) << "the bars turn towards the last point";
}

// A recovering robot whose next point lies beyond a tight turn, the straight
// way there across the turn's inside (where boards would stand), rides round
// the turn along its path: it goes for the points a straight way reaches
// keeping to the path, cutting the turn by no more than that way's width.
TEST_F(riding_test, a_recovering_robot_rides_round_a_tight_turn_along_its_path) {
    turn_test_bike(slot, -1.5707963f, 0, 1, 0);
    step_test_world(slot, TICS_PER_SECOND / 2);   // settle on the ground
    const dReal* f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    const float x0 = (float)f[0], z0 = (float)f[2];
    // 20 ft along +x, half a turn of 15 ft round to the right, and back.
    const float RADIUS = 15, TURN_X = 20;
    std::vector<path_point> path;
    for (int i = 0; i < 4; i++) path.push_back({x0 + 5.0f * i, 0, z0, 10, 0});
    for (int k = 0; k <= 10; k++) {
        const float a = 3.14159265f * k / 10;
        path.push_back({x0 + TURN_X + RADIUS * sinf(a), 0, z0 + RADIUS - RADIUS * cosf(a), 10, 0});
    }
    const int first_back = (int)path.size();
    for (int i = 1; i <= 12; i++) path.push_back({x0 + TURN_X - 5.0f * i, 0, z0 + 2 * RADIUS, 10, 0});
    for (const path_point& p : path) ASSERT_TRUE(append_vector(&slot->robot_path, &p));
    // How far into the turn's inside a place lies: from the nearer leg
    // between them, from the half circle round its end; below 0 outside.
    auto get_depth_inside = [&](double x, double z) {
        x -= x0, z -= z0;
        if (x <= TURN_X) return fmin(z, 2 * RADIUS - z);
        return RADIUS - hypot(x - TURN_X, z - RADIUS);
    };
    race_state.race_start_tic = 0;
    race_state.current_tic = 6 * TICS_PER_SECOND;   // the start is over
    set_robot_word(slot, PATH_INDEX_WORD, first_back + 1);
    set_robot_word(slot, RECOVERY_MODE_WORD, 3);
    set_robot_word(slot, LAST_ADVANCE_TIC_WORD, race_state.current_tic);
    double deepest = 0;
    for (int tic = 0; tic < 15 * TICS_PER_SECOND && get_robot_word(slot, PATH_INDEX_WORD) < first_back + 4; tic++) {
        step_auto_pilot(slot);
        step_test_world(slot, 1);
        f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
        deepest = fmax(deepest, get_depth_inside(f[0], f[2]));
    }
    EXPECT_GE(get_robot_word(slot, PATH_INDEX_WORD), first_back + 4) << "on along the way back";
    EXPECT_LT(deepest, 8) << "round the turn, not across its inside";
    EXPECT_EQ(slot->crash_timer, 0);
}

TEST_F(riding_test, a_robot_rides_off_along_a_straight_line_and_stays_up) {
    const float SIDES[] = {0, 4, -4};
    for (float side : SIDES) {
        SCOPED_TRACE(testing::Message() << "line " << side << " ft to the side");
        TearDown();
        SetUp();
        turn_test_bike(slot, -1.5707963f, 0, 1, 0);
        step_test_world(slot, TICS_PER_SECOND / 2);   // settle on the ground
        lay_straight_path(120, side);
        const dReal* f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
        const float x0 = (float)f[0], line_z = (float)f[2] + side;
        race_state.race_start_tic = 0;
        race_state.current_tic = 6 * TICS_PER_SECOND;   // the start is over
        set_robot_word(slot, PATH_INDEX_WORD, 3);
        set_robot_word(slot, LAST_ADVANCE_TIC_WORD, race_state.current_tic);
        float worst_tilt = 1;
        for (int tic = 0; tic < 8 * TICS_PER_SECOND; tic++) {
            step_auto_pilot(slot);
            step_test_world(slot, 1);
            const dReal* r = dBodyGetRotation(slot->bodies[FRAME_BODY]);
            worst_tilt = fminf(worst_tilt, (float)r[5]);   // world y of the frame's up axis
        }
        f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
        const dReal* u = dBodyGetLinearVel(slot->bodies[FRAME_BODY]);
        EXPECT_GT(f[0] - x0, 80) << "moved forward along the line";
        EXPECT_LT(fabs(f[2] - line_z), 1) << "rode onto the line";
        EXPECT_NEAR(u[0], 20, 2) << "at the line's speed";
        EXPECT_GT(worst_tilt, 0.8f) << "stayed upright";
        EXPECT_EQ(slot->crash_timer, 0);
        EXPECT_EQ(get_robot_word(slot, RECOVERY_MODE_WORD), 0);
    }
}

}   // namespace
