/*
 * Reads the position and rate of the fork slider and the swingarm hinge, turns them into a spring
 * and damper force, and hands the result to the joint as a motor setting. Both units share one
 * damping rule; the fork adds an air spring, while the shock works through a two-piece linkage
 * curve whose slope converts between hinge and shock. The force functions only compute, so the
 * apply functions are the ones that change a joint. The telemetry functions read the same joints
 * but take their damping figures from the bike model.
 */
#include "sim/suspension.h"

#include <math.h>

#include "core/math_helpers.h"

namespace {

// The air spring's scale, lbf, and its exponent, the single-precision 1.4.
const double FORK_AIR_SCALE = 82.461692810058594;
const double FORK_AIR_EXPONENT = (double)1.4f;
const float MOTOR_DRIVE_VELOCITY = 100;   // a motor that pushes drives toward this
const float TOP_OUT_SHARE = 1.0f / 32;    // force fades to 0 over this share of the travel

// Example: at v = -0.5 with 10 high-speed and 5 low-speed compression, the ratio is 5 / (5 + 5) =
// 0.5. It nears 1 as v nears 0.
float get_low_speed_ratio(float v, float hs_compression, float ls_compression, float hs_rebound,
                          float ls_rebound) {
    if (v < 0) return ls_compression / (-v * hs_compression + ls_compression);
    return ls_rebound / (v * hs_rebound + ls_rebound);
}

// The physics library takes the motor's strength as a magnitude, so the sign of the force survives
// only in the target velocity: 0 for a negative force, which makes the motor a brake. The setting
// stays on the joint until the next call.
void set_motor(dJointID joint, int is_slider, float force) {
    float velocity = force >= 0 ? MOTOR_DRIVE_VELOCITY : 0;
    if (is_slider) {
        dJointSetSliderParam(joint, dParamVel, velocity);
        dJointSetSliderParam(joint, dParamFMax, fabsf(force));
    } else {
        dJointSetHingeParam(joint, dParamVel, velocity);
        dJointSetHingeParam(joint, dParamFMax, fabsf(force));
    }
}

}  // namespace

float compute_suspension_damping(float v, float hs_compression, float ls_compression, float hs_rebound,
                                 float ls_rebound) {
    if (v >= 0) {
        float a = -v * hs_rebound;   // <= 0
        // Since a is negative here, 8 * a is the lower limit. With 100 high-speed and 50 low-speed
        // rebound, v = 0.1 gives -10 - 50 = -60, inside -80..-1.25; v = 0.05 gives -55, cut to
        // -40. Both limits shrink to 0 with v, so the low-speed part causes no jump at rest.
        return clamp_float(a - ls_rebound, 8 * a, a / 8);
    }
    float a = -v * hs_compression;   // > 0
    return clamp_float(a + ls_compression, a / 8, 8 * a);
}

float compute_fork_air_force(float compression, float fork_travel, float oil_level) {
    double c = clamp_float(compression, 0, fork_travel);
    // The oil level is the gap left at full travel, so it must be above 0 to keep the divisor
    // positive. With travel 1 and level 1, full compression doubles the ratio and gives about 135.
    double volume = (double)fork_travel + oil_level;
    return (float)(FORK_AIR_SCALE * pow(volume / (volume - c), FORK_AIR_EXPONENT) - FORK_AIR_SCALE);
}

float compute_fork_force(const rider_slot* slot, float x, float v) {
    float travel = get_slot_bike_model(slot)->fork_travel;
    float damping = compute_suspension_damping(v, slot->fork_hs_compression, slot->fork_ls_compression,
                                               slot->fork_hs_rebound, slot->fork_ls_rebound);
    float air = compute_fork_air_force(-x, travel, slot->fork_oil_level);
    float force = air + damping + (slot->fork_preload - x) * slot->fork_spring_rate;
    // Scales preload and damping too, so nothing pushes at full extension. With a travel of 1 ft
    // the factor is 0.5 at x = -1/64 and 1 from x = -1/32 on.
    return force * clamp_float(x / (-travel * TOP_OUT_SHARE), 0, 1);
}

// Both pieces share the height and slope at the split, so travel and slope stay continuous there.
// The split must be above 0, because t is divided by it.
void eval_linkage_curve(const bike_model* model, float t, float* shock_travel, float* slope) {
    float s = model->linkage_split;
    float u, w, y0, y1, m0, m1;
    if (t <= s) {
        u = t / s;
        w = s;
        y0 = 0;
        y1 = model->linkage_mid_travel;
        // Slopes are per unit of t, but the cubic runs over u, so they are scaled by the piece's
        // width here and divided by it again at the end.
        m0 = model->linkage_slope_start * w;
        m1 = model->linkage_slope_mid * w;
    } else {
        u = (t - s) / (1 - s);
        w = 1 - s;
        y0 = model->linkage_mid_travel;
        y1 = model->linkage_full_travel;
        m0 = model->linkage_slope_mid * w;
        m1 = model->linkage_slope_end * w;
    }
    // One cubic Hermite piece per side of the split.
    float a = 3 * (y1 - y0) - 2 * m0 - m1;
    float b = 2 * (y0 - y1) + m0 + m1;
    *shock_travel = y0 + m0 * u + a * u * u + b * u * u * u;
    *slope = (m0 + 2 * a * u + 3 * b * u * u) / w;
}

// Takes t last, unlike eval_linkage_curve.
void eval_shock_linkage(const rider_slot* slot, float* shock_travel, float* slope, float t) {
    eval_linkage_curve(get_slot_bike_model(slot), t, shock_travel, slope);
}

float compute_shock_moment(const rider_slot* slot, float theta, float omega) {
    float travel = get_slot_bike_model(slot)->swingarm_travel;
    float y, slope;
    eval_shock_linkage(slot, &y, &slope, clamp_float(-theta / travel, 0, 1));
    // The slope is applied twice, to the hinge rate here and to the force below, so the high-speed
    // damping moment grows with its square.
    float damping = compute_suspension_damping(omega * slope, slot->shock_hs_compression, slot->shock_ls_compression,
                                               slot->shock_hs_rebound, slot->shock_ls_rebound);
    float moment = ((y + slot->shock_preload) * slot->shock_spring_rate + damping) * slope;
    return moment * clamp_float(theta / (-travel * TOP_OUT_SHARE), 0, 1);
}

void apply_fork_force(rider_slot* slot) {
    dJointID joint = slot->fork_slider_joint;
    float force = compute_fork_force(slot, (float)dJointGetSliderPosition(joint),
                                     (float)dJointGetSliderPositionRate(joint));
    set_motor(joint, 1, force);
}

void apply_shock_force(rider_slot* slot) {
    dJointID joint = slot->swingarm_joint;
    float moment = compute_shock_moment(slot, (float)dJointGetHingeAngle(joint), (float)dJointGetHingeAngleRate(joint));
    set_motor(joint, 0, moment);
}

void get_fork_telemetry(const rider_slot* slot, float* travel_fraction, float* speed, float* damping_ratio) {
    const bike_model* model = get_slot_bike_model(slot);
    float x = (float)dJointGetSliderPosition(slot->fork_slider_joint);
    float v = (float)dJointGetSliderPositionRate(slot->fork_slider_joint);
    *travel_fraction = -x / model->fork_travel;
    *speed = v;
    *damping_ratio = get_low_speed_ratio(v, model->fork_hs_compression_base, model->fork_ls_compression_base,
                                         model->fork_hs_rebound_base, model->fork_ls_rebound_base);
}

// The travel fraction is clamped to 0..1, unlike the fork's, which can leave that range when the
// slider overruns its travel.
void get_shock_telemetry(const rider_slot* slot, float* travel_fraction, float* speed, float* damping_ratio) {
    const bike_model* model = get_slot_bike_model(slot);
    float theta = (float)dJointGetHingeAngle(slot->swingarm_joint);
    float omega = (float)dJointGetHingeAngleRate(slot->swingarm_joint);
    float t = clamp_float(-theta / model->swingarm_travel, 0, 1);
    float y, slope;
    eval_linkage_curve(model, t, &y, &slope);
    *travel_fraction = t;
    *speed = omega * slope;
    *damping_ratio = get_low_speed_ratio(*speed, model->shock_hs_compression_base, model->shock_ls_compression_base,
                                         model->shock_hs_rebound_base, model->shock_ls_rebound_base);
}
