// Reading demos; the layout is described in demo_playback.h.
#include "race/demo_playback.h"

#include "core/intern.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/stream.h"
#include "platform/korl_log.h"
#include "race/race_hooks.h"
#include "sim/packed_state.h"
#include "sim/state_history.h"
#include "track/erode_queue.h"
#include "track/track.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

stream*        demo_in = nullptr;
const char*    demo_file_name = nullptr;
int            demo_version = CURRENT_STATE_VERSION;
int            playback_count = 0;
const char*    demo_track = nullptr;
playback_rider playback_riders[MAX_RIDER_SLOTS];
// From a rider's place in the demo header to his slot; -1 makes the block reader drop what is
// recorded for him.
int            playback_slot_map[MAX_RIDER_SLOTS];
// Each block's length is stored combined with the length of the block before it, so this must
// follow every block read.
int            read_block_length = 0;
// In a version 6 demo the world tic of the block read last, in an older one the tic the next frame
// belongs to.
int            next_block_tic = 1;
int            first_block_tic = -1;
int            tic_offset = 0;
int            demo_offset = 0;
int            header_length = 0;
// Where the last queued terrain edit began. An edit at or before it is not queued again, so
// reading a stretch twice does not apply its edits twice.
int            erode_applied_offset = 0;
int            playback_stopped = 0;
int            playback_gates_recorded = 0;

namespace {

// The gates each played rider is still to pass, in the order read.
struct recorded_gate {
    int tic;
    int position;
};
struct recorded_gates {
    recorded_gate events[PLAYBACK_GATE_EVENTS];
    int           first, count;
};
recorded_gates gates_to_pass[MAX_RIDER_SLOTS];
int            gate_floor_tic = -1;   // gates at or before this tic are not queued again

void forget_recorded_gates(void) {
    memset(gates_to_pass, 0, sizeof gates_to_pass);
    playback_gates_recorded = 0;
    gate_floor_tic = -1;
}

void add_recorded_gate(int slot, int tic, int position) {
    // Set even for a gate the floor drops: it tells that the demo carries gates at all.
    playback_gates_recorded = 1;
    if (tic <= gate_floor_tic) return;
    recorded_gates* g = &gates_to_pass[slot];
    if (g->count == PLAYBACK_GATE_EVENTS) {   // far more than 64 tics hold: the oldest goes
        g->first = (g->first + 1) % PLAYBACK_GATE_EVENTS;
        g->count--;
    }
    g->events[(g->first + g->count) % PLAYBACK_GATE_EVENTS] = {tic, position};
    g->count++;
}

}   // namespace

// Empties the queues but keeps playback_gates_recorded, unlike forget_recorded_gates. Gates read
// again at or before floor_tic are then ignored.
void restart_recorded_gates(int floor_tic) {
    memset(gates_to_pass, 0, sizeof gates_to_pass);
    gate_floor_tic = floor_tic;
}

// Hands out one gate per call, oldest first, so a caller that wants all the due ones repeats it
// until it gets 0. It looks at the head of the queue alone and so relies on gates arriving in tic
// order. position is left untouched on 0.
int take_recorded_gate(int slot, int tic, int* position) {
    if (slot < 0 || slot >= MAX_RIDER_SLOTS) return 0;
    recorded_gates* g = &gates_to_pass[slot];
    if (g->count == 0 || g->events[g->first].tic > tic) return 0;
    *position = g->events[g->first].position;
    g->first = (g->first + 1) % PLAYBACK_GATE_EVENTS;
    g->count--;
    return 1;
}

static char playing_name[256];   // the demo's name as chosen, for messages

int get_playback_state_version(void) { return demo_in ? demo_version : CURRENT_STATE_VERSION; }

int demo_state_size(int version) {
    if (version == OLD_DEMO_VERSION) return OLD_PACKED_STATE_BYTES;
    if (version == CURRENT_STATE_VERSION) return PACKED_STATE_BYTES;
    return 0;
}

// Slot 0 is a real slot, so an unmapped rider needs -1 and a memset to zero would not do.
static void clear_playback_tables(void) {
    memset(playback_riders, 0, sizeof playback_riders);
    for (int i = 0; i < MAX_RIDER_SLOTS; i++) playback_slot_map[i] = -1;
    demo_track = nullptr;
}

// Leaves the rider table, the slot map and demo_track alone; open_demo_playback clears those
// itself.
void close_demo_playback(void) {
    forget_recorded_gates();
    close_stream(demo_in);
    demo_in = nullptr;
    playback_count = 0;
}

// Playback ends here for this demo: the stream stays open (the race still
// counts as a playback), but nothing more is read from it.
static void stop_playback(const char* why) {
    if (why) {
        char text[DEMO_LINE_SIZE];
        snprintf(text, sizeof text, "Demo '%s' %s; playback stops", playing_name, why);
        log_message(text);
    }
    playback_stopped = 1;
}

// ---- The header ----

// One header line into buffer, its line feed removed; its length, or -1
// when the file ends first or the line does not fit. Counts the bytes.
static int read_header_line(char* buffer) {
    // The longest line accepted has DEMO_LINE_SIZE - 2 characters. On -1 the buffer is not
    // terminated here, so callers must not use it as a string.
    int n = 0;
    while (n < DEMO_LINE_SIZE - 1) {
        int c = read_stream_char(demo_in);
        if (c < 0) return -1;
        header_length++;
        if (c == '\n') {
            buffer[n] = 0;
            return n;
        }
        // A zero byte would end the string before the returned length does, so it becomes a space.
        buffer[n++] = c ? (char)c : ' ';
    }
    return -1;
}

static const char* intern_text(const char* text) { return text[0] ? intern_string(text) : nullptr; }

// Skins become texture file names: only a data name that stays inside the
// data folders is kept; anything else plays with the bike's own skin.
static const char* intern_skin(const char* text) {
    if (!text[0]) return nullptr;
    if (text[0] != '@' || !is_safe_data_name(text + 1)) {
        korl_log("Demo skin '%.900s' refused\n", text);
        return nullptr;
    }
    return intern_string(text);
}

// The fields are bike, rider skin, bike skin, wheel skin and helmet skin, parted by '|'. The line
// is cut up in place. Fields missing at the end stay null, and text after a fifth '|' is dropped.
static void read_bike_line(char* line, playback_rider* rider) {
    char* fields[5] = {};
    char* at = line;
    for (int i = 0; i < 5 && at; i++) {
        fields[i] = at;
        at = strchr(at, '|');
        if (at) *at++ = 0;
    }
    rider->bike_name = fields[0] ? intern_text(fields[0]) : nullptr;
    rider->rider_skin = fields[1] ? intern_skin(fields[1]) : nullptr;
    rider->bike_skin = fields[2] ? intern_skin(fields[2]) : nullptr;
    rider->wheel_skin = fields[3] ? intern_skin(fields[3]) : nullptr;
    rider->helmet_skin = fields[4] ? intern_skin(fields[4]) : nullptr;
}

// The rest of the header after line 1: 1 when every line was whole.
static int read_header_body(int version, int riders) {
    char line[DEMO_LINE_SIZE];
    if (read_header_line(line) < 0) return 0;
    if (!is_safe_data_name(line)) {
        korl_log("Demo track folder '%.900s' refused\n", line);
        return 0;
    }
    demo_track = intern_string(line);
    for (int r = 0; r < riders; r++) {
        playback_rider* rider = &playback_riders[r];
        if (read_header_line(line) < 0) return 0;
        read_bike_line(line, rider);
        if (read_header_line(line) < 0) return 0;
        // At most the first DEMO_NUMBER_CHARS characters, the rest of the field zero.
        memset(rider->number_text, 0, sizeof rider->number_text);
        memcpy(rider->number_text, line, strnlen(line, DEMO_NUMBER_CHARS));
        if (version == DEMO_VERSION) {
            if (read_header_line(line) < 0) return 0;
            rider->rider_name = intern_text(line);
            int length;
            // Further lines up to an empty one belong to this rider and are dropped; without the
            // empty line the next rider would be read from the wrong place.
            do {
                length = read_header_line(line);
                if (length < 0) return 0;
            } while (length > 0);
        }
    }
    return 1;
}

// Picks the chosen demo, else the track's fast lap in a time trial, else the default demo.
// race_state is written after the whole header has been accepted, so a failed open leaves it as it
// was and the tables empty.
int open_demo_playback(void) {
    close_demo_playback();
    clear_playback_tables();
    playback_stopped = 0;
    const char* name = demo_file_name;
    char name_buffer[DEMO_LINE_SIZE];
    if (!name && time_trial) {
        if (!track.track_folder) return 0;
        snprintf(name_buffer, sizeof name_buffer, "@%s/fastlap.kvdemo", track.track_folder);
        name = name_buffer;
    } else if (!name) {
        name = "@demos/default.kvdemo";
    }
    demo_in = open_stream(name, "rb");
    if (!demo_in) return 0;
    snprintf(playing_name, sizeof playing_name, "%.200s", name);

    int version = 0, riders = 0;
    int time_limit = 0, laps = race_state.laps;
    int start_tic = (int)(DEFAULT_DEMO_START_SECONDS / seconds_per_tic);
    char line[DEMO_LINE_SIZE];
    header_length = 0;
    // The first three numbers are required; "KV5 2 0" keeps the race's laps and the default start
    // tic. The range checks must come before read_header_body, which uses riders to index
    // playback_riders.
    int ok = read_header_line(line) >= 0 &&
             sscanf(line, "KV%d %d %d %d %d", &version, &riders, &time_limit, &laps, &start_tic) >= 3 &&
             version >= OLD_DEMO_VERSION && version <= DEMO_VERSION && riders >= 0 && riders <= MAX_RIDER_SLOTS &&
             time_limit >= 0 && laps >= 0 && start_tic >= 0 && read_header_body(version, riders);
    if (!ok) {
        char text[DEMO_LINE_SIZE];
        snprintf(text, sizeof text, "Demo '%s' has a malformed header", playing_name);
        log_message(text);
        close_demo_playback();
        clear_playback_tables();
        return 0;
    }
    playback_count = riders;
    erode_applied_offset = 0;
    tic_offset = 0;
    first_block_tic = -1;
    next_block_tic = 1;
    demo_version = version;
    read_block_length = 0;
    demo_offset = header_length;
    race_state.race_start_tic = start_tic;
    race_state.time_limit = time_limit;
    race_state.laps = laps;
    return 1;
}

// ---- Version 6 blocks ----

static unsigned get_u32(const unsigned char* bytes) {
    // Low byte first: 10 02 00 00 in hex is 0x210, or 528. Widening to unsigned keeps a top byte
    // of 0x80 or more from shifting into a sign bit.
    return bytes[0] | (unsigned)bytes[1] << 8 | (unsigned)bytes[2] << 16 | (unsigned)bytes[3] << 24;
}

// Reads and drops count bytes; 0 when the file ends first.
static int skip_demo_bytes(int count) {
    unsigned char scratch[1024];
    while (count > 0) {
        int want = count < (int)sizeof scratch ? count : (int)sizeof scratch;
        int got = read_stream(demo_in, scratch, want);
        if (got <= 0) return 0;
        count -= got;
    }
    return 1;
}

// The first up to DEMO_TEXT_BLOCK_LIMIT bytes of a payload, NUL-terminated,
// and the rest dropped. -1 when the file ends first, else 1 when the whole
// payload fitted, 0 when it was cut.
static int read_text_payload(int length, unsigned char* text) {
    int want = length < DEMO_TEXT_BLOCK_LIMIT ? length : DEMO_TEXT_BLOCK_LIMIT;
    int got = want ? read_stream(demo_in, text, want) : 0;
    text[got > 0 ? got : 0] = 0;
    if (got < want || !skip_demo_bytes(length - want)) return -1;
    return length == want;
}

// 0 when the file ended inside the payload.
static int read_state_entries(int length) {
    for (int n = length / DEMO_STATE_ENTRY_BYTES; n > 0; n--) {
        unsigned char entry[DEMO_STATE_ENTRY_BYTES];
        if (read_stream(demo_in, entry, DEMO_STATE_ENTRY_BYTES) < DEMO_STATE_ENTRY_BYTES) return 0;
        int index = entry[0];
        unsigned recorded = get_u32(entry + 1);
        // The entry has been read in full before it is dropped, so the stream stays at an entry
        // boundary.
        if (index >= playback_count || playback_slot_map[index] < 0) continue;
        int64_t tic = (int64_t)recorded + tic_offset;
        if (recorded > (unsigned)MAX_DEMO_TIC || tic < 0 || tic > MAX_DEMO_TIC) continue;
        packed_rider_state state;
        read_packed_rider_state(&state, entry + 5, PACKED_STATE_BYTES, DEMO_VERSION);
        add_state_to_history(playback_slot_map[index], &state, (int)tic);
    }
    return 1;
}

// One block; 0 when reading stops for this call.
static int play_demo_block(void) {
    unsigned char head[DEMO_BLOCK_HEAD_BYTES];
    int got = read_stream(demo_in, head, DEMO_BLOCK_HEAD_BYTES);
    if (got == 0) {
        stop_playback(nullptr);   // the end of the demo
        return 0;
    }
    if (got < DEMO_BLOCK_HEAD_BYTES) {
        stop_playback("ends inside a block");
        return 0;
    }
    // The stored value is the length XOR the previous one: after a block of 90 bytes, 119 stands
    // for 45. The first block is combined with 0 and so stored plainly.
    unsigned length = get_u32(head) ^ (unsigned)read_block_length;
    unsigned block_tic = get_u32(head + 4);
    int type = head[8];
    // The bound on demo_offset keeps the sum that advances it after the payload from overflowing.
    if (length > (unsigned)MAX_DEMO_BLOCK_BYTES || block_tic > (unsigned)MAX_DEMO_TIC ||
        demo_offset > INT32_MAX - MAX_DEMO_BLOCK_BYTES - DEMO_BLOCK_HEAD_BYTES) {
        stop_playback("is damaged");
        return 0;
    }
    int whole = 1;
    unsigned char text[DEMO_TEXT_BLOCK_LIMIT + 1];
    if (type == DEMO_STATES_BLOCK && length % DEMO_STATE_ENTRY_BYTES == 0) {
        // The first states block ties the two clocks together. A time trial keeps the world tic
        // and shifts the demo: block tic 500 at world tic 2000 gives an offset of 1500. Otherwise
        // the world tic jumps to the demo's.
        if (first_block_tic == -1) {
            first_block_tic = (int)block_tic;
            if (time_trial)
                tic_offset = race_state.current_tic - (int)block_tic;
            else
                race_state.current_tic = (int)block_tic;
        }
        whole = read_state_entries((int)length);
    } else if (type == DEMO_CONSOLE_BLOCK) {
        whole = read_text_payload((int)length, text) >= 0;
        // A demo may come from anywhere: its texts are shown as a server's are.
        if (whole) {
            clean_outside_text((char*)text);
            log_message((const char*)text);
        }
    } else if (type == DEMO_ERODE_SETTING_BLOCK) {
        int fitted = read_text_payload((int)length, text);
        whole = fitted >= 0;
        int amount;
        if (fitted == 1 && sscanf((const char*)text, "erode %d", &amount) == 1) erode_amount = amount;
    } else if (type == DEMO_GATE_BLOCK && length == (unsigned)DEMO_GATE_PAYLOAD_BYTES) {
        unsigned char gate[DEMO_GATE_PAYLOAD_BYTES];
        whole = read_stream(demo_in, gate, DEMO_GATE_PAYLOAD_BYTES) == DEMO_GATE_PAYLOAD_BYTES;
        unsigned position = get_u32(gate + 1);
        int64_t tic = (int64_t)block_tic + tic_offset;
        if (whole && gate[0] < playback_count && playback_slot_map[gate[0]] >= 0 && position <= (unsigned)INT32_MAX &&
            tic >= 0 && tic <= MAX_DEMO_TIC)
            add_recorded_gate(playback_slot_map[gate[0]], (int)tic, (int)position);
    } else if (type == DEMO_TERRAIN_EDIT_BLOCK) {
        int fitted = read_text_payload((int)length, text);
        whole = fitted >= 0;
        // An edit cut at the text limit is not applied. demo_offset still names the start of this
        // block here, as it advances after the payload.
        if (fitted == 1 && erode_applied_offset < demo_offset) {
            enqueue_erode_packet(text, (int)length);
            erode_applied_offset = demo_offset;
        }
    } else {
        // Other types, and states or gate blocks with an unfitting length, are passed over so that
        // the blocks after them can still be read.
        whole = skip_demo_bytes((int)length);
    }
    if (!whole) {
        stop_playback("ends inside a block");
        return 0;
    }
    demo_offset += (int)length + DEMO_BLOCK_HEAD_BYTES;
    read_block_length = (int)length;
    // Until a states block has set the clocks, block tics say nothing about world time, so
    // next_block_tic stays as it was and reading goes on.
    if (first_block_tic != -1) next_block_tic = (int)block_tic + tic_offset;
    return 1;
}

static void play_demo_blocks(void) {
    for (int n = 0; n < DEMO_BLOCKS_PER_FRAME; n++) {
        if (!demo_in || playback_stopped || next_block_tic - DEMO_READ_AHEAD_TICS > race_state.current_tic) return;
        if (!play_demo_block()) return;
    }
}

// ---- Versions 4 and 5: one frame of fixed-size states per tic ----

static void play_old_demo_frame(void) {
    // Riders are matched to the history slots in slot order, not through playback_slot_map, so
    // those slots must follow the header's order.
    int size = demo_state_size(demo_version);
    int frame_bytes = playback_count * size;
    unsigned char frame[MAX_RIDER_SLOTS * PACKED_STATE_BYTES];
    int got = frame_bytes ? read_stream(demo_in, frame, frame_bytes) : 0;
    if (got < frame_bytes) stop_playback(got > 0 ? "ends inside a frame" : nullptr);
    int rider = 0;
    for (int slot = 0; slot < RIDER_SLOT_COUNT && rider < playback_count; slot++) {
        if (!rider_slots[slot] || rider_slot_kinds[slot] != HISTORY_RIDER) continue;
        packed_rider_state state;
        // After a short read the riders whose state arrived whole are still used: at 100 bytes
        // each, 250 bytes serve two of three. The others get no state and a silent engine.
        int read = (rider + 1) * size <= got &&
                   read_packed_rider_state(&state, frame + rider * size, size, demo_version);
        if (read) add_state_to_history(slot, &state, next_block_tic);
        race_hooks.set_engine_audible(slot, read ? 1.0f : 0.0f);
        rider++;
    }
    next_block_tic++;
}

static void play_old_demo_frames(void) {
    int tic = race_state.current_tic;
    if (next_block_tic - OLD_DEMO_READ_AHEAD_TICS > tic) return;
    // The first frame is laid on the current tic, as old frames carry no tic of their own.
    if (first_block_tic == -1) {
        first_block_tic = 0;
        next_block_tic = tic;
    }
    int frame_tic;
    // Reads up to and including tic + OLD_DEMO_READ_AHEAD_TICS. With a read-ahead of 3 at tic 100
    // the first call reads frames 100 to 103, and each later tic then needs one more.
    do {
        if (playback_stopped) return;
        frame_tic = next_block_tic;
        play_old_demo_frame();
    } while (frame_tic <= tic + OLD_DEMO_READ_AHEAD_TICS - 1);
}

void play_demo_frame(void) {
    // A stopped demo keeps demo_in open, so testing the stream alone would not be enough.
    if (!demo_in || playback_stopped) return;
    if (demo_version == DEMO_VERSION)
        play_demo_blocks();
    else
        play_old_demo_frames();
}
