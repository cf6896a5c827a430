// Small pieces the per-tic physics, the steering, the drivetrain and the
// crash code share: body axes and velocities as vec3, the one-tic spring
// contact joints and the one-tic angular motors of the contact group.
#pragma once

#include <ode/ode.h>

#include "sim/vec3_local.h"

static const float PHYSICS_PI = 3.14159265358979f;

inline vec3 to_vec3(const dReal* v) { return {(float)v[0], (float)v[1], (float)v[2]}; }
// Column c of the body's rotation: its x (0), y (1) or z (2) axis in the world.
inline vec3 get_body_axis(dBodyID body, int c) {
    const dReal* r = dBodyGetRotation(body);
    return {(float)r[c], (float)r[4 + c], (float)r[8 + c]};
}
inline vec3 get_body_position(dBodyID body) { return to_vec3(dBodyGetPosition(body)); }
inline vec3 get_body_velocity(dBodyID body) { return to_vec3(dBodyGetLinearVel(body)); }
inline vec3 get_body_angular_velocity(dBodyID body) { return to_vec3(dBodyGetAngularVel(body)); }
inline vec3 get_body_point(dBodyID body, vec3 local) {
    dVector3 out;
    dBodyGetRelPointPos(body, local.x, local.y, local.z, out);
    return to_vec3(out);
}
// The body's angular velocity in its own frame; z is the roll rate.
inline vec3 get_body_local_angular_velocity(dBodyID body) {
    const dReal* w = dBodyGetAngularVel(body);
    dVector3 out;
    dBodyVectorFromWorld(body, w[0], w[1], w[2], out);
    return to_vec3(out);
}

// One soft contact joint of this tic, mode ERP|CFM and mu 0, from a to b;
// the normal is used as given (not scaled to unit length).
void add_spring_contact(dBodyID a, dBodyID b, vec3 position, vec3 normal, float depth, float kp, float kd);
// One angular motor of this tic between the body and the static world about
// one world axis, driven toward the rate with at most fmax.
void add_world_axis_motor(dBodyID body, vec3 axis, float rate, float fmax);
