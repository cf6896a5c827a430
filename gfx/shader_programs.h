// The seven built-in GLSL programs and their selection by slot. Models,
// bikes and the terrain are drawn with them when the driver offers GLSL;
// slot 0 is fixed-function drawing. Drawing code selects a slot before each
// batch, so selection skips the driver call when the slot is already current.
#pragma once
#include "gfx/gl_caps.h"

enum shader_slot {
    SHADER_FIXED_FUNCTION = 0,
    SHADER_LIT = 1,              // "lit": textured, per-pixel light 0, material specular
    SHADER_ENV = 2,              // "env": angular environment map times the vertex colour
    SHADER_NORM_LIT = 3,         // "norm_lit": lit with a tangent-space normal map
    SHADER_NORM_ENV = 4,         // "norm_env": env with a normal map
    SHADER_NORM_SPEC_LIT = 5,    // "norm_spec_lit": norm_lit with a specular map
    SHADER_TERRAIN_NORMALS = 6,  // "terrain_normals": composes a ground normal page
    SHADER_TERRAIN = 7,          // "terrain": lit terrain from the normal and specular pages
    SHADER_SLOT_COUNT = 8
};

static const int MAX_BONE = 32;  // bones a skinned part may have

struct shader_program {
    GLhandleARB program;          // 0 when not built
    GLhandleARB vertex_shader;
    GLhandleARB fragment_shader;
    int nbones_location;          // -1 until looked up
    int bone_c_location;
    int bone_t_location;
    int bone_r_location;
};

struct shader_program_table {
    shader_program slots[SHADER_SLOT_COUNT];
    int current;                  // slot in use; 0 at start
    int switch_count;             // program changes, read by the on-screen statistics
    int envmat_location[2];       // "envmat" of slots 2 and 4; -1 until looked up
};

extern shader_program_table shader_programs;

int  build_shader_programs(void);   // 1 when all seven were built; 0 (and none kept) otherwise
int  build_shader_program(GLhandleARB* program, GLhandleARB* vertex_shader, GLhandleARB* fragment_shader,
                          const char* vertex_source, const char* fragment_source, const char* name);   // 1 or 0
void use_shader_program(int slot);  // slots above 7 are ignored
void set_shader_envmat(const float rotation[9]);
// centres and translations hold count 3-vectors, rotations count 3 x 3
// column-major matrices; count 0..MAX_BONE, 0 draws rigidly.
void set_shader_bones(int count, const float* centres, const float* translations, const float* rotations);
GLhandleARB get_shader_program(int slot);   // 0 outside 1..7
void delete_shader_programs(void);

// The source texts of a slot (1..7), for the build and for inspection.
const char* get_shader_vertex_source(int slot);
const char* get_shader_fragment_source(int slot);
