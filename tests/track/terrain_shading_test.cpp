/*
 * Checks how the ground's light is computed for each vertex, and how a change of the ground marks
 * what has to be rebuilt. The fixture builds a small terrain, attaches the arrays that shading
 * needs and sets the global sun and ambient light, and the tests then call the shading functions
 * directly. Height writes set dirty bits, and refreshing or copying a block of shading uses them
 * up. The later tests follow a marked rectangle to base textures and window slots, or to pages,
 * depending on the render method. Terrain, lighting and options are global, so they are reset
 * after every test.
 */
#include "track/terrain_shading.h"

#include "core/memory.h"
#include "core/start_options.h"
#include "tests/support/terrain_fixture.h"
#include "track/ground_textures.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

namespace {

// The fixture terrain with what shading needs besides the heights: a shading
// map, shadow bytes and stale triangle normals.
void add_shading_arrays(terrain* t) {
    long vertices = (long)t->grid_size * t->grid_size;
    // Two triangles per cell: a 5 x 5 grid gives (2 * 5 - 2) * 4 = 32 triangles for its 16 cells,
    // with three floats each.
    long triangles = (long)(2 * t->grid_size - 2) * (t->grid_size - 1);
    t->shading = (unsigned char*)alloc_zeroed_memory((int)(3 * vertices), 1);
    t->shadows = (unsigned char*)alloc_zeroed_memory((int)vertices, 1);
    t->triangle_normals = (float*)alloc_zeroed_memory((int)(3 * triangles), (int)sizeof(float));
    // Every triangle starts out stale, so the first query computes its normal instead of reading
    // the zeroed cache. The byte count is rounded up to cover a last partial byte.
    memset(t->triangle_dirty_bits, 0xff, (size_t)((triangles + 7) / 8));
}

struct terrain_shading_test : ::testing::Test {
    // Taken before build runs, so it relies on terrain_ptr pointing at the same terrain object
    // throughout the test.
    terrain* t = terrain_ptr;
    void TearDown() override {
        free_terrain(terrain_ptr);
        reset_track_lighting(&track.lighting);
        reset_start_options();
    }
    // The heights come first, because add_shading_arrays sizes its arrays from the grid_size they
    // set. Without heights the ground is flat.
    void build(int grid_depth, const float* heights = nullptr, float spacing = 1.0f) {
        build_test_terrain(grid_depth, spacing, heights);
        add_shading_arrays(t);
    }
    // All three channels get the same value, so one expected number serves for red, green and
    // blue. The vector points toward the sun and is passed with unit length.
    void light(float sx, float sy, float sz, float sun, float ambient) {
        track.lighting.sun_vector[0] = sx; track.lighting.sun_vector[1] = sy; track.lighting.sun_vector[2] = sz;
        for (int c = 0; c < 3; c++) {
            track.lighting.sun_color[c] = sun;
            track.lighting.ambient[c] = ambient;
        }
    }
};

struct light_case {
    const char* name;
    float sun[3];
    float sun_color, ambient;
    unsigned char shadow;
    int expect;
};
// The expected values follow 127.5 * (sun * cosine * (1 - shadow / 255) + ambient), with a
// negative cosine taken as 0, the result held to 0..255 and the fraction dropped. Full shadow with
// ambient 0.5 gives 63.75, so 63; the sun at 45 degrees gives 90.15, so 90.
const light_case LIGHT_CASES[] = {
    {"sun straight above, no ambient", {0, 1, 0}, 1, 0, 0, 127},
    {"full sun and full ambient", {0, 1, 0}, 1, 1, 0, 255},
    {"brighter than full clamps", {0, 1, 0}, 2, 2, 0, 255},
    {"full shadow leaves the ambient only", {0, 1, 0}, 1, 0.5f, 255, 63},
    {"half shadow", {0, 1, 0}, 1, 0, 102, 76},   // 127.5 * (1 - 0.4)
    {"sun below the ground adds nothing", {0, -1, 0}, 1, 0.25f, 0, 31},
    {"sun at 45 degrees", {0.70710678f, 0.70710678f, 0}, 1, 0, 0, 90},
    {"negative ambient clamps at 0", {0, -1, 0}, 1, -1, 0, 0},
};

TEST_F(terrain_shading_test, flat_vertex_colour_from_sun_shadow_and_ambient) {
    build(1);
    for (const light_case& c : LIGHT_CASES) {
        SCOPED_TRACE(c.name);
        light(c.sun[0], c.sun[1], c.sun[2], c.sun_color, c.ambient);
        t->shadows[2 * t->grid_size + 2] = c.shadow;
        // None of the expected values is 1, 2 or 3, so a channel that the call leaves unwritten
        // fails the check.
        unsigned char rgb[3] = {1, 2, 3};
        shade_terrain_vertex(t, 2, 2, rgb);
        for (int channel = 0; channel < 3; channel++) EXPECT_EQ(rgb[channel], c.expect);
    }
}

// The unit normal of the triangle of the height rule under a point, from
// the height query's own triangle choice.
void get_unit_normal_at(float x, float z, float n[3]) {
    get_terrain_normal(terrain_ptr, x, z, n);
    // Scaling to unit length gives each triangle the same weight in the sum, however steep it is.
    float length = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; i++) n[i] /= length;
}

// Vertex normals are the normalised sum of the normals of the triangles
// that touch the vertex: both triangles of each of the four cells around an
// even vertex (both diagonals meet there), one triangle per cell at an odd
// vertex. The expectation samples every such triangle through the height
// query, a point inside each near the vertex.
TEST_F(terrain_shading_test, vertex_normal_sums_the_triangles_that_touch_the_vertex) {
    const int N = 5;
    float heights[N * N];
    // Scattered heights from 0 to 4.44 that form no plane, so adding a wrong triangle or missing
    // one changes the sum.
    for (int i = 0; i < N * N; i++) heights[i] = (float)((i * 7919) % 13) * 0.37f;
    build(1, heights, 2.0f);
    const float s = 2.0f;
    // Only inner vertices, which have a cell on all four sides; the border is left to the plane
    // test below.
    for (int row = 1; row <= 3; row++) {
        for (int column = 1; column <= 3; column++) {
            SCOPED_TRACE(testing::Message() << "vertex " << column << ", " << row);
            int even = ((column + row) & 1) == 0;
            float sum[3] = {0, 0, 0};
            for (int qz = -1; qz <= 1; qz += 2) {
                for (int qx = -1; qx <= 1; qx += 2) {
                    std::vector<std::pair<float, float>> offsets;
                    // At an even vertex the cell's diagonal starts at the vertex, and the two
                    // points lie on either side of it. At an odd vertex the diagonal joins the two
                    // neighbouring corners, and (0.2, 0.2) lies on the near side.
                    if (even) offsets = {{0.3f, 0.1f}, {0.1f, 0.3f}};
                    else offsets = {{0.2f, 0.2f}};
                    for (auto [ox, oz] : offsets) {
                        float n[3];
                        // The signs mirror the offset into each of the four cells. For vertex (1,
                        // 1), qx = -1, qz = 1 and offset (0.3, 0.1), the point is (0.7 * 2, 1.1 *
                        // 2) = (1.4, 2.2).
                        get_unit_normal_at(((float)column + qx * ox) * s, ((float)row + qz * oz) * s, n);
                        for (int i = 0; i < 3; i++) sum[i] += n[i];
                    }
                }
            }
            float length = sqrtf(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            float n[3];
            compute_vertex_normal(t, column, row, n);
            for (int i = 0; i < 3; i++) EXPECT_NEAR(n[i], sum[i] / length, 1e-5f);
        }
    }
}

TEST_F(terrain_shading_test, vertex_normal_on_a_plane_and_at_the_corner) {
    const int N = 5;
    float heights[N * N];
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) heights[z * N + x] = 0.5f * x - 0.25f * z;
    build(1, heights);
    // A plane's normal is (-slope in x, 1, -slope in z), before scaling to unit length.
    float expect[3] = {-0.5f, 1.0f, 0.25f};
    float length = sqrtf(expect[0] * expect[0] + 1.0f + expect[2] * expect[2]);
    // An even and an odd inner vertex, two corners and a border vertex. Fewer triangles touch the
    // last three, but on a plane any of them give the same normal.
    const int VERTICES[][2] = {{2, 2}, {1, 2}, {0, 0}, {4, 4}, {4, 1}};
    for (auto [column, row] : VERTICES) {
        SCOPED_TRACE(testing::Message() << "vertex " << column << ", " << row);
        float n[3];
        compute_vertex_normal(t, column, row, n);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(n[i], expect[i] / length, 1e-5f);
    }
}

// A height write leaves the cached triangle normals stale; the next vertex
// normal must see the new height, not the cache.
TEST_F(terrain_shading_test, vertex_normal_follows_a_height_write) {
    build(1);
    float n[3];
    // This first call fills the triangle cache with flat normals; without it there would be
    // nothing outdated for the later call to trip over.
    compute_vertex_normal(t, 2, 2, n);
    EXPECT_NEAR(n[1], 1.0f, 1e-6f);
    set_terrain_vertex_height(t, 3, 2, 1.0f);
    compute_vertex_normal(t, 2, 2, n);
    EXPECT_LT(n[0], -0.1f);   // the ground now rises toward +x
}

TEST_F(terrain_shading_test, refresh_reshades_only_the_vertices_marked_dirty) {
    build(1);
    light(0, 1, 0, 1, 0);
    long bytes = 3L * t->grid_size * t->grid_size;
    // 9 is a value this light doesn't produce, so a vertex that was shaded again shows 127 and an
    // untouched one keeps 9.
    memset(t->shading, 9, (size_t)bytes);
    // The height doesn't change here; the write alone is enough to set the marks.
    set_terrain_vertex_height(t, 0, 0, 0.0f);   // marks vertices (0..1, 0..1)
    refresh_terrain_shading(t);
    for (int row = 0; row < t->grid_size; row++) {
        for (int column = 0; column < t->grid_size; column++) {
            int index = row * t->grid_size + column;
            int expect = column <= 1 && row <= 1 ? 127 : 9;
            EXPECT_EQ(t->shading[3 * index + 1], expect) << column << ", " << row;
            EXPECT_FALSE(is_terrain_bit_set(t->vertex_dirty_bits, index));
        }
    }
}

TEST_F(terrain_shading_test, shading_block_reads_the_border_past_the_grid_and_refreshes_on_the_way) {
    build(1);
    light(0, 1, 0, 1, 0);
    for (int i = 0; i < t->grid_size * t->grid_size; i++) {
        t->shading[3 * i] = (unsigned char)i;       // vertex index in red
        t->shading[3 * i + 1] = 1;
        t->shading[3 * i + 2] = 2;
    }
    set_terrain_bit(t->vertex_dirty_bits, 0);
    unsigned char block[4 * 3 * 3];
    // Coordinates outside the grid are held to its border: columns -2 and -1 read column 0, and
    // row 5 reads row 4. The block's first texel is vertex 3 * 5 + 0 = 15 and its last is 4 * 5 +
    // 1 = 21.
    copy_shading_block(t, block, -2, 3, 4, 3);   // columns -2..1, rows 3..5
    const int N = t->grid_size;
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++) {
            int column = c - 2 < 0 ? 0 : c - 2, row = 3 + r > N - 1 ? N - 1 : 3 + r;
            EXPECT_EQ(block[3 * (r * 4 + c)], (unsigned char)(row * N + column)) << c << ", " << r;
        }
    }
    // Vertex 0 lies outside the block and stays as it was.
    EXPECT_EQ(t->shading[1], 1);
    // Now the block covers the marked vertex 0, so the copy shades it first: green goes from 1 to
    // 127 and the mark is cleared.
    copy_shading_block(t, block, 0, 0, 1, 1);
    EXPECT_EQ(block[1], 127);
    EXPECT_FALSE(is_terrain_bit_set(t->vertex_dirty_bits, 0));
}

TEST_F(terrain_shading_test, packed_normals_carry_normal_x_light_and_normal_z) {
    const int N = 5;
    float heights[N * N];
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) heights[z * N + x] = -1.0f * x;   // normal (1, 1, 0) / sqrt 2
    build(1, heights);
    // With per-pixel lighting on, the same block copy delivers packed normals in place of shaded
    // colours, and goes by normal_dirty_bits.
    t->per_pixel_lighting = 1;
    t->packed_normals = (unsigned char*)alloc_zeroed_memory(3 * N * N, 1);
    t->shadows[2 * N + 2] = 55;
    set_terrain_bit(t->normal_dirty_bits, 2 * N + 2);
    unsigned char block[3];
    copy_shading_block(t, block, 2, 2, 1, 1);
    EXPECT_EQ(block[0], 128 + 90);   // round(127 / sqrt 2)
    // Green holds the light left after shadow, 255 - 55 = 200. Red and blue are centred on 128, so
    // a zero z component gives exactly 128.
    EXPECT_EQ(block[1], 200);
    EXPECT_EQ(block[2], 128);
    EXPECT_FALSE(is_terrain_bit_set(t->normal_dirty_bits, 2 * N + 2));
}

// ---- change marks ----

struct terrain_marks_test : terrain_shading_test {
    // Needs a grid_depth of at least 6, or the shift count turns negative. Depth 7 gives 2 x 2
    // stamps.
    void build_base(int grid_depth) {
        build(grid_depth);
        int side = 1 << (grid_depth - 6);
        t->base_texture_stamps = (int*)alloc_zeroed_memory(side * side, (int)sizeof(int));
        t->render_method = 1;
    }
    void build_pages(int grid_depth, int method) {
        build(grid_depth);
        t->render_method = method;
        t->pages_per_side = get_terrain_pages_per_side(grid_depth);
        t->page_dirty_bits = (unsigned char*)alloc_zeroed_memory((t->pages_per_side * t->pages_per_side + 7) / 8, 1);
    }
    // Lists the slots with a non-zero stamp in rising order, so the result compares directly with
    // a literal list.
    std::vector<int> stale_windows(int level) {
        std::vector<int> out;
        for (int slot = 0; slot < WINDOW_SLOTS; slot++)
            if (t->window_stamps[level][slot]) out.push_back(slot);
        return out;
    }
};

TEST_F(terrain_marks_test, base_textures_keep_the_stamp_of_the_first_marking) {
    build_base(7);   // 2 x 2 base textures of 128 cells
    // Leaves no window level in use, so the marking concerns the base textures alone.
    options.first_window_level = WINDOW_LEVELS;
    t->base_texture_stamps[3] = -1;   // never built
    t->texture_stamp = 5;
    mark_terrain_dirty(t, 0, 0, 127, 127);
    t->texture_stamp = 9;
    mark_terrain_dirty(t, 0, 0, 128, 128);
    EXPECT_EQ(t->base_texture_stamps[0], 5);
    EXPECT_EQ(t->base_texture_stamps[1], 9);
    EXPECT_EQ(t->base_texture_stamps[2], 9);
    EXPECT_EQ(t->base_texture_stamps[3], -1);
}

TEST_F(terrain_marks_test, window_slots_overlapping_the_rectangle_edges_included) {
    build_base(7);
    options.first_window_level = 0;
    t->camera_cell_x = t->camera_cell_z = 100;   // level 0 window origin 48: cells 96..104
    t->texture_stamp = 3;
    mark_terrain_dirty(t, 98, 100, 98, 100);
    // Level 0 textures span 2 cells, in rows of four slots. x = 98 is the edge between columns 0
    // and 1, and z = 100 the edge between rows 1 and 2, which gives slots 4, 5, 8 and 9.
    EXPECT_EQ(stale_windows(0), (std::vector<int>{4, 5, 8, 9}));
    // Level 5 textures span 64 cells; the window is pinned at the origin.
    EXPECT_EQ(stale_windows(5), (std::vector<int>{5}));

    // Stamps stay until they are cleared, so the marks from above would hide whether level 0 is
    // now skipped.
    memset(t->window_stamps, 0, sizeof t->window_stamps);
    options.first_window_level = 3;
    mark_terrain_dirty(t, 98, 100, 98, 100);
    EXPECT_TRUE(stale_windows(0).empty());
    EXPECT_FALSE(stale_windows(3).empty());
}

TEST_F(terrain_marks_test, clamped_marking_pulls_an_outside_rectangle_onto_the_border) {
    build_base(7);
    options.first_window_level = 0;
    t->texture_stamp = 3;   // no camera cell: every window at the origin
    mark_terrain_dirty(t, -10, -10, -5, -5);
    EXPECT_TRUE(stale_windows(0).empty());
    mark_terrain_dirty_clamped(t, -10, -10, -5, -5);
    EXPECT_EQ(stale_windows(0), (std::vector<int>{0}));
    // Held to the far corner (256, 256), the rectangle touches only the last of the 2 x 2 base
    // textures.
    mark_terrain_dirty_clamped(t, 5000, 5000, 6000, 6000);
    EXPECT_EQ(t->base_texture_stamps[3], 3);
}

TEST_F(terrain_marks_test, pages_of_the_copying_methods_instead_of_textures) {
    for (int method : {2, 3}) {
        SCOPED_TRACE(method);
        build_pages(9, method);   // 1024 cells: 3 x 3 pages of 384
        options.first_window_level = 0;
        t->texture_stamp = 3;
        // Cell 383 is the last one of page 0, and 384 the first of page 1. Marks add up, so the
        // counts 1, 2 and 9 are totals over the calls so far.
        mark_terrain_dirty(t, 0, 0, 383, 0);
        EXPECT_EQ(count_dirty_terrain_pages(t), 1);
        mark_terrain_dirty(t, 0, 0, 384, 0);
        EXPECT_EQ(count_dirty_terrain_pages(t), 2);
        EXPECT_TRUE(is_terrain_bit_set(t->page_dirty_bits, 1));
        // The far end lies well past the 1024 cells; the marking has to stop at the last page.
        mark_terrain_dirty(t, 0, 0, 100000, 100000);
        EXPECT_EQ(count_dirty_terrain_pages(t), 9);
        EXPECT_TRUE(stale_windows(0).empty());
        // Window textures are marked by a call of their own here, since mark_terrain_dirty touches
        // only pages under these methods.
        mark_ground_textures_dirty(t, 0, 0, 0, 0);
        EXPECT_EQ(stale_windows(0), (std::vector<int>{0}));
        free_terrain(t);
    }
    // After the free there are no page bits left, and the count must come out as 0.
    EXPECT_EQ(count_dirty_terrain_pages(t), 0);
}

TEST_F(terrain_marks_test, full_update_forgets_the_camera_cell) {
    build(1);
    // Any real cell will do; the update has to replace it with the value that means no cell.
    t->camera_cell_x = t->camera_cell_z = 3;
    update_terrain_fully(t);
    EXPECT_EQ(t->camera_cell_x, TERRAIN_NO_CELL);
}

}  // namespace
