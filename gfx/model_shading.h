// What model drawing hands the GLSL programs: the bone uniforms, and the
// tangent, weight and bone index sets on texture units 1, 2 and 3.
#pragma once

#include "gfx/model.h"

struct model_bone_set;

void hand_bones_to_shaders(const model_bone_set* bones);   // only while the programs are in use
int  enable_shader_model_arrays(const model_part* part);   // 1 when the arrays were enabled
void disable_shader_model_arrays(const model_part* part);  // units 3, 2, 1, then unit 0 again
void send_shader_model_vertex(const model_part* part, int vertex);   // immediate mode
