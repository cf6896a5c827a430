/*
 * Turns packed rider states into motion of a slot's ODE bodies, and saves and restores bike poses.
 * At low presence apply_rider_states unpacks older, newer and current in turn into the same bodies
 * and leaves the last one standing, with velocities taken from the difference between the first
 * two. At higher presence it leaves the bodies in place and acts through a force, a torque and the
 * slot's inputs. Turns are measured by angular_velocity_between, which treats them as made in one
 * tic, so a caller with another span has to rescale the result.
 */
#include "sim/state_pose.h"

#include <math.h>

#include "core/math_helpers.h"
#include "core/run_state.h"
#include "sim/bike_placement.h"
#include "sim/rider_feet.h"
#include "sim/vec3_local.h"
#include "track/race_clock.h"
#include "track/terrain.h"

namespace {

// The crash drive's nibble is spread over 1..128 tics: 0 gives 1, 7 gives 7 * 127 / 15 + 1 = 60
// and 15 gives 128.
const int CRASH_COUNTDOWN_TICS = 127;
const int NIBBLE_MAX = 15;
const int TOP_GEAR = BIKE_GEAR_COUNT - 1;
const float FOOT_DOWN_RISE = 8.0f;   // per second while a state shows the foot down

void get_body_quaternion(dBodyID body, float q[4]) {
    const dReal* r = dBodyGetQuaternion(body);
    for (int i = 0; i < 4; i++) q[i] = (float)r[i];
}

bool has_all_bodies(const rider_slot* slot) {
    for (dBodyID body : slot->bodies)
        if (!body) return false;
    return true;
}

float decode_fraction(const packed_rider_state* s, int offset, int byte_count) {
    return (float)decode_state_fraction(read_state_bits(s->bytes, offset, byte_count), byte_count);
}

// The height is scaled by the horizontal extent too, but starts at min_height: with extent 1000
// and min_height -20 a fraction of 0.1 is 80.
vec3 decode_frame_position(const packed_rider_state* s) {
    const float extent = terrain_ptr->extent;
    return {decode_fraction(s, STATE_FRAME_POSITION + 0, 3) * extent,
            terrain_ptr->min_height + decode_fraction(s, STATE_FRAME_POSITION + 3, 3) * extent,
            decode_fraction(s, STATE_FRAME_POSITION + 6, 3) * extent};
}

void decode_frame_quaternion(const packed_rider_state* s, float q[4]) {
    for (int i = 0; i < 4; i++) q[i] = 2 * decode_fraction(s, STATE_FRAME_QUATERNION + 2 * i, 2) - 1;
}

vec3 limit_length(vec3 v, float most) {
    float l = length(v);
    return l > most ? v * (most / l) : v;
}

// The rider back on the seat with the joint attached, then where he was:
// attaching takes the seat as the joint's rest pose.
void reseat_rider(rider_slot* slot) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    dBodyID rider = slot->bodies[RIDER_BODY];
    if (!frame || !rider) return;
    // ODE hands out pointers into the body itself, so the pose is copied before the rider is moved
    // to the seat. dMatrix3 holds three rows of four, hence 12 values.
    dVector3 position;
    dMatrix3 rotation;
    const dReal* p = dBodyGetPosition(rider);
    const dReal* r = dBodyGetRotation(rider);
    for (int i = 0; i < 3; i++) position[i] = p[i];
    for (int i = 0; i < 12; i++) rotation[i] = r[i];
    put_rider_on_seat(slot, get_slot_bike_model(slot));
    if (slot->rider_joint) dJointAttach(slot->rider_joint, rider, frame);
    dBodySetPosition(rider, position[0], position[1], position[2]);
    dBodySetRotation(rider, rotation);
}

int get_drive_byte(const packed_rider_state* s, int version) {
    return s->bytes[version == OLD_DEMO_VERSION ? OLD_STATE_DRIVE : STATE_DRIVE];
}

bool is_crash_drive(int drive) { return (drive & DRIVE_GEAR_MASK) == DRIVE_CRASH_CODE; }

// The gains of the pull by presence: stiffness k (lbf/ft) and damping d
// (lbf*s/ft, negative: it resists the velocity error).
void get_pull_gains(float presence, float* k, float* d) {
    // The bands join without a jump: at presence 0.625 k is 2500 and d -250, at 0.5 they are 5000
    // and -500. Below that only the stiffness grows, to 27500 at 0.25 and 50000 at 0.
    if (presence > 0.75f) {
        *k = 0;
        *d = 0;
    } else if (presence > 0.5f) {
        float s = clamp_float((0.75f - presence) * 4, 0, 1);
        *k = 5000 * s;
        *d = -500 * s;
    } else {
        float s = clamp_float((0.5f - presence) * 2, 0, 1);
        *k = 5000 + 45000 * s;
        *d = -500;
    }
}

// The rider's offset from the frame along the frame's up and back axes.
void get_rider_offset_up_back(const packed_rider_state* s, int version, const bike_model* m, const float frame_q[4],
                              float* up_part, float* back_part) {
    if (version == OLD_DEMO_VERSION) {
        // The old form keeps only the rider's place along the slide axis.
        const float* axis = m->rider_slide_axis;
        // The axis need not have unit length but must not be zero. Adding the seat offset makes
        // the result count from the frame.
        const float axis_length = sqrtf(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        const float place = m->rider_slide_min +
                            (m->rider_slide_max - m->rider_slide_min) * decode_fraction(s, OLD_STATE_RIDER_SLIDE, 1);
        float seat[3];
        get_seat_offset(m, seat);
        *up_part = place * axis[1] / axis_length + seat[1];
        *back_part = place * axis[2] / axis_length + seat[2];
        return;
    }
    float o[3];
    for (int i = 0; i < 3; i++)
        o[i] = decode_fraction(s, STATE_RIDER_OFFSET + 2 * i, 2) * (2 * STATE_RIDER_OFFSET_LIMIT) -
               STATE_RIDER_OFFSET_LIMIT;
    float r[9];
    // The stored offset is in world axes; columns 1 and 2 are the state's own up and back axes, so
    // the dot products give the parts along them.
    quat_to_matrix(frame_q, r);
    *up_part = dot(load_vec3(o), {r[1], r[4], r[7]});
    *back_part = dot(load_vec3(o), {r[2], r[5], r[8]});
}

void pull_toward_states(rider_slot* slot, const packed_rider_state* current, const packed_rider_state* older,
                        const packed_rider_state* newer, int tics_between, int version);

}   // namespace

// Column i is body axis i in world axes. The components enter only as products of two, so q and -q
// give the same matrix and callers need not match signs.
void quat_to_matrix(const float q[4], float m[9]) {
    const float w = q[0], x = q[1], y = q[2], z = q[3];
    m[0] = 1 - 2 * y * y - 2 * z * z;
    m[1] = 2 * x * y - 2 * w * z;
    m[2] = 2 * x * z + 2 * w * y;
    m[3] = 2 * x * y + 2 * w * z;
    m[4] = 1 - 2 * x * x - 2 * z * z;
    m[5] = 2 * y * z - 2 * w * x;
    m[6] = 2 * x * z - 2 * w * y;
    m[7] = 2 * y * z + 2 * w * x;
    m[8] = 1 - 2 * x * x - 2 * y * y;
}

void rotation_between_vectors(const float axis[3], const float a[3], const float change[3], float out[3]) {
    vec3 n = load_vec3(axis), d = load_vec3(change);
    store_vec3({0, 0, 0}, out);
    if (!(length2(n) > 0)) return;
    vec3 across = remove_axial_part(load_vec3(a), n);
    vec3 moved = across + d;
    if (!(length2(across) > 0) || !(length2(moved) > 0)) return;
    n = normalised(n);
    // The axis may come in pointing either way and is flipped so that a positive turn moves a
    // along change. Axis (0, 0, -1), a (1, 0, 0) and change (-1, 1, 0) give (0, 0, pi/2).
    if (dot(cross(n, across), d) < 0) n = -n;
    float angle = acosf(clamp_float(dot(normalised(across), normalised(moved)), -1, 1));
    store_vec3(n * angle, out);
}

void angular_velocity_between(const float a[4], const float b[4], float out[3]) {
    float ma[9], mb[9];
    quat_to_matrix(a, ma);
    quat_to_matrix(b, mb);
    vec3 axes_a[3], changes[3];
    for (int i = 0; i < 3; i++) {
        axes_a[i] = {ma[i], ma[3 + i], ma[6 + i]};
        changes[i] = vec3{mb[i], mb[3 + i], mb[6 + i]} - axes_a[i];
    }
    // In a turn the body axes change at right angles to the turn axis, so the cross product of two
    // changes lies along it. A body axis close to the turn axis hardly changes and gives a short
    // product: in a turn about body x only cyz is nonzero. Hence the longest of the three is used.
    vec3 cxy = cross(changes[0], changes[1]);
    vec3 cyz = cross(changes[1], changes[2]);
    vec3 czx = cross(changes[2], changes[0]);
    float lxy = length2(cxy), lyz = length2(cyz), lzx = length2(czx);
    store_vec3({0, 0, 0}, out);
    if (lxy == 0 && lyz == 0 && lzx == 0) return;
    vec3 along, axis, change;
    if (lxy >= lyz && lxy >= lzx) {
        along = cxy, axis = axes_a[0], change = changes[0];
    } else if (lxy > lyz || lyz < lzx) {
        along = czx, axis = axes_a[2], change = changes[2];
    } else {
        along = cyz, axis = axes_a[1], change = changes[1];
    }
    float n[3], u[3], c[3], turn[3];
    store_vec3(along, n);
    store_vec3(axis, u);
    store_vec3(change, c);
    rotation_between_vectors(n, u, c, turn);
    store_vec3(load_vec3(turn) * (float)(1.0 / seconds_per_tic), out);
}

void apply_rider_states(rider_slot* slot, const packed_rider_state* current, const packed_rider_state* older,
                        const packed_rider_state* newer, int tics_between, int version) {
    if (slot->presence > REPLAY_PRESENCE) {
        pull_toward_states(slot, current, older, newer, tics_between, version);
        return;
    }
    const int crash_before = slot->crash_timer;
    const bool posed = has_all_bodies(slot);
    vec3 older_positions[RIDER_BODY_COUNT];
    float older_quaternions[RIDER_BODY_COUNT][4];
    // The bodies serve as scratch space for older and newer; current has to be unpacked last,
    // since its pose is the one that stays.
    unpack_rider_state(slot, older, version);
    if (posed)
        for (int i = 0; i < RIDER_BODY_COUNT; i++) {
            older_positions[i] = get_body_position(slot->bodies[i]);
            get_body_quaternion(slot->bodies[i], older_quaternions[i]);
        }
    unpack_rider_state(slot, newer, version);
    vec3 velocities[RIDER_BODY_COUNT];
    vec3 spins[RIDER_BODY_COUNT];
    if (posed) {
        // The velocities use the real span: at 128 tics a second, 1 ft over 4 tics gives 32 ft/s.
        // If older and newer are the same state they are zero.
        const float c = (float)(tics_between > 1 ? tics_between : 1);
        const float span = c * (float)seconds_per_tic;
        for (int i = 0; i < RIDER_BODY_COUNT; i++) {
            velocities[i] = (get_body_position(slot->bodies[i]) - older_positions[i]) * (1 / span);
            float q[4], w[3];
            get_body_quaternion(slot->bodies[i], q);
            angular_velocity_between(older_quaternions[i], q, w);
            // The helper assumes one tic, so its result is divided by the tics between: 0.1 rad
            // over 4 tics gives 12.8, then 3.2 rad/s.
            spins[i] = load_vec3(w) * (1 / c);
        }
    }
    unpack_rider_state(slot, current, version);
    if (posed) {
        for (int i = 0; i < RIDER_BODY_COUNT; i++) {
            dBodySetLinearVel(slot->bodies[i], velocities[i].x, velocities[i].y, velocities[i].z);
            dBodySetAngularVel(slot->bodies[i], spins[i].x, spins[i].y, spins[i].z);
        }
        // Never let the rear tyre sink into the ground: the whole bike is
        // lifted until the point below the rear axle is on the surface.
        dVector3 below;
        dBodyVectorToWorld(slot->bodies[FRAME_BODY], 0, -slot->rear_contact.radius, 0, below);
        vec3 p = get_body_position(slot->bodies[REAR_WHEEL_BODY]) + vec3{(float)below[0], (float)below[1],
                                                                          (float)below[2]};
        float h = get_terrain_height(terrain_ptr, p.x, p.z);
        if (h > p.y)
            for (dBodyID body : slot->bodies) {
                const dReal* q = dBodyGetPosition(body);
                dBodySetPosition(body, q[0], q[1] + (h - p.y), q[2]);
            }
        if (crash_before == 0 && slot->crash_timer != 0) start_rider_feet(slot);
    }
    // The foot goes down gradually: at 128 tics a second foot_down gains 1/16 per tic and needs 16
    // tics from 0 to 1.
    const int drive = get_drive_byte(current, version);
    if (is_crash_drive(drive) || (drive & DRIVE_FOOT_DOWN_BIT))
        slot->foot_down = fminf(1.0f, slot->foot_down + FOOT_DOWN_RISE * (float)seconds_per_tic);
}

void pull_bike_toward_states(rider_slot* slot, const packed_rider_state* current, const packed_rider_state* older,
                             const packed_rider_state* newer, int tics_between) {
    pull_toward_states(slot, current, older, newer, tics_between, CURRENT_STATE_VERSION);
}

namespace {

void pull_toward_states(rider_slot* slot, const packed_rider_state* current, const packed_rider_state* older,
                        const packed_rider_state* newer, int tics_between, int version) {
    const float dt = (float)seconds_per_tic;
    float k, d;
    get_pull_gains(slot->presence, &k, &d);
    float target_q[4];
    decode_frame_quaternion(current, target_q);
    dBodyID frame = slot->bodies[FRAME_BODY];
    if (frame) {
        const vec3 target = decode_frame_position(current);
        const float span = (float)(tics_between > 1 ? tics_between : 1) * dt;
        const vec3 state_velocity = (decode_frame_position(newer) - decode_frame_position(older)) * (1 / span);
        // A spring toward the target plus damping of the difference from the states' own velocity,
        // so a bike keeping pace is not held back. At presence 0.5 and matching velocity, 0.3 ft
        // of error gives 1500 lbf.
        vec3 force = (target - get_body_position(frame)) * k +
                     (get_body_velocity(frame) - state_velocity) * d;
        force = limit_length(force, MAX_PULL);
        dBodyAddForce(frame, force.x, force.y, force.z);
        float q[4], w[3];
        get_body_quaternion(frame, q);
        angular_velocity_between(q, target_q, w);
        // w is the rate that would finish the turn in one tic, so times dt it is the remaining
        // angle, on which k acts. The damping works against the frame's whole spin, not its
        // difference from the states' spin.
        vec3 torque = get_body_angular_velocity(frame) * d + load_vec3(w) * (k * dt);
        torque = limit_length(torque, MAX_PULL);
        dBodyAddTorque(frame, torque.x, torque.y, torque.z);
    }

    float steering = decode_fraction(current, STATE_STEERING, 1) * (PI_F / 2) - PI_F / 4;
    float angle = 0, rate = 0;
    if (slot->steering_joint) {
        angle = (float)dJointGetHingeAngle(slot->steering_joint);
        rate = (float)dJointGetHingeAngleRate(slot->steering_joint);
    }
    slot->steer = clamp_float(0.25f * (steering - angle - rate), -1, 1);

    const bike_model* m = get_slot_bike_model(slot);
    const int drive = get_drive_byte(current, version);
    const int nibble = drive >> DRIVE_NIBBLE_SHIFT;
    if (is_crash_drive(drive)) {
        if (slot->crash_timer == 0) start_rider_feet(slot);
        if (slot->rider_joint) dJointAttach(slot->rider_joint, 0, 0);
        slot->crash_timer = nibble * CRASH_COUNTDOWN_TICS / NIBBLE_MAX + 1;
        slot->throttle = 0;
    } else {
        if (slot->crash_timer != 0) reseat_rider(slot);
        slot->crash_timer = 0;
        // A gear whose ratio is zero or less steps down to the next one with a positive ratio;
        // gear 0 is accepted without a look at its ratio.
        int gear = clamp_int(drive & DRIVE_GEAR_MASK, 0, TOP_GEAR);
        while (gear > 0 && m->gear_ratios[gear] <= 0) gear--;
        slot->gear = gear;
        slot->throttle = clamp_float((float)nibble / NIBBLE_MAX, 0, 1);
    }
    // Uses the crash_timer just taken from the state, so it has to follow the branch above; the
    // lean below then reads sit_dab.
    slot->sit_dab = (drive & DRIVE_FOOT_DOWN_BIT) && slot->crash_timer <= 0 ? 1.0f : 0.0f;

    if (slot->crash_timer >= 1) {
        slot->lean = 0;
    } else {
        float up_part, back_part;
        get_rider_offset_up_back(current, version, m, target_q, &up_part, &back_part);
        float seat[3];
        get_seat_offset(m, seat);
        // Sitting lower and farther back than the seat both raise the lean. Height counts half, or
        // whole with sit_dab at 1: 0.2 ft below and 0.1 ft behind give 0.2, or 0.3.
        float lean = (seat[1] - up_part) * 0.5f * (1 + slot->sit_dab) - (seat[2] - back_part);
        slot->lean = clamp_float(lean, -1, 1);
    }
    const int rpm_bytes = version == OLD_DEMO_VERSION ? OLD_STATE_ENGINE_RPM : STATE_ENGINE_RPM;
    slot->engine_speed = (float)(decode_fraction(current, rpm_bytes, 2) * STATE_RPM_LIMIT * RPM_TO_RAD_PER_S);
}

}   // namespace

void save_bike_snapshot(const rider_slot* slot, float out[BIKE_SNAPSHOT_FLOATS]) {
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        float* entry = out + 7 * i;
        dBodyID body = slot->bodies[i];
        if (!body) {
            // A missing body is written as the origin with the identity quaternion (entry 3 is w),
            // so no float stays unset.
            for (int k = 0; k < 7; k++) entry[k] = k == 3 ? 1.0f : 0.0f;
            continue;
        }
        store_vec3(get_body_position(body), entry);
        get_body_quaternion(body, entry + 3);
    }
    out[SNAPSHOT_THROTTLE] = slot->throttle;
    out[SNAPSHOT_RPM] = (float)(slot->engine_speed * RAD_PER_S_TO_RPM);
}

void restore_bike_snapshot(rider_slot* slot, const float snapshot[BIKE_SNAPSHOT_FLOATS]) {
    const float per_tic = (float)(1.0 / seconds_per_tic);
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        const float* entry = snapshot + 7 * i;
        dBodyID body = slot->bodies[i];
        if (!body) continue;
        // The velocities come from the gap between the present pose and the snapshot, so they must
        // be worked out before the pose is set. At 128 tics a second, 0.05 ft gives 6.4 ft/s.
        if (race_state.current_tic > 0) {
            vec3 v = (load_vec3(entry) - get_body_position(body)) * per_tic;
            dBodySetLinearVel(body, v.x, v.y, v.z);
            float q[4], w[3];
            get_body_quaternion(body, q);
            angular_velocity_between(q, entry + 3, w);
            dBodySetAngularVel(body, w[0], w[1], w[2]);
        }
        dBodySetPosition(body, entry[0], entry[1], entry[2]);
        const dQuaternion q = {entry[3], entry[4], entry[5], entry[6]};
        dBodySetQuaternion(body, q);
    }
    // The snapshot holds neither gear nor crash timer; the slot keeps its own, and a running crash
    // keeps the throttle shut.
    slot->throttle = slot->crash_timer > 0 ? 0.0f : clamp_float(snapshot[SNAPSHOT_THROTTLE], 0, 1);
    slot->engine_speed = (float)(snapshot[SNAPSHOT_RPM] * RPM_TO_RAD_PER_S);
}
