// The rider is one rigid body on the bike; his head, arms and feet are
// placed by kinematics only, for drawing and for the feet that dangle and
// dab. With them live two small body helpers the physics and the robots
// share. Everything reads the bodies through their poses and the slot's bike
// model; only pull_body_velocity changes the simulation (it adds a force).
//
// Outputs are single precision; 3 x 3 matrices are stored row by row.
#pragma once

#include "sim/rider_slot.h"

static const float FOOT_CRASH_TICS = 128.0f;   // the feet blend to the free feet over a crash's last 128 tics

// Roll about the body's forward (-z) axis, rad in -pi/2..pi/2, positive when
// its up axis leans to its left; 0 while the body points straight up or down.
float get_body_lean_angle(dBodyID body);
// Adds a horizontal force at the centre of mass dragging the body's velocity
// toward target (ft/s): none within 0.25 ft/s, full strength (lbf) from 1.5 ft/s.
void  pull_body_velocity(dBodyID body, float strength, const float target[3]);
// glPushMatrix, then the body's translation and rotation; position and
// rotation (row by row) are written too. The caller pops the matrix.
void  push_body_transform(dBodyID body, float position[3], float rotation[9]);
// The head point carried by the rider body, and the head's axes as the
// columns of rotation: it looks ahead and down along the rider's motion.
void  compute_rider_head_pose(const rider_slot* slot, float position[3], float rotation[9]);
// The middle joint of a limb of lengths l1 (from root) and l2 reaching for
// target, bent toward pole. A target beyond 0.95 (l1 + l2) is reached for at
// that distance; one nearer than |l1 - l2| folds the first bone along the
// line to it.
void  solve_two_bone_ik(float out[3], const float root[3], float l1, const float target[3], float l2,
                        const float pole[3]);
// points: left elbow, right elbow, left shoulder, right shoulder; bones:
// left forearm, right forearm, left upper arm, right upper arm, each a 3 x 3
// frame whose rows are the bone's axes (row 0 along the bone).
void  pose_rider_arms(const rider_slot* slot, float points[12], float bones[36]);
// Where the feet should be: on the pegs, planted beside a slow or leaning
// bike while foot_down is set, or following the free feet during a crash.
// The weights (how far each foot leaves the peg, 0..1) may be none.
void  compute_foot_targets(const rider_slot* slot, float left[3], float* left_weight, float right[3],
                           float* right_weight);
