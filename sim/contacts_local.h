// What the contact files of the simulation share: how a contact becomes a
// joint of the tic's contact group, how a shape instance is moved into the
// world, and how a body's pose is read as floats.
#pragma once

#include <ode/ode.h>

#include "sim/crash.h"
#include "sim/rider_kinematics.h"
#include "track/collision_shape.h"

struct rider_slot;
struct wheel_contact;

// A contact's flags. Every contact is a soft contact on the friction pyramid;
// a tyre adds a first friction direction, the directed sphere a second
// coefficient as well.
static const int SOFT_CONTACT_MODE = dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM;
static const int DIRECTED_CONTACT_MODE = SOFT_CONTACT_MODE | dContactFDir1;
static const int TWO_FRICTION_CONTACT_MODE = SOFT_CONTACT_MODE | dContactFDir1 | dContactMu2;

// Spheres of a shape on the ground are held by this spring, whatever their own.
static const float GROUND_SPHERE_STIFFNESS = 2500.0f;   // lbf/ft
static const float GROUND_SPHERE_DAMPING = 250.0f;      // lbf*s/ft

// A zeroed contact with the soft contact mode, mu, the softness of (kp, kd)
// and the point, normal and depth.
void make_soft_contact(dContact* contact, const float point[3], const float normal[3], float depth, float mu,
                       float kp, float kd);
// One joint of contact_joint_group in physics_world, attached to first (pushed
// along the normal) and second (none: the static world); none when the
// world or the group does not exist.
dJointID attach_contact_joint(const dContact* contact, dBodyID first, dBodyID second);

// Writes the world-space spheres of the instance: rotation (rows first)
// times each model-space centre of its cached shape, plus position. A shape
// with no cached source is taken as already standing in the world.
void move_shape_to_world(collision_shape* shape, const float position[3], const float rotation[3][3]);
// A searched contact's normal made unit and never pointing down: a normal
// seen from under a wall of the heightfield turns horizontal, or straight up
// when it has hardly any horizontal part.
void fix_contact_normal(float normal[3]);
// A pose as the library keeps it (a rotation of three rows of four) in floats.
void convert_body_pose(const dReal* position, const dReal* rotation, float p[3], float r[3][3]);
void get_body_pose(dBodyID body, float position[3], float rotation[3][3]);   // rotation rows first
// The wheel's axle in the world, in floats: the same bits as turning it with dBodyVectorToWorld.
void get_wheel_world_axle(const wheel_contact* wheel, float out[3]);
