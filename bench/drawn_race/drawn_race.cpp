// The drawn game with a full field: the real program's start-up, window and
// frame loop on the generated sample data, a race of robots (160 unless
// "--robots N" says otherwise) viewed from the first robot, in a 1024 x 768
// window unless "--width" and "--height" say otherwise. The grid is ridden
// without drawing up to a second past the gate drop; then the loop runs a
// warm-up of two seconds and "--seconds S" (10) more, and the program prints
// the tics and frames of those S seconds per second by the wall clock. The
// game keeps real time at 128 tics a second.
//
// Run under a display; for the figure of one core and the software
// renderer, for example:
//   LIBGL_ALWAYS_SOFTWARE=1 taskset -c 3 build/drawn_race_bench
#include "app/menus.h"
#include "app/settings.h"
#include "app/shell.h"
#include "platform/korl_time.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "sim/rider_slot.h"
#include "tests/support/sample_race.h"
#include "tools/sample_data/sample_data.h"

#include <SDL.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const int TICS_PER_SECOND = 128;
const double WARM_UP_SECONDS = 2.0;

double read_wall_seconds(void) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long count_frames(void) {
    long frames = 0;
    for (int k = 0; k < FRAME_HISTOGRAM_SIZE; k++) frames += shell.frame_histogram[k];
    return frames;
}

// The frame loop for the given wall seconds: a thread of its own asks the
// window to close once they are over, as the window manager would.
void run_loop_for(double seconds) {
    std::thread closer([seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        SDL_Event quit = {};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });
    run_frame_loop();
    closer.join();
    shell.quit = 0;
}

int read_int_option(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; i++)
        if (!strcmp(argv[i], name)) return atoi(argv[i + 1]);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int robots = read_int_option(argc, argv, "--robots", RIDER_SLOT_COUNT);
    const int seconds = read_int_option(argc, argv, "--seconds", 10);
    const std::string width = std::to_string(read_int_option(argc, argv, "--width", 1024));
    const std::string height = std::to_string(read_int_option(argc, argv, "--height", 768));
    if (robots < 1 || robots > RIDER_SLOT_COUNT || seconds < 1) {
        fprintf(stderr, "usage: %s [--robots 1..%d] [--seconds S] [--width W] [--height H]\n", argv[0],
                RIDER_SLOT_COUNT);
        return 2;
    }
    const char* tmp = getenv("TMPDIR");
    char root[1024];
    snprintf(root, sizeof root, "%s/skarvo-drawn-XXXXXX", tmp && tmp[0] == '/' ? tmp : "/tmp");
    if (!mkdtemp(root)) {
        perror("mkdtemp");
        return 1;
    }
    std::string folder = std::string(root) + "/";
    int status = 1;
    if (!prepare_sample_race_data(folder.c_str())) {
        fputs("the sample data could not be made\n", stderr);
    } else {
        // A window of the size asked for, not the whole screen.
        FILE* config = fopen((folder + "home/Skarvo/config").c_str(), "w");
        if (config) {
            fputs("video_mode=Windowed\n", config);
            fclose(config);
        }
        const char* game_arguments[] = {"skarvo", "--track", SAMPLE_TRACK_FOLDER, "--nosound", "--width",
                                        width.c_str(), "--height", height.c_str()};
        const int count = (int)(sizeof game_arguments / sizeof game_arguments[0]);
        if (start_game(count, (char**)game_arguments) >= 0) {
            fputs("the game did not start\n", stderr);
            end_game_early();
        } else {
            for (int n = 0; n < RIDER_SLOT_COUNT; n++) shell.line_up[n] = n < robots ? LINE_UP_ROBOT : LINE_UP_EMPTY;
            reset_race(shell.line_up, 0, 0, 0, START_LAPS, settings.robot_skill.selected);
            menu_screen = NO_MENU;
            while (race_state.current_tic < race_state.race_start_tic + TICS_PER_SECOND) step_world();
            int riding = 0;
            for (int n = 0; n < RIDER_SLOT_COUNT; n++) riding += rider_slots[n] != nullptr;
            // The grid took no time of the game's clock.
            shell.previous_time = double(korl_get_milliseconds()) / 1000.0;
            run_loop_for(WARM_UP_SECONDS);
            const int first_tic = race_state.current_tic;
            const long first_frame = count_frames();
            const double start = read_wall_seconds();
            run_loop_for(seconds);
            const double wall = read_wall_seconds() - start;
            const int tics = race_state.current_tic - first_tic;
            const long frames = count_frames() - first_frame;
            printf("riders %d, window %sx%s, %.1f s by the wall clock: %.1f tics/s (real time %d), %.1f frames/s\n",
                   riding, width.c_str(), height.c_str(), wall, tics / wall, TICS_PER_SECOND, frames / wall);
            shut_down_game();
            status = 0;
        }
    }
    std::error_code error;
    std::filesystem::remove_all(root, error);
    return status;
}
