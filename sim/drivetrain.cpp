/*
 * Advances one bike's engine, clutch, gear and brakes by a tic, working from the rear axle's hinge
 * and the slot's controls. update_drivetrain may first change gear, then finds the clutch torque
 * from the twist between driveline_angle and the wheel, applies it to wheel and frame, and
 * integrates engine_speed and driveline_angle for the next tic. The order matters: the torque
 * comes from the speed and angle the last tic left, and the new engine speed then moves the
 * driveline.
 */
#include "sim/drivetrain.h"

#include <math.h>

#include "core/math_helpers.h"
#include "core/run_state.h"
#include "sim/vec3_local.h"
#include "track/race_clock.h"

namespace {

const float TWO_PI = 2 * PI_F;
const float AUTO_CLUTCH_SPAN_RPM = 2000;   // the automatic clutch closes over this
const float CLUTCH_SLIP_LIMIT = 500;       // lbf*ft of the slip damper
const float CLUTCH_TORQUE_LIMIT = 1000000;
const float ANTILOCK_SLIDE_SPEED2 = 4;     // (ft/s)^2: the brake lets go above 2 ft/s of sliding
const float AUTO_SHIFT_LOADED_ANGLE = -0.01f;   // swingarm angle below which the suspension carries load
const int   AUTO_SHIFT_TICS = 32;

int get_stop_wheelies(const rider_slot* slot) {
    return (slot->rider_options & STOP_WHEELIES_OPTION_MASK) >> STOP_WHEELIES_OPTION_SHIFT;
}

float get_overall_ratio(const rider_slot* slot, const bike_model* model) {
    return model->primary_ratio * model->gear_ratios[clamp_int(slot->gear, 0, BIKE_GEAR_COUNT - 1)] * slot->final_ratio;
}

float get_brake_torque(float torque, float input, int antilock, const wheel_contact* wheel) {
    float result = torque * input;
    if (antilock && wheel->depth > 0 && length2(load_vec3(wheel->velocity)) > ANTILOCK_SLIDE_SPEED2) result = 0;
    return result;
}

// The torque is a ceiling: the solver uses what it needs to stop the axle, so a strong brake holds
// a still wheel instead of turning it backward. 0 frees the axle.
void set_brake(dJointID axle, float torque) {
    dJointSetHingeParam(axle, dParamVel, 0);
    dJointSetHingeParam(axle, dParamFMax, torque);
}

}  // namespace

float wrap_angle(float angle) {
    // A runaway value would take forever to walk back one turn at a time.
    if (!isfinite(angle)) return 0;
    // One remainder brings a far-off angle near -pi..pi; the loops then have a few turns at most
    // to remove.
    if (fabsf(angle) > 8 * TWO_PI) angle = remainderf(angle, TWO_PI);
    while (angle > (float)PI) angle -= TWO_PI;
    while (angle < (float)-PI) angle += TWO_PI;
    return angle;
}

float lookup_engine_torque(const bike_model* model, float engine_speed, float throttle) {
    float x = clamp_float(engine_speed * RAD_PER_S_TO_RPM * (1 / TORQUE_RPM_STEP), 0, TORQUE_POINTS - 1);
    int i = (int)floorf(x);
    float f = x - i;
    int i0 = clamp_int(i, 0, TORQUE_POINTS - 1);
    // At the last table point i + 1 would run past the end; the clamp makes both indices the same,
    // and f is 0 there.
    int i1 = clamp_int(i + 1, 0, TORQUE_POINTS - 1);
    float closed = model->closed_throttle_torque[i0] +
                   (model->closed_throttle_torque[i1] - model->closed_throttle_torque[i0]) * f;
    float full = model->full_throttle_torque[i0] + (model->full_throttle_torque[i1] - model->full_throttle_torque[i0]) * f;
    return closed + (full - closed) * throttle;
}

// With auto_clutch_rpm 2000, an engine at 3000 rpm allows 0.5: a clutch input of 0.8 gives 0.5,
// one of 0.3 stays 0.3. Above 4000 rpm the input counts alone.
float compute_clutch_engagement(float clutch, float engine_rpm, float auto_clutch_rpm) {
    if (engine_rpm > auto_clutch_rpm + AUTO_CLUTCH_SPAN_RPM) return clutch;
    return fminf(clutch, clamp_float((engine_rpm - auto_clutch_rpm) / AUTO_CLUTCH_SPAN_RPM, 0, 1));
}

int choose_auto_gear(const bike_model* model, int gear, float matching_rpm) {
    int next = gear;
    if (matching_rpm < model->shift_down_rpm) next = gear - 1;
    else if (matching_rpm > model->shift_up_rpm) next = gear + 1;
    // A ratio of 0 or less marks a gear the model lacks, so an upshift past its top gear walks
    // back down to the last real one.
    next = clamp_int(next, 0, BIKE_GEAR_COUNT - 1);
    while (next > 0 && model->gear_ratios[next] <= 0) next--;
    return next;
}

float get_engine_rpm(const rider_slot* slot) { return slot->engine_speed * RAD_PER_S_TO_RPM; }

float get_engine_torque(const rider_slot* slot) {
    float torque = lookup_engine_torque(get_slot_bike_model(slot), slot->engine_speed, slot->throttle);
    if ((get_stop_wheelies(slot) & STOP_WHEELIES_TORQUE) && slot->front_contact.depth <= 0 &&
        slot->rear_contact.depth > 0 && torque > 0) {
        dVector3 rate;
        const dReal* w = dBodyGetAngularVel(slot->bodies[FRAME_BODY]);
        dBodyVectorFromWorld(slot->bodies[FRAME_BODY], w[0], w[1], w[2], rate);
        // A forward roll turns about -x, so the drive is cut unless the frame already pitches
        // forward faster than 1/32 rad/s.
        if (rate[0] > -1.0 / 32) torque = 0;
    }
    return torque;
}

void update_drivetrain(rider_slot* slot) {
    const bike_model* model = get_slot_bike_model(slot);
    const float h = (float)seconds_per_tic;
    float wheel_rate = (float)dJointGetHingeAngleRate(slot->rear_axle_joint);
    float wheel_angle = (float)dJointGetHingeAngle(slot->rear_axle_joint);

    if ((slot->rider_options & AUTO_SHIFT_OPTION) &&
        dJointGetHingeAngle(slot->swingarm_joint) < AUTO_SHIFT_LOADED_ANGLE &&
        race_state.current_tic % AUTO_SHIFT_TICS == 0 &&
        (slot->rear_contact.depth <= 0 || length2(load_vec3(slot->rear_contact.velocity)) <= ANTILOCK_SLIDE_SPEED2)) {
        // The rpm the engine would have with the clutch locked in the present gear. A sliding
        // wheel would give a misleading value, hence the contact test above.
        float matching = get_overall_ratio(slot, model) * wheel_rate * RAD_PER_S_TO_RPM;
        slot->gear = choose_auto_gear(model, slot->gear, matching);
    }
    // Read after the shift, so that the rest of the tic works in the new gear.
    float ratio = get_overall_ratio(slot, model);

    float engine_torque = get_engine_torque(slot);
    float engagement = compute_clutch_engagement(slot->clutch, get_engine_rpm(slot), slot->auto_clutch_rpm);

    // Both angles wrap at half a turn, so the difference may be a whole turn out: 3.1 less -3.1 is
    // 6.2, which becomes about -0.08.
    float twist = slot->driveline_angle - wheel_angle;
    if (twist > (float)PI) twist -= TWO_PI;
    else if (twist < (float)-PI) twist += TWO_PI;
    float clutch_torque = model->clutch_stiffness * twist +
                          clamp_float((slot->engine_speed - ratio * wheel_rate) * model->clutch_slip_gain,
                                      -CLUTCH_SLIP_LIMIT, CLUTCH_SLIP_LIMIT);
    if (clutch_torque < 0) engagement = slot->clutch;   // engine braking does not open the automatic clutch
    clutch_torque = clamp_float(clutch_torque, -CLUTCH_TORQUE_LIMIT, CLUTCH_TORQUE_LIMIT);
    // A fully engaged clutch holds up to 45 degrees of twist, a half engaged one 22.5. Pulling
    // driveline_angle back to that limit is the slip; this tic's torque still uses the twist from
    // before.
    float slack = engagement * (float)(PI / 4);
    if (twist > slack) slot->driveline_angle = wheel_angle + slack;
    else if (twist < -slack) slot->driveline_angle = wheel_angle - slack;
    float torque = engagement * engagement * clutch_torque;
    dBodyAddRelTorque(slot->bodies[REAR_WHEEL_BODY], -torque, 0, 0);
    dBodyAddRelTorque(slot->bodies[FRAME_BODY], torque, 0, 0);

    // The clutch torque is at the rear axle, so the ratio divides it: at 20 to 1, 400 lbf*ft there
    // loads the engine with 20.
    slot->engine_speed += h * (engine_torque - torque / ratio) / model->engine_inertia;
    slot->driveline_angle = wrap_angle(slot->driveline_angle + h * slot->engine_speed / ratio);

    float front = get_brake_torque(slot->front_brake_torque, slot->front_brake,
                                   (slot->rider_options & FRONT_ANTILOCK_OPTION) != 0, &slot->front_contact);
    if ((get_stop_wheelies(slot) & STOP_WHEELIES_BRAKE) && slot->front_contact.depth > 0 &&
        slot->rear_contact.depth <= 0)
        front = 0;   // a stoppie
    // Joint parameters persist between tics, so a released brake must be written as 0 too.
    set_brake(slot->front_axle_joint, front);
    set_brake(slot->rear_axle_joint, get_brake_torque(slot->rear_brake_torque, slot->rear_brake,
                                                      (slot->rider_options & REAR_ANTILOCK_OPTION) != 0,
                                                      &slot->rear_contact));
}
