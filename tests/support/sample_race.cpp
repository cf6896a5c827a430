#include "sample_race.h"

#include "app/globals.h"
#include "app/sample_data.h"
#include "app/settings.h"
#include "core/data_folders.h"
#include "core/file_index.h"
#include "net/client_state.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/track_script.h"
#include "race/world_tic.h"
#include "render/engine_sound.h"
#include "sim/rider_build.h"
#include "sim/rider_slot.h"
#include "core/stream.h"
#include "race/line_library.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_list.h"

#include <math.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int prepare_sample_race_data(const char* root) {
    char data[1024], home[1024];
    snprintf(data, sizeof data, "%sdata/", root);
    snprintf(home, sizeof home, "%shome", root);
    free_file_index();
    if (!make_sample_data(data)) return 0;
    setenv("KV_HOME", data, 1);
    setenv("XDG_DATA_HOME", home, 1);
    free_data_folders();
    char user[1100];
    snprintf(user, sizeof user, "%s/Skarvo/", home);
    make_folder_path(user);
    reset_start_options();
    reset_settings();
    derive_render_options();
    build_file_index();
    return list_tracks();
}

namespace {

const int   RACE_SKILL = 1;             // amateur
const float LINE_SPEED = 30.0f;         // ft/s along the hand-made lines
const float POINT_SECONDS = 0.25f;      // the learned lines' point spacing in time
const float LINE_OFFSETS[] = {0.0f, -6.0f, 6.0f};   // ft beside the gate centres
const int   TICS_PER_SECOND = 128;

struct flat_point {
    float x, z;
};

// The gate centre that lap entry i ends at, its lap sequence closed into a
// loop.
flat_point get_gate_point(int gate) {
    const checkpoint& c = track.checkpoints[gate];
    return {c.position[0], c.position[2]};
}

// Catmull-Rom through four gate centres, t in 0..1 between b and c.
flat_point spline(flat_point a, flat_point b, flat_point c, flat_point d, float t) {
    float t2 = t * t, t3 = t2 * t;
    auto mix = [&](float p0, float p1, float p2, float p3) {
        return 0.5f * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (3 * p1 - p0 - 3 * p2 + p3) * t3);
    };
    return {mix(a.x, b.x, c.x, d.x), mix(a.z, b.z, c.z, d.z)};
}

bool has_any_line(void) {
    int sections = get_library_section_count();
    for (int k = 0; k < sections; k++) {
        const learned_line* section = get_library_section(k);
        for (int i = 0; i < LINES_PER_SECTION; i++)
            if (section[i].point_count > 0) return true;
    }
    return false;
}

// Lines through the gate centres of the normal lap, one along them and one
// to either side, for a track whose data has none: every section from the
// gate before it to its own gate (the first from the grid's gate).
int write_gate_lines(void) {
    const int normal = track.normal_lap_length, first = track.first_lap_length;
    if (normal < 2 || normal > 64 || first != normal || track.first_lap_sections != normal ||
        track.normal_lap_sections != normal)
        return 0;
    const int* lap = track.lap_gates + first;
    char name[1024];
    snprintf(name, sizeof name, "@%s/%s", track.track_folder, get_lines_file_name(RACE_SKILL));
    stream* out = open_stream(name, "wb");
    if (!out) return 0;
    const float step = LINE_SPEED * POINT_SECONDS;
    print_to_stream(out, "ct03 %d\n", 2 * normal);
    for (int lap_copy = 0; lap_copy < 2; lap_copy++)
        for (int k = 0; k < normal; k++) {
            int g[4];
            for (int i = 0; i < 4; i++) g[i] = lap[(k + normal - 2 + i) % normal];
            flat_point a = get_gate_point(g[0]), b = get_gate_point(g[1]), c = get_gate_point(g[2]),
                       d = get_gate_point(g[3]);
            float chord = hypotf(c.x - b.x, c.z - b.z);
            int points = (int)(chord / step) + 1;
            print_to_stream(out, "%d\n", (int)(sizeof LINE_OFFSETS / sizeof LINE_OFFSETS[0]));
            for (float offset : LINE_OFFSETS) {
                int tics = (int)(chord / LINE_SPEED * TICS_PER_SECOND);
                print_to_stream(out, "%d %d %d 0 %d %d 0 0 0\n", points, tics, 2 * tics, 1000000, 1000000);
                for (int i = 1; i <= points; i++) {
                    float t = (float)i / points, e = 0.01f;
                    flat_point p = spline(a, b, c, d, t), q = spline(a, b, c, d, t - e);
                    float dx = p.x - q.x, dz = p.z - q.z, l = hypotf(dx, dz);
                    float x = p.x + offset * dz / l, z = p.z - offset * dx / l;
                    print_to_stream(out, "[%f %f %f] %f 0\n", x, get_terrain_height(terrain_ptr, x, z), z, LINE_SPEED);
                }
            }
        }
    close_stream(out);
    return 1;
}

}  // namespace

int start_sample_race(int robots, int seed, int start_delay) {
    static int line_up[RIDER_SLOT_COUNT];
    memset(line_up, 0, sizeof line_up);
    for (int n = 0; n < robots && n < RIDER_SLOT_COUNT; n++) line_up[n] = LINE_UP_ROBOT;
    server_socket = -1;
    own_slot = NO_SLOT;
    own_race_slot = NO_SLOT;
    create_physics_world();
    chosen_track_folder = SAMPLE_TRACK_FOLDER;
    force_reload = 1;
    race_state.current_tic = seed;
    reset_race(line_up, 0, 0, 0, 3, RACE_SKILL);
    if (!has_any_line() && write_gate_lines()) {
        race_state.current_tic = seed;
        reset_race(line_up, 0, 0, 0, 3, RACE_SKILL);
    }
    race_state.race_start_tic = race_state.current_tic + start_delay;
    int riding = 0;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) riding += rider_slots[n] != nullptr;
    return riding == robots;
}

void stop_sample_race(void) {
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) free_race_slot(n);
    free_track_script();
    if (track.track_folder) free_track();
    track.track_folder = nullptr;
    chosen_track_folder = nullptr;
    destroy_physics_world();
    race_state = {};
}

void run_sample_race(int tics) {
    for (int i = 0; i < tics; i++) step_world();
}
