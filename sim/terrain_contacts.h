// Where a wheel or a sphere touches the terrain heightfield, and the ground
// contacts of spheres as contact joints. The simulation finds every contact
// itself and hands the physics library only the results: each one a soft
// contact joint of the tic's contact_joint_group, its normal pointing toward
// the body that is pushed, a depth of 0 or less meaning no contact.
//
// The searches walk the cells of the body's bounding square (the deepest
// wheel search those under the narrower box of its torus), two triangles
// per cell by the terrain's height rule, cells past the border included (they
// continue the border heights outward, however far past it the body is).
#pragma once

#include <ode/ode.h>

#include "sim/wheel_contact.h"
#include "track/collision_shape.h"
#include "track/terrain.h"

// Soft ERP and CFM of a contact from a spring stiffness kp (lbf/ft) and a
// damping kd (lbf*s/ft) over one tic h: CFM = 1/(h kp + kd), ERP = h kp CFM.
void compute_contact_softness(float kp, float kd, float* erp, float* cfm);

// The deepest contact of the wheel's torus; 1 and the outputs, else 0 with
// the outputs untouched. The normal is unit and never points down.
int find_wheel_contact(const terrain* t, const wheel_contact* wheel, float point[3], float normal[3],
                       float* depth);
// The first contact found from the middle of the square outward, with the
// face tests only: for wheels that are posed rather than simulated.
int find_wheel_contact_fast(const terrain* t, const wheel_contact* wheel, float point[3], float normal[3],
                            float* depth);
int find_sphere_contact(const terrain* t, const float centre[3], float radius, float point[3], float normal[3],
                        float* depth);
// For tests: 1 makes the deepest searches test every triangle of the
// square, none passed over by its bound, the reference the bounds are held
// to (the answers are the same either way).
extern int test_every_terrain_triangle;

// One sphere on the ground: 1 when it touches; then, with a body, one
// contact joint on it with friction mu.
int add_sphere_terrain_contact(const terrain* t, const float centre[3], float radius, float mu, dBodyID body);
// As above with mu along the first friction direction, normal x axis, and mu2
// along the second; an axis along the normal gives the plain contact.
int add_sphere_terrain_contact_dir(const terrain* t, const float centre[3], float radius, float mu, float mu2,
                                   const float axis[3], dBodyID body);
// Every sphere of the shape, moved to the pose (rotation rows first), on the
// ground: 1 when any touches; with a body one joint per touching sphere.
int collide_shape_with_terrain(collision_shape* shape, dBodyID body, const float position[3],
                               const float rotation[3][3], const terrain* t);
