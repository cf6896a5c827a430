/*
 * Derives the rider's visible pose from the physics bodies: head direction, elbows and arm bone
 * axes, and the places his feet aim for. Model pose points are carried into the world by the
 * rider, frame or upper fork body, then bent or limited by simple geometry. Lean angle feeds the
 * foot targets, and the two-bone solver serves both arms. The foot targets also read the loose
 * foot points in the slot once a crash is under way, so those must be current by then. Two further
 * helpers push a body's transform onto the GL matrix stack and nudge its horizontal velocity.
 */
#include "sim/rider_kinematics.h"

#include <math.h>

#include <GL/gl.h>

#include "core/math_helpers.h"
#include "sim/vec3_local.h"
#include "track/terrain.h"

namespace {

const float HALF_PI = 1.5707963267948966f;


// index is the offset of the point's x in pose_points, with y and z following it, not a point
// number.
vec3 carry_pose_point(dBodyID body, const bike_model* m, int index) {
    return get_body_point(body, load_vec3(&m->pose_points[index]));
}

// Unit vector, or zero for a zero vector (no direction to keep).
vec3 unit_or_zero(vec3 v) {
    float l = length(v);
    return l > 0 ? v * (1.0f / l) : vec3{0, 0, 0};
}

// Moves p toward centre so that it is no more than limit away.
vec3 keep_within(vec3 p, vec3 centre, float limit) {
    vec3 d = p - centre;
    float l = length(d);
    return l > limit ? centre + d * (limit / l) : p;
}

void store_row(float* row, vec3 v) { store_vec3(v, row); }

}  // namespace

float get_body_lean_angle(dBodyID body) {
    vec3 up = get_body_axis(body, 1);
    vec3 forward = -get_body_axis(body, 2);
    vec3 side = {-forward.z, 0, forward.x};
    float l = length(side);
    if (!(l > 0)) return 0;
    side = side * (1.0f / l);
    // Rounding can carry the dot just past 1, where acosf would return NaN.
    return acosf(clamp_float(dot(up, side), -1, 1)) - HALF_PI;
}

// Pushes the body toward the target velocity with a horizontal force. Vertical difference counts
// in the length but adds no vertical force.
void pull_body_velocity(dBodyID body, float strength, const float target[3]) {
    vec3 dv = to_vec3(dBodyGetLinearVel(body)) - load_vec3(target);
    float l2 = length2(dv);
    if (!(l2 >= 0.0625f)) return;
    float l = sqrtf(l2);
    // No force up to a difference of 0.25, full strength from 1.5; at 0.875 it is half.
    float g = clamp_float((l - 0.25f) * 0.8f, 0, 1);
    dBodyAddForce(body, -strength * g * dv.x / l, 0, -strength * g * dv.z / l);
}

// Leaves the matrix pushed, so the caller must match it with glPopMatrix after drawing.
void push_body_transform(dBodyID body, float position[3], float rotation[9]) {
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    GLfloat m[16] = {0};
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++) {
            rotation[row * 3 + column] = (float)r[row * 4 + column];
            // ODE stores rows of four values while GL reads columns, hence the swapped indices.
            m[column * 4 + row] = (GLfloat)r[row * 4 + column];
        }
    m[15] = 1;
    for (int i = 0; i < 3; i++) position[i] = (float)p[i];
    glPushMatrix();
    glTranslatef(position[0], position[1], position[2]);
    glMultMatrixf(m);
}

void compute_rider_head_pose(const rider_slot* slot, float position[3], float rotation[9]) {
    const bike_model* m = get_slot_bike_model(slot);
    dBodyID rider = slot->bodies[RIDER_BODY];
    store_vec3(carry_pose_point(rider, m, POSE_HEAD), position);

    vec3 v = to_vec3(dBodyGetLinearVel(rider));
    vec3 z = get_body_axis(rider, 2);
    vec3 y = get_body_axis(rider, 1);
    float backward = dot(v, z);
    // The body's z axis points backward, so this drops any reversing speed and the head does not
    // turn round when the rider rolls back.
    if (backward >= 0) v = v - z * backward;
    vec3 d = z - v;
    float dl = length(d);
    // At low speed the motion counts for less: riding straight at 16 ft/s gives dl 17, so only
    // 17/32 of the velocity is used.
    if (dl < 32.0f) d = z + (d - z) * (dl / 32.0f);
    float s = sqrtf(d.x * d.x + d.z * d.z);
    // The rise of this backward axis depends on horizontal length s: 12.75 at s = 30, and just the
    // 0.25 * s part, 15, at s = 60.
    vec3 look = {d.x, fmaxf(0.0f, s * (60.0f - s) * 0.005833333333333333f) + 0.25f * s, d.z};
    // A rider lying so that his back points straight up or down gives no
    // horizontal motion to look along; the head then follows the body.
    look = length(look) > 0 ? normalised(look) : z;

    const float tilt = 0.5547002f;   // 1 / sqrt(3.25)
    vec3 u1 = (y * 1.5f - z) * tilt;
    vec3 u2 = (y * 1.5f + z) * tilt;
    // The head keeps to world up until that strays more than 0.5 from the body's own u1 direction.
    vec3 up = keep_within({0, 1, 0}, u1, 0.5f);
    // Triples the part along u1 before the limit and cuts it back to a third after it, so the look
    // may stray only a third as far along u1 as across it. A part of 0.3 becomes 0.9 and, if not
    // limited, 0.3 again.
    vec3 stretched = look + u1 * (2.0f * dot(look, u1));
    stretched = keep_within(stretched, u2, 0.75f);
    vec3 l = stretched - u1 * ((2.0f / 3.0f) * dot(stretched, u1));

    vec3 x_axis = unit_or_zero(cross(up, l));
    vec3 y_axis = unit_or_zero(cross(l, x_axis));
    vec3 z_axis = unit_or_zero(l);
    const vec3 axes[3] = {x_axis, y_axis, z_axis};
    // The axes go into the columns of a row-major matrix.
    for (int c = 0; c < 3; c++) {
        rotation[c] = axes[c].x;
        rotation[3 + c] = axes[c].y;
        rotation[6 + c] = axes[c].z;
    }
}

// Finds the middle joint, such as an elbow, from the law of cosines. The pole only chooses the
// side it bends to; its distance does not matter.
void solve_two_bone_ik(float out[3], const float root_in[3], float l1, const float target_in[3], float l2,
                       const float pole_in[3]) {
    vec3 root = load_vec3(root_in);
    vec3 d = load_vec3(target_in) - root;
    float dl = length(d);
    vec3 to_pole = load_vec3(pole_in) - root;
    if (!(dl > 0)) {
        // No direction to the target: the first bone points at the pole.
        store_vec3(root + unit_or_zero(to_pole) * l1, out);
        return;
    }
    vec3 u = d * (1.0f / dl);
    // Stopping at 95% of full length keeps a slight bend: with both bones 1 long and a target 2
    // away, w is 1.9, h 0.95 and the joint sits 0.31 off the line.
    float w = fminf(dl, 0.95f * (l1 + l2));
    float h = (l1 * l1 + w * w - l2 * l2) / (2.0f * w);
    // Nearer than |l1 - l2| no bend reaches: the first bone lies on the line.
    h = clamp_float(h, -l1, l1);
    vec3 bend = unit_or_zero(remove_axial_part(to_pole, u));
    store_vec3(root + u * h + bend * sqrtf(fmaxf(0.0f, l1 * l1 - h * h)), out);
}

// points receives left elbow, right elbow, left shoulder, right shoulder; bones receives four 3x3
// matrices: left forearm, right forearm, left upper arm, right upper arm.
void pose_rider_arms(const rider_slot* slot, float points[12], float bones[36]) {
    const bike_model* m = get_slot_bike_model(slot);
    const float* p = m->pose_points;
    dBodyID rider = slot->bodies[RIDER_BODY];
    dBodyID fork = slot->bodies[FORK_UPPER_BODY];

    dVector3 spine;
    dBodyVectorToWorld(rider, 0, p[POSE_LEFT_SHOULDER + 1] - p[POSE_LEFT_HIP + 1],
                       p[POSE_LEFT_SHOULDER + 2] - p[POSE_LEFT_HIP + 2], spine);
    vec3 v = to_vec3(spine);
    vec3 local_left = load_vec3(&p[POSE_LEFT_SHOULDER]);
    vec3 local_right = load_vec3(&p[POSE_RIGHT_SHOULDER]);
    vec3 sl = get_body_point(rider, local_left);
    vec3 sr = get_body_point(rider, local_right);
    vec3 gl = carry_pose_point(fork, m, POSE_LEFT_GRIP);
    vec3 gr = carry_pose_point(fork, m, POSE_RIGHT_GRIP);
    vec3 g = gr - gl;
    float h = sr.y - sl.y;

    // Each pole sits outside, below and behind its shoulder, moved out by one grip-to-grip vector.
    // The arm on the lower shoulder gets the deeper pole: with the right one 0.4 higher, the left
    // drop is 1.6 instead of 1.
    vec3 left_pole = get_body_point(rider, {local_left.x - 0.5f, local_left.y - (fmaxf(0.0f, h) * 1.5f + 1.0f),
                                         local_left.z + 2.0f}) - g;
    // The right wrist rolls down with the throttle.
    vec3 right_pole = get_body_point(rider, {local_right.x + 0.5f,
                                          local_right.y - (fmaxf(0.0f, -h) * 1.5f + slot->throttle * 0.125f + 0.9f),
                                          local_right.z + 2.0f}) + g;

    float el[3], er[3], a[3], b[3], pole[3];
    store_vec3(sl, a);
    store_vec3(gl, b);
    store_vec3(left_pole, pole);
    solve_two_bone_ik(el, a, p[POSE_UPPER_ARM], b, p[POSE_FOREARM], pole);
    store_vec3(sr, a);
    store_vec3(gr, b);
    store_vec3(right_pole, pole);
    solve_two_bone_ik(er, a, p[POSE_UPPER_ARM], b, p[POSE_FOREARM], pole);
    vec3 left_elbow = load_vec3(el), right_elbow = load_vec3(er);

    store_vec3(left_elbow, &points[0]);
    store_vec3(right_elbow, &points[3]);
    store_vec3(sl, &points[6]);
    store_vec3(sr, &points[9]);

    // Forearms first, then upper arms, each as rows r0, r1, r2.
    vec3 r0 = unit_or_zero(left_elbow - gl);
    // The handlebar direction fixes the forearm's roll. Each r0 runs from the left hand toward the
    // right hand, so the right arm's differences are taken the other way round.
    vec3 r1 = unit_or_zero(cross(-g, r0));
    store_row(&bones[0], r0);
    store_row(&bones[3], r1);
    store_row(&bones[6], cross(r0, r1));

    r0 = unit_or_zero(gr - right_elbow);
    r1 = unit_or_zero(cross(g, r0));
    store_row(&bones[9], r0);
    store_row(&bones[12], r1);
    store_row(&bones[15], cross(r0, r1));

    r0 = unit_or_zero(sl - left_elbow);
    // Upper arms take their roll from the spine line instead; r1 is then the spine direction made
    // square to the arm.
    vec3 r2 = unit_or_zero(cross(r0, v));
    store_row(&bones[18], r0);
    store_row(&bones[21], cross(r2, r0));
    store_row(&bones[24], r2);

    r0 = unit_or_zero(right_elbow - sr);
    r2 = unit_or_zero(cross(r0, v));
    store_row(&bones[27], r0);
    store_row(&bones[30], cross(r2, r0));
    store_row(&bones[33], r2);
}

// Starts from the pegs, blends toward a planted foot by foot_down, then toward the loose foot
// points in a crash. Either weight pointer may be null.
void compute_foot_targets(const rider_slot* slot, float left_out[3], float* left_weight, float right_out[3],
                          float* right_weight) {
    const bike_model* m = get_slot_bike_model(slot);
    dBodyID frame = slot->bodies[FRAME_BODY];
    dBodyID rider = slot->bodies[RIDER_BODY];
    vec3 left_peg = load_vec3(&m->pose_points[POSE_LEFT_PEG]);
    vec3 right_peg = load_vec3(&m->pose_points[POSE_RIGHT_PEG]);
    int c = slot->crash_timer;
    if (c > 0) {
        // The crashed rider's legs leave the pegs: up, back, then outward.
        float f = fminf((float)c, FOOT_CRASH_TICS) / FOOT_CRASH_TICS;
        // The three moves are staggered: at f = 0.6 the raise is complete at 1.75, back is 0.8 and
        // out has only reached 0.1.
        float raise = 1.75f * clamp_float(2.0f * f, 0, 1);
        float back = clamp_float(1.3333334f * f, 0, 1);
        float out = 0.5f * clamp_float(2.0f * f - 1.0f, 0, 1);
        left_peg = left_peg + vec3{-out, raise, back};
        right_peg = right_peg + vec3{out, raise, back};
    }
    vec3 left = get_body_point(frame, left_peg);
    vec3 right = get_body_point(frame, right_peg);
    float lw = 0, rw = 0;

    if (slot->foot_down != 0 && c < (int)FOOT_CRASH_TICS) {
        vec3 hl = carry_pose_point(rider, m, POSE_LEFT_HIP);
        vec3 hr = carry_pose_point(rider, m, POSE_RIGHT_HIP);
        vec3 d = hr - hl;
        vec3 forward = -get_body_axis(frame, 2);
        float lean = get_body_lean_angle(frame);
        float s = clamp_float(dot(forward, to_vec3(dBodyGetLinearVel(frame))) / 15.0f, 0, 1);
        float q = clamp_float(fabsf(lean) * 1.2732395f, 0, 1);
        // The planted foot shifts with speed, scaled by lean, which counts fully from 45 degrees:
        // 0.625 ft behind at rest, level at 3 ft/s, 2.5 ft ahead from 15 ft/s.
        vec3 offset = forward * ((1.25f * s - 0.25f) * q * 2.5f);
        float down = slot->foot_down;
        // Positive lean is to the left, so that foot goes down; within 0.1 radian of upright both
        // do.
        if (lean > -0.1f) {
            // Upright, the foot lands half a hip width outside the hip; at full lean, directly in
            // line with it.
            vec3 planted = hl + d * (0.5f * q - 0.5f) + offset;
            planted.y = get_terrain_height(terrain_ptr, planted.x, planted.z) + 0.125f;
            left = left + (planted - left) * down;
            lw = down;
        }
        if (lean < 0.1f) {
            vec3 planted = hr + d * (0.5f - 0.5f * q) + offset;
            planted.y = get_terrain_height(terrain_ptr, planted.x, planted.z) + 0.125f;
            right = right + (planted - right) * down;
            rw = down;
        }
    }
    if (c > 0) {
        // The loose points' share stays at its minimum, 1 / FOOT_CRASH_TICS, for about the first
        // half of the count and is whole once the timer reaches FOOT_CRASH_TICS.
        float g = clamp_float(2.0f * c - FOOT_CRASH_TICS, 1, FOOT_CRASH_TICS) / FOOT_CRASH_TICS;
        left = left + (load_vec3(slot->left_foot) - left) * g;
        right = right + (load_vec3(slot->right_foot) - right) * g;
        lw = 1;
        rw = 1;
    }
    store_vec3(left, left_out);
    store_vec3(right, right_out);
    if (left_weight) *left_weight = lw;
    if (right_weight) *right_weight = rw;
}
