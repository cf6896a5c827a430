// Small pieces the per-tic physics, the steering, the drivetrain, the
// collisions and the crash code share: the frame's speed, the one-tic
// spring contact joints and the one-tic angular motors of the contact group.
#pragma once

#include <ode/ode.h>

#include "sim/rider_slot.h"
#include "sim/vec3_local.h"

// The frame's speed, ft/s.
inline float get_frame_speed(const rider_slot* slot) { return length(get_body_velocity(slot->bodies[FRAME_BODY])); }

// One soft contact joint of this tic, mode ERP|CFM and mu 0, from a to b;
// the normal is used as given (not scaled to unit length).
void add_spring_contact(dBodyID a, dBodyID b, vec3 position, vec3 normal, float depth, float kp, float kd);
// One angular motor of this tic between the body and the static world about
// one world axis, driven toward the rate with at most fmax.
void add_world_axis_motor(dBodyID body, vec3 axis, float rate, float fmax);
