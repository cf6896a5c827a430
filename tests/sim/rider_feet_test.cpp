#include "sim/rider_feet.h"

#include <gtest/gtest.h>

#include <math.h>

#include "rider_slot_fixture.h"
#include "sim/rider_kinematics.h"
#include "terrain_fixture.h"

namespace {

// A bike over flat ground at height 0; the rider body is moved freely.
struct feet : ::testing::Test {
    rider_slot* slot = nullptr;
    void SetUp() override {
        build_test_terrain(2, 8, nullptr);
        const float offset[3] = {32, 0, 32};
        slot = build_test_rider_slot(0, "cr125", offset);
        ASSERT_NE(slot, nullptr);
    }
    void TearDown() override {
        free_test_rider_slot(slot);
        free_test_terrain();
    }
    dBodyID rider() { return slot->bodies[RIDER_BODY]; }
    // The rider body placed so that its left hip is at (x, y, z), upright.
    void put_left_hip_at(float x, float y, float z) {
        const float* hip = get_slot_bike_model(slot)->pose_points + POSE_LEFT_HIP;
        dBodySetPosition(rider(), x - hip[0], y - hip[1], z - hip[2]);
    }
};

TEST_F(feet, foot_down_sinks_by_four_per_second_and_stops_at_zero) {
    const float starts[][2] = {{0.01f, 0}, {0, 0}, {0.5f, 0.5f - 4.0f / 128}};
    for (const auto& c : starts) {
        SCOPED_TRACE(c[0]);
        slot->foot_down = c[0];
        update_rider_feet(slot);
        EXPECT_FLOAT_EQ(slot->foot_down, c[1]);
    }
}

TEST_F(feet, riding_feet_sit_on_their_targets_moving_with_the_rider) {
    dBodySetLinearVel(rider(), 3, 0, -2);
    dBodySetAngularVel(rider(), 0, 1, 0.5f);
    update_rider_feet(slot);
    float left[3], right[3];
    compute_foot_targets(slot, left, nullptr, right, nullptr);
    const float* targets[2] = {left, right};
    const float* positions[2] = {slot->left_foot, slot->right_foot};
    const float* velocities[2] = {slot->left_foot_velocity, slot->right_foot_velocity};
    const dReal* c = dBodyGetPosition(rider());
    for (int f = 0; f < 2; f++) {
        SCOPED_TRACE(f);
        const float r[3] = {targets[f][0] - (float)c[0], targets[f][1] - (float)c[1], targets[f][2] - (float)c[2]};
        // v + w x r with v = (3, 0, -2), w = (0, 1, 0.5)
        const float expect[3] = {3 + (1 * r[2] - 0.5f * r[1]), 0.5f * r[0], -2 - r[0]};
        for (int i = 0; i < 3; i++) {
            EXPECT_FLOAT_EQ(positions[f][i], targets[f][i]);
            EXPECT_NEAR(velocities[f][i], expect[i], 1e-4f);
        }
    }
}

TEST_F(feet, a_free_foot_that_reaches_the_ground_stops_dead_above_it) {
    slot->crash_timer = 100;
    put_left_hip_at(30, 2.5f, 30);
    const float start[3] = {30, 0.26f, 30};
    for (int i = 0; i < 3; i++) slot->left_foot[i] = start[i];
    slot->left_foot_velocity[0] = 2;
    slot->left_foot_velocity[1] = -5;
    slot->left_foot_velocity[2] = 0;
    update_rider_feet(slot);
    EXPECT_FLOAT_EQ(slot->left_foot[1], 0.25f);
    EXPECT_NEAR(slot->left_foot[0], 30 + 2.0f / 128, 1e-5f) << "it moved before it landed";
    for (int i = 0; i < 3; i++) EXPECT_EQ(slot->left_foot_velocity[i], 0) << i;

    // Falling freely above the ground: gravity, then 1/16 of the speed lost.
    slot->left_foot[1] = 1.0f;
    update_rider_feet(slot);
    EXPECT_FLOAT_EQ(slot->left_foot_velocity[1], -32.0f / 128 * 0.9375f);
}

TEST_F(feet, a_crashed_foot_is_held_to_the_legs_reach_and_below_the_hips) {
    slot->crash_timer = 100;
    const bike_model* m = get_slot_bike_model(slot);
    const float reach = m->pose_points[POSE_THIGH] + m->pose_points[POSE_SHIN];
    put_left_hip_at(30, 10, 30);
    // Out to the left of and below the hip, well beyond the reach.
    slot->left_foot[0] = 25;
    slot->left_foot[1] = 6;
    slot->left_foot[2] = 30;
    for (float& v : slot->left_foot_velocity) v = 0;
    slot->left_foot_velocity[0] = -128;   // moving away: the tic adds 1 ft
    update_rider_feet(slot);
    const float dx = slot->left_foot[0] - 30, dy = slot->left_foot[1] - 10, dz = slot->left_foot[2] - 30;
    EXPECT_NEAR(sqrtf(dx * dx + dy * dy + dz * dz), reach, 1e-4f);
    const float u[3] = {dx / reach, dy / reach, dz / reach};
    const float outward = slot->left_foot_velocity[0] * u[0] + slot->left_foot_velocity[1] * u[1] +
                          slot->left_foot_velocity[2] * u[2];
    EXPECT_NEAR(outward, 0, 1e-4f) << "the hip does not move";

    // Kicked up toward the seat: back onto the plane one foot below the hips,
    // its upward speed taken away.
    slot->left_foot[0] = 30.5f;
    slot->left_foot[1] = 9.6f;
    slot->left_foot[2] = 30;
    slot->left_foot_velocity[0] = 0;
    slot->left_foot_velocity[1] = 0;
    slot->left_foot_velocity[2] = 0;
    update_rider_feet(slot);
    EXPECT_NEAR(slot->left_foot[1], 9, 1e-4f);
    EXPECT_NEAR(slot->left_foot[0], 30.5f, 1e-4f);
    EXPECT_NEAR(slot->left_foot_velocity[1], 0, 1e-4f);
}

TEST_F(feet, point_limits_take_the_bodys_speed_along_the_correction) {
    dBodySetPosition(rider(), 0, 0, 0);
    dBodySetLinearVel(rider(), 1, 2, 3);
    struct limit_case {
        const char* name;
        float point[3], velocity[3], expect_point[3], expect_velocity[3];
    };
    const limit_case sphere[] = {
        {"inside: untouched", {0, 2, 0}, {5, 5, 5}, {0, 2, 0}, {5, 5, 5}},
        {"5 ft out: onto the 3 ft sphere", {0, 5, 0}, {4, 9, 4}, {0, 3, 0}, {4, 2, 4}},
    };
    const float anchor[3] = {0, 0, 0};
    for (const limit_case& c : sphere) {
        SCOPED_TRACE(c.name);
        float p[3] = {c.point[0], c.point[1], c.point[2]};
        float v[3] = {c.velocity[0], c.velocity[1], c.velocity[2]};
        limit_point_distance(rider(), anchor, 3, p, v);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(p[i], c.expect_point[i], 1e-5f);
            EXPECT_NEAR(v[i], c.expect_velocity[i], 1e-5f);
        }
    }
    const limit_case plane[] = {
        {"on the normal's side: untouched", {1, -2, 1}, {0, 7, 0}, {1, -2, 1}, {0, 7, 0}},
        {"behind: onto the plane", {1, 0.5f, 1}, {6, 7, 8}, {1, -1, 1}, {6, 2, 8}},
    };
    const float plane_point[3] = {0, -1, 0};
    const float down[3] = {0, -1, 0};
    for (const limit_case& c : plane) {
        SCOPED_TRACE(c.name);
        float p[3] = {c.point[0], c.point[1], c.point[2]};
        float v[3] = {c.velocity[0], c.velocity[1], c.velocity[2]};
        keep_point_above_plane(rider(), plane_point, down, p, v);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(p[i], c.expect_point[i], 1e-5f);
            EXPECT_NEAR(v[i], c.expect_velocity[i], 1e-5f);
        }
    }
}

}   // namespace
