// A small DirectSound-like layer over one SDL audio device: one buffer of
// unsigned 8-bit mono samples per sound, each with its own volume and pan
// in hundredths of a decibel, frequency, loop flag and play cursor, mixed
// into the device's signed 16-bit stereo stream in its callback.
//
// Every call that touches a buffer locks the device, so the callback never
// sees a buffer half-changed. Duplicates share the samples of the original.
#pragma once

struct ds_device;
struct ds_buffer;

enum ds_buffer_caps : unsigned {
    DS_CAPS_STATIC            = 1,
    DS_CAPS_CTRL_PAN          = 2,
    DS_CAPS_CTRL_VOLUME       = 4,
    DS_CAPS_CTRL_FREQUENCY    = 8,
};

const unsigned DS_PLAY_LOOPING = 1;

const int DS_DEVICE_RATE      = 22050;    // frames per second of the device stream
const int DS_VOLUME_MIN       = -10000;   // hundredths of a dB: silence
const int DS_VOLUME_MAX       = 0;
const int DS_PAN_LEFT         = -10000;   // the right side is silent
const int DS_PAN_RIGHT        = 10000;
const int DS_FREQUENCY_MIN    = 100;      // samples per second
const int DS_FREQUENCY_MAX    = 200000;
const int DS_FREQUENCY_ORIGINAL = 0;      // set frequency: back to the buffer's own

ds_device* ds_create_device(void);               // none when SDL has no usable output
void       ds_release_device(ds_device* device); // its buffers are released first

// None for a length below 1, a frequency out of range or no memory.
ds_buffer* ds_create_buffer(ds_device* device, int length, int frequency, unsigned caps);
ds_buffer* ds_duplicate_buffer(ds_buffer* buffer);   // same samples, stopped at 0 dB, centred
void       ds_release_buffer(ds_buffer* buffer);

// Locks length bytes from offset; past the end the second region goes on
// at the start (none and 0 otherwise). 0 for offset outside the buffer or
// length outside 1..buffer length. Unlock after every successful lock.
int  ds_lock_buffer(ds_buffer* buffer, int offset, int length,
                    unsigned char** region1, int* length1, unsigned char** region2, int* length2);
void ds_unlock_buffer(ds_buffer* buffer);

int ds_play_buffer(ds_buffer* buffer, unsigned flags);        // 1
int ds_stop_buffer(ds_buffer* buffer);                        // 1
int ds_set_buffer_position(ds_buffer* buffer, int position);  // 0 outside the buffer
int ds_get_buffer_position(ds_buffer* buffer, int* play_cursor);  // 1
int ds_set_buffer_frequency(ds_buffer* buffer, int frequency);    // 0 without frequency control or out of range
int ds_set_buffer_volume(ds_buffer* buffer, int hundredths_db);   // 0 without volume control or out of range
int ds_set_buffer_pan(ds_buffer* buffer, int hundredths_db);      // 0 without pan control or out of range

// What the callback does: mixes frames stereo frames of every playing
// buffer into out and moves their cursors. Called with the device locked.
void ds_mix_device(ds_device* device, short* out, int frames);

// The DirectSound driver's records behind korl_audio and korl_sound.
struct sound_data;

struct dsound_audio {
    ds_device* device;
};

struct dsound_sound {
    dsound_audio* driver;
    ds_buffer*    buffer;
    sound_data*   data;     // a copy of the samples; shared with the clones
    int           volume;   // 0..0x7fff
    int           pan;      // -0x7fff..0x7fff
    unsigned      flags;    // DSOUND_LOOP
};

const unsigned DSOUND_LOOP = 1;   // takes effect at the next play
