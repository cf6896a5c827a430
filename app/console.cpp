/*
 * Runs the lines typed into the console: text that starts with a slash or backslash is looked up
 * in a command table, and other text goes to the server as chat. A match hands its command the
 * rest of the line, and the parsing helpers leave a value untouched when they refuse the text.
 * Only a line that was used moves from the input field into the history; a refused one stays there
 * for editing. Camera keyframes live in one shared table, which is created on first use and which
 * the key commands edit, save and load. Uploads share a single open file, so starting one ends the
 * one before.
 */
#include "app/console.h"

#include "app/bike_setup.h"
#include "app/config_file.h"
#include "app/list_popup.h"
#include "app/settings.h"
#include "app/shell.h"

#include "core/file_index.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/labels_3d.h"
#include "net/client_state.h"
#include "net/connection.h"
#include "net/reliable_channel.h"
#include "race/demo_playback.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "render/billboards.h"
#include "render/camera_view_frames.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/race_board.h"
#include "render/scene.h"
#include "render/view_cameras.h"
#include "sim/rider_slot.h"
#include "sim/wheel_contact_cache.h"
#include "track/ground_compose.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"
#include "track/track.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

setting_text console_input = {"> ", CONSOLE_LINE_SIZE - 1, {}};
text_widget  console_field = {&console_input, 0, 1, {}};

char   console_history[CONSOLE_HISTORY_ENTRIES][CONSOLE_LINE_SIZE];
// Starts at 1, not 0, because entry 0, the line being edited, counts as an entry.
int    console_history_count = 1;
int    console_history_pos;
int    console_scroll;
// Starting from 0 also holds back the first chat line until total_time has passed
// CHAT_INTERVAL_SECONDS.
double last_chat_time;

namespace {

const char DEMO_SUFFIX[] = ".kvdemo";
const int LISTING_SIZE = 1025;   // an index entry's description, 1024 characters at most
const int KEY_LINE_SIZE = 1024;  // a keyframe line, 1023 characters at most
const int WORD_SIZE = CONSOLE_LINE_SIZE;
const double DEGREES_TO_RADIANS = 0.017453292519943295;

// The format attribute lets the compiler check the arguments against the format as it does for
// printf. Text beyond MESSAGE_LINE_SIZE - 1 characters is cut.
void log_formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_formatted(const char* format, ...) {
    char text[MESSAGE_LINE_SIZE];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    log_message(text);
}

// Returns a pointer into the same text, at its NUL when nothing but white space is left. The cast
// matters because isspace is undefined for negative char values, which bytes above 127 can be.
const char* skip_space(const char* text) {
    while (*text && isspace((unsigned char)*text)) text++;
    return text;
}

// The first word of text into word (cut to size - 1); the text after it.
const char* copy_word(const char* text, char* word, int size) {
    int length = 0;
    while (*text && !isspace((unsigned char)*text)) {
        // Characters past the cut are still walked over, so the returned pointer stands after the
        // whole word and not in its middle. Leading white space is not skipped: text that starts
        // with a blank gives an empty word.
        if (length < size - 1) word[length++] = *text;
        text++;
    }
    word[length] = 0;
    return text;
}

// Numbers as "%d" and "%f" would take them, but refusing what does not fit
// the value: past an int, NaN or infinite. 1 when out holds the number.
int parse_int_argument(const char* text, int* out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would make
    // a good number look bad.
    errno = 0;
    long value = strtol(text, &end, 10);
    // The int limits matter where long is wider than int. Text after the digits is ignored, so
    // "12abc" gives 12.
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
    *out = (int)value;
    return 1;
}

// On success rest points just after the number, and since strtod skips leading white space, it can
// be handed straight to the next call to read a list of numbers. out and rest are not written on
// failure.
int parse_double_argument(const char* text, double* out, const char** rest) {
    char* end = nullptr;
    double value = strtod(text, &end);
    if (end == text || !isfinite(value)) return 0;
    *out = value;
    if (rest) *rest = end;
    return 1;
}

// The bound lies a little under the largest float, about 3.4e38, so the narrowing cannot give
// infinity.
int parse_float_argument(const char* text, float* out) {
    double value = 0;
    if (!parse_double_argument(text, &value, nullptr) || fabs(value) > 3.0e38) return 0;
    *out = (float)value;
    return 1;
}

// "@" + prefix + the text after leading white space, trailing white space
// removed. 0 when empty, too long or unsafe for the file system.
int make_argument_path(const char* prefix, const char* text, char* path, int size) {
    text = skip_space(text);
    int written = snprintf(path, size, "@%s%s", prefix, text);
    // The length is tested before the trailing white space goes, so blanks at the end count
    // towards size. A cut path is refused, as it would name a different file.
    if (written < 0 || written >= size) return 0;
    int length = written;
    while (length > 0 && isspace((unsigned char)path[length - 1])) path[--length] = 0;
    // Nothing but "@" and the prefix means that no name was given. With "keycam/" the bare path
    // has 8 characters: blank text stops here at 8, while "run1" gives 12 and goes on.
    if (length <= 1 + (int)strlen(prefix)) return 0;
    return is_safe_data_name(path + 1);
}

// Tries the pattern at every position of the text. An empty pattern matches any text, which is how
// "listfiles" without a word lists every entry; the last line covers an empty text.
int contains_without_case(const char* text, const char* pattern) {
    size_t length = strlen(pattern);
    for (; *text; text++)
        if (strncasecmp(text, pattern, length) == 0) return 1;
    return length == 0;
}

// An element_size of 0 marks a table that was not created yet. Code that walks or extends the
// table calls this first, so no start-up step is needed.
void ensure_camera_keys(void) {
    if (camera_keys.element_size == 0 && !create_vector(&camera_keys, sizeof(camera_key))) fatal_out_of_memory();
}

camera_key* get_camera_key(int index) { return (camera_key*)get_vector_item(&camera_keys, index); }

// Moves the later keys down by one before dropping the last, which keeps the table's order. The
// index must lie inside the table.
void remove_camera_key(int index) {
    for (int i = index; i + 1 < camera_keys.count; i++) *get_camera_key(i) = *get_camera_key(i + 1);
    pop_vector(&camera_keys);
}

void log_toggle(int* flag, const char* name) {
    *flag = !*flag;
    // The flag is read after the flip, so the message tells the new state.
    log_formatted(*flag ? "%.60s ON" : "%.60s OFF", name);
}

// The command bodies; each gets the argument as its match kind finds it.
void command_save_track_info(const char*) { save_track_info(); }
void command_toggle_fps(const char*) { log_toggle(&options.draw_fps, "FPS display"); }
void command_toggle_time(const char*) { log_toggle(&options.draw_time, "Time display"); }
void command_toggle_ping(const char*) { log_toggle(&options.draw_ping, "Ping display"); }
void command_toggle_speed(const char*) { log_toggle(&options.draw_speed, "Speed display"); }
void command_toggle_spam(const char*) { log_toggle(&hide_spam, "Hide spam"); }
void command_name_demo(const char* argument) { rename_demo(argument); }
void command_rand_dump(const char*) {}
void command_toggle_graph(const char*) { log_toggle(&suspension_graph_on, "Suspension graph"); }
void command_toggle_spy(const char*) { log_toggle(&settings.spy, "Spy mode"); }
void command_toggle_key_camera(const char*) { log_toggle(&keyframe_camera_on, "Keycam mode"); }

void command_render_stats(const char*) {
    options.show_render_stats = 1;
    clear_render_stat_maxima();
}

// The viewed rider's slot, or none when the view follows nobody.
rider_slot* get_viewed_rider(void) {
    // Both limits are needed: the number indexes rider_slots here and engine_sounds in
    // command_pipe.
    if (viewed_slot < 0 || viewed_slot >= RIDER_SLOT_COUNT || viewed_slot >= ENGINE_SOUND_COUNT) return nullptr;
    return rider_slots[viewed_slot];
}

// "%f %f %f %d %d": length, spread, gain, first and last tap; the values
// not given keep the bike class's pipe.
void command_pipe(const char* argument) {
    // The command table marks "pipe" as needing a viewed rider, so run_console_line has already
    // refused the call when there is none. That check also keeps viewed_slot inside engine_sounds
    // below.
    const rider_slot* slot = get_viewed_rider();
    const char* bike_class = get_slot_bike_model(slot)->class_name;
    int four_stroke = strcmp(bike_class, "250f") == 0 || strcmp(bike_class, "450f") == 0;
    float values[3] = {four_stroke ? 5.0f : 1.75f, four_stroke ? 0.918207f : 0.3f, four_stroke ? -0.85f : -0.75f};
    int taps[2] = {0, PIPE_TAP_COUNT - 1};
    const char* rest = argument;
    int given = 0;
    // Reading stops at the first thing that is not a usable number. "2 0.5" changes length and
    // spread, keeps the class's gain and leaves the taps at their full range, because taps are
    // read only once all three numbers were given.
    for (; given < 3; given++) {
        double value = 0;
        const char* after = nullptr;
        if (!parse_double_argument(rest, &value, &after) || fabs(value) > 3.0e38) break;
        values[given] = (float)value;
        rest = after;
    }
    for (int i = 0; given == 3 && i < 2; i++) {
        char* end = nullptr;
        long value = strtol(rest, &end, 10);
        if (end == rest) break;
        // Held to 0..PIPE_TAP_COUNT - 1, so -3 becomes 0. strtol answers an overflow with the
        // nearest long, which this also brings into range, so errno needs no look.
        taps[i] = value < 0 ? 0 : value > PIPE_TAP_COUNT - 1 ? PIPE_TAP_COUNT - 1 : (int)value;
        rest = end;
    }
    set_pipe_taps(&engine_sounds[viewed_slot].description, values[0], values[1], values[2], taps[0], taps[1]);
    log_message("Pipe updated");
}

// The commands that change a setting act on its row, the one the
// configuration file reads and writes, held in the row's range.
const setting_row* get_setting_row(const char* key) {
    register_game_settings();
    return find_setting(key);
}

// The row's kind tells what its value pointer refers to, and a row of another kind is left
// unchanged. Clamping comes before the casts, so they only see a number already held to the row's
// range.
void set_number_setting(const setting_row* row, double value) {
    value = clamp_to_setting_range(row, value);
    if (row->kind == FLOAT_SETTING) *(float*)row->value = (float)value;
    else if (row->kind == INTEGER_SETTING) *(int*)row->value = (int)value;
}

void command_billboard_window(const char* argument) {
    int window = 0;
    // A missing or unreadable number changes nothing and the line below still logs, so the bare
    // command shows the current value. The map scale, message line, demo backup and stutter
    // commands work the same way.
    if (parse_int_argument(argument, &window)) set_number_setting(get_setting_row("billboard_optimize_lookahead"), window);
    log_formatted("Billboard optimization window is now %d", billboard_lookahead);
}

// The free camera turned to a yaw and pitch given in degrees, standing still.
void command_camera_angle(const char* argument) {
    double yaw = 0, pitch = 0;
    const char* rest = nullptr;
    // The order of the tests matters: rest is set only when the yaw was read, and || stops before
    // the pitch is parsed from a null pointer. Both angles are parsed before the camera is
    // touched, so a bad pitch does not leave it half turned.
    if (!parse_double_argument(argument, &yaw, &rest) || !parse_double_argument(rest, &pitch, nullptr) ||
        fabs(yaw) > 1.0e6 || fabs(pitch) > 1.0e6) {
        log_message("Usage: camangle <yaw> <pitch>");
        return;
    }
    // The camera holds radians: 90 degrees become about 1.5708.
    free_camera.orientation[LOOK_YAW] = (float)(yaw * DEGREES_TO_RADIANS);
    free_camera.orientation[LOOK_PITCH] = (float)(pitch * DEGREES_TO_RADIANS);
    free_camera.orientation[LOOK_YAW_RATE] = 0.0f;
    free_camera.orientation[LOOK_PITCH_RATE] = 0.0f;
    log_message("Camera aimed");
}

void command_field_of_view(const char* argument) {
    log_message(set_slider_from_text(&settings.fov, argument) ? "fov set" : "Usage: fov <degrees>");
}

// How the frames of the run were spread: frames shorter than 128, 64, ...
// 2 tics (the last counter: all longer ones), counted since the last look.
void command_frame_histogram(const char*) {
    char line[MESSAGE_LINE_SIZE];
    int length = 0;
    for (int k = 0; k < FRAME_HISTOGRAM_SIZE; k++) {
        int written = snprintf(line + length, sizeof line - length, "%d=%d ", 128 >> k, shell.frame_histogram[k]);
        // length moves on only past a piece that fitted whole. It therefore stays below the size
        // of line, and the room passed to snprintf stays positive.
        if (written > 0 && length + written < (int)sizeof line) length += written;
        shell.frame_histogram[k] = 0;
    }
    log_message(line);
}

// A setup may bring another bike: its graphics come from that bike's
// list, and every skin choice takes the skin the setup names.
void take_up_setup_skins(void) {
    // The old index counted in the previous bike's list and may not exist in the new one. The list
    // has to be rebuilt before the loop below, which looks the wanted names up in it; an empty
    // wanted name means entry 0.
    settings.skins[BIKE_SKIN].selected = 0;
    rebuild_skin_list(BIKE_SKIN, get_bike_graphics_prefix(get_choice_text(&settings.bike)));
    settings.skins[BIKE_SKIN].selected = 0;
    for (int kind = 0; kind < SKIN_KIND_COUNT; kind++) {
        if (!settings.wanted_skins[kind][0]) settings.skins[kind].selected = 0;
        else select_choice_by_name(&settings.skins[kind], settings.wanted_skins[kind]);
    }
}

void command_read_setup(const char* argument) {
    if (read_setup_file(argument)) {
        take_up_setup_skins();
        log_message("Setup updated");
    } else {
        log_message("Error reading setup");
    }
    // Read or not, the server hears of the rider again and the rider's bike
    // takes the setup the profile now holds.
    rider_info_changed = 1;
    rider_slot* viewed = get_rider_slot(viewed_slot);
    // The slot is tested first, so the kind is looked up only for a slot that exists. Riders that
    // are not LOCAL_RIDER keep their setup even while they are being viewed.
    if (viewed && rider_slot_kinds[viewed_slot] == LOCAL_RIDER) apply_bike_setup(viewed);
}

void command_write_setup(const char* argument) {
    log_message(write_setup_file(argument) ? "Setup written" : "Error writing setup");
}

void command_add_key(const char*) {
    // The key captures the free camera as it stands now, with the current field of view and race
    // tic. The tic decides its place in the table.
    const float position[3] = {free_camera.x, free_camera.y, free_camera.z};
    const camera_key key = make_camera_key(position, free_camera.orientation[LOOK_YAW],
                                           free_camera.orientation[LOOK_PITCH], (float)settings.fov.value,
                                           race_state.current_tic);
    insert_camera_key(&key);
    log_message("Keyframe added");
}

void command_map_scale(const char* argument) {
    float scale = 0;
    if (parse_float_argument(argument, &scale)) set_number_setting(get_setting_row("map_scale"), scale);
    log_formatted("Map scale set to %f", (double)map_scale);
}

void command_report_stutter(const char* argument) {
    // The result can be ignored because a refused text leaves the threshold as it was. Unlike the
    // commands that go through a setting row, this one has no range to hold the number to.
    parse_double_argument(argument, &stutter_threshold, nullptr);
    log_formatted("Stutter threshold set to %f", stutter_threshold);
}

void command_force_reload(const char*) {
    force_reload = 1;
    log_message("Track will be reloaded on next restart");
}

void command_delete_key(const char*) {
    delete_camera_key();
    log_message("Keyframe deleted");
}

void command_clear_keys(const char*) {
    ensure_camera_keys();
    // Only the count goes back; the table stays created for the next key, and free_camera_keys
    // gives it up.
    camera_keys.count = 0;
    log_message("Keyframes cleared");
}

void command_list_keys(const char*) {
    ensure_camera_keys();
    for (int i = 0; i < camera_keys.count; i++) {
        const camera_key* key = get_camera_key(i);
        // The table keeps race tics, and the listing turns them into seconds.
        log_formatted("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f", key->position[0],
                      key->position[1], key->position[2], key->rotation[0], key->rotation[1], key->rotation[2],
                      key->rotation[3], key->tic * seconds_per_tic);
    }
}

void command_read_keys(const char* argument) {
    log_message(read_camera_keys(argument) ? "Camera keys updated" : "Error reading camera keys");
}

void command_write_keys(const char* argument) {
    log_message(write_camera_keys(argument) ? "Camera keys saved" : "Error saving camera keys");
}

// Declared early for the table's command. The body stands in the second unnamed namespace below,
// which is the same namespace within one source file.
void send_named_file(const char* name);
void command_send_file(const char* argument) { send_named_file(argument); }

void command_list_files(const char* argument) {
    char pattern[WORD_SIZE];
    // Only the first word of the argument is the pattern. WORD_SIZE equals the console line size,
    // so a word typed there is not cut.
    copy_word(argument, pattern, sizeof pattern);
    const vector* index = get_file_index();
    if (!index) return;
    char* listing = (char*)xmalloc(LISTING_SIZE);
    for (int i = 0; i < index->count; i++)
        if (describe_index_entry(i, listing, LISTING_SIZE) && contains_without_case(listing, pattern))
            log_message(listing);
    free_memory(listing);
}

void command_message_lines(const char* argument) {
    int value = 0;
    // More lines than the ring holds cannot be shown, and fewer than none
    // mean nothing: a number outside the row's range is refused.
    const setting_row* row = get_setting_row("message_lines");
    if (parse_int_argument(argument, &value) && clamp_to_setting_range(row, value) == value)
        set_number_setting(row, value);
    log_formatted("Maximum showing messages is now %d", message_lines);
}

// A number outside the range is pulled to its nearest end here, whereas command_message_lines
// refuses it.
void command_demo_backups(const char* argument) {
    int value = 0;
    if (parse_int_argument(argument, &value)) set_number_setting(get_setting_row("demo_backups"), value);
    log_formatted("Now keeping %d demo backups", demo_backups);
}

void command_height_volume(const char*) {
    const terrain* t = terrain_ptr;
    double sum = 0;
    // Without heights the logged sum is 0. The cell count is multiplied as long because a side of
    // 50000 already gives 2500000000 cells, more than a 32-bit int holds.
    if (t->heights)
        for (long i = 0; i < (long)t->grid_size * t->grid_size; i++) sum += t->heights[i];
    log_formatted("%f\n", sum);
}

void command_toggle_decals(const char*) {
    terrain* t = terrain_ptr;
    log_toggle(&t->hide_decals, "Hide decals");
    // Without a grid only the flag changes. Otherwise the decal grid is rebuilt after the flip and
    // the whole ground, cells 0 to grid_size - 1 both ways, is marked for new textures.
    if (t->grid_size <= 0) return;
    rebuild_decal_grid(t);
    mark_ground_textures_dirty(t, 0, 0, t->grid_size - 1, t->grid_size - 1);
}

void command_clear_log(const char*) { clear_labels_3d(); }

void command_log(const char* argument) {
    char letters[WORD_SIZE];
    const char* rest = copy_word(argument, letters, sizeof letters);
    // Every call starts from nothing, so a bare "log" clears the flags and restores the default
    // spacing. "log e 2.5" sets the label flag and a spacing of 2.5, but in "log 2.5" the number
    // is taken as the letters and the spacing stays at its default.
    tyre_log_flags = 0;
    tyre_log_spacing = DEFAULT_TYRE_LOG_SPACING;
    if (strchr(letters, 'e')) tyre_log_flags |= TYRE_LOG_LABELS;
    float spacing = 0;
    if (parse_float_argument(rest, &spacing)) tyre_log_spacing = spacing;
    log_formatted("Logging 0x%x, spacing %f", tyre_log_flags, (double)tyre_log_spacing);
}

// MATCH_EXACT wants the whole text to be the word. MATCH_PREFIX wants only its beginning, without
// a word boundary. MATCH_WORD wants a blank or the end after the word and is the only one to
// accept white space before it.
enum match_kind { MATCH_EXACT, MATCH_PREFIX, MATCH_WORD };

// The argument given to run points into the line being run, so a command that needs the text later
// has to copy it. Rows that leave out the last field get 0.
struct console_command {
    const char* word;
    match_kind  match;
    void (*run)(const char* argument);
    int         needs_viewed_rider = 0;   // refused while the view follows nobody
};

// Tried in this order; the first match runs.
const console_command COMMANDS[] = {
    {"savetrackinfo", MATCH_EXACT, command_save_track_info},
    {"renderstats", MATCH_EXACT, command_render_stats},
    {"togglespy", MATCH_EXACT, command_toggle_spy},
    {"togglegraph", MATCH_EXACT, command_toggle_graph},
    {"bbopt", MATCH_PREFIX, command_billboard_window},
    {"pipe", MATCH_PREFIX, command_pipe, 1},
    {"namedemo", MATCH_PREFIX, command_name_demo},
    {"camangle", MATCH_PREFIX, command_camera_angle, 1},
    {"fov", MATCH_PREFIX, command_field_of_view},
    {"fpshist", MATCH_PREFIX, command_frame_histogram},
    {"forcereload", MATCH_EXACT, command_force_reload},
    {"readsetup", MATCH_PREFIX, command_read_setup},
    {"writesetup", MATCH_PREFIX, command_write_setup},
    {"randdump", MATCH_EXACT, command_rand_dump},
    {"addkey", MATCH_EXACT, command_add_key},
    {"deletekey", MATCH_EXACT, command_delete_key},
    {"rmkey", MATCH_EXACT, command_delete_key},
    {"clearkeys", MATCH_EXACT, command_clear_keys},
    {"listkeys", MATCH_EXACT, command_list_keys},
    {"readkeys", MATCH_PREFIX, command_read_keys},
    {"writekeys", MATCH_PREFIX, command_write_keys},
    {"togglekeycam", MATCH_EXACT, command_toggle_key_camera},
    {"togglefps", MATCH_EXACT, command_toggle_fps},
    {"toggletime", MATCH_EXACT, command_toggle_time},
    {"toggleping", MATCH_EXACT, command_toggle_ping},
    {"togglespam", MATCH_EXACT, command_toggle_spam},
    {"togglespeed", MATCH_EXACT, command_toggle_speed},
    {"sendfile", MATCH_WORD, command_send_file},
    {"listfiles", MATCH_WORD, command_list_files},
    {"messagelines", MATCH_WORD, command_message_lines},
    {"demobackups", MATCH_WORD, command_demo_backups},
    {"mapscale", MATCH_WORD, command_map_scale},
    {"hfvol", MATCH_EXACT, command_height_volume},
    {"toggledecals", MATCH_EXACT, command_toggle_decals},
    {"clearlog", MATCH_WORD, command_clear_log},
    {"log", MATCH_WORD, command_log},
    {"reportstutter", MATCH_WORD, command_report_stutter},
};
const int COMMAND_COUNT = sizeof COMMANDS / sizeof COMMANDS[0];

// The argument of a match, or none when the command text does not match.
// A prefix match's argument starts one character after the word, whatever
// that character is; a text that is only the word has an empty one.
const char* match_command(const console_command* command, const char* text) {
    // A match without an argument returns a pointer to the closing NUL, not null, so the caller
    // can tell "no argument" from "no match".
    size_t length = strlen(command->word);
    switch (command->match) {
    case MATCH_EXACT: return strcmp(text, command->word) == 0 ? text + length : nullptr;
    case MATCH_PREFIX:
        if (strncmp(text, command->word, length) != 0) return nullptr;
        // "fov 90" gives "90", and so does "fovx90". The test for the end keeps the pointer from
        // stepping over the NUL.
        return text[length] ? text + length + 1 : text + length;
    case MATCH_WORD: {
        const char* start = skip_space(text);
        if (strncmp(start, command->word, length) != 0) return nullptr;
        // Rejects a longer word that merely starts with this one: "logs" does not run "log".
        char after = start[length];
        if (after && !isspace((unsigned char)after)) return nullptr;
        return skip_space(start + length);
    }
    }
    return nullptr;
}

int run_chat_line(const char* line) {
    // An interval of exactly two seconds is still too short: after a line at 10.0 s the next one
    // passes only once the clock is beyond 12.0 s.
    if (total_time <= last_chat_time + CHAT_INTERVAL_SECONDS) {
        log_message("No one likes a spammer");
        return 0;
    }
    // The clock is set before the connection is looked at, so a line typed while offline also
    // starts the interval. It counts as used and goes into the history.
    last_chat_time = total_time;
    if (server_socket < 0) log_message("Not connected to server");
    else send_reliable_text(MESSAGE_CHAT, line);
    return 1;
}

}  // namespace

int run_console_line(const char* line) {
    if (line[0] != '/' && line[0] != '\\') return run_chat_line(line);
    const char* text = line + 1;
    for (int i = 0; i < COMMAND_COUNT; i++) {
        const char* argument = match_command(&COMMANDS[i], text);
        if (!argument) continue;
        // A refusal ends the search, so no later row is tried and the line stays in the input
        // field.
        if (COMMANDS[i].needs_viewed_rider && !get_viewed_rider()) return 0;
        COMMANDS[i].run(argument);
        // The result says that a command ran, not that it succeeded. A command that logged an
        // error still goes into the history.
        return 1;
    }
    return 0;
}

int submit_console_field(char* field) {
    // Runs first, because a refused line must leave both field and history as they are.
    if (!run_console_line(field)) return 0;
    snprintf(console_history[0], CONSOLE_LINE_SIZE, "%s", field);
    if (console_history_count < CONSOLE_HISTORY_ENTRIES) console_history_count++;
    // Copies from the old end down, so no entry is overwritten before it has moved. After the
    // first line the count is 2 and entry 0 goes to entry 1; once the count has reached
    // CONSOLE_HISTORY_ENTRIES, the oldest line drops out.
    for (int i = console_history_count - 1; i >= 1; i--) memcpy(console_history[i], console_history[i - 1], CONSOLE_LINE_SIZE);
    console_history[0][0] = 0;
    console_history_pos = 0;
    field[0] = 0;
    return 1;
}

void recall_console_history(char* field, int step) {
    // The shown text is stored before moving, so a half-typed line comes back when the player
    // returns to entry 0. Edits to a recalled line are kept in its entry in the same way.
    snprintf(console_history[console_history_pos], CONSOLE_LINE_SIZE, "%s", field);
    int pos = console_history_pos + step;
    // The count is at least 1, so the upper limit is never negative. Stepping past either end
    // shows the end entry again.
    if (pos > console_history_count - 1) pos = console_history_count - 1;
    if (pos < 0) pos = 0;
    console_history_pos = pos;
    snprintf(field, CONSOLE_LINE_SIZE, "%s", console_history[pos]);
}

void scroll_console(int step) {
    int scroll = console_scroll + step;
    console_scroll = scroll < 0 ? 0 : scroll > MAX_CONSOLE_SCROLL ? MAX_CONSOLE_SCROLL : scroll;
}

void reset_console(void) {
    memset(console_history, 0, sizeof console_history);
    console_history_count = 1;
    console_history_pos = 0;
    console_scroll = 0;
    last_chat_time = 0;
    console_input.text[0] = 0;
    // The cursor goes back together with the text, since an old position could lie beyond the end
    // of the emptied line.
    console_field.cursor = 0;
    // A table that was never created is left alone, and an existing one is only emptied.
    if (camera_keys.element_size) camera_keys.count = 0;
}

void free_camera_keys(void) { free_vector(&camera_keys); }

void save_track_info(void) {
    const char* folder = track.track_folder;
    if (!folder) return;
    char path[CONSOLE_PATH_SIZE];
    int written = snprintf(path, sizeof path, "@%s.trackinfo", folder);
    if (written < 0 || written >= (int)sizeof path) return;
    stream* out = open_stream(path, "w");
    if (!out) return;
    // A track without a long name is listed under its folder name.
    const char* long_name = track.track_long_name ? track.track_long_name : folder;
    print_to_stream(out, "dir=%s\n", folder);
    print_to_stream(out, "longname=%s\n", long_name);
    print_to_stream(out, "firstlap=%d\n", track.first_lap_length);
    print_to_stream(out, "normallap=%d\n", track.normal_lap_length);
    print_to_stream(out, "gatecount=%d\n", race_state.grid_count);
    write_stream_string(out, "hash=");
    // Two hex digits per byte, with a leading zero where needed (10 becomes "0a"), so the text has
    // a fixed length.
    for (int i = 0; i < (int)sizeof track.track_hash; i++) print_to_stream(out, "%02x", track.track_hash[i]);
    write_stream_string(out, "\n");
    // Success is reported only after the close, because buffered output can still fail to reach
    // the file at that point.
    if (close_stream(out)) log_formatted("Track info saved to %.200s.trackinfo", folder);
}

int rename_demo(const char* text) {
    // A name makes sense only while a recording is open and no demo is being played.
    if (demo_in || !demo_out) {
        log_message("Not currently recording a demo");
        return 0;
    }
    text = skip_space(text);
    size_t length = 0;
    while (text[length] && !isspace((unsigned char)text[length])) length++;
    // The 8 are the seven characters of ".kvdemo" and the NUL. They are reserved even when the
    // typed name already ends in the suffix.
    if (length + 8 > (size_t)DEMO_LINE_SIZE) {
        log_message("Name too long");
        return 0;
    }
    char name[DEMO_LINE_SIZE];
    memcpy(name, text, length);
    name[length] = 0;
    size_t suffix = sizeof DEMO_SUFFIX - 1;
    // "run" becomes "run.kvdemo", while a name that already has the suffix stays as typed. The
    // length test comes first, as a shorter name would put the comparison before the start of the
    // buffer. After this step name is never empty, so the check below must look at the typed
    // length.
    if (length < suffix || strcmp(name + length - suffix, DEMO_SUFFIX) != 0) memcpy(name + length, DEMO_SUFFIX, suffix + 1);
    // The recording is moved under "@demos/" + name when it ends: a name the
    // data folders would refuse is refused now, while the player can still choose another.
    if (length == 0 || !is_safe_data_name(name)) {
        log_message("Bad demo name");
        return 0;
    }
    // Reached only after every check, so a refused name leaves the earlier one in force.
    memcpy(demo_save_name, name, strlen(name) + 1);
    log_message("Demo name updated");
    return 1;
}

camera_key make_camera_key(const float position[3], float yaw, float pitch, float field_of_view, int tic) {
    // Half angles, as quaternions need. The result is the yaw turn times the pitch turn, in the
    // order x, y, z, w, and has unit length: a yaw of 90 degrees with no pitch gives about (0,
    // 0.7071, 0, 0.7071).
    float cy = cosf(yaw * 0.5f), sy = sinf(yaw * 0.5f), cp = cosf(pitch * 0.5f), sp = sinf(pitch * 0.5f);
    camera_key key = {{position[0], position[1], position[2]}, {cy * sp, sy * cp, -sy * sp, cy * cp}, field_of_view, tic};
    return key;
}

void insert_camera_key(const camera_key* key) {
    ensure_camera_keys();
    int at = 0;
    while (at < camera_keys.count && get_camera_key(at)->tic <= key->tic) at++;
    // Appending only makes room; the loop then shifts the later keys up and the new one lands at
    // its place. With tics 10, 20, 20 and 30, another 20 goes to index 3. The key must not point
    // into the table itself, because growing may move the storage and the shift overwrites
    // entries.
    if (!append_vector(&camera_keys, key)) fatal_out_of_memory();
    for (int i = camera_keys.count - 1; i > at; i--) *get_camera_key(i) = *get_camera_key(i - 1);
    *get_camera_key(at) = *key;
}

void delete_camera_key(void) {
    ensure_camera_keys();
    if (camera_keys.count < 2) {
        camera_keys.count = 0;
        return;
    }
    int now = race_state.current_tic;
    // Becomes the index of the first key after the current tic. This relies on the table being in
    // tic order.
    int later = 0;
    while (later < camera_keys.count && get_camera_key(later)->tic <= now) later++;
    if (later == 0) remove_camera_key(0);
    else if (later == camera_keys.count) remove_camera_key(camera_keys.count - 1);
    else {
        long before = (long)now - get_camera_key(later - 1)->tic;
        long after = (long)get_camera_key(later)->tic - now;
        // On a tie the earlier key goes: with keys at 100 and 160 and the race at 130, both are 30
        // tics away and the one at 100 is removed.
        remove_camera_key(before <= after ? later - 1 : later);
    }
}

int write_camera_keys(const char* text) {
    char path[CONSOLE_PATH_SIZE];
    if (!make_argument_path("keycam/", text, path, sizeof path)) return 0;
    stream* out = open_stream(path, "w");
    if (!out) return 0;
    ensure_camera_keys();
    for (int i = 0; i < camera_keys.count; i++) {
        const camera_key* k = get_camera_key(i);
        print_to_stream(out, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d\n", k->position[0], k->position[1],
                        k->position[2], k->rotation[0], k->rotation[1], k->rotation[2], k->rotation[3],
                        k->field_of_view, k->tic);
    }
    // The result of the close is the result of the save, since late write errors show up there.
    // The printed decimals round the values, so a key read back can differ slightly from the one
    // saved.
    return close_stream(out);
}

int read_camera_keys(const char* text) {
    char path[CONSOLE_PATH_SIZE];
    if (!make_argument_path("keycam/", text, path, sizeof path)) return 0;
    stream* in = open_stream(path, "r");
    if (!in) return 0;
    // The keys are read aside and take the place of the old ones only when
    // every line was a key: a damaged file leaves the player's keys alone.
    vector read = {};
    if (!create_vector(&read, sizeof(camera_key))) fatal_out_of_memory();
    // A file without lines counts as good and replaces the keys with an empty table.
    int result = 1;
    char* line = (char*)xmalloc(KEY_LINE_SIZE);
    while (read_stream_line(in, line, KEY_LINE_SIZE)) {
        camera_key k;
        float* fields[8] = {&k.position[0], &k.position[1], &k.position[2], &k.rotation[0],
                            &k.rotation[1], &k.rotation[2], &k.rotation[3], &k.field_of_view};
        // All nine values must convert, so a blank or short line rejects the whole file. Keys keep
        // the order of the file and are not sorted by tic here.
        int good = sscanf(line, "%f %f %f %f %f %f %f %f %d", fields[0], fields[1], fields[2], fields[3], fields[4],
                          fields[5], fields[6], fields[7], &k.tic) == 9;
        // A NaN or infinity would poison every camera frame between two keys.
        for (int i = 0; good && i < 8; i++) good = isfinite(*fields[i]);
        if (!good) {
            result = 0;
            break;
        }
        if (!append_vector(&read, &k)) fatal_out_of_memory();
    }
    free_memory(line);
    close_stream(in);
    if (result) {
        // The old storage is released first, then camera_keys takes over the storage of the new
        // table. That is why read is freed only on the other path.
        free_vector(&camera_keys);
        camera_keys = read;
    } else {
        free_vector(&read);
    }
    return result;
}

// Drops the first word, whatever it is, and passes on the rest. Trailing white space is not
// removed, so the character check in send_named_file refuses such a line.
void send_file(const char* line) {
    const char* name = skip_space(line);
    while (*name && !isspace((unsigned char)*name)) name++;
    send_named_file(skip_space(name));
}

namespace {

void send_named_file(const char* name) {
    // Slashes are refused along with everything else outside the set, so a name cannot lead into a
    // subfolder. This check and the length check come before the old transfer is stopped, so a
    // name they refuse leaves it running.
    for (const char* c = name; *c; c++)
        if (!isalnum((unsigned char)*c) && *c != '_' && *c != '.') {
            log_message("Filename may only contain alphanumeric characters, '_' or '.'");
            return;
        }
    size_t length = strlen(name);
    // sizeof counts the NUL, so "@outgoing/" takes 11. The "namefile " text built further down is
    // one character shorter than this path, so it fits the same size.
    if (length + sizeof "@outgoing/" > (size_t)NAMEFILE_TEXT_BYTES) {
        log_message("Filename too long");
        return;
    }
    if (outgoing_file) {
        close_stream(outgoing_file);
        // Clearing the pointer matters when the name is empty: no open is tried then, and the test
        // below must find null and not the closed stream.
        outgoing_file = nullptr;
        log_message("Stopping previous transfer");
    }
    char path[NAMEFILE_TEXT_BYTES];
    snprintf(path, sizeof path, "@outgoing/%s", name);
    // An empty name would open the folder itself; ".." names are refused by the data folders.
    if (length) outgoing_file = open_stream(path, "r");
    if (!outgoing_file) {
        // The offer text is emptied whenever no file is open, so it does not go on naming an
        // earlier one.
        namefile_text[0] = 0;
        log_message("Can't open file");
        return;
    }
    if (server_socket < 0) {
        // Nothing is sent, so no transfer starts: the file is not kept open for one.
        close_stream(outgoing_file);
        outgoing_file = nullptr;
        namefile_text[0] = 0;
        log_message("Not connected to server");
        return;
    }
    snprintf(namefile_text, sizeof namefile_text, "namefile %s", name);
    // Only the request goes out here. The file stays open in outgoing_file, and its contents are
    // not read in this function.
    send_reliable_text(MESSAGE_TEXT_COMMAND, "sendfile");
    log_message("Sending file");
}

}  // namespace
