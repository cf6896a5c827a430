// The terrain record, its height rule and the one write path for single
// heights. The queries run many times per tic, so they touch one cell and
// allocate nothing.
#include "track/terrain.h"

#include "core/math_helpers.h"

#include <math.h>
#include <string.h>

static terrain the_terrain;
terrain* terrain_ptr = &the_terrain;

void reset_terrain_record(terrain* t) {
    memset(t, 0, sizeof *t);
    t->camera_cell_x = TERRAIN_NO_CELL;
    t->camera_cell_z = TERRAIN_NO_CELL;
    t->ground_texture_size = UNLOADED_GROUND_TEXTURE_SIZE;
}

static const int terrain_record_ready = (reset_terrain_record(&the_terrain), 1);

// The triangle of the height rule under a point: corners A, B, C as grid
// columns and rows (not clamped) and the weights of B and C against A.
struct terrain_triangle {
    int   column[3];
    int   row[3];
    float a, b;
};

// Coordinates past the grid by more than a cell read the same border
// vertices wherever they lie, so they are pulled in to one cell outside before
// the float-to-int conversion; NaN goes to the low side.
static float clamp_grid_coordinate(float u, int grid_size) {
    const float low = -2.0f, high = (float)(grid_size + 1);
    if (!(u >= low)) return low;
    if (u > high) return high;
    return u;
}

static terrain_triangle find_terrain_triangle(const terrain* t, float x, float z) {
    float inverse = 1.0f / t->spacing;
    float u = clamp_grid_coordinate(x * inverse, t->grid_size);
    float v = clamp_grid_coordinate(z * inverse, t->grid_size);
    int cx = (int)floorf(u), cz = (int)floorf(v);
    float fu = u - (float)cx, fv = v - (float)cz;
    terrain_triangle tri;
    if (((cx + cz) & 1) == 0) {
        if (fv <= fu) {
            tri = {{cx + 1, cx, cx + 1}, {cz, cz, cz + 1}, 1.0f - fu, fv};
        } else {
            tri = {{cx, cx + 1, cx}, {cz + 1, cz + 1, cz}, fu, 1.0f - fv};
        }
    } else {
        if (fu + fv <= 1.0f) {
            tri = {{cx, cx + 1, cx}, {cz, cz, cz + 1}, fu, fv};
        } else {
            tri = {{cx + 1, cx, cx + 1}, {cz + 1, cz + 1, cz}, 1.0f - fu, 1.0f - fv};
        }
    }
    return tri;
}

static float read_clamped_height_of(const terrain* t, const float* heights, int column, int row) {
    int last = t->grid_size - 1;
    column = column < 0 ? 0 : column > last ? last : column;
    row = row < 0 ? 0 : row > last ? last : row;
    return heights[row * t->grid_size + column];
}

static float read_clamped_height(const terrain* t, int column, int row) {
    return read_clamped_height_of(t, t->heights, column, row);
}

static float interpolate_heights(const terrain* t, const float* heights, float x, float z) {
    if (!heights) return 0.0f;
    terrain_triangle tri = find_terrain_triangle(t, x, z);
    float ha = read_clamped_height_of(t, heights, tri.column[0], tri.row[0]);
    float hb = read_clamped_height_of(t, heights, tri.column[1], tri.row[1]);
    float hc = read_clamped_height_of(t, heights, tri.column[2], tri.row[2]);
    return ha + tri.a * (hb - ha) + tri.b * (hc - ha);
}

float get_terrain_height(const terrain* t, float x, float z) {
    return interpolate_heights(t, t->heights, x, z);
}

// Erosion measures how deep the ground has been dug against these.
float get_loaded_terrain_height(const terrain* t, float x, float z) {
    return interpolate_heights(t, t->heights ? t->loaded_heights : nullptr, x, z);
}

float average_ground_height(const terrain* t, float x, float z, float radius) {
    if (!t->heights || t->grid_size < 1 || !(t->spacing > 0.0f)) return 0.0f;
    if (!isfinite(x) || !isfinite(z)) return read_clamped_height(t, 0, 0);
    if (!(radius >= 0.0f)) radius = 0.0f;
    if (radius > t->extent) radius = t->extent;   // the whole grid is in reach already
    const float s = t->spacing;
    // Far outside the grid every point reads the border; the span is held to
    // the grid plus the band so that a camera flown off the track stays cheap.
    const double lowest = -1.0 - radius / s, highest = t->grid_size + 1.0 + radius / s;
    auto bound = [&](double index) { return index < lowest ? lowest : index > highest ? highest : index; };
    const int i0 = (int)bound(floor((x - radius) / s)), i1 = (int)bound(ceil((x + radius) / s));
    const int k0 = (int)bound(floor((z - radius) / s)), k1 = (int)bound(ceil((z + radius) / s));
    double sum = 0.0, weights = 0.0;
    for (int k = k0; k <= k1; k++)
        for (int i = i0; i <= i1; i++) {
            const double dx = s * (double)i - x, dz = s * (double)k - z;
            const double d = sqrt(dx * dx + dz * dz);
            const double w = d < radius ? 1.0 : d < radius + s ? (radius + s - d) / s : 0.0;
            if (w <= 0.0) continue;
            sum += w * read_clamped_height(t, i, k);
            weights += w;
        }
    if (weights <= 0.0) return read_clamped_height(t, i0, k0);
    return (float)(sum / weights);
}

void get_terrain_normal(const terrain* t, float x, float z, float n[3]) {
    if (!t->heights) {
        n[0] = 0.0f; n[1] = 1.0f; n[2] = 0.0f;
        return;
    }
    terrain_triangle tri = find_terrain_triangle(t, x, z);
    float p[3][3];
    for (int i = 0; i < 3; i++) {
        p[i][0] = (float)tri.column[i] * t->spacing;
        p[i][1] = read_clamped_height(t, tri.column[i], tri.row[i]);
        p[i][2] = (float)tri.row[i] * t->spacing;
    }
    float e1[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    float e2[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    if (n[1] < 0.0f) {
        n[0] = -n[0]; n[1] = -n[1]; n[2] = -n[2];
    }
}

static void normalise(float v[3]) {
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    v[0] /= length; v[1] /= length; v[2] /= length;
}

// Headings of 3.25 and more mean something of their own to the statue
// drawer and give the identity; at -2 pi and below the object stays upright.
void make_terrain_aligned_matrix(float m[3][3], float x, float z, float angle) {
    const float UPRIGHT_BELOW = -6.2831855f;   // -2 pi
    if (angle >= 3.25f) {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) m[i][j] = i == j ? 1.0f : 0.0f;
        return;
    }
    float a[3] = {cosf(angle), 0.0f, -sinf(angle)};
    float up[3] = {0.0f, 1.0f, 0.0f};
    if (angle > UPRIGHT_BELOW) {
        // One world unit apart, not one grid step.
        float x1 = x + 1.0f, z1 = z + 1.0f;
        float h0 = get_terrain_height(terrain_ptr, x, z);
        float h1 = get_terrain_height(terrain_ptr, x1, z);
        float h2 = get_terrain_height(terrain_ptr, x, z1);
        float dx = x1 - x, dz = z1 - z;
        float slope[3] = {-(h1 - h0) * dz, dx * dz, -(h2 - h0) * dx};
        // Far out, x + 1 rounds back to x and the slope has no length;
        // such a spot keeps the object upright.
        float length2 = slope[0] * slope[0] + slope[1] * slope[1] + slope[2] * slope[2];
        if (length2 > 0.0f && isfinite(length2)) {
            up[0] = slope[0]; up[1] = slope[1]; up[2] = slope[2];
            normalise(up);
        }
    }
    float c[3];
    cross3(a, up, c);
    normalise(c);
    cross3(up, c, a);
    normalise(up);
    for (int i = 0; i < 3; i++) {
        m[i][0] = a[i];
        m[i][1] = up[i];
        m[i][2] = c[i];
    }
}

static int min_int(int a, int b) { return a < b ? a : b; }
static int max_int(int a, int b) { return a > b ? a : b; }

// A write costs a few bit sets; whoever changes an area raises height_stamp
// and marks the ground textures once for the whole area.
void set_terrain_vertex_height(terrain* t, int column, int row, float height) {
    int n = t->grid_size;
    if (column < 0 || column >= n || row < 0 || row >= n || t->locked) return;
    t->change_flags = 7;
    if (height > t->max_height) t->max_height = height;
    if (height < t->min_height) t->min_height = height;
    t->heights[row * n + column] = height;
    for (int j = max_int(0, row - 1); j <= min_int(n - 1, row + 1); j++) {
        for (int i = max_int(0, column - 1); i <= min_int(n - 1, column + 1); i++) {
            if (t->vertex_dirty_bits) set_terrain_bit(t->vertex_dirty_bits, j * n + i);
            if (t->normal_dirty_bits) set_terrain_bit(t->normal_dirty_bits, j * n + i);
        }
    }
    if (!t->triangle_dirty_bits) return;
    int per_row = 2 * n - 2;
    for (int j = max_int(0, row - 1); j <= min_int(n - 2, row); j++) {
        for (int k = max_int(0, 2 * column - 2); k <= min_int(2 * n - 3, 2 * column + 1); k++)
            set_terrain_bit(t->triangle_dirty_bits, j * per_row + k);
    }
}
