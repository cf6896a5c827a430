// The game itself by the wall clock: the real program's start-up, window,
// loading screens and frame loop on the generated sample data.
//
//   game_bench race [--robots N] [--seconds S] [--width W] [--height H]
//       A race of N robots (160) viewed from the first robot in a W x H
//       window (1024 x 768). The grid is ridden without drawing up to a
//       second past the gate drop; the loop then runs a warm-up of two
//       seconds and S (10) more, and the tics and frames of those S seconds
//       are printed per second. The game keeps real time at 128 tics a
//       second; a frame of 1/8 s or more (counted) drops the rest of its
//       time. Then where the wall clock went, by the frame loop's stages:
//       "tic" the world tics, "flip" showing the frame (where a software
//       renderer does most of its pixels), "drawbikes" the riders,
//       "drawterrain" the sky and the ground, "draw" the HUD and overlays.
//   game_bench load [--repeats R] [--track FOLDER]
//       Track loads as the race reset makes them in the game, the loading
//       screens drawn, against reading and inflating the track's files
//       (the track load benchmark's floor), taking turns R (5) times: every
//       track of the sample data set and a copy of the sample track with a
//       2049 x 2049 terrain. Printed are the medians and the median of the
//       repeats' ratios, how many loading screens a load showed, what as
//       many cost alone and as many frames that only clear the window.
//       With --track only that folder is loaded.
//   Either takes "--config NAME=VALUE" lines for the game's configuration
//   file, for example "--config use_shader=No".
//
// Run under a display; for the figures of one core and the software
// renderer, for example:
//   LIBGL_ALWAYS_SOFTWARE=1 taskset -c 3 build/game_bench race
//
// Figures of a release build on one core of a 15-core machine (load average
// 1.5 to 2.5, other builds and tests running beside), Xvfb, Mesa's software
// renderer, 1024 x 768, 30 s after the warm-up:
//   robots   tics/s  frames/s  riders drawn  frame's own drawing
//     1      128.0     46.8        1.0        21 ms (flip 19.2)
//     8      128.0     44.9        2.5        21 ms
//    40      128.0     30.7        5.1        27 ms
//   160   127.2-128.1  13.3-15.7   37         28-30 ms (flip 15-16, bikes 11-12)
// At 160 the tics take 3.8 to 4.6 ms each, 55 to 60% of the wall clock, and
// the frame's sixteen tics and its drawing come to about 100 ms of the 125
// a frame may take; a few frames a run outlast it when another process takes
// the core. Before the riders out of view were left out and the sky drawn
// after the ground, the same runs gave 119.4 and 120.2 tics/s at 8.2 and 8.9
// frames/s: every rider was drawn (107,000 model triangles a scene against
// 26,000) and the sky was shaded under the whole ground (8 ms a frame).
// What stays of a frame is the software renderer's pixels: the ground about
// 13 ms, the sky above the horizon 3 ms, 37 riders 9 ms.
//
// Loads (repeats 5, three runs). On one core: the sample track 145 to 171
// ms in the game against 4.1 to 4.3 ms of reading and inflating (ratio 36
// to 41), ironbowl 148 to 167 ms against 3.1 (47 to 50), the 2049 track 247
// to 269 ms against 55 to 58 ms (4.3 to 4.6). Each load shows 17 or 18
// loading screens, and those alone take 125 to 153 ms: 7 to 8.5 ms a screen,
// of which showing a frame is 0.6 to 1 ms and the full-window title picture
// the rest (without the picture, text and label and all, 0.5 ms a screen).
// Less its screens, a load is 2.0 to 2.2x its reading for the 2049 track.
// Without the pin the software renderer fills the window on every core: the
// sample track 45 to 46 ms (ratio 8.7 to 10.8), the 2049 track 155 ms (2.3),
// its screens 1.2 to 1.4 ms each, 20 to 25 ms a load. Earlier the statues of
// a kind each searched every data folder for their missing normal and
// specular maps under six names (ironbowl 253 ms on one core, ratio 83), and
// the title picture chose a mip level for every pixel (a quarter of a
// screen). The screens are what keeps the loads from 5x and 2x: every status
// text is shown at once, in a frame of its own, and on one core the software
// renderer fills a 1024 x 768 window with the picture in no less than about
// 6 ms; without the pin, the 17 frames alone are 4x the sample track's
// reading, and the terrain's decoding and level-of-detail errors keep the
// 2049 track at 2x before its screens.
#include "app/menus.h"
#include "app/settings.h"
#include "app/shell.h"
#include "bench/track_reading.h"
#include "core/file_index.h"
#include "core/intern.h"
#include "core/loading_screen.h"
#include "gfx/model.h"
#include "gfx/texture_create.h"
#include "gfx/textures.h"
#include "core/run_state.h"
#include "platform/korl_time.h"
#include "platform/korl_window.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "render/scene.h"
#include "sim/rider_slot.h"
#include "tests/support/sample_race.h"
#include "tools/sample_data/sample_data.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int    TICS_PER_SECOND = 128;
const double WARM_UP_SECONDS = 2.0;

double read_wall_seconds(void) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Frames from the given histogram slot on: slot 5 and above are the frames
// of 1/8 s or more, the most a frame may move the race; a longer one drops
// the rest of its time and the game falls behind real time.
long count_frames(int first_slot = 0) {
    long frames = 0;
    for (int k = first_slot; k < FRAME_HISTOGRAM_SIZE; k++) frames += shell.frame_histogram[k];
    return frames;
}
const int SLOW_FRAME_SLOT = 5;

// The frame loop for the given wall seconds: a thread of its own asks the
// window to close once they are over, as the window manager would.
void run_loop_for(double seconds) {
    std::thread closer([seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        korl_request_close(main_window);
    });
    run_frame_loop();
    closer.join();
    shell.quit = 0;
}

// The wall seconds of every stage of the frame loop, by the stage's name.
const int MAX_STAGES = 32;
struct stage_total {
    const char* name;
    double      seconds;
    long        count;
};
stage_total stage_totals[MAX_STAGES];
int         stage_count;
long        scenes, model_triangles, ground_polygons, riders_drawn;   // summed over the scenes drawn
double      since_flip, longest_frame;                  // s of the frame loop since the last frame was shown; the most

void add_stage_time(const char* stage, double seconds) {
    since_flip += seconds;
    if (!strcmp(stage, "flip")) {
        longest_frame = std::max(longest_frame, since_flip);
        since_flip = 0;
    }
    // The overlays come after the scene: its statistics are complete.
    if (!strcmp(stage, "draw")) {
        scenes++;
        model_triangles += render_statistics.model_polygons;
        ground_polygons += render_statistics.ground_polygons;
        riders_drawn += render_statistics.riders_drawn;
    }
    int k = 0;
    while (k < stage_count && strcmp(stage_totals[k].name, stage)) k++;
    if (k == stage_count) {
        if (stage_count == MAX_STAGES) return;
        stage_totals[stage_count++] = {stage, 0, 0};
    }
    stage_totals[k].seconds += seconds;
    stage_totals[k].count++;
}

// Where the wall clock went, the largest stage first, as a share of the
// measured seconds and per frame.
void print_stage_times(double wall, long frames) {
    std::sort(stage_totals, stage_totals + stage_count,
              [](const stage_total& a, const stage_total& b) { return a.seconds > b.seconds; });
    for (int k = 0; k < stage_count; k++)
        printf("  %-15s %5.1f%% %8.2f ms a frame (%ld times)\n", stage_totals[k].name,
               100 * stage_totals[k].seconds / wall, frames ? 1e3 * stage_totals[k].seconds / frames : 0.0,
               stage_totals[k].count);
}

const char* read_text_option(int argc, char** argv, const char* name) {
    for (int i = 2; i + 1 < argc; i++)
        if (!strcmp(argv[i], name)) return argv[i + 1];
    return nullptr;
}

int read_int_option(int argc, char** argv, const char* name, int fallback) {
    const char* text = read_text_option(argc, argv, name);
    return text ? atoi(text) : fallback;
}

// Further lines of the configuration file, from "--config NAME=VALUE".
std::vector<const char*> config_lines;

// The game started on the data below folder in a window, with no race
// unless track is given; 1 when it runs.
int start_game_on(const std::string& folder, const char* track_folder, const std::string& width,
                  const std::string& height) {
    // A window of the size asked for, not the whole screen.
    FILE* config = fopen((folder + "home/Skarvo/config").c_str(), "w");
    if (config) {
        fputs("video_mode=Windowed\n", config);
        for (const char* line : config_lines) fprintf(config, "%s\n", line);
        fclose(config);
    }
    std::vector<const char*> arguments = {"skarvo", "--nosound", "--width", width.c_str(), "--height", height.c_str()};
    if (track_folder) {
        arguments.push_back("--track");
        arguments.push_back(track_folder);
    }
    if (start_game((int)arguments.size(), (char**)arguments.data()) < 0) return 1;
    fputs("the game did not start\n", stderr);
    end_game_early();
    return 0;
}

int run_race(const std::string& folder, int argc, char** argv) {
    const int robots = read_int_option(argc, argv, "--robots", RIDER_SLOT_COUNT);
    const int seconds = read_int_option(argc, argv, "--seconds", 10);
    const std::string width = std::to_string(read_int_option(argc, argv, "--width", 1024));
    const std::string height = std::to_string(read_int_option(argc, argv, "--height", 768));
    if (robots < 1 || robots > RIDER_SLOT_COUNT || seconds < 1) {
        fprintf(stderr, "game_bench race: --robots 1..%d, --seconds at least 1\n", RIDER_SLOT_COUNT);
        return 2;
    }
    if (!start_game_on(folder, SAMPLE_TRACK_FOLDER, width, height)) return 1;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) shell.line_up[n] = n < robots ? LINE_UP_ROBOT : LINE_UP_EMPTY;
    reset_race(shell.line_up, 0, 0, 0, START_LAPS, settings.robot_skill.selected);
    menu_screen = NO_MENU;
    while (race_state.current_tic < race_state.race_start_tic + TICS_PER_SECOND) step_world();
    int riding = 0;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) riding += rider_slots[n] != nullptr;
    // The grid took none of the game's clock.
    shell.previous_time = double(korl_get_milliseconds()) / 1000.0;
    run_loop_for(WARM_UP_SECONDS);
    const int first_tic = race_state.current_tic;
    const long first_frame = count_frames();
    const long first_slow_frame = count_frames(SLOW_FRAME_SLOT);
    stage_timing.end_stage = add_stage_time;
    const double start = read_wall_seconds();
    run_loop_for(seconds);
    const double wall = read_wall_seconds() - start;
    stage_timing.end_stage = nullptr;
    const int tics = race_state.current_tic - first_tic;
    const long frames = count_frames() - first_frame;
    const long slow_frames = count_frames(SLOW_FRAME_SLOT) - first_slow_frame;
    printf("race: %d riders, %sx%s, %.1f s by the wall clock: %.1f tics/s (real time %d), %.1f frames/s\n", riding,
           width.c_str(), height.c_str(), wall, tics / wall, TICS_PER_SECOND, frames / wall);
    printf("  %ld frames of 1/8 s or more, the longest %.1f ms\n", slow_frames, 1e3 * longest_frame);
    if (scenes)
        printf("  a scene: %.1f riders drawn, %ld model triangles, %ld ground polygons\n", (double)riders_drawn / scenes,
               model_triangles / scenes, ground_polygons / scenes);
    print_stage_times(wall, frames);
    shut_down_game();
    return 0;
}

double get_median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The loading screen's frames, counted on their way to the shell's.
int (*show_shell_status_frame)(const char*);
long status_frames;

int count_status_frame(const char* text) {
    status_frames++;
    return show_shell_status_frame(text);
}

// The track folder loaded afresh, as the race reset loads a newly chosen
// track: the old one freed, the textures and models of the last load
// dropped once the new one has its own.
int load_in_game(const char* folder) {
    if (track.track_folder) free_track();
    load_epoch++;
    model_generation++;
    texture_memory = 0;
    track.track_folder = intern_string(folder);
    int loaded = load_track();
    if (!loaded) track.track_folder = nullptr;
    purge_textures(0);
    purge_models(0);
    return loaded;
}

int measure_loads(const std::string& folder, const char* track_folder, int repeats) {
    const std::string path = folder + "data/" + track_folder;
    std::vector<double> loads, readings, ratios, screens, empty_frames;
    long frames = 0;
    for (int r = 0; r < repeats; r++) {
        const long frames_before = status_frames;
        double start = read_wall_seconds();
        if (!load_in_game(track_folder)) {
            fprintf(stderr, "the track %s did not load\n", track_folder);
            return 0;
        }
        double load = read_wall_seconds() - start;
        frames = status_frames - frames_before;
        // As many loading screens again, alone: what the load spent on them.
        start = read_wall_seconds();
        for (long f = 0; f < frames; f++) show_loading_message("Loading");
        screens.push_back(read_wall_seconds() - start);
        // And as many frames that only clear the window: what showing a
        // frame costs before anything is drawn in it.
        start = read_wall_seconds();
        for (long f = 0; f < frames; f++) {
            if (!korl_begin_frame(main_window)) break;
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            korl_end_frame(main_window);
        }
        empty_frames.push_back(read_wall_seconds() - start);
        start = read_wall_seconds();
        if (read_and_inflate(path) <= 0) return 0;
        double reading = read_wall_seconds() - start;
        loads.push_back(load);
        readings.push_back(reading);
        ratios.push_back(load / reading);
    }
    printf("load: %-10s in the game %7.1f ms, reading and inflating %6.1f ms, ratio %.2f; "
           "%ld loading screens, alone %.1f ms (as many cleared frames %.1f ms); the load less its screens %.2f\n",
           track_folder, 1e3 * get_median(loads), 1e3 * get_median(readings), get_median(ratios), frames,
           1e3 * get_median(screens), 1e3 * get_median(empty_frames),
           (get_median(loads) - get_median(screens)) / get_median(readings));
    return 1;
}

int run_loads(const std::string& folder, int argc, char** argv) {
    const int repeats = read_int_option(argc, argv, "--repeats", 5);
    if (repeats < 1) {
        fputs("game_bench load: --repeats at least 1\n", stderr);
        return 2;
    }
    if (!make_sample_track((folder + "data").c_str(), LARGE_TRACK_FOLDER, LARGE_TRACK_DEPTH)) {
        fputs("the large track could not be made\n", stderr);
        return 1;
    }
    free_file_index();
    if (!start_game_on(folder, nullptr, "1024", "768")) return 1;
    show_shell_status_frame = loading_hooks.show_status_frame;
    loading_hooks.show_status_frame = count_status_frame;
    const char* only = read_text_option(argc, argv, "--track");
    int measured = 1;
    for (const char* track_folder : SAMPLE_TRACK_FOLDERS)
        if (!only || !strcmp(only, track_folder)) measured = measured && measure_loads(folder, track_folder, repeats);
    if (!only || !strcmp(only, LARGE_TRACK_FOLDER)) measured = measured && measure_loads(folder, LARGE_TRACK_FOLDER, repeats);
    shut_down_game();
    return measured ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "race";
    if (strcmp(mode, "race") && strcmp(mode, "load")) {
        fprintf(stderr, "usage: %s race|load [options]\n", argv[0]);
        return 2;
    }
    const char* tmp = getenv("TMPDIR");
    char root[1024];
    snprintf(root, sizeof root, "%s/skarvo-game-bench-XXXXXX", tmp && tmp[0] == '/' ? tmp : "/tmp");
    if (!mkdtemp(root)) {
        perror("mkdtemp");
        return 1;
    }
    for (int i = 2; i + 1 < argc; i++)
        if (!strcmp(argv[i], "--config")) config_lines.push_back(argv[i + 1]);
    const std::string folder = std::string(root) + "/";
    int status = 1;
    if (!prepare_sample_race_data(folder.c_str(), EVERY_SAMPLE_TRACK))
        fputs("the sample data could not be made\n", stderr);
    else
        status = !strcmp(mode, "race") ? run_race(folder, argc, argv) : run_loads(folder, argc, argv);
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return status;
}
