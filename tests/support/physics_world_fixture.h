// A physics world and rider slots built by setup_rider_slot for the simulation tests, without
// any bike data: the part models, skins and shapes are simply missing.
#pragma once

#include <string>

struct rider_slot;

// Starts the physics library once per program, points the data folders at
// an empty test folder of that name and sets physics_world (gravity
// (0, -32, 0)) and contact_joint_group.
void open_test_physics_world(const std::string& name);
// Frees every slot built here and destroys the world and the group.
void close_test_physics_world(void);
// setup_rider_slot with no number and no skins; the slot is kept in
// rider_slots[n] until the world closes.
rider_slot* setup_test_rider_slot(int n, const char* model_name = "cr125", int simulated = 1);
