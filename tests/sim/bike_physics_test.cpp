#include <gtest/gtest.h>

#include <math.h>
#include <stdarg.h>

#include "bike_fixture.h"
#include "sample_ground.h"
#include "core/data_folders.h"
#include "core/run_state.h"
#include "sim/bike_physics.h"
#include "sim/bike_placement.h"
#include "sim/crash.h"
#include "sim/physics_world.h"
#include "track/race_clock.h"
#include "track/terrain.h"

namespace {

float get_lean(const rider_slot* slot) {
    const dReal* r = dBodyGetRotation(slot->bodies[FRAME_BODY]);
    return (float)asin(-r[1]);   // the up axis' sideways part; positive to the left
}

}  // namespace

TEST(bike_physics, collision_timer_and_back_up_pulse) {
    struct timer_case { float from, to; };
    const timer_case TIMERS[] = {{1.5f, 0.5f}, {0.5f, 0}, {-3, -2}, {1, 0}, {-1, 0}, {-1.5f, -0.5f}, {600, 599}};
    for (const timer_case& c : TIMERS) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(step_collision_timer(c.from), c.to);
    }

    struct pulse_case { const char* name; int tic, start; float expect; };
    const pulse_case PULSES[] = {
        {"racing, start of a pulse", 128, 0, 0},
        {"racing, middle of a pulse", 192, 0, 0.999847f},
        {"racing, a quarter in", 32, 0, 0.5f - 0.5f * cosf(32 * 2 * (float)M_PI / 127)},
        {"waiting: first 128 tics of 512 pulse", 64, 1000, 0.999847f},
        {"waiting: bit 7 set, no pulse", 192, 1000, 0},
        {"waiting: bit 8 set, no pulse", 320, 1000, 0},
        {"waiting: next 512 pulses again", 576, 1000, 0.999847f},
        {"the tic before the first multiple after the start is still waiting", 1023, 1000, 0},
        {"from the first multiple after the start it always pulses", 1216, 1000, 0.999847f},
    };
    for (const pulse_case& c : PULSES) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_back_up_pulse(c.tic, c.start), c.expect, 1e-4f);
    }
}

TEST(bike_physics, dab_assist_decision) {
    const float PI = (float)M_PI;
    struct dab_case { const char* name; float speed, lean; int idle; float sit_dab, expect; };
    const dab_case CASES[] = {
        {"standing, idle", 0, 0, 1, 0, 1},
        {"rolling at 3 ft/s on the gas still dabs", 3, 0, 0, 0, 0.9f},
        {"10 ft/s upright on the gas: stays out", 10, 0, 0, 0, -1},
        {"10 ft/s leaning over pi/16 on the gas", 10, 0.25f, 0, 0, 2.0f / 3},
        {"20 ft/s needs a lean of pi/12: just short", 20, PI / 12 - 0.01f, 1, 0, -1},
        {"20 ft/s leaning pi/12", 20, PI / 12 + 0.01f, 1, 0, 1.0f / 3},
        {"the rider's own sit value is kept when higher", 20, PI / 12 + 0.01f, 1, 0.8f, 0.8f},
        {"beyond the dab speed", 31, PI / 2, 1, 0, -1},
    };
    for (const dab_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_dab_sit(c.speed, 30, c.lean, c.idle, c.sit_dab), c.expect, 1e-5f);
    }
}

class physics_bike : public testing::Test {
  protected:
    void SetUp() override {
        start_test_physics();
        slot = build_test_bike(0);
    }
    void TearDown() override { stop_test_physics(); }
    rider_slot* slot;
};

TEST_F(physics_bike, point_spring_acts_only_beyond_its_rest_length) {
    step_test_world(slot, 64);   // settled on its wheels, the suspension off its stops
    dBodyID frame = slot->bodies[FRAME_BODY], rider = slot->bodies[RIDER_BODY];
    dJointAttach(slot->rider_joint, nullptr, nullptr);
    const float origin[3] = {0, 0, 0};
    int joints = dBodyGetNumJoints(rider);
    float rest = 3;   // the rider sits about 2.6 ft from the frame's origin
    add_point_spring(frame, origin, rider, origin, rest);
    EXPECT_EQ(dBodyGetNumJoints(rider), joints);

    const dReal* f = dBodyGetPosition(frame);
    dBodySetPosition(rider, f[0], f[1] + 10, f[2]);
    dBodySetLinearVel(rider, 0, 0, 0);
    add_point_spring(frame, origin, rider, origin, rest);
    EXPECT_EQ(dBodyGetNumJoints(rider), joints + 1);
    add_test_wheel_contacts(slot);
    dWorldStep(physics_world, seconds_per_tic);
    // Faster down than gravity alone would make it in one tic.
    EXPECT_LT(dBodyGetLinearVel(rider)[1], -32 * seconds_per_tic * 2);
}

namespace {
int solver_messages = 0;
void count_solver_message(int, const char*, va_list) { solver_messages++; }
}  // namespace

// Straight from the build the suspension stands at full extension and the
// bike hangs just clear of the ground: a long spring pulling the frame up,
// and the rider on his feet from the first tic, pull the frame against the
// top-out stops. Every step must still hold the joints.
TEST_F(physics_bike, a_fresh_bike_pulled_against_its_stops_keeps_its_joints) {
    solver_messages = 0;
    dSetMessageHandler(count_solver_message);
    dBodyID frame = slot->bodies[FRAME_BODY], rider = slot->bodies[RIDER_BODY];
    const float origin[3] = {0, 0, 0}, above[3] = {0, 20, 0};
    for (int i = 0; i < 128; i++) {
        // For the first tics the frame is pulled up toward a point high above the rider.
        if (i < 8) add_point_spring(frame, origin, rider, above, 3);
        slot->sit_dab = 1;
        step_test_world(slot, 1);
        ASSERT_EQ(solver_messages, 0) << "tic " << i << ": the step dropped every constraint force";
    }
    dSetMessageHandler(nullptr);
    EXPECT_GT(dBodyGetPosition(frame)[1], 0) << "standing on the ground, not through it";
    EXPECT_GT(slot->front_contact.depth + slot->rear_contact.depth, 0);
    EXPECT_GT(dBodyGetLinearVel(frame)[1], -1);
    // The rider is still held to his seat by his joint.
    const dReal* f = dBodyGetPosition(frame);
    const dReal* r = dBodyGetPosition(rider);
    EXPECT_LT(fabs(r[1] - f[1]), 5);
}

TEST_F(physics_bike, history_driven_slot_only_moves_its_feet) {
    slot->presence = 0.25f;
    slot->collision_timer = 1.5f;
    race_state.current_tic = 1000;
    slot->left_foot[0] = 99;
    step_bike_physics(slot);
    EXPECT_LT(fabsf(slot->left_foot[0]), 2);   // back on its peg
    EXPECT_EQ(slot->collision_timer, 1.5f);
    EXPECT_EQ(slot->down_flag, 0);

    slot->presence = 0.26f;
    step_bike_physics(slot);
    EXPECT_EQ(slot->collision_timer, 0.5f);
    EXPECT_EQ(slot->down_flag, 1);   // standing more than 2 s after the start
}

TEST_F(physics_bike, airborne_bookkeeping_and_velocity_ring) {
    race_state.current_tic = 10;
    dBodySetLinearVel(slot->bodies[FRAME_BODY], 0, -1, 0);
    dBodySetLinearVel(slot->bodies[RIDER_BODY], 0, -1, 0);
    slot->front_contact.depth = slot->rear_contact.depth = 0;
    step_bike_physics(slot);
    EXPECT_EQ(slot->takeoff_tic, 10);
    EXPECT_EQ(slot->rider_velocity_ring[10 % 4][1], -1);
    race_state.current_tic = 20;
    step_bike_physics(slot);
    EXPECT_EQ(slot->takeoff_tic, 10);   // still the same jump
    race_state.current_tic = 30;
    slot->rear_contact.depth = 0.01f;
    step_bike_physics(slot);
    EXPECT_EQ(slot->landing_tic, 30);
}

TEST_F(physics_bike, dab_brakes_act_only_on_the_tic) {
    step_test_world(slot, 64);   // settle onto both wheels
    ASSERT_GT(slot->front_contact.depth, 0);
    ASSERT_GT(slot->rear_contact.depth, 0);
    slot->rider_options |= DAB_WHEN_STOPPED_OPTION;
    slot->throttle = 0;
    slot->front_brake = 0;
    slot->rear_brake = 0.25f;
    step_test_world(slot, 1);
    EXPECT_EQ(dJointGetHingeParam(slot->front_axle_joint, dParamFMax), 250);
    EXPECT_EQ(dJointGetHingeParam(slot->rear_axle_joint, dParamFMax), 250);
    EXPECT_EQ(slot->front_brake, 0);
    EXPECT_EQ(slot->rear_brake, 0.25f);
    EXPECT_EQ(slot->sit_dab, 0);

    slot->rider_options &= (unsigned char)~DAB_WHEN_STOPPED_OPTION;
    step_test_world(slot, 1);
    EXPECT_EQ(dJointGetHingeParam(slot->front_axle_joint, dParamFMax), 0);
    EXPECT_EQ(dJointGetHingeParam(slot->rear_axle_joint, dParamFMax), 62.5f);
}

TEST_F(physics_bike, crash_clock_runs_only_while_the_rider_lies_still) {
    dBodyID rider = slot->bodies[RIDER_BODY];
    race_state.current_tic = 100;
    start_crash(slot);
    ASSERT_EQ(slot->crash_timer, 512);
    slot->crash_timer = 600;
    dBodySetLinearVel(rider, 3, 0, 0);   // sliding
    step_bike_physics(slot);
    EXPECT_EQ(slot->crash_timer, 600);
    dBodySetLinearVel(rider, 1, 0, 0);   // lying still
    step_bike_physics(slot);
    EXPECT_EQ(slot->crash_timer, 599);

    // The pull back to the seat starts in the tic whose count takes the
    // clock below 512, never before: far from the seat each of its three
    // springs is a joint on the rider.
    dBodySetPosition(rider, 20, 1, 20);
    struct return_case { int before, after, springs; };
    const return_case RETURNS[] = {{513, 512, 0}, {512, 511, 3}};
    for (const return_case& c : RETURNS) {
        SCOPED_TRACE(c.before);
        slot->crash_timer = c.before;
        int joints = dBodyGetNumJoints(rider);
        step_bike_physics(slot);
        EXPECT_EQ(slot->crash_timer, c.after);
        EXPECT_EQ(dBodyGetNumJoints(rider), joints + c.springs);
    }

    dBodySetPosition(rider, 10, 1, 10);
    slot->crash_timer = 1;
    step_bike_physics(slot);
    EXPECT_EQ(slot->crash_timer, 0);
    const dReal* p = dBodyGetPosition(rider);
    const bike_model* m = get_slot_bike_model(slot);
    EXPECT_NEAR(p[0], m->rider_seat[0], 1e-4);
    EXPECT_NEAR(p[1], m->rider_seat[1] + 0.1, 1e-4);
    EXPECT_NEAR(p[2], m->rider_seat[2], 1e-4);
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 0), rider);
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 1), slot->bodies[FRAME_BODY]);
}

TEST_F(physics_bike, net_joint_forces_are_taken_off_the_frame) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    slot->joint_feedback[STEERING_JOINT].f1[2] = 10;   // on the fork upper, 0.92 up and 1.44 ahead
    race_state.current_tic = 1;
    cancel_net_joint_forces(slot);
    EXPECT_EQ(dBodyGetForce(frame)[2], 0);   // not in the first tics

    race_state.current_tic = 2;
    cancel_net_joint_forces(slot);
    EXPECT_NEAR(dBodyGetForce(frame)[2], -10, 1e-4);
    EXPECT_NEAR(dBodyGetTorque(frame)[0], -9.2, 1e-4);
    EXPECT_NEAR(dBodyGetTorque(frame)[1], 0, 1e-4);

    dBodySetForce(frame, 0, 0, 0);
    dBodySetTorque(frame, 0, 0, 0);
    dJointAttach(slot->rider_joint, nullptr, nullptr);   // one joint without bodies: nothing at all
    cancel_net_joint_forces(slot);
    EXPECT_EQ(dBodyGetForce(frame)[2], 0);
    EXPECT_EQ(dBodyGetTorque(frame)[0], 0);
}

TEST_F(physics_bike, left_on_flat_ground_it_settles_upright) {
    step_test_world(slot, 512);
    EXPECT_GT(slot->front_contact.depth, 0);
    EXPECT_GT(slot->rear_contact.depth, 0);
    EXPECT_LT(fabsf(get_lean(slot)), 0.05f);
    EXPECT_EQ(slot->crash_timer, 0);
    const dReal* v = dBodyGetLinearVel(slot->bodies[FRAME_BODY]);
    EXPECT_LT(sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 0.5);
    // The suspension carries the bike part way into its travel.
    EXPECT_LT(dJointGetSliderPosition(slot->fork_slider_joint), -0.01);
    EXPECT_GT(dJointGetSliderPosition(slot->fork_slider_joint), -0.9);
}

TEST_F(physics_bike, throttle_rolls_it_forward) {
    step_test_world(slot, 64);
    slot->throttle = 1;
    step_test_world(slot, 128);
    EXPECT_GT(dJointGetHingeAngleRate(slot->rear_axle_joint), 1);
    EXPECT_GT(dJointGetHingeAngleRate(slot->front_axle_joint), 1);
    EXPECT_LT(dBodyGetLinearVel(slot->bodies[FRAME_BODY])[2], -1);   // moving toward -z
    EXPECT_GT(slot->engine_speed, 0);
}

TEST(bike_physics_riding, steering_leans_the_bike_its_way) {
    struct steer_case { const char* name; float steer, lean_low, lean_high; };
    const steer_case CASES[] = {
        {"straight on stays upright", 0, -0.05f, 0.05f},
        {"steering right leans right", 1, -1.5f, -0.1f},
        {"steering left leans left", -1, 0.1f, 1.5f},
    };
    for (const steer_case& c : CASES) {
        SCOPED_TRACE(c.name);
        start_test_physics();
        rider_slot* slot = build_test_bike(0);
        step_test_world(slot, 64);
        slot->throttle = 1;
        step_test_world(slot, 192);   // about 25 ft/s
        slot->throttle = 0.5f;
        slot->steer = c.steer;
        step_test_world(slot, 64);
        EXPECT_GT(get_lean(slot), c.lean_low);
        EXPECT_LT(get_lean(slot), c.lean_high);
        EXPECT_LT(dBodyGetLinearVel(slot->bodies[FRAME_BODY])[2], -15);
        EXPECT_EQ(slot->crash_timer, 0);
        stop_test_physics();
    }
}

// A rider who rides straight on out of the bowl at full throttle meets the
// sample ground's rim, however fast: it holds a bike at more than the bikes'
// top speed (about 119 ft/s) well inside the drawn ground, on the ground's
// own heights through the real terrain contact and tyre code.
TEST(bike_physics_riding, the_sample_grounds_rim_holds_a_bike_at_full_speed) {
    const float PI = (float)M_PI;
    struct edge_case { const char* name; float x, z, turn; };
    const edge_case EDGES[] = {
        {"towards z = 0", 512, 200, 0},
        {"towards the far z edge", 512, 824, PI},
        {"towards x = 0", 200, 512, PI / 2},
        {"towards the far x edge", 824, 512, -PI / 2},
    };
    for (const edge_case& c : EDGES) {
        SCOPED_TRACE(c.name);
        start_test_physics();
        free_sample_ground();
        ASSERT_EQ(load_sample_ground(get_data_folder(1)), 1);   // the hills and the bank, not levelled
        const terrain* t = terrain_ptr;
        rider_slot* slot = build_test_bike(0);
        turn_test_bike(slot, c.turn, 0, 1, 0);
        const dReal* p = dBodyGetPosition(slot->bodies[FRAME_BODY]);
        move_bike(slot, c.x - (float)p[0], get_terrain_height(t, c.x, c.z), c.z - (float)p[2]);
        slot->gear = 4;
        launch_test_bike(slot, 0, 0, 125);
        float nearest = 1e9f;
        for (int tic = 0; tic < 8 * 128; tic++) {
            slot->throttle = 1;
            step_test_world(slot, 1);
            p = dBodyGetPosition(slot->bodies[FRAME_BODY]);
            const float x = (float)p[0], z = (float)p[2];
            nearest = fminf(nearest, fminf(fminf(x, t->extent - x), fminf(z, t->extent - z)));
        }
        EXPECT_GT(nearest, 4.0f) << "the bike got over the rim";
        stop_test_physics();
    }
}
