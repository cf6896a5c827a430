// One rider slot built by the slot setup, standing just above a flat ground
// y = 0 whose contacts are made here, and a world tic that runs the per-tic
// physics after each world step the way race control will. The ground is a
// plain plane with a soft contact per wheel: enough for the physics tests,
// not the tyre model.
#pragma once

#include "sim/rider_slot.h"

// Creates the world (gravity (0, -32, 0)) and the contact group as
// physics_world and contact_joint_group; clears the race clock and the crash
// delays.
void start_test_physics(void);
void stop_test_physics(void);   // frees the slots and destroys them again

// Slot 0 for the model row with the default setup, fully present, clutch
// engaged, every body lifted 0.1 ft so that the wheels start clear of y = 0.
rider_slot* build_test_bike(int model_index);

// One tic as the world tic runs it: ground contacts for the two wheels (their
// contact records filled), the world step, the contact group emptied, then
// step_bike_physics and the tic counter raised.
void step_test_world(rider_slot* slot, int tics);
void add_test_wheel_contacts(rider_slot* slot);   // only the ground contacts of one tic

// Turns every body of the bike about the frame's origin by angle about a world axis.
void turn_test_bike(rider_slot* slot, float angle, float ax, float ay, float az);

