/*
 * Throws the rider off his bike when the forces on him grow too violent, draws him back with
 * springs, and helps a slow or fallen bike upright. The steps share crash_timer:
 * check_rider_ejection acts only while it is 0, start_crash sets it and frees the rider joint, and
 * return_rider_to_bike shortens its springs by what is left of it. While it is positive,
 * apply_realign_assist does no more than put the foot down. Otherwise that function tests speed,
 * lean and ground contact, may turn a fallen bike toward the track, and ends with the uprighting
 * force.
 */
#include "sim/crash.h"

#include <math.h>

#include "core/math_helpers.h"
#include "core/run_state.h"
#include "sim/bike_physics.h"
#include "sim/bike_physics_local.h"
#include "sim/body_contacts.h"
#include "sim/rider_feet.h"
#include "sim/rider_kinematics.h"
#include "sim/running_order.h"
#include "sim/sim_hooks.h"
#include "sim/terrain_contacts.h"
#include "track/terrain.h"
#include "track/track.h"

int crash_delay_table[CRASH_DELAY_ENTRIES];

namespace {

// Both limits are scaled by compute_ejection_limit_factor, so the speed limit lies between 31 and
// 46.5 ft/s.
const float RELATIVE_SPEED_LIMIT = 31;     // ft/s, times the limit factor
const float JOLT_LIMIT = 1376;             // ft/s^2, times the limit factor
const float GRAVITY = 32;
const int   RETURN_END_TICS = 128;         // the return springs' rest length is 0 from here down
const int   FOOT_TO_PEG_TICS = 319;
const float UPRIGHT_FORCE = 400;           // lbf
const float UPRIGHT_HEIGHT = 4;            // ft above the frame origin where it acts
const float SLOW_SPEED = 5;


// A fallen rider whose leader has finished ends his race where he lies,
// once the leader finished before this rider completed his last lap.
int finish_fallen_rider(rider_slot* slot) {
    int last = get_final_gate_index(race_state.laps_to_finish, track.first_lap_length, track.normal_lap_length);
    const rider_slot* leader = get_rider_slot(running_order[0].slot);
    if (!leader || running_order[0].gates_passed <= last) return 0;
    // The gate index comes from lap arithmetic, so it is checked against the leader's recorded
    // tics before it is used.
    if (last < 0 || last >= (int)leader->gate_tics.count) return 0;
    int leader_tic = ((const int*)leader->gate_tics.items)[last];
    if (leader_tic == -1) return 0;
    int e = get_last_lap_gate_index(slot->gates_passed, track.first_lap_length, track.normal_lap_length);
    // Without a recorded tic this is -1, which any leader tic from 0 up exceeds, so the rider is
    // not finished. With the leader home at tic 9000 and this rider's last lap gate at 9200, he
    // is.
    int own_tic = e >= 0 && e < (int)slot->gate_tics.count ? ((const int*)slot->gate_tics.items)[e] : -1;
    if (leader_tic > own_tic) return 0;
    slot->finished = 1;
    return 1;
}

// Turns a bike lying on its side toward the track. 1 when the bike is made
// to pivot freely and the uprighting waits for the next tic.
int realign_fallen_bike(rider_slot* slot) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    float q[3];
    sim_hooks.find_line_point_ahead(slot, q, 0);
    vec3 p = get_body_position(frame);
    float dx = q[0] - p.x, dz = q[2] - p.z;
    vec3 back = get_body_axis(frame, 2);
    float bx = back.x, bz = back.z;
    float b2 = bx * bx + bz * bz;
    // The horizontal part is at most 1/32 long here, too short to give a heading or to divide by.
    if (b2 <= 1.0f / 1024) return 0;   // the frame points nearly straight up or down
    float bl = sqrtf(b2);
    bx /= bl;
    bz /= bl;
    float r = dx * bx + dz * bz;   // negative when the point is ahead
    // Sideways offset of the point from the bike's line; its sign picks the direction of the turn.
    float m = dx * bz - dz * bx;
    float rate = slot->collision_timer < 0 ? PI_F : PI_F / 2;
    if (m >= 0) rate = -rate;
    float full = 320 * slot->total_mass;
    // True when the point is behind or more than about 14 degrees off the heading (a sideways
    // offset of a quarter of the distance ahead).
    if (r >= 0 || fabsf(m) >= -r / 4) {
        add_world_axis_motor(frame, {0, 1, 0}, rate, full);
        // Carry the bike's weight off the ground wheels so that it pivots freely.
        float lift = GRAVITY * slot->total_mass;
        if (slot->rear_contact.depth > 0) dBodyAddForce(slot->bodies[REAR_WHEEL_BODY], 0, lift, 0);
        if (slot->front_contact.depth > 0) dBodyAddForce(slot->bodies[FRONT_WHEEL_BODY], 0, lift, 0);
        return 1;
    }
    // Here r is negative and the ratio below 1, so the motor weakens as the bike lines up: m = 1
    // and r = -8 give half of full.
    add_world_axis_motor(frame, {0, 1, 0}, rate, fabsf(m / (0.25f * r)) * full);
    return 0;
}

// Pushes the frame back from its lean, but only while it rolls upright slower than a target rate.
// Both the target and the force fade near upright so that the bike does not swing over: at a lean
// of PI/64 the target is a quarter of its value and the force is 200 lbf.
void apply_uprighting_force(rider_slot* slot, float speed, float lean) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    float roll_rate = get_body_local_angular_velocity(frame).z;
    float r = lean >= 0 ? -PI_F / 8 : PI_F / 8;
    if ((slot->rider_options & DAB_WHEN_STOPPED_OPTION) && slot->collision_timer < 0) r *= 3;
    if (fabsf(lean) < PI_F / 16) r *= fabsf(lean) * 16 / PI_F;
    float force = 0;
    if (r > 0 && r > roll_rate) force = -UPRIGHT_FORCE;
    else if (r < 0 && r < roll_rate) force = UPRIGHT_FORCE;
    if (fabsf(lean) < PI_F / 32) force *= fabsf(lean) * 32 / PI_F;
    if (slot->back_up < 0.125f || speed > SLOW_SPEED) {
        // Below the allowed lean the force waits for the rider to steer against the fall.
        float allowed = compute_allowed_lean(speed, slot->max_dab_speed, slot->roll_limit_angle);
        float s = r >= 0 ? -slot->steer : slot->steer;
        // Steering counts only past half travel: 0.5 gives 0 and 0.75 gives 0.5.
        float s2 = clamp_float(2 * s - 1, 0, 1);
        // Goes from 0 at the allowed lean to 1 at 0.25 rad beyond it, where the force no longer
        // depends on steering.
        float g = clamp_float((fabsf(lean) - allowed) / 0.25f, 0, 1);
        force *= g + (1 - g) * s2;
        if (speed > SLOW_SPEED) force *= slot->steering_saturation;
    }
    if (force == 0) return;
    // Within about 45 degrees of upright a sideways push in the frame's own axes works. Further
    // over, the force points straight up in the world, which raises the bike from either side, so
    // its sign is dropped.
    if (get_body_axis(frame, 1).y >= 0.707f) {
        dBodyAddForceAtRelPos(frame, 0, fabsf(force) / 8, 0, 0, UPRIGHT_HEIGHT, 0);
        dBodyAddRelForceAtRelPos(frame, force, 0, 0, 0, UPRIGHT_HEIGHT, 0);
    } else {
        dBodyAddForceAtRelPos(frame, 0, fabsf(force), 0, 0, UPRIGHT_HEIGHT, 0);
    }
}

}  // namespace

float get_dab_speed(const rider_slot* slot) {
    float d = slot->max_dab_speed;
    if (slot->collision_timer <= -512) d = fmaxf(d, 75);
    return d;
}

float compute_ejection_limit_factor(int takeoff_tic, int landing_tic, int tic) {
    if (takeoff_tic > landing_tic) return 1.5f;   // airborne
    const float h = (float)seconds_per_tic;
    float airtime = (float)(landing_tic - takeoff_tic) * h;
    // 0 up to 0.559 s of airtime and 1 from about 0.685 s, so short hops keep the factor at 1.5.
    float a = clamp_float((airtime - 0.559f) * 7.9365087f, 0, 1);
    // Stays 1 for the first 0.125 s after landing, then falls to 0 at 0.25 s.
    float b = clamp_float(((float)(tic - landing_tic) * h - 0.25f) * -8, 0, 1);
    return 1.5f - 0.5f * a * b;
}

// The order of the cases matters: the last one is reached only with max_dab_speed above 15, which
// keeps its divisor positive.
float compute_allowed_lean(float speed, float max_dab_speed, float roll_limit_angle) {
    float lean;
    if (speed <= 0) lean = 0;
    else if (speed >= max_dab_speed) lean = 2 * PI_F;
    else if (speed <= 15) {
        float k = 1 - clamp_float(speed * speed / (max_dab_speed * max_dab_speed), 0, 1);
        lean = (1 - powf(k, 32)) * roll_limit_angle;
    } else {
        lean = roll_limit_angle + (2 * PI_F - roll_limit_angle) *
                                      clamp_float((speed * speed - 225) / (max_dab_speed * max_dab_speed - 225), 0, 1);
    }
    return 1.25f * lean;
}

int get_final_gate_index(int laps, int first_lap_length, int normal_lap_length) {
    if (laps == 0) return 0;
    // Gate indices count from 0: 3 laps with a first lap of 12 gates and later ones of 10 give 31.
    return (laps - 1) * normal_lap_length + first_lap_length - 1;
}

int get_last_lap_gate_index(int gates_passed, int first_lap_length, int normal_lap_length) {
    if (normal_lap_length == 0 || gates_passed < first_lap_length) return 0;
    // The integer division drops the unfinished lap: 25 gates passed with laps of 12 and then 10
    // give 21.
    return first_lap_length - 1 + ((gates_passed - first_lap_length) / normal_lap_length) * normal_lap_length;
}

void start_crash(rider_slot* slot) {
    if (slot->crash_timer >= 1 || slot->collision_timer < 0) return;
    // Attached to no body, the joint stays allocated but has no effect.
    dJointAttach(slot->rider_joint, nullptr, nullptr);
    start_rider_feet(slot);
    // The delay is read before the count goes up, so the first crash uses entry 0.
    slot->crash_timer = CRASH_TICS + crash_delay_table[clamp_int(slot->crash_count, 0, CRASH_DELAY_ENTRIES - 1)];
    slot->crash_count++;
}

void check_rider_ejection(rider_slot* slot) {
    if (slot->crash_timer != 0 || slot->arcade_physics != 0) return;
    const int tic = race_state.current_tic;
    float s = compute_ejection_limit_factor(slot->takeoff_tic, slot->landing_tic, tic);
    dBodyID rider = slot->bodies[RIDER_BODY];
    vec3 p = get_body_position(rider);
    vec3 v = get_body_velocity(rider);
    dVector3 frame_v;
    // The frame's velocity is taken at the rider's position, so a spinning bike does not count as
    // relative speed while he turns with it.
    dBodyGetPointVel(slot->bodies[FRAME_BODY], p.x, p.y, p.z, frame_v);
    if (length(v - to_vec3(frame_v)) > RELATIVE_SPEED_LIMIT * s) start_crash(slot);
    vec3 before = load_vec3(slot->rider_velocity_ring[tic & (RIDER_VELOCITY_RING - 1)]);
    // The velocity change is taken as spread over four tics. Adding gravity gives the acceleration
    // the rider feels, near 0 in free fall.
    vec3 acc = (v - before) * (float)(0.25 / seconds_per_tic) + vec3{0, GRAVITY, 0};
    if (length(acc) > JOLT_LIMIT * s) start_crash(slot);
}

void return_rider_to_bike(rider_slot* slot) {
    const bike_model* model = get_slot_bike_model(slot);
    dBodyID frame = slot->bodies[FRAME_BODY], rider = slot->bodies[RIDER_BODY];
    // The rest length shrinks from 5 at 512 tics to 2.5 at 320 and 0 at 128, which reels the rider
    // in gradually.
    float rest = 5 * clamp_float((float)(slot->crash_timer - RETURN_END_TICS) / 384, 0, 1);
    float seat[3];
    get_seat_offset(model, seat);
    const float centre[3] = {0, 0, 0};
    add_point_spring(frame, seat, rider, centre, rest);
    // Two points high above also turn the rider upright and facing forward.
    for (int side = -1; side <= 1; side += 2) {
        float above_seat[3] = {seat[0] + 5.0f * side, seat[1] + 10, seat[2]};
        float above_rider[3] = {5.0f * side, 10, 0};
        add_point_spring(frame, above_seat, rider, above_rider, rest);
    }
    if (slot->crash_timer > FOOT_TO_PEG_TICS) return;
    float lean = get_body_lean_angle(frame);
    const float* peg = model->pose_points + (lean >= 0 ? POSE_RIGHT_PEG : POSE_LEFT_PEG);
    vec3 target = get_body_point(frame, {peg[0], peg[1] + 3, peg[2] + 1});
    float* foot = lean >= 0 ? slot->right_foot : slot->left_foot;
    float* foot_velocity = lean >= 0 ? slot->right_foot_velocity : slot->left_foot_velocity;
    vec3 d = target - load_vec3(foot);
    if (d.x == 0 && d.y == 0 && d.z == 0) return;
    // The foot moves at 4 ft/s and slows only within 1/32 ft of the target, so it does not
    // overshoot.
    vec3 v = d * 32;
    if (length2(v) > 1) v = normalised(v);
    store_vec3(v * 4, foot_velocity);
}

void apply_realign_assist(rider_slot* slot) {
    const float h = (float)seconds_per_tic;
    if (slot->crash_timer > 0) {
        slot->foot_down = fminf(1, slot->foot_down + 8 * h);
        return;
    }
    if (slot->sit_dab == 0) return;
    if (slot->front_contact.depth <= 0) {
        // Only with ground within reach of the rider's feet.
        const bike_model* model = get_slot_bike_model(slot);
        float centre[3], point[3], normal[3], depth;
        store_vec3(get_body_position(slot->bodies[RIDER_BODY]), centre);
        if (!find_sphere_contact(terrain_ptr, centre, model->rider_seat[1] + 1, point, normal, &depth)) return;
    }
    float speed = get_frame_speed(slot);
    float lean = get_body_lean_angle(slot->bodies[FRAME_BODY]);
    if (speed > get_dab_speed(slot)) return;
    if (speed > 15 && (slot->front_contact.depth <= 0 || slot->rear_contact.depth <= 0 ||
                       fabsf(lean) < 3 * PI_F / 16))
        return;
    // Raised before the arcade test, so the foot goes down there too, though no force follows.
    // From 0 it takes an eighth of a second.
    slot->foot_down = fminf(1, slot->foot_down + 8 * h);
    if (slot->arcade_physics) return;
    if (speed >= SLOW_SPEED) {
        if (slot->collision_timer > 0) return;
    } else if (fabsf(lean) > PI_F / 8 && fabsf(lean) < 7 * PI_F / 20 && track.gate_count > 0 &&
               slot->gates_passed > 0 && slot->finished == 0) {
        // A rider who is finished here is not turned toward the track, but the uprighting force
        // below still applies.
        if (!finish_fallen_rider(slot) && (slot->rider_options & REALIGN_AFTER_FALL_OPTION) && slot->back_up <= 0.125f) {
            if (realign_fallen_bike(slot)) return;
        }
    }
    apply_uprighting_force(slot, speed, lean);
}
