// The tyre's contact with the ground, once per tic and wheel of a simulated
// bike before the world step: the grip comes from the ground tile under the
// contact (its friction points, read by the tile's speed measure), the
// contact stiffens as the tyre compresses, the friction pyramid is turned to
// the sliding direction, the joint reports its forces into the wheel's
// record, and the tile's rolling resistance pushes back on the wheel.
#pragma once

#include <ode/ode.h>

#include "sim/wheel_contact.h"
#include "track/terrain.h"

// 1 when the wheel touches the ground and its contact joint was made; 0 when
// not, with depth 0 and the rest of the record as it was. The friction
// factor scales the tile's coefficient.
int add_wheel_terrain_contact(const terrain* t, wheel_contact* wheel, float friction_factor);

// The tyre's contact spring at a compression l = min(1, depth / tube radius).
void get_tyre_stiffness(float depth, float tube_radius, float* kp, float* kd);
// Slip function 2's speed measure: the contact point carried with the wheel
// body but without its spin about the axle, along the sliding velocity and
// within its length; the sliding speed itself below 1/16 ft/s.
float get_contact_patch_speed(dBodyID body, const float point[3], const float sliding[3]);
// The tile's friction coefficient at a tyre sliding with the given velocity;
// patch_speed is the speed measure of slip function 2 (ignored by 0 and 1).
float get_tile_friction(const terrain* t, int tile, const float velocity[3], float patch_speed);
// The tile's rolling resistance (lbf) at a ground speed and a compression 0..1.
float get_tile_roll_resistance(const terrain* t, int tile, float speed, float compression);
