// Fork and shock: the two suspension joints are driven as motors toward a
// velocity of 100 with the spring and damper force as the motor's maximum,
// so a positive force pushes the joint apart and a negative one only resists
// motion. The same curve and damping rules feed the suspension graphs.
//
// Travel: the fork slider runs from 0 (fully extended) down to -fork_travel,
// the swingarm hinge from 0 down to -swingarm_travel; compression is negative.
#pragma once

#include "sim/rider_slot.h"

// Speed-sensitive damping of either unit, lbf (fork) or the shock's own
// unit: v > 0 extends. The low-speed part shifts the force by a constant but
// the total stays between 1/8 and 8 times the high-speed part.
float compute_suspension_damping(float v, float hs_compression, float ls_compression, float hs_rebound,
                                 float ls_rebound);
// The air spring above the fork oil, lbf: 0 at full extension, steep as the gap closes.
float compute_fork_air_force(float compression, float fork_travel, float oil_level);
// The fork's force at slider position x (ft) and rate v (ft/s), top-out fade included.
float compute_fork_force(const rider_slot* slot, float x, float v);
// The shock's moment on the swingarm at hinge angle theta and rate omega.
float compute_shock_moment(const rider_slot* slot, float theta, float omega);
// The rising-rate linkage: shock travel (ft) and its slope per unit travel
// fraction at swingarm travel fraction t (0..1).
void eval_linkage_curve(const bike_model* model, float t, float* shock_travel, float* slope);
void eval_shock_linkage(const rider_slot* slot, float* shock_travel, float* slope, float t);

void apply_fork_force(rider_slot* slot);    // sets the slider motor for the next world step
void apply_shock_force(rider_slot* slot);   // sets the swingarm hinge motor

// Readouts for the suspension graphs; no side effects. Damping ratio: how
// much of the damping is the low-speed part, from the model's bases.
void get_fork_telemetry(const rider_slot* slot, float* travel_fraction, float* speed, float* damping_ratio);
void get_shock_telemetry(const rider_slot* slot, float* travel_fraction, float* speed, float* damping_ratio);
