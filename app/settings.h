// The shell's settings: the values the menus show, the configuration file
// keeps and the console changes that the shell itself (or the bike setup it
// applies) reads. Each slider, choice and text is declared once as a row
// (core/setting_rows.h) in settings.cpp, which gives the record here its
// label, range and built-in value; control bindings name a key or an
// analogue axis. Settings whose reader is a lower layer live there, with
// their rows: map_scale, ghost_fade_distance, hide_first_person_rider,
// volume, comp_volume and billboard_lookahead in render
// (render/render_settings.h), demo_backups in race, message_lines in core.
#pragma once

#include "core/setting_rows.h"

struct input_axis;

// A bindable control: a key by name, or an analogue axis by name with the
// part of its travel that maps to 0..1. Codes and handles are looked up from
// the names when the controls are bound.
struct control_binding {
    const char* label;
    const char* key_name;    // interned; none when the control has no key
    int         key_code;
    const char* axis_name;   // interned; none when the control has no axis
    input_axis* axis;
    float       range_minimum, range_maximum;
};

static const int GATE_COUNT            = 40;
static const int SKIN_KIND_COUNT       = 4;     // riding gear, helmet, bike graphics, wheel graphics
static const int WANTED_SKIN_SIZE      = 1024;  // bytes of a wanted skin name, its terminator included
static const int STABILITY_SETTING_COUNT = 15;
static const int BINDING_COUNT         = 20;

// The advanced stability sliders, in the order their keys are written.
enum stability_setting {
    LEVELING, ROLL_DAMPING, ROLL_LIMIT_ANGLE, ROLL_LIMIT_FACTOR, STEERING_DAMPING, STEERING_STRENGTH,
    MAX_STEERING_FORCE, DIRECT_STEERING, SLOW_DAMPING_SPEED, SLOW_DAMPING_FACTOR, LAND_DAMPING_FALLOFF,
    LAND_DAMPING_FACTOR, FULL_LOCK_SPEED, RESTRICTED_LOCK_SPEED, RESTRICTED_LOCK
};

// The controls, in the order of the Customize Controls screen.
enum control_index {
    THROTTLE_CONTROL, FRONT_BRAKE_CONTROL, REAR_BRAKE_CONTROL, LEFT_CONTROL, RIGHT_CONTROL, CLUTCH_CONTROL,
    UPSHIFT_CONTROL, DOWNSHIFT_CONTROL, DAB_CONTROL, BACK_UP_CONTROL, LEAN_FORWARD_CONTROL,
    LEAN_BACKWARD_CONTROL, PAUSE_CONTROL, STEP_CONTROL, REWIND_CONTROL, SKIP_CONTROL, PREV_BIKE_CONTROL,
    NEXT_BIKE_CONTROL, CHAT_CONTROL, SCREENSHOT_CONTROL
};

enum skin_kind { RIDER_SKIN, HELMET_SKIN, BIKE_SKIN, WHEEL_SKIN };

struct player_settings {
    // Window and overlays. The four overlay flags live in `options` itself,
    // which the command line may override.
    int xres, yres;
    int spy;
    const char* track_name;   // interned folder name of the configured track

    // Race menus. The Track choice lists the track list's display names,
    // in its order, once the list is built.
    setting_choice track;
    setting_choice record_demo, robot_skill;
    setting_slider minutes, laps;
    setting_choice gates[GATE_COUNT];
    setting_choice time_trial_abort;
    setting_choice playback_mode;

    // Rider and bike: the profile.
    setting_choice bike;
    setting_text   name, number;
    char           wanted_skins[SKIN_KIND_COUNT][WANTED_SKIN_SIZE];   // by skin_kind; empty: "default"
    setting_choice skins[SKIN_KIND_COUNT];   // by skin_kind; options from the skin lists, 0 = "default"
    setting_slider stability;
    setting_slider advanced[STABILITY_SETTING_COUNT];                 // by stability_setting
    setting_choice arcade, front_brake, rear_brake, stop_wheelies, auto_shift, auto_dab, auto_align,
                   sticky_dab, reverse_steering, lean_indicator;
    setting_slider auto_clutch_rpms, brake_torque, rear_brake_torque, max_dab_speed;
    setting_slider front_sprocket, rear_sprocket;
    setting_slider fork_compression, fork_slow_compression, fork_rebound, fork_slow_rebound,
                   fork_spring_rate, fork_preload, fork_oil_level;
    setting_slider shock_compression, shock_slow_compression, shock_rebound, shock_slow_rebound,
                   shock_spring_rate, shock_preload;
    setting_slider rider_yspring, rider_ydamping, rider_zspring, rider_zdamping, rider_mass_distribution;

    // Graphics and sound.
    setting_choice video_mode;
    setting_slider ground_detail, ground_texture_detail;
    setting_choice ground_texture_dim, ground_mipmaps, texture_compress, render_texture, use_shader;
    setting_slider roost_density, reshade_delay;
    setting_choice lens_flare, reflections, rigid_camera;
    setting_slider model_detail, model_texture_detail, fov;
    setting_slider first_person_height, first_person_angle, first_person_gimbal;
    setting_slider third_person_height, third_person_distance;
    setting_choice use_fbo;   // read from older files only

    control_binding bindings[BINDING_COUNT];   // by control_index
};

extern player_settings settings;

// Registers the rows of every layer's settings (once; again changes
// nothing), so that the configuration file and the console find them all.
void register_game_settings(void);
// Every setting of every layer back to its built-in value (also the overlay
// flags of `options`, the bindings and the server field and history);
// registers the rows first.
void reset_settings(void);

// The render options of `options` that follow from the graphics settings;
// start-up calls it after reading the configuration and before the command
// line, which may override them.
void derive_render_options(void);

// Sets the fifteen advanced stability sliders from a Stability value
// 0..100, interpolating the table of six points without clamping to the
// sliders' ranges.
void derive_stability_settings(int stability);
