// Contacts between bodies: through their collision shapes (sets of spheres)
// and through the wheels, which act as tori. Bike against bike also decides
// who is to blame: the rider who ran into another is marked, his victim is
// briefly immune to crashing.
//
// A contact test runs in one of three modes: test only, one contact joint per
// touching sphere pair, or direct spring and damper forces (for a bike that
// already had a bike contact this tic, so that a third bike is pushed without
// stacking joints on the pair).
#pragma once

#include <ode/ode.h>

#include "sim/rider_slot.h"
#include "track/collision_shape.h"

static const int CONTACT_TEST_ONLY = -1;   // the result and the record, no joint and no force
static const int CONTACT_JOINTS = 0;       // one contact joint per touching sphere pair
static const int CONTACT_FORCES = 1;       // spring and damper forces on the bodies, no joint

// Bits of the bike parts in a part mask.
static const int FRAME_PART = 1;
static const int FRONT_WHEEL_PART = 2;
static const int REAR_WHEEL_PART = 4;
static const int FORK_UPPER_PART = 8;
static const int FORK_LOWER_PART = 16;
static const int SWINGARM_PART = 32;
static const int RIDER_PART = 64;
static const int FRONT_END_PARTS = FRONT_WHEEL_PART | FORK_LOWER_PART;

// What a sphere pair test reports: the wheel_contact fields from point on.
struct pair_contact {
    float          point[3];      // middle of the overlap
    float          velocity[3];   // ft/s, body A's linear velocity; 0 without body A
    float          normal[3];     // unit, from A toward B
    float          depth;         // ft
    dJointFeedback feedback;      // all zero
};

// The bodies of a bike as floats, the way every contact test here reads a
// pose: a pass that tests one bike many times in a tic reads them once.
// Entries of bodies the slot lacks are left unset.
struct bike_pose {
    float position[RIDER_BODY_COUNT][3];
    float rotation[RIDER_BODY_COUNT][3][3];   // rows first
    float wheel_centre[2][3];                 // the bodies of front_contact and rear_contact
};

// A sphere around a bike's frame that holds the reach of every part: each
// part shape's bounding sphere and each wheel's torus, with a margin for the
// rounding of the part tests' float distances. Whatever lies outside it is
// turned away by every part test before anything is touched.
struct bike_bound {
    double centre[3];   // the frame body
    double radius;      // ft; every part's reach from the centre, margin included
    int    unbounded;   // 1: no sphere could be made, the bike may meet anything
};

// 1 when the spheres overlap. A joint or the forces push B along the normal
// (from A toward B) and A against it; bodies may be none.
int collide_sphere_pair(const collision_sphere* a, dBodyID body_a, const collision_sphere* b, dBodyID body_b,
                        int mode, pair_contact* record);
// Both shapes moved to their poses (rotations rows first); 1 when any sphere pair touched.
int collide_shapes(collision_shape* a, dBodyID body_a, const float position_a[3], const float rotation_a[3][3],
                   collision_shape* b, dBodyID body_b, const float position_b[3], const float rotation_b[3][3],
                   int mode);
// The same with the poses as the physics library keeps them: a position and
// a rotation of three rows of four (dBodyGetPosition, dBodyGetRotation).
int collide_shapes(collision_shape* a, dBodyID body_a, const dReal* position_a, const dReal* rotation_a,
                   collision_shape* b, dBodyID body_b, const dReal* position_b, const dReal* rotation_b,
                   int mode);
// The wheel's torus against the shape; 1 when they touch. A wheel that found
// no ground this tic takes the deepest touch as its contact.
int collide_shape_with_wheel(collision_shape* shape, dBodyID body, const float position[3],
                             const float rotation[3][3], wheel_contact* wheel, int mode);
// The mask of the slot's parts that touched the shape. With front_test_only
// the slot's front wheel and fork are tested only.
int collide_bike_with_shape(rider_slot* slot, collision_shape* shape, dBodyID body, const float position[3],
                            const float rotation[3][3], int mode, int front_test_only);
// The bike against a track object or another body's shape with joints; the
// part mask. A rider hitting it faster than 20 ft/s relative starts a crash.
int collide_bike_with_object(rider_slot* slot, collision_shape* shape, dBodyID body, const float position[3],
                             const float rotation[3][3]);
// The mask of y's parts touched by x's parts; 0 when the bikes did not touch,
// or either of them passes through (passes_through). With front_test_only
// y's front wheel and fork are only tested (no joint, no force) against x's
// rear wheel, frame, swingarm and rider.
int collide_bike_pair(rider_slot* x, rider_slot* y, int front_test_only);
// The same with both bikes' poses read beforehand; the bodies must not have
// moved since.
void get_bike_pose(const rider_slot* slot, bike_pose* out);
void make_bike_bound(const rider_slot* slot, const bike_pose* pose, bike_bound* out);
int  do_bike_bounds_meet(const bike_bound& a, const bike_bound& b);   // 0 only when the spheres are apart
// 0 only when the shape's bounding sphere at position lies apart from the bound.
int  does_bike_bound_meet_shape(const bike_bound& bound, const collision_shape* shape, const float position[3]);
// collide_bike_with_object with the bike's pose read beforehand.
int  collide_posed_bike_with_object(rider_slot* slot, const bike_pose* pose, collision_shape* shape, dBodyID body,
                                    const float position[3], const float rotation[3][3]);
// With y_bound (y's bound at y_pose) x's parts outside it are passed over
// before they meet any of y's part tests.
int  collide_posed_bike_pair(rider_slot* x, const bike_pose* x_pose, rider_slot* y, const bike_pose* y_pose,
                             int front_test_only, const bike_bound* y_bound = nullptr);
// Whether a part of the posed bike touches the shape, or a part of x one of
// y (each as the source once); tested only, with no joint, no force, no tic
// or timer, and the wheels' contact records as they were. passes_through is
// not asked: this is what the bike would meet.
int  does_posed_bike_touch_shape(const rider_slot* slot, const bike_pose* pose, collision_shape* shape, dBodyID body,
                                 const float position[3], const float rotation[3][3]);
int  do_posed_bikes_touch(const rider_slot* x, const bike_pose* x_pose, const rider_slot* y, const bike_pose* y_pose);
