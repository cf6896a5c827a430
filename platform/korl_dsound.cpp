// The DirectSound-like buffers over one SDL audio device.
//
// A buffer's volume and pan become one linear gain per side (65536 = 0 dB):
// the volume attenuates both sides, a negative pan attenuates the right
// side and a positive one the left, and -10000 is silence. The cursor steps
// through the samples in 32.32 fixed point at frequency / device rate.
#include "platform/korl_dsound_local.h"

#include <SDL.h>

#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Header and sample bytes share one allocation, so a single free drops both. The length is fixed
// at creation, which lets callers check offsets against it before taking the device lock.
struct ds_samples {
    int           references;   // the buffer and its duplicates
    int           length;
    unsigned char bytes[];
};

// A node in the device's doubly linked list; a null previous marks the head. The gains are derived
// from volume and pan, so whoever changes either must call update_gains under the same lock.
struct ds_buffer {
    ds_device*  device;
    ds_buffer*  next;
    ds_buffer*  previous;
    ds_samples* samples;
    unsigned    caps;
    int         frequency;
    int         original_frequency;
    int         volume;        // hundredths of a dB
    int         pan;
    int         gain_left;     // 65536 = 0 dB
    int         gain_right;
    bool        playing;
    bool        looping;
    // The high 32 bits index the sample and the low 32 hold the fraction. It must stay below
    // length << 32, because mix_buffer reads the sample before testing for the end.
    uint64_t    cursor;        // 32.32 samples
};

struct ds_device {
    SDL_AudioDeviceID id;
    ds_buffer*        buffers;
};

static const int MIX_CHUNK = 256;   // frames summed at a time in the callback

static void mix_callback(void* user, Uint8* stream, int length) {
    // The length arrives in bytes and a stereo 16-bit frame takes 4, so 2048 bytes are 512 frames.
    // SDL holds the device lock during the callback.
    ds_mix_device((ds_device*)user, (short*)stream, length / (int)(2 * sizeof(short)));
}

ds_device* ds_create_device(void) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return nullptr;
    ds_device* device = (ds_device*)calloc(1, sizeof(ds_device));
    if (!device) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = DS_DEVICE_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = mix_callback;
    want.userdata = device;
    // With no allowed changes, SDL converts to the hardware's format itself, so the callback can
    // rely on 16-bit stereo at DS_DEVICE_RATE.
    device->id = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!device->id) {
        free(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // SDL opens devices paused; the callback starts running here, with an empty buffer list that
    // mixes to silence.
    SDL_PauseAudioDevice(device->id, 0);
    return device;
}

void ds_release_device(ds_device* device) {
    if (!device)
        return;
    SDL_CloseAudioDevice(device->id);   // the callback has ended when this returns
    // Each release unlinks the head, which moves the loop on to the next buffer.
    while (device->buffers)
        ds_release_buffer(device->buffers);
    free(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

static int get_gain(int hundredths_db) {
    // Volume plus pan can fall to -20000, hence the <=. Without this test -10000 would give 0.66,
    // which rounds to 1 and not to silence.
    if (hundredths_db <= DS_VOLUME_MIN)
        return 0;
    // 2000 hundredths are 20 dB, a factor of ten in amplitude: -600 gives 32846 and -2000 gives
    // 6554.
    return (int)lround(65536.0 * pow(10.0, hundredths_db / 2000.0));
}

// Pan only ever lowers one side. Volume -600 with pan 2000 gives the left get_gain(-2600) = 3285
// and leaves the right at 32846.
static void update_gains(ds_buffer* b) {
    b->gain_left = get_gain(b->volume + (b->pan > 0 ? -b->pan : 0));
    b->gain_right = get_gain(b->volume + (b->pan < 0 ? b->pan : 0));
}

static ds_buffer* make_buffer(ds_device* device, ds_samples* samples, unsigned caps, int frequency) {
    ds_buffer* b = (ds_buffer*)calloc(1, sizeof(ds_buffer));
    if (!b)
        return nullptr;
    b->device = device;
    b->samples = samples;
    b->caps = caps;
    b->frequency = frequency;
    b->original_frequency = frequency;
    // calloc left volume and pan at 0, so both gains become 65536 here. This comes before linking,
    // as the callback can see the buffer once it is in the list.
    update_gains(b);
    SDL_LockAudioDevice(device->id);
    b->next = device->buffers;
    if (b->next)
        b->next->previous = b;
    device->buffers = b;
    SDL_UnlockAudioDevice(device->id);
    return b;
}

ds_buffer* ds_create_buffer(ds_device* device, int length, int frequency, unsigned caps) {
    if (length < 1 || frequency < DS_FREQUENCY_MIN || frequency > DS_FREQUENCY_MAX)
        return nullptr;
    ds_samples* samples = (ds_samples*)malloc(sizeof(ds_samples) + (size_t)length);
    if (!samples)
        return nullptr;
    samples->references = 1;
    samples->length = length;
    // 128 is the midpoint of unsigned 8-bit samples, so a buffer played before it is filled is
    // silent.
    memset(samples->bytes, 128, (size_t)length);
    ds_buffer* b = make_buffer(device, samples, caps, frequency);
    if (!b)
        free(samples);
    return b;
}

ds_buffer* ds_duplicate_buffer(ds_buffer* original) {
    ds_buffer* b = make_buffer(original->device, original->samples, original->caps, original->frequency);
    // The count rises only once the duplicate exists, so a failed one leaves the original's
    // samples with the right number of owners.
    if (b)
        original->samples->references++;
    return b;
}

void ds_release_buffer(ds_buffer* b) {
    if (!b)
        return;
    ds_device* device = b->device;
    SDL_LockAudioDevice(device->id);
    if (b->previous)
        b->previous->next = b->next;
    else
        device->buffers = b->next;
    if (b->next)
        b->next->previous = b->previous;
    SDL_UnlockAudioDevice(device->id);
    // Once unlinked, the buffer is out of the callback's reach, so freeing needs no lock. The
    // samples go with the last buffer that shares them.
    if (--b->samples->references == 0)
        free(b->samples);
    free(b);
}

int ds_lock_buffer(ds_buffer* b, int offset, int length,
                   unsigned char** region1, int* length1, unsigned char** region2, int* length2) {
    int size = b->samples->length;
    if (offset < 0 || offset >= size || length < 1 || length > size)
        return 0;
    // The device stays locked on return, holding off the callback until ds_unlock_buffer. The
    // failure above returns before locking, so it must not be followed by an unlock.
    SDL_LockAudioDevice(b->device->id);
    // In a buffer of 1000, offset 900 and length 300 give a first region of 100 bytes and a second
    // of 200 from the start.
    int first = size - offset < length ? size - offset : length;
    *region1 = b->samples->bytes + offset;
    *length1 = first;
    *region2 = first < length ? b->samples->bytes : nullptr;
    *length2 = length - first;
    return 1;
}

void ds_unlock_buffer(ds_buffer* b) {
    SDL_UnlockAudioDevice(b->device->id);
}

int ds_play_buffer(ds_buffer* b, unsigned flags) {
    SDL_LockAudioDevice(b->device->id);
    // The cursor is left alone, so a stopped buffer resumes where it was; to restart it, set the
    // position to 0 first.
    b->playing = true;
    b->looping = flags & DS_PLAY_LOOPING;
    SDL_UnlockAudioDevice(b->device->id);
    return 1;
}

int ds_stop_buffer(ds_buffer* b) {
    SDL_LockAudioDevice(b->device->id);
    b->playing = false;
    SDL_UnlockAudioDevice(b->device->id);
    return 1;
}

int ds_set_buffer_position(ds_buffer* b, int position) {
    if (position < 0 || position >= b->samples->length)
        return 0;
    SDL_LockAudioDevice(b->device->id);
    b->cursor = (uint64_t)position << 32;
    SDL_UnlockAudioDevice(b->device->id);
    return 1;
}

int ds_get_buffer_position(ds_buffer* b, int* play_cursor) {
    SDL_LockAudioDevice(b->device->id);
    *play_cursor = (int)(b->cursor >> 32);
    SDL_UnlockAudioDevice(b->device->id);
    return 1;
}

int ds_set_buffer_frequency(ds_buffer* b, int frequency) {
    if (!(b->caps & DS_CAPS_CTRL_FREQUENCY))
        return 0;
    // This has to precede the range check, since DS_FREQUENCY_ORIGINAL is 0 and would be refused
    // as below the minimum.
    if (frequency == DS_FREQUENCY_ORIGINAL)
        frequency = b->original_frequency;
    if (frequency < DS_FREQUENCY_MIN || frequency > DS_FREQUENCY_MAX)
        return 0;
    SDL_LockAudioDevice(b->device->id);
    b->frequency = frequency;
    SDL_UnlockAudioDevice(b->device->id);
    return 1;
}

int ds_set_buffer_volume(ds_buffer* b, int hundredths_db) {
    if (!(b->caps & DS_CAPS_CTRL_VOLUME) || hundredths_db < DS_VOLUME_MIN || hundredths_db > DS_VOLUME_MAX)
        return 0;
    SDL_LockAudioDevice(b->device->id);
    b->volume = hundredths_db;
    update_gains(b);
    SDL_UnlockAudioDevice(b->device->id);
    return 1;
}

int ds_set_buffer_pan(ds_buffer* b, int hundredths_db) {
    if (!(b->caps & DS_CAPS_CTRL_PAN) || hundredths_db < DS_PAN_LEFT || hundredths_db > DS_PAN_RIGHT)
        return 0;
    SDL_LockAudioDevice(b->device->id);
    b->pan = hundredths_db;
    update_gains(b);
    SDL_UnlockAudioDevice(b->device->id);
    return 1;
}

// Adds up to frames frames of the buffer; a buffer that ends without
// looping stops with its cursor back at the start.
static void mix_buffer(ds_buffer* b, int32_t* acc, int frames) {
    const unsigned char* bytes = b->samples->bytes;
    uint64_t end = (uint64_t)b->samples->length << 32;
    // At 11025 Hz the step is half a sample, so each is used twice; at 200000 Hz it is about 9.07
    // and samples are skipped.
    uint64_t step = ((uint64_t)b->frequency << 32) / DS_DEVICE_RATE;
    for (int i = 0; i < frames; i++) {
        // Centres the byte and widens it to 16 bits: 0 becomes -32768, 128 becomes 0 and 255
        // becomes 32512.
        int v = (bytes[b->cursor >> 32] - 128) * 256;
        acc[2 * i] += (int32_t)(((int64_t)v * b->gain_left) >> 16);
        acc[2 * i + 1] += (int32_t)(((int64_t)v * b->gain_right) >> 16);
        b->cursor += step;
        if (b->cursor >= end) {
            if (!b->looping) {
                b->playing = false;
                b->cursor = 0;
                return;
            }
            // The remainder keeps the fraction, so loops don't drift. One step may also pass a
            // short buffer several times: with length 4, 3.5 + 9.07 wraps to 0.57.
            b->cursor %= end;
        }
    }
}

void ds_mix_device(ds_device* device, short* out, int frames) {
    int32_t acc[2 * MIX_CHUNK];
    for (int done = 0; done < frames; done += MIX_CHUNK) {
        // 600 frames are mixed as 256, 256 and 88, which keeps the accumulator a small fixed array
        // on the stack.
        int count = frames - done < MIX_CHUNK ? frames - done : MIX_CHUNK;
        memset(acc, 0, sizeof(int32_t) * 2 * (size_t)count);
        for (ds_buffer* b = device->buffers; b; b = b->next)
            if (b->playing)
                mix_buffer(b, acc, count);
        for (int i = 0; i < 2 * count; i++) {
            int32_t v = acc[i];
            // Clipping waits until all buffers are summed, so 30000 + 10000 - 20000 comes out as
            // 20000, while 40000 is held at 32767.
            out[2 * done + i] = (short)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
        }
    }
}
