/*
 * Checks contact handling from the bottom up: one sphere against another, shapes placed by their
 * poses, a shape against a wheel, then two bikes and a bike against an object. The sphere tests
 * share a world with two bodies, while the bike tests build rider slots placed so that chosen
 * parts overlap by a known amount. Results are read back from return values, contact records,
 * ODE's accumulated body forces and joint counts. That state outlives a call, so cases sharing a
 * fixture reset forces, velocities, timers and the contact joint group before the next one.
 */
#include "sim/body_contacts.h"

#include "core/run_state.h"
#include "sim/physics_world.h"
#include "tests/support/contact_fixture.h"
#include "tests/support/rider_slot_fixture.h"
#include "track/race_clock.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

namespace {

const float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// The bare 1 is the friction, the same for every sphere here. The centre is whatever frame the
// callee takes: world coordinates for a sphere pair, body coordinates once the sphere is part of a
// shape.
collision_sphere make_sphere(float x, float y, float z, float radius, float kp = 1000, float kd = 10) {
    return {{x, y, z}, radius, 1, kp, kd};
}

// Reads ODE's force accumulator, which holds everything added since the last dBodySetForce or
// world step. A test that collides more than once must zero it first, or the earlier push is
// counted again.
void expect_force(dBodyID body, float x, float y, float z, const char* what) {
    const dReal* f = dBodyGetForce(body);
    EXPECT_NEAR(f[0], x, 1e-3) << what;
    EXPECT_NEAR(f[1], y, 1e-3) << what;
    EXPECT_NEAR(f[2], z, 1e-3) << what;
}

// The bodies supply velocities and receive forces or joints; where the spheres are is decided by
// the centres in the spheres themselves. That is why a case can put B's sphere at x 1.8 while body
// b stays at 1.5.
struct sphere_pair_test : ::testing::Test {
    dBodyID a = nullptr, b = nullptr;
    void SetUp() override {
        open_contact_world();
        const float pa[3] = {0, 0, 0}, pb[3] = {1.5f, 0, 0};
        a = make_test_body(pa, 1);
        b = make_test_body(pb, 1);
    }
    void TearDown() override { close_contact_world(); }
};

// Radii 1 and 1 at distance 1.5 overlap by 0.5. A's surface reaches x 1.0 and B's begins at 0.5,
// so the contact point is halfway, at 0.75. The normal runs from A to B, and the velocity is A's
// relative to B, here 2 - 0.
TEST_F(sphere_pair_test, a_test_reports_the_middle_of_the_overlap_and_pushes_nothing) {
    collision_sphere sa = make_sphere(0, 0, 0, 1), sb = make_sphere(1.5f, 0, 0, 1);
    dBodySetLinearVel(a, 2, 0, 0);
    pair_contact record;
    // The filler bytes make the zero check on the feedback meaningful: the call itself has to
    // clear it.
    memset(&record, 0x55, sizeof record);
    ASSERT_EQ(collide_sphere_pair(&sa, a, &sb, b, CONTACT_TEST_ONLY, &record), 1);
    EXPECT_NEAR(record.depth, 0.5f, 1e-6f);
    EXPECT_NEAR(record.point[0], 0.75f, 1e-6f);
    EXPECT_EQ(record.normal[0], 1.0f);
    EXPECT_EQ(record.velocity[0], 2.0f);
    dJointFeedback zero = {};
    EXPECT_EQ(memcmp(&record.feedback, &zero, sizeof zero), 0);
    EXPECT_EQ(dBodyGetNumJoints(a) + dBodyGetNumJoints(b), 0);
    expect_force(b, 0, 0, 0, "no force in a test");

    // Distance 2.0 equals the sum of the radii, so the depth is exactly 0 and does not count as a
    // touch. This call also passes no record, which a test-only call accepts.
    collision_sphere apart = make_sphere(2.0f, 0, 0, 1);
    EXPECT_EQ(collide_sphere_pair(&sa, a, &apart, b, CONTACT_TEST_ONLY, nullptr), 0) << "just touching is apart";
}

// The pair uses the smaller stiffness and the smaller damping of its two sides. The spring is
// capped first, the damper is added next, and the sum is then held between -1000 and 1000; the
// cases tell these steps apart.
TEST_F(sphere_pair_test, direct_forces_are_a_spring_and_damper_held_to_1000_lbf) {
    struct force_case {
        const char* name;
        float kp_a, kp_b, kd_a, kd_b, distance, speed_a;   // A moves along +x toward B
        float force;                                       // on B along +x
    };
    // Worked through: depth 0.5 gives 1000 * 0.5 + 10 * 2 = 520. Depth 0.2 with 30000 would give
    // 6000, is lowered to 2500, then held to 1000. With the damper pulling 1000 * 2 the sum is
    // 500, which shows the 2500 cap comes before the final limit. The last case is 500 - 3000 =
    // -2500, held to -1000.
    const force_case CASES[] = {
        {"spring and closing damper", 1000, 2000, 10, 20, 1.5f, 2, 500 + 10 * 2},
        {"stiff spring lowered to 2500 lbf, then held to 1000", 50000, 30000, 10, 20, 1.8f, 0, 1000},
        {"the lowered spring is seen beside a separating damper", 50000, 30000, 1000, 2000, 1.8f, -2, 2500 - 2000},
        {"fast separation pulls at most 1000", 1000, 1000, 1000, 1000, 1.5f, -3, -1000},
    };
    for (const force_case& c : CASES) {
        SCOPED_TRACE(c.name);
        collision_sphere sa = make_sphere(0, 0, 0, 1, c.kp_a, c.kd_a);
        collision_sphere sb = make_sphere(c.distance, 0, 0, 1, c.kp_b, c.kd_b);
        // Contact forces add to the accumulator, so each case starts both bodies from zero.
        dBodySetForce(a, 0, 0, 0);
        dBodySetForce(b, 0, 0, 0);
        dBodySetLinearVel(a, c.speed_a, 0, 0);
        ASSERT_EQ(collide_sphere_pair(&sa, a, &sb, b, CONTACT_FORCES, nullptr), 1);
        expect_force(b, c.force, 0, 0, "body B");
        expect_force(a, -c.force, 0, 0, "body A");
    }
    EXPECT_EQ(dBodyGetNumJoints(a), 0);

    // A disabled body is left alone; the other still feels the push.
    collision_sphere sa = make_sphere(0, 0, 0, 1), sb = make_sphere(1.5f, 0, 0, 1);
    // The last case left A moving at -3; at rest the damper adds nothing and the spring alone
    // gives 1000 * 0.5 = 500.
    dBodySetLinearVel(a, 0, 0, 0);
    dBodySetForce(a, 0, 0, 0);
    dBodySetForce(b, 0, 0, 0);
    dBodyDisable(b);
    collide_sphere_pair(&sa, a, &sb, b, CONTACT_FORCES, nullptr);
    expect_force(b, 0, 0, 0, "disabled body B");
    expect_force(a, -500, 0, 0, "body A");
}

// B is the joint's first body because ODE pushes the first body along the contact normal, and the
// normal points from A to B. Swapping the bodies without turning the normal would pull the spheres
// together.
TEST_F(sphere_pair_test, a_joint_pushes_the_second_sphere_first) {
    collision_sphere sa = make_sphere(0, 0, 0, 1), sb = make_sphere(1.5f, 0, 0, 1);
    ASSERT_EQ(collide_sphere_pair(&sa, a, &sb, b, CONTACT_JOINTS, nullptr), 1);
    ASSERT_EQ(dBodyGetNumJoints(b), 1);
    dJointID joint = dBodyGetJoint(b, 0);
    EXPECT_EQ(dJointGetBody(joint, 0), b);
    EXPECT_EQ(dJointGetBody(joint, 1), a);
    // The joint separates them in the step.
    dWorldSetGravity(physics_world, 0, 0, 0);
    // Making the joint changes no velocity; the solver does that in the step. Gravity is off, so
    // the contact is what sets the bodies moving.
    dWorldStep(physics_world, seconds_per_tic);
    EXPECT_GT(dBodyGetLinearVel(b)[0], 0);
    EXPECT_LT(dBodyGetLinearVel(a)[0], 0);
}

// At distance 0.01 the centres are too close to give a usable normal, and without bodies there is
// nothing to push. Both still return 1, so a return of 1 does not promise that the record was
// filled in.
TEST_F(sphere_pair_test, spheres_on_top_of_each_other_or_without_bodies_touch_but_do_nothing) {
    struct idle_case { const char* name; float distance; int with_bodies; };
    const idle_case CASES[] = {{"concentric", 0.01f, 1}, {"no bodies", 1.5f, 0}};
    for (const idle_case& c : CASES) {
        SCOPED_TRACE(c.name);
        collision_sphere sa = make_sphere(0, 0, 0, 1), sb = make_sphere(c.distance, 0, 0, 1);
        pair_contact record = {};
        // A depth no contact could have, so that any write to the record shows.
        record.depth = -7;
        dBodyID body_a = c.with_bodies ? a : nullptr, body_b = c.with_bodies ? b : nullptr;
        dBodySetForce(b, 0, 0, 0);
        EXPECT_EQ(collide_sphere_pair(&sa, body_a, &sb, body_b, CONTACT_FORCES, &record), 1);
        EXPECT_EQ(collide_sphere_pair(&sa, body_a, &sb, body_b, CONTACT_JOINTS, &record), 1);
        EXPECT_EQ(record.depth, -7);
        expect_force(b, 0, 0, 0, "no force");
        EXPECT_EQ(dBodyGetNumJoints(b), 0);
    }
}

TEST_F(sphere_pair_test, shapes_meet_where_their_bodies_poses_put_them) {
    // A's ball sits 1.2 ft along its body's z; a quarter turn about y puts
    // it at +x, 0.3 ft from B's ball; turned the other way it is far off.
    const collision_sphere sa = make_sphere(0, 0, 1.2f, 0.5f), sb = make_sphere(0, 0, 0, 0.5f);
    collision_shape* shape_a = make_test_shape(&sa, 1);
    collision_shape* shape_b = make_test_shape(&sb, 1);
    struct pose_case { const char* name; double angle; int touch; };
    // The ball lands at x 1.2 or -1.2, which is 0.3 or 2.7 ft from B's ball at 1.5. The radii add
    // up to 1, so only the first touches.
    const pose_case CASES[] = {{"turned toward B", M_PI / 2, 1}, {"turned away", -M_PI / 2, 0}};
    for (const pose_case& c : CASES) {
        SCOPED_TRACE(c.name);
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 1, 0, c.angle);
        dBodySetRotation(a, r);
        EXPECT_EQ(collide_shapes(shape_a, a, dBodyGetPosition(a), dBodyGetRotation(a), shape_b, b,
                                 dBodyGetPosition(b), dBodyGetRotation(b), CONTACT_TEST_ONLY),
                  c.touch);
    }
    const float far[3] = {5, 0, 0};
    EXPECT_EQ(collide_shapes(shape_a, a, far, IDENTITY, shape_b, b, far, IDENTITY, CONTACT_TEST_ONLY), 0)
        << "A's ball 1.2 ft from the centre of B's";
}

// A wheel is a torus: a sphere's depth is tube radius plus sphere radius minus the distance to the
// centre circle. The spheres at z 1.0 and 1.3 give about 0.667 and 0.367, and the first is kept.
// The pose comes from the arguments, not from body b, which still stands at x 1.5.
TEST_F(sphere_pair_test, a_wheel_in_the_air_takes_the_deepest_shape_contact_on_the_ground_keeps_its_own) {
    // Wheel a at the origin, axle x; b carries a shape whose sphere sits
    // 1 ft ahead along z, 1/6 ft from the wheel's centre circle.
    wheel_contact wheel = {};
    wheel.body = a;
    wheel.axle[0] = 1;
    wheel.radius = 0.833333f;
    wheel.tube_radius = 0.333333f;
    dBodySetLinearVel(a, 0, 0, -3);
    const collision_sphere spheres[] = {make_sphere(0, 0, 0, 0.5f), make_sphere(0, 0, 0.3f, 0.5f)};
    collision_shape* shape = make_test_shape(spheres, 2);
    const float position[3] = {0, 0, 1.0f};

    memset(&wheel.feedback, 0x55, sizeof wheel.feedback);
    ASSERT_EQ(collide_shape_with_wheel(shape, b, position, IDENTITY, &wheel, CONTACT_TEST_ONLY), 1);
    EXPECT_NEAR(wheel.depth, 0.333333f + 0.5f - (1.0f - 0.833333f), 1e-5f);
    EXPECT_NEAR(wheel.normal[2], -1, 1e-6f) << "out of the shape toward the wheel";
    EXPECT_EQ(wheel.velocity[2], -3);
    dJointFeedback zero = {};
    EXPECT_EQ(memcmp(&wheel.feedback, &zero, sizeof zero), 0);

    // A depth above zero marks the wheel as already on the ground. Its recorded contact must then
    // survive, yet both spheres still get their joints.
    wheel.depth = 0.05f;
    wheel.normal[2] = 0;
    ASSERT_EQ(collide_shape_with_wheel(shape, b, position, IDENTITY, &wheel, CONTACT_JOINTS), 1);
    EXPECT_EQ(wheel.depth, 0.05f);
    EXPECT_EQ(wheel.normal[2], 0);
    EXPECT_EQ(dBodyGetNumJoints(a), 2) << "one joint per touching sphere";

    const float far[3] = {0, 0, 3.0f};
    EXPECT_EQ(collide_shape_with_wheel(shape, b, far, IDENTITY, &wheel, CONTACT_JOINTS), 0);
}

// Two bikes, x at the origin and y placed so that one of its parts stands
// just ahead of x's front wheel; every part shape is one sphere of radius 0.5.
struct bike_pair_test : ::testing::Test {
    rider_slot* x = nullptr;
    rider_slot* y = nullptr;
    collision_sphere ball = make_sphere(0, 0, 0, 0.5f, 25000, 2500);

    // The tic that a touch is expected to stamp on both slots; a newly built slot holds -1.
    void SetUp() override { race_state.current_tic = 500; }
    // In the test that builds a single bike, y is still null here.
    void TearDown() override {
        close_contact_world();
        free_test_rider_slot(y);
        free_test_rider_slot(x);
    }
    // y's body `part` stands 0.6 ft ahead (-z) of x's front wheel, or of x's rear wheel.
    void build(int part, int from_rear = 0) {
        const float origin[3] = {0, 0, 0};
        x = build_test_rider_slot(0, "cr125", origin);
        const bike_model* m = get_slot_bike_model(x);
        const float* target = from_rear ? m->rear_wheel_pos : m->front_wheel_pos;
        // Indexed by body number, so the order must match the rider body constants.
        const float* positions[RIDER_BODY_COUNT] = {m->frame_pos, m->front_wheel_pos, m->rear_wheel_pos,
                                                    m->fork_upper_pos, m->fork_lower_pos, m->swingarm_pos,
                                                    m->rider_seat};
        // Solves for y's origin such that origin plus the part's own position is the target moved
        // 0.6 ft along -z. Two balls of radius 0.5 at that distance overlap by 0.4.
        const float offset[3] = {target[0] - positions[part][0], target[1] - positions[part][1],
                                 target[2] - 0.6f - positions[part][2]};
        y = build_test_rider_slot(1, "cr125", offset);
        open_contact_world();
        // Only the wheel that meets y has a shape: the two bikes overlap elsewhere too.
        if (from_rear)
            x->rear_wheel_shape = make_test_shape(&ball, 1);
        else
            x->front_wheel_shape = make_test_shape(&ball, 1);
        collision_shape* target_shape = make_test_shape(&ball, 1);
        if (part == SWINGARM_BODY) y->swingarm_shape = target_shape;
        if (part == FORK_LOWER_BODY) y->fork_lower_shape = target_shape;
        if (part == FRONT_WHEEL_BODY) set_test_wheel_contacts(y);   // the front wheel answers as a torus
    }
    // Forward is -z, hence the signs. Only the frames get a speed, so the blame cases depend on
    // frame speed and not on that of the touching parts.
    void set_speeds(float vx, float vy) {
        dBodySetLinearVel(x->bodies[FRAME_BODY], 0, 0, -vx);
        dBodySetLinearVel(y->bodies[FRAME_BODY], 0, 0, -vy);
    }
};

TEST_F(bike_pair_test, the_bike_that_runs_its_front_wheel_into_another_is_to_blame) {
    struct blame_case {
        const char* name;
        float striker_speed, victim_speed;
        int victim_crash_timer;
        float victim_timer, expect_striker, expect_victim;
    };
    // A positive timer marks the bike to blame, a negative one an immune victim. The victim's
    // timer is only lowered from zero or above a longer immunity: 50 stays 50, and -700 stays
    // because it already outlasts -640. A crashed or slow victim leaves both timers alone.
    const blame_case CASES[] = {
        {"fast into a moving bike", 12, 6, 0, 0, 128, -640},
        {"into a bike slower than 5 ft/s", 12, 4, 0, 0, 0, 0},
        {"too slow to be blamed, the victim still immune", 8, 6, 0, 0, 0, -640},
        {"into a crashed rider", 12, 6, 100, 0, 0, 0},
        {"a victim who was to blame keeps his timer", 12, 6, 0, 50, 128, 50},
        {"a victim already immune for longer", 12, 6, 0, -700, 128, -700},
    };
    build(SWINGARM_BODY);
    for (const blame_case& c : CASES) {
        SCOPED_TRACE(c.name);
        x->collision_timer = 0;
        y->collision_timer = c.victim_timer;
        y->crash_timer = c.victim_crash_timer;
        // Values a touch must overwrite. Clearing the tic also keeps each case a first contact,
        // since a bike already stamped with the current tic is handled by forces.
        x->last_collision_tic = y->last_collision_tic = -1;
        for (int i = 0; i < RECENT_SECTION_LINES; i++) x->recent_section_lines[i] = y->recent_section_lines[i] = 9;
        set_speeds(c.striker_speed, c.victim_speed);
        EXPECT_EQ(collide_bike_pair(x, y, 0), SWINGARM_PART);
        EXPECT_EQ(x->collision_timer, c.expect_striker);
        EXPECT_EQ(y->collision_timer, c.expect_victim);
        EXPECT_EQ(x->last_collision_tic, 500);
        EXPECT_EQ(y->last_collision_tic, 500);
        for (int i = 0; i < RECENT_SECTION_LINES; i++) {
            EXPECT_EQ(x->recent_section_lines[i], 0);
            EXPECT_EQ(y->recent_section_lines[i], 0);
        }
        // Contact joints stay attached until their group is emptied, so they would pile up from
        // case to case.
        dJointGroupEmpty(contact_joint_group);
    }
    // The other way round nothing of x touches y's front end.
    dBodySetPosition(y->bodies[SWINGARM_BODY], 0, 50, 0);
    x->last_collision_tic = -1;
    EXPECT_EQ(collide_bike_pair(x, y, 0), 0);
    EXPECT_EQ(x->last_collision_tic, -1) << "no touch changes nothing";
}

// Between two front wheels the faster bike gets 64 instead of 128, and the other is not made
// immune: its timer stays 0 instead of going to -640.
TEST_F(bike_pair_test, front_wheels_meeting_head_on_blame_only_the_fast_bike) {
    build(FRONT_WHEEL_BODY);
    set_speeds(12, 8);
    EXPECT_EQ(collide_bike_pair(x, y, 0), FRONT_WHEEL_PART);
    EXPECT_EQ(x->collision_timer, 64);
    EXPECT_EQ(y->collision_timer, 0);
}

TEST_F(bike_pair_test, a_bike_that_already_collided_this_tic_is_pushed_by_forces) {
    build(SWINGARM_BODY);
    dBodyID target = y->bodies[SWINGARM_BODY];
    // Taken as a baseline, so the checks count only joints the collision adds.
    int joints = dBodyGetNumJoints(target);
    EXPECT_EQ(collide_bike_pair(x, y, 0), SWINGARM_PART);
    EXPECT_EQ(dBodyGetNumJoints(target), joints + 1) << "a first contact is a joint";
    dJointGroupEmpty(contact_joint_group);
    dBodySetForce(target, 0, 0, 0);
    // The first call stamped tic 500 on both slots and nothing reset it, so this same overlap now
    // yields a force and no joint.
    EXPECT_EQ(collide_bike_pair(x, y, 0), SWINGARM_PART);
    EXPECT_EQ(dBodyGetNumJoints(target), joints);
    EXPECT_LT(dBodyGetForce(target)[2], 0) << "pushed ahead, away from x";
}

// A bike that passes through goes through another as through a statue,
// whichever of the two it is: no joint, no blame, no tic.
TEST_F(bike_pair_test, a_bike_that_passes_through_touches_no_other_bike) {
    build(SWINGARM_BODY);
    dBodyID target = y->bodies[SWINGARM_BODY];
    const int joints = dBodyGetNumJoints(target);
    set_speeds(12, 6);
    for (rider_slot* passing : {x, y}) {
        SCOPED_TRACE(passing == x ? "the striker passes through" : "the one struck passes through");
        passing->passes_through = 1;
        EXPECT_EQ(collide_bike_pair(x, y, 0), 0);
        EXPECT_EQ(dBodyGetNumJoints(target), joints);
        EXPECT_EQ(x->collision_timer, 0);
        EXPECT_EQ(x->last_collision_tic, -1);
        passing->passes_through = 0;
    }
    // The control case: with the flag cleared the same placement touches, so the zeros above came
    // from the flag and not from a gap.
    EXPECT_EQ(collide_bike_pair(x, y, 0), SWINGARM_PART) << "and touches it again once it no longer passes";
}

// Here y's fork meets x's rear wheel. With the last argument 1 the touch is still reported but
// adds no joint; with 0 the same overlap gets one.
TEST_F(bike_pair_test, online_a_remote_front_end_is_only_tested_against_the_rear_of_the_own_bike) {
    build(FORK_LOWER_BODY, 1);
    dBodyID target = y->bodies[FORK_LOWER_BODY];
    int joints = dBodyGetNumJoints(target);
    EXPECT_EQ(collide_bike_pair(x, y, 1), FORK_LOWER_PART);
    EXPECT_EQ(dBodyGetNumJoints(target), joints);
    dJointGroupEmpty(contact_joint_group);
    // A stamp of the current tic would make the next call use forces, and the joint count would
    // not rise.
    x->last_collision_tic = y->last_collision_tic = -1;
    EXPECT_EQ(collide_bike_pair(x, y, 0), FORK_LOWER_PART);
    EXPECT_EQ(dBodyGetNumJoints(target), joints + 1);
}

TEST_F(bike_pair_test, a_rider_hitting_an_object_faster_than_20_ft_s_crashes) {
    const float origin[3] = {0, 0, 0};
    x = build_test_rider_slot(0, "cr125", origin);
    open_contact_world();
    x->rider_shape = make_test_shape(&ball, 1);
    collision_shape* object = make_test_shape(&ball, 1);
    const dReal* seat = dBodyGetPosition(x->bodies[RIDER_BODY]);
    // The object's ball sits 0.6 ft ahead of the rider's, an overlap of 0.4. Nothing steps the
    // world, so one position serves every case.
    const float position[3] = {(float)seat[0], (float)seat[1], (float)seat[2] - 0.6f};
    struct crash_case { const char* name; float speed; int crash_timer, expect_crashed; };
    // The limit is strict: 20 does not crash the rider, 20.5 does. A rider already down keeps his
    // timer at 100 instead of having it restarted, and the contact is reported in each case.
    const crash_case CASES[] = {
        {"exactly 20 ft/s", 20, 0, 0},
        {"above 20 ft/s", 20.5f, 0, 1},
        {"already crashed", 30, 100, 0},
    };
    for (const crash_case& c : CASES) {
        SCOPED_TRACE(c.name);
        x->crash_timer = c.crash_timer;
        dBodySetLinearVel(x->bodies[RIDER_BODY], 0, 0, -c.speed);
        EXPECT_EQ(collide_bike_with_object(x, object, nullptr, position, IDENTITY), RIDER_PART);
        if (c.expect_crashed)
            EXPECT_GT(x->crash_timer, 0);
        else
            EXPECT_EQ(x->crash_timer, c.crash_timer);
        dJointGroupEmpty(contact_joint_group);
    }
}

}  // namespace
