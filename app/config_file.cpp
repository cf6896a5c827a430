// Reading and writing "@config" and setup files.
#include "app/config_file.h"

#include "platform/korl_input.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/server_history.h"
#include "app/settings.h"
#include "core/intern.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "platform/korl_log.h"
#include "track/track_list.h"

// Loads and saves settings as "key=value" text, in one main configuration file and in named setup
// files that hold just the profile part. The same two tables drive both directions: the writers
// walk a table and turn each entry's kind into lines, while read_key_lines splits a file and hands
// each pair to a callback that looks the key up. Values land in the shared `settings`, the server
// field and the server history. A line with an unknown key or without an equals sign is passed
// over without an error.
static const char* const CONFIG_NAME = "@config";
static const char* const SETUP_PREFIX = "@setups/";
// The keys in the order they are written. Most name a setting's row
// (core/setting_rows.h), whose kind decides how its value is read and
// written; the others are kept here: the skins, the configured track, the
// server's name and history and the bindings, and the keys that do more
// than set their row (the stability that derives the advanced sliders, the
// bike with its older names, the read-only framebuffer choice).
enum key_kind {
    // A new kind needs a case in write_key and one on the reading side, in apply_value or
    // read_config_pair. Both sides end in a default that does nothing for a kind they don't know,
    // so a forgotten case shows up as a setting that silently isn't kept.
    KIND_ROW, KIND_SKIN, KIND_STABILITY, KIND_BIKE, KIND_TRACK, KIND_GATES, KIND_PROFILE, KIND_SERVER_NAME,
    KIND_HISTORY, KIND_BINDINGS, KIND_READ_ONLY_FBO, KIND_IGNORED
};

// One line, or one block of lines, of a file. The key is normally the literal text before the
// equals sign, but for the numbered kinds it is a printf format taking the index, and it is empty
// for the profile and bindings blocks, which bring their own keys.
struct config_key {
    const char* key;
    int         kind;    // key_kind
    int         skin;    // KIND_SKIN: the skin_kind
};

// The order matters when a file is read back: "stability" comes before the advanced sliders, so
// the values it derives are then replaced by the sliders' own saved lines. Written after them, it
// would overwrite hand-tuned values on the next load.
static const config_key PROFILE_KEYS[] = {
    {"bike", KIND_BIKE, 0},
    {"name", KIND_ROW, 0},
    {"number", KIND_ROW, 0},
    {"rider_texture", KIND_SKIN, RIDER_SKIN},
    {"head_texture", KIND_SKIN, HELMET_SKIN},
    {"bike_texture", KIND_SKIN, BIKE_SKIN},
    {"wheel_texture", KIND_SKIN, WHEEL_SKIN},
    {"stability", KIND_STABILITY, 0},
    {"leveling", KIND_ROW, 0},
    {"roll_damping", KIND_ROW, 0},
    {"roll_limit_angle", KIND_ROW, 0},
    {"roll_limit_factor", KIND_ROW, 0},
    {"steering_damping", KIND_ROW, 0},
    {"steering_strength", KIND_ROW, 0},
    {"max_steering_force", KIND_ROW, 0},
    {"direct_steering", KIND_ROW, 0},
    {"slow_damping_speed", KIND_ROW, 0},
    {"slow_damping_factor", KIND_ROW, 0},
    {"land_damping_falloff", KIND_ROW, 0},
    {"land_damping_factor", KIND_ROW, 0},
    {"full_lock_speed", KIND_ROW, 0},
    {"restricted_lock_speed", KIND_ROW, 0},
    {"restricted_lock", KIND_ROW, 0},
    {"arcade", KIND_ROW, 0},
    {"front_brake", KIND_ROW, 0},
    {"rear_brake", KIND_ROW, 0},
    {"stop_wheelies", KIND_ROW, 0},
    {"auto_shift", KIND_ROW, 0},
    {"auto_dab", KIND_ROW, 0},
    {"auto_align", KIND_ROW, 0},
    {"sticky_dab", KIND_ROW, 0},
    {"reverse_steering", KIND_ROW, 0},
    {"lean_indicator", KIND_ROW, 0},
    {"auto_clutch_rpms", KIND_ROW, 0},
    {"brake_torque", KIND_ROW, 0},
    {"rear_brake_torque", KIND_ROW, 0},
    {"max_dab_speed", KIND_ROW, 0},
    {"front_sprocket_adjustment", KIND_ROW, 0},
    {"rear_sprocket_adjustment", KIND_ROW, 0},
    {"fork_compression_adjustment", KIND_ROW, 0},
    {"fork_slow_compression_adjustment", KIND_ROW, 0},
    {"fork_rebound_adjustment", KIND_ROW, 0},
    {"fork_slow_rebound_adjustment", KIND_ROW, 0},
    {"fork_spring_rate_adjustment", KIND_ROW, 0},
    {"fork_preload_adjustment", KIND_ROW, 0},
    {"fork_oil_level_adjustment", KIND_ROW, 0},
    {"shock_compression_adjustment", KIND_ROW, 0},
    {"shock_slow_compression_adjustment", KIND_ROW, 0},
    {"shock_rebound_adjustment", KIND_ROW, 0},
    {"shock_slow_rebound_adjustment", KIND_ROW, 0},
    {"shock_spring_rate_adjustment", KIND_ROW, 0},
    {"shock_preload_adjustment", KIND_ROW, 0},
    {"rider_yspring", KIND_ROW, 0},
    {"rider_ydamping", KIND_ROW, 0},
    {"rider_zspring", KIND_ROW, 0},
    {"rider_zdamping", KIND_ROW, 0},
    {"rider_mass_distribution", KIND_ROW, 0},
};

// The entry of kind KIND_PROFILE marks where the whole profile block goes, between
// "time_trial_abort" and "video_mode". PROFILE_KEYS must not hold such an entry itself, since
// write_profile and write_key would then call each other without end.
static const config_key CONFIG_KEYS[] = {
    {"xres", KIND_ROW, 0},
    {"yres", KIND_ROW, 0},
    {"draw_fps", KIND_ROW, 0},
    {"draw_time", KIND_ROW, 0},
    {"draw_ping", KIND_ROW, 0},
    {"draw_speed", KIND_ROW, 0},
    {"spy", KIND_ROW, 0},
    {"track", KIND_TRACK, 0},
    {"record", KIND_ROW, 0},
    {"skill", KIND_ROW, 0},
    {"minutes", KIND_ROW, 0},
    {"laps", KIND_ROW, 0},
    {"slot%02d", KIND_GATES, 0},
    {"ghost_fade_distance", KIND_ROW, 0},
    {"time_trial_abort", KIND_ROW, 0},
    {"", KIND_PROFILE, 0},
    {"video_mode", KIND_ROW, 0},
    {"server_name", KIND_SERVER_NAME, 0},
    {"server_name_hist%02d", KIND_HISTORY, 0},
    {"ground_detail", KIND_ROW, 0},
    {"ground_texture_detail", KIND_ROW, 0},
    {"ground_texture_dim", KIND_ROW, 0},
    {"ground_mipmaps", KIND_ROW, 0},
    {"texture_compress", KIND_ROW, 0},
    {"render_texture", KIND_ROW, 0},
    {"use_shader", KIND_ROW, 0},
    {"roost_density", KIND_ROW, 0},
    {"reshade_delay", KIND_ROW, 0},
    {"lens_flare", KIND_ROW, 0},
    {"reflections", KIND_ROW, 0},
    {"hide_rider", KIND_ROW, 0},
    {"rigid_camera", KIND_ROW, 0},
    {"model_detail", KIND_ROW, 0},
    {"model_texture_detail", KIND_ROW, 0},
    {"fov", KIND_ROW, 0},
    {"first_person_height", KIND_ROW, 0},
    {"first_person_angle", KIND_ROW, 0},
    {"first_person_gimbal", KIND_ROW, 0},
    {"third_person_height", KIND_ROW, 0},
    {"third_person_distance", KIND_ROW, 0},
    {"volume", KIND_ROW, 0},
    {"comp_volume", KIND_ROW, 0},
    {"playback_mode", KIND_ROW, 0},
    {"billboard_optimize_lookahead", KIND_ROW, 0},
    {"message_lines", KIND_ROW, 0},
    {"demo_backups", KIND_ROW, 0},
    {"map_scale", KIND_ROW, 0},
    {"", KIND_BINDINGS, 0},
    // Read but never written.
    {"use_fbo", KIND_READ_ONLY_FBO, 0},
    {"ground_texture_distance", KIND_IGNORED, 0},
};

// Entry i names settings.bindings[i], both when reading and when writing. Swapping two names here
// would load existing files with those two controls exchanged, and a name short of BINDING_COUNT
// would leave a null pointer for strcmp to read.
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

// Works on true arrays only; given a pointer it would divide the pointer's size instead. The cast
// to int lets the result be compared with the signed loop counters.
#define COUNT_OF(a) ((int)(sizeof(a) / sizeof((a)[0])))

static void copy_bounded(char* target, int size, const char* value) {
    // The value passes through "%s" and is not used as the format, so a percent sign in a file's
    // text is copied as it stands. Text that doesn't fit is cut and still ends in a zero.
    snprintf(target, (size_t)size, "%s", value);
}

// The row of a setting the configuration names; every key of the tables
// has one once the settings are registered.
static const setting_row* get_row(const char* key) {
    // Registering before each lookup means that a read or write works however early in the
    // start-up it happens.
    register_game_settings();
    return find_setting(key);
}

static void read_row(const char* key, const char* value) {
    const setting_row* row = get_row(key);
    if (row) read_setting_text(row, value);
}

// Applies a value of the kinds that profile and configuration keys share.
static void apply_value(const config_key& k, const char* value) {
    switch (k.kind) {
    case KIND_ROW: read_row(k.key, value); break;
    case KIND_SKIN: copy_bounded(settings.wanted_skins[k.skin], WANTED_SKIN_SIZE, value); break;
    case KIND_STABILITY:
        // A text that the slider refuses derives nothing, so the advanced sliders keep their
        // present values.
        if (set_slider_from_text(&settings.stability, value)) derive_stability_settings((int)settings.stability.value);
        break;
    case KIND_BIKE: {
        // At most one replacement happens although the loop runs on, because no new name equals an
        // old one: "yz250f" becomes "yz250f(2008)", which matches no further row.
        for (int i = 0; i < COUNT_OF(RENAMED_BIKES); ++i)
            if (strcmp(value, RENAMED_BIKES[i][0]) == 0) value = RENAMED_BIKES[i][1];
        select_choice_by_name(&settings.bike, value);
        break;
    }
    default: break;
    }
}

// Gives 1 as soon as the key is known, even when its value was refused, so read_config_pair does
// not go on to look for the key in its own table.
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
    // The search for the closing bracket is needed because sscanf already reports 2 once both
    // numbers are read, whether or not a ")" follows. The caller relies on finding that bracket to
    // locate the axis name.
    if (text[0] != '(' || !strchr(text, ')')) return 0;
    return sscanf(text, "(%f,%f)", minimum, maximum) == 2 && isfinite(*minimum) && isfinite(*maximum);
}

// Takes "(minimum,maximum)axis", "(k)key" or a bare key name. For example "(-1.0,1.0)x" gives the
// axis name "x" with the range -1 to 1, while "(k)a" and "a" both give the key name "a". On 0 the
// binding is unchanged and its axis stays open.
int parse_key_binding(control_binding* binding, const char* text) {
    while (isspace((unsigned char)*text)) ++text;
    // The new binding is made whole first: a value that names no key and no
    // axis leaves the control as it was rather than bound to nothing.
    control_binding parsed = *binding;
    // Key and axis exclude each other, so both are cleared and just one name is filled in below.
    // The old key code and axis handle go too, as they belong to the old names.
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
        // The name is interned because the text may lie in the line buffer of read_key_lines,
        // which the next line overwrites.
        parsed.axis_name = intern_string(name);
    } else {
        // The "(k)" prefix is what write_binding puts before key names. It keeps a key whose own
        // name starts with a bracket from being read as an axis range.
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
    // A control with neither name gets no line at all, so reading the file later leaves that
    // control with whatever it held before.
    if (b.key_name) print_to_stream(s, "%s=(k)%s\n", key, b.key_name);
    else if (b.axis_name)
        print_to_stream(s, "%s=(%f,%f)%s\n", key, (double)b.range_minimum, (double)b.range_maximum, b.axis_name);
}

// The track the Track choice selects once the track list fills it; before
// that, the configured name as it was read.
static const char* get_configured_track(void) {
    const setting_choice& c = settings.track;
    // The choice counts only when it shows the track list's own array and its selection lies
    // inside the list; otherwise the index could not be used on track_folders. The folder is
    // saved, not the displayed name. Falling back to the name as read means that saving before the
    // list is filled does not lose the configured track.
    if (c.option_count > 0 && c.options == track_list.track_names && c.selected >= 0 &&
        c.selected < track_list.track_count)
        return track_list.track_folders[c.selected];
    return settings.track_name ? settings.track_name : "";
}

static void write_row(stream* s, const char* key) {
    const setting_row* row = get_row(key);
    if (!row) return;
    char text[CONFIG_LINE_SIZE];
    format_setting_text(row, text, sizeof text);
    print_to_stream(s, "%s=%s\n", key, text);
}

// The counterpart of read_config_pair. One entry can produce many lines, and the kinds that are
// read but not written reach the default and produce none.
static void write_key(stream* s, const config_key& k) {
    switch (k.kind) {
    case KIND_ROW:
    case KIND_STABILITY:
    case KIND_BIKE: write_row(s, k.key); break;
    case KIND_SKIN: print_to_stream(s, "%s=%s\n", k.key, settings.wanted_skins[k.skin]); break;
    case KIND_TRACK: print_to_stream(s, "%s=%s\n", k.key, get_configured_track()); break;
    case KIND_GATES:
        for (int i = 0; i < GATE_COUNT; ++i) {
            // The table's key serves as the format here, so index 3 gives "slot03", and that
            // finished text is both the name of the setting's row and the key in the file.
            char key[16];
            snprintf(key, sizeof key, k.key, i);
            write_row(s, key);
        }
        break;
    case KIND_PROFILE: write_profile(s); break;
    case KIND_SERVER_NAME: print_to_stream(s, "%s=%s\n", k.key, server_field_text); break;
    case KIND_HISTORY:
        for (int i = 0; i < SERVER_HISTORY_SIZE; ++i)
            print_to_stream(s, "server_name_hist%02d=%s\n", i, server_history.entries[i]);
        break;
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

// Profile keys are tried first, then the configuration table from top to bottom until an entry
// takes the key. In the first switch, "continue" moves on to the next table entry and "return"
// means the key was taken.
static void read_config_pair(const char* key, const char* value) {
    if (read_profile_key(key, value)) return;
    for (int i = 0; i < COUNT_OF(CONFIG_KEYS); ++i) {
        const config_key& k = CONFIG_KEYS[i];
        int n;
        switch (k.kind) {
        case KIND_GATES:
            n = match_numbered_key(key, k.key, GATE_COUNT);
            if (n < 0) continue;
            // The row is looked up by the key from the file, not by k.key, which is still the
            // unfilled format.
            read_row(key, value);
            return;
        case KIND_HISTORY:
            n = match_numbered_key(key, k.key, SERVER_HISTORY_SIZE);
            if (n < 0) continue;
            // A name that is too long is dropped whole and the entry keeps its old text; the key
            // still counts as taken.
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
        // Without this, a line that starts with an equals sign would have an empty key and match
        // the empty key of the block entry.
        case KIND_PROFILE: continue;
        default: break;
        }
        if (strcmp(key, k.key) != 0) continue;
        switch (k.kind) {
        // Only the name is stored, since the track list may not be filled yet;
        // get_configured_track falls back on it until then. It is interned because the value
        // points into a line buffer that is about to be reused.
        case KIND_TRACK: settings.track_name = intern_string(value); break;
        case KIND_SERVER_NAME: set_server_field_text(value); break;
        case KIND_READ_ONLY_FBO:
            // Carries the older key over to the render texture choice: selection 1 of use_fbo
            // becomes 2, and any other accepted selection becomes 1. A refused value leaves the
            // render texture as it was.
            if (select_choice_by_name(&settings.use_fbo, value))
                settings.render_texture.selected = settings.use_fbo.selected == 1 ? 2 : 1;
            break;
        // The key is recognised and its value discarded, so files that still hold it load as
        // before.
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
        // A piece that fills the buffer without a newline is a cut line only if more characters
        // follow; a last line that fits exactly and ends with the file is still used. A line
        // spanning three pieces is logged at the first, skipped silently at the second, and the
        // third, which has the newline, clears in_long_line so that the next line is read
        // normally.
        if (in_long_line || (!ended && length == (size_t)CONFIG_LINE_SIZE - 1 && peek_stream_char(s) >= 0)) {
            if (!in_long_line) korl_log("%s: line too long, skipped: %.32s...\n", s->name, line);
            in_long_line = !ended;
            continue;
        }
        while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r')) line[--length] = '\0';
        // The split is at the first equals sign, so a value may contain more of them. Spaces
        // around the sign are kept and would make the key unknown.
        char* equals = strchr(line, '=');
        if (!equals) continue;
        *equals = '\0';
        apply(line, equals + 1);
    }
}

void read_config(void) {
    stream* s = open_stream(CONFIG_NAME, "rb");
    // Having no configuration is not an error: the settings stay as they are.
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
    // The result of closing is passed on, so a caller should judge the save by it and not by the
    // opening alone.
    return close_stream(s);
}

// "@setups/" + the name stripped of white space at both ends; 0 when the
// name could leave the setups folder or is empty.
static int make_setup_path(char* path, int size, const char* name) {
    while (isspace((unsigned char)*name)) ++name;
    int length = (int)strlen(name);
    while (length > 0 && isspace((unsigned char)name[length - 1])) --length;
    int prefix = (int)strlen(SETUP_PREFIX);
    // The path needs room for the prefix, the name and the final zero, so an overlong name is
    // refused here instead of being cut to the name of a different setup. For "  mx  " the length
    // is 2 and the path becomes "@setups/mx".
    if (length == 0 || prefix + length >= size) return 0;
    snprintf(path, (size_t)size, "%s%.*s", SETUP_PREFIX, length, name);
    // The check sees the path without its leading "@", folder included, and must stay ahead of the
    // return of 1, because both callers open the path straight away.
    if (!is_safe_data_name(path + 1)) {
        korl_log("Setup name '%s' is not allowed\n", path + prefix);
        return 0;
    }
    return 1;
}

// Drops the result of read_profile_key to fit the callback type. Going no further than the profile
// table is what stops a setup file from changing the screen size, the server or the key bindings.
static void read_setup_pair(const char* key, const char* value) {
    read_profile_key(key, value);
}

// Gives 1 once the file could be opened, whatever its lines held; 0 means a refused name or a file
// that did not open, with no setting touched.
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
    // Writes the same block that write_config puts inside the main file, so the profile lines look
    // alike in both.
    write_profile(s);
    return close_stream(s);
}
