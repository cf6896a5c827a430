// One rider slot built by the slot setup, standing just above level ground
// y = 0, and a world tic that runs the per-tic physics after each world step
// the way race control does. The ground is the generated sample track's,
// levelled at 0 and continuing past its border, and every contact comes from
// the real collision: the tyres through the tyre contact with the sample's
// ground materials, the sample's part shapes on the terrain. The bikes have
// no part models or skins. Near the origin the bike stands on the grass.
#pragma once

#include "sim/rider_slot.h"

// Creates the world (gravity (0, -32, 0)) and the contact group as
// physics_world and contact_joint_group; loads and levels the sample ground;
// clears the race clock and the crash delays.
void start_test_physics(void);
void stop_test_physics(void);   // frees the slots and the ground and destroys the world

// Slot 0 for the model row with the default setup, fully present, clutch
// engaged, every body lifted 0.1 ft so that the wheels start clear of y = 0.
rider_slot* build_test_bike(int model_index);

// One tic as the world tic runs it for one bike: its ground contacts (the
// contact records filled), the world step, the contact group emptied, then
// step_bike_physics and the tic counter raised.
void step_test_world(rider_slot* slot, int tics);
void add_test_wheel_contacts(rider_slot* slot);   // only the ground contacts of one tic

// Turns every body of the bike about the frame's origin by angle about a world axis.
void turn_test_bike(rider_slot* slot, float angle, float ax, float ay, float az);
// Moves every body by (dx, dy, dz) and sets all of them moving at speed ft/s
// along the frame's heading, the wheels rolling at that speed and the engine
// turning with the rear wheel in the current gear.
void launch_test_bike(rider_slot* slot, float dx, float dz, float speed);
