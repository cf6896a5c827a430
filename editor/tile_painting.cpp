/*
 * Turns mouse strokes into changes of the terrain's tile map. apply_tile_stroke joins the last
 * mouse position to the present one, paint_tiles finds the cells near that segment, and paint_cell
 * writes the tile into each and has set_tilemap_cell refit the cells around it. The corner
 * materials read from the tile codes decide which transition tile fits. Both writers test the
 * map's edge and the terrain's lock before they store a tile and set the change flags.
 */
#include "editor/tile_painting.h"

#include "core/random.h"
#include "editor/brushes.h"
#include "editor/editor.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"

#include <math.h>

static const int CORNER_BITS[4] = {CORNER_LOW_X_LOW_Z, CORNER_HIGH_X_LOW_Z, CORNER_LOW_X_HIGH_Z, CORNER_HIGH_X_HIGH_Z};

static int get_corner_bits(const terrain* t, int tile) { return t->tile_codes[tile] & 0xff; }
static int get_material_a(const terrain* t, int tile) { return t->tile_codes[tile] >> 8 & 0xff; }
static int get_material_b(const terrain* t, int tile) { return t->tile_codes[tile] >> 16 & 0xff; }

int is_base_tile(const terrain* t, int tile) {
    return tile >= 0 && tile < t->tile_count && get_material_a(t, tile) == tile && get_material_b(t, tile) == tile;
}

void get_tile_corner_materials(const terrain* t, int tile, int materials[4]) {
    // With the code 0x00020305 the corner bits 5 are 4 + 1, so the two high-x corners show
    // material 3 and the others 2: materials becomes {2, 3, 2, 3}.
    for (int c = 0; c < 4; c++)
        materials[c] = get_corner_bits(t, tile) & CORNER_BITS[c] ? get_material_a(t, tile) : get_material_b(t, tile);
}

static int get_tile_map_side(const terrain* t) { return 1 << t->grid_depth; }

static int is_inside_map(const terrain* t, int cx, int cz) {
    int side = get_tile_map_side(t);
    return cx >= 0 && cx < side && cz >= 0 && cz < side;
}

static int clamp_cell(int v, int side) { return v < 0 ? 0 : v >= side ? side - 1 : v; }

void set_tilemap_cell(terrain* t, int cx, int cz, int material, int mask) {
    if (!t->tile_map) return;
    int side = get_tile_map_side(t);
    // The read is clamped, so a cell outside the map is judged by the nearest edge cell; the write
    // further down tests the unclamped position and drops it.
    int current = t->tile_map[clamp_cell(cz, side) * side + clamp_cell(cx, side)];
    int wanted[4];
    get_tile_corner_materials(t, current, wanted);
    int already = 1;
    for (int c = 0; c < 4; c++) {
        if (!(mask & CORNER_BITS[c])) continue;
        if (wanted[c] != material) already = 0;
        wanted[c] = material;
    }
    // Without this return, a randomly drawn variant that already shows the material would be
    // replaced by the first match in the table.
    if (already) return;
    for (int tile = 0; tile < t->tile_count; tile++) {
        int corners[4];
        get_tile_corner_materials(t, tile, corners);
        if (corners[0] != wanted[0] || corners[1] != wanted[1] || corners[2] != wanted[2] || corners[3] != wanted[3])
            continue;
        if (is_inside_map(t, cx, cz) && !t->locked) {
            t->change_flags = 7;
            t->tile_map[cz * side + cx] = (unsigned char)tile;
        }
        return;
    }
}

// The neighbours of a painted cell and the corners each shares with it.
struct neighbour_mask {
    int dx, dz, mask;
};
// The mask names corners of the neighbour, not of the painted cell: the cell at lower z touches
// with its two high-z corners, 2 + 1 = 3, and the one at lower x with its high-x corners, 4 + 1 =
// 5.
static const neighbour_mask NEIGHBOUR_MASKS[8] = {
    {-1, -1, 1}, {0, -1, 3}, {1, -1, 2}, {-1, 0, 5}, {1, 0, 10}, {-1, 1, 4}, {0, 1, 12}, {1, 1, 8},
};

static void paint_cell(terrain* t, int tile, int cx, int cz) {
    // Tiles with the same code as the painted one are variants of its look:
    // one of them is drawn at random so that a painted field does not repeat.
    int variants = 0;
    for (int i = 0; i < t->tile_count; i++) variants += t->tile_codes[i] == t->tile_codes[tile];
    int chosen = tile;
    if (variants > 1) {
        int pick = get_small_random() % variants;
        for (int i = 0; i < t->tile_count; i++) {
            if (t->tile_codes[i] != t->tile_codes[tile]) continue;
            if (pick-- == 0) {
                chosen = i;
                break;
            }
        }
    }
    if (is_inside_map(t, cx, cz) && !t->locked) {
        t->change_flags = 7;
        t->tile_map[cz * get_tile_map_side(t) + cx] = (unsigned char)chosen;
    }
    for (const neighbour_mask& n : NEIGHBOUR_MASKS) set_tilemap_cell(t, cx + n.dx, cz + n.dz, tile, n.mask);
}

void paint_tiles(terrain* t, int tile, float x0, float z0, float x1, float z1, float radius) {
    if (!t->tile_map || tile < 0 || tile >= t->tile_count) return;
    int last = t->grid_size - 2;
    int bx0 = clamp_vertex((int)floorf(((x0 < x1 ? x0 : x1) - radius) / t->spacing), last);
    int bx1 = clamp_vertex((int)ceilf(((x0 > x1 ? x0 : x1) + radius) / t->spacing), last);
    int bz0 = clamp_vertex((int)floorf(((z0 < z1 ? z0 : z1) - radius) / t->spacing), last);
    int bz1 = clamp_vertex((int)ceilf(((z0 > z1 ? z0 : z1) + radius) / t->spacing), last);
    mark_terrain_dirty_clamped(t, bx0, bz0, bx1, bz1);
    const float s[2] = {x0, z0}, m[2] = {x1, z1};
    // The box's end is a cell centre itself (the last one is at N - 2): it
    // is included, or the map's last row and column could never be painted.
    for (int z = bz0 | 1; z <= bz1; z += 2) {
        // Cell centres lie on odd grid vertices, so | 1 moves an even start up to the next one, 4
        // to 5, and x / 2 turns vertex 5 back into cell 2.
        for (int x = bx0 | 1; x <= bx1; x += 2) {
            const float v[2] = {x * t->spacing, z * t->spacing};
            if (get_segment_distance(v, s, m) <= radius) paint_cell(t, tile, x / 2, z / 2);
        }
    }
}

void apply_tile_stroke(void) {
    editor_state_record& e = editor_state;
    float m[2];
    get_editor_mouse_world(m);
    float s[2] = {m[0], m[1]};
    // A negative anchor x means there is no earlier point, so the segment shrinks to the mouse
    // position and paints a single disc.
    if (e.line_anchor[0] >= 0.0f) {
        s[0] = e.line_anchor[0];
        s[1] = e.line_anchor[1];
    }
    // The next call starts where this one ended, so a fast mouse leaves no gaps between calls.
    e.line_anchor[0] = m[0];
    e.line_anchor[1] = m[1];
    float radius = (float)editor_tools.radius.value * get_editor_units_per_pixel();
    paint_tiles(e.edited_terrain, (int)editor_tools.tile.value, s[0], s[1], m[0], m[1], radius);
}
