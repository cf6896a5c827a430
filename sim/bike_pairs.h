// Bike against bike for the whole field once per tic. Every pair of riders
// is due a test, but a bike only reaches a few ft around its frame, so a
// broad phase skips the pairs whose bounding spheres are apart: a sphere per
// bike around its frame that holds the reach of every part (each part
// shape's bounding sphere, each wheel's torus), then a sweep along x over the
// spheres; in a pair that is left, each part of the first bike outside the
// second's sphere is passed over the same way. What it leaves out are
// exactly the tests that every part test would have turned away before
// touching anything, and the rest run in the order of the all-pairs loop,
// so a race gives the same contacts, in the same order, either way.
#pragma once

#include "sim/rider_slot.h"

// Every pair i < j of riders, in that order, through collide_bike_pair with
// no front test; count at most RIDER_SLOT_COUNT. With every_pair the pairs
// are not sorted out first: the reference the broad phase is held to.
void collide_bike_pairs(rider_slot* const* riders, int count, int every_pair);
