// Track loads against the least they could cost: reading every file of the
// track's folder and inflating its pictures. Two tracks: the generated
// sample track and a copy of it with a 2049 x 2049 terrain, made by the
// same generator. Every figure is a ratio of costs measured in one run, the
// load and the reading taking turns within each iteration.
//
// This load has no window: "game_bench load" (bench/game) makes the same
// loads inside the game, the loading screens drawn. On one core with Mesa's
// software renderer at 1024 x 768 it gave 249 ms for the sample track
// against 4.3 ms of reading, and 413 ms against 70 ms for the 2049 track:
// each load shows 18 loading screens, and those alone took 245 ms, about
// 13.6 ms a screen, most of it the full-window title picture. Since the
// black under the picture is left out: 154 ms against 3.3 ms and 253 ms
// against 52 ms, 8 to 9 ms a screen. Here, without them, on one core of a
// quieter machine: the sample track 7.2 ms against 3.0 ms of reading (2.4),
// the 2049 track 89 ms against 53 ms (1.7).
#include "bench/bench_data.h"
#include "bench/track_reading.h"

#include "core/file_index.h"
#include "tools/sample_data/sample_data.h"
#include "track/track.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include <stdio.h>
#include <string.h>

namespace {

int use_large_track(void) {
    static int state;   // 0 not tried, 1 made, -1 failed
    if (state) return state > 0;
    state = -1;
    if (!use_bench_data()) return 0;
    std::string data = std::string(get_bench_folder()) + "data";
    if (!make_sample_track(data.c_str(), LARGE_TRACK_FOLDER, LARGE_TRACK_DEPTH)) return 0;
    settle_bench_folders();
    free_file_index();
    build_file_index();
    state = 1;
    return 1;
}

template <typename F> double time_run(F f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void measure_load(benchmark::State& state, const char* folder) {
    std::string path = std::string(get_bench_folder()) + "data/" + folder;
    double load = 0, reading = 0;
    long bytes = 0;
    int loaded = 1;
    for (auto _ : state) {
        load += time_run([&] {
            track.track_folder = folder;
            loaded = loaded && load_track();
            if (track.track_folder) free_track();
            track.track_folder = nullptr;
        });
        reading += time_run([&] { bytes = read_and_inflate(path); });
    }
    if (!loaded) {
        state.SkipWithError("the track did not load");
        return;
    }
    state.counters["load_ms"] = 1e3 * load / (double)state.iterations();
    state.counters["reading_ms"] = 1e3 * reading / (double)state.iterations();
    state.counters["load_over_reading"] = load / reading;
    state.counters["bytes_read"] = (double)bytes;
}

void sample_track_load(benchmark::State& state) {
    if (!use_bench_data()) {
        state.SkipWithError("the sample data could not be made");
        return;
    }
    measure_load(state, SAMPLE_TRACK_FOLDER);
}
BENCHMARK(sample_track_load)->Unit(benchmark::kMillisecond)->Iterations(10);

void large_terrain_load(benchmark::State& state) {
    if (!use_large_track()) {
        state.SkipWithError("the large track could not be made");
        return;
    }
    measure_load(state, LARGE_TRACK_FOLDER);
}
BENCHMARK(large_terrain_load)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
