#include "sample_race.h"

#include <stdlib.h>
#include <string.h>

#include "core/run_state.h"
#include "core/start_options.h"
#include "core/data_folders.h"
#include "core/file_index.h"
#include "data_fixtures.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "race/demo_playback.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/track_script.h"
#include "race/world_tic.h"
#include "render/engine_sound.h"
#include "sim/rider_build.h"
#include "sim/rider_slot.h"
#include "test_support.h"
#include "tools/sample_data/sample_data.h"
#include "track/collision_shape.h"
#include "track/track.h"

namespace {

std::string data_folder;   // made on first use and kept for the rest of the program
std::string home_folder;

}   // namespace

int open_sample_track(const std::string& name) {
    if (data_folder.empty()) {
        std::string folder = make_test_folder("sample-race-data") + "data/";
        if (!make_sample_data(folder.c_str())) return 0;
        data_folder = folder;
    }
    home_folder = use_test_data_folders(make_test_folder("sample-race-" + name)).home;
    setenv("KV_HOME", data_folder.c_str(), 1);
    free_data_folders();
    reset_start_options();
    free_file_index();
    if (!build_file_index()) return 0;
    race_state = {};
    viewed_slot = NO_SLOT;
    create_physics_world();
    return 1;
}

void start_sample_race(int robots, int laps, int record, int play, int skill) {
    static int line_up[RIDER_SLOT_COUNT];
    memset(line_up, 0, sizeof line_up);
    for (int i = 0; i < robots; i++) line_up[i] = LINE_UP_ROBOT;
    chosen_track_folder = SAMPLE_TRACK_FOLDER;
    reset_race(line_up, play, record, 0, laps, skill);
}

void close_sample_track(void) {
    record_demo_frame(1);
    end_demo_recording();
    close_demo_playback();
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) free_race_slot(n);
    running_count = 0;
    free_track_script();
    if (track.track_folder) free_track();
    track.track_folder = nullptr;
    chosen_track_folder = nullptr;
    destroy_physics_world();
    race_state = {};
    purge_textures(1);
    purge_models(1);
    free_shapes();
    free_file_index();
    free_data_folders();
}

std::string get_sample_home(void) { return home_folder; }
