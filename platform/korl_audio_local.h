// What the audio drivers and the software mixer share inside the platform
// library: the table of driver operations, the samples a sound shares with
// its clones, and the mixer.
#pragma once
#include "platform/korl_audio.h"

#include <stdint.h>

// The sixteen operations every driver offers, in this order. The system
// keeps one pointer to the current table.
struct audio_driver {
    const char* name;
    korl_audio*          (*open)(korl_window* window);
    korl_audio*          (*open_readback)(korl_window* window, int rate, int frames);
    void                 (*close)(korl_audio* audio);
    int                  (*update)(korl_audio* audio);
    const unsigned char* (*render)(korl_audio* audio);
    korl_sound*          (*create_sound)(korl_audio* audio, int length, const unsigned char* samples, int rate);
    korl_sound*          (*clone_sound)(korl_sound* sound);
    void                 (*free_sound)(korl_sound* sound);
    int                  (*play)(korl_sound* sound);
    int                  (*stop)(korl_sound* sound);
    int                  (*set_rate)(korl_sound* sound, int rate);
    int                  (*set_volume)(korl_sound* sound, int volume);
    int                  (*set_pan)(korl_sound* sound, int pan);
    int                  (*set_loop)(korl_sound* sound, int loop);
    int                  (*get_position)(korl_sound* sound);
    int                  (*write)(korl_sound* sound, int length, const unsigned char* bytes, int offset);
};

// The sound libraries below SDL (ALSA above all) report a missing device
// themselves, a page of lines on standard error for every attempt. While a
// driver looks for its device and opens it, standard error points at
// /dev/null; the driver's own log lines go to the log as ever.
int  quiet_standard_error(void);           // the saved descriptor, or -1 when nothing changed
void restore_standard_error(int saved);

extern const audio_driver DSOUND_DRIVER;
extern const audio_driver WAVEOUT_DRIVER;
extern const audio_driver READBACK_DRIVER;

const int SILENT_SAMPLE = 128;
const int DEFAULT_SOUND_CHANNELS = 16;   // "sound-channels": voices the mixer lets play
const int DEFAULT_SOUND_RATE = 22050;    // "sound-rate", and the DirectSound default rate

// The samples of a sound and its clones; the last release frees them.
struct sound_data {
    int            references;
    int            length;    // bytes, at least 1
    unsigned char* samples;   // unsigned 8-bit mono
};

sound_data* create_sound_data(int length);   // count 1, samples silent; none when out of memory
void        release_sound_data(sound_data* data);
// Copies length (<= ring_length) bytes into a ring starting at offset
// (0 <= offset < ring_length), continuing at its start past the end.
void        copy_into_ring(unsigned char* ring, int ring_length, int offset, const unsigned char* bytes, int length);

// Hundredths of a decibel for a linear value 0..0x7fff (-10000 .. 0).
int get_db_value(int linear);

// The mixer of one driver. The accumulators hold one signed sum per frame
// of a block; the right one only in stereo.
struct mixer_block {
    void*    output;        // frames * channels bytes, or 16-bit values
    int32_t* left;
    int32_t* right;
    int      voice_limit;   // entries heard at once, loudest first
    int      stereo;        // 1 or 0
    int      output_rate;   // frames per second
    int      frames;        // per block
    int      sixteen_bit;   // 1: signed 16-bit output, else unsigned 8-bit
};

const int MIXER_LEVELS = 32;   // loudness levels per channel; 0 is silent

enum mixer_sound_flag : unsigned {
    MIXER_LOOP    = 1,
    MIXER_PLAYING = 2,    // the entries are linked into the level lists
    MIXER_STEREO  = 4,
    MIXER_RESTART = 8,    // play from the start at the next zero crossing
    MIXER_STOP    = 16,   // stop at the next zero crossing
};

struct mixer_sound;

// One channel of a voice, linked at the head of the list of its level.
struct mixer_entry {
    mixer_sound* sound;
    mixer_entry* next;
    mixer_entry* previous;
    int          position;         // offset of the current sample
    uint32_t     fraction;         // of a sample, one sample = 2^32
    int          level;            // 0..31
    int          previous_level;   // used in the last block
};

struct mixer_sound {
    mixer_entry left;
    mixer_entry right;          // only in a stereo mixer
    int         output_rate;    // the block's, frames per second
    int         play_rate;      // samples consumed per second, at least 1
    int         volume;         // 0..0x7fff
    int         pan;            // -0x8000..0x7fff
    unsigned    flags;          // mixer_sound_flag
    sound_data* data;
};

korl_sound* create_mixer_sound(mixer_block* block, int length, const unsigned char* samples, int rate);  // none when out of memory or empty
korl_sound* clone_mixer_sound(korl_sound* sound);
void        free_mixer_sound(korl_sound* sound);
int         play_mixer_sound(korl_sound* sound);
int         stop_mixer_sound(korl_sound* sound);
int         set_mixer_sound_rate(korl_sound* sound, int rate);
int         set_mixer_sound_volume(korl_sound* sound, int volume);
int         set_mixer_sound_pan(korl_sound* sound, int pan);
int         set_mixer_sound_loop(korl_sound* sound, int loop);
int         get_mixer_sound_position(korl_sound* sound);   // 0 when not playing or restarting
int         write_mixer_sound(korl_sound* sound, int length, const unsigned char* bytes, int offset);
void        mix_block(mixer_block* block);                 // one block into the output buffer
// The contribution of a sample byte at a level (0 at level 0).
int         get_mixer_contribution(int level, int sample);

// Shared by the operations of drivers that have nothing to do there.
int                  update_audio_nothing(korl_audio* audio);   // 1
const unsigned char* render_audio_nothing(korl_audio* audio);   // none
korl_audio*          open_audio_nothing(korl_window* window);
korl_audio*          open_readback_nothing(korl_window* window, int rate, int frames);
