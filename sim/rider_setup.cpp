/*
 * Turns outside requests into values a rider slot can hold, and slot contents back into plain
 * readings. Inputs and assist settings are clamped and written straight into the slot, while
 * suspension and gearing settings are scaled by the slot's bike model. So model_index has to be
 * set before those, and they have to be applied again after it changes. The mass split goes to the
 * physics bodies instead and needs them to exist. The display conversions take a model rather than
 * a slot but interpolate as the setters do, so a screen shows the value a setting would store.
 */
#include "sim/rider_setup.h"

#include <math.h>

#include "core/math_helpers.h"
#include "gfx/textures.h"

namespace {

const float FT_TO_MM = 304.8f;
// One lbf/ft is 0.45359 kg over 304.8 mm, about 0.001488 kg/mm. The fork constant is half of that,
// so it shows the rate of a single leg; the shock constant is the whole.
const float FORK_LBF_FT_TO_KG_MM = 0.000744082f;    // halved for the two legs
const float SHOCK_LBF_FT_TO_KG_MM = 0.001488164f;
// 88 ft/s times 15/22 is 60 mph.
const float FT_PER_S_TO_MPH = 15.0f / 22.0f;

bool is_crashed(const rider_slot* slot) { return slot->crash_timer > 0; }

// The setting is clamped before it is used, so the result stays between low and high: from 2 to 6,
// a setting of 0.25 gives 3 and a setting of 1.5 gives 6.
float across(float low, float high, float setting) { return low + (high - low) * clamp_float(setting, 0, 1); }

// Looks at the lowest bit of value alone, so 3 sets the option and 2 clears it. The other options
// in the byte are kept.
void set_option(rider_slot* slot, unsigned char bit, int value) {
    if (value & 1) slot->rider_options = (unsigned char)(slot->rider_options | bit);
    else slot->rider_options = (unsigned char)(slot->rider_options & ~bit);
}

// Gives 1 rather than the raw bit, so the result can be handed back to set_option; a raw bit such
// as 4 has a low bit of 0 and would clear the option.
int get_option(const rider_slot* slot, unsigned char bit) { return (slot->rider_options & bit) ? 1 : 0; }

// The lower bound is above 0, so a factor of 0 still leaves a quarter of the model's base damping.
float high_speed_factor(float factor) { return clamp_float(factor, 0.25f, 4.0f); }
// Unlike the high-speed factor this may be 0 or negative, and the sign reaches the stored value:
// -0.5 on a base of 40 stores -20.
float low_speed_factor(float factor) { return clamp_float(factor, -1.0f, 1.0f); }

// Handle 0 means no texture, so the lookup is skipped. Callers of the skin name getters have to
// expect a null pointer.
const char* get_name_of_texture(unsigned int texture) { return texture ? get_texture_name(texture) : nullptr; }

}   // namespace

// The crash test runs at the moment of the call. A value stored before the crash stays in the slot
// until the next call, so the inputs have to be sent again each tic for the 0 to take hold.
void set_rider_throttle(rider_slot* slot, float value) {
    slot->throttle = is_crashed(slot) ? 0 : clamp_float(value, 0, 1);
}
// The clutch, the brakes and the steering have no crash test and go on being stored while the
// rider is down.
void set_rider_clutch(rider_slot* slot, float value) { slot->clutch = clamp_float(value, 0, 1); }
void set_rider_front_brake(rider_slot* slot, float value) { slot->front_brake = clamp_float(value, 0, 1); }
void set_rider_rear_brake(rider_slot* slot, float value) { slot->rear_brake = clamp_float(value, 0, 1); }
void set_rider_steer(rider_slot* slot, float value) { slot->steer = clamp_float(value, -1, 1); }
void set_rider_sit_dab(rider_slot* slot, float value) {
    slot->sit_dab = is_crashed(slot) ? 0 : clamp_float(value, 0, 1);
}
void set_rider_back_up(rider_slot* slot, float value) {
    slot->back_up = is_crashed(slot) ? 0 : clamp_float(value, 0, 1);
}
void set_rider_lean(rider_slot* slot, float value) {
    slot->lean = is_crashed(slot) ? 0 : clamp_float(value, -1, 1);
}

// A held request shifts once, because a repeat of last_shift_request is ignored. The caller has to
// send 0 between two shifts the same way: +1, +1, 0, +1 shifts up twice. Going directly from +1 to
// -1 also counts as a change. A request refused during a crash is not remembered, so one first
// pressed then and still held shifts once the timer has run out.
void shift_rider_gear(rider_slot* slot, int request) {
    if (is_crashed(slot) || request <= -2 || request >= 2 || request == slot->last_shift_request) return;
    slot->last_shift_request = request;
    slot->gear = fit_bike_gear(get_slot_bike_model(slot), slot->gear + request);
}

// Sets the gear outright, even during a crash, and leaves last_shift_request alone, so a shift
// request held across this call still does not repeat.
void set_rider_gear(rider_slot* slot, int gear) { slot->gear = fit_bike_gear(get_slot_bike_model(slot), gear); }
float get_rider_throttle(const rider_slot* slot) { return slot->throttle; }
float get_rider_clutch(const rider_slot* slot) { return slot->clutch; }
int   get_rider_gear(const rider_slot* slot) { return slot->gear; }

void set_rider_steer_in_air(rider_slot* slot, int value) { set_option(slot, STEER_IN_AIR_OPTION, value); }
int  get_rider_steer_in_air(const rider_slot* slot) { return get_option(slot, STEER_IN_AIR_OPTION); }
// The old mode is cleared before the new one is put in; without that, mode 1 written over mode 2
// would read back as 3. A value of 5 is stored as mode 1.
void set_rider_stop_wheelies(rider_slot* slot, int value) {
    slot->rider_options = (unsigned char)((slot->rider_options & ~STOP_WHEELIES_OPTION_MASK) |
                                          ((value & 3) << STOP_WHEELIES_OPTION_SHIFT));
}
int get_rider_stop_wheelies(const rider_slot* slot) {
    return (slot->rider_options & STOP_WHEELIES_OPTION_MASK) >> STOP_WHEELIES_OPTION_SHIFT;
}
void set_rider_front_antilock(rider_slot* slot, int value) { set_option(slot, FRONT_ANTILOCK_OPTION, value); }
int  get_rider_front_antilock(const rider_slot* slot) { return get_option(slot, FRONT_ANTILOCK_OPTION); }
void set_rider_rear_antilock(rider_slot* slot, int value) { set_option(slot, REAR_ANTILOCK_OPTION, value); }
int  get_rider_rear_antilock(const rider_slot* slot) { return get_option(slot, REAR_ANTILOCK_OPTION); }
void set_rider_auto_shift(rider_slot* slot, int value) { set_option(slot, AUTO_SHIFT_OPTION, value); }
int  get_rider_auto_shift(const rider_slot* slot) { return get_option(slot, AUTO_SHIFT_OPTION); }
void set_rider_dab_when_stopped(rider_slot* slot, int value) { set_option(slot, DAB_WHEN_STOPPED_OPTION, value); }
int  get_rider_dab_when_stopped(const rider_slot* slot) { return get_option(slot, DAB_WHEN_STOPPED_OPTION); }
void set_rider_realign_after_fall(rider_slot* slot, int value) { set_option(slot, REALIGN_AFTER_FALL_OPTION, value); }
void set_rider_arcade_physics(rider_slot* slot, int value) { slot->arcade_physics = value; }
int  get_rider_arcade_physics(const rider_slot* slot) { return slot->arcade_physics; }

void  set_rider_leveling(rider_slot* slot, float value) { slot->leveling = clamp_float(value, 0, 100); }
float get_rider_leveling(const rider_slot* slot) { return slot->leveling; }
void  set_rider_roll_damping(rider_slot* slot, float value) { slot->roll_damping = clamp_float(value, 0, 100); }
float get_rider_roll_damping(const rider_slot* slot) { return slot->roll_damping; }
void  set_rider_roll_limit_angle(rider_slot* slot, float value) { slot->roll_limit_angle = clamp_float(value, 0, PI_F); }
float get_rider_roll_limit_angle(const rider_slot* slot) { return slot->roll_limit_angle; }
void  set_rider_roll_limit_factor(rider_slot* slot, float value) { slot->roll_limit_factor = clamp_float(value, 0, 64); }
float get_rider_roll_limit_factor(const rider_slot* slot) { return slot->roll_limit_factor; }
void  set_rider_steering_damping(rider_slot* slot, float value) { slot->steering_damping = clamp_float(value, 0, 100); }
float get_rider_steering_damping(const rider_slot* slot) { return slot->steering_damping; }
void  set_rider_steering_strength(rider_slot* slot, float value) { slot->steering_strength = clamp_float(value, 0, 100); }
float get_rider_steering_strength(const rider_slot* slot) { return slot->steering_strength; }
void  set_rider_max_steering_force(rider_slot* slot, float value) { slot->max_steering_force = clamp_float(value, 0, 1000); }
float get_rider_max_steering_force(const rider_slot* slot) { return slot->max_steering_force; }
void  set_rider_direct_steering(rider_slot* slot, float value) { slot->direct_steering = clamp_float(value, 0, 1); }
float get_rider_direct_steering(const rider_slot* slot) { return slot->direct_steering; }
void  set_rider_slow_damping_speed(rider_slot* slot, float value) { slot->slow_damping_speed = clamp_float(value, 0, 100); }
float get_rider_slow_damping_speed(const rider_slot* slot) { return slot->slow_damping_speed; }
// The range starts at 1, so 0 is stored as 1 and the factor cannot shrink what it multiplies.
void  set_rider_slow_damping_factor(rider_slot* slot, float value) { slot->slow_damping_factor = clamp_float(value, 1, 10); }
float get_rider_slow_damping_factor(const rider_slot* slot) { return slot->slow_damping_factor; }
void  set_rider_landing_damping_falloff(rider_slot* slot, float value) {
    slot->landing_damping_falloff = clamp_float(value, 0, 0.5f);
}
void set_rider_landing_damping_factor(rider_slot* slot, float value) {
    slot->landing_damping_factor = clamp_float(value, 1, 3);
}
// The two lock speeds are clamped separately and not compared with each other, so keeping them in
// order is up to the caller.
void set_rider_full_lock_speed(rider_slot* slot, float value) { slot->full_lock_speed = clamp_float(value, 1, 100); }
void set_rider_restricted_lock_speed(rider_slot* slot, float value) {
    slot->restricted_lock_speed = clamp_float(value, 1, 100);
}
void set_rider_restricted_lock_angle(rider_slot* slot, float value) {
    slot->restricted_lock_angle = clamp_float(value, 0, PI_F / 4);
}
void set_rider_auto_clutch_rpm(rider_slot* slot, float value) { slot->auto_clutch_rpm = clamp_float(value, 0, 5000); }
void set_rider_front_brake_torque(rider_slot* slot, float value) {
    slot->front_brake_torque = clamp_float(value, 0, 500);
}
void set_rider_rear_brake_torque(rider_slot* slot, float value) { slot->rear_brake_torque = clamp_float(value, 0, 500); }
void set_rider_max_dab_speed(rider_slot* slot, float value) { slot->max_dab_speed = clamp_float(value, 7, 100); }

// The damping arguments are multipliers of the model's bases, while the last three are positions
// within the model's ranges. A high-speed factor of 1 stores the base itself, and a spring_rate of
// 0.5 stores the middle of the spring range.
void set_rider_fork_setup(rider_slot* slot, float hs_compression, float ls_compression, float hs_rebound,
                          float ls_rebound, float spring_rate, float preload, float oil_level) {
    const bike_model* m = get_slot_bike_model(slot);
    slot->fork_hs_compression = high_speed_factor(hs_compression) * m->fork_hs_compression_base;
    slot->fork_ls_compression = low_speed_factor(ls_compression) * m->fork_ls_compression_base;
    slot->fork_hs_rebound = high_speed_factor(hs_rebound) * m->fork_hs_rebound_base;
    slot->fork_ls_rebound = low_speed_factor(ls_rebound) * m->fork_ls_rebound_base;
    slot->fork_spring_rate = across(m->fork_spring_min, m->fork_spring_max, spring_rate);
    slot->fork_preload = across(m->fork_preload_min, m->fork_preload_max, preload);
    slot->fork_oil_level = across(m->fork_oil_level_min, m->fork_oil_level_max, oil_level);
}

// Works as the fork setup does, without an oil level. Each result is computed from the model and
// not from the slot's old value, so repeated calls replace the setup and do not compound it.
void set_rider_shock_setup(rider_slot* slot, float hs_compression, float ls_compression, float hs_rebound,
                           float ls_rebound, float spring_rate, float preload) {
    const bike_model* m = get_slot_bike_model(slot);
    slot->shock_hs_compression = high_speed_factor(hs_compression) * m->shock_hs_compression_base;
    slot->shock_ls_compression = low_speed_factor(ls_compression) * m->shock_ls_compression_base;
    slot->shock_hs_rebound = high_speed_factor(hs_rebound) * m->shock_hs_rebound_base;
    slot->shock_ls_rebound = low_speed_factor(ls_rebound) * m->shock_ls_rebound_base;
    slot->shock_spring_rate = across(m->shock_spring_min, m->shock_spring_max, spring_rate);
    slot->shock_preload = across(m->shock_preload_min, m->shock_preload_max, preload);
}

// Stores just the ratio, not the tooth counts. With 13 front and 50 rear teeth, offsets of 0 give
// 50 / 13 = 3.85, and a front offset of +1 gives 50 / 14 = 3.57.
void set_rider_sprockets(rider_slot* slot, float front_offset, float rear_offset) {
    const bike_model* m = get_slot_bike_model(slot);
    // The offset is added before rounding down, so 13 + 1.7 becomes 14 teeth and 13 - 0.5 becomes
    // 12. The floor of 3 teeth keeps the divisor below away from 0.
    float front = fmaxf(3.0f, floorf(m->front_sprocket + clamp_float(front_offset, -2, 2)));
    float rear = fmaxf(3.0f, floorf(m->rear_sprocket + clamp_float(rear_offset, -2, 2)));
    slot->final_ratio = rear / front;
}

// These stay fractions of 0..1 in the slot; no model value is applied here.
void set_rider_body_springs(rider_slot* slot, float vertical, float forward) {
    slot->rider_vertical_spring = clamp_float(vertical, 0, 1);
    slot->rider_forward_spring = clamp_float(forward, 0, 1);
}

void set_rider_body_damping(rider_slot* slot, float vertical, float forward) {
    slot->rider_vertical_damping = clamp_float(vertical, 0, 1);
    slot->rider_forward_damping = clamp_float(forward, 0, 1);
}

// Moves mass between the two bodies while their sum stays frame_mass + rider_mass: with a
// rider_mass of 150, a share of 0.4 puts 60 on the rider body and 90 on the frame. The share is
// not kept in the slot, so a call made before the bodies exist has no effect and has to be
// repeated afterwards.
void set_rider_mass_distribution(rider_slot* slot, float share) {
    const bike_model* m = get_slot_bike_model(slot);
    share = clamp_float(share, 0.33f, 0.5f);
    dMass mass;
    if (slot->bodies[FRAME_BODY]) {
        // dBodySetMass replaces the whole mass and inertia, so the box is built from the full
        // frame load and not from the added part.
        dMassSetBoxTotal(&mass, m->frame_mass + (1 - share) * m->rider_mass, m->frame_size[0], m->frame_size[1],
                         m->frame_size[2]);
        dBodySetMass(slot->bodies[FRAME_BODY], &mass);
    }
    if (slot->bodies[RIDER_BODY]) {
        dMassSetSphereTotal(&mass, share * m->rider_mass, 1.0);
        dBodySetMass(slot->bodies[RIDER_BODY], &mass);
    }
}

// Finishing outranks the flag: a rider who is down after the finish reads as 0.
int is_rider_down(const rider_slot* slot) { return slot->down_flag && !slot->finished ? 1 : 0; }
// May be null while the slot has no frame body; the functions here that use the body test for that
// first.
dBodyID get_bike_body(const rider_slot* slot) { return slot->bodies[FRAME_BODY]; }
dBodyID get_rider_body(const rider_slot* slot) { return slot->bodies[RIDER_BODY]; }
const bike_model* get_rider_bike_model(const rider_slot* slot) { return get_slot_bike_model(slot); }
const char* get_bike_class(const rider_slot* slot) { return get_slot_bike_model(slot)->class_name; }
float get_bike_rev_limit(const rider_slot* slot) { return get_slot_bike_model(slot)->rev_limit_rpm; }
const char* get_rider_number_text(const rider_slot* slot) { return slot->number_text; }

// Signed, so rolling backward reads negative, and sideways or vertical motion square to the bike
// adds nothing.
float get_bike_speed_mph(const rider_slot* slot) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    if (!frame) return 0;
    const dReal* r = dBodyGetRotation(frame);   // rows of 4; the third column is the body's +z
    const dReal* v = dBodyGetLinearVel(frame);
    // The dot product of the velocity with the body's +z axis, negated because forward is -z. For
    // an unrotated frame moving at (0, 0, -88) ft/s this gives 88, or 60 mph.
    float forward = (float)-(v[0] * r[2] + v[1] * r[6] + v[2] * r[10]);
    return forward * FT_PER_S_TO_MPH;
}

const char* get_rider_skin_name(const rider_slot* slot) { return get_name_of_texture(slot->rider_texture); }
const char* get_helmet_skin_name(const rider_slot* slot) { return get_name_of_texture(slot->helmet_texture); }
const char* get_bike_skin_name(const rider_slot* slot) { return get_name_of_texture(slot->bike_texture); }
const char* get_wheel_skin_name(const rider_slot* slot) { return get_name_of_texture(slot->wheel_texture); }

// Takes a setting, not a rate read from a slot: the value in fork_spring_rate is already
// interpolated and would be clamped to the top of the range here.
float get_fork_spring_rate_kgmm(const bike_model* model, float setting) {
    return across(model->fork_spring_min, model->fork_spring_max, setting) * FORK_LBF_FT_TO_KG_MM;
}
// The model holds lengths in feet, so a preload of 0.1 ft shows as 30.48 mm.
float get_fork_preload_mm(const bike_model* model, float setting) {
    return across(model->fork_preload_min, model->fork_preload_max, setting) * FT_TO_MM;
}
float get_fork_oil_level_mm(const bike_model* model, float setting) {
    return across(model->fork_oil_level_min, model->fork_oil_level_max, setting) * FT_TO_MM;
}
float get_shock_spring_rate_kgmm(const bike_model* model, float setting) {
    return across(model->shock_spring_min, model->shock_spring_max, setting) * SHOCK_LBF_FT_TO_KG_MM;
}
float get_shock_preload_mm(const bike_model* model, float setting) {
    return across(model->shock_preload_min, model->shock_preload_max, setting) * FT_TO_MM;
}
// The model's own tooth count, before any offset given to set_rider_sprockets.
float get_bike_front_sprocket(const bike_model* model) { return model->front_sprocket; }
float get_bike_rear_sprocket(const bike_model* model) { return model->rear_sprocket; }
