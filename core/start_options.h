// The start-up and render options, set by the shell from the command line
// and the configuration before the first track load and read by every layer
// from the image codecs up; the readers never change them.
#pragma once

// The texts point into the program's argument vector, which lives as long
// as the process; none (a null pointer) when the option was not given.
struct start_options {
    int   debug_level;           // 0 normally, 1 --debug, 2 --super-debug
    int   texture_detail;        // 0..4: top mip levels that large textures lose
    int   texture_compression;   // 0 never, 1 "[compress]" textures only, 2 every PNG texture
    int   use_shader_programs;   // 1 when the GLSL programs were built and are used
    int   no_vertex_arrays;      // 1: models and terrain drawn in immediate mode
    int   reflections;           // 1: reflection layers of models are drawn
    float lod_bias;              // model level of detail bias
    float lod_scale;             // model level of detail scale
    int   roost_frequency;       // 0..1000
    int   first_window_level;    // finest ground-texture window level; 6 or more: none
    int   ground_texture_size;   // pixels, 32 << resolution choice
    float lod_error_scale;       // 0.125 / ground geometric detail
    int   shader_terrain;        // 1: per-pixel terrain lighting through the programs
    int   terrain_render_method; // 0..4, "Software" .. "Shaders/Direct"
    int   ground_mipmaps;        // 0: ground textures get no mip levels
    int   page_refresh_interval; // frames between low-detail page refreshes
    int   mmx_available;         // set at start-up by the processor test
    int   editor;                // 1: the track loader starts the editor
    int   xres, yres;            // pixels of the windowed mode
    int   fugly;                 // 1: flat shading, the plainest scene
    int   practice;              // 1: every robot rides as the "tester"

    // Set only by the command line and read by the loop and the race. The
    // network values of the command line (server, password, simulated lag
    // and loss) go straight to the network client's own state.
    int         learn_lines;       // 1: robots learn lines while riding
    int         no_sound;          // 1: no audio driver is opened
    int         headless;          // 1: there is no window: nothing is made only to be drawn
    int         warp;              // 1: many tics per frame, no sleeping
    float       lock_fps_rate;     // frames per second; 0 = off
    int         record_video;      // 1: every drawn frame goes to standard output
    const char* record_audio_file; // where the mixed audio is written; none = not recorded
    int         erode_setting;     // erode amount of offline races, 1024 per unit
    int         rotate_lineup;     // gates the New Race line-up moves on
    int         hidden_pause;      // 1: "Paused" is not drawn
    int         hidden_hud;        // 1: neither the HUD nor the race overlays are drawn
    int         draw_fps, draw_time, draw_ping, draw_speed;   // overlay flags
    int         show_render_stats; // 1: the render-statistics overlay
    int         accurate_skip;     // 1: demo seeking always simulates forward
    const char* start_track_name;  // track folder of the first race; none = the menu
    float       chase_centre[3];   // ft, the chase camera's point on the bike
    int         colour_depth;      // bits per pixel of the window
    int         depth_bits;        // bits of the depth buffer
    int         use_glfinish;      // 1: glFinish before every end of frame
    int         print_orientation; // 1: the first-person camera prints its axes each frame
    const char* demo_file;         // the demo to play; none = no demo
};

extern start_options options;

void reset_start_options(void);   // the built-in values
