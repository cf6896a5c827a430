/*
 * Moves a rider's two foot points by one tic and gives them their starting state. With the crash
 * timer at zero or below, the points are set to what compute_foot_targets finds and take the rider
 * body's velocity there. Above zero they move as loose points and are then corrected for ground,
 * leg reach and hip plane, in that order. Positions and velocities stay in the slot, so each
 * crashed tic carries on from the last.
 */
#include "sim/rider_feet.h"

#include "core/run_state.h"
#include "sim/rider_kinematics.h"
#include "sim/vec3_local.h"
#include "track/terrain.h"

namespace {

const float GRAVITY = 32.0f;   // ft/s^2

vec3 get_point_velocity(dBodyID body, vec3 p) {
    dVector3 v;
    dBodyGetPointVel(body, p.x, p.y, p.z, v);
    return {(float)v[0], (float)v[1], (float)v[2]};
}

vec3 get_carried_point(dBodyID body, const float local[3]) {
    dVector3 p;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], p);
    return {(float)p[0], (float)p[1], (float)p[2]};
}

// Both feet on their targets with the rider body's velocity there.
void put_feet_on_targets(rider_slot* slot) {
    dBodyID rider = slot->bodies[RIDER_BODY];
    float left[3], right[3];
    compute_foot_targets(slot, left, nullptr, right, nullptr);
    for (int i = 0; i < 3; i++) {
        slot->left_foot[i] = left[i];
        slot->right_foot[i] = right[i];
    }
    store_vec3(get_point_velocity(rider, load_vec3(left)), slot->left_foot_velocity);
    store_vec3(get_point_velocity(rider, load_vec3(right)), slot->right_foot_velocity);
}

}   // namespace

void limit_point_distance(dBodyID body, const float anchor[3], float max_distance, float point[3],
                          float velocity[3]) {
    const vec3 a = load_vec3(anchor);
    const vec3 out = load_vec3(point) - a;
    const float distance = length(out);
    // The second test covers a point lying on the anchor when max_distance is not positive: there
    // is no direction to normalise then.
    if (distance < max_distance || !(distance > 0)) return;
    const vec3 u = normalised(out);
    store_vec3(a + u * max_distance, point);
    const vec3 v = load_vec3(velocity);
    const vec3 b = get_point_velocity(body, a);
    store_vec3(v - u * dot(v, u) + u * dot(b, u), velocity);
}

void keep_point_above_plane(dBodyID body, const float plane_point[3], const float normal[3], float point[3],
                            float velocity[3]) {
    const vec3 n = load_vec3(normal);
    const float gap = dot(n, load_vec3(point) - load_vec3(plane_point));
    if (gap >= 0) return;
    // gap is negative here, so this moves the point along the normal: a gap of -0.2 shifts it by
    // 0.2, onto the plane.
    const vec3 p = load_vec3(point) - n * gap;
    store_vec3(p, point);
    const vec3 v = load_vec3(velocity);
    const vec3 b = get_point_velocity(body, p);
    store_vec3(v - n * dot(v, n) + n * dot(b, n), velocity);
}

void start_rider_feet(rider_slot* slot) {
    if (!slot->bodies[RIDER_BODY]) return;
    const int crash_timer = slot->crash_timer;
    // With a positive timer compute_foot_targets would blend in the foot positions already held in
    // the slot, the very values being set here.
    slot->crash_timer = 0;
    put_feet_on_targets(slot);
    slot->crash_timer = crash_timer;
}

void update_rider_feet(rider_slot* slot) {
    const float dt = (float)seconds_per_tic;
    // Done before both returns, so the dab also fades during a crash; from 1 it reaches 0 in a
    // quarter of a second.
    slot->foot_down = fmaxf(0.0f, slot->foot_down - FOOT_DOWN_DECAY * dt);
    dBodyID rider = slot->bodies[RIDER_BODY];
    if (!rider) return;
    if (slot->crash_timer <= 0) {
        put_feet_on_targets(slot);
        return;
    }
    float* feet[2] = {slot->left_foot, slot->right_foot};
    float* velocities[2] = {slot->left_foot_velocity, slot->right_foot_velocity};
    for (int f = 0; f < 2; f++)
        for (int i = 0; i < 3; i++) feet[f][i] += velocities[f][i] * dt;

    const float* pose = get_slot_bike_model(slot)->pose_points;
    const vec3 hips[2] = {get_carried_point(rider, pose + POSE_LEFT_HIP), get_carried_point(rider, pose + POSE_RIGHT_HIP)};
    const float reach = pose[POSE_THIGH] + pose[POSE_SHIN];
    dVector3 up;
    dBodyVectorToWorld(rider, 0, 1, 0, up);
    float down[3] = {-(float)up[0], -(float)up[1], -(float)up[2]};
    float plane_point[3];
    store_vec3(hips[0] + load_vec3(down), plane_point);
    for (int f = 0; f < 2; f++) {
        float* p = feet[f];
        float* v = velocities[f];
        v[1] -= GRAVITY * dt;
        const float ground = get_terrain_height(terrain_ptr, p[0], p[2]) + FOOT_CLEARANCE;
        if (p[1] < ground) {
            p[1] = ground;
            v[0] = v[1] = v[2] = 0;
        }
        // Applied once per tic without dt, so the damping per second depends on the tic rate.
        for (int i = 0; i < 3; i++) v[i] *= FOOT_VELOCITY_KEPT;
        float hip[3];
        store_vec3(hips[f], hip);
        limit_point_distance(rider, hip, reach, p, v);
        // With down as the normal, the kept side is the one below the hips. Coming last, this
        // limit wins where it disagrees with ground or reach.
        keep_point_above_plane(rider, plane_point, down, p, v);
    }
}
