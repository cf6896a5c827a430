// The decal grid and the software ground composer.
#include "track/ground_compose.h"

#include "core/math_helpers.h"
#include "core/start_options.h"
#include "track/ground_textures.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"
#include "track/tile_materials.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

// Grid cell of a world coordinate, 0..7; the float is bounded before the
// conversion so that any coordinate is safe.
static int get_decal_cell(const terrain* t, float coordinate) {
    // With an extent of 800, coordinate 250 gives 2.5 and so cell 2. Coordinates off the terrain
    // land in the nearest edge cell.
    float cell = floorf(coordinate / t->extent * (float)DECAL_GRID_SIDE);
    if (!(cell >= 0.0f)) return 0;   // also NaN
    return cell > (float)(DECAL_GRID_SIDE - 1) ? DECAL_GRID_SIDE - 1 : (int)cell;
}

static const decal* get_decal(const terrain* t, int index) { return (const decal*)get_vector_item(&t->decals, index); }

// Half extents of the decal's axis-aligned bounding box.
static void get_decal_half_extents(const decal* d, float* hx, float* hz) {
    // The length runs along (sine, cosine) and the width along (cosine, -sine). A decal of size 10
    // and aspect 0.5 gives hx 2.5 and hz 5 at sine 0, and the two swap at sine 1.
    float length = d->size * 0.5f, width = d->size * d->aspect * 0.5f;
    *hx = fabsf(d->sine * length) + fabsf(d->cosine * width);
    *hz = fabsf(d->cosine * length) + fabsf(d->sine * width);
}

// Both ends are inclusive.
struct cell_range { int x0, z0, x1, z1; };

// The range follows from the decal's current position, size and rotation. Removal computes it
// again, so a decal must leave the grid before any of these change, or stale entries stay in its
// old cells.
static cell_range get_decal_cells(const terrain* t, const decal* d) {
    float hx, hz;
    get_decal_half_extents(d, &hx, &hz);
    return {get_decal_cell(t, d->x - hx), get_decal_cell(t, d->z - hz), get_decal_cell(t, d->x + hx),
            get_decal_cell(t, d->z + hz)};
}

int has_decal_list(const terrain* t) { return t->decals.element_size != 0; }

// `ok &=` carries on after a failure, so every vector has been through create_vector before
// free_decal_lists goes over them all.
int create_decal_lists(terrain* t) {
    int ok = create_vector(&t->decals, (int)sizeof(decal));
    for (int z = 0; z < DECAL_GRID_SIDE; z++)
        for (int x = 0; x < DECAL_GRID_SIDE; x++) ok &= create_vector(&t->decal_grid[z][x], (int)sizeof(int));
    ok &= create_vector(&t->decal_matches[0], (int)sizeof(int));
    ok &= create_vector(&t->decal_matches[1], (int)sizeof(int));
    if (!ok) free_decal_lists(t);
    return ok;
}

void free_decal_lists(terrain* t) {
    free_vector(&t->decals);
    for (int z = 0; z < DECAL_GRID_SIDE; z++)
        for (int x = 0; x < DECAL_GRID_SIDE; x++) free_vector(&t->decal_grid[z][x]);
    free_vector(&t->decal_matches[0]);
    free_vector(&t->decal_matches[1]);
    // Zeroing also clears element_size, which makes has_decal_list answer 0 again.
    memset(&t->decals, 0, sizeof t->decals);
    memset(t->decal_grid, 0, sizeof t->decal_grid);
    memset(t->decal_matches, 0, sizeof t->decal_matches);
}

// Round to nearest, bounded to the int range that grid rectangles use.
static int round_to_cell(float value) {
    // The negated comparison sends NaN to the lower bound as well, since converting NaN to int is
    // undefined.
    float rounded = floorf(value + 0.5f);
    if (!(rounded > -1e9f)) return -1000000000;
    return rounded > 1e9f ? 1000000000 : (int)rounded;
}

void mark_decal_tiles_dirty(terrain* t, int index) {
    const decal* d = get_decal(t, index);
    if (!d || t->spacing <= 0.0f) return;
    float hx, hz;
    get_decal_half_extents(d, &hx, &hz);
    float s = t->spacing;
    mark_ground_textures_dirty(t, round_to_cell((d->x - hx) / s), round_to_cell((d->z - hz) / s),
                               round_to_cell((d->x + hx) / s), round_to_cell((d->z + hz) / s));
}

// Inserts value before the first entry greater than it.
static void insert_sorted(vector* list, int value) {
    // Appending first makes room for one more entry; the greater ones then move up over it.
    // Inserting 4 into 2, 5, 9 shifts 9 and 5 and leaves 2, 4, 5, 9.
    if (!append_vector(list, &value)) return;
    int* items = (int*)list->items;
    int i = list->count - 1;
    while (i > 0 && items[i - 1] > value) {
        items[i] = items[i - 1];
        i--;
    }
    items[i] = value;
}

static void remove_first(vector* list, int value) {
    int* items = (int*)list->items;
    for (int i = 0; i < list->count; i++) {
        if (items[i] != value) continue;
        // The ranges overlap, hence memmove. Removing entry 1 of 5 moves the 3 behind it down,
        // which keeps the list sorted.
        memmove(items + i, items + i + 1, sizeof(int) * (list->count - i - 1));
        list->count--;
        return;
    }
}

void insert_decal_in_grid(terrain* t, int index) {
    const decal* d = get_decal(t, index);
    if (!d) return;
    mark_decal_tiles_dirty(t, index);
    cell_range r = get_decal_cells(t, d);
    for (int z = r.z0; z <= r.z1; z++)
        for (int x = r.x0; x <= r.x1; x++) insert_sorted(&t->decal_grid[z][x], index);
}

// Call this while the decal still has the placement it was inserted with: both the dirty marks and
// the cells to search come from its current fields.
void remove_decal_from_grid(terrain* t, int index) {
    const decal* d = get_decal(t, index);
    if (!d) return;
    mark_decal_tiles_dirty(t, index);
    cell_range r = get_decal_cells(t, d);
    for (int z = r.z0; z <= r.z1; z++)
        for (int x = r.x0; x <= r.x1; x++) remove_first(&t->decal_grid[z][x], index);
}

// Because it goes through insert_decal_in_grid, a rebuild also marks the ground textures under
// every decal dirty.
void rebuild_decal_grid(terrain* t) {
    if (!has_decal_list(t)) return;
    for (int z = 0; z < DECAL_GRID_SIDE; z++)
        for (int x = 0; x < DECAL_GRID_SIDE; x++) t->decal_grid[z][x].count = 0;
    for (int i = 0; i < t->decals.count; i++) insert_decal_in_grid(t, i);
}

// After decal 4 is taken out of the list, first 5 and delta -1 turn entries 5 and 7 into 4 and 6.
// Decal 4's own entries must be gone from the grid by then, or they would be confused with the
// renumbered ones.
void shift_decal_indices(terrain* t, int first, int delta) {
    for (int z = 0; z < DECAL_GRID_SIDE; z++)
        for (int x = 0; x < DECAL_GRID_SIDE; x++) {
            vector* list = &t->decal_grid[z][x];
            int* items = (int*)list->items;
            for (int i = 0; i < list->count; i++)
                if (items[i] >= first) items[i] += delta;
        }
}

// out = the sorted union without repeats of a and b.
static void merge_sorted(vector* out, const vector* a, const vector* b) {
    // out is emptied before the inputs are read, so it must be neither a nor b.
    out->count = 0;
    const int* pa = (const int*)a->items;
    const int* pb = (const int*)b->items;
    int i = 0, j = 0;
    while (i < a->count || j < b->count) {
        int value;
        // The smaller head is taken, or the only one left; equal heads advance both lists and
        // yield one value.
        if (j >= b->count || (i < a->count && pa[i] < pb[j])) value = pa[i++];
        else if (i >= a->count || pb[j] < pa[i]) value = pb[j++];
        else {
            value = pa[i++];
            j++;
        }
        if (out->count > 0 && ((int*)out->items)[out->count - 1] == value) continue;
        if (!append_vector(out, &value)) return;
    }
}

// Gathers candidates by cell, so the result can include decals that share a cell with the
// rectangle without touching it.
vector* find_decals_in_rect(terrain* t, float x0, float z0, float x1, float z1) {
    int cx0 = get_decal_cell(t, x0), cz0 = get_decal_cell(t, z0);
    int cx1 = get_decal_cell(t, x1), cz1 = get_decal_cell(t, z1);
    // Within one cell the grid's own list is returned without copying, so the caller must not
    // change it, and inserting or removing decals alters it.
    if (cx0 == cx1 && cz0 == cz1) return &t->decal_grid[cz0][cx0];
    int current = 0;
    t->decal_matches[0].count = 0;
    for (int z = cz0; z <= cz1; z++)
        for (int x = cx0; x <= cx1; x++) {
            // The two match lists take turns as input and output: the first merge reads the empty
            // list 0 and writes list 1, the next reads 1 and writes 0. After each swap `current`
            // names the newest union.
            merge_sorted(&t->decal_matches[1 - current], &t->decal_matches[current], &t->decal_grid[z][x]);
            current = 1 - current;
        }
    return &t->decal_matches[current];
}

// Paints the opaque tile squares of the area.
static void paint_tiles(terrain* t, unsigned char* pixels, int size, int X, int Z, int n) {
    int k = t->grid_depth, map_side = 1 << k;
    for (int i = 0; i < n; i++) {
        // The first row whose pixel centre lies on or past the tile's edge. For size 8 and n 3 the
        // bounds are 0, 3, 5, 8, so the tiles get 3, 2 and 3 rows. Neighbours share a bound, so
        // there is neither gap nor overlap; with more tiles than pixels some get none.
        int row0 = (2 * i * size + n - 1) / (2 * n), row1 = (2 * (i + 1) * size + n - 1) / (2 * n);
        if (row1 <= row0) continue;
        for (int j = 0; j < n; j++) {
            int column0 = (2 * j * size + n - 1) / (2 * n), column1 = (2 * (j + 1) * size + n - 1) / (2 * n);
            if (column1 <= column0) continue;
            int tile = t->tile_map[(Z + i) * map_side + X + j];
            const unsigned char* image = t->tile_images[tile];
            int width = t->tile_image_widths[tile], height = t->tile_image_heights[tile];
            // A tile without an image keeps the black that the buffer was cleared to.
            if (!image || width < 1 || height < 1) continue;
            // Texels per pixel across the inner 14/16 of the image.
            double square = (double)size / n;
            // Steps to the next mip level, stored directly behind this one, while both axes have
            // more than one texel per pixel. A 256 x 256 image on a 64-pixel square goes from 3.5
            // to 1.75 to 0.875 and stops at 64 x 64.
            while (width >= 2 && height >= 2 && 0.875 * width / square > 1.0 && 0.875 * height / square > 1.0) {
                image += 4 * width * height;
                width /= 2;
                height /= 2;
            }
            int du = (int)(0.875 * width / square * 65536.0), dv = (int)(0.875 * height / square * 65536.0);
            // Samples at pixel centres, starting 1/16 of the image in from its edge. For width 64,
            // square 64 and the first column of tile 0 that is 4 + 0.4375 texels, 290816 in 16.16.
            int u0 = (int)((width / 16.0 + ((column0 + 0.5) / square - j) * 0.875 * width) * 65536.0);
            int v = (int)((height / 16.0 + ((row0 + 0.5) / square - i) * 0.875 * height) * 65536.0);
            for (int r = row0; r < row1; r++, v += dv) {
                int texel_row = clamp_int(v >> 16, 0, height - 1);
                const unsigned char* source = image + 4 * texel_row * width;
                unsigned char* out = pixels + 3 * (r * size + column0);
                int u = u0;
                for (int c = column0; c < column1; c++, u += du, out += 3) {
                    const unsigned char* texel = source + 4 * clamp_int(u >> 16, 0, width - 1);
                    out[0] = texel[0];
                    out[1] = texel[1];
                    out[2] = texel[2];
                }
            }
        }
    }
}

static pixel_point make_point(float x, float y) { return {x, y}; }

// Lays one decal over the pixels; scale is pixels per ft, (wx0, wz0) the
// world corner of the area.
static void paint_decal(const decal* d, unsigned char* pixels, int size, float scale, float wx0, float wz0) {
    float width_ft = d->size * d->aspect, length_ft = d->size;
    // `!(x > 0)` rejects NaN together with zero and negative sizes, which would otherwise reach
    // the divisions by hw and hl.
    if (!d->image || !(width_ft > 0.0f) || !(length_ft > 0.0f) || !isfinite(width_ft) || !isfinite(length_ft)) return;
    const unsigned char* image = d->image;
    int width = d->image_width, height = d->image_height;
    if (width < 1 || height < 1) return;
    float ax = d->cosine, az = -d->sine;   // across the width
    float bx = d->sine, bz = d->cosine;    // along the length
    float cx = (d->x - wx0) * scale, cz = (d->z - wz0) * scale;
    float hw = width_ft * 0.5f * scale, hl = length_ft * 0.5f * scale;
    pixel_point corners[4] = {
        make_point(cx - ax * hw - bx * hl, cz - az * hw - bz * hl), make_point(cx + ax * hw - bx * hl, cz + az * hw - bz * hl),
        make_point(cx + ax * hw + bx * hl, cz + az * hw + bz * hl), make_point(cx - ax * hw + bx * hl, cz - az * hw + bz * hl)};
    // Texel (0, 0) sits at this corner. It is kept apart because the sorting below loses track of
    // which corner it was.
    pixel_point origin = corners[0];
    // Texel steps of one pixel along x and y, for the chosen mip level.
    float ux = ax / (2.0f * hw), vx = bx / (2.0f * hl), uy = az / (2.0f * hw), vy = bz / (2.0f * hl);
    pixel_point x_step = {ux * width, vx * height}, y_step = {uy * width, vy * height};
    // The squared length of a step is compared with 4, so halving goes on while one pixel along x
    // or y crosses two texels or more. A step of 5 becomes 2.5, then 1.25, and stops there.
    while (width > 1 && height > 1 &&
           (x_step.x * x_step.x + x_step.y * x_step.y >= 4.0f || y_step.x * y_step.x + y_step.y * y_step.y >= 4.0f)) {
        image += 4 * width * height;
        width /= 2;
        height /= 2;
        x_step = {ux * width, vx * height};
        y_step = {uy * width, vy * height};
    }
    // Top, bottom by y; of the other two, left is the one left of the
    // top-bottom line.
    pixel_point sorted[4] = {corners[0], corners[1], corners[2], corners[3]};
    // Insertion sort by y, with ties broken by x.
    for (int a = 1; a < 4; a++)
        for (int b = a; b > 0 && (sorted[b].y < sorted[b - 1].y || (sorted[b].y == sorted[b - 1].y && sorted[b].x < sorted[b - 1].x)); b--) {
            pixel_point swap = sorted[b];
            sorted[b] = sorted[b - 1];
            sorted[b - 1] = swap;
        }
    pixel_point top = sorted[0], bottom = sorted[3], left = sorted[1], right = sorted[2];
    // Both cross products grow to the right of the top-bottom line. With top (0, 0) and bottom (0,
    // 10), a left of (4, 5) gives 40 and a right of (-4, 5) gives -40, so the two are exchanged.
    float side = (left.x - top.x) * (bottom.y - top.y) - (left.y - top.y) * (bottom.x - top.x);
    float other = (right.x - top.x) * (bottom.y - top.y) - (right.y - top.y) * (bottom.x - top.x);
    if (side > other || (side == other && left.x > right.x)) {
        left = sorted[2];
        right = sorted[1];
    }
    rasterise_decal_quad(pixels, size, image, width, height, top, left, bottom, right, origin, x_step, y_step);
}

// Uploads level 0 and, with ground mipmaps, each averaged level behind it.
static void upload_ground_pixels(unsigned int texture, unsigned char* pixels, int size) {
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows are packed without padding. At the default alignment of 4, a 2-pixel row of 6 bytes
    // would be read as 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    if (options.ground_mipmaps) {
        unsigned char* source = pixels;
        for (int level = 1, side = size; side > 1; level++) {
            int next = side / 2;
            // Each level is written behind the previous one in the same buffer, so pixels needs
            // room for the whole chain, just under 4 * size * size bytes.
            unsigned char* out = source + 3 * side * side;
            for (int r = 0; r < next; r++)
                for (int c = 0; c < next; c++)
                    for (int ch = 0; ch < 3; ch++) {
                        const unsigned char* p = source + 3 * (2 * r * side + 2 * c) + ch;
                        // Averages a 2 x 2 block, p[3] being the next pixel and p[3 * side] the
                        // one below. The shift rounds down: 10, 11, 11, 11 gives 10.
                        out[3 * (r * next + c) + ch] = (unsigned char)((p[0] + p[3] + p[3 * side] + p[3 * side + 3]) >> 2);
                    }
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, next, next, GL_RGB, GL_UNSIGNED_BYTE, out);
            source = out;
            side = next;
        }
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// The order matters: shading is brought up to date first, tiles are painted before the decals that
// cover them, and modulation comes last so that it darkens or brightens both.
void build_ground_tile_software(terrain* t, unsigned int texture, int X, int Z, int n) {
    int size = t->ground_texture_size, k = t->grid_depth, N = t->grid_size;
    // The limit on N keeps grid coordinates up to 32767 inside an int once they are shifted to
    // 16.16.
    if (size < 1 || size > SCRATCH_SIDE || n < 1 || !t->tile_map || !t->shading || N > 32768) return;
    if (X < 0 || Z < 0 || X + n > (1 << k) || Z + n > (1 << k)) return;
    unsigned char* pixels = t->scratch_pixels;
    memset(pixels, 0, (size_t)size * size * 3);

    if (t->vertex_dirty_bits) {
        // The far edge is included because interpolation needs the vertices on both sides of a
        // cell: n 2 covers 5 x 5 vertices. Clearing each bit spares neighbouring textures from
        // shading a shared edge again.
        for (int row = 2 * Z; row <= 2 * (Z + n) && row < N; row++)
            for (int column = 2 * X; column <= 2 * (X + n) && column < N; column++) {
                int index = row * N + column;
                if (!is_terrain_bit_set(t->vertex_dirty_bits, index)) continue;
                shade_terrain_vertex(t, column, row, t->shading + 3 * index);
                clear_terrain_bit(t->vertex_dirty_bits, index);
            }
    }

    paint_tiles(t, pixels, size, X, Z, n);
    t->decals_drawn += n * n;

    if (!t->hide_decals && has_decal_list(t)) {
        float s = t->spacing;
        // A tile spans two grid cells, hence the factor 2.
        float wx0 = 2.0f * X * s, wz0 = 2.0f * Z * s, side = 2.0f * n * s;
        vector* found = find_decals_in_rect(t, wx0, wz0, wx0 + side, wz0 + side);
        t->decals_drawn += found->count;
        float scale = (float)size / side;
        // Indices come in ascending order, so a decal with a higher index is laid over one with a
        // lower index.
        for (int i = 0; i < found->count; i++) {
            const decal* d = get_decal(t, ((const int*)found->items)[i]);
            if (d) paint_decal(d, pixels, size, scale, wx0, wz0);
        }
    }

    // 2n cells in 16.16 spread over size pixels: n 1 and size 64 give 2048 per pixel. The last
    // sample stays short of cell 2(X + n), so the neighbour at column + 1 doesn't go past that
    // vertex, which matters to modulate_span_mmx because it doesn't clamp.
    int step = (n << 17) / size;
    int u0 = (2 * X) << 16;
    for (int r = 0; r < size; r++) {
        int v = ((2 * Z) << 16) + r * step;
        if (options.mmx_available) modulate_span_mmx(pixels + 3 * r * size, size, t->shading, N, u0, v, step);
        else modulate_span_plain(pixels + 3 * r * size, size, t->shading, N, N, u0, v, step);
    }

    upload_ground_pixels(texture, pixels, size);
}
