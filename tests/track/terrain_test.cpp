#include "track/terrain.h"

#include "tests/support/terrain_fixture.h"

#include <gtest/gtest.h>

#include <math.h>
#include <vector>

namespace {

const float S = 2.0f;   // spacing, so that grid and world units differ

// A 3 x 3 grid (2 x 2 cells) whose heights put no two neighbouring
// triangles in one plane: even cells (0,0), (1,1); odd cells (1,0), (0,1).
const float BUMPY[9] = {
    0, 4, 1,   // row z = 0
    2, 8, 3,   // row z = 1
    5, 6, 9,   // row z = 2
};

struct terrain_test : ::testing::Test {
    void TearDown() override { free_test_terrain(); }
};

// Points in grid units; the expected heights are those of the plane through
// the triangle's three corners, worked out by hand.
struct height_case { const char* name; float u, v, expect; };
const height_case HEIGHT_CASES[] = {
    {"at a vertex", 1.0f, 1.0f, 8.0f},
    {"even cell, below the cut", 0.75f, 0.5f, 5.0f},       // 4u + 4v
    {"even cell, above the cut", 0.25f, 0.75f, 3.0f},      // 6u + 2v
    {"even cell, on the diagonal", 0.5f, 0.5f, 4.0f},
    {"odd cell, beyond the cut", 1.75f, 0.5f, 3.25f},      // -5u + 2v + 11
    {"odd cell, before the cut", 1.25f, 0.25f, 4.25f},     // 4 - 3(u - 1) + 4v
    {"odd cell, on the cut", 1.25f, 0.75f, 6.25f},         // both triangles agree
    {"past the low x border", -10.0f, 1.5f, 3.5f},         // column 0 between rows 1 and 2
    {"past the high z border", 1.5f, 100.0f, 7.5f},        // row 2 between columns 1 and 2
    {"past a corner", -3.0f, -7.0f, 0.0f},
    {"far past the border", 1e30f, 0.5f, 2.0f},            // column 2 between rows 0 and 1
    {"far below the border", -1e30f, 0.5f, 1.0f},
    {"infinite x", INFINITY, 0.5f, 2.0f},
    {"not a number", NAN, 0.5f, 1.0f},                     // read as the low border
};

TEST_F(terrain_test, height_rule) {
    build_test_terrain(0, S, BUMPY);
    for (const height_case& c : HEIGHT_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(get_terrain_height(terrain_ptr, c.u * S, c.v * S), c.expect, 1e-5f);
    }
}

// The normal of the triangle under the point, scaled so that y is s^2:
// s^2 * (-dh/dx, 1, -dh/dz) in world units.
struct normal_case { const char* name; float u, v, expect[3]; };
const normal_case NORMAL_CASES[] = {
    {"even cell, below the cut", 0.75f, 0.5f, {-8.0f, 4.0f, -8.0f}},   // slope (2, 2)
    {"odd cell, beyond the cut", 1.75f, 0.5f, {10.0f, 4.0f, -4.0f}},   // slope (-2.5, 1)
    // On a cut the heights agree; the normal shows which triangle was taken.
    {"even cell, on the diagonal: the lower triangle", 0.5f, 0.5f, {-8.0f, 4.0f, -8.0f}},
    {"odd cell, on the cut: the first triangle", 1.25f, 0.75f, {6.0f, 4.0f, -8.0f}},    // slope (-1.5, 2)
    {"past the low x border", -10.0f, 1.5f, {0.0f, 4.0f, -6.0f}},      // slope (0, 1.5)
    {"infinite x", -INFINITY, 1.5f, {0.0f, 4.0f, -6.0f}},
};

TEST_F(terrain_test, normal_is_unnormalised_with_y_spacing_squared) {
    build_test_terrain(0, S, BUMPY);
    for (const normal_case& c : NORMAL_CASES) {
        SCOPED_TRACE(c.name);
        float n[3];
        get_terrain_normal(terrain_ptr, c.u * S, c.v * S, n);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(n[i], c.expect[i], 1e-4f) << "component " << i;
    }
}

// A plane h = 0.5 x + 0.25 z (world units) on a 5 x 5 grid.
std::vector<float> make_plane(int n) {
    std::vector<float> h(n * n);
    for (int z = 0; z < n; z++)
        for (int x = 0; x < n; x++) h[z * n + x] = 0.5f * x * S + 0.25f * z * S;
    return h;
}

void expect_column(const float m[3][3], int column, float x, float y, float z) {
    EXPECT_NEAR(m[0][column], x, 1e-5f) << "column " << column;
    EXPECT_NEAR(m[1][column], y, 1e-5f) << "column " << column;
    EXPECT_NEAR(m[2][column], z, 1e-5f) << "column " << column;
}

TEST_F(terrain_test, aligned_matrix) {
    std::vector<float> plane = make_plane(5);
    build_test_terrain(1, S, plane.data());
    float m[3][3];

    {
        SCOPED_TRACE("heading 3.25 and above: identity");
        make_terrain_aligned_matrix(m, 3.0f, 3.0f, 3.25f);
        expect_column(m, 0, 1, 0, 0);
        expect_column(m, 1, 0, 1, 0);
        expect_column(m, 2, 0, 0, 1);
    }
    {
        SCOPED_TRACE("heading -7 on the slope: upright, turned by the heading");
        float a = -7.0f;
        make_terrain_aligned_matrix(m, 3.0f, 3.0f, a);
        expect_column(m, 0, cosf(a), 0, -sinf(a));
        expect_column(m, 1, 0, 1, 0);
        expect_column(m, 2, sinf(a), 0, cosf(a));
    }
    {
        SCOPED_TRACE("heading 0 on the slope: up is the plane's normal");
        make_terrain_aligned_matrix(m, 3.0f, 3.0f, 0.0f);
        float len = sqrtf(0.25f + 1.0f + 0.0625f);
        expect_column(m, 1, -0.5f / len, 1.0f / len, -0.25f / len);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) {
                float dot = m[0][i] * m[0][j] + m[1][i] * m[1][j] + m[2][i] * m[2][j];
                EXPECT_NEAR(dot, i == j ? 1.0f : 0.0f, 1e-5f) << "columns " << i << ", " << j;
            }
    }
    {
        // h = 2x + 2z at the point and one unit along x, 3x + z one unit along z.
        SCOPED_TRACE("slope from heights one world unit apart, not one grid step");
        build_test_terrain(0, S, BUMPY);
        make_terrain_aligned_matrix(m, 0.5f, 0.5f, 0.0f);
        float len = sqrtf(6.0f);
        expect_column(m, 1, -2.0f / len, 1.0f / len, -1.0f / len);
    }
    {
        SCOPED_TRACE("so far out that x + 1 is x: upright, never NaN");
        make_terrain_aligned_matrix(m, 1e30f, 3.0f, 0.0f);
        expect_column(m, 0, 1, 0, 0);
        expect_column(m, 1, 0, 1, 0);
        expect_column(m, 2, 0, 0, 1);
    }
}

struct point { int x, z; };
struct write_case {
    const char* name;
    int column, row;
    std::vector<point> vertices;    // dirty vertices, (column, row)
    std::vector<int> triangles;     // dirty triangle numbers
};

std::vector<unsigned char> bits_of(int count, const std::vector<int>& set) {
    std::vector<unsigned char> bits((count + 7) / 8);
    for (int b : set) bits[b >> 3] |= (unsigned char)(1 << (b & 7));
    return bits;
}

std::vector<unsigned char> copy_bits(const unsigned char* bits, int count) {
    return std::vector<unsigned char>(bits, bits + (count + 7) / 8);
}

// On a 5 x 5 grid, 8 triangles per row of cells.
TEST_F(terrain_test, vertex_write_marks_its_neighbourhood) {
    const int N = 5, VERTICES = N * N, TRIANGLES = (2 * N - 2) * (N - 1);
    const write_case CASES[] = {
        {"corner (0, 0)", 0, 0, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {0, 1}},
        {"inner (2, 1)", 2, 1,
         {{1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}},
         {2, 3, 4, 5, 10, 11, 12, 13}},
        {"far corner (4, 4)", 4, 4, {{3, 3}, {4, 3}, {3, 4}, {4, 4}}, {30, 31}},
        {"left edge (0, 2)", 0, 2, {{0, 1}, {1, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}}, {8, 9, 16, 17}},
    };
    for (const write_case& c : CASES) {
        SCOPED_TRACE(c.name);
        build_test_terrain(1, S, nullptr);
        set_terrain_vertex_height(terrain_ptr, c.column, c.row, 3.0f);
        EXPECT_EQ(terrain_ptr->heights[c.row * N + c.column], 3.0f);
        EXPECT_EQ(terrain_ptr->loaded_heights[c.row * N + c.column], 0.0f);
        EXPECT_EQ(terrain_ptr->change_flags, 7);
        std::vector<int> vertex_numbers;
        for (point p : c.vertices) vertex_numbers.push_back(p.z * N + p.x);
        std::vector<unsigned char> expect_vertices = bits_of(VERTICES, vertex_numbers);
        EXPECT_EQ(copy_bits(terrain_ptr->vertex_dirty_bits, VERTICES), expect_vertices);
        EXPECT_EQ(copy_bits(terrain_ptr->normal_dirty_bits, VERTICES), expect_vertices);
        EXPECT_EQ(copy_bits(terrain_ptr->triangle_dirty_bits, TRIANGLES), bits_of(TRIANGLES, c.triangles));
    }
}

TEST_F(terrain_test, vertex_write_widens_the_height_range) {
    build_test_terrain(1, S, nullptr);
    set_terrain_vertex_height(terrain_ptr, 1, 1, -2.5f);
    set_terrain_vertex_height(terrain_ptr, 3, 2, 7.0f);
    set_terrain_vertex_height(terrain_ptr, 2, 2, 1.0f);
    EXPECT_EQ(terrain_ptr->min_height, -2.5f);
    EXPECT_EQ(terrain_ptr->max_height, 7.0f);
}

TEST_F(terrain_test, vertex_write_needs_no_normal_bitmap) {
    build_test_terrain(1, S, nullptr);
    free_memory(terrain_ptr->normal_dirty_bits);
    terrain_ptr->normal_dirty_bits = nullptr;
    set_terrain_vertex_height(terrain_ptr, 2, 2, 1.0f);
    EXPECT_EQ(terrain_ptr->heights[2 * 5 + 2], 1.0f);
    EXPECT_TRUE(is_terrain_bit_set(terrain_ptr->vertex_dirty_bits, 2 * 5 + 2));
}

// A refused write leaves heights, range, flags and every bitmap as they were.
TEST_F(terrain_test, vertex_write_refused_when_locked_or_outside) {
    struct refused_case { const char* name; int column, row, locked; };
    const refused_case CASES[] = {
        {"locked", 2, 2, 1},
        {"column -1", -1, 2, 0},
        {"column N", 5, 2, 0},
        {"row -1", 2, -1, 0},
        {"row N", 2, 5, 0},
    };
    for (const refused_case& c : CASES) {
        SCOPED_TRACE(c.name);
        build_test_terrain(1, S, nullptr);
        terrain_ptr->locked = c.locked;
        set_terrain_vertex_height(terrain_ptr, c.column, c.row, 9.0f);
        EXPECT_EQ(terrain_ptr->change_flags, 0);
        EXPECT_EQ(terrain_ptr->max_height, 0.0f);
        for (int i = 0; i < 25; i++) EXPECT_EQ(terrain_ptr->heights[i], 0.0f) << "vertex " << i;
        EXPECT_EQ(copy_bits(terrain_ptr->vertex_dirty_bits, 25), bits_of(25, {}));
        EXPECT_EQ(copy_bits(terrain_ptr->triangle_dirty_bits, 32), bits_of(32, {}));
    }
}

TEST_F(terrain_test, unloaded_record) {
    free_test_terrain();
    EXPECT_EQ(terrain_ptr->ground_texture_size, 128);
    EXPECT_EQ(terrain_ptr->camera_cell_x, TERRAIN_NO_CELL);
    EXPECT_EQ(terrain_ptr->camera_cell_z, TERRAIN_NO_CELL);
    EXPECT_EQ(get_terrain_height(terrain_ptr, 1.0f, 1.0f), 0.0f);
    set_terrain_vertex_height(terrain_ptr, 0, 0, 1.0f);   // nothing to write into, and no crash
    EXPECT_EQ(terrain_ptr->change_flags, 0);
}

}  // namespace
