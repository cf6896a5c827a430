// Track loads against the least they could cost: reading every file of the
// track's folder and inflating its pictures. Two tracks: the generated
// sample track and a copy of it with a 2049 x 2049 terrain, made by the
// same generator. Every figure is a ratio of costs measured in one run, the
// load and the reading taking turns within each iteration.
#include "bench/bench_data.h"

#include "core/file_index.h"
#include "tools/sample_data/sample_data.h"
#include "track/track.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <stdio.h>
#include <string.h>

namespace {

const char LARGE_TRACK_FOLDER[] = "bench2049";
const int  LARGE_TRACK_DEPTH = 10;   // 2049 x 2049 vertices

// The robots' lines lie in the folder but are read by the race, not the load.
int is_read_by_the_load(const std::string& name) { return name.rfind("lines_", 0) != 0; }

int ends_with(const std::string& name, const char* tail) {
    size_t n = strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
}

// Every file of the folder into memory, the pictures inflated to their
// pixels; the bytes seen, so that nothing is left out.
long read_and_inflate(const std::string& folder) {
    long bytes = 0;
    std::vector<unsigned char> data, pixels;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().filename().string();
        if (!is_read_by_the_load(name)) continue;
        FILE* f = fopen(entry.path().c_str(), "rb");
        if (!f) continue;
        data.resize((size_t)entry.file_size());
        size_t got = fread(data.data(), 1, data.size(), f);
        fclose(f);
        bytes += (long)got;
        if (!ends_with(name, ".png")) continue;
        png_image image;
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, data.data(), got)) continue;
        pixels.resize(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) bytes += (long)pixels.size();
        png_image_free(&image);
    }
    return bytes;
}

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
