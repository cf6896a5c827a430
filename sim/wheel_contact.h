// The contact record of one wheel, two per rider slot. The tyre contact of a
// simulated bike writes it every tic before the world step, the wheel
// contact cache of a bike posed from states fills it on demand, and during
// the world step the physics library reports the tyre joint's forces into
// feedback. Roost, tyre ruts and the script's contact queries read it.
#pragma once

#include <ode/ode.h>

struct wheel_contact {
    dBodyID        body;          // the wheel's body
    float          axle[3];       // axle direction in the wheel body's frame; (1, 0, 0)
    float          radius;        // ft, radius of the wheel's centre circle
    float          tube_radius;   // ft, radius of the tyre tube
    float          point[3];      // contact point of the last contact
    float          velocity[3];   // ft/s at the contact (sliding velocity of a ground contact)
    float          normal[3];     // unit, out of the ground toward the wheel
    float          depth;         // ft into the ground; 0 = touched nothing this tic
    dJointFeedback feedback;      // forces of the last tyre contact joint; f1 on the wheel
};
