// The option scan. Every argument is offered to the options in the order of
// OPTION_TABLE; the first that matches acts. An argument that no option
// takes is the demo file, unless it looks like an option: names starting
// with "-" are files only after a bare "--".
#include "app/command_line.h"

#include "app/server_history.h"
#include "core/math_helpers.h"
#include "core/start_options.h"
#include "net/client_state.h"
#include "track/ground_compose.h"

#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char LAUNCH_LINK_SCHEME[] = "skarvo:";
static const int  MAX_DETAIL_LEVELS_DROPPED = 4;
static const int  MAX_ROOST_FREQUENCY = 1000;
static const int  MAX_FAKE_LOSS = 100;       // percent
static const float MAX_ERODE = 100.0f;
static const int  ERODE_UNIT = 1024;
static const float MIN_LOD_SCALE = 0.000001f;
static const float MAX_LOD_SCALE = 1000000.0f;
static const int  BAD_OPTION_TEXT_LIMIT = 512;   // bytes of a bad argument quoted back

int match_option(option_scan* scan, const char* name, const char** value) {
    if (scan->remaining <= 0 || scan->options_ended)
        return 0;
    const char* argument = *scan->current;
    if (!value) {
        if (strcmp(argument, name))
            return 0;
        scan->current++;
        scan->remaining--;
        return 1;
    }
    if (!strcmp(argument, "--")) {
        scan->options_ended = 1;
        scan->current++;
        scan->remaining--;
        return 0;
    }
    if (!strcmp(argument, name)) {
        scan->current++;
        scan->remaining--;
        *value = nullptr;
        if (scan->remaining > 0) {
            *value = *scan->current;
            scan->current++;
            scan->remaining--;
        }
        return 1;
    }
    size_t length = strlen(name);
    if (!strncmp(argument, name, length) && argument[length] == '=') {
        *value = argument + length + 1;
        scan->current++;
        scan->remaining--;
        return 1;
    }
    return 0;
}

enum option_kind {
    SET_NUMBER,       // the int field takes the entry's number
    CLAMPED_INT,      // "%d", checked, clamped to low .. high
    CHECKED_FLOAT,    // "%f", checked, clamped to low .. high; no field: only checked
    UNCHECKED_INT,    // "%d"; a bad text leaves the field
    ATOI_INT,         // a bad text gives 0
    TEXT,             // the field points at the value
    NO_MMX,
    TEXTURE_DETAIL,   // both the model and the ground texture detail
    ERODE,
    FAKE_LAG,
    BIKES,
    CONNECT,
    CHASE_CENTRE,
    OPEN_HOME
};

struct option_entry {
    const char*  name;
    option_kind  kind;
    int*         int_field;
    float*       float_field;
    const char** text_field;
    float        low, high;
    int          number;
};

static constexpr option_entry set_number(const char* name, int* field, int number) {
    return {name, SET_NUMBER, field, nullptr, nullptr, 0, 0, number};
}
static constexpr option_entry clamped_int(const char* name, int* field, int low, int high) {
    return {name, CLAMPED_INT, field, nullptr, nullptr, (float)low, (float)high, 0};
}
static constexpr option_entry checked_float(const char* name, float* field, float low = -HUGE_VALF,
                                            float high = HUGE_VALF) {
    return {name, CHECKED_FLOAT, nullptr, field, nullptr, low, high, 0};
}
static constexpr option_entry int_value(const char* name, option_kind kind, int* field) {
    return {name, kind, field, nullptr, nullptr, 0, 0, 0};
}
static constexpr option_entry text_value(const char* name, const char** field) {
    return {name, TEXT, nullptr, nullptr, field, 0, 0, 0};
}
static constexpr option_entry special(const char* name, option_kind kind) {
    return {name, kind, nullptr, nullptr, nullptr, 0, 0, 0};
}

static const option_entry OPTION_TABLE[] = {
    set_number("--fugly", &options.fugly, 1),
    set_number("--nosound", &options.no_sound, 1),
    set_number("--novertexarrays", &options.no_vertex_arrays, 1),
    set_number("--learn", &options.learn_lines, 1),
    set_number("--nolearn", &options.learn_lines, 0),
    special("--nommx", NO_MMX),
    set_number("--debug", &options.debug_level, 1),
    set_number("--super-debug", &options.debug_level, 2),
    set_number("--practice", &options.practice, 1),
    set_number("--warp", &options.warp, 1),
    special("--texture-detail", TEXTURE_DETAIL),
    clamped_int("--ground-texture-detail", &options.first_window_level, 0, MAX_DETAIL_LEVELS_DROPPED),
    clamped_int("--roostfrequency", &options.roost_frequency, 0, MAX_ROOST_FREQUENCY),
    special("--erode", ERODE),
    checked_float("--detail", &options.lod_error_scale),
    checked_float("--max-detail-distance", nullptr),
    checked_float("--lod-scale", &options.lod_scale, MIN_LOD_SCALE, MAX_LOD_SCALE),
    checked_float("--lod-bias", &options.lod_bias),
    checked_float("--lock-fps", &options.lock_fps_rate),
    special("--fake-lag", FAKE_LAG),
    clamped_int("--fake-loss", &fake_loss, 0, MAX_FAKE_LOSS),
    text_value("--record-audio", &options.record_audio_file),
    set_number("--record-video", &options.record_video, 1),
    int_value("--rotate-lineup", UNCHECKED_INT, &options.rotate_lineup),
    set_number("--editor", &options.editor, 1),
    set_number("--hidden-pause", &options.hidden_pause, 1),
    set_number("--hidden-hud", &options.hidden_hud, 1),
    special("--bikes", BIKES),
    int_value("--width", UNCHECKED_INT, &options.xres),
    int_value("--height", UNCHECKED_INT, &options.yres),
    int_value("--depth", ATOI_INT, &options.colour_depth),
    int_value("--zdepth", ATOI_INT, &options.depth_bits),
    int_value("--draw-fps", ATOI_INT, &options.draw_fps),
    int_value("--draw-time", ATOI_INT, &options.draw_time),
    int_value("--draw-ping", ATOI_INT, &options.draw_ping),
    int_value("--draw-speed", ATOI_INT, &options.draw_speed),
    int_value("--draw-render-stats", ATOI_INT, &options.show_render_stats),
    set_number("--accurate-skip", &options.accurate_skip, 1),
    text_value("--track", &options.start_track_name),
    special("--connect", CONNECT),
    text_value("--password", &server_password),
    special("--chase-center", CHASE_CENTRE),
    special("--open-home", OPEN_HOME),
    set_number("--glfinish", &options.use_glfinish, 1),
    set_number("--print-orientation", &options.print_orientation, 1),
};

static int takes_value(option_kind kind) {
    return kind != SET_NUMBER && kind != NO_MMX && kind != OPEN_HOME;
}

// Like a "%d" scan: leading white space, a sign, digits; what follows the
// number is ignored. Numbers past the int range are held at its ends.
static int parse_int(const char* text, int* out) {
    if (!text)
        return 0;
    char* end;
    long number = strtol(text, &end, 10);
    if (end == text)
        return 0;
    *out = number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : (int)number;
    return 1;
}

// Like a "%f" scan, except that infinities and not-a-number are refused:
// no option has a use for them and they would poison what reads them.
// Returns what follows the number; none when there was no number.
static const char* read_float(const char* text, float* out) {
    if (!text)
        return nullptr;
    char* end;
    float number = strtof(text, &end);
    if (end == text || !isfinite(number))
        return nullptr;
    *out = number;
    return end;
}

static int parse_float(const char* text, float* out) {
    return read_float(text, out) != nullptr;
}

// Like a "%f,%f,%f" scan: all three numbers or nothing changes.
static int parse_chase_centre(const char* text, float centre[3]) {
    float parsed[3];
    const char* at = text;
    for (int axis = 0; axis < 3; axis++) {
        if (axis > 0 && *at++ != ',')
            return 0;
        at = read_float(at, &parsed[axis]);
        if (!at)
            return 0;
    }
    memcpy(centre, parsed, sizeof parsed);
    return 1;
}

static void add_message(command_line_result* result, const char* format, ...) {
    size_t used = strlen(result->messages);
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(result->messages + used, sizeof result->messages - used, format, arguments);
    va_end(arguments);
}

static void end_with_message(command_line_result* result, const char* format, const char* text) {
    add_message(result, format, text);
    result->outcome = COMMAND_LINE_END;
    result->status = 1;
}

static void connect_to(const char* value) {
    if (!strncmp(value, LAUNCH_LINK_SCHEME, sizeof LAUNCH_LINK_SCHEME - 1))
        value += sizeof LAUNCH_LINK_SCHEME - 1;
    set_server_field_text(value);
    remember_server_name(server_field_text);
    connect_target = value;
}

// Acts on a matched option; 0 when its value was bad (the result says why).
static int apply_option(const option_entry& entry, const char* value, command_line_result* result) {
    int   whole = 0;
    float real = 0.0f;
    switch (entry.kind) {
    case SET_NUMBER:
        *entry.int_field = entry.number;
        return 1;
    case NO_MMX:
        ignore_mmx();
        return 1;
    case CLAMPED_INT:
    case TEXTURE_DETAIL:
        if (!parse_int(value, &whole))
            return 0;
        if (entry.kind == TEXTURE_DETAIL) {
            options.texture_detail = clamp_int(whole, 0, MAX_DETAIL_LEVELS_DROPPED);
            options.first_window_level = options.texture_detail;
        } else {
            *entry.int_field = clamp_int(whole, (int)entry.low, (int)entry.high);
        }
        return 1;
    case CHECKED_FLOAT:
    case ERODE:
    case FAKE_LAG:
        if (!parse_float(value, &real))
            return 0;
        if (entry.kind == ERODE)
            options.erode_setting = (int)floorf(clamp_float(real, 0.0f, MAX_ERODE) * (float)ERODE_UNIT);
        else if (entry.kind == FAKE_LAG)
            fake_lag = fmin(fmax(real * 0.001, 0.0), 1.0);
        else if (entry.float_field)
            *entry.float_field = clamp_float(real, entry.low, entry.high);
        return 1;
    case UNCHECKED_INT:
        parse_int(value, entry.int_field);
        return 1;
    case ATOI_INT:
        if (value && !parse_int(value, entry.int_field))
            *entry.int_field = 0;
        return 1;
    case TEXT:
        if (value)
            *entry.text_field = value;
        return 1;
    case BIKES:
        add_message(result, "--bikes doesn't do anything anymore\n");
        return 1;
    case CONNECT:
        if (value)
            connect_to(value);
        return 1;
    case CHASE_CENTRE:
        return value && parse_chase_centre(value, options.chase_centre);
    case OPEN_HOME:
        result->outcome = COMMAND_LINE_OPEN_HOME;
        result->status = 0;
        return 1;
    }
    return 1;
}

// Offers the current argument to every option in turn; 1 when one took it.
static int offer_to_options(option_scan* scan, command_line_result* result) {
    for (const option_entry& entry : OPTION_TABLE) {
        const char* value = nullptr;
        if (!match_option(scan, entry.name, takes_value(entry.kind) ? &value : nullptr))
            continue;
        if (!apply_option(entry, value, result))
            end_with_message(result, "Bad arg for %s\n", entry.name);
        return 1;
    }
    return 0;
}

static void take_file(option_scan* scan, command_line_result* result) {
    const char* argument = *scan->current;
    if (argument[0] == '-' && !scan->options_ended) {
        add_message(result, "bad option '%.*s'\n", BAD_OPTION_TEXT_LIMIT, argument);
        result->outcome = COMMAND_LINE_END;
        result->status = 1;
        return;
    }
    if (options.demo_file) {
        end_with_message(result, "%s", "Too many files!\n");
        return;
    }
    options.demo_file = argument;
    scan->current++;
    scan->remaining--;
}

void scan_command_line(int count, const char* const* arguments, command_line_result* result) {
    result->outcome = COMMAND_LINE_GO_ON;
    result->status = 0;
    result->messages[0] = 0;
    option_scan scan = {count, arguments, 0};
    while (scan.remaining > 0) {
        // A bare "--" may be consumed on the way through the table; what
        // follows it is then offered as a file in the same round.
        if (!offer_to_options(&scan, result) && scan.remaining > 0)
            take_file(&scan, result);
        if (result->outcome != COMMAND_LINE_GO_ON)
            return;
    }
    // Joining a server decides the track; a local start track would race it.
    if (connect_target)
        options.start_track_name = nullptr;
}
