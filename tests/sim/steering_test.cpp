/*
 * Checks the steering control from its separate formulas up to the torque put on a simulated bike.
 * The first tests need only a slot with default setup values, or a small terrain for ground
 * friction, and compare returned numbers. The fixture tests build a whole bike in a physics world,
 * set its velocities and contact depth by hand, run the control once and read the torque or joints
 * it left on the frame. They never step the world, so torque and joints must be cleared between
 * calls.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "bike_fixture.h"
#include "core/memory.h"
#include "sim/physics_world.h"
#include "sim/steering.h"
#include "terrain_fixture.h"

namespace {

const float PI = (float)M_PI;

// Clears a slot record in place and fills in the default setup. It has no bodies or joints, so it
// suits only functions that read setup values. The memset also wipes pointers, so the record must
// not belong to a live bike.
rider_slot* make_setup_slot(void) {
    rider_slot* slot = get_rider_slot_record(5);
    memset(slot, 0, sizeof *slot);
    apply_default_setup(slot);
    return slot;
}

}  // namespace

TEST(steering, servo_factor) {
    struct servo_case { const char* name; float target, angle, rate, expect; };
    // The sign follows the direction still to turn, and the size stops at 2/3. Turn rate counts
    // against the error: 0.1 rad off gives 0.275 at rest but 0 when already closing at 0.55 rad/s,
    // and a bar on target but still moving gets pushed back.
    const servo_case CASES[] = {
        {"inside the dead band", 0.02f, 0, 0, 0},
        {"0.1 rad off at rest", 0.1f, 0, 0, 0.274792f},
        {"far off saturates", 1, 0, 0, 2.0f / 3},
        {"far off the other way", -1, 0, 0, -2.0f / 3},
        {"already turning toward the target", 0.1f, 0, 0.55f, 0},
        {"on target, still turning", 0.3f, 0.3f, 0.5f, -0.249792f},
    };
    for (const servo_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_steering_servo_factor(c.target, c.angle, c.rate), c.expect, 1e-5f);
    }
}

TEST(steering, lock_angle_from_speed_and_ground) {
    rider_slot* slot = make_setup_slot();   // full lock to 10 ft/s, 5 degrees from 50 ft/s
    struct lock_case { const char* name; float vf, friction, expect; };
    // Between 10 and 50 ft/s the angle follows 1/speed. At 20 ft/s the share is (1/20 - 1/50) /
    // (1/10 - 1/50) = 0.375, giving 0.0873 + 0.375 * 0.6981 = 0.3491. Low friction widens the lock
    // by division, and the floor of 0.125 limits that to 0.0873 / 0.125 = 0.698, still under pi/4.
    const lock_case CASES[] = {
        {"at the full lock speed", 10, 1, PI / 4},
        {"standing still on ice", 0, 0.05f, PI / 4},
        {"at the restricted lock speed", 50, 1, 0.0872665f},
        {"fast on slippery ground: divided by 0.125, not 0.05", 80, 0.05f, 0.698132f},
        {"fast on very loose ground stays within a quarter turn", 80, 0.125f * 0.1f, 0.698132f},
        {"in between, linear in 1/speed", 20, 1, 0.349066f},
    };
    for (const lock_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_lock_angle(slot, c.vf, c.friction), c.expect, 1e-5f);
    }

    build_test_terrain(1, 1, nullptr);   // 5 x 5 vertices, 2 x 2 tiles of 2 ft
    terrain* t = terrain_ptr;
    t->tile_map = (unsigned char*)alloc_zeroed_memory(4, 1);
    // The last of the four tiles, covering x and z from 2 to 4 ft, gets the second material; the
    // others stay 0. The first material's 0.05 comes back as 0.125, the floor for lock friction.
    t->tile_map[3] = 1;
    t->tile_friction_coefficients[0][0] = 0.05f;
    t->tile_friction_coefficients[1][0] = 0.8f;
    EXPECT_EQ(get_ground_lock_friction(t, 1, 1), 0.125f);
    EXPECT_EQ(get_ground_lock_friction(t, 3, 3), 0.8f);
    EXPECT_EQ(get_ground_lock_friction(t, 50, 50), 0.8f);     // clamped to the map
    EXPECT_EQ(get_ground_lock_friction(t, -50, -50), 0.125f);
    free_memory(t->tile_map);
    // The test allocated this map itself, so it frees it and clears the pointer before the fixture
    // takes the terrain down.
    t->tile_map = nullptr;
    free_test_terrain();
}

TEST(steering, lean_steering_and_saturation) {
    struct lean_case { const char* name; float steer, lean, roll_rate, expect; };
    // Positive lean and roll rate are to the left, and a positive result turns the bars left. The
    // bars first go the opposite way to the lean asked for, which tips the bike into it.
    const lean_case LEAN[] = {
        {"upright and asked for nothing", 0, 0, 0, 0},
        {"asked to lean right: bars turn left first", 1, 0, 0, 1},
        {"asked to lean left", -1, 0, 0, -1},
        {"rolling toward the target within 1/8 rad/s", 0, 0.05f, -0.125f, 0},
        {"leaning left, rolling left too fast", 0, 0.3f, 1, 1},
    };
    for (const lean_case& c : LEAN) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_lean_steering_factor(c.steer, PI / 4, c.lean, c.roll_rate), c.expect, 1e-5f);
    }

    struct saturation_case { const char* name; float vf, lock, lean, angle, slip, expect; };
    // Leaning left, only a positive bar angle or a negative slip counts; leaning right swaps both
    // signs. Bars at 22.5 degrees give 0.5 and at 30 degrees 1, so the rise does not start from
    // straight ahead, where a line would give 0.75. The last row has both causes at once and still
    // stops at 1.
    const saturation_case SATURATION[] = {
        {"straight and upright", 20, 0.2f, 0, 0, 0, 0},
        {"bars 30 degrees toward the low side", 20, 0.2f, 0.3f, PI / 6, 0, 1},
        {"bars 22.5 degrees: half way", 20, 0.2f, 0.3f, PI / 8, 0, 0.5f},
        {"front wheel slipping to shi", 20, 0.2f, 0.3f, 0, -0.15f, 1},
        {"slip the wrong way counts nothing", 20, 0.2f, 0.3f, 0, 0.15f, 0},
        {"leaning right mirrors it", 20, 0.2f, -0.3f, -PI / 6, 0.15f, 1},
    };
    for (const saturation_case& c : SATURATION) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_steering_saturation(c.vf, c.lock, c.lean, c.angle, c.slip), c.expect, 1e-5f);
    }
}

class steering_bike : public testing::Test {
  protected:
    void SetUp() override {
        start_test_physics();
        slot = build_test_bike(0);
        // The bike's steering axis as a unit vector, tilted back in the y-z plane, so the dot
        // product in get_applied_torque is the torque about the bars.
        axis = {0, 0.8928414f, 0.4503713f};
    }
    void TearDown() override { stop_test_physics(); }
    // The steering torque handed to the bike, read off the frame.
    float get_applied_torque(void) {
        const dReal* t = dBodyGetTorque(slot->bodies[FRAME_BODY]);
        float result = -(float)(t[0] * axis.x + t[1] * axis.y + t[2] * axis.z);
        // ODE keeps adding torque until a world step, and none happens here. Both bodies are
        // cleared so that the next reading holds one call's torque alone.
        dBodySetTorque(slot->bodies[FRAME_BODY], 0, 0, 0);
        dBodySetTorque(slot->bodies[FRONT_WHEEL_BODY], 0, 0, 0);
        return result;
    }
    rider_slot* slot;
    struct { float x, y, z; } axis;
};

TEST_F(steering_bike, front_slip_angle) {
    EXPECT_EQ(get_front_slip_angle(slot), 0);   // standing
    dBodySetLinearVel(slot->bodies[FRONT_WHEEL_BODY], -5, 0, -10);
    // The wheel's forward direction lies across the tilted steering axis, so only 10 * 0.8928 of
    // the forward speed counts: atan(5 / 8.928) = 0.5105, where the ground track alone would give
    // 0.4636.
    EXPECT_NEAR(get_front_slip_angle(slot), 0.510496f, 1e-4f);
    dBodySetLinearVel(slot->bodies[FRONT_WHEEL_BODY], 0, 0, -10);
    EXPECT_NEAR(get_front_slip_angle(slot), 0, 1e-6f);
    dBodySetLinearVel(slot->bodies[FRONT_WHEEL_BODY], 0.5f, 0, 0.5f);   // below 1 ft/s
    EXPECT_EQ(get_front_slip_angle(slot), 0);
}

TEST_F(steering_bike, balance_torque_on_the_ground) {
    struct balance_case {
        const char* name;
        float steer, direct, collision_timer, expect;
    };
    // The front wheel rolls at 10 rad/s on the ground and the frame rolls left at 3 rad/s.
    const balance_case CASES[] = {
        {"roll damping alone", 0, 1, 0, 270},
        {"direct steering adds the input as a torque", 0.5f, 1, 0, 326.25f},
        {"lean steering adds the roll servo", 0, 0, 0, 382.5f},
        {"right after running into a bike: nothing", 0, 1, 64, 0},
        {"half way through: limited to 100", 0, 1, 32, 150},
        {"the input still counts after a bike contact", 0.5f, 1, 64, 56.25f},
    };
    for (const balance_case& c : CASES) {
        SCOPED_TRACE(c.name);
        slot->steer = c.steer;
        slot->direct_steering = c.direct;
        slot->collision_timer = c.collision_timer;
        slot->front_contact.depth = 0.05f;
        dBodySetAngularVel(slot->bodies[FRONT_WHEEL_BODY], -10, 0, 0);
        dBodySetAngularVel(slot->bodies[FRAME_BODY], 0, 0, 3);
        control_rider_balance(slot);
        EXPECT_NEAR(get_applied_torque(), c.expect, 0.01f);
    }
}

TEST_F(steering_bike, bars_centre_in_the_air) {
    slot->steer = 1;
    // A contact depth of 0 is what marks the front wheel as airborne.
    slot->front_contact.depth = 0;
    slot->rider_options = 0;   // no steering in the air
    control_rider_balance(slot);
    EXPECT_NEAR(get_applied_torque(), 0, 1e-4f);
    EXPECT_EQ(slot->landing_damping, slot->landing_damping_factor);
    slot->rider_options = STEER_IN_AIR_OPTION;
    control_rider_balance(slot);
    EXPECT_NEAR(get_applied_torque(), 112.5f, 0.01f);

    // A crashed rider does not steer at all.
    slot->crash_timer = 100;
    // A stale value, to show that the crashed path clears the saturation as well as giving no
    // torque.
    slot->steering_saturation = 0.7f;
    control_rider_balance(slot);
    EXPECT_EQ(get_applied_torque(), 0);
    EXPECT_EQ(slot->steering_saturation, 0);
}

TEST_F(steering_bike, arcade_keeps_ground_steering_over_a_small_bump) {
    slot->arcade_physics = 1;
    slot->front_contact.depth = 0;
    // Ground steering shows up as one extra joint on the frame, so the count before the call is
    // the reference for both halves of the test.
    int joints = dBodyGetNumJoints(slot->bodies[FRAME_BODY]);
    apply_arcade_steering(slot);   // standing just above the ground: comes down within the second
    EXPECT_EQ(dBodyGetNumJoints(slot->bodies[FRAME_BODY]), joints + 1);
    // Emptying the group destroys that joint and brings the frame back to its first count, which
    // the jump below is compared with.
    dJointGroupEmpty(contact_joint_group);

    dBodySetLinearVel(slot->bodies[FRAME_BODY], 0, 40, 0);   // a real jump
    apply_arcade_steering(slot);
    EXPECT_EQ(dBodyGetNumJoints(slot->bodies[FRAME_BODY]), joints);
}
