// Reading and writing "@config" and setup files.
#include "app/config_file.h"

#include "platform/korl_input.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/globals.h"
#include "app/server_history.h"
#include "app/settings.h"
#include "core/intern.h"
#include "core/stream.h"
#include "platform/korl_log.h"
#include "track/track_list.h"

static const char* const CONFIG_NAME = "@config";
static const char* const SETUP_PREFIX = "@setups/";
static const float MAP_SCALE_MIN = 0.125f;
static const float MAP_SCALE_MAX = 8.0f;

enum key_kind {
    KIND_INTEGER, KIND_SLIDER, KIND_CHOICE, KIND_TEXT, KIND_SKIN, KIND_STABILITY, KIND_BIKE,
    KIND_TRACK, KIND_GATES, KIND_PROFILE, KIND_HISTORY, KIND_MAP_SCALE, KIND_BINDINGS,
    KIND_READ_ONLY_FBO, KIND_IGNORED
};

struct config_key {
    const char* key;
    int         kind;     // key_kind
    void*       target;   // the setting's record; for skins the skin_kind as an index
};

#define S(field) ((void*)&settings.field)

static const config_key PROFILE_KEYS[] = {
    {"bike", KIND_BIKE, S(bike)},
    {"name", KIND_TEXT, S(name)},
    {"number", KIND_TEXT, S(number)},
    {"rider_texture", KIND_SKIN, S(wanted_skins[RIDER_SKIN])},
    {"head_texture", KIND_SKIN, S(wanted_skins[HELMET_SKIN])},
    {"bike_texture", KIND_SKIN, S(wanted_skins[BIKE_SKIN])},
    {"wheel_texture", KIND_SKIN, S(wanted_skins[WHEEL_SKIN])},
    {"stability", KIND_STABILITY, S(stability)},
    {"leveling", KIND_SLIDER, S(advanced[LEVELING])},
    {"roll_damping", KIND_SLIDER, S(advanced[ROLL_DAMPING])},
    {"roll_limit_angle", KIND_SLIDER, S(advanced[ROLL_LIMIT_ANGLE])},
    {"roll_limit_factor", KIND_SLIDER, S(advanced[ROLL_LIMIT_FACTOR])},
    {"steering_damping", KIND_SLIDER, S(advanced[STEERING_DAMPING])},
    {"steering_strength", KIND_SLIDER, S(advanced[STEERING_STRENGTH])},
    {"max_steering_force", KIND_SLIDER, S(advanced[MAX_STEERING_FORCE])},
    {"direct_steering", KIND_SLIDER, S(advanced[DIRECT_STEERING])},
    {"slow_damping_speed", KIND_SLIDER, S(advanced[SLOW_DAMPING_SPEED])},
    {"slow_damping_factor", KIND_SLIDER, S(advanced[SLOW_DAMPING_FACTOR])},
    {"land_damping_falloff", KIND_SLIDER, S(advanced[LAND_DAMPING_FALLOFF])},
    {"land_damping_factor", KIND_SLIDER, S(advanced[LAND_DAMPING_FACTOR])},
    {"full_lock_speed", KIND_SLIDER, S(advanced[FULL_LOCK_SPEED])},
    {"restricted_lock_speed", KIND_SLIDER, S(advanced[RESTRICTED_LOCK_SPEED])},
    {"restricted_lock", KIND_SLIDER, S(advanced[RESTRICTED_LOCK])},
    {"arcade", KIND_CHOICE, S(arcade)},
    {"front_brake", KIND_CHOICE, S(front_brake)},
    {"rear_brake", KIND_CHOICE, S(rear_brake)},
    {"stop_wheelies", KIND_CHOICE, S(stop_wheelies)},
    {"auto_shift", KIND_CHOICE, S(auto_shift)},
    {"auto_dab", KIND_CHOICE, S(auto_dab)},
    {"auto_align", KIND_CHOICE, S(auto_align)},
    {"sticky_dab", KIND_CHOICE, S(sticky_dab)},
    {"reverse_steering", KIND_CHOICE, S(reverse_steering)},
    {"lean_indicator", KIND_CHOICE, S(lean_indicator)},
    {"auto_clutch_rpms", KIND_SLIDER, S(auto_clutch_rpms)},
    {"brake_torque", KIND_SLIDER, S(brake_torque)},
    {"rear_brake_torque", KIND_SLIDER, S(rear_brake_torque)},
    {"max_dab_speed", KIND_SLIDER, S(max_dab_speed)},
    {"front_sprocket_adjustment", KIND_SLIDER, S(front_sprocket)},
    {"rear_sprocket_adjustment", KIND_SLIDER, S(rear_sprocket)},
    {"fork_compression_adjustment", KIND_SLIDER, S(fork_compression)},
    {"fork_slow_compression_adjustment", KIND_SLIDER, S(fork_slow_compression)},
    {"fork_rebound_adjustment", KIND_SLIDER, S(fork_rebound)},
    {"fork_slow_rebound_adjustment", KIND_SLIDER, S(fork_slow_rebound)},
    {"fork_spring_rate_adjustment", KIND_SLIDER, S(fork_spring_rate)},
    {"fork_preload_adjustment", KIND_SLIDER, S(fork_preload)},
    {"fork_oil_level_adjustment", KIND_SLIDER, S(fork_oil_level)},
    {"shock_compression_adjustment", KIND_SLIDER, S(shock_compression)},
    {"shock_slow_compression_adjustment", KIND_SLIDER, S(shock_slow_compression)},
    {"shock_rebound_adjustment", KIND_SLIDER, S(shock_rebound)},
    {"shock_slow_rebound_adjustment", KIND_SLIDER, S(shock_slow_rebound)},
    {"shock_spring_rate_adjustment", KIND_SLIDER, S(shock_spring_rate)},
    {"shock_preload_adjustment", KIND_SLIDER, S(shock_preload)},
    {"rider_yspring", KIND_SLIDER, S(rider_yspring)},
    {"rider_ydamping", KIND_SLIDER, S(rider_ydamping)},
    {"rider_zspring", KIND_SLIDER, S(rider_zspring)},
    {"rider_zdamping", KIND_SLIDER, S(rider_zdamping)},
    {"rider_mass_distribution", KIND_SLIDER, S(rider_mass_distribution)},
};

static const config_key CONFIG_KEYS[] = {
    {"xres", KIND_INTEGER, S(xres)},
    {"yres", KIND_INTEGER, S(yres)},
    {"draw_fps", KIND_INTEGER, (void*)&options.draw_fps},
    {"draw_time", KIND_INTEGER, (void*)&options.draw_time},
    {"draw_ping", KIND_INTEGER, (void*)&options.draw_ping},
    {"draw_speed", KIND_INTEGER, (void*)&options.draw_speed},
    {"spy", KIND_INTEGER, S(spy)},
    {"track", KIND_TRACK, nullptr},
    {"record", KIND_CHOICE, S(record_demo)},
    {"skill", KIND_CHOICE, S(robot_skill)},
    {"minutes", KIND_SLIDER, S(minutes)},
    {"laps", KIND_SLIDER, S(laps)},
    {"slot%02d", KIND_GATES, nullptr},
    {"ghost_fade_distance", KIND_SLIDER, S(ghost_fade_distance)},
    {"time_trial_abort", KIND_CHOICE, S(time_trial_abort)},
    {"", KIND_PROFILE, nullptr},
    {"video_mode", KIND_CHOICE, S(video_mode)},
    {"server_name", KIND_TEXT, nullptr},
    {"server_name_hist%02d", KIND_HISTORY, nullptr},
    {"ground_detail", KIND_SLIDER, S(ground_detail)},
    {"ground_texture_detail", KIND_SLIDER, S(ground_texture_detail)},
    {"ground_texture_dim", KIND_CHOICE, S(ground_texture_dim)},
    {"ground_mipmaps", KIND_CHOICE, S(ground_mipmaps)},
    {"texture_compress", KIND_CHOICE, S(texture_compress)},
    {"render_texture", KIND_CHOICE, S(render_texture)},
    {"use_shader", KIND_CHOICE, S(use_shader)},
    {"roost_density", KIND_SLIDER, S(roost_density)},
    {"reshade_delay", KIND_SLIDER, S(reshade_delay)},
    {"lens_flare", KIND_CHOICE, S(lens_flare)},
    {"reflections", KIND_CHOICE, S(reflections)},
    {"hide_rider", KIND_CHOICE, S(hide_rider)},
    {"rigid_camera", KIND_CHOICE, S(rigid_camera)},
    {"model_detail", KIND_SLIDER, S(model_detail)},
    {"model_texture_detail", KIND_SLIDER, S(model_texture_detail)},
    {"fov", KIND_SLIDER, S(fov)},
    {"first_person_height", KIND_SLIDER, S(first_person_height)},
    {"first_person_angle", KIND_SLIDER, S(first_person_angle)},
    {"first_person_gimbal", KIND_SLIDER, S(first_person_gimbal)},
    {"third_person_height", KIND_SLIDER, S(third_person_height)},
    {"third_person_distance", KIND_SLIDER, S(third_person_distance)},
    {"volume", KIND_SLIDER, S(volume)},
    {"comp_volume", KIND_SLIDER, S(comp_volume)},
    {"playback_mode", KIND_CHOICE, S(playback_mode)},
    {"billboard_optimize_lookahead", KIND_INTEGER, S(billboard_optimize_lookahead)},
    {"message_lines", KIND_INTEGER, (void*)&message_lines},
    {"demo_backups", KIND_INTEGER, S(demo_backups)},
    {"map_scale", KIND_MAP_SCALE, nullptr},
    {"", KIND_BINDINGS, nullptr},
    // Read but never written.
    {"use_fbo", KIND_READ_ONLY_FBO, S(use_fbo)},
    {"ground_texture_distance", KIND_IGNORED, nullptr},
};

static const char* const BINDING_KEYS[BINDING_COUNT] = {
    "throttle_key", "front_brake_key", "rear_brake_key", "left_key", "right_key", "clutch_key",
    "upshift_key", "downshift_key", "dab_key", "back_up_key", "lean_forward_key", "lean_backward_key",
    "pause_key", "step_key", "rewind_key", "skip_key", "prev_key", "next_key", "console_key",
    "screenshot_key",
};

// Older bike names that files may still hold, and the models they became.
static const char* const RENAMED_BIKES[][2] = {
    {"crf250", "crf250(2008)"}, {"kx250f", "kx250f(2008)"}, {"rmz250", "rmz250(2008)"}, {"yz250f", "yz250f(2008)"},
};

#define COUNT_OF(a) ((int)(sizeof(a) / sizeof((a)[0])))

static void read_integer(int* target, const char* value) {
    int v;
    if (sscanf(value, "%d", &v) == 1) *target = v;
}

static void copy_bounded(char* target, int size, const char* value) {
    snprintf(target, (size_t)size, "%s", value);
}

// Applies a value of the kinds that profile and configuration keys share.
static void apply_value(const config_key& k, const char* value) {
    switch (k.kind) {
    case KIND_INTEGER: read_integer((int*)k.target, value); break;
    case KIND_SLIDER: set_slider_from_text((setting_slider*)k.target, value); break;
    case KIND_CHOICE: select_choice_by_name((setting_choice*)k.target, value); break;
    case KIND_TEXT:
        if (k.target) set_text_field((setting_text*)k.target, value);
        else set_server_field_text(value);
        break;
    case KIND_SKIN: copy_bounded((char*)k.target, WANTED_SKIN_SIZE, value); break;
    case KIND_STABILITY:
        if (set_slider_from_text((setting_slider*)k.target, value))
            derive_stability_settings((int)settings.stability.value);
        break;
    case KIND_BIKE: {
        for (int i = 0; i < COUNT_OF(RENAMED_BIKES); ++i)
            if (strcmp(value, RENAMED_BIKES[i][0]) == 0) value = RENAMED_BIKES[i][1];
        select_choice_by_name(&settings.bike, value);
        break;
    }
    default: break;
    }
}

int read_profile_key(const char* key, const char* value) {
    for (int i = 0; i < COUNT_OF(PROFILE_KEYS); ++i) {
        if (strcmp(key, PROFILE_KEYS[i].key) == 0) {
            apply_value(PROFILE_KEYS[i], value);
            return 1;
        }
    }
    return 0;
}

// Skips leading white space, reads "(%f,%f)" at the start; 1 with both.
static int read_axis_range(const char* text, float* minimum, float* maximum) {
    if (text[0] != '(' || !strchr(text, ')')) return 0;
    return sscanf(text, "(%f,%f)", minimum, maximum) == 2 && isfinite(*minimum) && isfinite(*maximum);
}

int parse_key_binding(control_binding* binding, const char* text) {
    while (isspace((unsigned char)*text)) ++text;
    // The new binding is made whole first: a value that names no key and no
    // axis leaves the control as it was rather than bound to nothing.
    control_binding parsed = *binding;
    parsed.key_name = nullptr;
    parsed.key_code = 0;
    parsed.axis_name = nullptr;
    parsed.axis = nullptr;
    parsed.range_minimum = 0.0f;
    parsed.range_maximum = 1.0f;
    float minimum, maximum;
    if (read_axis_range(text, &minimum, &maximum)) {
        const char* name = strchr(text, ')') + 1;
        if (!*name) return 0;
        parsed.range_minimum = minimum;
        parsed.range_maximum = maximum;
        parsed.axis_name = intern_string(name);
    } else {
        if (strncmp(text, "(k)", 3) == 0) text += 3;
        if (!*text) return 0;
        parsed.key_name = intern_string(text);
    }
    // An axis the old binding held open is no longer read by anybody.
    korl_close_axis(binding->axis);
    *binding = parsed;
    return 1;
}

static void write_binding(stream* s, const char* key, const control_binding& b) {
    if (b.key_name) print_to_stream(s, "%s=(k)%s\n", key, b.key_name);
    else if (b.axis_name)
        print_to_stream(s, "%s=(%f,%f)%s\n", key, (double)b.range_minimum, (double)b.range_maximum, b.axis_name);
}

// The track the Track choice selects once the track list fills it; before
// that, the configured name as it was read.
static const char* get_configured_track(void) {
    const setting_choice& c = settings.track;
    if (c.option_count > 0 && c.options == track_list.track_names && c.selected >= 0 &&
        c.selected < track_list.track_count)
        return track_list.track_folders[c.selected];
    return settings.track_name ? settings.track_name : "";
}

static void write_key(stream* s, const config_key& k) {
    switch (k.kind) {
    case KIND_INTEGER: print_to_stream(s, "%s=%d\n", k.key, *(const int*)k.target); break;
    case KIND_SLIDER:
    case KIND_STABILITY: print_to_stream(s, "%s=%f\n", k.key, ((const setting_slider*)k.target)->value); break;
    case KIND_CHOICE:
    case KIND_BIKE: print_to_stream(s, "%s=%s\n", k.key, get_choice_text((const setting_choice*)k.target)); break;
    case KIND_TEXT:
        print_to_stream(s, "%s=%s\n", k.key, k.target ? ((const setting_text*)k.target)->text : server_field_text);
        break;
    case KIND_SKIN: print_to_stream(s, "%s=%s\n", k.key, (const char*)k.target); break;
    case KIND_TRACK: print_to_stream(s, "%s=%s\n", k.key, get_configured_track()); break;
    case KIND_GATES:
        for (int i = 0; i < GATE_COUNT; ++i) {
            print_to_stream(s, "slot%02d=%s\n", i, get_choice_text(&settings.gates[i]));
        }
        break;
    case KIND_PROFILE: write_profile(s); break;
    case KIND_HISTORY:
        for (int i = 0; i < SERVER_HISTORY_SIZE; ++i)
            print_to_stream(s, "server_name_hist%02d=%s\n", i, server_history.entries[i]);
        break;
    case KIND_MAP_SCALE: print_to_stream(s, "%s=%f\n", k.key, (double)settings.map_scale); break;
    case KIND_BINDINGS:
        for (int i = 0; i < BINDING_COUNT; ++i) write_binding(s, BINDING_KEYS[i], settings.bindings[i]);
        break;
    default: break;
    }
}

void write_profile(stream* s) {
    for (int i = 0; i < COUNT_OF(PROFILE_KEYS); ++i) write_key(s, PROFILE_KEYS[i]);
}

// The numbered keys "slot%02d" and "server_name_hist%02d": the number, or -1.
static int match_numbered_key(const char* key, const char* format, int count) {
    char name[64];
    for (int i = 0; i < count; ++i) {
        snprintf(name, sizeof name, format, i);
        if (strcmp(key, name) == 0) return i;
    }
    return -1;
}

static void read_config_pair(const char* key, const char* value) {
    if (read_profile_key(key, value)) return;
    for (int i = 0; i < COUNT_OF(CONFIG_KEYS); ++i) {
        const config_key& k = CONFIG_KEYS[i];
        int n;
        switch (k.kind) {
        case KIND_GATES:
            n = match_numbered_key(key, k.key, GATE_COUNT);
            if (n < 0) continue;
            select_choice_by_name(&settings.gates[n], value);
            return;
        case KIND_HISTORY:
            n = match_numbered_key(key, k.key, SERVER_HISTORY_SIZE);
            if (n < 0) continue;
            if (strlen(value) < SERVER_NAME_SIZE - 1) copy_bounded(server_history.entries[n], SERVER_NAME_SIZE, value);
            return;
        case KIND_BINDINGS:
            for (n = 0; n < BINDING_COUNT; ++n) {
                if (strcmp(key, BINDING_KEYS[n]) == 0) {
                    parse_key_binding(&settings.bindings[n], value);
                    return;
                }
            }
            continue;
        case KIND_PROFILE: continue;
        default: break;
        }
        if (strcmp(key, k.key) != 0) continue;
        switch (k.kind) {
        case KIND_TRACK: settings.track_name = intern_string(value); break;
        case KIND_MAP_SCALE: {
            float v;
            if (sscanf(value, "%f", &v) == 1 && !isnan(v))
                settings.map_scale = v < MAP_SCALE_MIN ? MAP_SCALE_MIN : v > MAP_SCALE_MAX ? MAP_SCALE_MAX : v;
            break;
        }
        case KIND_READ_ONLY_FBO:
            if (select_choice_by_name(&settings.use_fbo, value))
                settings.render_texture.selected = settings.use_fbo.selected == 1 ? 2 : 1;
            break;
        case KIND_IGNORED: break;
        default: apply_value(k, value); break;
        }
        return;
    }
}

// Splits each "key=value" line of an open file and hands the pair on.
// A line longer than the buffer is skipped whole, with a log line, so that
// its tail is never taken for a setting of its own.
static void read_key_lines(stream* s, void (*apply)(const char* key, const char* value)) {
    char line[CONFIG_LINE_SIZE];
    int in_long_line = 0;
    while (read_stream_line(s, line, CONFIG_LINE_SIZE)) {
        size_t length = strlen(line);
        int ended = length > 0 && line[length - 1] == '\n';
        if (in_long_line || (!ended && length == (size_t)CONFIG_LINE_SIZE - 1 && peek_stream_char(s) >= 0)) {
            if (!in_long_line) korl_log("%s: line too long, skipped: %.32s...\n", s->name, line);
            in_long_line = !ended;
            continue;
        }
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
        char* equals = strchr(line, '=');
        if (!equals) continue;
        *equals = '\0';
        apply(line, equals + 1);
    }
}

void read_config(void) {
    stream* s = open_stream(CONFIG_NAME, "rb");
    if (!s) return;
    read_key_lines(s, read_config_pair);
    close_stream(s);
}

int write_config(void) {
    stream* s = open_stream(CONFIG_NAME, "wb");
    if (!s) {
        korl_log("Can't open '%s'\n", CONFIG_NAME);
        return 0;
    }
    for (int i = 0; i < COUNT_OF(CONFIG_KEYS); ++i) write_key(s, CONFIG_KEYS[i]);
    return close_stream(s);
}

// "@setups/" + the name stripped of white space at both ends; 0 when the
// name could leave the setups folder or is empty.
static int make_setup_path(char* path, int size, const char* name) {
    while (isspace((unsigned char)*name)) ++name;
    int length = (int)strlen(name);
    while (length > 0 && isspace((unsigned char)name[length - 1])) --length;
    int prefix = (int)strlen(SETUP_PREFIX);
    if (length == 0 || prefix + length >= size) return 0;
    snprintf(path, (size_t)size, "%s%.*s", SETUP_PREFIX, length, name);
    if (!is_safe_data_name(path + 1)) {
        korl_log("Setup name '%s' is not allowed\n", path + prefix);
        return 0;
    }
    return 1;
}

static void read_setup_pair(const char* key, const char* value) {
    read_profile_key(key, value);
}

int read_setup_file(const char* name) {
    char path[CONFIG_LINE_SIZE];
    if (!make_setup_path(path, sizeof path, name)) return 0;
    stream* s = open_stream(path, "rb");
    if (!s) return 0;
    read_key_lines(s, read_setup_pair);
    close_stream(s);
    return 1;
}

int write_setup_file(const char* name) {
    char path[CONFIG_LINE_SIZE];
    if (!make_setup_path(path, sizeof path, name)) return 0;
    stream* s = open_stream(path, "wb");
    if (!s) return 0;
    write_profile(s);
    return close_stream(s);
}
