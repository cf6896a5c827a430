// The level-of-detail error pass, node selection and fan drawing.
#include "track/terrain_lod.h"

#include "core/message_log.h"
#include "core/start_options.h"
#include "gfx/gl_caps.h"
#include "gfx/shader_programs.h"
#include "track/ground_textures.h"
#include "track/terrain.h"
#include "track/terrain_files.h"

#include <GL/gl.h>
#include <math.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void (*terrain_fan_observer)(const float positions[][3], int count) = 0;

static const float HALF_DIAGONAL = 0.70710678f;
static const float NEIGHBOUR_REACH = 3.1622777f * 0.50048828f;
static const float DEFAULT_LOD_ERROR_SCALE = 0.125f / 50.0f;

static const int FAN_DIRECTIONS[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
// The eight nodes of the next level around a node's 2 x 2 children, from (2x, 2z).
static const int CHILD_NEIGHBOURS[8][2] = {{0, -1}, {1, -1}, {2, 0}, {2, 1}, {1, 2}, {0, 2}, {-1, 1}, {-1, 0}};
// By camera side: children nearest first (0 (0,0), 1 (1,0), 2 (0,1), 3 (1,1)) and the start direction.
static const int NEAREST_CHILDREN[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
static const int START_DIRECTION[4] = {0, 6, 2, 4};
// One fan for the masks without a pattern of their own: start offset and vertex count.
static const int MASK_FAN_OFFSET[16] = {0, 2, 0, 2, 0, 4, 0, 4, 6, 0, 0, 2, 6, 6, 0, 0};
static const int MASK_FAN_COUNT[16] = {0, 7, 0, 5, 0, 5, 0, 3, 7, 0, 5, 3, 5, 3, 3, 0};

// The fan being drawn, in the fixed arrays that the vertex-array path points at.
static float         fan_positions[MAX_FAN_VERTICES][3];
static float         fan_texcoords[MAX_FAN_VERTICES][2];
static unsigned char fan_colours[MAX_FAN_VERTICES][4];
static unsigned int  last_bound_texture;
static int           last_bound_level = -1;

static inline float get_height(const terrain* t, int column, int row) { return t->heights[row * t->grid_size + column]; }

// One of the node's two coarse triangles: its right-angle corner and the
// directions in which its rows (z) and samples (x) step away from it.
struct lod_triangle { int corner_x, corner_z, step_x, step_z; };

static lod_triangle get_lod_triangle(int x, int z, int x0, int z0, int size, int which) {
    int x1 = x0 + size, z1 = z0 + size;
    if ((x & 1) == (z & 1)) return which == 0 ? lod_triangle{x0, z0, 1, 1} : lod_triangle{x1, z1, -1, -1};
    return which == 0 ? lod_triangle{x0, z1, 1, -1} : lod_triangle{x1, z0, -1, 1};
}

// What a triangle's rows share: the heights at its right-angle corner and
// the slopes along its two legs. A side is a power of two, so its reciprocal
// is exact and multiplying by it divides exactly.
struct lod_plane {
    const float* corner;   // the corner's height in the grid
    int          step_x;
    float        h0, slope_x, rise_z, inverse_size;
};

static lod_plane get_lod_plane(const terrain* t, const lod_triangle& tri, int size) {
    lod_plane p;
    p.corner = t->heights + (long)tri.corner_z * t->grid_size + tri.corner_x;
    p.step_x = tri.step_x;
    p.h0 = get_height(t, tri.corner_x, tri.corner_z);
    float hx = get_height(t, tri.corner_x + tri.step_x * size, tri.corner_z);
    float hz = get_height(t, tri.corner_x, tri.corner_z + tri.step_z * size);
    p.inverse_size = 1.0f / (float)size;
    p.slope_x = (hx - p.h0) * p.inverse_size;
    p.rise_z = hz - p.h0;
    return p;
}

// Largest deviation along row i of a triangle, its row of heights starting
// at row_start. Four samples at a time: each lane computes what the sample
// alone would, and the maximum keeps, as one at a time, the first of equals
// and passes over a height that is not a number.
static float get_row_deviation(const lod_plane& p, const float* row_start, int size, int i) {
    float along_z = (float)i * p.rise_z * p.inverse_size;
    int count = size - i + 1;
    float largest = 0.0f;
    int j = 0;
#if defined(__SSE2__)
    if (count >= 4) {
        const __m128 h0 = _mm_set1_ps(p.h0), slope = _mm_set1_ps(p.slope_x), along = _mm_set1_ps(along_z);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 lanes = _mm_setzero_ps(), index = _mm_set_ps(3.0f, 2.0f, 1.0f, 0.0f);
        const __m128 four = _mm_set1_ps(4.0f);
        for (; j + 4 <= count; j += 4) {
            __m128 h = p.step_x > 0 ? _mm_loadu_ps(row_start + j)
                                    : _mm_shuffle_ps(_mm_loadu_ps(row_start - j - 3), _mm_loadu_ps(row_start - j - 3),
                                                     _MM_SHUFFLE(0, 1, 2, 3));
            __m128 expect = _mm_add_ps(_mm_add_ps(h0, _mm_mul_ps(index, slope)), along);
            lanes = _mm_max_ps(_mm_and_ps(_mm_sub_ps(h, expect), magnitude), lanes);
            index = _mm_add_ps(index, four);
        }
        float out[4];
        _mm_storeu_ps(out, lanes);
        for (float v : out)
            if (v > largest) largest = v;
    }
#endif
    for (; j < count; j++) {
        float expect = p.h0 + (float)j * p.slope_x + along_z;
        float deviation = fabsf(row_start[p.step_x * j] - expect);
        if (deviation > largest) largest = deviation;
    }
    return largest;
}

// A whole small triangle's largest deviation, its rows unrolled: most
// triangles of a pass are the finest ones, of sides 2 and 4.
template <int SIZE> static float get_small_triangle_deviation(const lod_plane& p, long row_step) {
    float largest = 0.0f;
    for (int i = 0; i <= SIZE; i++) {
        const float* row = p.corner + row_step * i;
        float along_z = (float)i * p.rise_z * p.inverse_size;
        for (int j = 0; j <= SIZE - i; j++) {
            float expect = p.h0 + (float)j * p.slope_x + along_z;
            float deviation = fabsf(row[p.step_x * j] - expect);
            if (deviation > largest) largest = deviation;
        }
    }
    return largest;
}

static float get_triangle_deviation(const lod_plane& p, long row_step, int size) {
    if (size == 2) return get_small_triangle_deviation<2>(p, row_step);
    if (size == 4) return get_small_triangle_deviation<4>(p, row_step);
    float largest = 0.0f;
    for (int i = 0; i <= size; i++) {
        float deviation = get_row_deviation(p, p.corner + row_step * i, size, i);
        if (deviation > largest) largest = deviation;
    }
    return largest;
}

static float get_node_value(const terrain* t, int level, int x, int z, float deviation) {
    int k = t->grid_depth;
    float scale = t->lod_error_scale > 0.0f ? t->lod_error_scale : DEFAULT_LOD_ERROR_SCALE;
    float side = t->extent / (float)(1 << level);
    float d = deviation / scale + side * HALF_DIAGONAL;
    float value = d * d;
    if (level >= k) return value;
    const float* next = t->lod_errors_next;
    int finer = 1 << (level + 1);
    float neighbours = 0.0f;
    for (int i = 0; i < 8; i++) {
        int nx = 2 * x + CHILD_NEIGHBOURS[i][0], nz = 2 * z + CHILD_NEIGHBOURS[i][1];
        if (nx < 0 || nz < 0 || nx >= finer || nz >= finer) continue;
        float v = next[get_lod_node_index(level + 1, nx, nz)];
        if (v > neighbours) neighbours = v;
    }
    float reach = side * 0.5f * NEIGHBOUR_REACH + sqrtf(neighbours);
    if (reach * reach > value) value = reach * reach;
    for (int child = 0; child < 4; child++) {
        float v = next[get_lod_node_index(level + 1, 2 * x + (child & 1), 2 * z + (child >> 1))];
        if (v > value) value = v;
    }
    return value;
}

#if defined(__SSE2__)
// The vertices of nodes x .. x + 7 of row z whose side is SIZE (x a
// multiple of 8), four columns of the eight nodes at a time: even[r][c]
// holds in lane L the height at column SIZE * (x + 2L) + c of row
// SIZE * z + r, odd[r][c] that of node x + 2L + 1. The four nodes of either
// set share the parity of x + z, and with it how their triangles lie.
template <int SIZE>
static void gather_node_pairs(const terrain* t, int x, int z, __m128 even[SIZE + 1][SIZE + 1],
                              __m128 odd[SIZE + 1][SIZE + 1]) {
    for (int r = 0; r <= SIZE; r++) {
        const float* row = t->heights + (long)(SIZE * z + r) * t->grid_size + SIZE * x;
        if constexpr (SIZE == 2) {
            // Columns 4L .. 4L + 3 turned into one register each.
            __m128 c0 = _mm_loadu_ps(row), c1 = _mm_loadu_ps(row + 4), c2 = _mm_loadu_ps(row + 8),
                   c3 = _mm_loadu_ps(row + 12);
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            even[r][0] = c0;
            even[r][1] = c1;
            even[r][2] = odd[r][0] = c2;
            odd[r][1] = c3;
        } else {
            for (int c = 0; c < SIZE; c += 4) {
                __m128 n0 = _mm_loadu_ps(row + c), n1 = _mm_loadu_ps(row + SIZE + c),
                       n2 = _mm_loadu_ps(row + 2 * SIZE + c), n3 = _mm_loadu_ps(row + 3 * SIZE + c),
                       n4 = _mm_loadu_ps(row + 4 * SIZE + c), n5 = _mm_loadu_ps(row + 5 * SIZE + c),
                       n6 = _mm_loadu_ps(row + 6 * SIZE + c), n7 = _mm_loadu_ps(row + 7 * SIZE + c);
                _MM_TRANSPOSE4_PS(n0, n2, n4, n6);
                _MM_TRANSPOSE4_PS(n1, n3, n5, n7);
                even[r][c] = n0;
                even[r][c + 1] = n2;
                even[r][c + 2] = n4;
                even[r][c + 3] = n6;
                odd[r][c] = n1;
                odd[r][c + 1] = n3;
                odd[r][c + 2] = n5;
                odd[r][c + 3] = n7;
            }
            // An even node's last column is the odd node's first after it.
            even[r][SIZE] = odd[r][0];
        }
        // An odd node's last column is the next even node's first: lanes
        // 1..3 of the even nodes', and the column after the eighth node.
        __m128 first = even[r][0], end = _mm_set_ss(row[8 * SIZE]);
        odd[r][SIZE] = _mm_shuffle_ps(first, _mm_shuffle_ps(first, end, _MM_SHUFFLE(0, 0, 3, 3)), _MM_SHUFFLE(2, 0, 2, 1));
    }
}

// Both triangles of four nodes of one parity (SAME: x + z even), every lane
// computing what the triangle test alone would, in the same order; the
// maximum passes over a height that is not a number as one at a time does.
template <int SIZE, bool SAME> static __m128 get_node_deviations(const __m128 v[SIZE + 1][SIZE + 1]) {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 inverse = _mm_set1_ps(1.0f / (float)SIZE);
    __m128 result = _mm_setzero_ps();
    for (int which = 0; which < 2; which++) {
        // Sample j of row i of the triangle, as the corner, its legs and
        // their steps lay it out: nodes of x and z of one parity lay their
        // first triangle from the node's first corner, the others from the
        // corner of its last row.
        auto sample = [&](int i, int j) {
            if (which == 0) return SAME ? v[i][j] : v[SIZE - i][j];
            return SAME ? v[SIZE - i][SIZE - j] : v[i][SIZE - j];
        };
        __m128 h0 = sample(0, 0);
        __m128 slope = _mm_mul_ps(_mm_sub_ps(sample(0, SIZE), h0), inverse), rise = _mm_sub_ps(sample(SIZE, 0), h0);
        // The part of the expected height that every row shares.
        __m128 along_x[SIZE + 1];
        for (int j = 0; j <= SIZE; j++) along_x[j] = _mm_add_ps(h0, _mm_mul_ps(_mm_set1_ps((float)j), slope));
        __m128 lanes = _mm_setzero_ps();
        for (int i = 0; i <= SIZE; i++) {
            __m128 along = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps((float)i), rise), inverse);
            for (int j = 0; j <= SIZE - i; j++) {
                __m128 expect = _mm_add_ps(along_x[j], along);
                lanes = _mm_max_ps(_mm_and_ps(_mm_sub_ps(sample(i, j), expect), magnitude), lanes);
            }
        }
        result = _mm_max_ps(lanes, result);
    }
    return result;
}

// The five finest levels eight nodes at a time: the largest deviations of
// nodes x .. x + 7 of row z, in their order, to largest[0..7].
template <int SIZE> static void get_eight_node_deviations(const terrain* t, int x, int z, float largest[8]) {
    __m128 even[SIZE + 1][SIZE + 1], odd[SIZE + 1][SIZE + 1];
    gather_node_pairs<SIZE>(t, x, z, even, odd);
    __m128 e, o;
    if ((z & 1) == 0) {
        e = get_node_deviations<SIZE, true>(even);
        o = get_node_deviations<SIZE, false>(odd);
    } else {
        e = get_node_deviations<SIZE, false>(even);
        o = get_node_deviations<SIZE, true>(odd);
    }
    _mm_storeu_ps(largest, _mm_unpacklo_ps(e, o));
    _mm_storeu_ps(largest + 4, _mm_unpackhi_ps(e, o));
}
#endif

#if defined(__SSE2__)
// Four largest deviations of one level as split distances, squared, in the
// operations get_node_value uses.
static __m128 get_squared_split_distances(const terrain* t, int level, const float largest[4]) {
    float scale = t->lod_error_scale > 0.0f ? t->lod_error_scale : DEFAULT_LOD_ERROR_SCALE;
    float side = t->extent / (float)(1 << level);
    __m128 d = _mm_add_ps(_mm_div_ps(_mm_loadu_ps(largest), _mm_set1_ps(scale)), _mm_set1_ps(side * HALF_DIAGONAL));
    return _mm_mul_ps(d, d);
}

// What get_node_value gives four nodes of the tile level side by side.
static void store_tile_node_values(const terrain* t, const float largest[4], float* values) {
    _mm_storeu_ps(values, get_squared_split_distances(t, t->grid_depth, largest));
}
#endif

#if defined(__SSE2__)
// What get_node_value gives nodes x .. x + 3 of row z of a level above the
// tiles, in the same operations lane by lane, when none of them touches the
// terrain's edge (1 <= x, x + 4 < side, 1 <= z, z + 1 < side): each maximum
// is taken as the one at a time form does, a larger value replacing the
// kept one. Their largest deviations come from largest[0..3].
static inline int is_inner_node_run(int level, int x, int z) {
    int side = 1 << level;
    return x >= 1 && x + 4 < side && z >= 1 && z + 1 < side;
}

static void store_inner_node_values(const terrain* t, int level, int x, int z, const float largest[4], float* values) {
    float side = t->extent / (float)(1 << level);
    __m128 value = get_squared_split_distances(t, level, largest);
    int finer = 1 << (level + 1), c = 2 * x, r = 2 * z;
    const float* next = t->lod_errors_next + get_lod_node_index(level + 1, 0, 0);
    // Columns column, column + 2, column + 4 and column + 6 of a finer row.
    auto every_other = [next, finer](int row, int column) {
        const float* p = next + (long)row * finer + column;
        return _mm_shuffle_ps(_mm_loadu_ps(p), _mm_loadu_ps(p + 4), _MM_SHUFFLE(2, 0, 2, 0));
    };
    __m128 neighbours = _mm_setzero_ps();
    for (int i = 0; i < 8; i++)
        neighbours = _mm_max_ps(every_other(r + CHILD_NEIGHBOURS[i][1], c + CHILD_NEIGHBOURS[i][0]), neighbours);
    __m128 reach = _mm_add_ps(_mm_set1_ps(side * 0.5f * NEIGHBOUR_REACH), _mm_sqrt_ps(neighbours));
    value = _mm_max_ps(_mm_mul_ps(reach, reach), value);
    for (int child = 0; child < 4; child++) value = _mm_max_ps(every_other(r + (child >> 1), c + (child & 1)), value);
    _mm_storeu_ps(values + get_lod_node_index(level, x, z), value);
}
#endif

// Whether the budget surely covers a quick run of triangles triangles of
// nodes of side size: it might end within them, as the triangle by triangle
// count takes it, only when it cannot pay for all but the last and the
// last's first rows. When it covers them the run's cost is taken off.
static int take_quick_lod_budget(long long* budget, int size, long long triangles) {
    long long cost = 10 + (long long)(size + 1) * (size - 2) / 2;
    if (*budget - (triangles - 1) * cost - 10 - (long long)size * (size - 1) / 2 < 0) return 0;
    *budget -= triangles * cost;
    return 1;
}

// The rest of a level in one go, when the budget surely covers it: from
// node (x0, z0), at the start of its first triangle, to the level's last
// node, with the pass state kept in locals and the budget left as the node
// by node count leaves it. 0, and nothing done, when the budget might run
// out within the level.
static int run_quick_lod_level(terrain* t, int level, int x0, int z0) {
    int k = t->grid_depth, half = 1 << (k - level), size = 2 * half, side = 1 << level;
    long long triangles = 2 * ((long long)(side - z0) * side - x0);
    long long budget = t->lod_pass_budget;
    if (triangles <= 0 || !take_quick_lod_budget(&budget, size, triangles)) return 0;
    float* values = t->lod_errors_next;
    for (int z = z0; z < side; z++)
        for (int x = z == z0 ? x0 : 0; x < side; x++) {
#if defined(__SSE2__)
            if (size <= 16 && (x & 7) == 0 && x + 8 <= side) {
                float largest[8];
                if (size == 2) get_eight_node_deviations<2>(t, x, z, largest);
                if (size == 4) get_eight_node_deviations<4>(t, x, z, largest);
                if (size == 8) get_eight_node_deviations<8>(t, x, z, largest);
                if (size == 16) get_eight_node_deviations<16>(t, x, z, largest);
                for (int run = 0; run < 8; run += 4) {
                    if (size == 2)
                        store_tile_node_values(t, largest + run, values + get_lod_node_index(level, x + run, z));
                    else if (is_inner_node_run(level, x + run, z))
                        store_inner_node_values(t, level, x + run, z, largest + run, values);
                    else
                        for (int n = run; n < run + 4; n++)
                            values[get_lod_node_index(level, x + n, z)] = get_node_value(t, level, x + n, z, largest[n]);
                }
                x += 7;
                continue;
            }
#endif
            float largest = 0.0f;
            for (int which = 0; which < 2; which++) {
                lod_triangle tri = get_lod_triangle(x, z, 2 * x * half, 2 * z * half, size, which);
                lod_plane plane = get_lod_plane(t, tri, size);
                float deviation = get_triangle_deviation(plane, (long)tri.step_z * t->grid_size, size);
                if (deviation > largest) largest = deviation;
            }
            values[get_lod_node_index(level, x, z)] = get_node_value(t, level, x, z, largest);
        }
    t->lod_pass_budget = (int)budget;
    t->lod_pass_x = t->lod_pass_z = 0;
    t->lod_pass_level = level - 1;
    return 1;
}

// The coarser levels, from FUSED_FINEST_LEVEL levels above the tiles up to
// the whole terrain, in one sweep down the rows of the grid: each row is
// measured against every level's band of nodes that holds it while it sits
// in the cache, where a level by level pass would fetch the whole grid once
// for each of them. A node's two triangles meet a row in two runs of
// samples; each sample gives the deviation the triangle test alone would,
// in the same order of operations, and the largest over a node is the same
// whatever order the samples come in (every deviation is a magnitude, and
// one that is not a number is passed over).
static const int FUSED_FINEST_LEVEL = 5;   // levels below the tiles; the five finest run eight nodes at a time
static const int MAX_FUSED_NODES = (1 << (MAX_GRID_DEPTH - FUSED_FINEST_LEVEL + 1)) - 1;

// One triangle of a node in the band being measured: its right-angle
// corner, its steps and its plane.
struct band_triangle {
    int   corner_x, corner_z, step_x, step_z;
    float rise_z;    // the far corner of its z leg above the right-angle corner
    int   along_x;   // where in band_along_x its expected heights along x start
};

// Every fused level's band, level L's nodes from (1 << L) - 1 on: two
// triangles each and the largest deviation so far, four lanes wide.
static band_triangle band_triangles[MAX_FUSED_NODES][2];
#if defined(__SSE2__)
static __m128 band_largest[MAX_FUSED_NODES];
#else
static float band_largest[MAX_FUSED_NODES];
#endif
// The part of a triangle's expected heights that all its rows share, the
// corner's height plus the slope times the place along x, by column of the
// node: level L's from L * (4 << k) + (2 << L) - 2 on, size + 1 per triangle.
static const int MAX_FUSED_ALONG_X = (MAX_GRID_DEPTH - FUSED_FINEST_LEVEL + 1) * (4 << MAX_GRID_DEPTH) +
                                     (2 << (MAX_GRID_DEPTH - FUSED_FINEST_LEVEL + 1));
static float band_along_x[MAX_FUSED_ALONG_X];

static void start_lod_band(const terrain* t, int level, int z) {
    int k = t->grid_depth, size = 2 << (k - level), first = (1 << level) - 1;
    int along_x = level * (4 << k) + (2 << level) - 2;
    for (int x = 0; x < (1 << level); x++) {
        for (int which = 0; which < 2; which++) {
            lod_triangle tri = get_lod_triangle(x, z, x * size, z * size, size, which);
            lod_plane plane = get_lod_plane(t, tri, size);
            band_triangles[first + x][which] = {tri.corner_x, tri.corner_z, tri.step_x, tri.step_z,
                                                plane.rise_z, along_x};
            float* out = band_along_x + along_x;
            for (int c = 0; c <= size; c++) {
                int j = (x * size + c - tri.corner_x) * tri.step_x;
                out[c] = plane.h0 + (float)j * plane.slope_x;
            }
            along_x += size + 1;
        }
#if defined(__SSE2__)
        band_largest[first + x] = _mm_setzero_ps();
#else
        band_largest[first + x] = 0.0f;
#endif
    }
}

// Row r of the grid against the triangles of one level's band: each
// triangle meets the row in samples from..to of the node's span x0..x0 + size.
static void measure_band_row(const terrain* t, int level, int r) {
    int k = t->grid_depth, size = 2 << (k - level), first = (1 << level) - 1;
    const float* row = t->heights + (long)r * t->grid_size;
    float inverse = 1.0f / (float)size;
    for (int x = 0; x < (1 << level); x++) {
        int x0 = x * size;
        for (int which = 0; which < 2; which++) {
            const band_triangle& b = band_triangles[first + x][which];
            int i = (r - b.corner_z) * b.step_z;
            float along = (float)i * b.rise_z * inverse;
            int from = b.step_x > 0 ? b.corner_x : b.corner_x - (size - i);
            int to = b.step_x > 0 ? b.corner_x + (size - i) : b.corner_x;
#if defined(__SSE2__)
            // The row's samples from p on against the triangle's expected heights.
            const float* along_x = band_along_x + b.along_x;
            const __m128 along4 = _mm_set1_ps(along);
            const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
            auto measure = [&](int p) {
                __m128 expect = _mm_add_ps(_mm_loadu_ps(along_x + (p - x0)), along4);
                return _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(row + p), expect), magnitude);
            };
            // Two sets of lanes, so that each maximum need not wait for the last.
            __m128 lanes = band_largest[first + x], other = _mm_setzero_ps();
            int p = from;
            for (; p + 7 <= to; p += 8) {
                lanes = _mm_max_ps(measure(p), lanes);
                other = _mm_max_ps(measure(p + 4), other);
            }
            for (; p + 3 <= to; p += 4) lanes = _mm_max_ps(measure(p), lanes);
            if (p <= to) {
                // The last one to three samples, in four that end at the run's
                // last or, for a short run, start at the node's first; the
                // samples outside the run are masked off, and those measured
                // twice change no largest.
                int q = to - 3 >= x0 ? to - 3 : x0;
                __m128i index = _mm_add_epi32(_mm_set1_epi32(q), _mm_set_epi32(3, 2, 1, 0));
                __m128i inside = _mm_andnot_si128(_mm_cmplt_epi32(index, _mm_set1_epi32(from)),
                                                  _mm_cmplt_epi32(index, _mm_set1_epi32(to + 1)));
                other = _mm_max_ps(_mm_and_ps(measure(q), _mm_castsi128_ps(inside)), other);
            }
            band_largest[first + x] = _mm_max_ps(other, lanes);
#else
            float largest = band_largest[first + x];
            for (int p = from; p <= to; p++) {
                float deviation = fabsf(row[p] - (band_along_x[b.along_x + p - x0] + along));
                if (deviation > largest) largest = deviation;
            }
            band_largest[first + x] = largest;
#endif
        }
    }
}

// The band's largest deviations into the pass's array, where the values of
// the level replace them once the finer level is done.
static void finish_lod_band(terrain* t, int level, int z) {
    int first = (1 << level) - 1;
    for (int x = 0; x < (1 << level); x++) {
#if defined(__SSE2__)
        float out[4];
        _mm_storeu_ps(out, band_largest[first + x]);
        float largest = 0.0f;
        for (float v : out)
            if (v > largest) largest = v;
#else
        float largest = band_largest[first + x];
#endif
        t->lod_errors_next[get_lod_node_index(level, x, z)] = largest;
    }
}

// The split distances of a whole level from the largest deviations that the
// pass's array holds in their place, the finer level's values being final.
static void store_level_split_distances(terrain* t, int level) {
    float* values = t->lod_errors_next;
    int side = 1 << level;
    for (int z = 0; z < side; z++)
        for (int x = 0; x < side; x++) {
            int index = get_lod_node_index(level, x, z);
#if defined(__SSE2__)
            float largest[4];
            if (level == t->grid_depth && x + 4 <= side) {
                memcpy(largest, values + index, sizeof largest);
                store_tile_node_values(t, largest, values + index);
                x += 3;
                continue;
            }
            if (level < t->grid_depth && is_inner_node_run(level, x, z)) {
                memcpy(largest, values + index, sizeof largest);
                store_inner_node_values(t, level, x, z, largest, values);
                x += 3;
                continue;
            }
#endif
            values[index] = get_node_value(t, level, x, z, values[index]);
        }
}

// Every level from the fused finest one up, when the pass stands at that
// level's first node and the budget surely covers all of them: the budget
// ends as the level by level count leaves it. 0, and nothing done, otherwise.
static int run_fused_lod_levels(terrain* t) {
    int k = t->grid_depth, top = k - FUSED_FINEST_LEVEL;
    if (top < 0 || k > MAX_GRID_DEPTH) return 0;
    long long budget = t->lod_pass_budget;
    for (int level = top; level >= 0; level--)
        if (!take_quick_lod_budget(&budget, 2 << (k - level), 2LL << (2 * level))) return 0;
    int n = t->grid_size;
    for (int r = 0; r < n; r++) {
        for (int level = 0; level <= top; level++) {
            int shift = k + 1 - level, z = r >> shift;
            if ((r & ((1 << shift) - 1)) != 0) {
                measure_band_row(t, level, r);
                continue;
            }
            // A row between two bands is the last of the one and the first of the next.
            if (z > 0) {
                measure_band_row(t, level, r);
                finish_lod_band(t, level, z - 1);
            }
            if (z < (1 << level)) {
                start_lod_band(t, level, z);
                measure_band_row(t, level, r);
            }
        }
    }
    for (int level = top; level >= 0; level--) store_level_split_distances(t, level);
    t->lod_pass_budget = (int)budget;
    t->lod_pass_x = t->lod_pass_z = 0;
    t->lod_pass_level = -1;
    return 1;
}

#if defined(__SSE2__)
// The five finest levels together (fewer on a grid too small for rows of
// eight nodes at the fifth), when the pass stands at the first tile and the
// budget surely covers all of them: band by band of the coarsest one's node
// rows, each level measures its node rows within the band while the band's
// grid rows sit in the cache, where a level by level pass would fetch the
// whole grid once for each level. Past a side of 16 a row of a node's
// triangle is short, and eight nodes at a time beat a run per triangle and
// row. The largest deviations wait in the pass's array until all the levels
// are measured; the split distances then follow from the tiles up. The
// budget ends as the level by level count leaves it. 0, and nothing done,
// otherwise.
static int run_finest_lod_levels(terrain* t) {
    int k = t->grid_depth, coarsest = k - FUSED_FINEST_LEVEL + 1;
    if (coarsest < 3) coarsest = 3;   // every level measures whole rows of eight nodes
    if (coarsest > k || k > MAX_GRID_DEPTH) return 0;
    long long budget = t->lod_pass_budget;
    for (int level = k; level >= coarsest; level--)
        if (!take_quick_lod_budget(&budget, 2 << (k - level), 2LL << (2 * level))) return 0;
    for (int band = 0; band < (1 << coarsest); band++)
        for (int level = k; level >= coarsest; level--) {
            int rows = 1 << (level - coarsest), side = 1 << level;
            for (int z = band * rows; z < (band + 1) * rows; z++)
                for (int x = 0; x < side; x += 8) {
                    float* largest = t->lod_errors_next + get_lod_node_index(level, x, z);
                    if (level == k) get_eight_node_deviations<2>(t, x, z, largest);
                    else if (level == k - 1) get_eight_node_deviations<4>(t, x, z, largest);
                    else if (level == k - 2) get_eight_node_deviations<8>(t, x, z, largest);
                    else if (level == k - 3) get_eight_node_deviations<16>(t, x, z, largest);
                    else get_eight_node_deviations<32>(t, x, z, largest);
                }
        }
    for (int level = k; level >= coarsest; level--) store_level_split_distances(t, level);
    t->lod_pass_budget = (int)budget;
    t->lod_pass_x = t->lod_pass_z = 0;
    t->lod_pass_level = coarsest - 1;
    return 1;
}
#endif

int update_terrain_lod_errors(terrain* t, int budget) {
    if (!t->heights || !t->lod_errors || !t->lod_errors_next || t->grid_size == 0) return 1;
    if (t->lod_pass_stamp >= 0) {
        if (t->lod_pass_stamp == t->height_stamp) return 1;
        t->lod_pass_stamp = -t->height_stamp;
    }
    int k = t->grid_depth;
    t->lod_pass_budget = budget;
    while (t->lod_pass_level >= 0) {
        int level = t->lod_pass_level, x = t->lod_pass_x, z = t->lod_pass_z;
        int clean = t->lod_pass_triangle == 0 && t->lod_pass_row == 0 && t->lod_pass_max == 0.0f;
#if defined(__SSE2__)
        if (clean && level == k && x == 0 && z == 0 && run_finest_lod_levels(t)) continue;
#endif
        if (clean && level == k - FUSED_FINEST_LEVEL && x == 0 && z == 0 && run_fused_lod_levels(t)) continue;
        if (clean && run_quick_lod_level(t, level, x, z)) continue;
        int half = 1 << (k - level), size = 2 * half;
        while (t->lod_pass_triangle < 2) {
            lod_triangle tri = get_lod_triangle(x, z, 2 * x * half, 2 * z * half, size, t->lod_pass_triangle);
            lod_plane plane = get_lod_plane(t, tri, size);
            long row_step = (long)tri.step_z * t->grid_size;
            // A triangle the budget surely covers runs without a look at it
            // after each row; the budget ends as the row by row count leaves
            // it (the rows cost size - i - 1, the least left after row
            // size - 1).
            if (t->lod_pass_row == 0 && (long long)t->lod_pass_budget - 10 - (long long)size * (size - 1) / 2 >= 0) {
                t->lod_pass_budget -= 10 + (size + 1) * (size - 2) / 2;
                float deviation = get_triangle_deviation(plane, row_step, size);
                if (deviation > t->lod_pass_max) t->lod_pass_max = deviation;
                t->lod_pass_triangle++;
                continue;
            }
            if (t->lod_pass_row == 0) t->lod_pass_budget -= 10;
            while (t->lod_pass_row <= size) {
                int i = t->lod_pass_row;
                float deviation = get_row_deviation(plane, plane.corner + row_step * i, size, i);
                if (deviation > t->lod_pass_max) t->lod_pass_max = deviation;
                t->lod_pass_row = i + 1;
                t->lod_pass_budget -= size - i - 1;
                if (t->lod_pass_budget < 0) {
                    if (t->lod_pass_row > size) {
                        t->lod_pass_triangle++;
                        t->lod_pass_row = 0;
                    }
                    return 0;
                }
            }
            t->lod_pass_triangle++;
            t->lod_pass_row = 0;
        }
        t->lod_errors_next[get_lod_node_index(level, x, z)] = get_node_value(t, level, x, z, t->lod_pass_max);
        t->lod_pass_max = 0.0f;
        t->lod_pass_triangle = 0;
        t->lod_pass_row = 0;
        if (++t->lod_pass_x >= (1 << level)) {
            t->lod_pass_x = 0;
            if (++t->lod_pass_z >= (1 << level)) {
                t->lod_pass_z = 0;
                t->lod_pass_level--;
            }
        }
    }
    float* swap = t->lod_errors;
    t->lod_errors = t->lod_errors_next;
    t->lod_errors_next = swap;
    t->lod_pass_stamp = -t->lod_pass_stamp;
    t->lod_pass_level = k;
    t->lod_pass_x = t->lod_pass_z = 0;
    t->lod_pass_triangle = t->lod_pass_row = 0;
    t->lod_pass_max = 0.0f;
    return 1;
}

static inline int is_node_split(const terrain* t, int level, int x, int z) {
    return is_terrain_bit_set(t->split_bits, get_lod_node_index(level, x, z));
}

void select_terrain_lod(terrain* t, int level, int x, int z) {
    int half = 1 << (t->grid_depth - level);
    float s = t->spacing;
    float dx = (float)((2 * x + 1) * half) * s - t->view_point[0];
    float dz = (float)((2 * z + 1) * half) * s - t->view_point[2];
    int index = get_lod_node_index(level, x, z);
    if (!(t->lod_errors[index] > dx * dx + dz * dz)) return;
    set_terrain_bit(t->split_bits, index);
    if (level >= t->grid_depth) return;
    select_terrain_lod(t, level + 1, 2 * x, 2 * z);
    select_terrain_lod(t, level + 1, 2 * x + 1, 2 * z);
    select_terrain_lod(t, level + 1, 2 * x, 2 * z + 1);
    select_terrain_lod(t, level + 1, 2 * x + 1, 2 * z + 1);
}

void select_terrain_nodes(terrain* t) {
    int k = t->grid_depth;
    t->camera_cell_x = get_camera_cell(t->view_point[0], t->spacing);
    t->camera_cell_z = get_camera_cell(t->view_point[2], t->spacing);
    t->ground_polygons = 0;
    t->view_octant = (t->view_direction[0] >= 0.0f ? 1 : 0) + (t->view_direction[1] >= 0.0f ? 2 : 0) +
                     (t->view_direction[2] >= 0.0f ? 4 : 0);
    memset(t->split_bits, 0, (size_t)(get_lod_node_count(k) + 7) / 8);
    // Nodes of 128 cells or more are always split.
    if (k >= 6) {
        int always = get_lod_node_index(k - 5, 0, 0);
        for (int i = 0; i < always; i++) set_terrain_bit(t->split_bits, i);
    }
    // Full detail inside the ground-texture windows, one node per window
    // texture, widened by one node where a finer window touches the edge.
    int finer_x0 = 0, finer_x1 = 0, finer_z0 = 0, finer_z1 = 0;
    for (int level = k; level >= 1; level--) {
        int l = k - level, side = 1 << level;
        int wx = get_ground_window_origin(t->camera_cell_x, l, k);
        int wz = get_ground_window_origin(t->camera_cell_z, l, k);
        int x0 = wx, x1 = wx + 4, z0 = wz, z1 = wz + 4;
        if (level < k) {
            if (2 * wx == finer_x0) x0--;
            if (2 * (wx + 4) == finer_x1) x1++;
            if (2 * wz == finer_z0) z0--;
            if (2 * (wz + 4) == finer_z1) z1++;
        }
        if (x0 < 0) x0 = 0;
        if (z0 < 0) z0 = 0;
        if (x1 > side) x1 = side;
        if (z1 > side) z1 = side;
        for (int z = z0; z < z1; z++)
            for (int x = x0; x < x1; x++) set_terrain_bit(t->split_bits, get_lod_node_index(level, x, z));
        finer_x0 = x0;
        finer_x1 = x1;
        finer_z0 = z0;
        finer_z1 = z1;
    }
    select_terrain_lod(t, 0, 0, 0);
}

int get_terrain_node_texture_level(const terrain* t, int level, int x, int z) {
    int k = t->grid_depth;
    int X = x << (k - level), Z = z << (k - level);
    int first = k - level > get_first_used_window_level() ? k - level : get_first_used_window_level();
    for (int l = first; l < WINDOW_LEVELS; l++) {
        int wx = get_ground_window_origin(t->camera_cell_x, l, k);
        int wz = get_ground_window_origin(t->camera_cell_z, l, k);
        if (X < (wx << l) || X >= ((wx + 4) << l) || Z < (wz << l) || Z >= ((wz + 4) << l)) continue;
        int slot = (((X >> l) - wx) & 3) + 4 * (((Z >> l) - wz) & 3);
        if (t->window_valid[l][slot] == 1) return l;
    }
    return BASE_TEXTURE_LEVEL;
}

void bind_terrain_node_textures(terrain* t, int level, int x, int z, int texture_level) {
    int k = t->grid_depth;
    int X = x << (k - level), Z = z << (k - level);
    unsigned int texture = 0, normal = 0, specular = 0;
    if (texture_level >= BASE_TEXTURE_LEVEL) {
        int f = get_base_side_for_depth(t->grid_depth);
        int index = (Z >> BASE_TEXTURE_TILE_SHIFT) * f + (X >> BASE_TEXTURE_TILE_SHIFT);
        if (t->base_textures && f > 0) texture = t->base_textures[index];
        if (t->base_normal_textures && f > 0) normal = t->base_normal_textures[index];
        if (t->base_specular_textures && f > 0) specular = t->base_specular_textures[index];
    } else {
        int l = texture_level;
        int wx = get_ground_window_origin(t->camera_cell_x, l, k);
        int wz = get_ground_window_origin(t->camera_cell_z, l, k);
        int slot = (((X >> l) - wx) & 3) + 4 * (((Z >> l) - wz) & 3);
        texture = t->window_textures[l][slot];
        normal = t->window_normal_textures[l][slot];
        specular = t->window_specular_textures[l][slot];
    }
    if (texture == last_bound_texture && texture_level == last_bound_level) return;
    last_bound_texture = texture;
    last_bound_level = texture_level;
    glBindTexture(GL_TEXTURE_2D, texture);
    if (t->per_pixel_lighting && gl_caps.glActiveTextureARB) {
        gl_caps.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, normal);
        gl_caps.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, specular);
        gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
}

int build_terrain_fan(terrain* t, int level, int x, int z, int first, int count, int texture_level,
                      float positions[MAX_FAN_VERTICES][3], float texcoords[MAX_FAN_VERTICES][2]) {
    int k = t->grid_depth, n = t->grid_size, side = 1 << level;
    int half = 1 << (k - level);
    int centre_x = (2 * x + 1) * half, centre_z = (2 * z + 1) * half;
    int span = 2 << (texture_level < BASE_TEXTURE_LEVEL ? texture_level : BASE_TEXTURE_LEVEL);
    int base_x = centre_x & ~(span - 1), base_z = centre_z & ~(span - 1);
    float s = t->spacing, texel = 1.0f / (float)span;
    int out = 0;
    for (int i = -1; i < count && out < MAX_FAN_VERTICES; i++) {
        int vx = centre_x, vz = centre_z;
        if (i >= 0) {
            int direction = (first + i) & 7;
            int dx = FAN_DIRECTIONS[direction][0], dz = FAN_DIRECTIONS[direction][1];
            if ((direction & 1) == 0) {
                int nx = x + dx, nz = z + dz;
                if (nx >= 0 && nz >= 0 && nx < side && nz < side && !is_node_split(t, level, nx, nz)) continue;
            }
            vx += dx * half;
            vz += dz * half;
            t->ground_polygons++;
        }
        positions[out][0] = (float)vx * s;
        positions[out][1] = t->heights[vz * n + vx];
        positions[out][2] = (float)vz * s;
        texcoords[out][0] = (float)(vx - base_x) * texel;
        texcoords[out][1] = (float)(vz - base_z) * texel;
        out++;
    }
    return out;
}

void draw_terrain_fan_immediate(terrain* t, int level, int x, int z, int first, int count, int texture_level) {
    int vertices = build_terrain_fan(t, level, x, z, first, count, texture_level, fan_positions, fan_texcoords);
    if (terrain_fan_observer) terrain_fan_observer(fan_positions, vertices);
    glBegin(GL_TRIANGLE_FAN);
    glColor4ub(255, 255, 255, 255);
    for (int i = 0; i < vertices; i++) {
        glTexCoord2fv(fan_texcoords[i]);
        glVertex3fv(fan_positions[i]);
    }
    glEnd();
}

void draw_terrain_fan_arrays(terrain* t, int level, int x, int z, int first, int count, int texture_level) {
    int vertices = build_terrain_fan(t, level, x, z, first, count, texture_level, fan_positions, fan_texcoords);
    if (terrain_fan_observer) terrain_fan_observer(fan_positions, vertices);
    glColor4ub(255, 255, 255, 255);
    glDrawArrays(GL_TRIANGLE_FAN, 0, vertices);
}

static void draw_fan(terrain* t, int level, int x, int z, int first, int count, int texture_level) {
    bind_terrain_node_textures(t, level, x, z, texture_level);
    if (options.no_vertex_arrays) draw_terrain_fan_immediate(t, level, x, z, first & 7, count, texture_level);
    else draw_terrain_fan_arrays(t, level, x, z, first & 7, count, texture_level);
}

static int is_node_behind_camera(const terrain* t, int level, int x, int z) {
    int half = 1 << (t->grid_depth - level);
    float s = t->spacing;
    float cx = (float)((t->view_octant & 1) ? (2 * x + 2) * half : 2 * x * half) * s;
    float cz = (float)((t->view_octant & 4) ? (2 * z + 2) * half : 2 * z * half) * s;
    float cy = (t->view_octant & 2) ? t->max_height : t->min_height;
    float along = (cx - t->view_point[0]) * t->view_direction[0] + (cy - t->view_point[1]) * t->view_direction[1] +
                  (cz - t->view_point[2]) * t->view_direction[2];
    return along < 0.0f;
}

void draw_terrain_node(terrain* t, int level, int x, int z) {
    if (is_node_behind_camera(t, level, x, z)) return;
    int texture_level = get_terrain_node_texture_level(t, level, x, z);
    if (level >= t->grid_depth) {
        draw_fan(t, level, x, z, 1, 9, texture_level);
        return;
    }
    int half = 1 << (t->grid_depth - level);
    int side = ((2 * x + 1) * half <= t->camera_cell_x ? 1 : 0) + ((2 * z + 1) * half <= t->camera_cell_z ? 2 : 0);
    const int* order = NEAREST_CHILDREN[side];
    int s = START_DIRECTION[side];
    int child_x[4], child_z[4], mask = 0;
    for (int j = 0; j < 4; j++) {
        child_x[j] = 2 * x + (order[j] & 1);
        child_z[j] = 2 * z + (order[j] >> 1);
        if (is_node_split(t, level + 1, child_x[j], child_z[j])) mask |= 1 << j;
    }
#define CHILD(j) draw_terrain_node(t, level + 1, child_x[j], child_z[j])
#define FAN(first, count) draw_fan(t, level, x, z, first, count, texture_level)
    switch (mask) {
    case 0: FAN(1, 9); break;
    case 15: CHILD(3); CHILD(2); CHILD(1); CHILD(0); break;
    case 2: FAN(s + 3, 4); CHILD(1); FAN(s, 4); break;
    case 4: FAN(s + 4, 4); CHILD(2); FAN(s + 7, 4); break;
    case 6: FAN(s + 4, 3); CHILD(1); CHILD(2); FAN(s, 3); break;
    case 9: CHILD(3); FAN(s + 6, 3); FAN(s + 2, 3); CHILD(0); break;
    default:
        if (!(mask & 8)) {
            FAN(s + MASK_FAN_OFFSET[mask], MASK_FAN_COUNT[mask]);
            if (mask & 4) CHILD(2);
            if (mask & 2) CHILD(1);
        } else {
            CHILD(3);
            if (mask & 4) CHILD(2);
            if (mask & 2) CHILD(1);
            FAN(s + MASK_FAN_OFFSET[mask], MASK_FAN_COUNT[mask]);
        }
        if (mask & 1) CHILD(0);
        break;
    }
#undef CHILD
#undef FAN
}

void draw_terrain(terrain* t) {
    if (!t->heights || !t->lod_errors || !t->split_bits || t->grid_size == 0) return;
    int arrays = !options.no_vertex_arrays;
    if (arrays) {
        memset(fan_colours, 255, sizeof fan_colours);
        glVertexPointer(3, GL_FLOAT, 0, fan_positions);
        glTexCoordPointer(2, GL_FLOAT, 0, fan_texcoords);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, fan_colours);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    last_bound_texture = 0;
    last_bound_level = -1;
    select_terrain_nodes(t);
    glDisable(GL_BLEND);
    int lit = t->per_pixel_lighting && gl_caps.glActiveTextureARB;
    if (lit) {
        use_shader_program(SHADER_TERRAIN);
        gl_caps.glActiveTextureARB(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        gl_caps.glActiveTextureARB(GL_TEXTURE2_ARB);
        glEnable(GL_TEXTURE_2D);
        gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    draw_terrain_node(t, 0, 0, 0);
    if (lit) {
        use_shader_program(SHADER_FIXED_FUNCTION);
        gl_caps.glActiveTextureARB(GL_TEXTURE2_ARB);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        gl_caps.glActiveTextureARB(GL_TEXTURE1_ARB);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
        gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    if (arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    t->texture_stamp = t->texture_stamp >= 2147483647 ? 1 : t->texture_stamp + 1;
}

static int crack_found;

void check_terrain_cracks(terrain* t, int level, int x, int z) {
    if (!t->split_bits) return;
    int k = t->grid_depth;
    if (!is_node_split(t, level, x, z)) {
        if (level >= k || crack_found) return;
        int finer = 1 << (level + 1);
        for (int i = 0; i < 8; i++) {
            int nx = 2 * x + CHILD_NEIGHBOURS[i][0], nz = 2 * z + CHILD_NEIGHBOURS[i][1];
            if (nx < 0 || nz < 0 || nx >= finer || nz >= finer || !is_node_split(t, level + 1, nx, nz)) continue;
            log_message("Found a crack!\n");
            crack_found = 1;
            return;
        }
        return;
    }
    if (level >= k) return;
    for (int child = 0; child < 4; child++) check_terrain_cracks(t, level + 1, 2 * x + (child & 1), 2 * z + (child >> 1));
}
