// The tyre's contact with the ground, once per tic and wheel of a simulated
// bike before the world step: the grip comes from the ground tile under the
// contact (its friction points, read by the tile's speed measure), the
// contact stiffens as the tyre compresses, the friction pyramid is turned to
// the sliding direction, the joint reports its forces into the wheel's
// record, and the tile's rolling resistance pushes back on the wheel.
#pragma once

#include "sim/wheel_contact.h"
#include "track/terrain.h"

// 1 when the wheel touches the ground and its contact joint was made; 0 when
// not, with depth 0 and the rest of the record as it was. The friction
// factor scales the tile's coefficient.
int add_wheel_terrain_contact(const terrain* t, wheel_contact* wheel, float friction_factor);

// The tile's friction coefficient at a tyre sliding with the given velocity;
// patch_speed is the speed measure of slip function 2 (ignored by 0 and 1).
float get_tile_friction(const terrain* t, int tile, const float velocity[3], float patch_speed);
// The tile's rolling resistance (lbf) at a ground speed and a compression 0..1.
float get_tile_roll_resistance(const terrain* t, int tile, float speed, float compression);
