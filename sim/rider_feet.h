// The rider's feet: two free points kept beside the rigid rider body. While
// riding they sit on their targets (the pegs, or the ground beside the bike
// while dabbing) and move with the rider body, so that a crash starts them
// moving with him; while crashed they fall and slide on their own, held
// within the legs' reach of the hips and never above a plane one foot
// below the hips. The per-tic physics moves them once per tic for every
// slot; the crash start and the posing from states start them.
#pragma once

#include "sim/rider_slot.h"

static const float FOOT_CLEARANCE = 0.25f;      // ft above the ground
static const float FOOT_VELOCITY_KEPT = 0.9375f; // per tic: 1/16 lost
static const float FOOT_DOWN_DECAY = 4.0f;      // per second

void update_rider_feet(rider_slot* slot);   // one tic
// Keeps a free point within max_distance of anchor, a world point moving
// with body: a point beyond is put on the sphere and its outward speed
// becomes the anchor's.
void limit_point_distance(dBodyID body, const float anchor[3], float max_distance, float point[3],
                          float velocity[3]);
// Keeps a free point on the side of the plane (through plane_point, unit
// normal) that the normal points to; one behind is put onto the plane and
// its speed along the normal becomes the body's there.
void keep_point_above_plane(dBodyID body, const float plane_point[3], const float normal[3], float point[3],
                            float velocity[3]);
// The feet as a crash starts: on the targets of a rider still seated (the
// crash timer taken as 0 while they are found), moving with the rider body.
void start_rider_feet(rider_slot* slot);
