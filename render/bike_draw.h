// Drawing a rider slot's bike and rider from the current poses of its
// bodies: the rigid bike parts, the rider body skinned on a nine-bone
// skeleton, the head, the number plates, and an additive pass for the
// environment-mapped reflection layers. Drawing never changes a body: a
// rider leaning back to reach the bars is posed on a copy.
#pragma once

#include "sim/rider_slot.h"

static const int RIDER_BONE_COUNT = 9;   // forearms, upper arms, shins, thighs (left, right), torso
enum rider_bone {
    LEFT_FOREARM_BONE, RIGHT_FOREARM_BONE, LEFT_UPPER_ARM_BONE, RIGHT_UPPER_ARM_BONE,
    LEFT_SHIN_BONE, RIGHT_SHIN_BONE, LEFT_THIGH_BONE, RIGHT_THIGH_BONE, TORSO_BONE
};

// How the slot's rider is seen.
enum bike_draw_mode {
    DRAW_WHOLE_RIDER = 0,        // from outside
    DRAW_HIDDEN_RIDER = 1,       // his own eyes, with the rider hidden
    DRAW_FIRST_PERSON_RIDER = 2  // his own eyes, with the first-person body model
};

// Draws with the current modelview, which must hold world coordinates, at
// the opacity ghost_alpha of the scene renderer;
// camera is where the models measure their level of detail from.
void draw_bike(const rider_slot* slot, int draw_mode, const float camera[3]);
// The slot as its rider is drawn: the slot itself, or, when he leans back
// to reach the bars, a copy whose rider body carries the leaned pose (valid
// until the next call). Every rider part is posed from it.
const rider_slot* lean_rider_back(const rider_slot* slot);
// The legs' bones (4 to 7): origins in world ft, frames of three rows (the
// bone's x, y and z axes).
void compute_rider_draw_pose(const rider_slot* slot, float origins[3 * RIDER_BONE_COUNT],
                             float frames[9 * RIDER_BONE_COUNT]);
// Textures and GLSL program of the lit pass; a map of 0 is none.
void bind_bike_part_textures(unsigned int base, unsigned int normal_map, unsigned int specular_map);
// The normal map and program of the reflection pass; nothing without the programs.
void bind_rider_textures(unsigned int normal_map);
// Inside an open GL_QUADS primitive: a black 3 x 3 ft square on the point
// and two 2 x 2 squares of colour height ft above and below it.
void draw_marker(const float point[3], const float colour[3], float height);
