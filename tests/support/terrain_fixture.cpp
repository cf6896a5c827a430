/*
 * Fills the terrain record with a small square grid from heights in memory, without reading files.
 * Each build frees the one before it, so a test may build repeatedly, and freeing ends by
 * resetting the whole record.
 */
#include "terrain_fixture.h"

#include "core/memory.h"
#include "track/terrain.h"

#include <string.h>

void free_test_terrain(void) {
    terrain* t = terrain_ptr;
    // This also releases loaded_heights, which is the second half of the same block.
    free_memory(t->heights);
    free_memory(t->vertex_dirty_bits);
    free_memory(t->normal_dirty_bits);
    free_memory(t->triangle_dirty_bits);
    reset_terrain_record(t);
}

void build_test_terrain(int grid_depth, float spacing, const float* heights) {
    free_test_terrain();
    terrain* t = terrain_ptr;
    // Depth 1 gives 5 vertices to a side: 25 vertices, 16 cells and 32 triangles.
    int n = (1 << (grid_depth + 1)) + 1;
    int vertices = n * n;
    int triangles = (2 * n - 2) * (n - 1);
    t->grid_depth = grid_depth;
    t->grid_size = n;
    t->spacing = spacing;
    t->tile_size = 2.0f * spacing;
    t->extent = (float)(n - 1) * spacing;
    t->heights = (float*)alloc_zeroed_memory(2 * vertices, (int)sizeof(float));
    t->loaded_heights = t->heights + vertices;
    // Null leaves the ground flat at 0; otherwise heights must hold n * n values.
    if (heights) memcpy(t->heights, heights, sizeof(float) * vertices);
    memcpy(t->loaded_heights, t->heights, sizeof(float) * vertices);
    // Starting from a real height keeps 0 out of the range when the ground lies wholly above or
    // below it.
    t->min_height = t->max_height = t->heights[0];
    for (int i = 1; i < vertices; i++) {
        if (t->heights[i] < t->min_height) t->min_height = t->heights[i];
        if (t->heights[i] > t->max_height) t->max_height = t->heights[i];
    }
    t->vertex_dirty_bits = (unsigned char*)alloc_zeroed_memory((vertices + 7) / 8, 1);
    t->normal_dirty_bits = (unsigned char*)alloc_zeroed_memory((vertices + 7) / 8, 1);
    t->triangle_dirty_bits = (unsigned char*)alloc_zeroed_memory((triangles + 7) / 8, 1);
}
