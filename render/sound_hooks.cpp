// Race control reaches the riders' engine sounds and the track script's
// sounds through its hooks; these are the answers.
#include "race/race_hooks.h"
#include "render/engine_sound.h"
#include "render/script_sounds.h"

// Turns a slot index into the address of that slot's engine sound, since the hook passes an index.
// The index is used directly, so the caller must keep it within engine_sounds.
static void load_slot_engine_sound(int index, const rider_slot* slot, const char* file_name) {
    load_engine_sound(&engine_sounds[index], slot, file_name);
}

static void free_slot_engine_sound(int index) {
    free_engine_sound(&engine_sounds[index]);
}

// Only stores the factor; no sound is changed at this point.
static void set_slot_engine_audible(int index, float factor) {
    engine_sounds[index].audible_factor = factor;
}

// Must run before race control uses these hooks. The script sound functions fit the hooks as they
// are, while the engine ones go through the small functions above. Calling it again stores the
// same pointers.
void install_sound_hooks(void) {
    race_hooks.load_engine_sound = load_slot_engine_sound;
    race_hooks.free_engine_sound = free_slot_engine_sound;
    race_hooks.set_engine_audible = set_slot_engine_audible;
    race_hooks.add_script_sound = add_script_sound;
    race_hooks.start_script_sound = start_script_sound;
    race_hooks.stop_script_sound = stop_script_sound;
    race_hooks.set_script_sound_loop = set_script_sound_loop;
    race_hooks.set_script_sound_freq = set_script_sound_freq;
    race_hooks.set_script_sound_vol = set_script_sound_vol;
    race_hooks.set_script_sound_pos = set_script_sound_pos;
    race_hooks.set_script_sound_vel = set_script_sound_vel;
    race_hooks.free_script_sounds = free_script_sounds;
}
