// The physics world the bikes ride in and the group of contact joints that
// each tic's collisions fill: the shell creates both at start-up and
// destroys them at the end, the world tic steps the world and empties the
// group after every step.
#pragma once

struct dxWorld;        // ODE's world
struct dxJointGroup;   // ODE's joint group

extern dxWorld*      physics_world;       // gravity (0, -32, 0); none before start-up
extern dxJointGroup* contact_joint_group; // emptied after every world step
