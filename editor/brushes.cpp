/*
 * Edits terrain heights under the mouse, one application per call, either as a weighted stroke or
 * by flattening one coarse cell. Both paths read the mouse position and tool amount, work out a
 * clamped rectangle of vertices, compute new heights from the height backup in the shared editor
 * state, and end by marking the terrain as changed. The backup must therefore hold the heights
 * from before the stroke. Strokes also carry the line anchor, and when smudging the trail point,
 * from one call to the next, which joins successive mouse positions.
 */
#include "editor/brushes.h"

#include "editor/editor.h"
#include "editor/gradients.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"

#include <math.h>

// Sizes the row table of the smoothing disc, so a larger radius must be cut to this before the
// table is filled.
static const int MAX_SMOOTH_RADIUS = 1024;   // vertices
// Keeps 1 << shift well inside an int, both for coarse cells and for the search in
// apply_snap_step.
static const int MAX_SNAP_SHIFT = 20;

float get_segment_distance(const float v[2], const float s[2], const float m[2]) {
    float gx = m[0] - s[0], gz = m[1] - s[1];
    float square = gx * gx + gz * gz;
    // t is the projection of v on the segment, left multiplied by the squared length. Comparing it
    // with square instead of 1 puts off the division until square is known to be positive; with s
    // equal to m both values are 0 and the last branch is taken.
    float t = (v[0] - s[0]) * gx + (v[1] - s[1]) * gz;
    float dx, dz;
    if (t < square && t > 0.0f) {
        dx = v[0] - (s[0] + gx * t / square);
        dz = v[1] - (s[1] + gz * t / square);
    } else if (t <= 0.0f && t < square) {
        dx = v[0] - s[0];
        dz = v[1] - s[1];
    } else {
        dx = v[0] - m[0];
        dz = v[1] - m[1];
    }
    return sqrtf(dx * dx + dz * dz);
}

// ---- the backup grid, coarse or fine

static float get_backup_vertex(int x, int z) {
    // Clamping lets callers sample past the border: the edge height simply repeats outward.
    const terrain* t = editor_state.edited_terrain;
    int last = t->grid_size - 1;
    return editor_state.height_backup[clamp_vertex(z, last) * t->grid_size + clamp_vertex(x, last)];
}

// The terrain's height rule on a grid of cells b vertices wide, at the
// fractional vertex position (gx, gz).
static float get_coarse_height(int b, double gx, double gz) {
    // Beyond the grid every corner clamps to its edge, which gives the
    // height at the edge itself; a point far off it (a gradient from a
    // broken file) thus never needs a cell number too large to hold.
    const double last = editor_state.edited_terrain->grid_size - 1;
    gx = gx < 0.0 ? 0.0 : gx > last ? last : gx;
    gz = gz < 0.0 ? 0.0 : gz > last ? last : gz;
    int cx = (int)floor(gx / b), cz = (int)floor(gz / b);
    int x0 = cx * b, z0 = cz * b, x1 = x0 + b, z1 = z0 + b;
    float fx = (float)((gx - x0) / b), fz = (float)((gz - z0) / b);
    float h00 = get_backup_vertex(x0, z0), h10 = get_backup_vertex(x1, z0);
    float h01 = get_backup_vertex(x0, z1), h11 = get_backup_vertex(x1, z1);
    // The diagonal alternates like a chessboard. With b = 4 the point (6, 1) lies in cell (1, 0),
    // which is odd, at fx = 0.5 and fz = 0.25; the sum is below 1, so the height is h00 + 0.5 *
    // (h10 - h00) + 0.25 * (h01 - h00).
    if (((cx + cz) & 1) == 0) {
        // split from the lower corner to the upper one
        if (fx >= fz) return h00 + fx * (h10 - h00) + fz * (h11 - h10);
        return h00 + fz * (h01 - h00) + fx * (h11 - h01);
    }
    if (fx + fz <= 1.0f) return h00 + fx * (h10 - h00) + fz * (h01 - h00);
    return h11 + (1.0f - fx) * (h01 - h11) + (1.0f - fz) * (h10 - h11);
}

// Level grid_depth gives single-vertex cells, and each level below it doubles the side: three
// levels below gives 8. Levels above grid_depth stay at 1.
static int get_coarse_cell_side(int level) {
    int shift = editor_state.edited_terrain->grid_depth - level;
    shift = shift < 0 ? 0 : shift > MAX_SNAP_SHIFT ? MAX_SNAP_SHIFT : shift;
    return 1 << shift;
}

float get_backup_height_coarse(int level, int x, int z) {
    return get_coarse_height(get_coarse_cell_side(level), x, z);
}

float get_backup_height_at(int level, float world_x, float world_z) {
    float spacing = editor_state.edited_terrain->spacing;
    return get_coarse_height(get_coarse_cell_side(level), world_x / spacing, world_z / spacing);
}

// ---- the stroke

// Smooth's disc over the backup: the half width of each row, and a running
// sum along the grid row so that a vertex costs two columns per disc row.
struct smooth_disc {
    // Rows run from -(r - 1) to r - 1. Radius 2 gives half widths 1, 2, 1 and so 3 + 5 + 3 = 11
    // samples.
    int    radius;
    int    half_widths[2 * MAX_SMOOTH_RADIUS - 1];
    int    count;      // samples in the disc, the same at every vertex
    double sum;
    int    sum_x;      // the vertex the sum stands for; -1 none yet
    int    sum_z;
};

static void start_smooth_disc(smooth_disc* d, float amount) {
    // The comparison comes before the cast because converting a float too large for an int is
    // undefined.
    int r = amount >= (float)MAX_SMOOTH_RADIUS ? MAX_SMOOTH_RADIUS : (int)amount;
    if (r < 1) r = 1;
    d->radius = r;
    d->count = 0;
    for (int dz = -(r - 1); dz <= r - 1; dz++) {
        int w = (int)sqrt((double)r * r - (double)dz * dz);
        d->half_widths[dz + r - 1] = w;
        d->count += 2 * w + 1;
    }
    d->sum_x = -1;
}

static float get_smooth_target(smooth_disc* d, int x, int z) {
    int r = d->radius;
    // The running sum can slide only to the right-hand neighbour in the same row. A jump, as at
    // the start of each row, sums the whole disc again.
    if (d->sum_x != x - 1 || d->sum_z != z) {
        d->sum = 0;
        for (int dz = -(r - 1); dz <= r - 1; dz++) {
            int w = d->half_widths[dz + r - 1];
            for (int i = x - w; i <= x + w; i++) d->sum += get_backup_vertex(i, z + dz);
        }
    } else {
        for (int dz = -(r - 1); dz <= r - 1; dz++) {
            int w = d->half_widths[dz + r - 1];
            // Moving one vertex right, each disc row gains the column at x + w and loses the one
            // at x - w - 1. Both clamp at the border just as the full sum does, so the sample
            // count stays valid there.
            d->sum += get_backup_vertex(x + w, z + dz) - get_backup_vertex(x - w - 1, z + dz);
        }
    }
    d->sum_x = x;
    d->sum_z = z;
    return (float)(d->sum / d->count);
}

// Averages backup heights along u at half-vertex steps, starting at v itself. An amount of 2
// samples at 0, 0.5, 1 and 1.5 spacings; an amount of 0 or less takes no samples and gives the
// backup height at v.
static float get_smudge_target(const float v[2], const float u[2], float amount, float spacing, int depth) {
    float sum = 0.0f;
    int count = 0;
    for (float t = 0.0f; t < amount * spacing; t += spacing * 0.5f) {
        sum += get_backup_height_at(depth, v[0] + t * u[0], v[1] + t * u[1]);
        count++;
    }
    return count ? sum / (float)count : get_backup_height_at(depth, v[0], v[1]);
}

// A height on the forbidden side of h0 becomes h0 rather than being skipped, so the vertex is
// still written.
static float limit_by_sub_mode(float height, float h0) {
    if (editor_tools.sub_mode.selected == RAISE_ONLY && height < h0) return h0;
    if (editor_tools.sub_mode.selected == LOWER_ONLY && height > h0) return h0;
    return height;
}

static void finish_height_edit(terrain* t, int x0, int z0, int x1, int z1) {
    editor_state.edited_flag = 1;
    editor_state.editor_status = "Update needed!";
    mark_terrain_dirty_clamped(t, x0, z0, x1, z1);
    t->height_stamp++;
}

static smooth_disc stroke_disc;   // too large for the stack at the widest radius

// The steps before the loop update the state for the next call, so their order matters. Vertices
// are then handled row by row from left to right, which is the order the smoothing sum needs to be
// cheap.
void apply_brush_stroke(void) {
    editor_state_record& e = editor_state;
    terrain* t = e.edited_terrain;
    const int mode = e.editor_mode;
    const float amount = get_brush_amount();
    float m[2];
    get_editor_mouse_world(m);

    float u[2] = {0.0f, 0.0f};
    if (mode == SMUDGE_MODE) {
        float d[2] = {e.smudge_trail[0] - m[0], e.smudge_trail[1] - m[1]};
        float square = d[0] * d[0] + d[1] * d[1];
        // Waits until the mouse is at least one world unit from the trail point, which also keeps
        // the division by length away from zero. The line anchor has not moved yet, so the next
        // step still covers this stretch.
        if (square < 1.0f) return;
        float length = sqrtf(square);
        // u points from the mouse back to the trail, so smudging pulls heights from behind the
        // movement. The trail then follows one unit behind the mouse.
        u[0] = d[0] / length;
        u[1] = d[1] / length;
        e.smudge_trail[0] = m[0] + u[0];
        e.smudge_trail[1] = m[1] + u[1];
    }

    float s[2] = {m[0], m[1]};
    // A negative first coordinate means no anchor; the segment then shrinks to the mouse point.
    if (e.line_anchor[0] >= 0.0f) {
        s[0] = e.line_anchor[0];
        s[1] = e.line_anchor[1];
    }
    e.line_anchor[0] = m[0];
    e.line_anchor[1] = m[1];

    const float units = get_editor_units_per_pixel();
    const float R = (float)editor_tools.radius.value * units;
    const float F = (float)(editor_tools.radius.value * editor_tools.focus.value) * units;
    const float spacing = t->spacing;
    const int last = t->grid_size - 1;
    // The rectangle encloses the segment widened by R. A brush wholly off the grid clamps to
    // border vertices, which the distance test below then rejects.
    const int x0 = clamp_vertex((int)floorf(((s[0] < m[0] ? s[0] : m[0]) - R) / spacing), last);
    const int x1 = clamp_vertex((int)ceilf(((s[0] > m[0] ? s[0] : m[0]) + R) / spacing), last);
    const int z0 = clamp_vertex((int)floorf(((s[1] < m[1] ? s[1] : m[1]) - R) / spacing), last);
    const int z1 = clamp_vertex((int)ceilf(((s[1] > m[1] ? s[1] : m[1]) + R) / spacing), last);
    if (mode == SMOOTH_MODE) start_smooth_disc(&stroke_disc, amount);

    // Relies on the four gradient modes being consecutive in the mode enumeration. For them amount
    // is the share of the full change made per application, not a height.
    const int gradual = mode >= LINEAR_PAINT_MODE && mode <= RADIAL_ADD_MODE;
    const float fraction = amount < 0.0f ? 0.0f : amount > 1.0f ? 1.0f : amount;
    for (int z = z0; z <= z1; z++) {
        for (int x = x0; x <= x1; x++) {
            const float v[2] = {x * spacing, z * spacing};
            float distance = get_segment_distance(v, s, m);
            if (distance >= R) continue;
            float weight = 1.0f;
            if (distance >= F) {
                // With R = 10 and F = 5, a distance of 7.5 gives f = 0.5 and weight 0.5. When F
                // equals R this is never reached, as the test against R has already skipped the
                // vertex, so there is no division by zero.
                float f = (distance - F) / (R - F);
                weight = 1.0f - 3.0f * f * f + 2.0f * f * f * f;
            }
            const float h0 = e.height_backup[z * t->grid_size + x];
            const float current = t->heights[z * t->grid_size + x];
            float target;
            switch (mode) {
            case RAISE_MODE: target = h0 + amount; break;
            case LOWER_MODE: target = h0 - amount; break;
            case SMOOTH_MODE: target = get_smooth_target(&stroke_disc, x, z); break;
            case SMUDGE_MODE: target = get_smudge_target(v, u, amount, spacing, t->grid_depth); break;
            case LINEAR_PAINT_MODE: target = get_linear_gradient_value(v[0], v[1]); break;
            case LINEAR_ADD_MODE: target = h0 + get_linear_gradient_value(v[0], v[1]); break;
            case RADIAL_PAINT_MODE: target = get_radial_gradient_value(v[0], v[1]); break;
            case RADIAL_ADD_MODE: target = h0 + get_radial_gradient_value(v[0], v[1]); break;
            // Any other mode leaves at the first vertex in reach, before a height is changed or
            // the terrain is marked.
            default: return;
            }
            float wanted = h0 + weight * (target - h0);
            // With h0 = 10 and wanted = 12, a vertex now at 11 is moved but one at 13 is left
            // alone, so overlapping steps do not add up.
            if (fabsf(wanted - h0) <= fabsf(current - h0)) continue;
            float result = wanted;
            if (gradual) {
                float step = (wanted - h0) * fraction;
                // Steps are shares of the whole change and stop at wanted: from 10 towards 14 with
                // fraction 0.25 the vertex goes to 11, 12, 13, 14. The sign of step decides which
                // bound applies.
                result = step >= 0.0f ? fminf(current + step, wanted) : fmaxf(current + step, wanted);
            }
            set_terrain_vertex_height(t, x, z, limit_by_sub_mode(result, h0));
        }
    }
    finish_height_edit(t, x0, z0, x1, z1);
}

// Picks the smallest power-of-two cell at least amount wide, up to the shift cap: spacing 2 and
// amount 10 give u = 3, a side of 8 vertices. An amount no larger than the spacing gives side 1,
// which puts the backup heights back.
void apply_snap_step(void) {
    terrain* t = editor_state.edited_terrain;
    const float amount = get_brush_amount();
    int u = 0;
    while (u < MAX_SNAP_SHIFT && (float)(1 << u) * t->spacing < amount) u++;
    const int side = 1 << u;
    float m[2];
    get_editor_mouse_world(m);
    const int last = t->grid_size - 1;
    // Masking rounds down to a multiple of side, negative values included: with side 8, vertex 13
    // gives 8 and -3 gives -8, which clamps to 0. This lines the cell up with the grid
    // get_backup_height_coarse uses.
    const int x0 = clamp_vertex((int)floorf(m[0] / t->spacing) & ~(side - 1), last);
    const int z0 = clamp_vertex((int)floorf(m[1] / t->spacing) & ~(side - 1), last);
    const int x1 = clamp_vertex(x0 + side, last), z1 = clamp_vertex(z0 + side, last);
    for (int z = z0; z <= z1; z++)
        for (int x = x0; x <= x1; x++)
            set_terrain_vertex_height(t, x, z, get_backup_height_coarse(t->grid_depth - u, x, z));
    finish_height_edit(t, x0 - 1, z0 - 1, x1 + 1, z1 + 1);
}
