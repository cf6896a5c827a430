// What the per-tic physics calls of the rest of the simulation: the body
// helpers and foot targets of the rider kinematics, the rider's free feet,
// the sphere search of the terrain contacts and the shape-against-shape
// contacts. Their code lives with the kinematics and the contacts; only the
// declarations the physics needs are repeated here.
#pragma once

#include <ode/ode.h>

#include "sim/rider_slot.h"
#include "track/collision_shape.h"
#include "track/terrain.h"

float get_body_lean_angle(dBodyID body);   // rad, positive when the up axis leans to the body's left
void  pull_body_velocity(dBodyID body, float strength, const float target[3]);   // horizontal drag force
void  compute_foot_targets(const rider_slot* slot, float left[3], float* left_weight, float right[3],
                           float* right_weight);   // world points; the weights may be none
void  update_rider_feet(rider_slot* slot);
// 1 and the deepest contact of the sphere with the terrain, else 0.
int   find_sphere_contact(const terrain* t, const float centre[3], float radius, float point[3], float normal[3],
                          float* depth);
// 1 when any sphere of a touched one of b; mode 0 makes contact joints.
int   collide_shapes(collision_shape* a, dBodyID body_a, const dReal* position_a, const dReal* rotation_a,
                     collision_shape* b, dBodyID body_b, const dReal* position_b, const dReal* rotation_b,
                     int mode);
