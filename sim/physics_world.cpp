/*
 * Defines the two shared physics pointers, which start out null.
 */
#include "sim/physics_world.h"

dxWorld*      physics_world;
dxJointGroup* contact_joint_group;
