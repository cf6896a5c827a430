// Writing demos; the layout is described in demo_playback.h.
#include "race/demo_playback.h"

#include "core/setting_rows.h"
#include "core/stream.h"
#include "platform/korl_log.h"
#include "race/gate_progress.h"
#include "race/server_race.h"
#include "sim/packed_state.h"
#include "sim/rider_setup.h"
#include "sim/state_history.h"
#include "track/track.h"

#include <stdio.h>
#include <string.h>

stream* demo_out = nullptr;
int     last_block_length = 0;
char    demo_save_name[DEMO_LINE_SIZE];
// "demo_backups": the console and the configuration file set it.
static constexpr setting_row DEMO_BACKUPS_ROW = integer_setting("demo_backups", &demo_backups, 0, 0, MAX_DEMO_BACKUPS);
int demo_backups = (int)DEMO_BACKUPS_ROW.initial;

void register_demo_settings(void) {
    register_settings(&DEMO_BACKUPS_ROW, 1);
}

static const char DEFAULT_DEMO_NAME[] = "@demos/default.kvdemo";

// The last gate written for each slot, so that a flush in the same tic
// does not write it twice.
struct written_gate {
    int position, tic;
};
static written_gate last_written_gate[RIDER_SLOT_COUNT];
static int recording_default = 0;   // demo_out replaces the default demo, whose copies move up at the end

// Offline the local riders and robots; online while racing every rider;
// online while only watching the remote riders and robots.
int is_recorded_kind(int kind) {
    if (server_socket < 0) return kind == LOCAL_RIDER || kind == ROBOT_RIDER;
    if (own_race_slot != NO_SLOT) return kind == LOCAL_RIDER || kind == HISTORY_RIDER || kind == ROBOT_RIDER;
    return kind == HISTORY_RIDER || kind == ROBOT_RIDER;
}

static int is_recorded_slot(int slot) {
    return rider_slots[slot] && is_recorded_kind(rider_slot_kinds[slot]);
}

static void put_u32(unsigned char* bytes, unsigned value) {
    for (int i = 0; i < 4; i++) bytes[i] = (unsigned char)(value >> (8 * i));
}

// A header text on its own, so that a name holding a line feed (or, in the
// bike line, a bar) cannot shift every field after it.
static void write_header_text(const char* text, int bar_separated) {
    if (!text) return;
    for (const char* c = text; *c; c++) {
        char out = *c;
        if (out == '\n' || out == '\r' || (bar_separated && out == '|')) out = ' ';
        write_stream_char(demo_out, out);
    }
}

// Offline the rider's own model and skins; online what the server said of
// the slot, which is what every other client shows.
static void write_rider_header(int slot) {
    const rider_slot* rider = rider_slots[slot];
    char bike[BIKE_NAME_SIZE + 1] = {};
    const char* bike_line[5];
    const char* number;
    if (server_socket < 0) {
        memcpy(bike, get_rider_bike_model(rider)->name, BIKE_NAME_SIZE);
        bike_line[0] = bike;
        bike_line[1] = get_rider_skin_name(rider);
        bike_line[2] = get_bike_skin_name(rider);
        bike_line[3] = get_wheel_skin_name(rider);
        bike_line[4] = get_helmet_skin_name(rider);
        number = get_rider_number_text(rider);
    } else {
        const slot_info_record* info = &slot_info[slot];
        bike_line[0] = info->bike_model;
        bike_line[1] = info->riding_gear;
        bike_line[2] = info->bike_graphics;
        bike_line[3] = info->wheels;
        bike_line[4] = info->helmet;
        number = info->rider_number;
    }
    for (int i = 0; i < 5; i++) {
        if (i) write_stream_char(demo_out, '|');
        write_header_text(bike_line[i], 1);
    }
    write_stream_char(demo_out, '\n');
    write_header_text(number, 0);
    write_stream_char(demo_out, '\n');
    write_header_text(rider_names[slot], 0);
    write_stream_string(demo_out, "\n\n");
}

// Old copies move up one number; the oldest kept is overwritten. A failing
// move is ignored: the copy was simply not there.
static void move_demo_backups(void) {
    int n = demo_backups < 0 ? 0 : demo_backups > MAX_DEMO_BACKUPS ? MAX_DEMO_BACKUPS : demo_backups;
    char from[64], to[64];
    for (int i = n - 2; i >= 0; i--) {
        snprintf(from, sizeof from, "@demos/default%02d.kvdemo", i);
        snprintf(to, sizeof to, "@demos/default%02d.kvdemo", i + 1);
        rename_file(from, to);
    }
    if (n > 0) rename_file(DEFAULT_DEMO_NAME, "@demos/default00.kvdemo");
}

void begin_demo_recording(void) {
    if (demo_out) end_demo_recording();
    if (time_trial) {
        if (!track.track_folder) return;
        char name[DEMO_LINE_SIZE];
        if (snprintf(name, sizeof name, "@%s/lastlap.kvdemo", track.track_folder) >= (int)sizeof name) return;
        demo_out = open_stream(name, "wb");
        recording_default = 0;
    } else {
        demo_out = open_stream(DEFAULT_DEMO_NAME, "wb");
        recording_default = 1;
    }
    if (!demo_out) return;
    int riders = 0;
    for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++) riders += is_recorded_slot(slot);
    print_to_stream(demo_out, "KV%02d %d %d %d %d\n", DEMO_VERSION, riders, race_state.time_limit, race_state.laps,
                    race_state.race_start_tic);
    write_header_text(track.track_folder ? track.track_folder : "", 0);
    write_stream_char(demo_out, '\n');
    for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++)
        if (is_recorded_slot(slot)) write_rider_header(slot);
    last_block_length = 0;
    for (written_gate& g : last_written_gate) g = {-1, -1};
}

static void write_block_head(int type, int tic, int length) {
    unsigned char head[DEMO_BLOCK_HEAD_BYTES];
    put_u32(head, (unsigned)length ^ (unsigned)last_block_length);
    put_u32(head + 4, (unsigned)tic);
    head[8] = (unsigned char)type;
    write_stream(demo_out, head, DEMO_BLOCK_HEAD_BYTES);
    last_block_length = length;
}

int write_demo_block(int type, int tic, const void* payload, int length) {
    if (!demo_out || length < 0 || length > MAX_DEMO_BLOCK_BYTES || (length && !payload)) return 0;
    write_block_head(type, tic, length);
    if (length) write_stream(demo_out, payload, length);
    return 1;
}

// Every pending state of the recorded riders, oldest first per rider, in
// one block; straight to the stream, so that nothing is allocated per tic.
void write_pending_demo_states(int tic) {
    if (!demo_out) return;
    int entries = 0;
    for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++)
        if (is_recorded_slot(slot)) entries += state_history.history_pending[slot];
    if (entries <= 0) return;
    write_block_head(DEMO_STATES_BLOCK, tic, entries * DEMO_STATE_ENTRY_BYTES);
    int rider_index = 0;
    for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++) {
        if (!is_recorded_slot(slot)) continue;
        int pending = state_history.history_pending[slot];
        int head = state_history.history_head[slot];
        for (int p = pending - 1; p >= 0; p--) {
            int at = ((head - p) % HISTORY_LENGTH + HISTORY_LENGTH) % HISTORY_LENGTH;
            unsigned char entry[DEMO_STATE_ENTRY_BYTES];
            entry[0] = (unsigned char)rider_index;
            put_u32(entry + 1, (unsigned)state_history.history_tics[slot][at]);
            memcpy(entry + 5, state_history.history_states[slot][at].bytes, PACKED_STATE_BYTES);
            write_stream(demo_out, entry, DEMO_STATE_ENTRY_BYTES);
        }
        state_history.history_pending[slot] = 0;
        rider_index++;
    }
    flush_stream(demo_out);
}

// A gate block for every recorded rider that passed a gate in the tic just
// simulated: the clock has risen since, so that tic is one before now.
static void write_gate_blocks(int tic) {
    int rider_index = 0;
    for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++) {
        if (!is_recorded_slot(slot)) continue;
        const rider_slot* rider = rider_slots[slot];
        const int position = rider->gates_passed - 1;
        written_gate* last = &last_written_gate[slot];
        if (position >= 0 && get_rider_gate_tic(rider, position) == tic - 1 &&
            (last->position != position || last->tic != tic - 1)) {
            unsigned char payload[DEMO_GATE_PAYLOAD_BYTES];
            payload[0] = (unsigned char)rider_index;
            put_u32(payload + 1, (unsigned)position);
            write_demo_block(DEMO_GATE_BLOCK, tic - 1, payload, DEMO_GATE_PAYLOAD_BYTES);
            *last = {position, tic - 1};
        }
        rider_index++;
    }
}

void record_demo_frame(int flush) {
    if (!demo_out) return;
    int tic = race_state.current_tic;
    write_gate_blocks(tic);
    if (flush || tic % DEMO_STATE_INTERVAL == 0) {
        for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++) {
            int kind = rider_slot_kinds[slot];
            if (!rider_slots[slot] || (kind != LOCAL_RIDER && kind != ROBOT_RIDER)) continue;
            packed_rider_state state;
            pack_rider_state(rider_slots[slot], &state);
            add_state_to_history(slot, &state, tic);
        }
    }
    if (flush || tic % DEMO_BLOCK_INTERVAL == 0) write_pending_demo_states(tic);
}

// The copies move up and a "namedemo" name takes the recording only once
// the new file is whole: a recording the disk refused replaces nothing.
int end_demo_recording(void) {
    if (!demo_out) return 0;
    int whole = complete_stream(demo_out);
    if (whole && recording_default) move_demo_backups();
    whole = close_stream(demo_out) && whole;
    demo_out = nullptr;
    if (whole && recording_default && demo_save_name[0]) {
        char name[DEMO_LINE_SIZE + 16];
        snprintf(name, sizeof name, "@demos/%s", demo_save_name);
        if (!rename_file(DEFAULT_DEMO_NAME, name)) {
            korl_log("Can't save the demo as '%.900s'\n", name);
            whole = 0;
        }
    }
    demo_save_name[0] = 0;
    return whole;
}
