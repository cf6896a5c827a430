// The simulation's bodies as vec3 (core/math_helpers.h): positions,
// velocities and axes read from ODE in single precision.
#pragma once

#include <ode/ode.h>

#include "core/math_helpers.h"

inline vec3 to_vec3(const dReal* v) { return {(float)v[0], (float)v[1], (float)v[2]}; }
// Column c of the body's rotation: its x (0), y (1) or z (2) axis in the world.
inline vec3 get_body_axis(dBodyID body, int c) {
    const dReal* r = dBodyGetRotation(body);
    return {(float)r[c], (float)r[4 + c], (float)r[8 + c]};
}
inline vec3 get_body_position(dBodyID body) { return to_vec3(dBodyGetPosition(body)); }
// None (the static world) does not move.
inline vec3 get_body_velocity(dBodyID body) { return body ? to_vec3(dBodyGetLinearVel(body)) : vec3{0, 0, 0}; }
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
