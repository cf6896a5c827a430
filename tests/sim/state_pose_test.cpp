/*
 * Checks how packed rider states become poses, velocities, forces and rider inputs on a bike's
 * bodies, along with the quaternion and rotation helpers beneath that work. The fixture builds a
 * terrain and one rider slot for each test. A typical test packs a state from the slot, disturbs
 * the bodies or inputs, hands the state back through a replay or pull call, and reads the result
 * off the ODE bodies. Since the slot's fields and the bodies persist between calls, cases that
 * share a test must reset what the previous one changed.
 */
#include "sim/state_pose.h"

#include <gtest/gtest.h>

#include <math.h>

#include "rider_slot_fixture.h"
#include "sim/rider_kinematics.h"
#include "terrain_fixture.h"
#include "track/race_clock.h"
#include "track/terrain.h"

namespace {

const float PI = 3.14159265358979f;

// A bike standing over a flat 64 ft terrain, with a state packed from where
// it stands.
struct posed_bike : ::testing::Test {
    rider_slot* slot = nullptr;
    void SetUp() override { make(nullptr); }
    // Called from SetUp, and again by a test that wants its own ground. Depth 2 and spacing 8 make
    // a 9 x 9 grid 64 ft wide, so heights must hold 81 values when given, and the offset 32, 32 is
    // the middle of it. The ASSERT returns from this function only, not from a test that calls it.
    void make(const float* heights) {
        build_test_terrain(2, 8, heights);
        const float offset[3] = {32, 10, 32};
        slot = build_test_rider_slot(0, "cr125", offset);
        ASSERT_NE(slot, nullptr);
        // A round 1 ft radius lets the ground test work out tyre heights by hand.
        slot->rear_contact.radius = 1.0f;
        slot->presence = 0;
        // race_state is global and the snapshot test changes its tic, so each test starts again
        // from 0.
        race_state.current_tic = 0;
    }
    void TearDown() override {
        free_test_rider_slot(slot);
        free_test_terrain();
    }
    // Returned by value, so a test can hold several states while the slot moves on.
    packed_rider_state pack() {
        packed_rider_state s;
        pack_rider_state(slot, &s);
        return s;
    }
    // Every body gets the same offset, so the joints stay as they were, and ODE leaves velocities
    // alone when a position is set. A test can therefore create a pure position error.
    void shift_bike(float dx, float dy, float dz) {
        for (dBodyID body : slot->bodies) {
            const dReal* p = dBodyGetPosition(body);
            dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
        }
    }
    float position(int body, int axis) { return (float)dBodyGetPosition(slot->bodies[body])[axis]; }
    float velocity(int body, int axis) { return (float)dBodyGetLinearVel(slot->bodies[body])[axis]; }
    // ODE adds up forces and torques until the world is stepped. No step is taken in these tests,
    // so a test that calls the pull more than once must zero them itself before reading.
    float force(int axis) { return (float)dBodyGetForce(slot->bodies[FRAME_BODY])[axis]; }
    float torque(int axis) { return (float)dBodyGetTorque(slot->bodies[FRAME_BODY])[axis]; }
};

// Writes the scalar part first: cos(angle/2), then sin(angle/2) times the unit axis. The axis may
// have any length except zero, because it is divided by that length.
void rotation_quaternion(const float axis[3], float angle, float q[4]) {
    float l = sqrtf(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    q[0] = cosf(angle / 2);
    for (int i = 0; i < 3; i++) q[1 + i] = sinf(angle / 2) * axis[i] / l;
}

TEST(orientation_helpers, quaternion_to_matrix_turns_a_quarter_about_z) {
    // cos 45° and sin 45° are both sqrt(0.5), which makes a 90 degree turn about z. The matrix is
    // row by row: its first column 0, 1, 0 is where the x axis ends up.
    const float q[4] = {sqrtf(0.5f), 0, 0, sqrtf(0.5f)};
    float m[9];
    quat_to_matrix(q, m);
    const float expect[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], expect[i], 1e-6f) << i;
}

TEST(orientation_helpers, rotation_between_vectors_is_positive_about_either_axis_sign) {
    struct rotation_case {
        const char* name;
        float n[3], a[3], d[3], expect[3];
    };
    // d is the change of a, not the new vector: 1, 0, 0 plus -1, 1, 0 gives 0, 1, 0, a quarter
    // turn about +z. The result is the axis times the angle in radians, so naming the axis as -z
    // or doubling its length must not alter it. Where a has no part across the axis, the answer is
    // zero rather than a division by zero.
    const rotation_case cases[] = {
        {"quarter turn about +z", {0, 0, 1}, {1, 0, 0}, {-1, 1, 0}, {0, 0, PI / 2}},
        {"the same asked about -z", {0, 0, -1}, {1, 0, 0}, {-1, 1, 0}, {0, 0, PI / 2}},
        {"part of a along the axis is ignored", {0, 0, 2}, {1, 0, 5}, {-1, 1, 0}, {0, 0, PI / 2}},
        {"half turn about y", {0, 1, 0}, {0, 0, 1}, {0, 0, -2}, {0, PI, 0}},
        {"no change", {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}},
        {"a along the axis: no turn defined", {1, 0, 0}, {3, 0, 0}, {0, 1, 0}, {0, 0, 0}},
    };
    for (const rotation_case& c : cases) {
        SCOPED_TRACE(c.name);
        float out[3];
        rotation_between_vectors(c.n, c.a, c.d, out);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(out[i], c.expect[i], 1e-3f) << i;
    }
}

TEST(orientation_helpers, angular_velocity_turns_one_orientation_into_another_in_one_tic) {
    struct spin_case {
        const char* name;
        float start_axis[3], start_angle, axis[3], angle;
    };
    // A start angle of 0 gives the identity whatever the start axis, but that axis must still be
    // nonzero for rotation_quaternion. The last row starts from a turned pose, where mixing up
    // world and body axes would show.
    const spin_case cases[] = {
        {"about x from level", {1, 0, 0}, 0, {1, 0, 0}, 0.1f},
        {"about y from level", {1, 0, 0}, 0, {0, 1, 0}, -0.1f},
        {"about z from level", {1, 0, 0}, 0, {0, 0, 1}, 0.1f},
        {"about a slanted axis from a turned pose", {0, 1, 1}, 0.7f, {1, 2, -1}, 0.2f},
    };
    for (const spin_case& c : cases) {
        SCOPED_TRACE(c.name);
        float a[4], turn[4], b[4];
        rotation_quaternion(c.start_axis, c.start_angle, a);
        rotation_quaternion(c.axis, c.angle, turn);
        // b = turn * a: the world-frame turn applied after a.
        b[0] = turn[0] * a[0] - turn[1] * a[1] - turn[2] * a[2] - turn[3] * a[3];
        b[1] = turn[0] * a[1] + turn[1] * a[0] + turn[2] * a[3] - turn[3] * a[2];
        b[2] = turn[0] * a[2] - turn[1] * a[3] + turn[2] * a[0] + turn[3] * a[1];
        b[3] = turn[0] * a[3] + turn[1] * a[2] - turn[2] * a[1] + turn[3] * a[0];
        float w[3];
        angular_velocity_between(a, b, w);
        float l = sqrtf(c.axis[0] * c.axis[0] + c.axis[1] * c.axis[1] + c.axis[2] * c.axis[2]);
        // There are 128 tics in a second, so 0.1 rad in one tic is 12.8 rad/s about the unit axis.
        // The tolerance of 0.1 rad/s is under a thousandth of a radian per tic.
        for (int i = 0; i < 3; i++) EXPECT_NEAR(w[i], c.axis[i] / l * c.angle * 128, 0.1f) << i;
        angular_velocity_between(a, a, w);
        for (int i = 0; i < 3; i++) EXPECT_EQ(w[i], 0.0f) << "unchanged orientation gives no spin";
    }
}

TEST_F(posed_bike, replay_takes_velocities_from_the_two_held_states) {
    const packed_rider_state older = pack();
    shift_bike(2, 0, 0);
    const packed_rider_state newer = pack();
    shift_bike(-7, 3, 1);   // wherever the bodies were, the state decides
    // The pose comes from the newer state, and the velocity from the two held states over a gap of
    // 4 tics: 2 ft * 128 / 4 = 64 ft/s. The last argument selects the byte form; the old demo test
    // below passes 4 there.
    apply_rider_states(slot, &newer, &older, &newer, 4, 5);
    for (int body = 0; body < RIDER_BODY_COUNT; body++) {
        SCOPED_TRACE(body);
        EXPECT_NEAR(velocity(body, 0), 64, 0.01f) << "2 ft in 4 tics";
        EXPECT_NEAR(velocity(body, 1), 0, 0.01f);
        EXPECT_NEAR(velocity(body, 2), 0, 0.01f);
        const dReal* w = dBodyGetAngularVel(slot->bodies[body]);
        EXPECT_EQ(w[0], 0);
        EXPECT_EQ(w[1], 0);
        EXPECT_EQ(w[2], 0);
    }
    // 32 is the fixture's x offset and 2 the shift held in the newer state. The later shift of -7
    // must leave no trace.
    EXPECT_NEAR(position(FRAME_BODY, 0), 32 + get_slot_bike_model(slot)->frame_pos[0] + 2, 1e-3f);

    // Identical states: no motion at all; a gap below 1 counts as 1.
    apply_rider_states(slot, &older, &older, &older, 0, 5);
    EXPECT_EQ(velocity(FRAME_BODY, 0), 0);
}

TEST_F(posed_bike, replay_lifts_a_sunken_bike_onto_the_ground_but_never_pushes_it_down) {
    // Rear axle 0.5 ft above a surface at 10 ft with a 1 ft tyre: 0.5 ft sunk.
    float heights[81];
    for (float& h : heights) h = 10;
    free_test_rider_slot(slot);
    make(heights);
    const bike_model* m = get_slot_bike_model(slot);
    // The wheel stands at its model height plus the fixture's 10 ft. This moves its axle to 10.5
    // ft, so the bottom of the 1 ft tyre is at 9.5, under the surface at 10.
    shift_bike(0, 10.5f - (m->rear_wheel_pos[1] + 10), 0);
    const packed_rider_state sunk = pack();
    // Unpacking first puts the bodies where the packed state says, rounding included, so the
    // distance measured next is the one the lift has to preserve.
    unpack_rider_state(slot, &sunk, 5);
    const float frame_over_wheel = position(FRAME_BODY, 1) - position(REAR_WHEEL_BODY, 1);
    apply_rider_states(slot, &sunk, &sunk, &sunk, 1, 5);
    EXPECT_NEAR(position(REAR_WHEEL_BODY, 1) - 1, 10, 1e-3f);
    EXPECT_NEAR(position(FRAME_BODY, 1) - position(REAR_WHEEL_BODY, 1), frame_over_wheel, 1e-4f)
        << "lifted as a whole";

    // The bike now rides 3 ft clear of the ground. The plain unpack below gives the height to
    // expect, and applying the state must end at that same height.
    shift_bike(0, 3, 0);
    const packed_rider_state high = pack();
    unpack_rider_state(slot, &high, 5);
    const float frame_y = position(FRAME_BODY, 1);
    apply_rider_states(slot, &high, &high, &high, 1, 5);
    EXPECT_FLOAT_EQ(position(FRAME_BODY, 1), frame_y);
}

TEST_F(posed_bike, a_crash_state_detaches_the_rider_and_starts_the_feet_and_a_riding_state_reseats_him) {
    const float presences[] = {0, 0.8f};
    for (float presence : presences) {
        SCOPED_TRACE(presence);
        slot->crash_timer = 0;
        const packed_rider_state riding = pack();
        // The timer is raised only to pack a crashed state from the same pose, then cleared.
        // Unpacking the riding state after that makes sure each round starts with the rider
        // attached.
        slot->crash_timer = 100;
        const packed_rider_state crashed = pack();
        slot->crash_timer = 0;
        unpack_rider_state(slot, &riding, 5);
        ASSERT_NE(dJointGetBody(slot->rider_joint, 0), nullptr);
        slot->presence = presence;
        // Gives the rider a motion before the crash. The expected foot velocity is read from the
        // body after the call, so the check holds whether or not the call replaced this velocity.
        dBodySetLinearVel(slot->bodies[RIDER_BODY], 3, -1, 2);

        // The previous round's crash state raised this, so it is cleared again.
        slot->foot_down = 0;
        apply_rider_states(slot, &crashed, &riding, &crashed, 4, 5);
        // Unpacking uses whole numbers: 11 * 127 / 15 = 93, plus 1 makes 94. A timer of 100 thus
        // comes back 6 tics short, the price of holding it in four bits.
        EXPECT_EQ(slot->crash_timer, 11 * 127 / 15 + 1) << "100 tics left packs as nibble 15 * 99 / 127 = 11";
        EXPECT_EQ(dJointGetBody(slot->rider_joint, 0), nullptr);
        EXPECT_EQ(slot->throttle, 0);
        float left[3], right[3];
        // The targets of a seated rider, as they were before the crash state
        // raised foot_down.
        const int crash_timer = slot->crash_timer;
        const float foot_down = slot->foot_down;
        slot->crash_timer = 0;
        slot->foot_down = 0;
        compute_foot_targets(slot, left, nullptr, right, nullptr);
        // Both values go back because the next crash state must find the crash already running;
        // with a timer of 0 it would look like a new crash and could start the feet again.
        slot->crash_timer = crash_timer;
        slot->foot_down = foot_down;
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(slot->left_foot[i], left[i], 1e-4f);
            EXPECT_NEAR(slot->right_foot[i], right[i], 1e-4f);
        }
        dVector3 v;
        // This is the velocity of the rider body at the foot's world position, so any spin of the
        // body counts as well as its linear motion.
        dBodyGetPointVel(slot->bodies[RIDER_BODY], left[0], left[1], left[2], v);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(slot->left_foot_velocity[i], v[i], 1e-3f);

        // A later crash state leaves the running feet alone.
        slot->left_foot[0] += 5;
        apply_rider_states(slot, &crashed, &crashed, &crashed, 4, 5);
        EXPECT_NEAR(slot->left_foot[0], left[0] + 5, 1e-4f);

        apply_rider_states(slot, &riding, &crashed, &riding, 4, 5);
        EXPECT_EQ(slot->crash_timer, 0);
        EXPECT_NE(dJointGetBody(slot->rider_joint, 0), nullptr);
    }
}

TEST_F(posed_bike, a_foot_down_or_crash_state_raises_foot_down) {
    packed_rider_state s = pack();
    struct foot_case {
        const char* name;
        int drive;
        float presence, start, expect;
    };
    // One call raises foot_down by 8/128 = 0.0625. From 0.99 that would pass 1, so it stops there.
    // With no foot-down bit or crash code the value stays at 0.5, and at presence 0.5 even a set
    // bit changes nothing.
    const foot_case cases[] = {
        {"foot-down bit", 0x08, 0, 0, 8.0f / 128},
        {"crash code", 0x07, 0, 0.99f, 1},
        {"riding, foot up", 0x01, 0, 0.5f, 0.5f},
        {"simulated bikes are left to their own feet", 0x08, 0.5f, 0, 0},
    };
    for (const foot_case& c : cases) {
        SCOPED_TRACE(c.name);
        s.bytes[STATE_DRIVE] = (unsigned char)c.drive;
        slot->presence = c.presence;
        slot->foot_down = c.start;
        apply_rider_states(slot, &s, &s, &s, 1, 5);
        EXPECT_NEAR(slot->foot_down, c.expect, 1e-6f);
    }
}

TEST_F(posed_bike, pull_gains_follow_presence) {
    struct pull_case {
        float presence, k, d;
    };
    // The gains at 0.625 are half those at 0.5, and at 0.8 there is no pull at all. With a 0.05 ft
    // error and a speed of 1 ft/s, 0.5 gives 5000 * 0.05 - 500 = -250, and 0.3 gives 23000 * 0.05
    // - 500 = 650.
    const pull_case cases[] = {{0.8f, 0, 0}, {0.625f, 2500, -250}, {0.3f, 23000, -500}, {0.5f, 5000, -500}};
    const packed_rider_state target = pack();
    shift_bike(-0.05f, 0, 0);
    for (const pull_case& c : cases) {
        SCOPED_TRACE(c.presence);
        dBodySetForce(slot->bodies[FRAME_BODY], 0, 0, 0);
        dBodySetTorque(slot->bodies[FRAME_BODY], 0, 0, 0);
        // The target does not move, as both of its states are the same, so the whole of this
        // velocity and spin is error for the damping term to oppose.
        dBodySetLinearVel(slot->bodies[FRAME_BODY], 1, 0, 0);
        dBodySetAngularVel(slot->bodies[FRAME_BODY], 0, 2, 0);
        const float x = position(FRAME_BODY, 0);
        slot->presence = c.presence;
        pull_bike_toward_states(slot, &target, &target, &target, 4);
        EXPECT_NEAR(force(0), c.k * 0.05f + c.d * 1, 0.3f);
        EXPECT_NEAR(force(1), 0, 0.3f);
        EXPECT_NEAR(torque(1), c.d * 2, 2.0f);
        EXPECT_EQ(position(FRAME_BODY, 0), x) << "the pull never moves a body";
    }
}

TEST_F(posed_bike, pull_is_cut_to_2500_along_its_direction) {
    const packed_rider_state target = pack();
    shift_bike(-0.6f, 0, -0.8f);
    slot->presence = 0.5f;   // k = 5000: 5000 lbf for the 1 ft error
    pull_bike_toward_states(slot, &target, &target, &target, 1);
    // The limit applies to the length of the force: 2500 * 0.6 = 1500 and 2500 * 0.8 = 2000.
    // Limiting each axis by itself would give 2500 on both and bend the pull away from the target.
    EXPECT_NEAR(force(0), 1500, 0.5f);
    EXPECT_NEAR(force(2), 2000, 0.5f);
}

TEST_F(posed_bike, pull_sets_the_inputs_from_the_state) {
    slot->presence = 0.8f;
    slot->gear = 2;
    slot->throttle = 0.6f;
    slot->engine_speed = (float)(6000 * RPM_TO_RAD_PER_S);
    packed_rider_state s = pack();
    s.bytes[STATE_STEERING] = 255;   // pi/4 to the right
    // Cleared after packing, so the values checked below can only have come from the state.
    slot->gear = 0;
    slot->throttle = 0;
    slot->engine_speed = 0;
    pull_bike_toward_states(slot, &s, &s, &s, 4);
    EXPECT_EQ(slot->gear, 2);
    EXPECT_FLOAT_EQ(slot->throttle, 9.0f / 15);
    EXPECT_NEAR(slot->engine_speed, 6000 * RPM_TO_RAD_PER_S, 0.1f);
    // After this one call steer holds a quarter of the packed pi/4, about 0.196, not the whole
    // angle.
    EXPECT_NEAR(slot->steer, 0.25f * PI / 4, 1e-4f);
    EXPECT_EQ(slot->sit_dab, 0);
    EXPECT_NEAR(slot->lean, 0, 1e-3f) << "rider on the seat";

    struct lean_case {
        const char* name;
        float dy, dz;
        int foot;
        float expect;
    };
    // Height above the seat counts -0.5 per foot, or -1 per foot with a foot down, while distance
    // back counts +1 per foot. The result stops at -1 for a rider 3 ft forward.
    const lean_case cases[] = {
        {"rider 0.2 ft up", 0.2f, 0, 0, -0.1f},
        {"rider 0.2 ft up, foot down", 0.2f, 0, 1, -0.2f},
        {"rider 0.3 ft back", 0, 0.3f, 0, 0.3f},
        {"far forward: clamped", 0, -3, 0, -1},
    };
    dBodyID rider = slot->bodies[RIDER_BODY];
    for (const lean_case& c : cases) {
        SCOPED_TRACE(c.name);
        const dReal* p = dBodyGetPosition(rider);
        // dBodyGetPosition returns a pointer to the body's live position, so the seat must be
        // copied before the body is moved.
        const dReal seat[3] = {p[0], p[1], p[2]};
        dBodySetPosition(rider, seat[0], seat[1] + c.dy, seat[2] + c.dz);
        slot->foot_down = c.foot ? 1.0f : 0.0f;
        packed_rider_state leaning = pack();
        // The rider is back on the seat before the pull, so the lean must come from the packed
        // state and not from where the body is.
        dBodySetPosition(rider, seat[0], seat[1], seat[2]);
        pull_bike_toward_states(slot, &leaning, &leaning, &leaning, 4);
        EXPECT_EQ(slot->sit_dab, (float)c.foot);
        EXPECT_NEAR(slot->lean, c.expect, 1e-3f);
    }
}

TEST_F(posed_bike, a_simulated_bike_of_an_old_demo_reads_the_old_drive_and_rpm_bytes) {
    slot->presence = 0.8f;
    packed_rider_state old_form = pack();
    old_form.bytes[OLD_STATE_DRIVE] = 0x52;   // third gear, throttle 5/15
    // The old form holds engine speed in 16 bits with 0xffff standing for 32768 rpm, so 0x8000
    // reads back as about 16384 rpm.
    write_state_bits(old_form.bytes, OLD_STATE_ENGINE_RPM, 2, 0x8000);
    old_form.bytes[STATE_DRIVE] = 0x07;       // what a new-form reader would take for a crash
    apply_rider_states(slot, &old_form, &old_form, &old_form, 4, 4);
    EXPECT_EQ(slot->crash_timer, 0);
    EXPECT_EQ(slot->gear, 2);
    EXPECT_FLOAT_EQ(slot->throttle, 5.0f / 15);
    EXPECT_NEAR(slot->engine_speed, 32768.0 * 0x8000 / 0xffff * RPM_TO_RAD_PER_S, 0.01f);
}

TEST_F(posed_bike, a_snapshot_puts_the_bike_back_with_the_velocity_that_carries_it_there) {
    slot->throttle = 0.4f;
    slot->engine_speed = 500;
    float snapshot[BIKE_SNAPSHOT_FLOATS];
    save_bike_snapshot(slot, snapshot);
    // The slot keeps engine speed in rad/s but the snapshot holds rpm: 500 rad/s is about 4775
    // rpm. Restoring has to convert it back.
    EXPECT_NEAR(snapshot[SNAPSHOT_RPM], 500 * RAD_PER_S_TO_RPM, 0.01f);
    const float home_x = position(FRAME_BODY, 0);

    struct snapshot_case {
        const char* name;
        int tic, crash_timer;
        float expect_velocity, expect_throttle;
    };
    // The bike stands 0.5 ft ahead of the snapshot, and going back in one tic takes -0.5 * 128 =
    // -64 ft/s. At tic 0 the velocity stays zero.
    const snapshot_case cases[] = {
        {"first tic: no velocity", 0, 0, 0, 0.4f},
        {"later: 0.5 ft in one tic", 10, 0, -64, 0.4f},
        {"crashed: no throttle", 10, 50, -64, 0},
    };
    for (const snapshot_case& c : cases) {
        SCOPED_TRACE(c.name);
        race_state.current_tic = c.tic;
        slot->crash_timer = c.crash_timer;
        // Each restore brings the bike home, so this shift is 0.5 ft in every case and does not
        // add up.
        shift_bike(0.5f, 0, 0);
        for (dBodyID body : slot->bodies) dBodySetLinearVel(body, 0, 0, 0);
        // Throttle and engine speed are set away from the saved 0.4 and 500, so a restore that
        // skipped them would fail.
        slot->throttle = 1;
        slot->engine_speed = 0;
        restore_bike_snapshot(slot, snapshot);
        EXPECT_NEAR(position(FRAME_BODY, 0), home_x, 1e-5f);
        EXPECT_NEAR(velocity(REAR_WHEEL_BODY, 0), c.expect_velocity, 1e-3f);
        EXPECT_FLOAT_EQ(slot->throttle, c.expect_throttle);
        EXPECT_NEAR(slot->engine_speed, 500, 0.01f);
    }
}

}   // namespace
