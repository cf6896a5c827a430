// The DirectSound driver: one buffer per sound on the DirectSound-like
// layer, which mixes in the device's own thread. Runs on the caller's thread.
//
// The game's volume (0..0x7fff) and pan (-0x7fff..0x7fff) are linear; the
// buffers take hundredths of a decibel. A centred sound is attenuated by
// about 6 dB so that a hard pan, which sends everything to one side, is no
// louder in total.
#include "platform/korl_audio_local.h"
#include "platform/korl_dsound_local.h"

#include <stdlib.h>
#include <string.h>

// The public handle is the driver's own struct under another type, so only sounds made by this
// driver may be passed in.
static dsound_sound* to_dsound(korl_sound* sound) {
    return (dsound_sound*)sound;
}

// Fails silently: the next driver in the choice says what it finds.
static korl_audio* open_dsound_audio(korl_window* window) {
    (void)window;
    dsound_audio* audio = (dsound_audio*)malloc(sizeof(dsound_audio));
    if (!audio)
        return nullptr;
    audio->device = ds_create_device();
    if (!audio->device) {
        free(audio);
        return nullptr;
    }
    return (korl_audio*)audio;
}

// Sounds keep a pointer to this struct and buffers made from its device, so they have to be freed
// first.
static void close_dsound_audio(korl_audio* audio) {
    dsound_audio* driver = (dsound_audio*)audio;
    ds_release_device(driver->device);
    free(driver);
}

// The whole buffer gets the data, through both regions of the lock.
static int fill_dsound_buffer(dsound_sound* s) {
    unsigned char *region1, *region2;
    int length1, length2;
    if (!ds_lock_buffer(s->buffer, 0, s->data->length, &region1, &length1, &region2, &length2))
        return 0;
    // The second region carries on where the first ended, hence the samples + length1 below.
    memcpy(region1, s->data->samples, (size_t)length1);
    if (region2)
        memcpy(region2, s->data->samples + length1, (size_t)length2);
    ds_unlock_buffer(s->buffer);
    return 1;
}

static korl_sound* create_dsound_sound(korl_audio* audio, int length, const unsigned char* samples, int rate) {
    dsound_audio* driver = (dsound_audio*)audio;
    if (length < 1 || rate < 0)
        return nullptr;
    dsound_sound* s = (dsound_sound*)calloc(1, sizeof(dsound_sound));
    if (!s)
        return nullptr;
    s->driver = driver;
    // calloc has already centred the pan. Neither value reaches the buffer until a volume or pan
    // call applies both.
    s->volume = 0x7fff;
    s->data = create_sound_data(length);
    unsigned caps = DS_CAPS_STATIC | DS_CAPS_CTRL_PAN | DS_CAPS_CTRL_VOLUME;
    // Only a sound made with rate 0 asks for frequency control, as its rate comes later; until
    // then it has DEFAULT_SOUND_RATE.
    if (rate == 0)
        caps |= DS_CAPS_CTRL_FREQUENCY;
    // When the samples could not be allocated, buffer stays null from calloc, and the cleanup
    // below handles both failures.
    if (s->data) {
        if (samples)
            memcpy(s->data->samples, samples, (size_t)length);
        s->buffer = ds_create_buffer(driver->device, length, rate ? rate : DEFAULT_SOUND_RATE, caps);
    }
    if (!s->buffer || !fill_dsound_buffer(s)) {
        ds_release_buffer(s->buffer);
        release_sound_data(s->data);
        free(s);
        return nullptr;
    }
    return (korl_sound*)s;
}

// Callers set volume and pan of a clone before relying on them.
static korl_sound* clone_dsound_sound(korl_sound* sound) {
    dsound_sound* original = to_dsound(sound);
    // The zeroed volume is silence: a pan call on a clone before its first volume call would apply
    // -10000.
    dsound_sound* s = (dsound_sound*)calloc(1, sizeof(dsound_sound));
    if (!s)
        return nullptr;
    s->buffer = ds_duplicate_buffer(original->buffer);
    if (!s->buffer) {
        free(s);
        return nullptr;
    }
    s->driver = original->driver;
    s->data = original->data;
    // Counted only once the duplicate exists, so the failure path above has no reference to give
    // back.
    s->data->references++;
    s->flags = original->flags & DSOUND_LOOP;
    return (korl_sound*)s;
}

static void free_dsound_sound(korl_sound* sound) {
    dsound_sound* s = to_dsound(sound);
    if (!s)
        return;
    ds_release_buffer(s->buffer);
    // Clones may still use the samples, so this only drops one reference, while the buffer belongs
    // to this sound alone.
    release_sound_data(s->data);
    free(s);
}

static int play_dsound_sound(korl_sound* sound) {
    dsound_sound* s = to_dsound(sound);
    // Rewinding first makes every play begin at the start, even after a stop midway.
    ds_set_buffer_position(s->buffer, 0);
    return ds_play_buffer(s->buffer, (s->flags & DSOUND_LOOP) ? DS_PLAY_LOOPING : 0);
}

static int stop_dsound_sound(korl_sound* sound) {
    return ds_stop_buffer(to_dsound(sound)->buffer);
}

static int set_dsound_sound_rate(korl_sound* sound, int rate) {
    return ds_set_buffer_frequency(to_dsound(sound)->buffer, rate);
}

// Volume depends on pan as well, so both setters come through here and reapply the pair from the
// stored fields.
static int apply_dsound_volume_and_pan(dsound_sound* s) {
    int pan = s->pan;
    // A negative result turns down the right side, a positive one the left. Pan -0x4000 looks up
    // 0x3fff and gives -603; pan 0 gives 0, and 0x7fff gives 10000.
    int pan_db = pan < 0 ? get_db_value(0x7fff + pan) : -get_db_value(0x7fff - pan);
    int magnitude = pan < 0 ? -pan : pan;
    // The factor runs from one half at the centre to nearly one at a hard pan. At full volume the
    // centre gives 16383, or -603, and a hard pan gives 32766, or 0. The largest product, 0x7fff *
    // 0x7fff, still fits an int.
    int volume_db = get_db_value((magnitude / 2 + 0x4000) * s->volume / 0x8000);
    int volume_set = ds_set_buffer_volume(s->buffer, volume_db);
    // Both results are stored before they are combined, so the pan is set even when setting the
    // volume fails.
    int pan_set = ds_set_buffer_pan(s->buffer, pan_db);
    return volume_set && pan_set;
}

static int set_dsound_sound_volume(korl_sound* sound, int volume) {
    dsound_sound* s = to_dsound(sound);
    s->volume = volume < 0 ? 0 : volume > 0x7fff ? 0x7fff : volume;
    return apply_dsound_volume_and_pan(s);
}

static int set_dsound_sound_pan(korl_sound* sound, int pan) {
    dsound_sound* s = to_dsound(sound);
    // KORL_SOUND_PAN_LEFT is -0x8000 and becomes -0x7fff here, which keeps 0x7fff + pan from going
    // below 0 and makes both sides symmetrical.
    s->pan = pan < -0x7fff ? -0x7fff : pan > 0x7fff ? 0x7fff : pan;
    return apply_dsound_volume_and_pan(s);
}

// Takes effect at the next play.
static int set_dsound_sound_loop(korl_sound* sound, int loop) {
    dsound_sound* s = to_dsound(sound);
    s->flags = loop ? s->flags | DSOUND_LOOP : s->flags & ~DSOUND_LOOP;
    return 1;
}

static int get_dsound_sound_position(korl_sound* sound) {
    int cursor;
    // A failed query reads as 0, the same as the start of the sound.
    return ds_get_buffer_position(to_dsound(sound)->buffer, &cursor) ? cursor : 0;
}

static int write_dsound_sound(korl_sound* sound, int length, const unsigned char* bytes, int offset) {
    dsound_sound* s = to_dsound(sound);
    unsigned char *region1, *region2;
    int length1, length2;
    // Locking comes first, so a failure leaves both the shared samples and the buffer as they
    // were.
    if (!ds_lock_buffer(s->buffer, offset, length, &region1, &length1, &region2, &length2))
        return 0;
    // The bytes go to the shared samples and to the buffer, to keep the two in step. The offset
    // must lie inside the sound and length must not exceed its size, as copy_into_ring does not
    // check.
    copy_into_ring(s->data->samples, s->data->length, offset, bytes, length);
    memcpy(region1, bytes, (size_t)length1);
    if (region2)
        memcpy(region2, bytes + length1, (size_t)length2);
    ds_unlock_buffer(s->buffer);
    return 1;
}

// The entries are matched by position, so their order must follow audio_driver. Updating needs no
// work because the device mixes in its own thread.
const audio_driver DSOUND_DRIVER = {
    "dsnd",
    open_dsound_audio,
    open_readback_nothing,
    close_dsound_audio,
    update_audio_nothing,
    render_audio_nothing,
    create_dsound_sound,
    clone_dsound_sound,
    free_dsound_sound,
    play_dsound_sound,
    stop_dsound_sound,
    set_dsound_sound_rate,
    set_dsound_sound_volume,
    set_dsound_sound_pan,
    set_dsound_sound_loop,
    get_dsound_sound_position,
    write_dsound_sound,
};
