// Demos: a race recorded into a ".kvdemo" file and played back from it.
// The recorder keeps the local riders' and robots' states every fourth tic
// and writes them in blocks every sixteenth; the race-server client adds the
// server's console texts, erode settings and terrain edits to the same block
// chain. Playback feeds the recorded states into the state history, so the
// demo's riders are shown exactly like remote riders online. Version 6 is
// written; versions 4 to 6 are read.
//
// Version 6, a text header and then raw blocks. Every number in the blocks
// is an unsigned little-endian integer.
//
//   line 1   "KV06 <riders> <time limit> <laps> <start tic>\n" (decimal;
//            tics, the time limit 0 for a race of laps)
//   line 2   the track folder, a data name without "@", and "\n"
//   per recorded rider, in slot order (its place in this list is its
//   rider index in the demo):
//            "<bike>|<rider skin>|<bike skin>|<wheel skin>|<helmet skin>\n"
//            "<number text>\n" "<rider name>\n" "\n"
//            an absent text is written empty, and line feeds (and, in
//            the bike line, bars) in a text as spaces; the reader reads
//            an empty text as absent, keeps 3 characters of the number
//            text and skips any further lines up to the empty one
//   blocks, back to back up to the end of the file:
//     bytes 0-3   payload length XOR the payload length of the block before
//                 (0 before the first block), so a reader must walk the chain
//                 from the first block on
//     bytes 4-7   tic
//     byte  8     type
//     bytes 9..   payload, of the decoded length
//   types:
//     1  rider states, entries of 44 bytes: byte 0 the rider index, bytes
//        1-4 the state's tic, bytes 5-43 the 39-byte packed rider state
//     2  a server console text, without terminator (1023 bytes shown at most)
//     3  the erode setting, the text "erode <amount>"
//     5  one erode packet (a terrain edit) as the server relayed it
//     6  a gate passed: byte 0 the rider index, bytes 1-4 the position in
//        the race's gate sequence; the block's tic is the tic it was passed.
//        A played rider passes its gates at these tics: its shown states
//        are packed and sampled, and a crossing test on them can fall a tic
//        either side of the live one. A demo without them (older ones) has
//        its riders' gates found by the crossing test.
//     any other type is skipped
//
// Versions 4 and 5: the same first line with "KV04" or "KV05", where the
// start tic may be missing (14 s, 1792 tics, then); per rider only the bike
// line and the number line; then no blocks but, from the first tic played
// on, one state per demo rider per tic in rider order: 26 bytes (the old
// packed form) in version 4, 39 bytes in version 5.
//
// A demo comes from outside: every count, length, tic and rider index is
// bounded before use, and a damaged or truncated demo stops playing with a
// message instead of reading past what it holds.
#pragma once

#include "race/race_state.h"
#include "sim/packed_state.h"

struct stream;

static const int DEMO_VERSION = 6;           // the version written

static const int DEMO_LINE_SIZE = 1024;          // a header line with its line feed and NUL
static const int DEMO_NUMBER_CHARS = 3;          // number text kept from a demo
static const int DEMO_BLOCK_HEAD_BYTES = 9;
static const int DEMO_STATE_ENTRY_BYTES = 44;    // rider index, tic, packed state
static const int DEMO_TEXT_BLOCK_LIMIT = 1023;   // payload bytes read of a text or erode block
static const int DEMO_STATE_INTERVAL = 4;        // tics between two sampled states
static const int DEMO_BLOCK_INTERVAL = 16;       // tics between two written state blocks
static const int DEMO_READ_AHEAD_TICS = 64;      // version 6: tics of states read ahead of the clock
static const int DEMO_BLOCKS_PER_FRAME = 128;    // version 6: blocks read at most per call
static const int OLD_DEMO_READ_AHEAD_TICS = 8;   // versions 4 and 5
static const int DEFAULT_DEMO_START_SECONDS = 14;
static const int MAX_DEMO_BACKUPS = 100;
static const int MAX_DEMO_TIC = 0x3fffffff;      // a block or state tic above this is damage
// The longest payload a recorder writes: every slot's full pending ring.
static const int MAX_DEMO_BLOCK_BYTES = MAX_RIDER_SLOTS * 128 * DEMO_STATE_ENTRY_BYTES;

enum demo_block_type {
    DEMO_STATES_BLOCK = 1,
    DEMO_CONSOLE_BLOCK = 2,
    DEMO_ERODE_SETTING_BLOCK = 3,
    DEMO_TERRAIN_EDIT_BLOCK = 5,
    DEMO_GATE_BLOCK = 6
};
static const int DEMO_GATE_PAYLOAD_BYTES = 5;    // rider index, gate position
static const int PLAYBACK_GATE_EVENTS = 16;      // gates read ahead per played rider, at most

// One rider of the demo being played, from its header. Texts are interned,
// none where the demo has none.
struct playback_rider {
    const char* bike_name;
    const char* rider_skin;
    const char* bike_skin;
    const char* wheel_skin;
    const char* helmet_skin;
    const char* rider_name;                   // version 6 only
    char        number_text[DEMO_NUMBER_CHARS + 1];
};

// Recording, for one race (or one time-trial lap).
extern stream* demo_out;            // the demo being written; none when not recording
extern int     last_block_length;   // payload length of the last block written; 0 at the start of a file
extern char    demo_save_name[DEMO_LINE_SIZE];   // "namedemo" name the recording is saved under; empty: none
extern int     demo_backups;        // numbered copies of the default demo kept, 0..100 (a setting row)

// Playback, from the reset that opened the demo to the next reset.
extern stream*        demo_in;        // the demo being played back; none when no demo plays
extern const char*    demo_file_name; // the demo chosen to play; none: the default choice
extern int            demo_version;   // version read from demo_in's header: 4, 5 or 6
extern int            playback_count; // riders of the demo, 0..160; 0 when not playing
extern const char*    demo_track;     // track folder the demo names, interned; none
extern playback_rider playback_riders[MAX_RIDER_SLOTS];
extern int            playback_slot_map[MAX_RIDER_SLOTS];   // demo rider index -> rider slot; -1 none
extern int            read_block_length;     // payload length of the last block read
extern int            next_block_tic;        // last block's tic plus tic_offset; 1 after opening
extern int            first_block_tic;       // tic of the first state block; -1 before it
extern int            tic_offset;            // tics added to recorded tics: a time-trial ghost's start
extern int            demo_offset;           // file offset of the next block
extern int            header_length;         // bytes of the header: where the blocks begin
extern int            erode_applied_offset;  // terrain edits up to this offset were applied
extern int            playback_stopped;      // 1 once damage or the end stopped reading; a seek back clears it
extern int            playback_gates_recorded;   // 1 once the demo showed a gate block: its riders replay their gates

int get_playback_state_version(void);   // demo_version while a demo plays, else CURRENT_STATE_VERSION
// The next gate the played rider of the slot passed at or before tic, oldest
// first; 1 with its position, 0 when none is due.
int take_recorded_gate(int slot, int tic, int* position);
// Forgets the gates read ahead, and drops those at or before floor_tic
// when they are read again: after a seek back the riders' progress already
// holds them.
void restart_recorded_gates(int floor_tic);
int demo_state_size(int version);       // bytes of one state: 4 -> 26, 5 -> 39, others 0

// Opens "@demos/default.kvdemo" (in a time trial the track's
// "lastlap.kvdemo") and writes the header; when the file cannot be opened
// nothing is recorded, silently. The file on disk changes only at the end.
void begin_demo_recording(void);
// Samples the recorded riders' states every fourth tic and writes the
// pending ones every sixteenth; flush does both now.
void record_demo_frame(int flush);
// The recorded riders' pending history entries, oldest first per rider, as
// one state block stamped with tic; nothing when none is pending.
void write_pending_demo_states(int tic);
// Closes the recording. Once the new default demo is whole the numbered
// copies move up, it replaces the old one, and a "namedemo" name takes it;
// a recording that did not reach the disk changes none of those files.
// 1 when the recording was saved whole; 0 when none was being made.
int  end_demo_recording(void);
// One block into the recording's chain, when recording; for the blocks the
// race-server client keeps. 1 when written.
int  write_demo_block(int type, int tic, const void* payload, int length);
// Whether a slot of that kind is recorded: offline local riders and
// robots; online while racing every rider; while only watching, remote
// riders and robots.
int  is_recorded_kind(int kind);
// Registers the demo_backups row (core/setting_rows.h).
void register_demo_settings(void);

// 1 when the demo was opened and its header read; the header's start tic,
// time limit and laps then replace the race's. 0 when it cannot be opened
// or its header is malformed, the tables cleared.
int  open_demo_playback(void);
// Reads the blocks (or, for versions 4 and 5, the frames) due by the race's
// current tic into the state history and the erode queue.
void play_demo_frame(void);
// Closes the played demo; no demo plays afterwards.
void close_demo_playback(void);
