/*
 * Drives the game's own race code from tests: the data and settings are prepared once, a reset
 * fills the line-up and calls reset_race, step_world moves the race on, and a stop takes it apart.
 * All state is in the game's globals, such as race_state, rider_slots, track and the physics
 * world, so one race exists at a time.
 */
#include "sample_race.h"

#include "app/settings.h"
#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/start_options.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "net/client_state.h"
#include "race/demo_playback.h"
#include "race/race_hooks.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/track_script.h"
#include "race/world_tic.h"
#include "sim/rider_slot.h"
#include "sim/roost.h"
#include "tests/support/shared_sample_data.h"
#include "tools/sample_data/sample_data.h"
#include "track/track.h"
#include "track/track_list.h"

#include <GL/gl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const int RACE_SKILL = 1;   // amateur: the robots ride the sample data's amateur lines
static const int RACE_LAPS = 3;

int prepare_sample_race_data(const char* root, const sample_track_list& tracks) {
    char data[1024], home[1024], user[1100];
    snprintf(data, sizeof data, "%sdata/", root);
    snprintf(home, sizeof home, "%shome", root);
    // home has no slash at its end, unlike root: "/tmp/t/" gives "/tmp/t/data/" and
    // "/tmp/t/home/Skarvo/".
    snprintf(user, sizeof user, "%s/Skarvo/", home);
    free_file_index();
    if (!copy_sample_data(data, tracks)) return 0;
    setenv("KV_HOME", data, 1);
    setenv("XDG_DATA_HOME", home, 1);
    // copy_sample_data has dropped the folders already, but they must be looked up anew now that
    // both variables have changed.
    free_data_folders();
    make_folder_path(user);
    reset_start_options();
    reset_settings();
    derive_render_options();
    build_file_index();
    return list_tracks();
}

void reset_sample_race(int robots, int record, int play) {
    reset_track_race(SAMPLE_TRACK_FOLDER, robots, RACE_LAPS, RACE_SKILL, record, play);
}

void reset_track_race(const char* track_folder, int robots, int laps, int skill, int record, int play,
                      int first_slot) {
    // The array is static and keeps the last race's entries, so it is cleared on each call.
    static int line_up[RIDER_SLOT_COUNT];
    memset(line_up, 0, sizeof line_up);
    // With first_slot 3 and two robots, slots 3 and 4 are filled. Robots beyond the last slot are
    // left out.
    for (int n = first_slot; n < first_slot + robots && n < RIDER_SLOT_COUNT; n++) line_up[n] = LINE_UP_ROBOT;
    // No server connection and no slot of the player's own.
    server_socket = -1;
    own_slot = NO_SLOT;
    own_race_slot = NO_SLOT;
    create_physics_world();
    // The simulation asks race control where a fallen rider should face, as
    // in the game.
    install_race_hooks();
    // The pointer is stored, not the text, so the caller's string must last until the race is
    // stopped.
    chosen_track_folder = track_folder;
    reset_race(line_up, play, record, 0, laps, skill);
}

int start_sample_race(int robots, int seed, int start_delay) {
    return start_track_race(SAMPLE_TRACK_FOLDER, robots, seed, start_delay);
}

int start_track_race(const char* track_folder, int robots, int seed, int start_delay) {
    force_reload = 1;
    // Set before the reset, which starts from this clock.
    race_state.current_tic = seed;
    reset_track_race(track_folder, robots, RACE_LAPS, RACE_SKILL, 0, 0);
    // Replaces the start tic left by the reset, so it has to follow it: at tic 1000 a delay of 50
    // starts the race at 1050.
    race_state.race_start_tic = race_state.current_tic + start_delay;
    int riding = 0;
    // Counts the occupied records; asking for more robots than there are slots therefore gives 0.
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) riding += rider_slots[n] != nullptr;
    return riding == robots;
}

void stop_sample_race(void) {
    // Recording and playback end while the riders still exist, and the riders are freed before the
    // physics world.
    end_demo_recording();
    close_demo_playback();
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) free_race_slot(n);
    free_track_script();
    if (track.track_folder) free_track();
    track.track_folder = nullptr;
    chosen_track_folder = nullptr;
    destroy_physics_world();
    race_state = {};
}

// Needs a current GL context; glLoadIdentity resets whichever matrix is selected at the time.
void stop_drawn_sample_race(void) {
    stop_sample_race();
    reset_particles();
    purge_models(1);
    purge_textures(1);
    glLoadIdentity();
}

void run_sample_race(int tics) {
    for (int i = 0; i < tics; i++) step_world();
}
