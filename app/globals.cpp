/*
 * Defines the program-wide variables and the start options. The built-in option values sit in one
 * constant that both initialises options and restores it later, so the starting state and the
 * reset state cannot drift apart.
 */
#include "app/globals.h"

double        total_time;
int           hide_spam = 1;
int           message_lines = 5;
korl_window*  main_window;
korl_audio*   main_audio;
dxWorld*      physics_world;
dxJointGroup* contact_joint_group;
// A tic is 0.0078125 seconds. As a power of two it has an exact binary value, so converting tics
// to seconds adds no rounding of its own.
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
    .xres = 640,
    .yres = 480,
    .fugly = 0,
    .practice = 0,
    .learn_lines = 0,
    .no_sound = 0,
    .warp = 0,
    .lock_fps_rate = 0.0f,
    .record_video = 0,
    .record_audio_file = nullptr,
    .erode_setting = 0,
    .rotate_lineup = 0,
    .hidden_pause = 0,
    .hidden_hud = 0,
    .draw_fps = 0,
    .draw_time = 0,
    .draw_ping = 1,
    .draw_speed = 0,
    .show_render_stats = 0,
    .accurate_skip = 0,
    .start_track_name = nullptr,
    .chase_centre = {0.0f, 2.52f, 0.52f},
    .colour_depth = 16,
    .depth_bits = 16,
    .use_glfinish = 0,
    .print_orientation = 0,
    .demo_file = nullptr,
};

start_options options = BUILT_IN_OPTIONS;

// Replaces every field at once. The pointer fields, such as demo_file, become null and whatever
// they pointed to is not freed here.
void reset_start_options(void) {
    options = BUILT_IN_OPTIONS;
}
