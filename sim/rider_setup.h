// How everything outside the simulation reads and writes a rider slot: the
// shell's control inputs every tic and the player's bike setup, the robot
// driver's inputs, and the values the HUD, the scripts, race control and the
// demo and results writers read back.
//
// Setters clamp silently to each setting's range; a value that is not a
// number is taken as 0 and clamped like any other. The inputs a crashed rider cannot
// give (throttle, sit/dab, back-up, lean) are stored as 0 while crash_timer
// is above 0.
#pragma once

#include "sim/rider_slot.h"

// Control inputs.
void  set_rider_throttle(rider_slot* slot, float value);      // 0..1; 0 while crashed
void  set_rider_clutch(rider_slot* slot, float value);        // 0..1, 1 = engaged
void  set_rider_front_brake(rider_slot* slot, float value);   // 0..1
void  set_rider_rear_brake(rider_slot* slot, float value);    // 0..1
void  set_rider_steer(rider_slot* slot, float value);         // -1..1
void  set_rider_sit_dab(rider_slot* slot, float value);       // 0..1; 0 while crashed
void  set_rider_back_up(rider_slot* slot, float value);       // 0..1; 0 while crashed
void  set_rider_lean(rider_slot* slot, float value);          // -1..1; 0 while crashed
// -1, 0 or +1; shifts once per change of request and never while crashed.
void  shift_rider_gear(rider_slot* slot, int request);
void  set_rider_gear(rider_slot* slot, int gear);             // 0..5, down to a gear the bike has
float get_rider_throttle(const rider_slot* slot);
float get_rider_clutch(const rider_slot* slot);
int   get_rider_gear(const rider_slot* slot);

// Assist options, bits of rider_options; the setters keep the low bits of value.
void set_rider_steer_in_air(rider_slot* slot, int value);
int  get_rider_steer_in_air(const rider_slot* slot);
void set_rider_stop_wheelies(rider_slot* slot, int value);   // mode 0..3 (value & 3)
int  get_rider_stop_wheelies(const rider_slot* slot);
void set_rider_front_antilock(rider_slot* slot, int value);
int  get_rider_front_antilock(const rider_slot* slot);
void set_rider_rear_antilock(rider_slot* slot, int value);
int  get_rider_rear_antilock(const rider_slot* slot);
void set_rider_auto_shift(rider_slot* slot, int value);
int  get_rider_auto_shift(const rider_slot* slot);
void set_rider_dab_when_stopped(rider_slot* slot, int value);
int  get_rider_dab_when_stopped(const rider_slot* slot);
void set_rider_realign_after_fall(rider_slot* slot, int value);
void set_rider_arcade_physics(rider_slot* slot, int value);   // stored unchanged
int  get_rider_arcade_physics(const rider_slot* slot);

// Stability and assist settings.
void  set_rider_leveling(rider_slot* slot, float value);              // 0..100
float get_rider_leveling(const rider_slot* slot);
void  set_rider_roll_damping(rider_slot* slot, float value);          // 0..100
float get_rider_roll_damping(const rider_slot* slot);
void  set_rider_roll_limit_angle(rider_slot* slot, float value);      // rad, 0..pi
float get_rider_roll_limit_angle(const rider_slot* slot);
void  set_rider_roll_limit_factor(rider_slot* slot, float value);     // 0..64
float get_rider_roll_limit_factor(const rider_slot* slot);
void  set_rider_steering_damping(rider_slot* slot, float value);      // 0..100
float get_rider_steering_damping(const rider_slot* slot);
void  set_rider_steering_strength(rider_slot* slot, float value);     // 0..100
float get_rider_steering_strength(const rider_slot* slot);
void  set_rider_max_steering_force(rider_slot* slot, float value);    // 0..1000
float get_rider_max_steering_force(const rider_slot* slot);
void  set_rider_direct_steering(rider_slot* slot, float value);       // 0..1
float get_rider_direct_steering(const rider_slot* slot);
void  set_rider_slow_damping_speed(rider_slot* slot, float value);    // ft/s, 0..100
float get_rider_slow_damping_speed(const rider_slot* slot);
void  set_rider_slow_damping_factor(rider_slot* slot, float value);   // 1..10
float get_rider_slow_damping_factor(const rider_slot* slot);
void  set_rider_landing_damping_falloff(rider_slot* slot, float value);   // s, 0..0.5
void  set_rider_landing_damping_factor(rider_slot* slot, float value);    // 1..3
void  set_rider_full_lock_speed(rider_slot* slot, float value);          // ft/s, 1..100
void  set_rider_restricted_lock_speed(rider_slot* slot, float value);    // ft/s, 1..100
void  set_rider_restricted_lock_angle(rider_slot* slot, float value);    // rad, 0..pi/4
void  set_rider_auto_clutch_rpm(rider_slot* slot, float value);          // rpm, 0..5000
void  set_rider_front_brake_torque(rider_slot* slot, float value);       // lbf*ft, 0..500
void  set_rider_rear_brake_torque(rider_slot* slot, float value);        // lbf*ft, 0..500
void  set_rider_max_dab_speed(rider_slot* slot, float value);            // ft/s, 7..100

// Suspension, gearing and rider setup, from the slot's bike model. Damping
// factors: high-speed 0.25..4, low-speed -1..1, times the model's bases;
// settings 0..1 across the model's ranges.
void set_rider_fork_setup(rider_slot* slot, float hs_compression, float ls_compression, float hs_rebound,
                          float ls_rebound, float spring_rate, float preload, float oil_level);
void set_rider_shock_setup(rider_slot* slot, float hs_compression, float ls_compression, float hs_rebound,
                           float ls_rebound, float spring_rate, float preload);
void set_rider_sprockets(rider_slot* slot, float front_offset, float rear_offset);   // teeth, -2..2 each
void set_rider_body_springs(rider_slot* slot, float vertical, float forward);        // 0..1 each
void set_rider_body_damping(rider_slot* slot, float vertical, float forward);        // 0..1 each
// Share of the rider's mass on the rider body, 0.33..0.5; the rest rides
// on the frame. Changes the two bodies' masses, not total_mass.
void set_rider_mass_distribution(rider_slot* slot, float share);

// Read-only values.
int               is_rider_down(const rider_slot* slot);    // down_flag set and not finished
dBodyID           get_bike_body(const rider_slot* slot);    // the frame
dBodyID           get_rider_body(const rider_slot* slot);
const bike_model* get_rider_bike_model(const rider_slot* slot);
const char*       get_bike_class(const rider_slot* slot);
float             get_bike_rev_limit(const rider_slot* slot);   // rpm
const char*       get_rider_number_text(const rider_slot* slot);
float             get_bike_speed_mph(const rider_slot* slot);   // along the frame's forward axis; 0 without a frame
const char*       get_rider_skin_name(const rider_slot* slot);  // none when the texture is not cached
const char*       get_helmet_skin_name(const rider_slot* slot);
const char*       get_bike_skin_name(const rider_slot* slot);
const char*       get_wheel_skin_name(const rider_slot* slot);

// Display values of the setup screens, for a setting 0..1 of a model's range.
float get_fork_spring_rate_kgmm(const bike_model* model, float setting);
float get_fork_preload_mm(const bike_model* model, float setting);
float get_fork_oil_level_mm(const bike_model* model, float setting);
float get_shock_spring_rate_kgmm(const bike_model* model, float setting);
float get_shock_preload_mm(const bike_model* model, float setting);
float get_bike_front_sprocket(const bike_model* model);   // teeth
float get_bike_rear_sprocket(const bike_model* model);
