// The choice of the audio driver and the calls that go to the current one.
#include "platform/korl_audio_local.h"

#include "platform/korl_log.h"

#include <fcntl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

// Set only after a driver has opened successfully, so it tells both whether one is open and which
// table the calls go to.
static const audio_driver* current_driver;   // none while no driver is open

// Works on the descriptor rather than the stdio stream, so output that libraries write straight to
// standard error is dropped too. The change covers the whole process until restore_standard_error
// gets the returned descriptor.
int quiet_standard_error(void) {
    // Text already buffered still belongs to the real standard error, so it goes out before the
    // switch.
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // dup2 runs only when both descriptors are valid. On any failure standard error is unchanged,
    // and whichever descriptor did open is closed here.
    if (saved < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) {
        if (saved >= 0) close(saved);
        if (null >= 0) close(null);
        return -1;
    }
    // Standard error now has its own reference to /dev/null, so this descriptor is no longer
    // needed.
    close(null);
    return saved;
}

void restore_standard_error(int saved) {
    if (saved < 0) return;
    // Anything buffered while quiet is flushed to /dev/null before the real descriptor comes back.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

korl_audio* korl_open_audio(korl_window* window) {
    if (current_driver)
        return nullptr;
    const audio_driver* const choices[] = {&DSOUND_DRIVER, &WAVEOUT_DRIVER};
    for (const audio_driver* driver : choices) {
        if (!korl_get_option_bool(driver->name, 1))
            continue;
        // The restore comes before the result is tested, so standard error returns after a failed
        // attempt as well, and the next driver starts from the normal state.
        int saved = quiet_standard_error();
        korl_audio* audio = driver->open(window);
        restore_standard_error(saved);
        if (audio) {
            current_driver = driver;
            return audio;
        }
    }
    return nullptr;
}

// There is no fallback here: a failed open leaves current_driver empty, so a later open of either
// kind can still succeed.
korl_audio* korl_open_audio_readback(korl_window* window, int rate, int frames) {
    if (current_driver)
        return nullptr;
    korl_audio* audio = READBACK_DRIVER.open_readback(window, rate, frames);
    if (audio)
        current_driver = &READBACK_DRIVER;
    return audio;
}

void korl_close_audio(korl_audio* audio) {
    if (!current_driver)
        return;
    // The table is needed for this call, so the pointer is cleared only afterwards. A second close
    // then does nothing.
    current_driver->close(audio);
    current_driver = nullptr;
}

const char* korl_get_audio_driver_name(void) {
    return current_driver ? current_driver->name : nullptr;
}

// Without an open driver the game makes no sound calls; one that slips
// through gets the failure result rather than a crash.
int korl_update_audio(korl_audio* audio) {
    return current_driver ? current_driver->update(audio) : 0;
}

const unsigned char* korl_render_audio(korl_audio* audio) {
    return current_driver ? current_driver->render(audio) : nullptr;
}

korl_sound* korl_create_sound(korl_audio* audio, int length, const unsigned char* samples, int rate) {
    return current_driver ? current_driver->create_sound(audio, length, samples, rate) : nullptr;
}

korl_sound* korl_clone_sound(korl_sound* sound) {
    return current_driver ? current_driver->clone_sound(sound) : nullptr;
}

void korl_free_sound(korl_sound* sound) {
    if (current_driver)
        current_driver->free_sound(sound);
}

int korl_play_sound(korl_sound* sound) {
    return current_driver ? current_driver->play(sound) : 0;
}

int korl_stop_sound(korl_sound* sound) {
    return current_driver ? current_driver->stop(sound) : 0;
}

int korl_set_sound_rate(korl_sound* sound, int samples_per_second) {
    return current_driver ? current_driver->set_rate(sound, samples_per_second) : 0;
}

int korl_set_sound_volume(korl_sound* sound, int volume) {
    return current_driver ? current_driver->set_volume(sound, volume) : 0;
}

int korl_set_sound_pan(korl_sound* sound, int pan) {
    return current_driver ? current_driver->set_pan(sound, pan) : 0;
}

int korl_set_sound_loop(korl_sound* sound, int loop) {
    return current_driver ? current_driver->set_loop(sound, loop) : 0;
}

// 0 is also the start of a sound, so the result alone does not show that no driver is open.
int korl_get_sound_position(korl_sound* sound) {
    return current_driver ? current_driver->get_position(sound) : 0;
}

int korl_write_sound(korl_sound* sound, int length, const unsigned char* bytes, int offset) {
    return current_driver ? current_driver->write(sound, length, bytes, offset) : 0;
}

sound_data* create_sound_data(int length) {
    if (length < 1)
        return nullptr;
    // The header and samples share one allocation, so a single free releases both and samples must
    // never be freed on its own.
    sound_data* data = (sound_data*)malloc(sizeof(sound_data) + (size_t)length);
    if (!data)
        return nullptr;
    // This first reference belongs to the caller; each clone adds its own.
    data->references = 1;
    data->length = length;
    data->samples = (unsigned char*)(data + 1);
    memset(data->samples, SILENT_SAMPLE, (size_t)length);
    return data;
}

void release_sound_data(sound_data* data) {
    if (data && --data->references == 0)
        free(data);
}

// The copy is split at the end of the ring. With ring_length 10, offset 7 and length 5, first is
// 3: three bytes go to 7..9 and the other two to 0..1. Without a wrap the second copy has length
// 0.
void copy_into_ring(unsigned char* ring, int ring_length, int offset, const unsigned char* bytes, int length) {
    int first = ring_length - offset;
    if (first > length)
        first = length;
    memcpy(ring + offset, bytes, (size_t)first);
    memcpy(ring, bytes + first, (size_t)(length - first));
}

// 1025 entries over 0..0x8000 in steps of 32, interpolated between; the
// last real entry (1023/1024) truncates to 0, so full volume is 0 dB.
static const int DB_TABLE_SIZE = 1025;
static const int DB_SILENCE = -10000;

// The table is built on the first call. For 0x4000, k is 512 and f is 0, giving 2000 * log10(0.5),
// truncated to -602, about 6 dB down.
int get_db_value(int linear) {
    static short table[DB_TABLE_SIZE];
    static bool table_built;
    if (!table_built) {
        // The logarithm of 0 has no finite value, so the entry for silence is set by hand.
        table[0] = DB_SILENCE;
        for (int i = 1; i < DB_TABLE_SIZE - 1; i++)
            table[i] = (short)(int)(2000.0 * log10(i / 1024.0));
        table[DB_TABLE_SIZE - 1] = 0;
        table_built = true;
    }
    if (linear < 0)
        return DB_SILENCE;
    // Past this test k is at most 1023, so table[k + 1] stays inside the table.
    if (linear > 0x7fff)
        return 0;
    int k = linear >> 5;
    int f = linear & 31;
    // For linear 16, k is 0 and f is 16: -10000 + (3980 * 16 >> 5) = -8010, halfway between the
    // first two entries.
    return table[k] + ((table[k + 1] - table[k]) * f >> 5);
}

int update_audio_nothing(korl_audio* audio) {
    (void)audio;
    return 1;
}

const unsigned char* render_audio_nothing(korl_audio* audio) {
    (void)audio;
    return nullptr;
}

korl_audio* open_audio_nothing(korl_window* window) {
    (void)window;
    return nullptr;
}

korl_audio* open_readback_nothing(korl_window* window, int rate, int frames) {
    (void)window;
    (void)rate;
    (void)frames;
    return nullptr;
}
