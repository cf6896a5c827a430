// The per-frame terrain work that must stay cheap: the level-of-detail
// error pass within its frame budget, and whole as a load runs it, the node
// selection, and the span loops of the software ground composer.
#include "core/memory.h"
#include "core/start_options.h"
#include "track/ground_compose.h"
#include "track/terrain.h"
#include "track/terrain_lod.h"

#include <benchmark/benchmark.h>

#include <math.h>
#include <string.h>
#include <vector>

namespace {

// A 513 x 513 rolling terrain with its node arrays, in the one record.
struct bench_terrain {
    std::vector<float> heights, errors, errors_next;
    std::vector<unsigned char> splits;
    bench_terrain() {
        const int k = 8, n = (1 << (k + 1)) + 1, nodes = get_lod_node_count(k);
        heights.resize(2 * n * n);
        for (int z = 0; z < n; z++)
            for (int x = 0; x < n; x++) heights[z * n + x] = 20.0f * sinf(0.031f * x) * cosf(0.023f * z);
        errors.resize(nodes);
        errors_next.resize(nodes);
        splits.resize((nodes + 7) / 8);
        terrain* t = terrain_ptr;
        reset_terrain_record(t);
        t->grid_depth = k;
        t->grid_size = n;
        t->spacing = 2.0f;
        t->tile_size = 4.0f;
        t->extent = (float)(n - 1) * 2.0f;
        t->heights = heights.data();
        t->loaded_heights = heights.data() + n * n;
        t->lod_errors = errors.data();
        t->lod_errors_next = errors_next.data();
        t->split_bits = splits.data();
        t->lod_error_scale = 0.125f / 50.0f;
        t->min_height = -20.0f;
        t->max_height = 20.0f;
        t->height_stamp = 1;
        t->lod_pass_level = k;
        update_terrain_lod_errors(t, LOD_BUDGET_UNLIMITED);
    }
    ~bench_terrain() { reset_terrain_record(terrain_ptr); }
};

void lod_pass_frame(benchmark::State& state) {
    bench_terrain b;
    for (auto _ : state) {
        terrain_ptr->height_stamp++;   // as after an edit: one frame's share of a new pass
        benchmark::DoNotOptimize(update_terrain_lod_errors(terrain_ptr, LOD_BUDGET_PER_FRAME));
    }
}
BENCHMARK(lod_pass_frame);

// The whole pass at once, as a track load or a full refresh runs it.
void lod_pass_whole(benchmark::State& state) {
    bench_terrain b;
    for (auto _ : state) {
        terrain_ptr->height_stamp++;
        benchmark::DoNotOptimize(update_terrain_lod_errors(terrain_ptr, LOD_BUDGET_UNLIMITED));
    }
}
BENCHMARK(lod_pass_whole)->Unit(benchmark::kMillisecond);

void node_selection(benchmark::State& state) {
    bench_terrain b;
    terrain* t = terrain_ptr;
    t->view_point[0] = 400.0f;
    t->view_point[1] = 30.0f;
    t->view_point[2] = 300.0f;
    t->view_direction[2] = -1.0f;
    for (auto _ : state) {
        select_terrain_nodes(t);
        benchmark::DoNotOptimize(t->split_bits[0]);
    }
}
BENCHMARK(node_selection);

// One 256-pixel row: a bilinear decal span and the shading.
void composer_row(benchmark::State& state) {
    options.mmx_available = (int)state.range(0);
    std::vector<unsigned char> row(256 * 3, 90), image(64 * 64 * 4, 160), shading(9 * 9 * 3, 128);
    for (auto _ : state) {
        if (state.range(0)) {
            blend_span_bilinear_mmx(row.data(), 256, image.data(), 64, 64, 40000, 50000, 9000, 3000);
            modulate_span_mmx(row.data(), 256, shading.data(), 9, 0, 3 << 16, 2048);
        } else {
            blend_span_bilinear_plain(row.data(), 256, image.data(), 64, 64, 40000, 50000, 9000, 3000);
            modulate_span_plain(row.data(), 256, shading.data(), 9, 9, 0, 3 << 16, 2048);
        }
        benchmark::DoNotOptimize(row[0]);
    }
    options.mmx_available = 0;
}
BENCHMARK(composer_row)->Arg(0)->Arg(1);

}  // namespace
