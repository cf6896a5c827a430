#include "gfx/model_shading.h"

#include "gfx/model_draw.h"

void hand_bones_to_shaders(const model_bone_set*) {}
int  enable_shader_model_arrays(const model_part*) { return 0; }
void disable_shader_model_arrays(const model_part*) {}
void send_shader_model_vertex(const model_part*, int) {}
