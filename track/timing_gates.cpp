#include "track/timing_gates.h"

#include "core/math_helpers.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/scan_stream.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "platform/korl_log.h"
#include "track/collision_shape.h"
#include "track/race_clock.h"
#include "track/track.h"
#include "track/track_files_local.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

static_assert(GRID_SLOTS == MAX_RIDER_SLOTS, "every grid place has a start-gate statue slot in race_state");

static const char* const DEFAULT_GATE_MODEL = "@startgate.tq";
static const char* const DEFAULT_GATE_TEXTURE = "@startgate.ppm";
static const char* const DEFAULT_GATE_SHAPE = "@startgate.shp";

static const float START_GATE_DISTANCE = 3.0f;   // ft from the slot to its gate, along the heading
static const int LINE_SIZE = 1024;
static const int WORD_SIZE = 81;
static const int NAME_SIZE = 1024;

// The learned-line records the robots start from: the words set to 0 and
// to the "no time yet" value in each of the first records.
static const int LINE_WORDS = LEARNED_LINE_BYTES / 4;
static const int NO_LINE_TIME = 1000000;
static const int ZERO_LINE_WORDS[] = {0, 1, 4, 7, 8, 9, 11};
static const int NO_TIME_LINE_WORDS[] = {2, 3, 5, 6};

float wrap_grid_angle(float angle) {
    if (angle >= -PI_F && angle <= PI_F)
        return angle;
    float t = (angle + PI_F) * (1.0f / (2.0f * PI_F));
    return (t - floorf(t)) * (2.0f * PI_F) - PI_F;
}

int make_lap_entry(int v, int gate_count) {
    if (v < 0)
        v = 0;
    int gate = v % NO_SECTION_END;
    if (gate > gate_count - 1)
        gate = gate_count - 1;
    return (v >= NO_SECTION_END ? NO_SECTION_END : 0) + gate;
}

// A keyword matches the front of a word when the word goes on with white
// space or ends there.
static int is_keyword(const char* text, const char* keyword) {
    while (isspace((unsigned char)*text))
        text++;
    size_t n = strlen(keyword);
    return !strncmp(text, keyword, n) && (text[n] == 0 || isspace((unsigned char)text[n]));
}

void free_line_library(void) {
    free_memory(line_library.lines);
    free_memory(line_library.pairs);
    line_library.lines = nullptr;
    line_library.pairs = nullptr;
}

// The robots' tables, one cell per pair of a first-lap and a normal-lap
// section. The section counts are at most LAP_ENTRIES together, so the
// tables stay below 36 MB.
static void create_line_library(int first_sections, int normal_sections) {
    free_line_library();
    int pairs = first_sections * normal_sections;
    int line_bytes = pairs * LINES_PER_SECTION_PAIR * LEARNED_LINE_BYTES;
    line_library.lines = (unsigned char*)xmalloc(line_bytes);
    line_library.pairs = (unsigned char*)xmalloc(pairs * SECTION_PAIR_BYTES);
    // Zeroed so that what the line library has not set yet reads the same
    // on every run.
    memset(line_library.lines, 0, (size_t)line_bytes);
    memset(line_library.pairs, 0, (size_t)pairs * SECTION_PAIR_BYTES);
    line_library.running_line_id = 0;
    int first_records = (first_sections + normal_sections) * LINES_PER_SECTION_PAIR;
    for (int i = 0; i < first_records; i++) {
        int words[LINE_WORDS];
        unsigned char* record = line_library.lines + (size_t)i * LEARNED_LINE_BYTES;
        memcpy(words, record, sizeof words);
        for (int w : ZERO_LINE_WORDS)
            words[w] = 0;
        for (int w : NO_TIME_LINE_WORDS)
            words[w] = NO_LINE_TIME;
        memcpy(record, words, sizeof words);
    }
}

// The grid lines after "startinggate:". Returns 1 when the line that ended
// them is "checkpoints:".
static int read_grid_slots(stream* s) {
    char line[LINE_SIZE];
    char model_name[NAME_SIZE], texture_name[NAME_SIZE], shape_name[NAME_SIZE];
    int slots = 0;
    while (read_stream_line(s, line, sizeof line)) {
        if (is_keyword(line, "checkpoints:"))
            return 1;
        grid_slot slot;
        int values = scan_text(line, " [ %f %f %f ] %f %1023s %1023s %1023s", &slot.x, &slot.y, &slot.z,
                               &slot.angle, model_name, texture_name, shape_name);
        if (values < 4)
            return 0;
        // A grid longer than the table keeps its first places; its gates
        // still follow.
        if (slots == GRID_SLOTS)
            continue;
        if (values < 5)
            snprintf(model_name, sizeof model_name, "%s", DEFAULT_GATE_MODEL);
        if (values < 6)
            snprintf(texture_name, sizeof texture_name, "%s", DEFAULT_GATE_TEXTURE);
        if (values < 7)
            snprintf(shape_name, sizeof shape_name, "%s", DEFAULT_GATE_SHAPE);
        slot.angle = wrap_grid_angle(slot.angle);
        track.grid_slots[slots] = slot;
        race_state.start_gate_objects[slots] =
            add_statue(slot.x - START_GATE_DISTANCE * sinf(slot.angle), slot.y,
                       slot.z - START_GATE_DISTANCE * cosf(slot.angle), slot.angle, model_name, texture_name,
                       shape_name);
        slots++;
        race_state.grid_count = slots;
    }
    return 0;
}

static int read_gates(stream* s) {
    int n = 0;
    while (n < MAX_GATES) {
        checkpoint c = {};
        if (scan_stream(s, "%f [ %f %f %f ] [ %f %f %f ] ", &c.radius, &c.position[0], &c.position[1],
                        &c.position[2], &c.direction[0], &c.direction[1], &c.direction[2]) != 7)
            break;
        track.checkpoints[n++] = c;
    }
    return n;
}

// Reads lap entries into lap_gates from index first while there is room;
// the number read.
static int read_lap(stream* s, int first, int gates) {
    int n = 0;
    while (first + n < LAP_ENTRIES) {
        int v;
        if (scan_stream(s, "%d", &v) != 1)
            break;
        track.lap_gates[first + n++] = make_lap_entry(v, gates);
    }
    return n;
}

static void scan_word(stream* s, char* word) {
    word[0] = 0;
    if (scan_stream(s, " %80s ", word) != 1)
        word[0] = 0;
}

void read_timing_gates(const char* name) {
    track.gates_read = 0;
    track.first_lap_read = 0;
    track.normal_lap_read = 0;
    race_state.grid_count = 0;
    // Nothing read: no gates, laps or robots' tables in use.
    settle_lap_sections();
    stream* s = open_stream(name, "rb");
    if (!s)
        return;

    char word[WORD_SIZE];
    scan_word(s, word);
    int at_gates = is_keyword(word, "checkpoints:");
    if (is_keyword(word, "startinggate:"))
        at_gates = read_grid_slots(s);
    if (!at_gates) {
        close_stream(s);
        return;
    }

    int n = read_gates(s);
    track.gates_read = n;
    int first_length = 0, normal_length = 0;
    scan_word(s, word);
    if (is_keyword(word, "firstlap:")) {
        first_length = read_lap(s, 0, n);
        scan_word(s, word);
    }
    if (is_keyword(word, "normallap:"))
        normal_length = read_lap(s, first_length, n);
    track.first_lap_read = first_length;
    track.normal_lap_read = normal_length;

    settle_lap_sections();
    if (options.debug_level && track.gate_count > 0)
        korl_log("Found %d timing gates, first lap has %d gates, normal lap has %d\n", track.gate_count,
                 track.first_lap_length, track.normal_lap_length);
    close_stream(s);
}

static int count_section_ends(int first, int length) {
    int sections = 0;
    for (int i = first; i < first + length && i < LAP_ENTRIES; i++)
        if (track.lap_gates[i] < NO_SECTION_END)
            sections++;
    return sections;
}

void settle_lap_sections(void) {
    const int n = track.gates_read;
    const int first_length = track.first_lap_read, normal_length = track.normal_lap_read;
    const int first_sections = count_section_ends(0, first_length);
    const int normal_sections = count_section_ends(first_length, normal_length);
    track.gate_count = 0;
    track.first_lap_length = 0;
    track.normal_lap_length = 0;
    track.first_lap_sections = 0;
    track.normal_lap_sections = 0;
    free_line_library();
    if (n > 0 && first_length > 2 && normal_length > 2 && first_sections > 2 && normal_sections > 2) {
        track.gate_count = n;
        track.first_lap_length = first_length;
        track.normal_lap_length = normal_length;
        track.first_lap_sections = first_sections;
        track.normal_lap_sections = normal_sections;
        create_line_library(first_sections, normal_sections);
    }
}

// The name a saved start gate gives for a resource: the cache's name of
// what it shows, else the name it was made with, so that a missing picture
// or shape is not written as "null" and lost.
static const char* get_saved_name(const char* cached_name, const char* requested_name) {
    return cached_name ? cached_name : requested_name;
}

static int names_default_gate(const char* model_name, const char* texture_name, const char* shape_name) {
    return model_name && texture_name && shape_name && !strcmp(model_name, DEFAULT_GATE_MODEL) &&
           !strcmp(texture_name, DEFAULT_GATE_TEXTURE) && !strcmp(shape_name, DEFAULT_GATE_SHAPE);
}

static void write_slot_names(stream* out, int slot) {
    const statue* s = (const statue*)get_vector_item(&track.statues, race_state.start_gate_objects[slot]);
    if (!s) {
        write_stream_string(out, "\n");
        return;
    }
    const char* model_name = get_saved_name(s->model ? get_model_name(s->model) : nullptr, s->model_name);
    const char* texture_name = get_saved_name(s->texture ? get_texture_name(s->texture) : nullptr, s->texture_name);
    const char* shape_name = get_saved_name(s->shape ? get_shape_name(s->shape) : nullptr, s->shape_name);
    if (names_default_gate(model_name, texture_name, shape_name))
        write_stream_string(out, "\n");
    else
        print_to_stream(out, " %s %s %s\n", model_name ? model_name : "null", texture_name ? texture_name : "null",
                        shape_name ? shape_name : "null");
}

static void write_lap(stream* out, const char* keyword, int first, int length) {
    if (length <= 0)
        return;
    write_stream_string(out, keyword);
    for (int i = 0; i < length; i++)
        print_to_stream(out, "%d ", track.lap_gates[first + i]);
    write_stream_string(out, "\n");
}

stream* open_timing_gates_file(void) {
    char path[1024];
    stream* out = make_track_file_name(path, sizeof path, "/timing_gates") ? open_stream(path, "wb") : nullptr;
    if (!out)
        log_message("Can't open 'timing_gates'\n");
    return out;
}

int write_timing_gates(void) {
    stream* out = open_timing_gates_file();
    if (!out)
        return 0;
    print_timing_gates(out);
    return close_stream(out);
}

void print_timing_gates(stream* out) {
    if (race_state.grid_count > 0) {
        write_stream_string(out, "startinggate:\n");
        for (int i = 0; i < race_state.grid_count && i < GRID_SLOTS; i++) {
            const grid_slot& g = track.grid_slots[i];
            print_to_stream(out, "[%f %f %f] %f", g.x, g.y, g.z, g.angle);
            write_slot_names(out, i);
        }
    }
    // Without usable laps the counts are 0, but the gates and laps read
    // are still the track maker's work: they are written back as read.
    int gates = track.gate_count > 0 ? track.gate_count : track.gates_read;
    int first_length = track.gate_count > 0 ? track.first_lap_length : track.first_lap_read;
    int normal_length = track.gate_count > 0 ? track.normal_lap_length : track.normal_lap_read;
    if (gates > 0) {
        write_stream_string(out, "checkpoints:\n");
        for (int i = 0; i < gates && i < MAX_GATES; i++) {
            const checkpoint& c = track.checkpoints[i];
            print_to_stream(out, "%f [%f %f %f] [%f %f %f]\n", c.radius, c.position[0], c.position[1],
                            c.position[2], c.direction[0], c.direction[1], c.direction[2]);
        }
    }
    // Laps without gates could never be read back: the reader stops when
    // there is no "checkpoints:".
    if (gates > 0) {
        if (first_length > LAP_ENTRIES)
            first_length = LAP_ENTRIES;
        if (normal_length > LAP_ENTRIES - first_length)
            normal_length = LAP_ENTRIES - first_length;
        write_lap(out, "firstlap:\n", 0, first_length);
        write_lap(out, "normallap:\n", first_length, normal_length);
    }
}
