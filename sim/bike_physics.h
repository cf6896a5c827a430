// One tic of one rider and his bike. The world tic calls step_bike_physics
// for every occupied slot after that tic's collisions and the world step, so
// everything set here acts in the next step: forces and torques on bodies,
// motor targets of the bike's own joints, and one-tic joints in the contact
// group (soft contacts used as springs, angular motors). It never steps the
// world and decides nothing about the race.
#pragma once

#include "sim/rider_slot.h"

int  is_bike_present(const rider_slot* slot);   // 1 when the bodies are simulated (presence above 0.25)
void step_bike_physics(rider_slot* slot);
// A one-sided spring between two body points (each in its own body's frame):
// nothing within the rest length, else one contact joint pulling them back.
void add_point_spring(dBodyID a, const float point_a[3], dBodyID b, const float point_b[3], float rest_length);
// Takes the net force and moment that the six joints put on the bike in the
// last step off the frame; nothing while crashed or when a joint lacks a body.
void cancel_net_joint_forces(rider_slot* slot);

// The pieces of the tic that are plain arithmetic.
float step_collision_timer(float timer);                 // one tic toward 0
float compute_back_up_pulse(int tic, int start_tic);     // 0..1, repeating every 128 tics
// The sit/dab value the dab assist puts down at this speed (ft/s) and lean
// (rad); idle when the throttle or the clutch is closed. Negative when the
// assist stays out of it.
float compute_dab_sit(float speed, float dab_speed, float lean, int idle, float sit_dab);
