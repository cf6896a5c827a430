// The body helpers and the rider's head, arm and foot kinematics.
#include <gtest/gtest.h>

#include <math.h>

#include <GL/gl.h>

#include "sim/rider_kinematics.h"
#include "sim/rider_slot.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/physics_world_fixture.h"
#include "tests/support/terrain_fixture.h"

namespace {

class rider_kinematics : public ::testing::Test {
protected:
    void SetUp() override {
        open_test_physics_world("rider_kinematics");
        slot = setup_test_rider_slot(0);
        ASSERT_NE(slot, nullptr);
    }
    void TearDown() override {
        close_test_physics_world();
        free_test_terrain();
    }
    rider_slot* slot = nullptr;
};

struct v3 {
    double x, y, z;
};
v3 operator-(v3 a, v3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot3(v3 a, v3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length3(v3 a) { return sqrt(dot3(a, a)); }
v3 at(const float* p) { return {p[0], p[1], p[2]}; }

void expect_v3(const float* got, v3 want, double tolerance) {
    EXPECT_NEAR(got[0], want.x, tolerance);
    EXPECT_NEAR(got[1], want.y, tolerance);
    EXPECT_NEAR(got[2], want.z, tolerance);
}

// The point local of body in the world.
v3 carried(dBodyID body, const float* local) {
    dVector3 w;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], w);
    return {w[0], w[1], w[2]};
}

// Rows (or columns with stride) of a 3 x 3 matrix are orthonormal and right-handed.
void expect_orthonormal(const float* m, int row_stride, int element_stride) {
    v3 a[3];
    for (int i = 0; i < 3; i++)
        a[i] = {m[i * row_stride], m[i * row_stride + element_stride], m[i * row_stride + 2 * element_stride]};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) EXPECT_NEAR(dot3(a[i], a[j]), i == j ? 1 : 0, 1e-5) << i << " " << j;
    v3 c = {a[0].y * a[1].z - a[0].z * a[1].y, a[0].z * a[1].x - a[0].x * a[1].z, a[0].x * a[1].y - a[0].y * a[1].x};
    EXPECT_NEAR(dot3(c, a[2]), 1, 1e-5);
}

}  // namespace

TEST_F(rider_kinematics, lean_angle_is_the_roll_about_the_forward_axis) {
    struct lean_case {
        const char* name;
        double heading;   // turn about +y first
        double pitch;     // then about the body's x
        double roll;      // then about its z: positive tips the up axis to the left (-x)
        double want;
    };
    const lean_case CASES[] = {
        {"level", 0, 0, 0, 0},
        {"30 degrees left", 0, 0, M_PI / 6, 0.5235988},
        {"30 degrees right", 0, 0, -M_PI / 6, -0.5235988},
        {"on its side", 0, 0, M_PI / 2, M_PI / 2},
        {"past its side stays within a right angle", 0, 0, 2 * M_PI / 3, M_PI / 3},
        {"upside down", 0, 0, M_PI, 0},
        {"heading east, 30 degrees left", -M_PI / 2, 0, M_PI / 6, 0.5235988},
        {"heading back, 20 degrees right", M_PI, 0, -0.349066, -0.349066},
        {"nose up, level", 0, 0.5, 0, 0},
        {"pointing straight up", 0, M_PI / 2, 0, 0},
    };
    dBodyID body = slot->bodies[FRAME_BODY];
    for (const lean_case& c : CASES) {
        SCOPED_TRACE(c.name);
        dMatrix3 heading, pitch, roll, hp, r;
        dRFromAxisAndAngle(heading, 0, 1, 0, c.heading);
        dRFromAxisAndAngle(pitch, 1, 0, 0, c.pitch);
        dRFromAxisAndAngle(roll, 0, 0, 1, c.roll);
        dMultiply0_333(hp, heading, pitch);
        dMultiply0_333(r, hp, roll);
        dBodySetRotation(body, r);
        float lean = get_body_lean_angle(body);
        EXPECT_NEAR(lean, c.want, 1e-5);
    }
}

TEST_F(rider_kinematics, velocity_pull_grows_with_the_difference_and_stays_level) {
    struct pull_case {
        const char* name;
        v3 velocity, target;
        v3 want;   // force per unit strength
    };
    const pull_case CASES[] = {
        {"within a quarter", {0.2, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"half a foot per second", {0.5, 0, 0}, {0, 0, 0}, {-0.2, 0, 0}},
        {"one and a half", {0, 0, -1.5}, {0, 0, 0}, {0, 0, 1}},
        {"far off", {30, 0, 40}, {0, 0, 0}, {-0.6, 0, -0.8}},
        {"toward a moving target", {10, 0, 0}, {10.5, 0, 0}, {0.2, 0, 0}},
        // The size follows the whole difference, the push only its level part.
        {"falling", {0.3, -0.4, 0}, {0, 0, 0}, {-0.2 * 0.6, 0, 0}},
        {"straight down", {0, -5, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    dBodyID body = slot->bodies[FRAME_BODY];
    const float strength = 50;
    for (const pull_case& c : CASES) {
        SCOPED_TRACE(c.name);
        dBodySetForce(body, 0, 0, 0);
        dBodySetLinearVel(body, c.velocity.x, c.velocity.y, c.velocity.z);
        const float target[3] = {(float)c.target.x, (float)c.target.y, (float)c.target.z};
        pull_body_velocity(body, strength, target);
        const dReal* f = dBodyGetForce(body);
        EXPECT_NEAR(f[0], strength * c.want.x, 1e-4);
        EXPECT_EQ(f[1], 0);
        EXPECT_NEAR(f[2], strength * c.want.z, 1e-4);
    }
}

TEST(two_bone_ik, keeps_both_bones_and_bends_toward_the_pole) {
    struct ik_case {
        const char* name;
        v3 root, target, pole;
        float l1, l2;
    };
    const ik_case CASES[] = {
        {"reachable, bent down", {0, 0, 0}, {1.5, 0, 0}, {0.75, -5, 0}, 1, 1},
        {"unequal bones", {1, 2, 3}, {1.4, 2.2, 4.0}, {0, 0, 3.5}, 0.9, 1.15},
        {"pole behind the root", {0, 0, 0}, {0, 1, 0}, {-1, -3, 2}, 0.8, 0.7},
    };
    for (const ik_case& c : CASES) {
        SCOPED_TRACE(c.name);
        const float root[3] = {(float)c.root.x, (float)c.root.y, (float)c.root.z};
        const float target[3] = {(float)c.target.x, (float)c.target.y, (float)c.target.z};
        const float pole[3] = {(float)c.pole.x, (float)c.pole.y, (float)c.pole.z};
        float joint[3];
        solve_two_bone_ik(joint, root, c.l1, target, c.l2, pole);
        EXPECT_NEAR(length3(at(joint) - c.root), c.l1, 1e-5);
        EXPECT_NEAR(length3(c.target - at(joint)), c.l2, 1e-5);
        // The joint lies on the pole's side of the line from root to target.
        v3 u = c.target - c.root;
        double ul = length3(u);
        u = {u.x / ul, u.y / ul, u.z / ul};
        v3 to_joint = at(joint) - c.root, to_pole = c.pole - c.root;
        double jd = dot3(to_joint, u), pd = dot3(to_pole, u);
        v3 jp = {to_joint.x - u.x * jd, to_joint.y - u.y * jd, to_joint.z - u.z * jd};
        v3 pp = {to_pole.x - u.x * pd, to_pole.y - u.y * pd, to_pole.z - u.z * pd};
        EXPECT_GT(dot3(jp, pp), 0);
    }
}

TEST(two_bone_ik, reaches_no_further_than_most_of_the_limb) {
    const float root[3] = {1, 1, 1}, pole[3] = {1, -4, 1};
    const float l1 = 0.9f, l2 = 1.15f;
    const float far_target[3] = {1 + 6, 1, 1 + 8};       // 10 ft away
    const float reach = 0.95f * (l1 + l2);
    const float edge_target[3] = {1 + 0.6f * reach, 1, 1 + 0.8f * reach};
    float far_joint[3], edge_joint[3];
    solve_two_bone_ik(far_joint, root, l1, far_target, l2, pole);
    solve_two_bone_ik(edge_joint, root, l1, edge_target, l2, pole);
    expect_v3(far_joint, at(edge_joint), 1e-5);
    EXPECT_NEAR(length3(at(far_joint) - at(root)), l1, 1e-5);
    EXPECT_LT(far_joint[1], 1);   // still bent toward the pole

    // Nearer than the bones' difference no bend reaches: the first bone keeps
    // its length along the line to the target, and nothing is undefined.
    const float near_target[3] = {1.1f, 1, 1};
    float near_joint[3];
    solve_two_bone_ik(near_joint, root, 2.0f, near_target, 0.5f, pole);
    expect_v3(near_joint, {3, 1, 1}, 1e-5);
    solve_two_bone_ik(near_joint, root, 0.5f, near_target, 2.0f, pole);
    expect_v3(near_joint, {0.5, 1, 1}, 1e-5);
    solve_two_bone_ik(near_joint, root, 1.0f, root, 1.0f, pole);
    expect_v3(near_joint, {1, 0, 1}, 1e-5);
}

TEST_F(rider_kinematics, feet_rest_on_the_pegs_unless_put_down) {
    const bike_model* m = &bike_models[0];
    const float heights[81] = {};
    build_test_terrain(2, 4.0f, heights);
    float left[3], right[3], lw = -1, rw = -1;
    compute_foot_targets(slot, left, &lw, right, &rw);
    expect_v3(left, carried(slot->bodies[FRAME_BODY], &m->pose_points[POSE_LEFT_PEG]), 1e-6);
    expect_v3(right, carried(slot->bodies[FRAME_BODY], &m->pose_points[POSE_RIGHT_PEG]), 1e-6);
    EXPECT_EQ(lw, 0);
    EXPECT_EQ(rw, 0);
    compute_foot_targets(slot, left, nullptr, right, nullptr);   // the weights are optional
}

TEST_F(rider_kinematics, feet_go_down_on_the_side_the_bike_leans_to) {
    float heights[81];
    for (float& h : heights) h = 0.5f;
    build_test_terrain(2, 4.0f, heights);
    struct dab_case {
        const char* name;
        double roll;
        float foot_down;
        float left_weight, right_weight;
    };
    const dab_case CASES[] = {
        {"upright, both feet", 0, 1, 1, 1},
        {"half way down", 0, 0.5f, 0.5f, 0.5f},
        {"leaning right", -0.3, 1, 0, 1},
        {"leaning left", 0.3, 1, 1, 0},
    };
    const bike_model* m = &bike_models[0];
    for (const dab_case& c : CASES) {
        SCOPED_TRACE(c.name);
        dMatrix3 r;
        dRFromAxisAndAngle(r, 0, 0, 1, c.roll);
        dBodySetRotation(slot->bodies[FRAME_BODY], r);
        slot->foot_down = c.foot_down;
        float left[3], right[3], lw, rw;
        compute_foot_targets(slot, left, &lw, right, &rw);
        EXPECT_EQ(lw, c.left_weight);
        EXPECT_EQ(rw, c.right_weight);
        v3 left_peg = carried(slot->bodies[FRAME_BODY], &m->pose_points[POSE_LEFT_PEG]);
        v3 right_peg = carried(slot->bodies[FRAME_BODY], &m->pose_points[POSE_RIGHT_PEG]);
        // A planted foot stands on the ground; a foot left up stays on its peg.
        float ground = 0.625f;   // the terrain and a little
        float want_left = c.left_weight == 0 ? (float)left_peg.y : (float)left_peg.y + (ground - (float)left_peg.y) * c.foot_down;
        float want_right = c.right_weight == 0 ? (float)right_peg.y : (float)right_peg.y + (ground - (float)right_peg.y) * c.foot_down;
        EXPECT_NEAR(left[1], want_left, 1e-5);
        EXPECT_NEAR(right[1], want_right, 1e-5);
        if (c.left_weight == 0) {
            expect_v3(left, left_peg, 1e-6);
        }
        if (c.right_weight == 0) {
            expect_v3(right, right_peg, 1e-6);
        }
    }
    // Standing still and upright each foot lands beside its hip, half the
    // hips' spacing further out.
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetRotation(slot->bodies[FRAME_BODY], identity);
    slot->foot_down = 1;
    float left[3], right[3];
    compute_foot_targets(slot, left, nullptr, right, nullptr);
    v3 hip = carried(slot->bodies[RIDER_BODY], &m->pose_points[POSE_LEFT_HIP]);
    v3 other_hip = carried(slot->bodies[RIDER_BODY], &m->pose_points[POSE_RIGHT_HIP]);
    double spacing = other_hip.x - hip.x;
    expect_v3(left, {hip.x - spacing / 2, 0.625, hip.z}, 1e-5);
    expect_v3(right, {other_hip.x + spacing / 2, 0.625, other_hip.z}, 1e-5);
}

TEST_F(rider_kinematics, crashed_feet_follow_the_free_feet) {
    const bike_model* m = &bike_models[0];
    build_test_terrain(2, 4.0f, nullptr);
    slot->foot_down = 1;
    for (int i = 0; i < 3; i++) {
        slot->left_foot[i] = 10.0f + i;
        slot->right_foot[i] = -10.0f - i;
    }
    float left[3], right[3], lw = 0, rw = 0;
    for (int c : {128, 129, 400}) {
        SCOPED_TRACE(c);
        slot->crash_timer = c;
        compute_foot_targets(slot, left, &lw, right, &rw);
        expect_v3(left, at(slot->left_foot), 1e-6);
        expect_v3(right, at(slot->right_foot), 1e-6);
        EXPECT_EQ(lw, 1);
        EXPECT_EQ(rw, 1);
    }
    // Half way through the last 128 tics the pegs have risen 1.75 ft and
    // moved back two thirds of a foot, and the feet have gone 1/128 of the
    // way from there to the free feet.
    slot->foot_down = 0;
    slot->crash_timer = 64;
    v3 peg = at(&m->pose_points[POSE_LEFT_PEG]);
    const float raised[3] = {(float)peg.x, (float)peg.y + 1.75f, (float)peg.z + 0.6666667f};
    v3 start = carried(slot->bodies[FRAME_BODY], raised);
    for (int i = 0; i < 3; i++) slot->left_foot[i] = (float)(i == 0 ? start.x + 128 : i == 1 ? start.y : start.z);
    compute_foot_targets(slot, left, &lw, right, &rw);
    expect_v3(left, {start.x + 1, start.y, start.z}, 1e-4);
    EXPECT_EQ(lw, 1);
}

TEST_F(rider_kinematics, head_looks_ahead_and_down_along_the_motion) {
    const bike_model* m = &bike_models[0];
    float position[3], rotation[9];
    compute_rider_head_pose(slot, position, rotation);
    expect_v3(position, carried(slot->bodies[RIDER_BODY], &m->pose_points[POSE_HEAD]), 1e-6);
    expect_orthonormal(rotation, 1, 3);   // the columns
    // The face (-z of the head) looks forward and down, the head's x to the right.
    EXPECT_LT(-rotation[5], 0);
    EXPECT_LT(-rotation[8], 0);
    EXPECT_NEAR(rotation[0], 1, 1e-5);

    // Riding to the right the head turns that way.
    dBodySetLinearVel(slot->bodies[RIDER_BODY], 20, 0, 0);
    compute_rider_head_pose(slot, position, rotation);
    expect_orthonormal(rotation, 1, 3);
    EXPECT_GT(-rotation[2], 0.3);

    // Fast straight ahead the look flattens: less downward slope than at rest.
    dBodySetLinearVel(slot->bodies[RIDER_BODY], 0, 0, 0);
    compute_rider_head_pose(slot, position, rotation);
    double rest_slope = rotation[5] / rotation[8];
    dBodySetLinearVel(slot->bodies[RIDER_BODY], 0, 0, -80);
    compute_rider_head_pose(slot, position, rotation);
    expect_orthonormal(rotation, 1, 3);
    EXPECT_LT(rotation[5] / rotation[8], rest_slope);

    // Lying on his back with nothing to look along, the head stays defined.
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, M_PI / 2);
    dBodySetRotation(slot->bodies[RIDER_BODY], r);
    dBodySetLinearVel(slot->bodies[RIDER_BODY], 0, 0, 0);
    compute_rider_head_pose(slot, position, rotation);
    for (float value : rotation) EXPECT_TRUE(isfinite(value));
}

TEST_F(rider_kinematics, arms_reach_from_the_shoulders_to_the_grips) {
    const bike_model* m = &bike_models[0];
    for (float throttle : {0.0f, 1.0f}) {
        SCOPED_TRACE(throttle);
        slot->throttle = throttle;
        float points[12], bones[36];
        pose_rider_arms(slot, points, bones);
        v3 sl = carried(slot->bodies[RIDER_BODY], &m->pose_points[POSE_LEFT_SHOULDER]);
        v3 sr = carried(slot->bodies[RIDER_BODY], &m->pose_points[POSE_RIGHT_SHOULDER]);
        v3 gl = carried(slot->bodies[FORK_UPPER_BODY], &m->pose_points[POSE_LEFT_GRIP]);
        v3 gr = carried(slot->bodies[FORK_UPPER_BODY], &m->pose_points[POSE_RIGHT_GRIP]);
        expect_v3(&points[6], sl, 1e-5);
        expect_v3(&points[9], sr, 1e-5);
        v3 el = at(&points[0]), er = at(&points[3]);
        EXPECT_NEAR(length3(el - sl), m->pose_points[POSE_UPPER_ARM], 1e-4);
        EXPECT_NEAR(length3(gl - el), m->pose_points[POSE_FOREARM], 1e-4);
        EXPECT_NEAR(length3(er - sr), m->pose_points[POSE_UPPER_ARM], 1e-4);
        EXPECT_NEAR(length3(gr - er), m->pose_points[POSE_FOREARM], 1e-4);
        // Elbows bend out to the sides and down.
        EXPECT_LT(el.x, (sl.x + gl.x) / 2);
        EXPECT_GT(er.x, (sr.x + gr.x) / 2);
        for (int b = 0; b < 4; b++) {
            SCOPED_TRACE(b);
            expect_orthonormal(&bones[b * 9], 3, 1);
        }
        // Row 0 of each bone runs along it.
        struct bone_case { int bone; v3 from, to; };
        const bone_case BONES[] = {{0, gl, el}, {1, er, gr}, {2, el, sl}, {3, sr, er}};
        for (const bone_case& b : BONES) {
            v3 d = b.to - b.from;
            double l = length3(d);
            expect_v3(&bones[b.bone * 9], {d.x / l, d.y / l, d.z / l}, 1e-4);
        }
    }
}

TEST_F(rider_kinematics, body_transform_goes_onto_the_model_view_stack) {
    REQUIRE_GL_WINDOW();
    dBodyID body = slot->bodies[SWINGARM_BODY];
    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 2, 3, 0.7);
    dBodySetRotation(body, r);
    dBodySetPosition(body, 4, 5, -6);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(1, 0, 0);
    GLint depth_before = 0, depth_after = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_before);
    float position[3], rotation[9];
    push_body_transform(body, position, rotation);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth_after);
    EXPECT_EQ(depth_after, depth_before + 1);
    GLfloat m[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, m);
    glPopMatrix();
    expect_v3(position, {4, 5, -6}, 1e-6);
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++) {
            EXPECT_NEAR(rotation[row * 3 + column], r[row * 4 + column], 1e-6);
            EXPECT_NEAR(m[column * 4 + row], r[row * 4 + column], 1e-6);   // column-major in GL
        }
    // The body's own point (1, 0, 0) lands where the body carries it, after
    // the translation that was already on the stack.
    dVector3 carried_point;
    dBodyGetRelPointPos(body, 1, 0, 0, carried_point);
    EXPECT_NEAR(m[0] + m[12], carried_point[0] + 1, 1e-5);
    EXPECT_NEAR(m[1] + m[13], carried_point[1], 1e-5);
    EXPECT_NEAR(m[2] + m[14], carried_point[2], 1e-5);
}
