// The camera maths of the trackside, keyframe and first-person views.
#include "render/camera_views.h"

#include <math.h>

#include <gtest/gtest.h>
#include <ode/ode.h>

#include "core/start_options.h"
#include "track/cameras.h"

namespace {

const float PI = 3.14159265f;

void expect_near3(const float* got, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(got[0], x, tolerance);
    EXPECT_NEAR(got[1], y, tolerance);
    EXPECT_NEAR(got[2], z, tolerance);
}

// The matrix is stored row by row, so column a is m[a], m[3 + a], m[6 + a]. A column's dot product
// with itself must be 1, and with another column 0.
void expect_orthonormal(const float m[9]) {
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            float d = m[a] * m[b] + m[3 + a] * m[3 + b] + m[6 + a] * m[6 + b];
            EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-5f) << "columns " << a << ", " << b;
        }
}

TEST(camera_angles, view_direction_follows_heading_and_pitch) {
    struct angles {
        float pitch, heading;
    };
    const angles CASES[] = {{0, 0}, {0.3f, 0}, {0, PI / 2}, {-0.4f, 2.0f}, {1.2f, -2.5f}};
    for (const angles& c : CASES) {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " heading " << c.heading);
        float m[9];
        set_camera_from_angles(m, c.pitch, c.heading);
        expect_orthonormal(m);
        // The camera looks along minus its back axis (the third column).
        float view[3] = {-m[2], -m[5], -m[8]};
        // Heading 0 looks along +z and a positive pitch looks up: pitch 0 with heading PI / 2
        // gives (1, 0, 0).
        expect_near3(view, cosf(c.pitch) * sinf(c.heading), sinf(c.pitch), cosf(c.pitch) * cosf(c.heading));
        EXPECT_NEAR(m[3], 0.0f, 1e-6f) << "the right axis stays level";
    }
}

TEST(camera_angles, quaternion_matrices) {
    const float h = sqrtf(0.5f);
    struct rotation {
        const char* name;
        float w, x, y, z;
        float m[9];
    };
    // w comes first here, while a camera_key stores it last. A quarter turn has the cosine and
    // sine of 45 degrees, both h, as w and as the axis part; a half turn has w = 0.
    const rotation CASES[] = {
        {"identity", 1, 0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"quarter turn about y", h, 0, h, 0, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
        {"quarter turn about x", h, h, 0, 0, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        {"half turn about z", 0, 0, 0, 1, {-1, 0, 0, 0, -1, 0, 0, 0, 1}},
    };
    for (const rotation& c : CASES) {
        SCOPED_TRACE(c.name);
        float m[9];
        set_matrix_from_quaternion(m, c.w, c.x, c.y, c.z);
        for (int i = 0; i < 9; i++) EXPECT_NEAR(m[i], c.m[i], 1e-6f) << "element " << i;
    }
}

TEST(trackside_camera, selection_falls_back_to_the_free_camera) {
    const track_camera cameras[2] = {{1, 2, 3, {0.5f, -0.25f, 0, 0}, 40, 0}, {4, 5, 6, {0, 0, 0, 0}, 60, 0}};
    const track_camera free_camera = {0, 0, 0, {0, 0, 0, 0}, 90, 0};
    struct choice {
        int selected;
        const track_camera* camera;
    };
    // Below 0, or from the count upward, the free camera stands in. Pointers are compared, so the
    // chosen camera must be returned in place and not as a copy.
    const choice CASES[] = {{0, &cameras[0]}, {1, &cameras[1]}, {-1, &free_camera}, {2, &free_camera}, {-7, &free_camera}};
    for (const choice& c : CASES) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected);
        EXPECT_EQ(get_view_camera(cameras, 2, c.selected, &free_camera), c.camera);
    }
    EXPECT_EQ(get_view_camera(nullptr, 0, 0, &free_camera), &free_camera) << "a track without cameras";

    camera_pose pose;
    // cameras[0] stores yaw 0.5 before pitch -0.25, the reverse of the argument order of
    // set_camera_from_angles.
    compute_track_camera(&cameras[0], &pose);
    expect_near3(pose.position, 1, 2, 3);
    EXPECT_EQ(pose.field_of_view, 40.0f);
    float expected[9];
    set_camera_from_angles(expected, -0.25f, 0.5f);   // pitch, then yaw (heading)
    for (int i = 0; i < 9; i++) EXPECT_EQ(pose.rotation[i], expected[i]) << "element " << i;
}

camera_key make_key(int tic, float x, float y, float z, float fov = 90.0f) {
    return camera_key{{x, y, z}, {0, 0, 0, 1}, fov, tic};
}

// A key turned by heading about the vertical, as the free camera records it.
camera_key make_turned_key(int tic, float heading) {
    // Half the heading goes into the quaternion, with w last; a heading of 0 gives the same {0, 0,
    // 0, 1} as make_key.
    return camera_key{{0, 0, 0}, {0, sinf(heading / 2), 0, cosf(heading / 2)}, 90.0f, tic};
}

TEST(keyframe_camera, two_keys_meet_at_the_midpoint_and_sit_at_their_ends) {
    const camera_key keys[2] = {make_key(100, 0, 0, 0, 60), make_key(200, 10, 20, -4, 100)};
    struct moment {
        int tic;
        float x, y, z, fov;
    };
    // Outside the keys the nearest one holds, as at tics 50 and 1000. Tic 150 is half way: x is 5
    // of 10, and the field of view is 80, between 60 and 100.
    const moment CASES[] = {{50, 0, 0, 0, 60},     {100, 0, 0, 0, 60},      {150, 5, 10, -2, 80},
                            {200, 10, 20, -4, 100}, {1000, 10, 20, -4, 100}};
    for (const moment& c : CASES) {
        SCOPED_TRACE(testing::Message() << "tic " << c.tic);
        camera_pose pose;
        compute_keyframe_camera(keys, 2, c.tic, &pose);
        expect_near3(pose.position, c.x, c.y, c.z);
        EXPECT_NEAR(pose.field_of_view, c.fov, 1e-4f);
    }
}

TEST(keyframe_camera, steady_motion_between_unevenly_spaced_keys_stays_steady) {
    // x = tic / 10 at every key: the tangents scaled to the spacing keep the
    // path on that line between inner keys of any spacing (the first and last
    // stretch start or end at rest).
    const camera_key keys[4] = {make_key(0, 0, 0, 0), make_key(100, 10, 0, 0), make_key(300, 30, 0, 0),
                                make_key(350, 35, 0, 0)};
    // These tics lie in the inner stretch from 100 to 300, whose neighbours last 100 and 50 tics.
    // At 250 x must be 25; tangents that ignored the spacing would bend the path off the line.
    for (int tic : {100, 150, 250, 299}) {
        SCOPED_TRACE(testing::Message() << "tic " << tic);
        camera_pose pose;
        compute_keyframe_camera(keys, 4, tic, &pose);
        EXPECT_NEAR(pose.position[0], tic / 10.0f, 1e-4f);
    }
}

TEST(keyframe_camera, keys_of_one_tic_jump_to_the_second) {
    const camera_key keys[3] = {make_key(0, 0, 0, 0), make_key(100, 10, 0, 0), make_key(100, 50, 0, 0)};
    camera_pose pose;
    compute_keyframe_camera(keys, 3, 99, &pose);
    EXPECT_GT(pose.position[0], 9.0f);
    EXPECT_LT(pose.position[0], 10.0f);
    // From tic 100 on the second key of that tic counts. The stretch between the two has zero
    // length, so it must not be divided by.
    compute_keyframe_camera(keys, 3, 100, &pose);
    EXPECT_FLOAT_EQ(pose.position[0], 50.0f);
}

TEST(keyframe_camera, a_key_rotation_matches_the_trackside_rotation) {
    for (float heading : {0.0f, 0.7f, -2.0f}) {
        SCOPED_TRACE(testing::Message() << "heading " << heading);
        // An unturned key looks along +z, like set_camera_from_angles at heading 0, whereas
        // set_matrix_from_quaternion turns an unturned quaternion into the identity, which looks
        // along -z. The keyframe code has to bridge that half turn.
        const camera_key key = make_turned_key(0, heading);
        camera_pose pose;
        compute_keyframe_camera(&key, 1, 0, &pose);
        float expected[9];
        set_camera_from_angles(expected, 0.0f, heading);
        for (int i = 0; i < 9; i++) EXPECT_NEAR(pose.rotation[i], expected[i], 1e-5f) << "element " << i;
    }
}

TEST(keyframe_camera, a_negated_quaternion_takes_the_same_path) {
    camera_key keys[3] = {make_turned_key(0, 0.2f), make_turned_key(100, 0.8f), make_turned_key(200, 1.4f)};
    camera_pose plain, flipped;
    compute_keyframe_camera(keys, 3, 50, &plain);
    // A quaternion and its negative are the same rotation, but blending the stored numbers without
    // matching their signs would swing the long way round.
    for (float& c : keys[0].rotation) c = -c;
    compute_keyframe_camera(keys, 3, 50, &flipped);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(flipped.rotation[i], plain.rotation[i], 1e-5f) << "element " << i;
    // Between headings 0.2 and 0.8, not swung the long way round.
    float heading = atan2f(-plain.rotation[2], -plain.rotation[8]);
    // The view's x and z are the sine and cosine of the heading, so atan2f of the negated back
    // axis recovers it.
    EXPECT_GT(heading, 0.2f);
    EXPECT_LT(heading, 0.8f);
}

TEST(keyframe_camera, keys_from_a_damaged_file_are_repaired) {
    const float NAN_F = nanf("");
    struct damage {
        const char* name;
        camera_key key;
        float x, fov;
    };
    const damage CASES[] = {
        {"a good key", {{1, 2, 3}, {0, 0, 0, 1}, 45, 0}, 1, 45},
        {"a position not a number", {{NAN_F, 2, 3}, {0, 0, 0, 1}, 45, 0}, 0, 45},
        {"a position far beyond any track", {{1e30f, 2, 3}, {0, 0, 0, 1}, 45, 0}, 0, 45},
        {"a null quaternion", {{1, 2, 3}, {0, 0, 0, 0}, 45, 0}, 1, 45},
        {"an infinite quaternion", {{1, 2, 3}, {INFINITY, 0, 0, 1}, 45, 0}, 1, 45},
        {"a field of view not a number", {{1, 2, 3}, {0, 0, 0, 1}, NAN_F, 0}, 1, 90},
        {"a field of view of 0", {{1, 2, 3}, {0, 0, 0, 1}, 0, 0}, 1, KEY_MIN_FIELD_OF_VIEW},
        {"a field of view of 1000", {{1, 2, 3}, {0, 0, 0, 1}, 1000, 0}, 1, KEY_MAX_FIELD_OF_VIEW},
    };
    // Damage is mended part by part: a bad position sets x to 0 but leaves the field of view, a
    // field of view that is no number becomes 90, and one out of range goes to the nearer limit.
    for (const damage& c : CASES) {
        SCOPED_TRACE(c.name);
        camera_key k = c.key;
        bool good = is_valid_camera_key(&k);
        EXPECT_EQ(repair_camera_key(&k), good ? 0 : 1);
        EXPECT_TRUE(is_valid_camera_key(&k));
        EXPECT_EQ(k.position[0], c.x);
        EXPECT_EQ(k.field_of_view, c.fov);

        // Played among good keys, the camera stays finite and turned by a rotation.
        const camera_key keys[3] = {make_key(0, 0, 0, 0), c.key, make_key(200, 5, 0, 0)};
        camera_key timed[3] = {keys[0], keys[1], keys[2]};
        // The raw key goes in, not the mended k, so compute_keyframe_camera has to cope with
        // damage itself. At tic 100 the key starts the stretch that tic 150 falls into.
        timed[1].tic = 100;
        camera_pose pose;
        compute_keyframe_camera(timed, 3, 150, &pose);
        for (float v : pose.position) EXPECT_TRUE(isfinite(v));
        EXPECT_TRUE(isfinite(pose.field_of_view));
        expect_orthonormal(pose.rotation);
    }
}

TEST(keyframe_camera, keys_out_of_order_or_far_apart_stay_finite) {
    camera_pose empty;
    // With no keys the null pointer must not be read, yet the pose still has to be filled in.
    compute_keyframe_camera(nullptr, 0, 100, &empty);
    expect_near3(empty.position, 0, 0, 0);
    expect_orthonormal(empty.rotation);

    const camera_key keys[4] = {make_key(500, 0, 0, 0), make_key(-2000000000, 10, 0, 0),
                                make_key(2000000000, 20, 0, 0), make_key(100, 30, 0, 0)};
    // Neighbouring keys are up to 4,000,000,000 tics apart, more than a 32-bit int holds, so the
    // spacing needs a wider type. The checks ask for finite positions and proper rotations, not
    // for a certain place.
    for (int tic : {-2100000000, 0, 300, 600, 2100000000}) {
        SCOPED_TRACE(testing::Message() << "tic " << tic);
        camera_pose pose;
        compute_keyframe_camera(keys, 4, tic, &pose);
        for (float v : pose.position) EXPECT_TRUE(isfinite(v));
        expect_orthonormal(pose.rotation);
    }
}

class body_camera : public testing::Test {
protected:
    // ODE is initialised once for the group, while world and body are new for each test.
    // dWorldDestroy frees the body too.
    static void SetUpTestSuite() { dInitODE2(0); }
    void SetUp() override {
        reset_start_options();
        world = dWorldCreate();
        body = dBodyCreate(world);
        dBodySetPosition(body, 10, 20, 30);
    }
    void TearDown() override { dWorldDestroy(world); }
    // The body pitched nose-up by angle about its x axis.
    void pitch_body(float angle) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, 1, 0, 0, angle);
        dBodySetRotation(body, r);
    }
    dWorldID world = nullptr;
    dBodyID body = nullptr;
};

TEST_F(body_camera, eye_rises_from_the_hips_to_the_shoulders) {
    struct height {
        float h, y, z;
    };
    const height CASES[] = {{0, 0.5f, -0.4f}, {1, 1.05838f, -1.19337f}, {0.5f, 0.77919f, -0.796685f}};
    // The eye moves in a straight line between the two ends: at 0.5, y is (0.5 + 1.05838) / 2 =
    // 0.77919. The body is level, so the offsets add directly to its position.
    for (const height& c : CASES) {
        SCOPED_TRACE(testing::Message() << "height " << c.h);
        first_person_settings s = {c.h, 0, 0, 110};
        steady_camera_state state = {};
        camera_pose pose;
        compute_body_camera(body, &s, 1.0, &state, &pose);
        expect_near3(pose.position, 10, 20 + c.y, 30 + c.z);
        EXPECT_EQ(pose.field_of_view, 110.0f);
    }
}

TEST_F(body_camera, without_steadying_the_view_is_the_body_tilted_by_the_angle) {
    pitch_body(0.3f);
    const dReal* r = dBodyGetRotation(body);
    // Both settings count as no steadying, while the next test does steady at a gimbal of 1.
    for (float gimbal : {0.0f, 0.5f}) {
        SCOPED_TRACE(testing::Message() << "gimbal " << gimbal);
        first_person_settings s = {0, gimbal, 0, 110};
        steady_camera_state state = {{0, 1, 0}, 0.0};
        camera_pose pose;
        compute_body_camera(body, &s, 5.0, &state, &pose);
        // ODE stores each row with four numbers, so element 5, row 1 and column 2, is r[6].
        for (int i = 0; i < 9; i++) EXPECT_EQ(pose.rotation[i], (float)r[4 * (i / 3) + i % 3]) << "element " << i;
        EXPECT_EQ(state.time, 0.0) << "the steadying state is left alone";
    }
    // 30 degrees down: the view direction turns from the body's forward
    // toward its down axis.
    first_person_settings s = {0, 0, 30, 110};
    steady_camera_state state = {};
    camera_pose pose;
    // The body still has the pitch of 0.3 from above, so it is levelled to check the tilt alone.
    dMatrix3 level;
    dRSetIdentity(level);
    dBodySetRotation(body, level);
    compute_body_camera(body, &s, 5.0, &state, &pose);
    // The first three elements are the x parts of the right, up and back axes, so 1, 0, 0 means
    // that the tilt leaves the right axis on world x.
    expect_near3(&pose.rotation[0], 1, 0, 0);
    float view[3] = {-pose.rotation[2], -pose.rotation[5], -pose.rotation[8]};
    expect_near3(view, 0, -0.5f, -0.866025f);
    expect_orthonormal(pose.rotation);
}

TEST_F(body_camera, steadying_lets_the_view_lag_and_decay) {
    // The body has pitched by tilt since the remembered back axis was shown:
    // the remembered axis is tilted by e = tilt toward the body's up axis.
    struct lag {
        const char* name;
        float gimbal, tilt;
        double dt;
        float shown;   // tilt of the shown back axis from the body's, rad
    };
    const float k100 = 5.0f, k50 = 100.0f * 0.125f + 5.0f;
    // The lag shrinks by the factor 1 - dt * rate, with dt at most 0.125 and the result at least
    // 0. A step of 0.01 at rate 5 leaves 0.2 * 0.95 = 0.19, and a pause of 3 leaves 0.2 * 0.375 =
    // 0.075. Half gimbal catches up faster, at rate 17.5. A lag of 1.2 is cut to PI / 4, about
    // 0.785.
    const lag CASES[] = {
        {"no time passed", 100, 0.2f, 0.0, 0.2f},
        {"a short step at full gimbal", 100, 0.2f, 0.01, 0.2f * (1 - 0.01f * k100)},
        {"a long pause counts as an eighth", 100, 0.2f, 3.0, 0.2f * (1 - 0.125f * k100)},
        {"half gimbal", 50, 0.2f, 0.02, 0.2f * (1 - 0.02f * k50)},
        {"a decay past zero stops at zero", 1, 0.2f, 0.125, 0.0f},
        {"a large pitch is clamped to an eighth turn", 100, 1.2f, 0.0, PI / 4},
    };
    for (const lag& c : CASES) {
        SCOPED_TRACE(c.name);
        pitch_body(c.tilt);
        // The remembered back axis is world z, that of a level body, so pitching the body by tilt
        // leaves the memory tilt radians behind. It was last shown at time 10.
        steady_camera_state state = {{0, 0, 1}, 10.0};
        first_person_settings s = {0, c.gimbal, 0, 110};
        camera_pose pose;
        compute_body_camera(body, &s, 10.0 + c.dt, &state, &pose);
        const dReal* r = dBodyGetRotation(body);
        float y[3] = {(float)r[1], (float)r[5], (float)r[9]}, z[3] = {(float)r[2], (float)r[6], (float)r[10]};
        float back[3] = {pose.rotation[2], pose.rotation[5], pose.rotation[8]};
        // The angle is measured in the body's own frame, from its back axis toward its up axis, so
        // it comes out signed and independent of the pitch itself.
        float shown = atan2f(back[0] * y[0] + back[1] * y[1] + back[2] * y[2],
                             back[0] * z[0] + back[1] * z[1] + back[2] * z[2]);
        EXPECT_NEAR(shown, c.shown, 1e-4f);
        expect_orthonormal(pose.rotation);
        expect_near3(&pose.rotation[0], 1, 0, 0);   // the x axis stays the body's
        // The shown axis and the time become the start for the next frame; keeping the old time
        // would count the same interval again.
        expect_near3(state.back, back[0], back[1], back[2]);
        EXPECT_EQ(state.time, 10.0 + c.dt);
    }
}

}  // namespace
