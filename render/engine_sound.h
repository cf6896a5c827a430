// Engine sounds: every rider's engine is synthesised once per drawn frame
// from an engine sound description (short recorded waveforms by engine speed
// and load, a per-firing speed modulation and a pipe resonator) into a
// looping 8-bit voice that runs a tenth of a second behind the synthesis.
//
// A description comes from a ".braap" text file found from the bike skin's
// name, which may name a "SOUNDTABLE" file of waveforms kept as raw 16-bit
// samples; without a file one of three built-in descriptions is used. The
// frame's pitch (Doppler), volume (distance and settings) and pan follow the
// camera, the listener.
#pragma once

#include "core/setting_rows.h"
#include "gfx/view.h"

struct korl_sound;
struct rider_slot;
struct stream;

static const int   ENGINE_RING_SIZE       = 32768;     // samples of the ring and of the voice
static const int   ENGINE_RING_MASK       = ENGINE_RING_SIZE - 1;
static const int   ENGINE_SAMPLE_RATE     = 44100;     // synthesis, samples per second
static const int   ENGINE_LEAD_SAMPLES    = 4410;      // how far the synthesis runs ahead of playback
static const int   ENGINE_MAX_FRAME_SAMPLES = 8820;    // new samples per rider per frame, at most
static const int   ENGINE_START_WRITE     = 11025;     // write position of a new record
static const int   PIPE_TAP_COUNT         = 16;
static const int   ENGINE_VOICE_COUNT     = 4;
static const int   MAX_MODULATION_STEPS   = 100;       // bias and scale lists
static const int   BRAAP_LINE_SIZE        = 1024;
static const float SPEED_OF_SOUND         = 1140.63f;  // ft/s
static const float ENGINE_RING_LIMIT      = 16.0f;     // ring values stay in -16..16
static const int   MAX_SOUND_TABLE_SIDE   = 4096;      // rows or columns of a table file, at most
static const int   MAX_SOUND_TABLE_CELLS  = 65536;
static const int   MAX_REMAP_ENTRIES      = 65536;     // per cell
static const int   MAX_SOUND_SAMPLE_BYTES = 1 << 23;   // a raw sample file, at most (4M samples)
static const int   ENGINE_SOUND_COUNT     = 160;       // one per rider slot

// A raw sample file, read once per run and shared by every cell naming it.
struct sound_sample {
    const char* path;       // interned
    float*      samples;    // -1..1
    int         count;      // at least 1
};

struct sound_table_cell {
    const float* samples;     // the cell's sample file
    int          count;       // samples, at least 1
    int          cycles;      // engine cycles the samples hold, at least 1
    int*         remap;       // cycle to play at each firing, each 0..cycles-1; none = in order
    int          remap_count;
    float        row_key;     // rpm
    float        column_key;  // load 0..1
};

// Waveforms by engine speed (rows, rpm ascending) and load (columns, 0..1
// ascending); cells row-major. Tables read from files are cached by name
// and shared until shut-down.
struct sound_table {
    const char*       name;     // the text after "soundtable"; interned
    int               rows, columns;   // each at least 1
    float*            row_keys;
    float*            column_keys;
    sound_table_cell* cells;
};

struct engine_sound_desc {
    const sound_table* table;
    float firings_per_revolution;    // 0.5 four-strokes, 1.0 two-strokes
    float low_torque, high_torque;   // lbf*ft mapped to load 0 and load 1
    float minimum_rpm;               // lower bound of the per-firing engine speed
    int   tap_delays[PIPE_TAP_COUNT];   // ring read offsets: 32768 minus the there-and-back travel in samples
    float tap_gains[PIPE_TAP_COUNT];
    float bias[MAX_MODULATION_STEPS];   // rpm added at successive firings, cyclically
    int   bias_count;                   // 1..100 once loaded
    float scale[MAX_MODULATION_STEPS];  // factor on the rpm at successive firings, cyclically
    int   scale_count;
};

// One waveform voice, restarted at every firing on one cycle of a cell.
struct engine_voice {
    const float* samples;
    int          last;       // index of the cell's last sample: reads past it repeat it
    float        weight;
    unsigned     position;   // sample index with 10 fraction bits
    unsigned     step;       // per output sample, 10 fraction bits
};

struct engine_sound {
    korl_sound*       voice;        // looping 32768-sample output; none without audio
    engine_sound_desc description;
    float             ring[ENGINE_RING_SIZE];   // synthesised samples, -16..16
    float             firing_rate;      // firings per second of the current engine cycle
    float             audible_factor;   // 1 or 0, set per frame by demo playback
    float             previous_rpm;     // engine speed at the end of the previous frame
    int               write_position;   // next ring index to synthesise
    unsigned          phase;            // firing phase, 2^24 units per firing
    unsigned          phase_step;
    unsigned          firing_count;
    engine_voice      voices[ENGINE_VOICE_COUNT];
};

extern engine_sound   engine_sounds[ENGINE_SOUND_COUNT];   // by rider slot
extern setting_slider volume;        // "Volume" 0..10; both rows in render_settings.cpp
extern setting_slider comp_volume;   // "Competitor Volume" 0..10

// Sets up one record: a new looping voice when audio is open (an old one is
// freed first), the synthesis state, and the description for the slot's
// bike class, replaced from the ".braap" file found from the file name (the
// bike skin's name when none). Slot and file name may be none.
void  load_engine_sound(engine_sound* sound, const rider_slot* slot, const char* file_name);
void  free_engine_sound(engine_sound* sound);   // frees the voice; the record stays silent
// The class default ".braap" of the slot's bike, opened for reading; none
// for another class, no slot or no file.
stream* open_default_braap(const rider_slot* slot);
// Spreads taps first..last (clamped to 0..15) over the pipe; other taps keep their values.
void  set_pipe_taps(engine_sound_desc* description, float length, float spread, float gain, int first, int last);
// The table of that name from the cache, else read from its file and
// cached; none with log lines when the file is missing or malformed.
const sound_table* get_sound_table(const char* name);
void  free_sound_tables(void);   // every cached table, sample and remap list; at shut-down

// Synthesises count (0..8820) samples from the write position on, the
// engine speed moving from the previous rpm to rpm over them.
void  synthesize_engine_sound(engine_sound* sound, float rpm, float load, int count);
// The ratio of heard to emitted frequency, 1/8 at the most extreme approach.
float compute_doppler_factor(const float listener_position[3], const float listener_velocity[3],
                             const float source_position[3], const float source_velocity[3]);

// Pitch, volume and pan of a source heard from the listener.
struct sound_placement {
    float doppler;       // compute_doppler_factor
    float attenuation;   // at least 1: distance falloff that the volume is divided by
    float pan;           // -1..1, along the listener's right axis; 0 when on top of it
};
sound_placement place_sound(const float source_position[3], const float source_velocity[3]);

// The frame's engine and script sounds at a master gain (0 paused or in the
// editor, 1 in the race, 0 or 0.25 behind a menu).
void  update_engine_sounds(float master_gain);
// The frame loop's master gain: silent while paused or in the editor; behind
// a menu silent while a locally controlled rider is viewed (the race stands
// still), else a quarter; full with no menu open.
float get_master_sound_gain(int paused_or_editor, int menu_open, int local_view);

// Points race control's sound hooks at the engine sounds by rider slot and
// at the script sound table.
void  install_sound_hooks(void);
