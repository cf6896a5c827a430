/*
 * Works out a torque about the steering axis and puts it on the front wheel, with its reverse on
 * the frame. control_rider_balance adds a commanded and a balance part, narrows the permitted
 * torque once the wheel's slip passes the lock angle, and carries landing_damping in the slot from
 * call to call. apply_arcade_steering drives the lean with a motor on the frame and lets a servo
 * hold the bars. Both need the slot's bodies and joints in place, and apply no torque while
 * crash_timer runs.
 */
#include "sim/steering.h"

#include <math.h>

#include "core/math_helpers.h"
#include "core/run_state.h"
#include "sim/bike_physics_local.h"
#include "sim/rider_kinematics.h"

namespace {

const float QUARTER_PI = PI_F / 4;
const float BAR_CENTRING = 50;           // lbf*ft per rad that centres the bars of a lifted wheel
const float STEERING_OUTPUT_GAIN = 1.5f;
const float MIN_LOCK_FRICTION = 0.125f;
const float SERVO_DEAD_BAND = 1.0f / 32;
const float SERVO_RATE_DEAD_ZONE = 1.0f / 2400;
const float ARCADE_LOOK_AHEAD_DROP = 16;   // ft fallen in the one second looked ahead
const float ARCADE_LEAN_FMAX = 1000;
const float ARCADE_TAIL = 20;              // ft behind the frame where the straightening force acts

vec3 get_steering_axis_local(const bike_model* model) {
    return normalised(load_vec3(model->fork_upper_pos) - load_vec3(model->fork_lower_pos));
}

vec3 get_steering_axis_world(const rider_slot* slot) {
    vec3 a = get_steering_axis_local(get_slot_bike_model(slot));
    dVector3 out;
    dBodyVectorToWorld(slot->bodies[FRAME_BODY], a.x, a.y, a.z, out);
    return to_vec3(out);
}

float get_tyre_bottom_height(const rider_slot* slot, const bike_model* model) {
    vec3 p = get_body_position(slot->bodies[FRONT_WHEEL_BODY]);
    return p.y - get_terrain_height(terrain_ptr, p.x, p.z) - model->front_radius - model->front_tube_radius;
}

}  // namespace

void apply_steering_torque(rider_slot* slot, float torque) {
    vec3 t = get_steering_axis_world(slot) * torque;
    dBodyAddTorque(slot->bodies[FRONT_WHEEL_BODY], t.x, t.y, t.z);
    dBodyAddTorque(slot->bodies[FRAME_BODY], -t.x, -t.y, -t.z);
}

float get_front_slip_angle(const rider_slot* slot) {
    const dReal* wv = dBodyGetLinearVel(slot->bodies[FRONT_WHEEL_BODY]);
    dVector3 local;
    dBodyVectorFromWorld(slot->bodies[FORK_UPPER_BODY], wv[0], wv[1], wv[2], local);
    vec3 v = to_vec3(local);
    vec3 a = get_steering_axis_local(get_slot_bike_model(slot));
    // Relies on a steering axis without an x part. Rolling forward makes along negative, hence the
    // -along: 10 ft/s ahead with 1 ft/s toward +x gives about -0.1 rad.
    vec3 w = {0, -a.z, a.y};   // in the fork's plane, across the axis, pointing back
    float along = dot(v, w);
    if (v.x * v.x + along * along > 1) return -atan2f(v.x, -along);
    return 0;
}

// The bars should turn at 8 times the angle error, and the output follows the missing rate. The
// dead bands are subtracted, not cut out, so the output has no jump: 0.1 rad of error at rest
// gives about 0.275.
float compute_steering_servo_factor(float target, float angle, float rate) {
    float e = clamp_float(target - angle, -0.25f, 0.25f);
    if (e > 0) e = fmaxf(e - SERVO_DEAD_BAND, 0);
    else if (e < 0) e = fminf(e + SERVO_DEAD_BAND, 0);
    float r = 8 * e - rate;
    if (r > 0) r = fmaxf(r - SERVO_RATE_DEAD_ZONE, 0);
    else if (r < 0) r = fminf(r + SERVO_RATE_DEAD_ZONE, 0);
    return clamp_float(r / 2, -2.0f / 3, 2.0f / 3);
}

float compute_steering_servo(const rider_slot* slot, float target) {
    return compute_steering_servo_factor(target, (float)dJointGetHingeAngle(slot->steering_joint),
                                         (float)dJointGetHingeAngleRate(slot->steering_joint));
}

float get_ground_lock_friction(const terrain* t, float x, float z) {
    if (!t->tile_map || t->grid_size == 0 || !(t->tile_size > 0)) return 1;
    int side = 1 << t->grid_depth;
    // Clamped as a float first, so that a position far off the map still fits an int; positions
    // outside take the border tile.
    int column = clamp_int((int)clamp_float(x / t->tile_size, -1, (float)side), 0, side - 1);
    int row = clamp_int((int)clamp_float(z / t->tile_size, -1, (float)side), 0, side - 1);
    return fmaxf(t->tile_friction_coefficients[t->tile_map[row * side + column]][0], MIN_LOCK_FRICTION);
}

float compute_lock_angle(const rider_slot* slot, float vf, float ground_friction) {
    float l1 = slot->full_lock_speed;
    float l2 = fmaxf(l1 + 1, slot->restricted_lock_speed);
    // e falls from 1 at l1 to 0 at l2, evenly in 1 / vf: with l1 = 10 and l2 = 40 a speed of 20
    // gives 1/3. l2 is kept at least 1 above l1 so the divisor is not zero; full_lock_speed itself
    // must be above 0.
    float e = clamp_float((1 / fmaxf(1, vf) - 1 / l2) / (1 / l1 - 1 / l2), 0, 1);
    float restricted = fminf(QUARTER_PI, slot->restricted_lock_angle / fmaxf(ground_friction, MIN_LOCK_FRICTION));
    return restricted + (QUARTER_PI - restricted) * e;
}

float compute_lean_steering_factor(float steer, float roll_limit_angle, float lean, float roll_rate) {
    // q is the roll rate wanted, 2.5 per second times the lean still missing, and may be larger
    // toward upright than away from it. The first 0.125 rad/s of error gives no torque, the rest
    // counts fourfold: wanted -2 at a roll rate of -1.8 gives 4 * (0.2 - 0.125) = 0.3.
    float q = (-steer * roll_limit_angle - lean) * 2.5f;
    int toward_upright = (lean >= 0 && q < 0) || (lean < 0 && q >= 0);
    float limit = toward_upright ? 9.817477f : 3.926991f;
    q = clamp_float(q, -limit, limit);
    float d = clamp_float(q - roll_rate, -0.125f, 0.125f);
    return clamp_float(4 * (roll_rate - (q - d)), -1, 1);
}

float compute_steering_saturation(float vf, float lock, float lean, float steering_angle, float slip_angle) {
    // From 15 ft/s up the slip counts from 0.25 to 0.75 of the lock angle, at 5 ft/s and below
    // from 0 to 0.125 of it. With a lock of 0.4 at 20 ft/s, leaning left, a slip of -0.2 gives
    // 0.5. The bar angle counts from 15 to 30 degrees, and the larger of the two wins.
    float qv = clamp_float((vf - 5) / (15 - 5), 0, 1);
    float slo = qv * 0.25f * lock;
    float shi = (qv * 0.625f + 0.125f) * lock;
    float p, w;
    if (lean >= 0) {
        p = clamp_float((-slip_angle - slo) / (shi - slo), 0, 1);
        w = clamp_float((steering_angle - PI_F / 12) * 12 / PI_F, 0, 1);
    } else {
        p = clamp_float((slip_angle - slo) / (shi - slo), 0, 1);
        w = clamp_float((steering_angle + PI_F / 12) * (-12 / PI_F), 0, 1);
    }
    return fmaxf(w, p);
}

void control_rider_balance(rider_slot* slot) {
    slot->steering_saturation = 0;
    if (slot->crash_timer > 0) return;
    const bike_model* model = get_slot_bike_model(slot);
    dBodyID frame = slot->bodies[FRAME_BODY];
    const float h = (float)seconds_per_tic;

    float commanded = slot->steering_strength * slot->steer * slot->direct_steering;
    float lo = -slot->max_steering_force, hi = slot->max_steering_force;
    float axle_rate = (float)dJointGetHingeAngleRate(slot->front_axle_joint);
    float vf = (model->front_radius + model->front_tube_radius) * axle_rate;
    float lean = get_body_lean_angle(frame);
    float bars = (float)dJointGetHingeAngle(slot->steering_joint);
    float slip = get_front_slip_angle(slot);

    vec3 wheel = get_body_position(slot->bodies[FRONT_WHEEL_BODY]);
    float lock = compute_lock_angle(slot, vf, get_ground_lock_friction(terrain_ptr, wheel.x, wheel.z));

    float gap = get_tyre_bottom_height(slot, model);
    if (vf > 1 && gap < 0.5f) {
        // Near the ground the bars may not turn the wheel far across its travel.
        float lock2 = lock + (QUARTER_PI - lock) * clamp_float(2 * gap, 0, 1);
        // The limit on the side that would turn the wheel farther shrinks as slip goes from lock2
        // to k0 and then changes sign. With lock2 0.4, k0 is 0.465; from there on lo is +0.25 of
        // the maximum, which forces the bars back.
        float k0 = 1.125f * lock2 + 0.015f;
        if (slip > lock2) lo *= 1.25f * clamp_float((slip - k0) / (lock2 - k0), 0, 1) - 0.25f;
        else if (slip < -lock2) hi *= 1.25f * clamp_float((slip + k0) / (k0 - lock2), 0, 1) - 0.25f;
    }

    float balance;
    if (slot->front_contact.depth <= 0 || axle_rate <= QUARTER_PI) {
        // Set again on each tic without grip or wheel speed, so the extra roll damping is at full
        // strength when the wheel touches down.
        slot->landing_damping = slot->landing_damping_factor;
        balance = -BAR_CENTRING * bars;
        if (!(slot->rider_options & STEER_IN_AIR_OPTION)) commanded = 0;
    } else {
        float roll_rate = get_body_local_angular_velocity(frame).z;
        float roll = roll_rate * slot->roll_damping * slot->landing_damping;
        // Falls in a straight line to 1 over landing_damping_falloff seconds: a factor of 3 and
        // 0.5 s lose 1/32 per tic at 128 tics a second.
        if (slot->landing_damping > 1) {
            if (slot->landing_damping_falloff == 0) slot->landing_damping = 1;
            else slot->landing_damping = fmaxf(1, slot->landing_damping - (slot->landing_damping_factor - 1) * h /
                                                                            slot->landing_damping_falloff);
        }
        float level = lean * slot->leveling;
        float speed = length(get_body_velocity(frame));
        if (speed < slot->slow_damping_speed) {
            float k = slot->slow_damping_factor +
                      (1 - slot->slow_damping_factor) * clamp_float(speed / slot->slow_damping_speed, 0, 1);
            level *= k;
            roll *= k;
        }
        // Past the roll limit and still rolling outward, the damping grows with the excess lean;
        // rolling back up it does not.
        if ((roll_rate >= 0) == (lean >= 0) && fabsf(lean) > slot->roll_limit_angle)
            roll *= (fabsf(lean) - slot->roll_limit_angle) * slot->roll_limit_factor + 1;
        balance = roll + level;
        if (slot->direct_steering < 1) {
            float lean_torque = slot->steering_strength *
                                compute_lean_steering_factor(slot->steer, slot->roll_limit_angle, lean, roll_rate);
            commanded = slot->direct_steering * commanded + (1 - slot->direct_steering) * lean_torque;
        }
    }

    if (slot->collision_timer > 0) {
        // Right after running into another bike the balance lets go.
        float limit = 200 * clamp_float((64 - slot->collision_timer) / 64, 0, 1);
        balance = clamp_float(balance, -limit, limit);
    }
    float torque = (commanded + balance) * STEERING_OUTPUT_GAIN;
    slot->steering_saturation = compute_steering_saturation(vf, lock, lean, bars, slip);
    apply_steering_torque(slot, clamp_float(torque, lo, hi));
}

void apply_arcade_steering(rider_slot* slot) {
    if (slot->crash_timer > 0) return;
    const bike_model* model = get_slot_bike_model(slot);
    dBodyID frame = slot->bodies[FRAME_BODY];
    float bars = (float)dJointGetHingeAngle(slot->steering_joint);

    if (slot->front_contact.depth <= 0) {
        // Where the frame would be in one second, fall included. If that is still clear of the
        // ground the bars are only centred; otherwise the code goes on as if on the ground, ready
        // for the landing.
        vec3 p = get_body_position(frame) + get_body_velocity(frame) + vec3{0, -ARCADE_LOOK_AHEAD_DROP, 0};
        if (p.y - get_terrain_height(terrain_ptr, p.x, p.z) >= model->frame_pos[1]) {
            float t = (slot->rider_options & STEER_IN_AIR_OPTION)
                          ? slot->steering_strength * slot->steer * slot->direct_steering : 0;
            apply_steering_torque(slot, (-BAR_CENTRING * bars + t) * STEERING_OUTPUT_GAIN);
            return;
        }
    }

    float g = clamp_float((slot->roll_damping - 40) / 40, 0, 1);
    float target = -QUARTER_PI * slot->steer;
    float lean = get_body_lean_angle(frame);
    // The lean rate is full, 1.5 down to 1 rad/s by roll_damping, until 1/16 rad from the target,
    // then shrinks in proportion so the lean does not overshoot.
    float m = fminf(fabsf(lean - target), 1.0f / 16);
    float rate = 16 * m * (1.5f - g / 2);
    if (!(target > lean)) rate = -rate;
    add_world_axis_motor(frame, get_body_axis(frame, 2), rate, ARCADE_LEAN_FMAX);

    apply_steering_torque(slot, compute_steering_servo(slot, get_front_slip_angle(slot) - 0.5f * slot->steer) *
                                    slot->steering_strength);

    // Drag on a point far behind resists yaw much more than travel: turning at 1 rad/s moves it at
    // 20 ft/s, which gives 5 lbf on a 20 ft arm.
    dVector3 u;
    dBodyGetRelPointVel(frame, 0, 0, ARCADE_TAIL, u);
    dBodyAddForceAtRelPos(frame, -0.25 * u[0], -0.25 * u[1], -0.25 * u[2], 0, 0, ARCADE_TAIL);
}
