// What the contact tests share: the contact joint group (and a world when no
// rider slot fixture made one), loose bodies, collision shape instances made
// from sphere tables, and the wheel records of a test rider slot.
#pragma once

#include <ode/ode.h>

#include "sim/rider_slot.h"
#include "track/collision_shape.h"

// Initialises the physics library, makes physics_world when none exists
// (a rider slot fixture's world is used when it was built first) and a new
// contact_joint_group.
void open_contact_world(void);
// Empties and destroys the group, frees the test shapes, destroys the world
// it made, closes the physics library. Call before freeing the test slots.
void close_contact_world(void);
dBodyID make_test_body(const float position[3], float mass);   // a sphere's mass, identity rotation
// An instance whose cached source holds the spheres as given (model space);
// bounding radius as the shape loader works it out. Freed by close_contact_world.
collision_shape* make_test_shape(const collision_sphere* spheres, int count);
// The slot's wheel records: the wheel bodies, axle (1, 0, 0) and the model's radii.
void set_test_wheel_contacts(rider_slot* slot);
