// Vertex normals, the baked shading map and the change marks of the ground
// textures and low-detail pages.
#include "track/terrain_shading.h"

#include "core/math_helpers.h"
#include "core/start_options.h"
#include "track/ground_textures.h"
#include "track/terrain.h"
#include "track/terrain_lod.h"
#include "track/track.h"

#include <math.h>

// Triangle `triangle` of cell row `row`: cell cx = triangle >> 1, side b =
// triangle & 1. Its corners are P0 = (cx + b, row), P1 = (cx + b, row + 1) and
// P2 = (cx + 1 - b, row + c), where c says on which end the cell's diagonal
// leaves the edge at x = cx + b. A triangle of the grid has its corners on
// the grid: cx + 1 - b and row + 1 are at most the last column and row.
static void compute_triangle_normal(const terrain* t, int triangle, int row, float n[3]) {
    int cx = triangle >> 1, b = triangle & 1;
    int even = ((cx + row) & 1) == 0;
    int c = (even && b == 0) || (!even && b == 1) ? 1 : 0;
    int columns[3] = {cx + b, cx + b, cx + 1 - b};
    int rows[3] = {row, row + 1, row + c};
    float p[3][3];
    for (int i = 0; i < 3; i++) {
        p[i][0] = (float)columns[i] * t->spacing;
        p[i][1] = t->heights[rows[i] * t->grid_size + columns[i]];
        p[i][2] = (float)rows[i] * t->spacing;
    }
    float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const float* a = b == 0 ? e1 : e2;
    const float* d = b == 0 ? e2 : e1;
    n[0] = a[1] * d[2] - a[2] * d[1];
    n[1] = a[2] * d[0] - a[0] * d[2];
    n[2] = a[0] * d[1] - a[1] * d[0];
    normalise3(n);
}

// The triangles around a vertex as (triangle offset from 2 * column, cell
// row offset): both diagonals of the four cells meet at an even vertex, so
// it touches 8 triangles; an odd vertex touches one per cell.
static const int EVEN_VERTEX_TRIANGLES[8][2] = {{-2, -1}, {-1, -1}, {0, -1}, {1, -1},
                                                {-2, 0},  {-1, 0},  {0, 0},  {1, 0}};
static const int ODD_VERTEX_TRIANGLES[4][2] = {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}};

// The triangle's normal, made first when it is stale.
static const float* get_triangle_normal(terrain* t, int triangle, int cell_row, int index) {
    float* normal = t->triangle_normals + 3 * (long)index;
    if (is_terrain_bit_set(t->triangle_dirty_bits, index)) {
        compute_triangle_normal(t, triangle, cell_row, normal);
        clear_terrain_bit(t->triangle_dirty_bits, index);
    }
    return normal;
}

void compute_vertex_normal(terrain* t, int column, int row, float n[3]) {
    int n_grid = t->grid_size;
    int even = ((column + row) & 1) == 0;
    n[0] = n[1] = n[2] = 0.0f;
    // Off the border the lists' triangles lie in two runs, one per cell row,
    // and none is clamped: they are walked straight along, in the lists'
    // order, so that the sum is the same to the bit. A full reshade of a big
    // terrain spends most of its time here.
    if (column >= 1 && row >= 1 && column <= n_grid - 2 && row <= n_grid - 2) {
        const int first = 2 * column - (even ? 2 : 1), count = even ? 4 : 2;
        for (int cell_row = row - 1; cell_row <= row; cell_row++) {
            const int start = cell_row * (2 * n_grid - 2) + first;
            for (int k = 0; k < count; k++) {
                const float* normal = get_triangle_normal(t, first + k, cell_row, start + k);
                n[0] += normal[0]; n[1] += normal[1]; n[2] += normal[2];
            }
        }
        normalise3(n);
        return;
    }
    const int (*list)[2] = even ? EVEN_VERTEX_TRIANGLES : ODD_VERTEX_TRIANGLES;
    int count = even ? 8 : 4;
    for (int i = 0; i < count; i++) {
        int triangle = clamp_int(2 * column + list[i][0], 0, 2 * n_grid - 3);
        int cell_row = clamp_int(row + list[i][1], 0, n_grid - 2);
        int index = cell_row * (2 * n_grid - 2) + triangle;
        const float* normal = get_triangle_normal(t, triangle, cell_row, index);
        n[0] += normal[0]; n[1] += normal[1]; n[2] += normal[2];
    }
    normalise3(n);
}

static int get_vertex_index(const terrain* t, int* column, int* row) {
    *column = clamp_int(*column, 0, t->grid_size - 1);
    *row = clamp_int(*row, 0, t->grid_size - 1);
    return *row * t->grid_size + *column;
}

void shade_terrain_vertex(terrain* t, int column, int row, unsigned char rgb[3]) {
    int index = get_vertex_index(t, &column, &row);
    float n[3];
    compute_vertex_normal(t, column, row, n);
    const float* sun = track.lighting.sun_vector;
    float d = sun[0] * n[0] + sun[1] * n[1] + sun[2] * n[2];
    d = d < 0.0f ? 0.0f : d > 1.0f ? 1.0f : d;
    float light = d * (1.0f - (float)t->shadows[index] / 255.0f);
    for (int c = 0; c < 3; c++) {
        float value = (track.lighting.sun_color[c] * light + track.lighting.ambient[c]) * 0.5f * 255.0f;
        // Compared as floats first: a huge colour must not overflow the conversion.
        rgb[c] = !(value > 0.0f) ? 0 : value >= 255.0f ? 255 : (unsigned char)(int)value;
    }
}

static unsigned char pack_normal_component(float v) {
    return (unsigned char)(128 + clamp_int((int)lroundf(127.0f * v), -127, 127));
}

void pack_terrain_normal(terrain* t, int column, int row, unsigned char packed[3]) {
    int index = get_vertex_index(t, &column, &row);
    float n[3];
    compute_vertex_normal(t, column, row, n);
    packed[0] = pack_normal_component(n[0]);
    packed[1] = (unsigned char)(255 - t->shadows[index]);
    packed[2] = pack_normal_component(n[2]);
}

// Brings one vertex's shading (and packed normal) up to date when it is
// dirty.
static void refresh_vertex(terrain* t, int column, int row) {
    int index = row * t->grid_size + column;
    if (is_terrain_bit_set(t->vertex_dirty_bits, index)) {
        shade_terrain_vertex(t, column, row, t->shading + 3 * (long)index);
        clear_terrain_bit(t->vertex_dirty_bits, index);
    }
    if (t->per_pixel_lighting && t->normal_dirty_bits && is_terrain_bit_set(t->normal_dirty_bits, index)) {
        pack_terrain_normal(t, column, row, t->packed_normals + 3 * (long)index);
        clear_terrain_bit(t->normal_dirty_bits, index);
    }
}

void refresh_terrain_shading(terrain* t) {
    if (!t->shading) return;
    for (int row = 0; row < t->grid_size; row++)
        for (int column = 0; column < t->grid_size; column++) refresh_vertex(t, column, row);
}

void copy_shading_block(terrain* t, unsigned char* destination, int x0, int z0, int width, int height) {
    int last = t->grid_size - 1;
    const unsigned char* source = t->per_pixel_lighting && t->packed_normals ? t->packed_normals : t->shading;
    for (int r = 0; r < height; r++) {
        int row = clamp_int(z0 + r, 0, last);
        for (int c = 0; c < width; c++) {
            int column = clamp_int(x0 + c, 0, last);
            refresh_vertex(t, column, row);
            const unsigned char* from = source + 3 * (long)(row * t->grid_size + column);
            unsigned char* to = destination + 3 * (long)(r * width + c);
            to[0] = from[0]; to[1] = from[1]; to[2] = from[2];
        }
    }
}

void stamp_ground_texture(const terrain* t, int* stamp) {
    if (*stamp == 0) *stamp = t->texture_stamp;
}

void mark_ground_textures_dirty(terrain* t, int x0, int z0, int x1, int z1) {
    if (t->base_texture_stamps) {
        int last = get_base_side_for_depth(t->grid_depth) - 1;
        int shift = BASE_TEXTURE_TILE_SHIFT + 1;   // grid cells
        int bx0 = clamp_int(x0 >> shift, 0, last), bx1 = clamp_int(x1 >> shift, 0, last);
        int bz0 = clamp_int(z0 >> shift, 0, last), bz1 = clamp_int(z1 >> shift, 0, last);
        for (int bz = bz0; bz <= bz1; bz++)
            for (int bx = bx0; bx <= bx1; bx++) stamp_ground_texture(t, &t->base_texture_stamps[bz * (last + 1) + bx]);
    }
    for (int level = get_first_used_window_level(); level < WINDOW_LEVELS; level++) {
        int cells = 2 << level;   // grid cells per side of one window texture
        int wx = get_ground_window_origin(t->camera_cell_x, level, t->grid_depth);
        int wz = get_ground_window_origin(t->camera_cell_z, level, t->grid_depth);
        for (int j = 0; j < 4; j++) {
            int start_z = (wz + j) * cells;
            if (start_z > z1 || start_z + cells < z0) continue;
            for (int i = 0; i < 4; i++) {
                int start_x = (wx + i) * cells;
                if (start_x > x1 || start_x + cells < x0) continue;
                stamp_ground_texture(t, &t->window_stamps[level][4 * j + i]);
            }
        }
    }
}

void mark_terrain_dirty(terrain* t, int x0, int z0, int x1, int z1) {
    if (t->render_method != 2 && t->render_method != 3) {
        mark_ground_textures_dirty(t, x0, z0, x1, z1);
        return;
    }
    if (!t->page_dirty_bits) return;
    int last = t->pages_per_side - 1;
    int px0 = clamp_int(x0 / TERRAIN_PAGE_CELLS, 0, last), px1 = clamp_int(x1 / TERRAIN_PAGE_CELLS, 0, last);
    int pz0 = clamp_int(z0 / TERRAIN_PAGE_CELLS, 0, last), pz1 = clamp_int(z1 / TERRAIN_PAGE_CELLS, 0, last);
    for (int pz = pz0; pz <= pz1; pz++)
        for (int px = px0; px <= px1; px++) set_terrain_bit(t->page_dirty_bits, pz * t->pages_per_side + px);
}

void mark_terrain_dirty_clamped(terrain* t, int x0, int z0, int x1, int z1) {
    int last = t->grid_size - 1;
    mark_terrain_dirty(t, clamp_int(x0, 0, last), clamp_int(z0, 0, last), clamp_int(x1, 0, last),
                       clamp_int(z1, 0, last));
}

int count_dirty_terrain_pages(const terrain* t) {
    if (!t->page_dirty_bits) return 0;
    int pages = t->pages_per_side * t->pages_per_side, count = 0;
    for (int i = 0; i < pages; i++) count += is_terrain_bit_set(t->page_dirty_bits, i);
    return count;
}

static int page_refresh_counter;   // frames since the last page refresh

void reset_terrain_page_counter(void) { page_refresh_counter = 0; }

void update_terrain(terrain* t) {
    if (!t->heights) return;
    update_terrain_lod_errors(t, LOD_BUDGET_PER_FRAME);
    if (page_refresh_counter++ >= options.page_refresh_interval) {
        refresh_terrain_pages(t, 1);
        page_refresh_counter = 0;
    }
}

void update_terrain_fully(terrain* t) {
    if (!t->heights) return;
    update_terrain_lod_errors(t, LOD_BUDGET_UNLIMITED);
    refresh_terrain_pages(t, 1);
    t->camera_cell_x = TERRAIN_NO_CELL;
}
