#include "sim/bike_collision.h"

#include "core/sort.h"
#include "sim/physics_world.h"
#include "tests/support/contact_fixture.h"
#include "tests/support/rider_slot_fixture.h"
#include "tests/support/terrain_fixture.h"
#include "track/object_grid.h"
#include "track/race_clock.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <math.h>
#include <iterator>
#include <vector>

namespace {

collision_sphere make_sphere(float radius, float x = 0, float y = 0, float z = 0) {
    return {{x, y, z}, radius, 1, 25000, 2500};
}

// A cr125 with its wheel records over a flat terrain 0 high (extent 16 ft),
// moved to stand in its middle; the wheels rest 0.08 ft deep.
struct bike_ground_test : ::testing::Test {
    rider_slot* slot = nullptr;
    void SetUp() override {
        build_test_terrain(2, 2.0f, nullptr);
        const float offset[3] = {8, 0, 4};
        slot = build_test_rider_slot(0, "cr125", offset);
        set_test_wheel_contacts(slot);
        open_contact_world();
    }
    void TearDown() override {
        close_contact_world();
        free_test_rider_slot(slot);
        free_test_terrain();
    }
    collision_shape* ball(float radius) {
        collision_sphere s = make_sphere(radius);
        return make_test_shape(&s, 1);
    }
};

TEST_F(bike_ground_test, arcade_physics_loses_grip_with_the_lean) {
    struct lean_case { int arcade; float lean, factor; };
    const lean_case CASES[] = {
        {0, 0.6f, 1},
        {1, 0, 1},
        {1, 0.3f, 1 - 0.375f * 4 * 0.3f / (float)M_PI},
        {1, -0.3f, 1 - 0.375f * 4 * 0.3f / (float)M_PI},
        {1, (float)M_PI / 4, 0.625f},
        {1, 1.2f, 0.625f},
    };
    for (const lean_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.arcade) + " at " + std::to_string(c.lean));
        slot->arcade_physics = c.arcade;
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, c.lean);
        dBodySetRotation(slot->bodies[FRAME_BODY], r);
        EXPECT_NEAR(get_ground_friction_factor(slot), c.factor, 1e-5f);
    }
}

TEST_F(bike_ground_test, the_wheels_and_the_frame_on_the_ground_are_not_a_fall_the_other_parts_are) {
    struct part_case { const char* name; int body; float radius; int was_down, expect_down; };
    const part_case CASES[] = {
        {"wheels only", -1, 0, 0, 0},
        {"frame", FRAME_BODY, 2.1f, 0, 0},
        {"fork upper", FORK_UPPER_BODY, 3.0f, 0, 1},
        {"fork lower", FORK_LOWER_BODY, 1.9f, 0, 1},
        {"swingarm", SWINGARM_BODY, 1.5f, 0, 1},
        {"rider", RIDER_BODY, 4.6f, 0, 1},
        {"swingarm of a bike the line learning marked", SWINGARM_BODY, 1.5f, 2, 2},
    };
    for (const part_case& c : CASES) {
        SCOPED_TRACE(c.name);
        collision_shape** shapes[RIDER_BODY_COUNT] = {&slot->frame_shape,    nullptr,
                                                      nullptr,               &slot->fork_upper_shape,
                                                      &slot->fork_lower_shape, &slot->swingarm_shape,
                                                      &slot->rider_shape};
        for (collision_shape** s : shapes)
            if (s) *s = nullptr;
        if (c.body >= 0) *shapes[c.body] = ball(c.radius);
        slot->down_flag = c.was_down;
        EXPECT_NE(collide_bike_with_terrain(slot), 0);
        EXPECT_EQ(slot->down_flag, c.expect_down);
        EXPECT_GT(slot->front_contact.depth, 0);
        EXPECT_GT(slot->rear_contact.depth, 0);
        dJointGroupEmpty(contact_joint_group);
    }
    // Lifted clear, nothing touches: how a new bike is placed.
    const float up[3] = {0, 1, 0};
    for (dBodyID body : slot->bodies) {
        const dReal* p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + up[0], p[1] + up[1], p[2] + up[2]);
    }
    slot->rider_shape = nullptr;
    EXPECT_EQ(collide_bike_with_terrain(slot), 0);
    EXPECT_EQ(slot->front_contact.depth, 0);
}

TEST_F(bike_ground_test, a_rider_upside_down_on_the_ground_crashes_when_sliding_faster_than_5_ft_s) {
    struct rider_case { const char* name; float speed; int upside_down, crashes; };
    const rider_case CASES[] = {
        {"upside down at 6 ft/s", 6, 1, 1},
        {"upside down at 4 ft/s", 4, 1, 0},
        {"upright at 6 ft/s", 6, 0, 0},
    };
    slot->rider_shape = ball(0.5f);
    dBodyID rider = slot->bodies[RIDER_BODY];
    for (const rider_case& c : CASES) {
        SCOPED_TRACE(c.name);
        slot->crash_timer = 0;
        dBodySetPosition(rider, 8, 0.3, 8);
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, c.upside_down ? M_PI : 0);
        dBodySetRotation(rider, r);
        dBodySetLinearVel(rider, c.speed, 0, 0);
        collide_bike_with_terrain(slot);
        EXPECT_EQ(slot->crash_timer > 0, c.crashes == 1);
        dJointGroupEmpty(contact_joint_group);
    }
}

TEST(rider_speed_order, the_fastest_frame_sorts_first_and_equal_speeds_compare_equal) {
    const float origin[3] = {0, 0, 0};
    rider_slot* slots[3];
    const float speeds[3] = {4, 9, 6};
    for (int i = 0; i < 3; i++) {
        slots[i] = build_test_rider_slot(i, "cr125", origin);
        dBodySetLinearVel(slots[i]->bodies[FRAME_BODY], 0, speeds[i], 0);
    }
    rider_slot* order[3] = {slots[0], slots[1], slots[2]};
    heapsort(order, 3, sizeof order[0], compare_rider_speed);
    EXPECT_EQ(order[0], slots[1]);
    EXPECT_EQ(order[1], slots[2]);
    EXPECT_EQ(order[2], slots[0]);
    dBodySetLinearVel(slots[2]->bodies[FRAME_BODY], 9, 0, 0);   // as fast, another way
    EXPECT_EQ(compare_rider_speed(&slots[1], &slots[2]), 0);
    for (rider_slot* s : slots) free_test_rider_slot(s);
}

// Heapsort is not stable: riders of equal speed come out in an order of its
// own, which the pair pass then follows. The sort that reads each speed once
// leaves every list, ties and all, exactly as heapsort with the comparison.
TEST(rider_speed_order, the_sort_that_reads_each_speed_once_leaves_the_order_of_heapsort) {
    const float origin[3] = {0, 0, 0};
    const float speeds[12] = {5, 3, 5, 9, 0, 3, 9, 1, 5, 7, 0, 2};
    rider_slot* slots[12];
    for (int i = 0; i < 12; i++) {
        slots[i] = build_test_rider_slot(i, "cr125", origin);
        // Equal speeds in different directions.
        const float v = speeds[i];
        if (i % 2)
            dBodySetLinearVel(slots[i]->bodies[FRAME_BODY], v, 0, 0);
        else
            dBodySetLinearVel(slots[i]->bodies[FRAME_BODY], 0, 0, -v);
    }
    for (int count = 0; count <= 12; count++) {
        SCOPED_TRACE(testing::Message() << count << " riders");
        std::vector<rider_slot*> expected(slots, slots + count), sorted(slots, slots + count);
        if (count) heapsort(expected.data(), count, sizeof expected[0], compare_rider_speed);
        sort_riders_by_speed(sorted.data(), count);
        EXPECT_EQ(sorted, expected);
    }
    for (rider_slot* s : slots) free_test_rider_slot(s);
}

// A bike high over a sunken terrain of extent 64 ft, its frame a ball of
// radius 0.5 at the frame body; statues are balls placed around it.
struct bike_object_test : ::testing::Test {
    rider_slot* slot = nullptr;
    float frame[3] = {};
    void SetUp() override {
        int n = 33;
        std::vector<float> heights(n * n, -50.0f);
        build_test_terrain(4, 2.0f, heights.data());
        create_vector(&track.statues, sizeof(statue));
        race_state.current_tic = 300;
        const float origin[3] = {0, 0, 0};
        slot = build_test_rider_slot(0, "cr125", origin);
        // The frame at the corner where four grid cells meet.
        const dReal* p = dBodyGetPosition(slot->bodies[FRAME_BODY]);
        float shift[3] = {32 - (float)p[0], 0, 32.2f - (float)p[2]};
        for (dBodyID body : slot->bodies) {
            const dReal* q = dBodyGetPosition(body);
            dBodySetPosition(body, q[0] + shift[0], q[1], q[2] + shift[2]);
        }
        p = dBodyGetPosition(slot->bodies[FRAME_BODY]);
        for (int i = 0; i < 3; i++) frame[i] = (float)p[i];
        open_contact_world();
        collision_sphere s = make_sphere(0.5f);
        slot->frame_shape = make_test_shape(&s, 1);
    }
    void TearDown() override {
        close_contact_world();
        free_test_rider_slot(slot);
        free_vector(&track.statues);
        for (auto& row : track.object_grid)
            for (vector& cell : row) free_vector(&cell);
        free_object_grid_scratch();
        free_test_terrain();
    }
    int add(float x, float y, float z, collision_shape* shape, float face_camera = 0, float turn = 0) {
        statue s = {};
        s.x = x;
        s.y = y;
        s.z = z;
        s.shape = shape;
        s.face_camera_distance = face_camera;
        s.rotation[0][0] = s.rotation[2][2] = cosf(turn);
        s.rotation[0][2] = sinf(turn);
        s.rotation[2][0] = -sinf(turn);
        s.rotation[1][1] = 1;
        append_vector(&track.statues, &s);
        insert_object_in_grid(track.statues.count - 1);
        return track.statues.count - 1;
    }
    statue* get(int i) { return (statue*)get_vector_item(&track.statues, i); }
};

TEST_F(bike_object_test, a_statue_in_several_cells_is_tested_once_and_records_the_tic) {
    collision_sphere big = make_sphere(1.0f);
    int touching = add(frame[0], frame[1], frame[2] - 1.2f, make_test_shape(&big, 1));   // four cells
    int near = add(frame[0] + 4, frame[1], frame[2], make_test_shape(&big, 1));          // near, not touching
    int shapeless = add(frame[0], frame[1], frame[2], nullptr);
    ASSERT_EQ(get(touching)->last_contact_tic, 0);
    int joints = dBodyGetNumJoints(slot->bodies[FRAME_BODY]);
    collide_rider_with_objects(slot);
    EXPECT_EQ(dBodyGetNumJoints(slot->bodies[FRAME_BODY]), joints + 1);
    EXPECT_EQ(get(touching)->last_contact_tic, 300);
    EXPECT_EQ(get(near)->last_contact_tic, 0);
    EXPECT_EQ(get(shapeless)->last_contact_tic, 0);
}

// A bike that passes through keeps its ground but goes through a statue it
// stands in: no joint, no tic.
TEST_F(bike_object_test, a_bike_that_passes_through_goes_through_objects) {
    collision_sphere big = make_sphere(1.0f);
    const int touching = add(frame[0], frame[1], frame[2] - 1.2f, make_test_shape(&big, 1));
    slot->passes_through = 1;
    const int joints = dBodyGetNumJoints(slot->bodies[FRAME_BODY]);
    collide_rider_with_objects(slot);
    EXPECT_EQ(dBodyGetNumJoints(slot->bodies[FRAME_BODY]), joints) << "no joint holds it";
    EXPECT_EQ(get(touching)->last_contact_tic, 0) << "nothing was touched";
    slot->passes_through = 0;
    collide_rider_with_objects(slot);
    EXPECT_EQ(dBodyGetNumJoints(slot->bodies[FRAME_BODY]), joints + 1);
    EXPECT_EQ(get(touching)->last_contact_tic, 300) << "once it no longer passes, the statue holds it again";
}

TEST_F(bike_object_test, a_statue_that_faces_the_camera_collides_unrotated) {
    // The ball sits 3 ft along the statue's own x; half a turn puts it on the other side.
    collision_sphere off_centre = make_sphere(0.5f, 3, 0, 0);
    struct facing_case { const char* name; float face_camera; int touches; };
    const facing_case CASES[] = {{"turned", 0, 0}, {"facing the camera", 10, 1}};
    for (const facing_case& c : CASES) {
        SCOPED_TRACE(c.name);
        int i = add(frame[0] - 3.5f, frame[1], frame[2], make_test_shape(&off_centre, 1), c.face_camera, (float)M_PI);
        collide_rider_with_objects(slot);
        EXPECT_EQ(get(i)->last_contact_tic == 300, c.touches == 1);
        dJointGroupEmpty(contact_joint_group);
    }
}

TEST_F(bike_object_test, a_bike_in_the_outer_eighth_sees_only_the_border_cells) {
    collision_sphere big = make_sphere(1.0f);
    // Both statues touch the frame once it stands in the corner; one is
    // listed in the border cell, the other only in the cell beside it.
    for (dBodyID body : slot->bodies) {
        const dReal* q = dBodyGetPosition(body);
        dBodySetPosition(body, q[0] - frame[0] + 2, q[1], q[2] - frame[2] + 2);
    }
    int border = add(2, frame[1], 3.2f, make_test_shape(&big, 1));
    int beside = add(2, frame[1], 3.2f, make_test_shape(&big, 1));
    // Move the second one's listing to the next cell, as if it stood there.
    vector* corner = &track.object_grid[0][0];
    corner->count = 1;
    append_vector(&track.object_grid[0][1], &beside);
    collide_rider_with_objects(slot);
    EXPECT_EQ(get(border)->last_contact_tic, 300);
    EXPECT_EQ(get(beside)->last_contact_tic, 0);
}

// Where each part reaches: the rider thrown 10 ft from his bike meets what
// he lies against and the front tyre meets what only its torus reaches, so
// the bike's bound that passes objects over must hold both; the same
// objects beyond that reach are touched by nothing. Every object goes
// through the part tests (the reference) or only those the bound keeps, with
// the same contacts, joints and tics either way.
TEST_F(bike_object_test, the_bikes_bound_passes_over_only_objects_that_no_part_reaches) {
    collision_sphere rider_ball = make_sphere(0.5f);
    slot->rider_shape = make_test_shape(&rider_ball, 1);
    set_test_wheel_contacts(slot);
    dBodySetPosition(slot->bodies[RIDER_BODY], frame[0] + 10, frame[1], frame[2]);
    const dReal* w = dBodyGetPosition(slot->front_contact.body);
    const float tread = slot->front_contact.radius + slot->front_contact.tube_radius;
    collision_sphere small = make_sphere(0.2f);
    struct object_case { const char* name; float at[3]; int touches; };
    const object_case CASES[] = {
        {"against the thrown rider", {frame[0] + 10.6f, frame[1], frame[2]}, 1},
        {"just beyond the thrown rider", {frame[0] + 10.8f, frame[1], frame[2]}, 0},
        {"under the front tyre", {(float)w[0], (float)w[1] - tread - 0.1f, (float)w[2]}, 1},
        {"just below the front tyre", {(float)w[0], (float)w[1] - tread - 0.3f, (float)w[2]}, 0},
    };
    for (const object_case& c : CASES) add(c.at[0], c.at[1], c.at[2], make_test_shape(&small, 1));
    std::vector<int> joints[2], tics[2];
    for (int reference = 1; reference >= 0; reference--) {
        test_every_track_object = reference;
        dJointGroupEmpty(contact_joint_group);
        for (int i = 0; i < track.statues.count; i++) get(i)->last_contact_tic = 0;
        slot->front_contact.depth = 0;
        collide_rider_with_objects(slot);
        for (dBodyID body : slot->bodies) joints[reference].push_back(dBodyGetNumJoints(body));
        for (int i = 0; i < track.statues.count; i++) tics[reference].push_back(get(i)->last_contact_tic);
    }
    test_every_track_object = 0;
    EXPECT_EQ(joints[0], joints[1]);
    for (int i = 0; i < (int)std::size(CASES); i++) {
        SCOPED_TRACE(CASES[i].name);
        EXPECT_EQ(tics[0][i], tics[1][i]);
        EXPECT_EQ(tics[1][i] == 300, CASES[i].touches == 1);
    }
}

}  // namespace

// What a bike would meet once it no longer passes through: a statue it
// stands in or that lies under a tyre, and another bike whose part it
// touches, unless that bike passes through itself or is history-driven,
// which the pair pass leaves out. The question makes and records nothing:
// no joint, no tic, no collision tic, and the tyre's contact as it was.
TEST_F(bike_object_test, a_clear_bike_touches_no_object_and_no_bike_that_would_meet_it) {
    set_test_wheel_contacts(slot);
    const dReal* w = dBodyGetPosition(slot->front_contact.body);
    const float tread = slot->front_contact.radius + slot->front_contact.tube_radius;
    const float under_tyre[3] = {(float)w[0], (float)w[1] - tread - 0.1f, (float)w[2]};
    const float origin[3] = {0, 0, 0};
    rider_slot* other = build_test_rider_slot(1, "cr125", origin);
    collision_sphere ball = make_sphere(0.5f), small = make_sphere(0.2f);
    other->frame_shape = make_test_shape(&ball, 1);
    rider_slots[0] = slot;
    rider_slots[1] = other;
    const float FAR = 40;   // ft: the other bike where nothing of it reaches
    // The joints on each body of both bikes.
    auto count_joints = [&] {
        std::vector<int> joints;
        for (const rider_slot* s : {slot, other})
            for (dBodyID body : s->bodies) joints.push_back(dBodyGetNumJoints(body));
        return joints;
    };
    struct clear_case {
        const char* name;
        float statue[3];   // from the frame; none when x is FAR
        float other_x;     // the other frame from this one, along x
        int other_passes, other_kind, clear;
    };
    const clear_case CASES[] = {
        {"nothing near", {FAR, 0, 0}, FAR, 0, LOCAL_RIDER, 1},
        {"standing in a statue", {0, 0, 0}, FAR, 0, LOCAL_RIDER, 0},
        {"a statue under the front tyre",
         {under_tyre[0] - frame[0], under_tyre[1] - frame[1], under_tyre[2] - frame[2]}, FAR, 0, LOCAL_RIDER, 0},
        {"a statue just apart", {0.8f, 0, 0}, FAR, 0, LOCAL_RIDER, 1},
        {"against another bike", {FAR, 0, 0}, 0.9f, 0, LOCAL_RIDER, 0},
        {"just apart from another bike", {FAR, 0, 0}, 1.1f, 0, LOCAL_RIDER, 1},
        {"against a bike that passes through", {FAR, 0, 0}, 0.9f, 1, LOCAL_RIDER, 1},
        {"against a robot", {FAR, 0, 0}, 0.9f, 0, ROBOT_RIDER, 0},
        {"against a history-driven bike", {FAR, 0, 0}, 0.9f, 0, HISTORY_RIDER, 1},
    };
    for (const clear_case& c : CASES) {
        SCOPED_TRACE(c.name);
        track.statues.count = 0;
        rebuild_object_grid();
        if (c.statue[0] != FAR)
            add(frame[0] + c.statue[0], frame[1] + c.statue[1], frame[2] + c.statue[2], make_test_shape(&small, 1));
        dBodySetPosition(other->bodies[FRAME_BODY], frame[0] + c.other_x, frame[1], frame[2]);
        other->passes_through = c.other_passes;
        rider_slot_kinds[1] = c.other_kind;
        slot->front_contact.depth = 0;
        slot->last_collision_tic = other->last_collision_tic = -1;
        const std::vector<int> joints = count_joints();
        EXPECT_EQ(is_bike_clear(slot), c.clear);
        EXPECT_EQ(count_joints(), joints) << "no joint made";
        if (track.statues.count) {
            EXPECT_EQ(get(0)->last_contact_tic, 0) << "no tic recorded";
        }
        EXPECT_EQ(slot->last_collision_tic, -1);
        EXPECT_EQ(other->last_collision_tic, -1);
        EXPECT_EQ(slot->front_contact.depth, 0) << "the tyre's contact as it was";
    }
    rider_slots[0] = rider_slots[1] = nullptr;
    rider_slot_kinds[1] = LOCAL_RIDER;
    free_test_rider_slot(other);
}
