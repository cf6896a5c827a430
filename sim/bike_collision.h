// A bike against the ground and against the track objects near it, once per
// tic before the world step for every bike this machine simulates. The track
// objects are the statues with a collision shape; they have no body and never
// move in a collision, and the object grid (track/object_grid.h) finds the few
// near a bike.
#pragma once

#include "sim/rider_slot.h"

// The wheels' tyre contacts and the part shapes on the ground: non-zero when
// anything touched. A fork, swingarm or rider shape on the ground marks the
// bike as down; a rider upside down on the ground faster than 5 ft/s crashes.
int  collide_bike_with_terrain(rider_slot* slot);
// 1, or in arcade physics less grip the more the frame leans: 0.625 from pi/4 on.
float get_ground_friction_factor(const rider_slot* slot);
// The slot's ground contacts, then its contacts with the track objects within
// 6 ft (by grid cell) of the frame; each object touched records the tic. A
// grid cell holds every object of a wide stretch of the course, so the bike's
// bound (sim/body_contacts.h) passes over the objects that no part can reach
// before any part is tested; the rest are tested in the grid's order. A
// bike whose passes_through is set has its ground contacts only: it goes
// through the track objects as if they were not there (and through other
// bikes, sim/body_contacts.h).
void collide_rider_with_objects(rider_slot* slot);
// 1 when no part of the bike touches a track object near it or another
// bike that the offline pair pass would test it with (one that does not pass
// through itself and is not history-driven): what the bike would meet once
// it no longer passes through. It only asks: nothing of any slot or
// object changes.
int  is_bike_clear(const rider_slot* slot);
// 1: every object of the cells goes through the part tests, as the reference
// that passing objects over is held to.
extern int test_every_track_object;
// For heapsort over an array of rider_slot pointers: the faster frame body first.
int  compare_rider_speed(const void* a, const void* b);
// The riders (count at most RIDER_SLOT_COUNT) in the very order heapsort with
// compare_rider_speed leaves them, each frame's speed read once rather than
// at every comparison.
void sort_riders_by_speed(rider_slot** riders, int count);
int  empty_hook(void);   // 0; a place for race control's collision pass to call

// The two lists that merge the cells near a bike; made at start-up and freed
// at shut-down (made on first use when start-up did not).
void create_object_grid_scratch(void);
void free_object_grid_scratch(void);
