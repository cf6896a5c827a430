// Weak stand-ins for the shading operations that ground-texture building
// calls. The terrain shading code defines the real ones with the same
// names; being strong definitions, they replace these at link time. Until
// then a dirty vertex keeps the colour it has, which leaves the composed
// textures correct for every terrain whose heights were not edited.
#include "track/terrain_shading_needs.h"

#include "app/globals.h"
#include "track/ground_textures.h"
#include "track/terrain.h"

#include <string.h>

// Copies shading into ground textures and marks those textures stale, with every vertex index
// clamped to the grid. Blocks are read vertex by vertex from either the packed normals or the
// shading map, and a vertex's dirty bit is cleared as it is read. Marking goes the other way: a
// changed rectangle is turned into base and window texture indices, and each one hit receives the
// terrain's current stamp.
static int clamp_index(int value, int low, int high) { return value < low ? low : value > high ? high : value; }

__attribute__((weak)) void shade_terrain_vertex(terrain* t, int column, int row, unsigned char rgb[3]) {
    int n = t->grid_size;
    int index = clamp_index(row, 0, n - 1) * n + clamp_index(column, 0, n - 1);
    memcpy(rgb, t->shading + 3 * index, 3);
}

__attribute__((weak)) void copy_shading_block(terrain* t, unsigned char* destination, int x0, int z0, int width,
                                              int height) {
    int n = t->grid_size;
    for (int r = 0; r < height; r++) {
        int row = clamp_index(z0 + r, 0, n - 1);
        for (int c = 0; c < width; c++) {
            // Clamping repeats the border: a block starting at x0 = -2 reads columns 0, 0, 0, 1
            // and so on, so the output keeps its full width.
            int column = clamp_index(x0 + c, 0, n - 1);
            int index = row * n + column;
            unsigned char* out = destination + 3 * (r * width + c);
            if (t->per_pixel_lighting && t->packed_normals) {
                if (t->normal_dirty_bits) clear_terrain_bit(t->normal_dirty_bits, index);
                memcpy(out, t->packed_normals + 3 * index, 3);
            } else {
                if (t->vertex_dirty_bits && is_terrain_bit_set(t->vertex_dirty_bits, index)) {
                    shade_terrain_vertex(t, column, row, t->shading + 3 * index);
                    clear_terrain_bit(t->vertex_dirty_bits, index);
                }
                memcpy(out, t->shading + 3 * index, 3);
            }
        }
    }
}

static void stamp_texture(int* stamp, int now) {
    // Only 0, meaning up to date, is replaced. An earlier stamp keeps its age and -1 stays never
    // built.
    if (*stamp == 0) *stamp = now;
}

__attribute__((weak)) void mark_ground_textures_dirty(terrain* t, int x0, int z0, int x1, int z1) {
    if (t->grid_size == 0) return;
    int k = t->grid_depth;
    if (t->base_texture_stamps && k >= BASE_TEXTURE_TILE_SHIFT) {
        int f = get_base_textures_per_side(t);
        // A shift by 7 divides by 128 cells. With four textures per side, vertex 512 gives 4 and
        // is clamped to 3.
        int bx0 = clamp_index(x0 >> 7, 0, f - 1), bx1 = clamp_index(x1 >> 7, 0, f - 1);
        int bz0 = clamp_index(z0 >> 7, 0, f - 1), bz1 = clamp_index(z1 >> 7, 0, f - 1);
        for (int bz = bz0; bz <= bz1; bz++)
            for (int bx = bx0; bx <= bx1; bx++) stamp_texture(&t->base_texture_stamps[bz * f + bx], t->texture_stamp);
    }
    for (int level = get_first_used_window_level(); level < WINDOW_LEVELS; level++) {
        int cells = 2 << level;
        int wx = get_ground_window_origin(t->camera_cell_x, level, k);
        int wz = get_ground_window_origin(t->camera_cell_z, level, k);
        for (int j = 0; j < 4; j++) {
            int cz0 = (wz + j) * cells;
            // Both edges count as inside, because neighbouring textures share the vertices between
            // them. At level 5 a texture spans 64 cells, so a change at vertex 64 stamps the
            // texture ending there as well as the one starting there.
            if (cz0 > z1 || cz0 + cells < z0) continue;
            for (int i = 0; i < 4; i++) {
                int cx0 = (wx + i) * cells;
                if (cx0 > x1 || cx0 + cells < x0) continue;
                stamp_texture(&t->window_stamps[level][4 * j + i], t->texture_stamp);
            }
        }
    }
}
