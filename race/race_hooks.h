// What race control asks of the layers above it, as hooks that those layers
// set at start-up: the engine sound voice of each rider and the track
// script's sounds (the renderer's), and the menus' bike setup (the shell's).
// Each default answers as a game without that layer would: no voices, no
// script sounds (no index is ever valid), no setup applied or watched. Tests set the
// hooks they need.
#pragma once

struct rider_slot;

struct race_hook_table {
    // The engine sound of one rider slot: a voice for the slot's bike, its
    // description found from file_name (the bike skin's name; none: the
    // slot's own). Slot and file name may be none.
    void (*load_engine_sound)(int index, const rider_slot* slot, const char* file_name) =
        [](int, const rider_slot*, const char*) {};
    void (*free_engine_sound)(int index) = [](int) {};
    void (*set_engine_audible)(int index, float factor) = [](int, float) {};   // 1 heard, 0 silent

    // The track script's sound table: add gives the new index or -1; the
    // others 0 for an index that is not in the table.
    int  (*add_script_sound)(const char* file_name) = [](const char*) { return -1; };
    int  (*start_script_sound)(int i) = [](int) { return 0; };
    int  (*stop_script_sound)(int i) = [](int) { return 0; };
    int  (*set_script_sound_loop)(int i, int flag) = [](int, int) { return 0; };
    int  (*set_script_sound_freq)(int i, float frequency) = [](int, float) { return 0; };
    int  (*set_script_sound_vol)(int i, float volume) = [](int, float) { return 0; };
    int  (*set_script_sound_pos)(int i, float x, float y, float z) = [](int, float, float, float) { return 0; };
    int  (*set_script_sound_vel)(int i, float x, float y, float z) = [](int, float, float, float) { return 0; };
    void (*free_script_sounds)(void) = [] {};

    // The menus' bike setup put into the viewed local rider at a race
    // reset: 1 when applied.
    int (*apply_bike_setup)(rider_slot* slot) = [](rider_slot*) { return 0; };
    // The watched setup values as the race starts with them: only a change
    // made during the race is announced as a setup change.
    void (*take_setup_snapshot)(void) = [] {};
};

extern race_hook_table race_hooks;

// Points the simulation's hooks at race control's answers.
void install_race_hooks(void);
