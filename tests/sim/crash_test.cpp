/*
 * Checks when a rider is thrown off, how he is drawn back and how a fallen bike is helped up. The
 * first test feeds plain numbers to the limit and gate functions; the others build a bike in a new
 * physics world, set slot fields and body velocities by hand, make a call and read back timers,
 * forces and joints. Springs and motors are ODE joints, so a changed joint count on a body shows
 * that one was made. The race state, track, running order and delay table are globals that the
 * tests write directly.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "bike_fixture.h"
#include "core/run_state.h"
#include "sim/bike_physics.h"
#include "sim/crash.h"
#include "sim/physics_world.h"
#include "sim/running_order.h"
#include "track/track.h"

namespace {

const float PI = (float)M_PI;

// Appends to whatever the vector already holds and creates it only when it has no storage, so a
// record passed in must be zeroed or hold a valid vector.
void fill_gate_tics(vector* v, std::initializer_list<int> tics) {
    if (!v->items) create_vector(v, (int)sizeof(int));
    for (int t : tics) append_vector(v, &t);
}

}  // namespace

TEST(crash, limit_factor_and_allowed_lean) {
    struct limit_case { const char* name; int takeoff, landing, tic; float expect; };
    // Times are in tics, 128 to the second, so 141 is 13 tics or about 0.1 s after the landing at
    // 128. The strict factor 1 needs both a long flight and a recent landing: a flight of 64 tics
    // gets 1.5, as does a takeoff later than the last landing.
    const limit_case LIMITS[] = {
        {"0.1 s after a 1 s jump", 0, 128, 141, 1},
        {"0.3 s after a 1 s jump", 0, 128, 166, 1.5f},
        {"0.1 s after a short hop", 0, 64, 77, 1.5f},
        {"in the air", 200, 128, 210, 1.5f},
        {"half way down the fade", 0, 128, 128 + 24, 1.25f},
    };
    for (const limit_case& c : LIMITS) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_ejection_limit_factor(c.takeoff, c.landing, c.tic), c.expect, 1e-5f);
    }

    struct lean_case { const char* name; float speed, expect; };
    // The limit grows with speed up to the dab speed of 30 ft/s. From there on it is 2.5 pi, more
    // than any lean angle, so it no longer limits anything.
    const lean_case LEANS[] = {
        {"at rest", 0, 0},
        {"at 15 ft/s", 15, 0.981649f},
        {"at 20 ft/s", 20, 2.763438f},
        {"at the dab speed", 30, 2.5f * PI},
        {"faster", 60, 2.5f * PI},
    };
    for (const lean_case& c : LEANS) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_allowed_lean(c.speed, 30, PI / 4), c.expect, 1e-4f);
    }

    // Three laps hold 6 + 2 * 5 = 16 gates, so the last one has index 15.
    EXPECT_EQ(get_final_gate_index(3, 6, 5), 15);
    EXPECT_EQ(get_final_gate_index(0, 6, 5), 0);
    struct lap_case { int passed, expect; };
    // The result is the index of the gate that closed the last full lap. Laps close after 6, 11
    // and 16 gates, at indices 5, 10 and 15; ten gates are one short of the second lap and still
    // give 5.
    const lap_case LAPS[] = {{3, 0}, {6, 5}, {10, 5}, {11, 10}, {16, 15}};
    for (const lap_case& c : LAPS) {
        SCOPED_TRACE(c.passed);
        EXPECT_EQ(get_last_lap_gate_index(c.passed, 6, 5), c.expect);
    }
    EXPECT_EQ(get_last_lap_gate_index(10, 6, 0), 0);
}

class crash_bike : public testing::Test {
  protected:
    void SetUp() override {
        start_test_physics();
        slot = build_test_bike(0);
    }
    // The track and the running order outlive the test, so they are emptied here; otherwise the
    // next test would start with this one's gates and leader.
    void TearDown() override {
        track.gate_count = track.first_lap_length = track.normal_lap_length = 0;
        memset(running_order, 0, sizeof running_order);
        stop_test_physics();
    }
    // Gives the rider a steady past: his body and the whole ring of earlier velocities agree, so
    // no acceleration shows until the body alone is changed.
    void set_rider_velocity(float x, float y, float z) {
        dBodySetLinearVel(slot->bodies[RIDER_BODY], x, y, z);
        float v[3] = {x, y, z};
        for (int i = 0; i < RIDER_VELOCITY_RING; i++) memcpy(slot->rider_velocity_ring[i], v, sizeof v);
    }
    rider_slot* slot;
};

TEST_F(crash_bike, starting_a_crash) {
    slot->collision_timer = -5;   // just hit by another bike: immune
    start_crash(slot);
    EXPECT_EQ(slot->crash_timer, 0);
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 0), slot->bodies[RIDER_BODY]);

    slot->collision_timer = 0;
    start_crash(slot);
    EXPECT_EQ(slot->crash_timer, 512);
    EXPECT_EQ(slot->crash_count, 1);
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 0), nullptr);
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 1), nullptr);
    const float* peg = get_slot_bike_model(slot)->pose_points + POSE_LEFT_PEG;
    const bike_model* m = get_slot_bike_model(slot);
    EXPECT_NEAR(slot->left_foot[0], peg[0] + m->frame_pos[0], 1e-4f);
    EXPECT_NEAR(slot->left_foot[2], peg[2] + m->frame_pos[2], 1e-4f);

    slot->crash_timer = 300;   // running: nothing, not even the count
    start_crash(slot);
    EXPECT_EQ(slot->crash_timer, 300);
    EXPECT_EQ(slot->crash_count, 1);

    struct delay_case { int count, expect; };
    // The table lengthens a crash by the number of earlier ones. A count of 3 gives 512 + 7 = 519,
    // counts from 15 up share entry 15 and give 512 + 1000 = 1512, and a negative count adds
    // nothing.
    crash_delay_table[3] = 7;
    crash_delay_table[15] = 1000;
    const delay_case DELAYS[] = {{4, 512}, {3, 519}, {15, 1512}, {16, 1512}, {40, 1512}, {-2, 512}};
    for (const delay_case& c : DELAYS) {
        SCOPED_TRACE(c.count);
        slot->crash_timer = 0;
        slot->crash_count = c.count;
        start_crash(slot);
        EXPECT_EQ(slot->crash_timer, c.expect);
        EXPECT_EQ(slot->crash_count, c.count + 1);
    }
}

TEST_F(crash_bike, ejection_limits) {
    struct ejection_case {
        const char* name;
        float rider_speed, jolt;   // rider speed against the frame, ft/s; rider acceleration, ft/s^2
        int just_landed_long_jump, arcade, expect_crash;
    };
    // The limit of 46.5 ft/s belongs to the usual factor of 1.5. Right after a long jump the
    // factor is 1, which leaves 46.5 / 1.5 = 31, so the same 40 ft/s now throws the rider.
    const ejection_case CASES[] = {
        {"riding along", 0, 0, 0, 0, 0},
        {"40 ft/s off the frame is within 46.5", 40, 0, 0, 0, 0},
        {"50 ft/s off the frame", 50, 0, 0, 0, 1},
        {"40 ft/s right after landing a long jump", 40, 0, 1, 0, 1},
        {"a jolt of 2000 ft/s^2 is within 2064", 0, 2000, 0, 0, 0},
        {"a jolt of 2100 ft/s^2", 0, 2100, 0, 0, 1},
        {"free fall never trips the jolt test", 0, -32, 0, 0, 0},
        {"no ejection in arcade physics", 100, 5000, 0, 1, 0},
    };
    for (const ejection_case& c : CASES) {
        SCOPED_TRACE(c.name);
        slot->crash_timer = 0;
        // A case that crashed has detached the joint, so the rider is put back on the frame for
        // the next one.
        dJointAttach(slot->rider_joint, slot->bodies[RIDER_BODY], slot->bodies[FRAME_BODY]);
        slot->arcade_physics = c.arcade;
        slot->takeoff_tic = 0;
        slot->landing_tic = c.just_landed_long_jump ? 128 : 0;
        race_state.current_tic = 141;
        // The jolt is the rider's change of velocity over four tics, gravity
        // added back; the frame moves with him so that only the jolt counts.
        float dv = (c.jolt - 32) * 4 * (float)seconds_per_tic;
        // This has to come before the two calls below: it fills the ring with zeros, and they then
        // change the bodies only. For a jolt of 2000 the change is (2000 - 32) * 4 / 128 = 61.5
        // ft/s.
        set_rider_velocity(0, 0, 0);
        dBodySetLinearVel(slot->bodies[RIDER_BODY], c.rider_speed, dv, 0);
        dBodySetLinearVel(slot->bodies[FRAME_BODY], 0, dv, 0);
        check_rider_ejection(slot);
        EXPECT_EQ(slot->crash_timer > 0, c.expect_crash == 1);
    }
}

TEST_F(crash_bike, return_pulls_the_rider_and_lifts_a_foot) {
    dBodyID rider = slot->bodies[RIDER_BODY];
    start_crash(slot);
    dBodySetPosition(rider, 20, 1, 20);
    const float far_foot[3] = {20, 0, 20};
    memcpy(slot->right_foot, far_foot, sizeof far_foot);
    memcpy(slot->left_foot, far_foot, sizeof far_foot);
    const float untouched[3] = {7, 7, 7};
    memcpy(slot->right_foot_velocity, untouched, sizeof untouched);
    memcpy(slot->left_foot_velocity, untouched, sizeof untouched);

    int joints = dBodyGetNumJoints(rider);
    slot->crash_timer = 320;
    return_rider_to_bike(slot);
    EXPECT_EQ(dBodyGetNumJoints(rider), joints + 3);
    EXPECT_EQ(slot->right_foot_velocity[0], 7);

    slot->crash_timer = 319;
    return_rider_to_bike(slot);
    // The bike stands upright: the right foot heads for its peg at 4 ft/s.
    float* v = slot->right_foot_velocity;
    EXPECT_NEAR(sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 4, 1e-4f);
    EXPECT_LT(v[0], 0);
    EXPECT_LT(v[2], 0);
    EXPECT_EQ(slot->left_foot_velocity[0], 7);

    // From 128 tics left the rest length is 0: any distance at all is pulled in.
    dBodySetPosition(rider, 0, 5, 4);
    slot->crash_timer = 100;
    // Counted afresh, because the springs of the two calls above are still on the body.
    joints = dBodyGetNumJoints(rider);
    return_rider_to_bike(slot);
    EXPECT_EQ(dBodyGetNumJoints(rider), joints + 3);
}

// While the crash runs the rider is a free body: only the crash's own
// springs act on him, never the seat's, which would haul him straight back
// onto the bike with their stiff pull beyond 0.75 ft.
TEST_F(crash_bike, a_crashed_rider_is_held_only_by_the_crash_springs) {
    struct spring_case {
        const char* name;
        int         crash_timer;   // 0 riding
        float       rider_speed;   // ft/s
        int         joints;        // on the rider body after one tic of the bike physics
    };
    // The hands take two joints and the tether one, so sliding at 900 gives 3. At 511 the three
    // return springs stand in the tether's place, which gives 2 + 3 = 5; a rider lying still has
    // no hand springs and keeps 3.
    const spring_case CASES[] = {
        {"riding: his joint and the two seat springs", 0, 0, 3},
        {"crashed, lying still: nothing", 900, 0, 0},
        {"crashed, sliding: hands to the grips and the tether", 900, 5, 3},
        {"crashed, sliding as the return begins: hands and the three return springs", 511, 5, 5},
        {"crashed, lying still, pulled back: the three return springs", 400, 0, 3},
    };
    dBodyID rider = slot->bodies[RIDER_BODY];
    for (const spring_case& c : CASES) {
        SCOPED_TRACE(c.name);
        dJointGroupEmpty(contact_joint_group);
        // The timer is cleared first because start_crash ignores a crash that is already running;
        // the case's own value is written after it.
        slot->crash_timer = 0;
        dJointAttach(slot->rider_joint, rider, slot->bodies[FRAME_BODY]);
        if (c.crash_timer) {
            start_crash(slot);
            slot->crash_timer = c.crash_timer;
            const dReal* f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
            dBodySetPosition(rider, f[0] + 6, 0.5, f[2]);   // beside the bike, out of reach of its shapes
        }
        dBodySetLinearVel(rider, c.rider_speed, 0, 0);
        step_bike_physics(slot);
        EXPECT_EQ(dBodyGetNumJoints(rider), c.joints);
    }
}

TEST_F(crash_bike, realign_assist_gates) {
    struct assist_case {
        const char* name;
        float sit_dab, speed, lean, rear_depth;
        int expect_foot_down;
    };
    // At 20 ft/s the rider must have fallen, with a lean beyond 3 pi / 16 = 0.589 rad, and have
    // both wheels down. So 0.7 passes and 0.5 does not.
    const assist_case CASES[] = {
        {"not dabbing: nothing at all", 0, 0, 0.6f, 0.05f, 0},
        {"dabbing at rest", 1, 0, 0.6f, 0.05f, 1},
        {"too fast to dab", 1, 40, 0.6f, 0.05f, 0},
        {"20 ft/s, fallen, both wheels down", 1, 20, 0.7f, 0.05f, 1},
        {"20 ft/s, fallen, rear wheel up", 1, 20, 0.7f, 0, 0},
        {"20 ft/s, leaning less than 3pi/16", 1, 20, 0.5f, 0.05f, 0},
    };
    for (const assist_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Forces stay on a body until the world is stepped, and joints until they are removed, so
        // each case gets a new world and bike. TearDown stops the last one.
        stop_test_physics();
        start_test_physics();
        slot = build_test_bike(0);
        turn_test_bike(slot, c.lean, 0, 0, 1);
        for (int i = 0; i < RIDER_BODY_COUNT; i++) dBodySetLinearVel(slot->bodies[i], 0, 0, -c.speed);
        slot->sit_dab = c.sit_dab;
        slot->front_contact.depth = 0.05f;
        slot->rear_contact.depth = c.rear_depth;
        slot->steering_saturation = 1;
        int joints = dBodyGetNumJoints(slot->bodies[FRAME_BODY]);
        apply_realign_assist(slot);
        EXPECT_EQ(slot->foot_down, c.expect_foot_down ? 8 * (float)seconds_per_tic : 0);
        if (!c.expect_foot_down) {
            EXPECT_EQ(dBodyGetNumJoints(slot->bodies[FRAME_BODY]), joints);
            EXPECT_EQ(dBodyGetForce(slot->bodies[FRAME_BODY])[0], 0);
        }
    }
}

TEST_F(crash_bike, uprighting_force_at_rest) {
    turn_test_bike(slot, 0.3f, 0, 0, 1);   // leaning 0.3 rad to the left
    slot->sit_dab = 1;
    slot->front_contact.depth = 0.05f;
    apply_realign_assist(slot);
    const dReal* f = dBodyGetForce(slot->bodies[FRAME_BODY]);
    // A lean to the left is met by a push to the right, along +x, and upward. ODE sums forces
    // until the next step, so this is what the one call added.
    EXPECT_NEAR(f[0], 382.135, 0.01);
    EXPECT_NEAR(f[1], 168.208, 0.01);
    EXPECT_NEAR(f[2], 0, 1e-6);
}

TEST_F(crash_bike, fallen_rider_is_finished_or_turned_toward_the_track) {
    rider_slot* leader = get_rider_slot_record(1);
    memset(leader, 0, sizeof *leader);
    rider_slots[1] = leader;
    track.gate_count = 3;
    track.first_lap_length = 3;
    track.normal_lap_length = 3;
    track.lap_gates[0] = 0, track.lap_gates[1] = 1, track.lap_gates[2] = 2;
    track.lap_gates[3] = 0, track.lap_gates[4] = 1, track.lap_gates[5] = 2;
    race_state.laps_to_finish = 1;
    running_order[0] = {1, 3, 0};
    // In a race of one lap the final gate has index 2, so the leader finished at tic 100. The slot
    // has passed one gate, at tic 200, and index 0 stands for its last lap. Since 100 comes before
    // 200 this rider is done; with 300 in its place, further down, he rides on.
    fill_gate_tics(&leader->gate_tics, {10, 20, 100});
    fill_gate_tics(&slot->gate_tics, {200});
    slot->gates_passed = 1;
    slot->sit_dab = 1;
    slot->front_contact.depth = slot->rear_contact.depth = 0.05f;
    turn_test_bike(slot, 0.6f, 0, 0, 1);   // lying on its side
    const dReal* p = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    // The next gate lies to the bike's right.
    track.checkpoints[1].position[0] = (float)p[0] + 10;
    track.checkpoints[1].position[1] = 0;
    track.checkpoints[1].position[2] = (float)p[2];

    apply_realign_assist(slot);   // the leader finished before this rider's last lap ended
    EXPECT_EQ(slot->finished, 1);
    EXPECT_EQ(dBodyGetForce(slot->bodies[FRONT_WHEEL_BODY])[1], 0);

    slot->finished = 0;
    ((int*)leader->gate_tics.items)[2] = 300;   // the leader finished later: ride on
    int joints = dBodyGetNumJoints(slot->bodies[FRAME_BODY]);
    apply_realign_assist(slot);
    EXPECT_EQ(slot->finished, 0);
    EXPECT_EQ(dBodyGetNumJoints(slot->bodies[FRAME_BODY]), joints + 1);   // the turning motor
    // The weight is carried off both wheels so that the bike pivots.
    EXPECT_NEAR(dBodyGetForce(slot->bodies[FRONT_WHEEL_BODY])[1], 32 * slot->total_mass, 1e-3);
    EXPECT_NEAR(dBodyGetForce(slot->bodies[REAR_WHEEL_BODY])[1], 32 * slot->total_mass, 1e-3);

    free_vector(&leader->gate_tics);
    rider_slots[1] = nullptr;   // only a record of race progress, no bike to free
}
