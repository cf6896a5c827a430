// The waveOut driver: an audio thread mixes fragments of 1/64 s with the
// software mixer and queues them on an SDL audio device as unsigned 8-bit
// PCM. It keeps the mix-ahead (1..32 fragments) queued and waits for the
// oldest of them to be played before mixing the next, so a volume or pan
// change is heard after at most the mix-ahead.
//
// Every sound operation and every mixed block take the audio mutex, so the
// thread never sees a sound record or a level list half-changed.
#include "platform/korl_audio_local.h"

#include "platform/korl_log.h"
#include "platform/korl_time.h"

#include <SDL.h>

#include <atomic>
#include <stdlib.h>
#include <string.h>

static const int FRAGMENT_COUNT = 64;        // ring of fragments
static const int FRAGMENTS_PER_SECOND = 64;
static const int MAX_MIXAHEAD = 32;          // fragments
static const int DEFAULT_MIXAHEAD_MS = 125;
static const int WAIT_STEP_MS = 15;
static const int WAIT_STEPS_BEFORE_RESET = 1000 / WAIT_STEP_MS;   // about a second
static const int STOP_WAIT_STEPS = 2000;     // of 1 ms: how long closing waits for the thread

enum waveout_flag : unsigned {
    WAVEOUT_ERROR = 1,
    WAVEOUT_STOP  = 2,   // set by the closing thread, cleared by the audio thread
};

// One fragment of the ring; it is done once the device has taken every
// byte queued up to and including it.
struct fragment_header {
    unsigned char* data;
    int            length;     // bytes
    int64_t        end_byte;   // of the whole queue, past this fragment
};

static struct {
    SDL_AudioDeviceID     device;              // 0 while closed
    int                   fragments_written;
    int                   mixahead;            // fragments, 1..32
    std::atomic<unsigned> flags;               // waveout_flag
    fragment_header*      headers;             // FRAGMENT_COUNT, then the fragments
    bool                  thread_running;
    SDL_Thread*           thread;
    SDL_mutex*            mutex;
    int64_t               bytes_queued;        // since the device opened
    mixer_block           mixer;
} waveout;

static void reset_waveout_state(void) {
    waveout.device = 0;
    waveout.fragments_written = 0;
    waveout.mixahead = 1;
    waveout.flags = 0;
    waveout.headers = nullptr;
    waveout.thread_running = false;
    waveout.thread = nullptr;
    waveout.mutex = nullptr;
    waveout.bytes_queued = 0;
    memset(&waveout.mixer, 0, sizeof waveout.mixer);
}

static bool is_fragment_done(const fragment_header* header) {
    int64_t taken = waveout.bytes_queued - SDL_GetQueuedAudioSize(waveout.device);
    return taken >= header->end_byte;
}

// Waits for the fragment to be played, resetting a device that has stalled
// for about a second; a stop request ends the wait at once.
static void wait_for_fragment(const fragment_header* header) {
    int steps = 0;
    while (!is_fragment_done(header) && !(waveout.flags & WAVEOUT_STOP)) {
        korl_sleep(0, WAIT_STEP_MS * 1000);
        if (++steps >= WAIT_STEPS_BEFORE_RESET) {
            SDL_ClearQueuedAudio(waveout.device);
            korl_log("Audio thread: Timeout on fragment %d\n", waveout.fragments_written);
            steps = 0;
        }
    }
}

static int run_audio_thread(void* unused) {
    (void)unused;
    korl_log("Audio thread begin\n");
    int fragment_bytes = waveout.mixer.frames * (waveout.mixer.stereo ? 2 : 1);
    unsigned char* fragments = (unsigned char*)(waveout.headers + FRAGMENT_COUNT);
    for (int i = 0; i < FRAGMENT_COUNT; i++) {
        waveout.headers[i].data = fragments + (size_t)i * fragment_bytes;
        waveout.headers[i].length = fragment_bytes;
        waveout.headers[i].end_byte = 0;
    }
    int current = 0;
    while (!(waveout.flags & WAVEOUT_STOP)) {
        waveout.fragments_written++;
        fragment_header* header = &waveout.headers[current];
        waveout.mixer.output = header->data;
        SDL_LockMutex(waveout.mutex);
        mix_block(&waveout.mixer);
        SDL_UnlockMutex(waveout.mutex);
        if (SDL_QueueAudio(waveout.device, header->data, (Uint32)header->length) < 0) {
            korl_log("Audio thread: Write error\n");
            waveout.flags |= WAVEOUT_ERROR;
        } else {
            waveout.bytes_queued += header->length;
        }
        header->end_byte = waveout.bytes_queued;
        current = (current + 1) % FRAGMENT_COUNT;
        if (waveout.fragments_written >= waveout.mixahead)
            wait_for_fragment(&waveout.headers[(current - waveout.mixahead + FRAGMENT_COUNT) % FRAGMENT_COUNT]);
    }
    korl_log("Audio thread end\n");
    waveout.flags &= ~WAVEOUT_STOP;
    return 0;
}

// Everything but the device and the thread; the device is closed last.
static void free_waveout_resources(void) {
    if (waveout.mutex)
        SDL_DestroyMutex(waveout.mutex);
    waveout.mutex = nullptr;
    if (waveout.device) {
        SDL_ClearQueuedAudio(waveout.device);
        SDL_CloseAudioDevice(waveout.device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    free(waveout.headers);
    waveout.headers = nullptr;
    free(waveout.mixer.left);
    waveout.mixer.left = nullptr;
    waveout.device = 0;
}

// The device reports stereo unless SDL says its default output is mono.
static int get_device_channels(void) {
    SDL_AudioSpec spec;
    if (SDL_GetAudioDeviceSpec(0, 0, &spec) == 0 && spec.channels == 1)
        return 1;
    return 2;
}

static korl_audio* open_waveout_audio(korl_window* window) {
    (void)window;
    korl_log("Opening waveOut audio...\n");
    if (waveout.device) {
        korl_log("Audio already open\n");
        return nullptr;
    }
    reset_waveout_state();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        korl_log("No audio device\n");
        return nullptr;
    }
    const char* product = SDL_GetAudioDeviceName(0, 0);
    if (!product)
        product = SDL_GetCurrentAudioDriver();
    korl_log("Found a %s\n", product ? product : "sound device");

    mixer_block* mixer = &waveout.mixer;
    mixer->voice_limit = korl_get_option_int("sound-channels", DEFAULT_SOUND_CHANNELS);
    mixer->output_rate = korl_get_option_int("sound-rate", DEFAULT_SOUND_RATE);
    int milliseconds = korl_get_option_int("sound-mixahead", DEFAULT_MIXAHEAD_MS);
    if (mixer->output_rate < FRAGMENTS_PER_SECOND || mixer->output_rate > 384000)
        mixer->output_rate = DEFAULT_SOUND_RATE;   // a fragment needs at least one frame
    mixer->frames = mixer->output_rate / FRAGMENTS_PER_SECOND;
    int64_t mixahead = (int64_t)milliseconds * FRAGMENTS_PER_SECOND / 1000;
    waveout.mixahead = (int)(mixahead < 1 ? 1 : mixahead > MAX_MIXAHEAD ? MAX_MIXAHEAD : mixahead);
    int channels = get_device_channels();
    mixer->stereo = channels == 2;
    mixer->sixteen_bit = 0;
    korl_log("Waveout rate: %d\n", mixer->output_rate);
    korl_log("Waveout channels: %d\n", mixer->voice_limit);
    korl_log("Waveout mixahead: %d\n", waveout.mixahead * 1000 / FRAGMENTS_PER_SECOND);

    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = mixer->output_rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)channels;
    want.samples = 512;
    waveout.device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!waveout.device) {
        korl_log("Can't open waveOut\n");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    int fragment_bytes = mixer->frames * channels;
    waveout.headers = (fragment_header*)malloc(sizeof(fragment_header) * FRAGMENT_COUNT + (size_t)fragment_bytes * FRAGMENT_COUNT);
    if (!waveout.headers) {
        korl_log("GlobalAlloc() failed\n");
        free_waveout_resources();
        return nullptr;
    }
    mixer->left = (int32_t*)malloc(sizeof(int32_t) * (size_t)mixer->frames * channels);
    if (!mixer->left) {
        korl_log("malloc() failed\n");
        free_waveout_resources();
        return nullptr;
    }
    mixer->right = mixer->stereo ? mixer->left + mixer->frames : nullptr;
    waveout.mutex = SDL_CreateMutex();
    if (!waveout.mutex) {
        korl_log("Can't create mutex\n");
        free_waveout_resources();
        return nullptr;
    }
    SDL_PauseAudioDevice(waveout.device, 0);
    waveout.thread_running = true;
    waveout.thread = SDL_CreateThread(run_audio_thread, "korl audio", nullptr);
    if (!waveout.thread) {
        waveout.thread_running = false;
        korl_log("Can't create thread\n");
        free_waveout_resources();
        return nullptr;
    }
    korl_log("Audio opened!\n");
    return (korl_audio*)&waveout;
}

static void close_waveout_audio(korl_audio* audio) {
    (void)audio;
    if (!waveout.device) {
        korl_log("Can't close audio, not open\n");
        return;
    }
    korl_log("Closing audio\n");
    if (waveout.thread_running) {
        waveout.flags |= WAVEOUT_STOP;
        for (int i = 0; i < STOP_WAIT_STEPS && (waveout.flags & WAVEOUT_STOP); i++)
            SDL_Delay(1);
        if (waveout.flags & WAVEOUT_STOP) {
            // Freeing what a running thread uses would crash; leave it be.
            korl_log("Audio thread did not stop\n");
            SDL_DetachThread(waveout.thread);
            waveout.thread = nullptr;
            waveout.thread_running = false;
            return;
        }
        SDL_WaitThread(waveout.thread, nullptr);
        waveout.thread = nullptr;
        waveout.thread_running = false;
    }
    free_waveout_resources();
}

// The sound operations: the mixer's, under the audio mutex.
static korl_sound* create_waveout_sound(korl_audio* audio, int length, const unsigned char* samples, int rate) {
    (void)audio;
    SDL_LockMutex(waveout.mutex);
    korl_sound* sound = create_mixer_sound(&waveout.mixer, length, samples, rate);
    SDL_UnlockMutex(waveout.mutex);
    return sound;
}

static korl_sound* clone_waveout_sound(korl_sound* sound) {
    SDL_LockMutex(waveout.mutex);
    korl_sound* clone = clone_mixer_sound(sound);
    SDL_UnlockMutex(waveout.mutex);
    return clone;
}

static void free_waveout_sound(korl_sound* sound) {
    SDL_LockMutex(waveout.mutex);
    free_mixer_sound(sound);
    SDL_UnlockMutex(waveout.mutex);
}

template <int (*operation)(korl_sound*)>
static int locked(korl_sound* sound) {
    SDL_LockMutex(waveout.mutex);
    int result = operation(sound);
    SDL_UnlockMutex(waveout.mutex);
    return result;
}

template <int (*operation)(korl_sound*, int)>
static int locked_int(korl_sound* sound, int value) {
    SDL_LockMutex(waveout.mutex);
    int result = operation(sound, value);
    SDL_UnlockMutex(waveout.mutex);
    return result;
}

static int write_waveout_sound(korl_sound* sound, int length, const unsigned char* bytes, int offset) {
    SDL_LockMutex(waveout.mutex);
    int result = write_mixer_sound(sound, length, bytes, offset);
    SDL_UnlockMutex(waveout.mutex);
    return result;
}

const audio_driver WAVEOUT_DRIVER = {
    "waveout",
    open_waveout_audio,
    open_readback_nothing,
    close_waveout_audio,
    update_audio_nothing,
    render_audio_nothing,
    create_waveout_sound,
    clone_waveout_sound,
    free_waveout_sound,
    locked<play_mixer_sound>,
    locked<stop_mixer_sound>,
    locked_int<set_mixer_sound_rate>,
    locked_int<set_mixer_sound_volume>,
    locked_int<set_mixer_sound_pan>,
    locked_int<set_mixer_sound_loop>,
    locked<get_mixer_sound_position>,
    write_waveout_sound,
};
