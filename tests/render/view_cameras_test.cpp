// The chase camera behind or round the viewed bike, the look camera that
// trackside and free cameras turn with, and the free camera's flight, over
// a small made-up terrain.
#include "render/view_cameras.h"

#include <math.h>

#include <gtest/gtest.h>
#include <ode/ode.h>

#include "core/run_state.h"
#include "tests/support/terrain_fixture.h"
#include "track/terrain.h"

namespace {

const float PI = 3.14159265f;
const int DEPTH = 3;            // a 17 x 17 grid
const float SPACING = 4.0f;     // ft: 64 ft across
const int N = 17;

void expect_orthonormal(const float m[9]) {
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            float d = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
            EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-5f) << "columns " << a << ", " << b;
        }
}

// The angle (rad) of a level direction, as atan2(x, z).
float heading_of(float x, float z) { return atan2f(x, z); }

struct view_camera_test : testing::Test {
    static void SetUpTestSuite() { dInitODE2(0); }
    void SetUp() override {
        world = dWorldCreate();
        frame = dBodyCreate(world);
        build_test_terrain(DEPTH, SPACING, nullptr);
    }
    void TearDown() override {
        dWorldDestroy(world);
        free_test_terrain();
    }
    // The bike's frame at x, y, z heading along -z turned by yaw about the
    // vertical axis, moving with the given level velocity.
    void place_frame(float x, float y, float z, float yaw, float vx, float vz) {
        dBodySetPosition(frame, x, y, z);
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 1, 0, yaw);
        dBodySetRotation(frame, r);
        dBodySetLinearVel(frame, vx, 0, vz);
    }
    chase_camera_setup follow(float distance = 10, float height = 5) {
        chase_camera_setup s = {{0, 2.52f, 0.52f}, 1, 0, distance, height, 0, 110};
        return s;
    }
    dWorldID world = nullptr;
    dBodyID frame = nullptr;
};

}   // namespace

TEST_F(view_camera_test, ground_average_weighs_the_points_in_reach) {
    // One raised vertex at grid (8, 8) = (32, 32) ft on flat ground.
    float heights[N * N] = {};
    heights[8 * N + 8] = 10.0f;
    build_test_terrain(DEPTH, SPACING, heights);
    struct average_case {
        const char* name;
        float x, z, radius, expect;
    };
    // Radius 1 at the vertex: only it lies within 1 ft, and the eight round
    // it (4 and 5.66 ft away) lie beyond the one-spacing band except the
    // four at 4 ft, whose weight is (1 + 4 - 4) / 4 = 0.25 each.
    const average_case cases[] = {
        {"a point and a weak band", 32, 32, 1, 10.0f / (1 + 4 * 0.25f)},
        {"far from the hill", 8, 8, 6, 0.0f},
        {"off the grid reads the border", -500, 32, 10, 0.0f},
    };
    for (const average_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(average_ground_height(terrain_ptr, c.x, c.z, c.radius), c.expect, 1e-4f);
    }
    // Within reach but off centre, the hill counts less than at its top.
    float at_top = average_ground_height(terrain_ptr, 32, 32, 10);
    float aside = average_ground_height(terrain_ptr, 38, 32, 10);
    EXPECT_GT(at_top, aside);
    EXPECT_GT(aside, 0.0f);
    EXPECT_TRUE(isfinite(average_ground_height(terrain_ptr, NAN, 3, 10)));
}

TEST_F(view_camera_test, the_chase_camera_follows_the_heading_then_the_travel) {
    struct chase_case {
        const char* name;
        float yaw;        // the bike's heading, turned from -z
        float vx, vz;     // its level velocity
        int rigid;
        float expect;     // the heading (atan2 x, z) from the camera toward the bike
    };
    // Heading -z (yaw 0); travel along -x, a quarter turn away.
    const float heading = heading_of(0, -1), travel = heading_of(-1, 0);
    const chase_case cases[] = {
        {"standing", 0, 0, 0, 0, heading},
        {"at 10 ft/s still the heading", 0, -10, 0, 0, heading},
        {"at 20 ft/s halfway", 0, -20, 0, 0, heading_of(-1, -1)},
        {"at 30 ft/s the travel alone", 0, -30, 0, 0, travel},
        {"at 60 ft/s the travel alone", 0, -60, 0, 0, travel},
        {"rigid keeps the heading", 0, -60, 0, 1, heading},
        {"a turned bike", PI / 2, 0, 0, 0, heading_of(-1, 0)},
    };
    for (const chase_case& c : cases) {
        SCOPED_TRACE(c.name);
        place_frame(32, 3, 32, c.yaw, c.vx, c.vz);
        chase_camera_setup s = follow();
        s.rigid = c.rigid;
        camera_pose pose;
        compute_chase_camera(frame, &s, &pose);
        dVector3 p;
        dBodyGetRelPointPos(frame, 0, 2.52, 0.52, p);
        float to_bike = heading_of((float)p[0] - pose.position[0], (float)p[2] - pose.position[2]);
        float difference = fabsf(remainderf(to_bike - c.expect, 2 * PI));
        EXPECT_LT(difference, 1e-3f) << "looks along " << to_bike;
        float level = hypotf((float)p[0] - pose.position[0], (float)p[2] - pose.position[2]);
        EXPECT_NEAR(level, 10.0f, 1e-3f) << "the distance setting, level";
        expect_orthonormal(pose.rotation);
        EXPECT_NEAR(pose.rotation[3], 0.0f, 1e-5f) << "the right axis is level";
        EXPECT_EQ(pose.field_of_view, 110.0f);
    }
}

TEST_F(view_camera_test, the_chase_camera_looks_at_the_centre_from_above_it_and_the_ground) {
    struct height_case {
        const char* name;
        float ground;       // flat ground height, ft
        float bike_y;       // the frame's height
        float height;       // the height setting
        float expect_y;
    };
    const height_case cases[] = {
        // The centre is 2.52 ft above the frame.
        {"the height setting above the centre", 0, 3, 5, 3 + 2.52f + 5},
        {"no lower than 5 ft above the ground", 20, 3, 0, 25},
        {"a bike in a hole", 0, -10, 5, 5},
    };
    for (const height_case& c : cases) {
        SCOPED_TRACE(c.name);
        float heights[N * N];
        for (float& h : heights) h = c.ground;
        build_test_terrain(DEPTH, SPACING, heights);
        place_frame(32, c.bike_y, 32, 0, 0, 0);
        chase_camera_setup s = follow(10, c.height);
        camera_pose pose;
        compute_chase_camera(frame, &s, &pose);
        EXPECT_NEAR(pose.position[1], c.expect_y, 1e-3f);
        // It looks at the centre: the centre lies along minus the back axis.
        dVector3 p;
        dBodyGetRelPointPos(frame, 0, 2.52, 0.52, p);
        float to[3] = {(float)p[0] - pose.position[0], (float)p[1] - pose.position[1], (float)p[2] - pose.position[2]};
        float length = sqrtf(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(-pose.rotation[3 * i + 2], to[i] / length, 1e-4f);
        EXPECT_GT(pose.rotation[4], 0.0f) << "the world's up stays up";
    }
}

TEST_F(view_camera_test, the_orbit_lies_along_its_angle) {
    const float angles[] = {0, PI / 2, -2.0f, PI};
    for (float a : angles) {
        SCOPED_TRACE(a);
        place_frame(32, 3, 32, 1.0f, -50, 0);   // heading and travel play no part
        chase_camera_setup s = follow(7, 2);
        s.follow = 0;
        s.orbit_angle = a;
        camera_pose pose;
        compute_chase_camera(frame, &s, &pose);
        dVector3 p;
        dBodyGetRelPointPos(frame, 0, 2.52, 0.52, p);
        EXPECT_NEAR(pose.position[0] - (float)p[0], 7 * sinf(a), 1e-3f);
        EXPECT_NEAR(pose.position[2] - (float)p[2], 7 * cosf(a), 1e-3f);
    }
}

TEST(look_camera, by_hand_the_rates_slew_toward_steer_and_shift) {
    track_camera camera = {0, 0, 0, {0, 0, 0, 0}, 90, 0};
    look_camera_input hand = {1, -1, 0, 0, {0, 0, 0}, {0, 0, 0}};
    const float tic = (float)seconds_per_tic;
    update_look_camera(&camera, &hand);
    // One tic of pi rad/s^2 toward 3 pi / 8 and -pi / 4.
    EXPECT_NEAR(camera.orientation[LOOK_YAW_RATE], PI * tic, 1e-6f);
    EXPECT_NEAR(camera.orientation[LOOK_PITCH_RATE], -PI * tic, 1e-6f);
    EXPECT_NEAR(camera.orientation[LOOK_YAW], PI * tic * tic, 1e-7f);
    for (int t = 0; t < 3 * 128; t++) update_look_camera(&camera, &hand);
    EXPECT_NEAR(camera.orientation[LOOK_YAW_RATE], 3 * PI / 8, 1e-5f);
    EXPECT_NEAR(camera.orientation[LOOK_PITCH_RATE], -PI / 4, 1e-5f);
    EXPECT_EQ(camera.orientation[LOOK_PITCH], -PI / 2) << "held at straight down";
    EXPECT_LE(fabsf(camera.orientation[LOOK_YAW]), PI) << "wrapped";
    EXPECT_EQ(camera.field_of_view, 90.0f) << "no zoom by hand";
}

TEST(look_camera, automatic_aims_at_the_target_and_a_cut_takes_it_at_once) {
    // A target 100 ft away along +x and 20 ft up, standing still.
    const float target_yaw = atan2f(100, 0), target_pitch = atan2f(20, 100);
    track_camera slewing = {0, 0, 0, {0, 0, 0, 0}, 40, 10};
    look_camera_input aim = {0, 0, 1, 0, {100, 20, 0}, {0, 0, 0}};
    for (int t = 0; t < 128 * 20; t++) update_look_camera(&slewing, &aim);
    EXPECT_NEAR(slewing.orientation[LOOK_YAW], target_yaw, 1e-3f);
    EXPECT_NEAR(slewing.orientation[LOOK_PITCH], target_pitch, 1e-3f);
    const float wanted_fov = 2 * atan2f(10, sqrtf(100 * 100 + 20 * 20)) * 180 / PI;
    EXPECT_NEAR(slewing.field_of_view, wanted_fov, 1e-3f) << "zoomed to the auto size";

    track_camera cut = {0, 0, 0, {0, 0, 0, 0}, 40, 10};
    look_camera_input switched = aim;
    switched.cut = 1;
    update_look_camera(&cut, &switched);
    EXPECT_NEAR(cut.orientation[LOOK_YAW], target_yaw, 1e-6f) << "no slewing after a cut";
    EXPECT_NEAR(cut.orientation[LOOK_PITCH], target_pitch, 1e-6f);
    EXPECT_NEAR(cut.field_of_view, wanted_fov, 1e-4f);

    // Without an auto size the field of view is left alone.
    track_camera plain = {0, 0, 0, {0, 0, 0, 0}, 40, 0};
    update_look_camera(&plain, &switched);
    EXPECT_EQ(plain.field_of_view, 40.0f);
}

TEST(look_camera, automatic_follows_a_moving_target) {
    // A target crossing in front at 40 ft/s: once caught up the camera turns
    // with it, keeping it within a small angle.
    track_camera camera = {0, 0, 0, {0, 0, 0, 0}, 60, 0};
    look_camera_input aim = {0, 0, 1, 0, {-60, 0, 50}, {40, 0, 0}};
    float worst = 0, first = 0;
    for (int t = 0; t < 4 * 128; t++) {
        update_look_camera(&camera, &aim);
        for (int i = 0; i < 3; i++) aim.target[i] += aim.velocity[i] * (float)seconds_per_tic;
        const float off = fabsf(remainderf(camera.orientation[LOOK_YAW] - atan2f(aim.target[0], aim.target[2]), 2 * PI));
        if (t == 0) first = off;
        if (t > 2 * 128) worst = fmaxf(worst, off);
    }
    EXPECT_GT(first, 0.8f) << "it starts far off";
    EXPECT_LT(worst, 0.06f) << "about a second behind its error, no more";
}

TEST_F(view_camera_test, the_free_camera_flies_its_view_and_keeps_off_the_ground) {
    track_camera camera = {32, 50, 10, {0, 0, 0, 0}, 90, 0};   // looking along +z
    float speed = 0;
    const float tic = (float)seconds_per_tic;
    fly_free_camera(&camera, &speed, 1, 0);
    EXPECT_NEAR(speed, (80 - 60) * tic, 1e-5f) << "throttle less the drag";
    for (int t = 0; t < 6 * 128; t++) fly_free_camera(&camera, &speed, 1, 0);
    EXPECT_NEAR(speed, 100.0f - 60 * tic, 1e-3f) << "top speed, less the drag of the tic";
    EXPECT_GT(camera.z, 10 + 250.0f) << "flew along its view";
    EXPECT_NEAR(camera.x, 32, 1e-3f);

    for (int t = 0; t < 128; t++) fly_free_camera(&camera, &speed, 0, 0);
    EXPECT_NEAR(speed, 100 - 60 * 129 * tic, 1e-3f) << "slowing by itself";
    for (int t = 0; t < 256; t++) fly_free_camera(&camera, &speed, 0, 0);
    EXPECT_EQ(speed, 0.0f) << "and standing without going backward";
    fly_free_camera(&camera, &speed, 0, 1);
    EXPECT_LT(speed, 0.0f) << "the brake flies it backward";

    // Diving at the flat ground: it stops 2 ft above it.
    track_camera diver = {32, 10, 32, {0, -PI / 2, 0, 0}, 90, 0};
    float dive = 100;
    for (int t = 0; t < 128; t++) fly_free_camera(&diver, &dive, 1, 0);
    EXPECT_NEAR(diver.y, 2.0f, 1e-4f);
    // Standing still, it is not moved at all, even below the ground.
    track_camera buried = {32, -5, 32, {0, 0, 0, 0}, 90, 0};
    float still = 0;
    fly_free_camera(&buried, &still, 0, 0);
    EXPECT_EQ(buried.y, -5.0f);
}
