// One rider slot with the seven bodies and six joints that the per-tic
// physics drives, built in a private physics world, and a flat ground for
// its wheels. The real slot builder places the same bodies and joints; this
// one is only as detailed as the physics tests need.
#pragma once

#include "sim/rider_slot.h"

// Creates the world (gravity (0, -32, 0)) and the contact group and sets the
// globals; clears the race clock and the slot table.
void start_test_physics(void);
void stop_test_physics(void);   // destroys them again

// Fills the static record of slot 0 (table entry set) for the model row with
// the default setup, fully present, its wheels just touching the ground y = 0.
rider_slot* build_test_bike(int model_index);

// One tic as the world tic runs it: ground contacts for the two wheels (their
// contact records filled), the world step, the contact group emptied, then
// step_bike_physics and the tic counter raised.
void step_test_world(rider_slot* slot, int tics);
void add_test_wheel_contacts(rider_slot* slot);   // only the ground contacts of one tic

// Turns every body of the bike about the frame's origin by angle about a world axis.
void turn_test_bike(rider_slot* slot, float angle, float ax, float ay, float az);

extern int test_rider_feet_updates;   // times the free feet were moved
