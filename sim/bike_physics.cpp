/*
 * Advances one rider's bike by a tic: it updates the crash and flight state, then adds the
 * springs, motors and forces that the physics world is to solve. Most of the pushing is done with
 * short-lived joints in contact_joint_group, built by add_spring_contact and add_world_axis_motor.
 * step_bike_physics sets the order: crash handling first, then the assists, then suspension,
 * steering and drivetrain. The assists overwrite the rider's sit and brake inputs for the steps
 * after them, so those inputs are saved beforehand and put back at the end.
 */
#include "sim/bike_physics.h"

#include <math.h>
#include <string.h>

#include "core/math_helpers.h"
#include "core/run_state.h"
#include "sim/bike_physics_local.h"
#include "sim/body_contacts.h"
#include "sim/crash.h"
#include "sim/drivetrain.h"
#include "sim/physics_world.h"
#include "sim/rider_feet.h"
#include "sim/rider_kinematics.h"
#include "sim/steering.h"
#include "sim/suspension.h"
#include "sim/terrain_contacts.h"
#include "track/race_clock.h"

namespace {

const float PRESENT_THRESHOLD = 0.25f;
const float DOWN_DELAY = 2;            // s after the start before a slow bike counts as down
const float SLOW_SPEED = 5;            // ft/s
const float RIDER_STILL_SPEED2 = 4;    // (ft/s)^2: a crashed rider below 2 ft/s lies still
const int   TETHER_CRASH_TICS = 511;   // the tether holds while more crash time is left than this
// One above TETHER_CRASH_TICS, so that no timer value has both the tether (above 511) and the pull
// back to the bike (below 512) at work.
const int   RETURN_CRASH_TICS = 512;
const float POINT_SPRING_KP = 5000, POINT_SPRING_KD = 500;
const float BACK_UP_PULL = 2000, BACK_UP_TURN_FMAX = 2000;
const float DAB_BRAKE_PULL = 1000;
const float RIDER_SPRING_LIMIT = 0.75f;
const float RIDER_STIFF = 2500;
// 4.6875 * 16 / 75 = 1. The 450f rider of 5.46875 gives 1.167, so his springs stiffen with his
// weight and he moves much like the others.
const float MASS_FACTOR = 16.0f / 75;   // 1 for the rider mass of most models

// Holds the rider to a target near the seat with two springs, one along the frame and one along
// its up axis. d runs from rider to seat, so db > 0 means he is too far forward and du > 0 that he
// is below the seat. A contact can only push, so each spring turns its normal to the side the
// error calls for.
void add_rider_springs(rider_slot* slot, const bike_model* model) {
    dBodyID frame = slot->bodies[FRAME_BODY], rider = slot->bodies[RIDER_BODY];
    float seat_offset[3];
    get_seat_offset(model, seat_offset);
    vec3 u = get_body_axis(frame, 1), b = get_body_axis(frame, 2);
    vec3 s = get_body_point(frame, load_vec3(seat_offset));
    vec3 p = get_body_position(rider);
    vec3 d = s - p;
    float db = dot(d, b), du = dot(d, u);
    float mass = model->rider_mass * MASS_FACTOR;

    // With sit_dab 1, du -0.2 and lean 0.3 the target is -0.5, half a foot behind the seat point.
    float target = clamp_float((0.5f * slot->sit_dab + 0.5f) * du - slot->lean, -RIDER_SPRING_LIMIT, RIDER_SPRING_LIMIT);
    float e = db - target;
    float kp, kd;
    // Past the limit a stiff stop takes over. Inside it the stiffness grows with the error, and kd
    // stays 0 because the damping along the frame comes from the joint parameters set at the end.
    if (fabsf(db) > RIDER_SPRING_LIMIT) kp = kd = RIDER_STIFF;
    else {
        kp = fabsf(e) * 100 + 600 * slot->rider_forward_spring;
        kd = 0;
    }
    kp *= mass;
    kd *= mass;
    // With no error and no forward spring kp is 0, and a spring without stiffness or damping has
    // no finite softness to compute.
    if (kp > 0) add_spring_contact(rider, frame, p, e < 0 ? -b : b, fabsf(e), kp, kd);

    // Rest is at du = 0.5 * sit_dab - 0.125: 0.125 ft above the seat point when standing, 0.375
    // below it with sit_dab at 1.
    e = du + 0.125f - 0.5f * slot->sit_dab;
    if (du > 0.5f || du < -0.75f) kp = kd = RIDER_STIFF;
    else {
        kp = 400 * slot->rider_vertical_spring;
        kd = 100 * slot->rider_vertical_damping;
    }
    kp *= mass;
    kd *= mass;
    if (kp + kd > 0) add_spring_contact(rider, frame, p, e < 0 ? -u : u, fabsf(e), kp, kd);

    // Zero ERP takes the spring out of the joint's suspension and leaves a damper whose CFM is one
    // over its damping. The 5 keeps the divisor above zero when the rider's damping is 0.
    dJointSetHinge2Param(slot->rider_joint, dParamSuspensionERP, 0);
    dJointSetHinge2Param(slot->rider_joint, dParamSuspensionCFM, 1 / ((30 * slot->rider_forward_damping + 5) * mass));
}

// The crashed rider: hands held to the grips while he slides, the crash
// clock running only while he lies still, the pull back to the bike, and
// the seat again once the clock runs out.
void step_crashed_rider(rider_slot* slot, const bike_model* model) {
    dBodyID frame = slot->bodies[FRAME_BODY], rider = slot->bodies[RIDER_BODY], fork = slot->bodies[FORK_UPPER_BODY];
    const float* pose = model->pose_points;
    if (length2(get_body_velocity(rider)) >= RIDER_STILL_SPEED2) {
        float reach = 0.875f * (pose[POSE_UPPER_ARM] + pose[POSE_FOREARM]);
        add_point_spring(rider, pose + POSE_LEFT_SHOULDER, fork, pose + POSE_LEFT_GRIP, reach);
        add_point_spring(rider, pose + POSE_RIGHT_SHOULDER, fork, pose + POSE_RIGHT_GRIP, reach);
        if (slot->crash_timer > TETHER_CRASH_TICS) {
            // Ties the middle of the hips to a point 10 ft behind the grips with 8 ft of slack, so
            // it pulls only once he is far from the bike.
            float hip[3] = {0, pose[POSE_RIGHT_HIP + 1], pose[POSE_RIGHT_HIP + 2]};
            float grip[3] = {0, pose[POSE_RIGHT_GRIP + 1], pose[POSE_RIGHT_GRIP + 2] + 10};
            add_point_spring(rider, hip, fork, grip, 8);
        }
        if (slot->rider_shape) {
            if (slot->frame_shape)
                collide_shapes(slot->rider_shape, rider, dBodyGetPosition(rider), dBodyGetRotation(rider),
                               slot->frame_shape, frame, dBodyGetPosition(frame), dBodyGetRotation(frame), 0);
            if (slot->fork_upper_shape)
                collide_shapes(slot->rider_shape, rider, dBodyGetPosition(rider), dBodyGetRotation(rider),
                               slot->fork_upper_shape, fork, dBodyGetPosition(fork), dBodyGetRotation(fork), 0);
        }
    } else {
        slot->crash_timer--;
    }
    // Tested after the countdown and outside the speed test, so the pull goes on while it is
    // itself moving him.
    if (slot->crash_timer < RETURN_CRASH_TICS) return_rider_to_bike(slot);
    // The rider is put on the seat, turned with the frame, before the joint is attached, so the
    // joint has no offset to snap shut. The timer is now 0, so step_bike_physics adds his seat
    // springs in this same tic.
    if (slot->crash_timer == 0) {
        float seat_offset[3];
        get_seat_offset(model, seat_offset);
        vec3 seat = get_body_point(frame, load_vec3(seat_offset));
        dBodySetPosition(rider, seat.x, seat.y, seat.z);
        dBodySetRotation(rider, dBodyGetRotation(frame));
        dJointAttach(slot->rider_joint, rider, frame);
    }
}

// k is the pulse from 0 to 1. It asks for up to 4 ft/s along the frame's rearward axis and a turn
// of up to a quarter circle per second; at k = 0 it holds the bike still.
void apply_back_up_assist(rider_slot* slot, float k) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    slot->sit_dab = slot->crash_timer > 0 ? 0 : 1;
    vec3 target = get_body_axis(frame, 2) * (4 * k);
    float t[3];
    store_vec3(target, t);
    pull_body_velocity(frame, BACK_UP_PULL, t);
    add_world_axis_motor(frame, {0, 1, 0}, -slot->steer * k * PI_F / 2, BACK_UP_TURN_FMAX);
}

void apply_dab_assist(rider_slot* slot, float speed) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    int idle = slot->throttle == 0 || slot->clutch == 0;
    float sit = compute_dab_sit(speed, get_dab_speed(slot), get_body_lean_angle(frame), idle, slot->sit_dab);
    if (sit < 0) return;
    slot->sit_dab = slot->crash_timer > 0 ? 0 : sit;
    // Holds the bike only when it is slow, out of drive and on both wheels, so a bike in the air
    // is not frozen.
    if (speed < SLOW_SPEED && idle && slot->front_contact.depth > 0 && slot->rear_contact.depth > 0) {
        slot->front_brake = 1;
        slot->rear_brake = 1;
        const float still[3] = {0, 0, 0};
        pull_body_velocity(frame, DAB_BRAKE_PULL, still);
    }
}

// Keeps the front wheel to its spin: every other turning is damped against the frame.
void damp_front_wheel(rider_slot* slot) {
    dBodyID wheel = slot->bodies[FRONT_WHEEL_BODY];
    vec3 w = get_body_angular_velocity(wheel);
    vec3 a = get_body_axis(wheel, 0);
    // Removes the part of w along the axle, so rolling is untouched: axle x and w (10, 2, 0) give
    // (0, -2, 0) times the damping. The frame gets the opposite torque, so the pair gains no net
    // turning.
    vec3 t = (a * dot(a, w) - w) * slot->steering_damping;
    dBodyAddTorque(wheel, t.x, t.y, t.z);
    dBodyAddTorque(slot->bodies[FRAME_BODY], -t.x, -t.y, -t.z);
}

}  // namespace

// A one-sided spring and damper made from a frictionless soft contact. ODE takes the normal as
// pointing into the first body, so a is pushed along it and b the other way. The joint lasts until
// contact_joint_group is emptied.
void add_spring_contact(dBodyID a, dBodyID b, vec3 position, vec3 normal, float depth, float kp, float kd) {
    dContact contact;
    memset(&contact, 0, sizeof contact);
    contact.surface.mode = dContactSoftERP | dContactSoftCFM;
    contact.surface.mu = 0;
    float erp, cfm;
    compute_contact_softness(kp, kd, &erp, &cfm);
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    contact.geom.pos[0] = position.x;
    contact.geom.pos[1] = position.y;
    contact.geom.pos[2] = position.z;
    contact.geom.normal[0] = normal.x;
    contact.geom.normal[1] = normal.y;
    contact.geom.normal[2] = normal.z;
    contact.geom.depth = depth;
    dJointID joint = dJointCreateContact(physics_world, contact_joint_group, &contact);
    dJointAttach(joint, a, b);
}

// Attached to the world on its other side, so the turning rate is absolute; fmax caps the torque
// spent on reaching it.
void add_world_axis_motor(dBodyID body, vec3 axis, float rate, float fmax) {
    dJointID motor = dJointCreateAMotor(physics_world, contact_joint_group);
    dJointAttach(motor, body, nullptr);
    dJointSetAMotorNumAxes(motor, 1);
    dJointSetAMotorAxis(motor, 0, 0, axis.x, axis.y, axis.z);
    dJointSetAMotorParam(motor, dParamVel, rate);
    dJointSetAMotorParam(motor, dParamFMax, fmax);
}

int is_bike_present(const rider_slot* slot) { return slot->presence > PRESENT_THRESHOLD; }

// Works like a rope: nothing up to rest_length, then a pull of a towards b.
void add_point_spring(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3], float rest_length) {
    vec3 pa = get_body_point(a, load_vec3(point_a));
    vec3 pb = get_body_point(b, load_vec3(point_b));
    vec3 d = pb - pa;
    float distance = length(d);
    if (distance <= rest_length) return;
    add_spring_contact(a, b, pa, d, distance - rest_length, POINT_SPRING_KP, POINT_SPRING_KD);
}

// Returns -1 for no dab, otherwise how far to sit, 0 to 1. Above 15 ft/s it takes a lean that
// grows with speed: 22.5 degrees at 22.5 ft/s, 45 from 30 on. At 5 ft/s with a dab speed of 20 the
// result is 0.75, or the rider's own sit_dab if that is higher.
float compute_dab_sit(float speed, float dab_speed, float lean, int idle, float sit_dab) {
    if (speed > dab_speed) return -1;
    if (speed > 15 && fabsf(lean) < clamp_float((speed - 15) / 15, 0, 1) * PI_F / 4) return -1;
    if (!(idle || speed < SLOW_SPEED || fabsf(lean) > PI_F / 16)) return -1;
    float f = clamp_float((speed - dab_speed) / (0 - dab_speed), 0, 1);   // 1 at rest, 0 at the dab speed
    return clamp_float(fmaxf(f, sit_dab), 0, 1);
}

// Moves one step towards zero from either side and lands on it exactly: 2.5, 1.5, 0.5, 0.
float step_collision_timer(float timer) {
    if (timer >= -1 && timer <= 1) return 0;
    return timer > 1 ? timer - 1 : timer + 1;
}

float compute_back_up_pulse(int tic, int start_tic) {
    // The first multiple of 128 after the start: 300 gives 384, and 256 also gives 384. Negative
    // starts are rounded down by hand because integer division rounds towards zero.
    int first_after_start = (start_tic >= 0 ? start_tic / 128 : -((-start_tic + 127) / 128)) * 128 + 128;
    // Before the start the pulse comes only in the first 128 tics of every 512.
    if (tic < first_after_start && (tic & 0x180) != 0) return 0;
    return (1 - cosf((float)(tic & 127) * 2 * PI_F / 127)) / 2;
}

// Forces inside the bike should cancel out, so whatever the joint feedback sums to is taken off
// the frame, with moments about the frame's position. The feedback dates from the last solved
// step. If a joint lacks a body, nothing is applied.
void cancel_net_joint_forces(rider_slot* slot) {
    if (race_state.current_tic <= 1 || slot->crash_timer > 0) return;
    vec3 p = get_body_position(slot->bodies[FRAME_BODY]);
    vec3 force = {0, 0, 0}, moment = {0, 0, 0};
    for (int i = 0; i < RIDER_JOINT_COUNT; i++) {
        dBodyID a = dJointGetBody(slot->joints[i], 0), b = dJointGetBody(slot->joints[i], 1);
        if (!a || !b) return;
        const dJointFeedback* fb = &slot->joint_feedback[i];
        vec3 fa = to_vec3(fb->f1), fb2 = to_vec3(fb->f2);
        vec3 ra = get_body_position(a) - p, rb = get_body_position(b) - p;
        force = force + fa + fb2;
        moment = moment + to_vec3(fb->t1) + to_vec3(fb->t2) + cross(ra, fa) + cross(rb, fb2);
    }
    dBodyAddForce(slot->bodies[FRAME_BODY], -force.x, -force.y, -force.z);
    dBodyAddTorque(slot->bodies[FRAME_BODY], -moment.x, -moment.y, -moment.z);
}

void step_bike_physics(rider_slot* slot) {
    if (!is_bike_present(slot)) {
        update_rider_feet(slot);
        return;
    }
    const bike_model* model = get_slot_bike_model(slot);
    const double h = seconds_per_tic;
    const int tic = race_state.current_tic;
    dBodyID frame = slot->bodies[FRAME_BODY];
    float speed = length(get_body_velocity(frame));

    if (slot->down_flag == 0 && tic * h > race_state.race_start_tic * h + DOWN_DELAY && speed < SLOW_SPEED)
        slot->down_flag = 1;
    slot->collision_timer = step_collision_timer(slot->collision_timer);

    // Each flight is recorded once. Takeoff waits until the bike is falling, so the climb off a
    // jump does not count; landing is the first wheel contact after it.
    if (slot->front_contact.depth > 0 || slot->rear_contact.depth > 0) {
        if (slot->landing_tic < slot->takeoff_tic) slot->landing_tic = tic;
    } else if (dBodyGetLinearVel(frame)[1] < 0 && slot->takeoff_tic <= slot->landing_tic) {
        slot->takeoff_tic = tic;
    }

    check_rider_ejection(slot);
    if (slot->crash_timer > 0) step_crashed_rider(slot, model);

    // Taken before the assists write over them.
    float kept_sit_dab = slot->sit_dab, kept_front_brake = slot->front_brake, kept_rear_brake = slot->rear_brake;
    // Backing up goes first; at 5 ft/s or more it drops out and the dab option gets its turn.
    if (slot->back_up > 0 && speed < SLOW_SPEED)
        apply_back_up_assist(slot, compute_back_up_pulse(tic, race_state.race_start_tic));
    else if (slot->rider_options & DAB_WHEN_STOPPED_OPTION)
        apply_dab_assist(slot, speed);

    // A crashed rider is a free body: the seat springs would haul him straight back.
    if (slot->crash_timer == 0) add_rider_springs(slot, model);
    apply_fork_force(slot);
    apply_shock_force(slot);
    if (slot->arcade_physics == 0) control_rider_balance(slot);
    else if (slot->crash_timer <= 0) apply_arcade_steering(slot);
    update_drivetrain(slot);
    damp_front_wheel(slot);
    cancel_net_joint_forces(slot);
    apply_realign_assist(slot);

    // Without this an assist's braking would carry over into the next tic as if the rider had
    // asked for it.
    slot->sit_dab = slot->crash_timer > 0 ? 0 : clamp_float(kept_sit_dab, 0, 1);
    slot->front_brake = clamp_float(kept_front_brake, 0, 1);
    slot->rear_brake = clamp_float(kept_rear_brake, 0, 1);
    update_rider_feet(slot);
    // The mask wraps the tic around the ring, which works only if RIDER_VELOCITY_RING is a power
    // of two.
    store_vec3(get_body_velocity(slot->bodies[RIDER_BODY]), slot->rider_velocity_ring[tic & (RIDER_VELOCITY_RING - 1)]);
}
