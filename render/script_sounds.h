// Sounds that a track script loads and plays at places in the world: crowd
// noise, announcements, machinery. The script functions store what they are
// given; update_engine_sounds turns it into pitch, volume and pan every
// frame.
#pragma once

struct korl_sound;

static const int MAX_SCRIPT_SOUNDS = 256;

struct script_sound {
    korl_sound* voice;         // shares its samples with every sound of the same file
    const char* name;          // the file name given to add_sound; interned
    float       position[3];   // world ft
    float       velocity[3];   // ft/s
    float       frequency;     // samples per second before Doppler; 0 = the lowest pitch
    float       volume;        // 0..1 before distance attenuation
};

extern script_sound script_sounds[MAX_SCRIPT_SOUNDS];
extern int          script_sound_count;

// The new sound's number; -1 when the table is full, when no audio is open,
// or when the file cannot be read or holds no sample. A file already loaded
// is shared with a new voice of its own.
int  add_script_sound(const char* file_name);
// The sound functions answer 0 for a number outside the table.
int  start_script_sound(int i);                     // from the start; the driver's result
int  stop_script_sound(int i);
int  set_script_sound_loop(int i, int flag);
int  set_script_sound_freq(int i, float frequency); // 1
int  set_script_sound_vol(int i, float volume);     // 1
int  set_script_sound_pos(int i, float x, float y, float z);   // 1
int  set_script_sound_vel(int i, float x, float y, float z);   // 1
void free_script_sounds(void);   // every voice freed, the table empty
