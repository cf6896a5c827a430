/*
 * Makes the sample data on first use, in a temporary folder, and starts benchmark races on it. The
 * outcome is kept in state, so a failed attempt is not repeated and later calls return at once.
 * Both race starters go through use_bench_data, so a benchmark need not prepare the data itself.
 */
#include "bench/bench_data.h"

#include "tests/support/sample_race.h"
#include "tools/sample_data/sample_data.h"

#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>

namespace {

char folder[1024];
int  state;   // 0 not tried, 1 made, -1 failed

void remove_folder(void) {
    // The error code keeps a failed removal from throwing during exit.
    std::error_code error;
    if (folder[0]) std::filesystem::remove_all(folder, error);
}

}  // namespace

void settle_bench_folders(void) {
    if (!folder[0]) return;
    // Access and modification time, both 3600 s back.
    struct timespec past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    std::error_code error;
    utimensat(AT_FDCWD, folder, past, 0);
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (it->is_directory(error)) utimensat(AT_FDCWD, it->path().c_str(), past, 0);
}

int use_bench_data(void) {
    if (state) return state > 0;
    const char* tmp = getenv("TMPDIR");
    snprintf(folder, sizeof folder, "%s/skarvo-bench-XXXXXX", tmp && tmp[0] == '/' ? tmp : "/tmp");
    if (!mkdtemp(folder)) {
        // An empty name makes settling and removal do nothing.
        folder[0] = 0;
        state = -1;
        return 0;
    }
    // Registered before the data is made, so a half-made folder is removed too.
    atexit(remove_folder);
    // Added only now because mkdtemp needs the name to end in the six X characters.
    strcat(folder, "/");
    state = prepare_sample_race_data(folder, EVERY_SAMPLE_TRACK) ? 1 : -1;
    settle_bench_folders();
    return state > 0;
}

const char* get_bench_folder(void) { return folder; }

int start_bench_race(benchmark::State& state, int robots) {
    return start_bench_race(state, SAMPLE_TRACK_FOLDER, robots);
}

int start_bench_race(benchmark::State& state, const char* track_folder, int robots) {
    if (!use_bench_data()) {
        state.SkipWithError("the sample data could not be made");
        return 0;
    }
    if (!start_track_race(track_folder, robots, 77, BENCH_START_DELAY)) {
        state.SkipWithError("the race could not be set up");
        // Callers return on 0 without stopping the race, so it is ended here.
        stop_sample_race();
        return 0;
    }
    return 1;
}
