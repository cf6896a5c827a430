// One rider slot with the seven bodies and six joints of its bike, built in
// a physics world of the fixture's own the way the slot setup builds them
// (start pose, joint anchors, axes and stops), without models, shapes,
// textures or vectors. For tests of what reads and poses bodies and joints.
#pragma once

#include "sim/rider_slot.h"

// Initialises the physics library and makes physics_world on first use.
// The bike stands in its start pose moved by offset (ft); the slot is
// record number n with the default setup of the named model's row.
rider_slot* build_test_rider_slot(int n, const char* model_name, const float offset[3]);
// Destroys the joints, the bodies and, with the last slot, the world, and
// closes the physics library.
void free_test_rider_slot(rider_slot* slot);
