// Steering and balance. There is no rider model that could balance a bike
// by steering, so a controller stands for the rider's hands: it damps the
// roll, levels the bike, turns the steering input into a commanded lean (or,
// with direct steering, a torque), limits how far the front wheel may turn
// against its travel at speed, and tells the realign assist how close the
// steering is to its limit. The arcade rules replace it with simpler ones.
//
// Signs: lean and roll are positive to the bike's left; a positive steer
// asks for a lean to the right; a positive steering angle or torque turns
// the bars to the left.
#pragma once

#include "sim/rider_slot.h"
#include "track/terrain.h"

// Steering-axis torque onto the front wheel and, reversed, the frame.
void  apply_steering_torque(rider_slot* slot, float torque);
float get_front_slip_angle(const rider_slot* slot);   // rad; 0 below 1 ft/s of front wheel travel
// The bars' servo toward a target angle, from the steering angle and rate: -2/3..2/3.
float compute_steering_servo_factor(float target, float angle, float rate);
float compute_steering_servo(const rider_slot* slot, float target);
// Lock angle (rad) at front wheel speed vf (ft/s) on ground of the given friction.
float compute_lock_angle(const rider_slot* slot, float vf, float ground_friction);
// The lean steering's torque factor -1..1 at lean A and roll rate.
float compute_lean_steering_factor(float steer, float roll_limit_angle, float lean, float roll_rate);
// How far the steering is at its limit, 0..1.
float compute_steering_saturation(float vf, float lock, float lean, float steering_angle, float slip_angle);
// Friction coefficient of the first friction point of the tile under (x, z), at least 0.125.
float get_ground_lock_friction(const terrain* t, float x, float z);

void control_rider_balance(rider_slot* slot);   // the normal steering
void apply_arcade_steering(rider_slot* slot);   // the arcade steering, only while not crashed
