// The script sound table. A sound file is raw signed 16-bit little-endian
// mono like the engine samples; the voices play its high bytes as unsigned
// 8-bit samples. Sounds naming the same file share one sample buffer.
#include "render/script_sounds.h"

#include "core/intern.h"
#include "core/memory.h"
#include "core/run_state.h"
#include "platform/korl_audio.h"
#include "render/engine_sound_local.h"

#include <string.h>

script_sound script_sounds[MAX_SCRIPT_SOUNDS];
int          script_sound_count;

// Comparing pointers is enough because add_script_sound interns each name before it looks it up or
// stores it; a name that was not interned would never match.
static korl_sound* find_voice_of(const char* name) {
    for (int i = 0; i < script_sound_count; i++)
        if (script_sounds[i].name == name)
            return script_sounds[i].voice;
    return nullptr;
}

// Yields null both for a file that cannot be read and for one too short to hold a sample. The byte
// buffer is freed here in either case.
static korl_sound* read_script_voice(const char* name) {
    int size = 0;
    unsigned char* bytes = read_raw_sound_file(name, &size);
    if (!bytes)
        return nullptr;
    // A trailing odd byte is ignored: 5 bytes make 2 samples.
    int count = size / 2;
    korl_sound* voice = nullptr;
    // Sample i is read at byte 2i + 1 and written at byte i, so no unread sample is overwritten.
    // High byte 0x80 becomes 0, 0x00 becomes 128 and 0x7F becomes 255.
    if (count > 0) {
        // In place: sample i's high byte with its sign flipped is its 8-bit value.
        for (int i = 0; i < count; i++)
            bytes[i] = (unsigned char)(bytes[2 * i + 1] ^ 0x80);
        voice = korl_create_sound(main_audio, count, bytes, 0);
    }
    free_memory(bytes);
    return voice;
}

// The count grows only in the last statement, so a failure leaves the table as it was and its
// numbers stay consecutive.
int add_script_sound(const char* file_name) {
    if (script_sound_count >= MAX_SCRIPT_SOUNDS || !main_audio || !file_name)
        return -1;
    const char* name = intern_string(file_name);
    korl_sound* shared = find_voice_of(name);
    korl_sound* voice = shared ? korl_clone_sound(shared) : read_script_voice(name);
    if (!voice)
        return -1;
    korl_set_sound_loop(voice, 0);
    // Silent until update_engine_sounds has worked out a volume from the sound's place.
    korl_set_sound_volume(voice, 0);
    script_sound* s = &script_sounds[script_sound_count];
    memset(s, 0, sizeof *s);
    s->voice = voice;
    s->name = name;
    return script_sound_count++;
}

// The one range check behind all the functions that take a sound number; null makes them answer 0.
static script_sound* get_script_sound(int i) {
    return i >= 0 && i < script_sound_count ? &script_sounds[i] : nullptr;
}

int start_script_sound(int i) {
    script_sound* s = get_script_sound(i);
    return s ? korl_play_sound(s->voice) : 0;
}

int stop_script_sound(int i) {
    script_sound* s = get_script_sound(i);
    return s ? korl_stop_sound(s->voice) : 0;
}

int set_script_sound_loop(int i, int flag) {
    script_sound* s = get_script_sound(i);
    return s ? korl_set_sound_loop(s->voice, flag != 0) : 0;
}

// Only stores the value; the voice itself is not touched here. The volume, position and velocity
// functions work the same way.
int set_script_sound_freq(int i, float frequency) {
    script_sound* s = get_script_sound(i);
    if (!s)
        return 0;
    s->frequency = frequency;
    return 1;
}

int set_script_sound_vol(int i, float volume) {
    script_sound* s = get_script_sound(i);
    if (!s)
        return 0;
    s->volume = volume;
    return 1;
}

static int store_vector(float* to, float x, float y, float z) {
    to[0] = x;
    to[1] = y;
    to[2] = z;
    return 1;
}

int set_script_sound_pos(int i, float x, float y, float z) {
    script_sound* s = get_script_sound(i);
    return s ? store_vector(s->position, x, y, z) : 0;
}

int set_script_sound_vel(int i, float x, float y, float z) {
    script_sound* s = get_script_sound(i);
    return s ? store_vector(s->velocity, x, y, z) : 0;
}

// Shared and cloned voices are each freed once through their own entry. Numbers handed out earlier
// become invalid, and the next sound added is number 0 again.
void free_script_sounds(void) {
    for (int i = 0; i < script_sound_count; i++) {
        korl_free_sound(script_sounds[i].voice);
        script_sounds[i].voice = nullptr;
    }
    script_sound_count = 0;
}
