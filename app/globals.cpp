#include "app/globals.h"

double        total_time;
int           hide_spam = 1;
int           message_lines = 5;
korl_window*  main_window;
korl_audio*   main_audio;
dxWorld*      physics_world;
dxJointGroup* contact_joint_group;
const double  seconds_per_tic = 1.0 / 128.0;
int           crash_delay_table[16];

static constexpr start_options BUILT_IN_OPTIONS = {
    .debug_level = 0,
    .texture_detail = 0,
    .texture_compression = 1,
    .use_shader_programs = 0,
    .no_vertex_arrays = 0,
    .reflections = 1,
    .lod_bias = 0.0f,
    .lod_scale = 1.0f,
    .roost_frequency = 1000,
    .first_window_level = 1,
    .ground_texture_size = 128,
    .lod_error_scale = 0.125f / 50.0f,
    .shader_terrain = 0,
    .terrain_render_method = 2,
    .ground_mipmaps = 1,
    .page_refresh_interval = 0,
    .mmx_available = 0,
    .editor = 0,
};

start_options options = BUILT_IN_OPTIONS;

void reset_start_options(void) {
    options = BUILT_IN_OPTIONS;
}
