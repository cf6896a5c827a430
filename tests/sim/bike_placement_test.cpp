// Resetting, placing and waking bikes built in the physics world.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "core/run_state.h"
#include "sim/bike_placement.h"
#include "sim/physics_world.h"
#include "sim/rider_build.h"
#include "sim/rider_slot.h"
#include "tests/support/physics_world_fixture.h"

namespace {

// Gives each test its own physics world with one freshly built bike in slot 0, so forces, poses
// and presence left by one test can't reach the next.
class bike_placement : public ::testing::Test {
protected:
    void SetUp() override {
        open_test_physics_world("bike_placement");
        slot = setup_test_rider_slot(0);
        // A fatal failure in SetUp skips the test body, so no test runs on a null slot; TearDown
        // still closes the world.
        ASSERT_NE(slot, nullptr);
    }
    void TearDown() override { close_test_physics_world(); }
    rider_slot* slot = nullptr;
};

// The slot from setup_test_rider_slot has to be built from this row, because the tests take their
// expected start positions from it.
const bike_model* cr125(void) { return &bike_models[0]; }

void expect_position(dBodyID body, double x, double y, double z, double tolerance = 1e-6) {
    const dReal* p = dBodyGetPosition(body);
    EXPECT_NEAR(p[0], x, tolerance);
    EXPECT_NEAR(p[1], y, tolerance);
    EXPECT_NEAR(p[2], z, tolerance);
}

// Sums absolute values so that opposite components can't cancel: the result is 0 only if all six
// parts of force and torque are 0.
double get_force_size(dBodyID body) {
    const dReal* f = dBodyGetForce(body);
    const dReal* t = dBodyGetTorque(body);
    return fabs(f[0]) + fabs(f[1]) + fabs(f[2]) + fabs(t[0]) + fabs(t[1]) + fabs(t[2]);
}

// Gives every body a size of 1+2+3+4+5+6 = 21 in get_force_size, with no component at 0, so
// clearing only the force or only the torque would still show.
void push_all_bodies(rider_slot* slot) {
    for (dBodyID body : slot->bodies) {
        dBodyAddForce(body, 1, 2, 3);
        dBodyAddTorque(body, 4, 5, 6);
    }
}

}  // namespace

// Spoils the pose, the controls, the race progress and the stored physics results, resets once,
// then checks them one by one. A field added to the reset needs a line in both halves: a value
// that differs from its reset value before the call, and the expected one after it.
TEST_F(bike_placement, reset_puts_a_crashed_rider_back_on_the_seat) {
    const bike_model* m = cr125();
    // A crash: the rider thrown off his joint, the bike tumbled and moving.
    dJointAttach(slot->rider_joint, 0, 0);
    // A turn of 1 radian about a slanted axis, so no row or column of the matrix happens to match
    // the upright pose.
    dMatrix3 tumble;
    dRFromAxisAndAngle(tumble, 1, 2, 3, 1.0);
    for (dBodyID body : slot->bodies) {
        dBodySetRotation(body, tumble);
        dBodySetLinearVel(body, 5, 6, 7);
        dBodySetAngularVel(body, 1, 1, 1);
        dBodyAddForce(body, 10, 10, 10);
    }
    dBodySetPosition(slot->bodies[RIDER_BODY], 20, 1, 20);
    slot->crash_timer = 300;
    slot->crash_count = 2;
    slot->throttle = 1;
    slot->clutch = 0.5f;
    slot->lean = -1;
    slot->gear = 3;
    slot->last_shift_request = 1;
    slot->engine_speed = 900;
    slot->gates_passed = 4;
    int gate = 17;
    // Twenty entries make the vector allocate storage, which the reset must keep while it sets the
    // count to 0.
    for (int i = 0; i < 20; i++) append_vector(&slot->gate_tics, &gate);
    path_point point = {1, 2, 3, 4, 5};
    append_vector(&slot->robot_path, &point);
    append_vector(&slot->path_buffers[1], &point);
    for (int& word : slot->robot_state) word = 9;
    slot->recent_section_lines[2] = 5;
    slot->learning_word = 3;
    slot->finished = 1;
    slot->down_flag = 1;
    slot->landing_damping = 2;
    slot->last_collision_tic = 400;
    slot->contact_tic = 401;
    slot->left_foot[1] = 3;
    slot->right_foot_velocity[2] = 4;
    slot->rider_velocity_ring[3][0] = 8;
    slot->collision_timer = -30;
    slot->steering_saturation = 1;
    slot->presence = 0.5f;
    // cancel_net_joint_forces works from this feedback, so entries surviving a reset would push
    // the frame of a bike that has just been put back.
    slot->joint_feedback[RIDER_JOINT].f1[0] = 100;
    slot->joint_feedback[STEERING_JOINT].t2[2] = 50;
    slot->front_rut.points[5].x = 3;
    slot->front_rut.point_count = 6;
    slot->rear_rut.sample_count = 4;
    // Read after the appends, because they may have grown the storage.
    int gate_capacity = slot->gate_tics.capacity;

    reset_bike(slot);

    // Listed in the order of slot->bodies, since the loop below uses one index for both; the rider
    // comes last and belongs at the seat.
    const float* const POSITIONS[RIDER_BODY_COUNT] = {m->frame_pos,      m->front_wheel_pos, m->rear_wheel_pos,
                                                      m->fork_upper_pos, m->fork_lower_pos,  m->swingarm_pos,
                                                      m->rider_seat};
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        SCOPED_TRACE(i);
        dBodyID body = slot->bodies[i];
        expect_position(body, POSITIONS[i][0], POSITIONS[i][1], POSITIONS[i][2]);
        const dReal* r = dBodyGetRotation(body);
        // ODE stores a rotation as three rows of four, the fourth being padding, hence row * 4.
        // The comparison row == column yields 1 on the diagonal and 0 elsewhere, which is the
        // identity.
        for (int row = 0; row < 3; row++)
            for (int column = 0; column < 3; column++) EXPECT_NEAR(r[row * 4 + column], row == column, 1e-12);
        const dReal* v = dBodyGetLinearVel(body);
        const dReal* w = dBodyGetAngularVel(body);
        EXPECT_EQ(fabs(v[0]) + fabs(v[1]) + fabs(v[2]) + fabs(w[0]) + fabs(w[1]) + fabs(w[2]), 0);
        EXPECT_EQ(get_force_size(body), 0);
    }
    EXPECT_EQ(slot->crash_timer, 0);
    EXPECT_EQ(slot->crash_count, 0);
    EXPECT_EQ(slot->throttle, 0);
    EXPECT_EQ(slot->clutch, 0);
    EXPECT_EQ(slot->lean, 0);
    EXPECT_EQ(slot->gear, 0);
    EXPECT_EQ(slot->last_shift_request, 0);
    EXPECT_EQ(slot->engine_speed, 0);
    EXPECT_EQ(slot->gates_passed, 0);
    EXPECT_EQ(slot->gate_tics.count, 0);
    EXPECT_EQ(slot->gate_tics.capacity, gate_capacity);   // the storage stays
    EXPECT_NE(slot->gate_tics.items, nullptr);
    EXPECT_EQ(slot->robot_path.count, 0);
    EXPECT_EQ(slot->path_buffers[1].count, 0);
    // The last word is left out because it resets to a value of its own, checked on the next line.
    for (int i = 0; i < ROBOT_STATE_WORDS - 1; i++) EXPECT_EQ(slot->robot_state[i], 0);
    EXPECT_EQ(slot->robot_state[ROBOT_STATE_WORDS - 1], LAST_ROBOT_STATE_RESET);
    EXPECT_EQ(slot->recent_section_lines[2], 0);
    EXPECT_EQ(slot->learning_word, 0);
    EXPECT_EQ(slot->finished, 0);
    EXPECT_EQ(slot->down_flag, 0);
    EXPECT_EQ(slot->landing_damping, 1);
    EXPECT_EQ(slot->last_collision_tic, -1);
    EXPECT_EQ(slot->contact_tic, -1);
    EXPECT_EQ(slot->left_foot[1], 0);
    EXPECT_EQ(slot->right_foot_velocity[2], 0);
    EXPECT_EQ(slot->rider_velocity_ring[3][0], 0);
    EXPECT_EQ(slot->collision_timer, 0);
    EXPECT_EQ(slot->steering_saturation, 0);
    EXPECT_EQ(slot->presence, 1);
    EXPECT_EQ(slot->joint_feedback[RIDER_JOINT].f1[0], 0);
    EXPECT_EQ(slot->joint_feedback[STEERING_JOINT].t2[2], 0);
    EXPECT_EQ(slot->front_rut.points[5].x, 0);
    EXPECT_EQ(slot->front_rut.point_count, 0);
    EXPECT_EQ(slot->rear_rut.sample_count, 0);
    EXPECT_EQ(slot->final_ratio, 4.0f);   // the setup is not touched

    // The joint holds him again, anchored ahead of the bike at seat height.
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 0), slot->bodies[RIDER_BODY]);
    // The order of the two bodies counts: the rider is the joint's first body and the frame its
    // second.
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 1), slot->bodies[FRAME_BODY]);
    dVector3 anchor;
    dJointGetHinge2Anchor(slot->rider_joint, anchor);
    EXPECT_NEAR(anchor[0], 0, 1e-5);
    EXPECT_NEAR(anchor[1], m->rider_seat[1], 1e-5);
    // Forward is -z, so the anchor lies 50 units ahead of the origin.
    EXPECT_NEAR(anchor[2], -50, 1e-5);
    // Pushed forward, the frame takes the rider along at once.
    dBodySetLinearVel(slot->bodies[FRAME_BODY], 0, 0, -10);
    // The rider was at rest after the reset and gravity doesn't act along z, so speed gained in
    // this single step can only have come through the joint.
    dWorldStep(physics_world, seconds_per_tic);
    EXPECT_LT(dBodyGetLinearVel(slot->bodies[RIDER_BODY])[2], -2);
}

TEST_F(bike_placement, orient_turns_the_start_pose_about_the_origin) {
    reset_bike(slot);
    orient_bike(slot, 0, 1, 0, (float)(M_PI / 2));
    // A quarter turn about y takes (x, y, z) to (z, y, -x), so the frame's start position (0,
    // 1.98, 3.6) becomes (3.6, 1.98, 0).
    expect_position(slot->bodies[FRAME_BODY], 3.6, 1.98, 0, 1e-5);
    const bike_model* m = cr125();
    expect_position(slot->bodies[REAR_WHEEL_BODY], m->rear_wheel_pos[2], m->rear_wheel_pos[1], 0, 1e-5);
    dMatrix3 want;
    dRFromAxisAndAngle(want, 0, 1, 0, M_PI / 2);
    const dReal* frame_turn = dBodyGetRotation(slot->bodies[FRAME_BODY]);
    for (dBodyID body : slot->bodies) {
        const dReal* r = dBodyGetRotation(body);
        for (int i = 0; i < 12; i++) {
            EXPECT_NEAR(r[i], want[i], 1e-7) << i;   // the angle arrives in single precision
            // Exact equality on purpose: every body must receive the very same matrix, or the
            // parts would be turned slightly against each other at their joints.
            EXPECT_EQ(r[i], frame_turn[i]) << i;
        }
    }
    // The bike now faces -x: its forward axis (-z of the frame) in the world.
    const dReal* r = dBodyGetRotation(slot->bodies[FRAME_BODY]);
    // The third column holds the body's z axis in world coordinates, and r[2] is its x part;
    // forward is the opposite direction, hence the minus sign.
    EXPECT_NEAR(-r[2], -1, 1e-9);
}

TEST_F(bike_placement, move_shifts_every_body_and_keeps_its_motion) {
    // Set before the turn as well as the move: the check at the end still expects -9 along world
    // z, so orient_bike must not rotate velocities either.
    dBodySetLinearVel(slot->bodies[FRONT_WHEEL_BODY], 3, 0, -9);
    orient_bike(slot, 0, 1, 0, 0.5f);
    dVector3 before[RIDER_BODY_COUNT];
    // dBodyGetPosition returns a pointer into the body itself, so the old positions have to be
    // copied before the move overwrites them.
    for (int i = 0; i < RIDER_BODY_COUNT; i++) memcpy(before[i], dBodyGetPosition(slot->bodies[i]), sizeof before[i]);
    dMatrix3 turn;
    memcpy(turn, dBodyGetRotation(slot->bodies[SWINGARM_BODY]), sizeof turn);
    move_bike(slot, 10, 0.5f, -4);
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        SCOPED_TRACE(i);
        expect_position(slot->bodies[i], before[i][0] + 10, before[i][1] + 0.5, before[i][2] - 4);
    }
    // Compared byte for byte, since a pure shift has no reason to recompute the rotation.
    EXPECT_EQ(memcmp(turn, dBodyGetRotation(slot->bodies[SWINGARM_BODY]), sizeof turn), 0);
    EXPECT_EQ(dBodyGetLinearVel(slot->bodies[FRONT_WHEEL_BODY])[2], -9);
}

TEST_F(bike_placement, presence_rules) {
    enum action { ACTIVATE, DEACTIVATE, WAKE, FADE };
    struct presence_case {
        const char* name;
        action what;
        float before;
        bool enabled_before;
        float after;
        bool enabled_after;
        // Expected wherever a call changes the presence of a bike that started at or below 0.25; a
        // bike that was simulated keeps its pushes, even when the call disables it.
        bool pushes_cleared;
    };
    const float tic = (float)seconds_per_tic;
    // Waking depends on where the bike stands: exactly 0 jumps to 1 and is simulated at once,
    // while 0.1 or a negative value only goes to 0.25 and stays disabled. Fading takes off one
    // tic's length in seconds and stops at 0.
    const presence_case CASES[] = {
        {"activate a posed bike", ACTIVATE, 0, false, 1, true, true},
        {"activate a simulated bike", ACTIVATE, 0.5f, true, 1, true, false},
        {"deactivate", DEACTIVATE, 1, true, 0, false, false},
        {"deactivate at the threshold", DEACTIVATE, 0.25f, false, 0, false, true},
        {"wake at 0", WAKE, 0, false, 1, true, true},
        {"wake while fading out", WAKE, 0.1f, false, 0.25f, false, true},
        {"wake below 0", WAKE, -0.5f, false, 0.25f, false, true},
        {"wake while simulated changes nothing", WAKE, 0.5f, false, 0.5f, false, false},
        {"fade", FADE, 1, true, 1 - tic, true, false},
        {"fade to the threshold", FADE, 0.25f + tic, true, 0.25f, false, false},
        {"fade from the threshold", FADE, 0.25f, false, 0.25f - tic, false, true},
        {"fade to 0, not below", FADE, 0.5f * tic, false, 0, false, true},
        {"fade at 0 does nothing", FADE, 0, true, 0, true, false},
        {"fade below 0 does nothing", FADE, -1, true, -1, true, false},
    };
    for (const presence_case& c : CASES) {
        SCOPED_TRACE(c.name);
        slot->presence = c.before;
        // The flags are set by hand, not derived from the presence. The fades at 0 and below start
        // with enabled bodies, so a call that should do nothing but disables them is caught.
        for (dBodyID body : slot->bodies) {
            if (c.enabled_before) dBodyEnable(body);
            else dBodyDisable(body);
            // Clears what the previous case left behind, so that the push that follows is the only
            // load a call can keep or clear.
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
        }
        push_all_bodies(slot);
        switch (c.what) {
            case ACTIVATE: activate_bike(slot); break;
            case DEACTIVATE: deactivate_bike(slot); break;
            case WAKE: wake_bike(slot); break;
            case FADE: fade_bike_presence(slot); break;
        }
        EXPECT_FLOAT_EQ(slot->presence, c.after);
        for (dBodyID body : slot->bodies) {
            EXPECT_EQ(dBodyIsEnabled(body) != 0, c.enabled_after);
            EXPECT_EQ(get_force_size(body) == 0, c.pushes_cleared);
        }
    }
}

TEST_F(bike_placement, fading_reaches_playback_after_three_quarters_of_a_second) {
    // Starts the fade from a presence of 1 with the bodies enabled.
    activate_bike(slot);
    for (int tic = 1; tic <= 130; tic++) {
        fade_bike_presence(slot);
        bool enabled = dBodyIsEnabled(slot->bodies[FRAME_BODY]) != 0;
        // One tic before the threshold: 1 - 95/128 is about 0.258, so the bike is still simulated.
        if (tic == 95) {
            EXPECT_GT(slot->presence, 0.25f);
            EXPECT_TRUE(enabled);
        }
        // 1 - 96/128 is exactly 0.25. Steps of 1/128 are exact in binary floating point, so the
        // equality holds without a tolerance, and reaching the threshold is enough to disable the
        // bodies.
        if (tic == 96) {
            EXPECT_EQ(slot->presence, 0.25f);
            EXPECT_FALSE(enabled);
        }
        if (tic == 127) {
            EXPECT_GT(slot->presence, 0.0f);
        }
        // Two further fades after 0 is reached must leave it there and not run into negative
        // values.
        if (tic >= 128) {
            EXPECT_EQ(slot->presence, 0.0f);
        }
    }
}
