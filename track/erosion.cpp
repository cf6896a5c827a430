// Digging and piling dirt on the terrain for one erode record.
//
// Each record digs an outer hollow (deeper for points of more samples) and
// an inner one at the point, weakened as the ground sinks below its loaded
// height by the tile's limit rows, and piles the removed volume up again a
// little way off against the tyre's push. Dirt that would go too steeply up
// or down stays where it is.
#include "track/erosion_local.h"

#include "track/erode_queue.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"
#include "track/tile_materials.h"

#include <math.h>

// The grid vertices around a point that a dig of the radius reaches:
// columns cx - h + 1 .. cx + h, rows cz - h + 1 .. cz + h, in grid units.
struct dig_window {
    float gx, gz;   // the point
    float r;        // the radius
    int   cx, cz;   // the cell under the point
    int   h;        // ceil(r)
};

// The widest dig, in grid cells from the point: far beyond any tile's
// hollow (4 ft by default), and small enough that one record costs a few
// thousand vertices whatever radius a tile gives.
static const float MAX_DIG_RADIUS_CELLS = 32.0f;

// Coordinates and radii are bounded before they become indexes: a point
// far off the grid still reads and marks only the border, and a window
// never spans more than 2 * MAX_DIG_RADIUS_CELLS, whatever a tile's values say.
static dig_window make_dig_window(const terrain* t, float x, float z, float radius) {
    float n = (float)t->grid_size;
    float s = t->spacing;
    dig_window w;
    w.r = radius / s;
    if (w.r > MAX_DIG_RADIUS_CELLS) w.r = MAX_DIG_RADIUS_CELLS;
    float h = ceilf(w.r);
    w.h = !(h > 0.0f) ? 0 : (int)h;
    w.gx = x / s;
    w.gz = z / s;
    w.gx = !(w.gx > -2.0f * n) ? -2.0f * n : w.gx > 3.0f * n ? 3.0f * n : w.gx;
    w.gz = !(w.gz > -2.0f * n) ? -2.0f * n : w.gz > 3.0f * n ? 3.0f * n : w.gz;
    w.cx = (int)floorf(w.gx);
    w.cz = (int)floorf(w.gz);
    return w;
}

// The cubic smoothstep turned around: 1 at the centre, 0 at the radius,
// flat at both ends.
static float get_dig_weight(const dig_window* w, int column, int row) {
    float t = hypotf(w->gx - (float)column, w->gz - (float)row);
    if (t > w->r) return 0.0f;
    float tau = t / w->r;
    return 1.0f - 3.0f * tau * tau + 2.0f * tau * tau * tau;
}

static float read_grid_height(const terrain* t, int column, int row) {
    int last = t->grid_size - 1;
    column = column < 0 ? 0 : column > last ? last : column;
    row = row < 0 ? 0 : row > last ? last : row;
    return t->heights[row * t->grid_size + column];
}

static int clamp_to_grid(const terrain* t, int v) {
    int last = t->grid_size - 1;
    return v < 0 ? 0 : v > last ? last : v;
}

static void mark_dug_window(terrain* t, const dig_window* w) {
    mark_terrain_dirty(t, clamp_to_grid(t, w->cx - w->h + 1), clamp_to_grid(t, w->cz - w->h + 1),
                       clamp_to_grid(t, w->cx + w->h), clamp_to_grid(t, w->cz + w->h));
    t->height_stamp++;
}

float raise_terrain(terrain* t, float x, float z, float radius, float d) {
    if (d == 0.0f || !t->heights || !(t->spacing > 0.0f)) return 0.0f;
    dig_window w = make_dig_window(t, x, z, radius);
    float total = 0.0f;
    for (int row = w.cz - w.h + 1; row <= w.cz + w.h; row++) {
        for (int column = w.cx - w.h + 1; column <= w.cx + w.h; column++) {
            float change = d * get_dig_weight(&w, column, row);
            total += change;
            set_terrain_vertex_height(t, column, row, read_grid_height(t, column, row) + change);
        }
    }
    mark_dug_window(t, &w);
    return total;
}

// The weights of the whole window divide, also of the vertices outside the
// grid: dirt piled over the edge is lost.
void deposit_terrain(terrain* t, float x, float z, float radius, float v) {
    if (v == 0.0f || !t->heights || !(t->spacing > 0.0f)) return;
    dig_window w = make_dig_window(t, x, z, radius);
    float sum = 0.0f;
    for (int row = w.cz - w.h + 1; row <= w.cz + w.h; row++)
        for (int column = w.cx - w.h + 1; column <= w.cx + w.h; column++) sum += get_dig_weight(&w, column, row);
    if (!(sum >= 1.0f)) sum = 1.0f;
    for (int row = w.cz - w.h + 1; row <= w.cz + w.h; row++) {
        for (int column = w.cx - w.h + 1; column <= w.cx + w.h; column++) {
            float change = v * get_dig_weight(&w, column, row) / sum;
            set_terrain_vertex_height(t, column, row, read_grid_height(t, column, row) + change);
        }
    }
    mark_dug_window(t, &w);
}

struct dig_factors {
    float outer, inner;
};

// Where the dug depth g lies among the tile's limit rows, and the outer and
// inner dig factors interpolated there.
static dig_factors get_dig_factors(const erode_params* p, float dug) {
    int m = p->erode_limit_count;
    m = m < 1 ? 1 : m > ERODE_LIMIT_ROWS ? ERODE_LIMIT_ROWS : m;
    const float* depths = p->erode_limit_depths;
    float g;
    if (m < 2 || !(dug >= depths[0])) {
        g = 0.0f;
    } else if (dug >= depths[m - 1]) {
        g = (float)(m - 1);
    } else {
        int i = 1;
        while (i < m - 1 && !(depths[i] > dug)) i++;
        g = (float)(i - 1) + (dug - depths[i - 1]) / (depths[i] - depths[i - 1]);
    }
    float whole = floorf(g);
    int j = whole < 0.0f ? 0 : whole > (float)(m - 1) ? m - 1 : (int)whole;
    int next = j + 1 > m - 1 ? m - 1 : j + 1;
    float w = g - whole;
    dig_factors f;
    f.outer = p->erode_limit_outer[j] + w * (p->erode_limit_outer[next] - p->erode_limit_outer[j]);
    f.inner = p->erode_limit_inner[j] + w * (p->erode_limit_inner[next] - p->erode_limit_inner[j]);
    return f;
}

void erode_at_record(terrain* t, const erode_record* record, float amount) {
    float x = record->x, z = record->z;
    const erode_params* p = &t->tile_erode_params[get_tile_under(t, x, z)];
    float push = hypotf(record->push_x, record->push_z);
    float e = (push - 0.125f) * 8.0f / 7.0f;
    e = !(e > 0.0f) ? 0.0f : e > 1.0f ? 1.0f : e;
    float displacement = e * p->erode_displacement;
    // The dirt goes against the push.
    float target_x = x, target_z = z;
    if (displacement != 0.0f && push > 0.0f) {
        target_x = x - record->push_x / push * displacement;
        target_z = z - record->push_z / push * displacement;
    }
    float here = get_terrain_height(t, x, z);
    float there = get_terrain_height(t, target_x, target_z);
    float rise = there - here;
    float dug = get_loaded_terrain_height(t, x, z) - here;
    if (rise > displacement * p->erode_max_slope || rise < displacement * p->erode_min_slope) return;
    float u = amount / 2048.0f;
    if (rise < 0.0f) u *= 1.0f + (here - there) / displacement * p->erode_downhill_scale;
    dig_factors f = get_dig_factors(p, dug);
    float a = raise_terrain(t, x, z, p->erode_radius, -f.outer * u * p->erode_depth * (float)record->level);
    float b = raise_terrain(t, x, z, p->erode_inner_radius, -f.inner * u * p->erode_inner_depth);
    deposit_terrain(t, target_x, target_z, p->erode_radius, -(a + b));
}
