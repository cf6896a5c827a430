/*
 * Writes poses straight into a slot's ODE bodies and switches those bodies between simulated and
 * merely posed. A reset puts the bodies at the model's start positions, clears the slot's per-race
 * state and then seats the rider from the frame's pose. Turning and shifting afterwards act on
 * whatever positions the bodies hold, so their order matters. Activation, waking and fading all
 * pass through set_bike_presence, which keeps the bodies' enabled state in line with the stored
 * presence.
 */
#include "sim/bike_placement.h"

#include <string.h>

#include "core/math_helpers.h"
#include "core/run_state.h"
#include "sim/rider_build.h"

namespace {

void place_body(dBodyID body, const float position[3]) {
    dBodySetPosition(body, position[0], position[1], position[2]);
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetRotation(body, identity);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

void clear_vector_count(vector* v) { v->count = 0; }

void set_bike_presence(rider_slot* slot, float presence) {
    // This tests the old presence, so it must run before the new value is stored. A bike already
    // simulated keeps the forces gathered for its next step.
    if (slot->presence <= PRESENT_BIKE_PRESENCE) {
        for (dBodyID body : slot->bodies) {
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
        }
    }
    slot->presence = presence;
    for (dBodyID body : slot->bodies) {
        // The comparison is strict: at exactly 0.25 the bodies are disabled.
        if (presence > PRESENT_BIKE_PRESENCE) dBodyEnable(body);
        else dBodyDisable(body);
    }
}

}  // namespace

void place_bike_in_start_pose(rider_slot* slot) {
    const bike_model* m = get_slot_bike_model(slot);
    place_body(slot->bodies[FORK_UPPER_BODY], m->fork_upper_pos);
    place_body(slot->bodies[FORK_LOWER_BODY], m->fork_lower_pos);
    place_body(slot->bodies[SWINGARM_BODY], m->swingarm_pos);
    place_body(slot->bodies[FRAME_BODY], m->frame_pos);
    place_body(slot->bodies[FRONT_WHEEL_BODY], m->front_wheel_pos);
    place_body(slot->bodies[REAR_WHEEL_BODY], m->rear_wheel_pos);
    place_body(slot->bodies[RIDER_BODY], m->rider_seat);
}

void reset_bike(rider_slot* slot) {
    const bike_model* m = get_slot_bike_model(slot);
    place_bike_in_start_pose(slot);

    slot->throttle = 0;
    slot->clutch = 0;
    slot->front_brake = 0;
    slot->rear_brake = 0;
    slot->steer = 0;
    slot->sit_dab = 0;
    slot->foot_down = 0;
    slot->back_up = 0;
    slot->lean = 0;
    slot->gear = 0;
    slot->last_shift_request = 0;
    slot->driveline_angle = 0;
    slot->engine_speed = 0;

    // The lists keep their storage: a race reset refills them at once.
    slot->gates_passed = 0;
    clear_vector_count(&slot->gate_tics);
    clear_vector_count(&slot->path_buffers[0]);
    clear_vector_count(&slot->path_buffers[1]);
    clear_vector_count(&slot->robot_path);
    slot->learning_word = 0;
    memset(slot->robot_state, 0, sizeof slot->robot_state);
    // Must follow the memset, which would wipe this word.
    slot->robot_state[ROBOT_STATE_WORDS - 1] = LAST_ROBOT_STATE_RESET;
    memset(slot->recent_section_lines, 0, sizeof slot->recent_section_lines);

    slot->contact_tic = -1;
    slot->finished = 0;
    // A bike pair test compares this with the current tic and uses direct forces instead of joints
    // on a match; -1 matches no tic counted from 0.
    slot->last_collision_tic = -1;
    slot->down_flag = 0;
    slot->passes_through = 0;
    slot->landing_damping = 1;
    slot->takeoff_tic = 0;
    slot->landing_tic = 0;
    // Zero means riding: only then can hitting an object start a crash or the bike count as a
    // victim.
    slot->crash_timer = 0;
    slot->crash_count = 0;
    memset(slot->left_foot, 0, sizeof slot->left_foot);
    memset(slot->left_foot_velocity, 0, sizeof slot->left_foot_velocity);
    memset(slot->right_foot, 0, sizeof slot->right_foot);
    memset(slot->right_foot_velocity, 0, sizeof slot->right_foot_velocity);
    // Zero is neither blamed (64 or 128 after a collision) nor immune (-640).
    slot->collision_timer = 0;
    slot->steering_saturation = 0;
    slot->presence = 1;
    memset(slot->rider_velocity_ring, 0, sizeof slot->rider_velocity_ring);

    // The rider goes back on the seat before his joint holds him again, so
    // that the joint takes the seat as its rest pose.
    put_rider_on_seat(slot, m);
    if (slot->rider_joint) attach_rider_joint(slot);

    for (dJointFeedback& feedback : slot->joint_feedback) memset(&feedback, 0, sizeof feedback);

    memset(slot->front_rut.points, 0, sizeof slot->front_rut.points);
    memset(slot->rear_rut.points, 0, sizeof slot->rear_rut.points);
    reset_rut_recorder(&slot->front_rut);
    reset_rut_recorder(&slot->rear_rut);
}

// Reads the frame's current pose, so the frame must be placed first. The rider's velocity is left
// alone; in a reset place_body has already zeroed it.
void put_rider_on_seat(rider_slot* slot, const bike_model* m) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    dBodyID rider = slot->bodies[RIDER_BODY];
    float seat[3];
    get_seat_offset(m, seat);
    dVector3 seat_position;
    dBodyGetRelPointPos(frame, seat[0], seat[1], seat[2], seat_position);
    dBodySetPosition(rider, seat_position[0], seat_position[1], seat_position[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
}

void move_bike(rider_slot* slot, float dx, float dy, float dz) {
    for (dBodyID body : slot->bodies) {
        const dReal* p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// The rotation is replaced, not added to, so earlier turns are lost. Positions swing about the
// world origin, so this comes before move_bike: a quarter turn about z takes a body at (2, 0, 0)
// to (0, 2, 0), but would fling a bike already on its grid place far away.
void orient_bike(rider_slot* slot, float axis_x, float axis_y, float axis_z, float angle) {
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, axis_x, axis_y, axis_z, angle);
    for (dBodyID body : slot->bodies) {
        const dReal* p = dBodyGetPosition(body);
        dVector3 position = {p[0], p[1], p[2], 0};
        dVector3 turned;
        dMultiply0_331(turned, turn, position);
        dBodySetRotation(body, turn);
        dBodySetPosition(body, turned[0], turned[1], turned[2]);
    }
}

void activate_bike(rider_slot* slot) { set_bike_presence(slot, 1); }

void deactivate_bike(rider_slot* slot) { set_bike_presence(slot, 0); }

void wake_bike(rider_slot* slot) {
    // The exact comparison works because fading clamps to 0. A bike woken from 0 is simulated for
    // about 0.75 s, until its presence falls to 0.25; one touched at 0.1 only goes back to 0.25,
    // with its bodies still disabled.
    if (slot->presence == 0) set_bike_presence(slot, 1);
    else if (slot->presence <= PRESENT_BIKE_PRESENCE) set_bike_presence(slot, PRESENT_BIKE_PRESENCE);
}

void fade_bike_presence(rider_slot* slot) {
    if (slot->presence <= 0) return;
    set_bike_presence(slot, clamp_float((float)(slot->presence - seconds_per_tic), 0, 1));
}
