#include "race/track_script.h"

#include <duktape.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/memory.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/stream.h"
#include "gfx/textures.h"
#include "gfx/view.h"
#include "race/race_hooks.h"
#include "race/race_state.h"
#include "race/script_values_local.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"
#include "sim/wheel_contact_cache.h"
#include "track/terrain.h"
#include "track/track.h"

script_host* track_script_host;
// The data name it was started from, or the end of a longer one.
static char track_script_name[1024];

// Reading the arguments. Anything that is not a number reads as 0, so a
// missing argument is 0 too; slot, object and index numbers are truncated
// toward zero.

static double read_number(duk_context* c, int index) {
    return duk_get_number_default(c, index, 0.0);
}

static int read_int(duk_context* c, int index) {
    return truncate_script_number(read_number(c, index));
}

static const char* read_text(duk_context* c, int index) {
    return duk_get_string_default(c, index, "");
}

// Reads count numbers from index on; 0 when one of them is NaN or infinite.
static int read_finite_floats(duk_context* c, int index, float* out, int count) {
    for (int i = 0; i < count; i++) {
        double value = read_number(c, index + i);
        if (!isfinite(value))
            return 0;
        out[i] = to_script_float(value);
    }
    return 1;
}

static int are_finite(const float* values, int count) {
    for (int i = 0; i < count; i++)
        if (!isfinite(values[i]))
            return 0;
    return 1;
}

// The occupied slot of a slot argument; none for a number outside 0..159
// or a slot without a rider.
static rider_slot* read_slot(duk_context* c, int index) {
    return get_rider_slot(read_int(c, index));
}

// A negative number would reach the statues before the editable ones (the
// start-gate bars), which the race moves itself: a script never does.
static statue* read_statue(duk_context* c, int index) {
    int n = read_int(c, index);
    long long i = (long long)track.first_editable_statue + n;
    if (n < 0 || i >= track.statues.count)
        return nullptr;
    return (statue*)get_vector_item(&track.statues, (int)i);
}

static billboard* read_billboard(duk_context* c, int index) {
    int n = read_int(c, index);
    long long i = (long long)track.first_editable_billboard + n;
    if (n < 0 || i >= track.billboards.count)
        return nullptr;
    return (billboard*)get_vector_item(&track.billboards, (int)i);
}

// A texture argument as a GL name; negative numbers name no texture.
static GLuint read_texture_number(duk_context* c, int index) {
    int n = read_int(c, index);
    return n > 0 ? (GLuint)n : 0;
}

static duk_ret_t push_result(duk_context* c, double value) {
    duk_push_number(c, value);
    return 1;
}

static duk_ret_t push_text(duk_context* c, const char* text) {
    duk_push_string(c, text ? text : "");
    return 1;
}

// Lines that name a file. What such a line is for (the count, the budget,
// the error) comes after the name, and a ring line keeps only
// MESSAGE_LINE_SIZE - 1 characters: a name too long to leave room for the
// rest gives way instead, losing its front from a folder on where it can,
// so that the folder and file name stay, with "..." for what went.

static const int SHORTEST_SHOWN_NAME = 16;   // characters, "..." included

// The name as it fits in room characters (never fewer than
// SHORTEST_SHOWN_NAME, never more than a ring line): itself, or "..." and
// its end, written into shown.
static const char* fit_name(const char* name, size_t room, char shown[MESSAGE_LINE_SIZE]) {
    if (room < (size_t)SHORTEST_SHOWN_NAME)
        room = SHORTEST_SHOWN_NAME;
    if (room > (size_t)MESSAGE_LINE_SIZE - 1)
        room = MESSAGE_LINE_SIZE - 1;
    size_t length = strlen(name);
    if (length <= room)
        return name;
    const char* end = name + length - (room - 3);
    const char* folder = strchr(end, '/');
    if (folder && folder[1])
        end = folder;
    while (((unsigned char)*end & 0xc0) == 0x80)   // never from inside a UTF-8 character
        end++;
    snprintf(shown, MESSAGE_LINE_SIZE, "...%s", end);
    return shown;
}

// Logs head, the name and the rest, the name fitted into what the other two
// leave of a ring line; a line end closing the rest takes no room.
static void log_name_line(const char* head, const char* name, const char* rest) {
    size_t rest_length = strlen(rest);
    if (rest_length > 0 && rest[rest_length - 1] == '\n')
        rest_length--;
    size_t used = strlen(head) + rest_length;
    size_t room = used < (size_t)MESSAGE_LINE_SIZE - 1 ? MESSAGE_LINE_SIZE - 1 - used : 0;
    char shown[MESSAGE_LINE_SIZE];
    char line[2 * MESSAGE_LINE_SIZE + 1024];
    snprintf(line, sizeof line, "%s%s%s", head, fit_name(name, room, shown), rest);
    log_message(line);
}

// A file name from a script may reach the file system only as a data name.
static int is_script_data_name(const char* name, int texture) {
    const char* rest = name;
    if (texture && rest[0] == '!')
        rest++;
    if (rest[0] == '@' && is_safe_data_name(rest + 1))
        return 1;
    log_name_line("Refused file name '", name, "': not a data name");
    return 0;
}

// Messages and textures.

// A message is text from outside: cut to what a line of the message ring
// keeps, so that no script writes megabytes into the log file, and cleaned
// as any outside text.
static duk_ret_t script_message(duk_context* c) {
    const char* text = read_text(c, 0);
    char line[MESSAGE_LINE_SIZE];
    size_t length = strnlen(text, sizeof line - 1);
    memcpy(line, text, length);
    line[length] = 0;
    clean_outside_text(line);
    log_message(line);
    return 0;
}

static duk_ret_t script_read_texture(duk_context* c) {
    const char* name = read_text(c, 0);
    if (!is_script_data_name(name, 1))
        return push_result(c, 0);
    return push_result(c, load_texture(name));
}

static duk_ret_t script_begin_custom_frame(duk_context* c) {
    return push_result(c, begin_texture_custom_frame(read_texture_number(c, 0)));
}

static duk_ret_t script_end_custom_frame(duk_context* c) {
    return push_result(c, end_texture_custom_frame(read_texture_number(c, 0)));
}

static duk_ret_t script_paste_custom_frame(duk_context* c) {
    float f[6];
    if (!read_finite_floats(c, 2, f, 6))
        return push_result(c, 0);
    return push_result(c, paste_texture_custom_frame(read_texture_number(c, 0), read_int(c, 1), f[0], f[1], f[2],
                                                     f[3], f[4], f[5]));
}

// The race.

static duk_ret_t script_get_max_slots(duk_context* c) {
    return push_result(c, MAX_RIDER_SLOTS);
}

static duk_ret_t script_get_running_count(duk_context* c) {
    return push_result(c, running_count);
}

// Entries past the count are not cleared, but every index 0..159 names one.
static const running_order_entry* read_ranking_entry(duk_context* c, int index) {
    int i = read_int(c, index);
    return i >= 0 && i < MAX_RIDER_SLOTS ? &running_order[i] : nullptr;
}

static duk_ret_t script_get_running_order_slot(duk_context* c) {
    const running_order_entry* e = read_ranking_entry(c, 0);
    return push_result(c, e ? e->slot : 0);
}

static duk_ret_t script_get_running_order_position(duk_context* c) {
    const running_order_entry* e = read_ranking_entry(c, 0);
    return push_result(c, e ? e->gates_passed : 0);
}

static duk_ret_t script_get_running_order_time(duk_context* c) {
    const running_order_entry* e = read_ranking_entry(c, 0);
    return push_result(c, e ? e->last_gate_tic : 0);
}

static duk_ret_t script_get_rider_down(duk_context* c) {
    rider_slot* slot = read_slot(c, 0);
    return push_result(c, slot ? is_rider_down(slot) : 0);
}

static duk_ret_t script_get_seconds_per_tic(duk_context* c) {
    return push_result(c, seconds_per_tic);
}

static duk_ret_t script_get_first_lap_length(duk_context* c) {
    return push_result(c, track.first_lap_length);
}

static duk_ret_t script_get_normal_lap_length(duk_context* c) {
    return push_result(c, track.normal_lap_length);
}

static duk_ret_t script_get_timing_position(duk_context* c) {
    rider_slot* slot = read_slot(c, 0);
    return push_result(c, slot ? slot->gates_passed : -1);
}

static duk_ret_t script_get_timing(duk_context* c) {
    rider_slot* slot = read_slot(c, 0);
    if (!slot)
        return push_result(c, -1);
    // A gate the list does not reach is one not passed yet.
    const int* tic = (const int*)get_vector_item(&slot->gate_tics, read_int(c, 1));
    return push_result(c, (tic ? *tic : -1) * seconds_per_tic);
}

static duk_ret_t script_get_rider_number(duk_context* c) {
    rider_slot* slot = read_slot(c, 0);
    return push_text(c, slot ? get_rider_number_text(slot) : "");
}

static duk_ret_t script_get_rider_name(duk_context* c) {
    int n = read_int(c, 0);
    return push_text(c, n >= 0 && n < MAX_RIDER_SLOTS ? rider_names[n] : "");
}

static duk_ret_t script_get_bike_model(duk_context* c) {
    rider_slot* slot = read_slot(c, 0);
    if (!slot) {
        duk_push_string(c, "");
        return 1;
    }
    const bike_model* model = get_rider_bike_model(slot);
    duk_push_lstring(c, model->name, strnlen(model->name, sizeof model->name));
    return 1;
}

static duk_ret_t script_get_finish_laps(duk_context* c) {
    return push_result(c, race_state.laps);
}

static duk_ret_t script_get_finish_time(duk_context* c) {
    return push_result(c, race_state.time_limit * seconds_per_tic);
}

static duk_ret_t script_get_gate_drop_time(duk_context* c) {
    if (race_state.current_tic < race_state.race_start_tic)
        return push_result(c, -1);
    return push_result(c, race_state.race_start_tic * seconds_per_tic);
}

// The ground.

static duk_ret_t script_get_elevation(duk_context* c) {
    float p[2];
    if (!read_finite_floats(c, 0, p, 2))
        return push_result(c, 0);
    return push_result(c, get_terrain_height(terrain_ptr, p[0], p[1]));
}

static int get_tile_coordinate(double coordinate, double tile_size, int side) {
    int i = truncate_script_number(coordinate / tile_size);
    return i < 0 ? 0 : i >= side ? side - 1 : i;
}

static duk_ret_t script_get_tile_number(duk_context* c) {
    const terrain* t = terrain_ptr;
    double x = read_number(c, 0), z = read_number(c, 1);
    if (!t->tile_map || !(t->spacing > 0.0f) || t->grid_depth < 0 || t->grid_depth > 15 || isnan(x) ||
        isnan(z))
        return push_result(c, 0);
    int side = 1 << t->grid_depth;
    double tile_size = 2.0 * t->spacing;
    int column = get_tile_coordinate(x, tile_size, side);
    int row = get_tile_coordinate(z, tile_size, side);
    return push_result(c, t->tile_map[column + side * row]);
}

// Bodies and wheel contacts.

static duk_ret_t put_vector_result(duk_context* c, int flag, const float v[3]) {
    put_js_float_array(c, 1, v, 3);
    return push_result(c, flag);
}

static duk_ret_t put_body_vector(duk_context* c, int velocity) {
    float v[3] = {0.0f, 0.0f, 0.0f};
    rider_slot* slot = read_slot(c, 0);
    dBodyID body = slot ? get_bike_body(slot) : nullptr;
    if (body) {
        const dReal* r = velocity ? dBodyGetLinearVel(body) : dBodyGetPosition(body);
        for (int i = 0; i < 3; i++)
            v[i] = (float)r[i];
    }
    return put_vector_result(c, body != nullptr, v);
}

static duk_ret_t script_get_position_(duk_context* c) {
    return put_body_vector(c, 0);
}

static duk_ret_t script_get_velocity_(duk_context* c) {
    return put_body_vector(c, 1);
}

typedef float (*contact_depth_getter)(rider_slot* slot);
typedef int (*contact_vector_getter)(rider_slot* slot, float out[3]);

static duk_ret_t push_contact_depth(duk_context* c, contact_depth_getter get) {
    rider_slot* slot = read_slot(c, 0);
    return push_result(c, slot ? get(slot) : 0.0f);
}

static duk_ret_t put_contact_vector(duk_context* c, contact_vector_getter get) {
    float v[3] = {0.0f, 0.0f, 0.0f};
    rider_slot* slot = read_slot(c, 0);
    int flag = slot ? get(slot, v) : 0;
    if (!flag)
        v[0] = v[1] = v[2] = 0.0f;
    return put_vector_result(c, flag, v);
}

static duk_ret_t script_get_front_contact_depth(duk_context* c) {
    return push_contact_depth(c, get_bike_front_contact_depth);
}
static duk_ret_t script_get_front_contact_position(duk_context* c) {
    return put_contact_vector(c, get_bike_front_contact_position);
}
static duk_ret_t script_get_front_contact_slip(duk_context* c) {
    return put_contact_vector(c, get_bike_front_contact_slip);
}
static duk_ret_t script_get_front_contact_velocity(duk_context* c) {
    return put_contact_vector(c, get_bike_front_contact_velocity);
}
static duk_ret_t script_get_rear_contact_depth(duk_context* c) {
    return push_contact_depth(c, get_bike_rear_contact_depth);
}
static duk_ret_t script_get_rear_contact_position(duk_context* c) {
    return put_contact_vector(c, get_bike_rear_contact_position);
}
static duk_ret_t script_get_rear_contact_slip(duk_context* c) {
    return put_contact_vector(c, get_bike_rear_contact_slip);
}
static duk_ret_t script_get_rear_contact_velocity(duk_context* c) {
    return put_contact_vector(c, get_bike_rear_contact_velocity);
}

static duk_ret_t script_get_camera_location(duk_context* c) {
    float rotation[9];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            rotation[3 * i + j] = listener.rotation[3 * j + i];
    put_js_float_array(c, 0, eye_position, 3);
    put_js_float_array(c, 1, rotation, 9);
    return push_result(c, 1);
}

// Statues and billboards.

static duk_ret_t script_pose_statue(duk_context* c) {
    static float centres[3 * MAX_STATUE_BONES];
    static float translations[3 * MAX_STATUE_BONES];
    static float rotations[9 * MAX_STATUE_BONES];
    get_js_float_array(c, 2, centres, 3 * MAX_STATUE_BONES);
    get_js_float_array(c, 3, translations, 3 * MAX_STATUE_BONES);
    get_js_float_array(c, 4, rotations, 9 * MAX_STATUE_BONES);
    int n = read_int(c, 1);
    statue* s = read_statue(c, 0);
    if (n < 1 || n > MAX_STATUE_BONES || !s || (s->bone_count != 0 && s->bone_count != n))
        return push_result(c, 0);
    // A bone the script left out would reach the drawing as NaN.
    if (!are_finite(centres, 3 * n) || !are_finite(translations, 3 * n) || !are_finite(rotations, 9 * n))
        return push_result(c, 0);
    if (s->bone_count == 0) {
        s->bone_centres = (float*)xmalloc(sizeof(float) * 3 * (size_t)n);
        s->bone_translations = (float*)xmalloc(sizeof(float) * 3 * (size_t)n);
        s->bone_rotations = (float*)xmalloc(sizeof(float) * 9 * (size_t)n);
        s->bone_count = n;
    }
    memcpy(s->bone_centres, centres, sizeof(float) * 3 * (size_t)n);
    memcpy(s->bone_translations, translations, sizeof(float) * 3 * (size_t)n);
    memcpy(s->bone_rotations, rotations, sizeof(float) * 9 * (size_t)n);
    return push_result(c, 1);
}

static duk_ret_t script_move_statue(duk_context* c) {
    statue* s = read_statue(c, 0);
    float p[4];
    if (!s || s->shape || !read_finite_floats(c, 1, p, 4))
        return push_result(c, 0);
    s->x = p[0];
    s->y_offset = p[1];
    s->z = p[2];
    s->angle = p[3];
    place_statue_on_ground(s);
    terrain_ptr->change_flags = 7;
    return push_result(c, 1);
}

static duk_ret_t script_move_statue_absolute(duk_context* c) {
    statue* s = read_statue(c, 0);
    float p[3], rotation[9];
    get_js_float_array(c, 4, rotation, 9);
    if (!s || s->shape || !read_finite_floats(c, 1, p, 3) || !are_finite(rotation, 9))
        return push_result(c, 0);
    s->x = p[0];
    s->y = p[1];
    s->z = p[2];
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            s->rotation[i][j] = rotation[3 * j + i];
    terrain_ptr->change_flags = 7;
    return push_result(c, 1);
}

static duk_ret_t script_move_billboard(duk_context* c) {
    billboard* b = read_billboard(c, 0);
    float p[3];
    if (!b || !read_finite_floats(c, 1, p, 3))
        return push_result(c, 0);
    b->x = p[0];
    b->z = p[2];
    b->y = get_terrain_height(terrain_ptr, p[0], p[2]) + p[1];
    return push_result(c, 1);
}

static duk_ret_t script_move_billboard_absolute(duk_context* c) {
    billboard* b = read_billboard(c, 0);
    float p[3];
    if (!b || !read_finite_floats(c, 1, p, 3))
        return push_result(c, 0);
    b->x = p[0];
    b->y = p[1];
    b->z = p[2];
    return push_result(c, 1);
}

static duk_ret_t script_size_billboard(duk_context* c) {
    billboard* b = read_billboard(c, 0);
    float size;
    if (!b || !read_finite_floats(c, 1, &size, 1))
        return push_result(c, 0);
    b->width = size;
    return push_result(c, 1);
}

static duk_ret_t script_color_billboard(duk_context* c) {
    billboard* b = read_billboard(c, 0);
    float colour[4];
    if (!b || !read_finite_floats(c, 1, colour, 4))
        return push_result(c, 0);
    for (int i = 0; i < 4; i++) {
        float v = colour[i] < 0.0f ? 0.0f : colour[i] > 1.0f ? 1.0f : colour[i];
        b->tint[i] = (unsigned char)(v * 255.0f + 0.5f);
    }
    return push_result(c, 1);
}

// Sounds. Their numbers are checked against the table by the sound code.

static duk_ret_t script_add_sound(duk_context* c) {
    const char* name = read_text(c, 0);
    if (!is_script_data_name(name, 0))
        return push_result(c, -1);
    return push_result(c, race_hooks.add_script_sound(name));
}

static duk_ret_t script_start_sound(duk_context* c) {
    return push_result(c, race_hooks.start_script_sound(read_int(c, 0)));
}

static duk_ret_t script_stop_sound(duk_context* c) {
    return push_result(c, race_hooks.stop_script_sound(read_int(c, 0)));
}

static duk_ret_t script_set_sound_loop(duk_context* c) {
    return push_result(c, race_hooks.set_script_sound_loop(read_int(c, 0), read_int(c, 1)));
}

static duk_ret_t script_set_sound_freq(duk_context* c) {
    float frequency;
    if (!read_finite_floats(c, 1, &frequency, 1))
        return push_result(c, 0);
    return push_result(c, race_hooks.set_script_sound_freq(read_int(c, 0), frequency));
}

static duk_ret_t script_set_sound_vol(duk_context* c) {
    float volume;
    if (!read_finite_floats(c, 1, &volume, 1))
        return push_result(c, 0);
    return push_result(c, race_hooks.set_script_sound_vol(read_int(c, 0), volume));
}

static duk_ret_t script_set_sound_pos(duk_context* c) {
    float p[3];
    if (!read_finite_floats(c, 1, p, 3))
        return push_result(c, 0);
    return push_result(c, race_hooks.set_script_sound_pos(read_int(c, 0), p[0], p[1], p[2]));
}

static duk_ret_t script_set_sound_vel(duk_context* c) {
    float v[3];
    if (!read_finite_floats(c, 1, v, 3))
        return push_result(c, 0);
    return push_result(c, race_hooks.set_script_sound_vel(read_int(c, 0), v[0], v[1], v[2]));
}

// The table of natives, in the order scripts and tools know it.
static const char* const NATIVE_NAMES[SCRIPT_NATIVE_COUNT + 1] = {
    "message", "read_texture", "begin_custom_frame", "end_custom_frame", "paste_custom_frame",
    "get_max_slots", "get_running_count", "get_running_order_slot", "get_running_order_position",
    "get_running_order_time", "get_rider_down", "get_seconds_per_tic", "get_first_lap_length",
    "get_normal_lap_length", "get_timing_position", "get_timing", "get_rider_number", "get_rider_name",
    "get_bike_model", "get_elevation", "get_tile_number", "get_position_", "get_velocity_", "get_finish_laps",
    "get_finish_time", "get_gate_drop_time", "pose_statue", "move_statue", "move_statue_absolute",
    "move_billboard", "move_billboard_absolute", "size_billboard", "color_billboard", "add_sound",
    "start_sound", "stop_sound", "set_sound_loop", "set_sound_freq", "set_sound_vol", "set_sound_pos",
    "set_sound_vel", "get_camera_location", "get_front_contact_depth", "get_front_contact_position",
    "get_front_contact_slip", "get_front_contact_velocity", "get_rear_contact_depth",
    "get_rear_contact_position", "get_rear_contact_slip", "get_rear_contact_velocity", nullptr,
};

static const script_native NATIVE_FUNCTIONS[SCRIPT_NATIVE_COUNT] = {
    script_message, script_read_texture, script_begin_custom_frame, script_end_custom_frame,
    script_paste_custom_frame, script_get_max_slots, script_get_running_count, script_get_running_order_slot,
    script_get_running_order_position, script_get_running_order_time, script_get_rider_down,
    script_get_seconds_per_tic, script_get_first_lap_length, script_get_normal_lap_length,
    script_get_timing_position, script_get_timing, script_get_rider_number, script_get_rider_name,
    script_get_bike_model, script_get_elevation, script_get_tile_number, script_get_position_,
    script_get_velocity_, script_get_finish_laps, script_get_finish_time, script_get_gate_drop_time,
    script_pose_statue, script_move_statue, script_move_statue_absolute, script_move_billboard,
    script_move_billboard_absolute, script_size_billboard, script_color_billboard, script_add_sound,
    script_start_sound, script_stop_sound, script_set_sound_loop, script_set_sound_freq, script_set_sound_vol,
    script_set_sound_pos, script_set_sound_vel, script_get_camera_location, script_get_front_contact_depth,
    script_get_front_contact_position, script_get_front_contact_slip, script_get_front_contact_velocity,
    script_get_rear_contact_depth, script_get_rear_contact_position, script_get_rear_contact_slip,
    script_get_rear_contact_velocity,
};

static const int NATIVE_ARGUMENT_COUNTS[SCRIPT_NATIVE_COUNT] = {
    1, 1, 1, 1, 8, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 2, 1, 1, 1, 2, 2, 2, 2, 0, 0,
    0, 5, 5, 5, 4, 4, 2, 5, 1, 1, 1, 2, 2, 2, 4, 4, 2, 1, 2, 2, 2, 1, 2, 2, 2,
};

// Evaluated before every script, after the track was loaded: the values
// that stay for the race, the helpers built on the natives, and the two
// entry points that turn the display tic into seconds for the script's own
// handlers.
static const char PRELUDE[] =
    "kv.max_slots = kv.get_max_slots();\n"
    "kv.first_lap_length = kv.get_first_lap_length();\n"
    "kv.normal_lap_length = kv.get_normal_lap_length();\n"
    "kv.seconds_per_tic = kv.get_seconds_per_tic();\n"
    "kv.tics_per_second = 1 / kv.seconds_per_tic;\n"
    "kv.seconds = 0;\n"
    "kv.get_running_order = function () {\n"
    "    var order = [];\n"
    "    var count = kv.get_running_count();\n"
    "    for (var i = 0; i < count; i++)\n"
    "        order.push({slot: kv.get_running_order_slot(i), position: kv.get_running_order_position(i),\n"
    "                    time: kv.get_running_order_time(i) * kv.seconds_per_tic});\n"
    "    return order;\n"
    "};\n"
    "kv.frame_handler = function (seconds) {};\n"
    "kv.tic_handler = function (seconds) {};\n"
    "kv.frame_handler_ = function (tics) {\n"
    "    kv.seconds = tics * kv.seconds_per_tic;\n"
    "    if ('frame_handler' in kv) kv.frame_handler(kv.seconds);\n"
    "};\n"
    "kv.tic_handler_ = function (tics) {\n"
    "    kv.seconds = tics * kv.seconds_per_tic;\n"
    "    if ('tic_handler' in kv) kv.tic_handler(kv.seconds);\n"
    "};\n"
    "kv.lap_to_index = function (lap) {\n"
    "    if (lap == 0) return 0;\n"
    "    return kv.first_lap_length + kv.normal_lap_length * (lap - 1) - 1;\n"
    "};\n"
    "kv.index_to_lap = function (index) {\n"
    "    if (kv.normal_lap_length == 0 || index < kv.first_lap_length) return 0;\n"
    "    return 1 + Math.floor((index - kv.first_lap_length) / kv.normal_lap_length);\n"
    "};\n"
    "kv.get_position = function (slot) {\n"
    "    var a = [0, 0, 0];\n"
    "    return kv.get_position_(slot, a) ? a : null;\n"
    "};\n"
    "kv.get_velocity = function (slot) {\n"
    "    var a = [0, 0, 0];\n"
    "    return kv.get_velocity_(slot, a) ? a : null;\n"
    "};\n";

void register_script_api(script_host* host, const char* name_space) {
    if (register_script_functions(host, name_space, NATIVE_NAMES, NATIVE_FUNCTIONS, NATIVE_ARGUMENT_COUNTS))
        duk_pop(host->context);
}

// What one run of the script may log: a few lines, then one line with the
// count of those left out, so that no script can flush the message ring.
static void limit_script_lines(void) {
    limit_logged_lines(SCRIPT_RUN_LOG_LINES);
}

// "Track script '", the name, and the rest formatted, from the quote that
// closes the name on.
static void log_script_line(const char* format, ...) {
    char rest[1024];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(rest, sizeof rest, format, arguments);
    va_end(arguments);
    log_name_line("Track script '", track_script_name, rest);
}

static void end_script_lines(void) {
    int left_out = end_logged_line_limit();
    if (left_out == 0)
        return;
    log_script_line("': %d more lines left out\n", left_out);
}

// A script stopped for running too long, or whose engine broke down, gets
// its own message instead.
static void eval_logged(script_host* host, const char* source) {
    limit_script_lines();
    int done = eval_script(host, source);
    end_script_lines();
    if (done || !get_script_error(host)[0] || host->overdue || host->broken)
        return;
    char line[1024];
    snprintf(line, sizeof line, "javascript error: %.900s\n", get_script_error(host));
    log_message(line);
}

// A script stopped for running past its budget would most likely do the
// same at its next call, and a heap the engine gave up on is of no more
// use: the script is let go, and the race goes on without it.
static int free_stopped_script(void) {
    const script_host* host = track_script_host;
    if (host->broken)
        log_script_line("' was stopped: %.200s\n", get_script_error(host));
    else if (host->overdue)
        log_script_line("' ran longer than %d ms and was stopped\n", host->time_budget);
    else
        return 0;
    free_track_script();
    return 1;
}

int start_track_script(const char* name) {
    free_track_script();
    char* source = file_to_string(name);
    if (!source)
        return 0;
    script_host* host = create_script_host();
    if (!host) {
        free_memory(source);
        return 0;
    }
    size_t length = strlen(name);
    const char* kept = length < sizeof track_script_name ? name : name + length - (sizeof track_script_name - 1);
    snprintf(track_script_name, sizeof track_script_name, "%s", kept);
    host->time_budget = SCRIPT_START_BUDGET;
    register_script_api(host, "kv");
    eval_logged(host, PRELUDE);
    track_script_host = host;
    eval_logged(host, source);
    free_memory(source);
    if (!free_stopped_script())
        host->time_budget = SCRIPT_HANDLER_BUDGET;
    return 1;
}

// The script's finalizers run as the heap goes, under the handler budget
// and the line limit like any other run of it.
void free_track_script(void) {
    if (!track_script_host)
        return;
    script_host* host = track_script_host;
    track_script_host = nullptr;
    host->time_budget = SCRIPT_HANDLER_BUDGET;
    limit_script_lines();
    destroy_script_host(host);
    end_script_lines();
}

static void call_handler(const char* name) {
    if (!track_script_host)
        return;
    char tics[16];
    snprintf(tics, sizeof tics, "%d", get_display_tic());
    limit_script_lines();
    call_script_function(track_script_host, name, tics, (const char*)nullptr);
    end_script_lines();
    free_stopped_script();
}

void call_frame_handler(void) {
    call_handler("kv.frame_handler_");
}

void call_tic_handler(void) {
    call_handler("kv.tic_handler_");
}
