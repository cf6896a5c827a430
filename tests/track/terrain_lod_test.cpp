#include "track/terrain_lod.h"

#include "core/message_log.h"
#include "core/start_options.h"
#include "track/ground_textures.h"
#include "track/terrain.h"

#include "tests/support/gl_test_window.h"
#include "tests/support/message_capture.h"
#include "tests/support/terrain_draw_fixture.h"
#include "tests/support/terrain_fixture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

namespace {

const int K = 6;                 // 129 x 129 vertices, 64 x 64 tiles
const int N = (1 << (K + 1)) + 1;
const float EXTENT = 128.0f;     // spacing 1

std::vector<float> make_bumpy_heights(void) {
    std::vector<float> heights(N * N);
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) heights[z * N + x] = 3.0f * sinf(0.21f * x) * cosf(0.17f * z) + 0.05f * ((x * 7 + z * 13) % 11);
    return heights;
}

struct terrain_lod_test : ::testing::Test {
    void TearDown() override { free_terrain_draw_state(); }
    void build(const float* heights, int compute_lod) {
        build_test_terrain(K, 1.0f, heights);
        add_terrain_draw_state(1, 32, compute_lod);
    }
    std::vector<float> errors(void) const {
        return std::vector<float>(terrain_ptr->lod_errors, terrain_ptr->lod_errors + get_lod_node_count(K));
    }
    void look(float x, float y, float z, float dx, float dy, float dz) {
        terrain* t = terrain_ptr;
        t->view_point[0] = x;
        t->view_point[1] = y;
        t->view_point[2] = z;
        t->view_direction[0] = dx;
        t->view_direction[1] = dy;
        t->view_direction[2] = dz;
    }
    int is_split(int level, int x, int z) const {
        return is_terrain_bit_set(terrain_ptr->split_bits, get_lod_node_index(level, x, z));
    }
};

TEST_F(terrain_lod_test, flat_ground_splits_by_distance_alone) {
    build(0, 1);
    const float* e = terrain_ptr->lod_errors;
    float leaf_side = EXTENT / (1 << K);
    float leaf = leaf_side * 0.70710678f;
    // One level up the neighbour term wins: (half a child's side times the reach + a neighbour's distance)^2.
    float parent = leaf_side * 3.1622777f * 0.50048828f + leaf;
    for (int z = 0; z < (1 << K); z += 9)
        for (int x = 0; x < (1 << K); x += 7) EXPECT_FLOAT_EQ(e[get_lod_node_index(K, x, z)], leaf * leaf);
    EXPECT_NEAR(e[get_lod_node_index(K - 1, 5, 7)], parent * parent, 1e-3f);
    // No node splits from nearer than any of its children.
    for (int level = 0; level < K; level++)
        for (int z = 0; z < (1 << level); z++)
            for (int x = 0; x < (1 << level); x++)
                for (int c = 0; c < 4; c++)
                    ASSERT_GE(e[get_lod_node_index(level, x, z)],
                              e[get_lod_node_index(level + 1, 2 * x + (c & 1), 2 * z + (c >> 1))]);
}

TEST_F(terrain_lod_test, a_pass_in_small_budgets_gives_the_values_of_a_complete_pass) {
    std::vector<float> heights = make_bumpy_heights();
    build(heights.data(), 1);
    std::vector<float> complete = errors();
    terrain_ptr->height_stamp++;
    int calls = 1;
    while (!update_terrain_lod_errors(terrain_ptr, 37)) calls++;
    EXPECT_GT(calls, 10);
    EXPECT_EQ(errors(), complete);
    EXPECT_EQ(update_terrain_lod_errors(terrain_ptr, 0), 1);   // up to date: nothing to do
}

// Rough ground of every kind, larger grids than the fixture's, and heights
// that are not numbers or not finite: the pass in one go, which sweeps the
// five finest levels together and the coarser ones together, gives bit for
// bit what the pass in budgets gives: budgets too small for a level, node by
// node and row by row, or large enough for one fine level at a time but not
// for all of them, which then run level by level from wherever a budget ended.
struct whole_pass_case { const char* name; int depth; int nan_every; int infinite_every; float roughness; int budget; };
const whole_pass_case WHOLE_PASS_CASES[] = {
    {"rough ground", 6, 0, 0, 40.0f, 5000},
    {"rough ground, one more level", 7, 0, 0, 5.0f, 5000},
    {"rough ground, three more levels", 9, 0, 0, 1000.0f, 5000},
    {"a sample that is not a number here and there", 7, 97, 0, 40.0f, 5000},
    {"infinite samples here and there", 7, 0, 89, 40.0f, 5000},
    {"both", 8, 61, 53, 40.0f, 5000},
    {"budgets for the tiles but not the finest levels together", 7, 0, 0, 40.0f, 400000},
    {"the same with samples of every kind", 8, 61, 53, 40.0f, 1500000},
};

TEST_F(terrain_lod_test, the_whole_pass_at_once_matches_the_pass_in_small_budgets) {
    for (const whole_pass_case& c : WHOLE_PASS_CASES) {
        SCOPED_TRACE(c.name);
        int n = (1 << (c.depth + 1)) + 1, nodes = get_lod_node_count(c.depth);
        std::vector<float> heights((size_t)n * n);
        unsigned int seed = 12345u + (unsigned int)c.depth;
        for (size_t i = 0; i < heights.size(); i++) {
            seed = seed * 1664525u + 1013904223u;
            heights[i] = c.roughness * ((float)(seed >> 8) / 16777216.0f - 0.5f) + 0.01f * (float)(i % (size_t)n);
            if (c.nan_every && i % (size_t)c.nan_every == 3) heights[i] = NAN;
            if (c.infinite_every && i % (size_t)c.infinite_every == 5) heights[i] = (i & 1) ? INFINITY : -INFINITY;
        }
        build_test_terrain(c.depth, 1.0f, heights.data());
        add_terrain_draw_state(1, 32, 1);
        std::vector<float> at_once(terrain_ptr->lod_errors, terrain_ptr->lod_errors + nodes);
        terrain_ptr->height_stamp++;
        int calls = 1;
        while (!update_terrain_lod_errors(terrain_ptr, c.budget)) calls++;
        EXPECT_GT(calls, 1);
        ASSERT_EQ(memcmp(at_once.data(), terrain_ptr->lod_errors, sizeof(float) * (size_t)nodes), 0);
        free_terrain_draw_state();
    }
}

// The load leaves both arrays as they come from the allocator: whatever they
// held, a pass gives what it gives on zeroed arrays, in one go or in budgets.
TEST_F(terrain_lod_test, the_pass_reads_no_node_it_has_not_written) {
    struct leftover_case { const char* name; int depth; int budget; };
    const leftover_case CASES[] = {
        {"in one go", 8, LOD_BUDGET_UNLIMITED},
        {"in small budgets", 6, 997},
        {"in budgets for fine levels one at a time", 7, 400000},
    };
    for (const leftover_case& c : CASES) {
        SCOPED_TRACE(c.name);
        int n = (1 << (c.depth + 1)) + 1, nodes = get_lod_node_count(c.depth);
        std::vector<float> heights((size_t)n * n);
        for (size_t i = 0; i < heights.size(); i++) heights[i] = 7.0f * sinf(0.37f * (float)(i % (size_t)n)) + 0.003f * (float)i;
        build_test_terrain(c.depth, 1.0f, heights.data());
        add_terrain_draw_state(1, 32, 1);
        std::vector<float> from_zeros(terrain_ptr->lod_errors, terrain_ptr->lod_errors + nodes);
        // A leftover larger than any split distance would win every maximum it reached.
        for (int i = 0; i < nodes; i++) terrain_ptr->lod_errors[i] = terrain_ptr->lod_errors_next[i] = 3.0e38f;
        terrain_ptr->height_stamp++;
        while (!update_terrain_lod_errors(terrain_ptr, c.budget)) {
        }
        ASSERT_EQ(memcmp(from_zeros.data(), terrain_ptr->lod_errors, sizeof(float) * (size_t)nodes), 0);
        free_terrain_draw_state();
    }
}

TEST_F(terrain_lod_test, a_raised_vertex_splits_its_ancestors_from_farther_after_the_pass) {
    build(0, 1);
    std::vector<float> before = errors();
    set_terrain_vertex_height(terrain_ptr, 41, 21, 2.0f);   // inside leaf (20, 10)
    terrain_ptr->height_stamp++;
    EXPECT_EQ(update_terrain_lod_errors(terrain_ptr, LOD_BUDGET_PER_FRAME), 0);
    EXPECT_EQ(errors(), before);                            // drawing keeps the old values meanwhile
    while (!update_terrain_lod_errors(terrain_ptr, LOD_BUDGET_PER_FRAME)) {
    }
    const float* e = terrain_ptr->lod_errors;
    // 2 ft of error alone splits from 2 / 0.0025 = 800 ft.
    EXPECT_GT(e[get_lod_node_index(K, 20, 10)], 800.0f * 800.0f);
    EXPECT_GT(e[get_lod_node_index(K - 2, 5, 2)], 800.0f * 800.0f);
    EXPECT_GT(e[0], before[0]);
    // A neighbour one level up (its children 18..19 border leaf 20) is widened toward it.
    EXPECT_GT(e[get_lod_node_index(K - 1, 9, 5)], 790.0f * 790.0f);
    EXPECT_EQ(e[get_lod_node_index(K, 50, 50)], before[get_lod_node_index(K, 50, 50)]);   // far away
}

TEST_F(terrain_lod_test, a_camera_at_the_corner_forces_the_first_four_nodes_of_every_level) {
    build(0, 0);   // every split distance 0: only the forced windows split
    look(0.0f, 10.0f, 0.0f, 0.0f, -1.0f, 0.0f);
    select_terrain_nodes(terrain_ptr);
    for (int level = 1; level <= K; level++) {
        SCOPED_TRACE(level);
        int side = 1 << level, forced = 0;
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++) {
                forced += is_split(level, x, z);
                if (x < 4 && z < 4) {
                    EXPECT_TRUE(is_split(level, x, z)) << x << ", " << z;
                }
            }
        EXPECT_EQ(forced, side < 4 ? side * side : 16);
    }
    EXPECT_TRUE(is_split(0, 0, 0));
}

TEST_F(terrain_lod_test, distance_selection_splits_near_nodes_and_stops_at_unsplit_ones) {
    build(0, 1);
    look(5.0f, 10.0f, 5.0f, 0.0f, -1.0f, 0.0f);
    memset(terrain_ptr->split_bits, 0, (get_lod_node_count(K) + 7) / 8);
    select_terrain_lod(terrain_ptr, 0, 0, 0);
    // The leaf under the camera (centre (5, 5)) splits; one 40 ft away does not.
    EXPECT_TRUE(is_split(K, 2, 2));
    EXPECT_FALSE(is_split(K, 22, 2));
    EXPECT_FALSE(is_split(K, 60, 60));
}

// Leaf (20, 10) split; the four edge neighbours split as the case says.
struct fan_case { const char* name; int x, z; int split_neighbours; int vertices; };
const fan_case FAN_CASES[] = {
    {"all neighbours coarser: every midpoint left out", 20, 10, 0, 1 + 5},
    {"all neighbours split: the full fan", 20, 10, 15, 1 + 9},
    {"only the right neighbour split", 20, 10, 4, 1 + 6},
    {"at the terrain corner the border midpoints stay", 0, 0, 0, 1 + 7},
};

TEST_F(terrain_lod_test, fans_leave_out_the_midpoints_toward_coarser_neighbours) {
    build(0, 0);
    const int NEIGHBOURS[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};   // bits 1, 2, 4, 8
    for (const fan_case& c : FAN_CASES) {
        SCOPED_TRACE(c.name);
        memset(terrain_ptr->split_bits, 0, (get_lod_node_count(K) + 7) / 8);
        set_terrain_bit(terrain_ptr->split_bits, get_lod_node_index(K, c.x, c.z));
        for (int i = 0; i < 4; i++)
            if (c.split_neighbours & (1 << i))
                set_terrain_bit(terrain_ptr->split_bits,
                                get_lod_node_index(K, c.x + NEIGHBOURS[i][0], c.z + NEIGHBOURS[i][1]));
        float positions[MAX_FAN_VERTICES][3], texcoords[MAX_FAN_VERTICES][2];
        terrain_ptr->ground_polygons = 0;
        int count = build_terrain_fan(terrain_ptr, K, c.x, c.z, 1, 9, BASE_TEXTURE_LEVEL, positions, texcoords);
        EXPECT_EQ(count, c.vertices);
        EXPECT_EQ(terrain_ptr->ground_polygons, c.vertices - 1);
        EXPECT_EQ(positions[0][0], (float)(2 * c.x + 1));   // the centre first
        EXPECT_EQ(positions[0][2], (float)(2 * c.z + 1));
        EXPECT_EQ(texcoords[0][0], (float)(2 * c.x + 1) / 128.0f);
        for (int i = 1; i < count; i++) {
            float dx = positions[i][0] - positions[0][0], dz = positions[i][2] - positions[0][2];
            EXPECT_GE(fabsf(dx) + fabsf(dz), 1.0f);
            if (c.split_neighbours == 4 && dz == 0.0f) {
                EXPECT_EQ(dx, 1.0f);   // only the right midpoint
            }
        }
    }
}

// Fans seen while drawing: the smallest x of each.
std::vector<float> fan_min_x;
void record_fan(const float positions[][3], int count) {
    float low = 1e9f;
    for (int i = 0; i < count; i++) low = fminf(low, positions[i][0]);
    fan_min_x.push_back(low);
}

TEST_F(terrain_lod_test, nodes_behind_the_camera_are_skipped_with_their_subtrees) {
    REQUIRE_GL_WINDOW();
    std::vector<float> heights = make_bumpy_heights();
    build(heights.data(), 1);
    terrain_fan_observer = record_fan;
    struct view_case { const char* name; float x, dx; int some; };
    const view_case CASES[] = {
        {"outside, looking away", -10.0f, -1.0f, 0},
        {"in the middle, looking toward low x", 64.0f, -1.0f, 1},
    };
    for (const view_case& c : CASES) {
        SCOPED_TRACE(c.name);
        fan_min_x.clear();
        look(c.x, 20.0f, 64.0f, c.dx, 0.0f, 0.0f);
        draw_terrain(terrain_ptr);
        EXPECT_EQ(terrain_ptr->ground_polygons > 0, c.some == 1);
        EXPECT_EQ(fan_min_x.empty(), c.some == 0);
        for (float low : fan_min_x) EXPECT_LE(low, c.x);
    }
    terrain_fan_observer = 0;
}

// Draws the terrain from above into the 64 x 64 test window, orthographic,
// x to the right and z up, and reads the picture back.
std::vector<unsigned char> draw_from_above(int immediate) {
    options.no_vertex_arrays = immediate;
    glViewport(0, 0, 64, 64);
    glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, 128.0, 0.0, 128.0, -1000.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    const float above[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    glLoadMatrixf(above);
    draw_terrain(terrain_ptr);
    std::vector<unsigned char> picture(64 * 64 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 64, 64, GL_RGB, GL_UNSIGNED_BYTE, picture.data());
    glLoadIdentity();
    options.no_vertex_arrays = 0;
    return picture;
}

TEST_F(terrain_lod_test, immediate_mode_draws_the_same_gapless_picture) {
    REQUIRE_GL_WINDOW();
    std::vector<float> heights = make_bumpy_heights();
    build(heights.data(), 1);
    create_terrain_draw_textures();
    // The base texture: a ramp of red across x and green across z.
    std::vector<unsigned char> ramp(32 * 32 * 3);
    for (int r = 0; r < 32; r++)
        for (int c = 0; c < 32; c++) {
            ramp[3 * (r * 32 + c)] = (unsigned char)(8 * c);
            ramp[3 * (r * 32 + c) + 1] = (unsigned char)(8 * r);
            ramp[3 * (r * 32 + c) + 2] = 0;
        }
    glBindTexture(GL_TEXTURE_2D, terrain_ptr->base_textures[0]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 32, 32, GL_RGB, GL_UNSIGNED_BYTE, ramp.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    look(40.0f, 50.0f, 70.0f, 0.0f, -1.0f, 0.0f);
    terrain_ptr->texture_stamp = 2147483647;

    std::vector<unsigned char> arrays = draw_from_above(0);
    EXPECT_EQ(terrain_ptr->texture_stamp, 1);   // wraps past the largest value to 1, never 0
    int polygons = terrain_ptr->ground_polygons;
    std::vector<unsigned char> immediate = draw_from_above(1);
    EXPECT_EQ(terrain_ptr->ground_polygons, polygons);
    EXPECT_EQ(arrays, immediate);
    int background = 0;
    for (int i = 0; i < 64 * 64; i++)
        if (arrays[3 * i] == 255 && arrays[3 * i + 1] == 0 && arrays[3 * i + 2] == 255) background++;
    EXPECT_EQ(background, 0);
    // The ramp shows through: bottom-left dark, top-right bright.
    EXPECT_LT(arrays[0], 16);
    EXPECT_GT(arrays[3 * (64 * 64 - 1)], 200);
    EXPECT_GT(arrays[3 * (64 * 64 - 1) + 1], 200);

    clear_message_ring();
    check_terrain_cracks(terrain_ptr, 0, 0, 0);
    EXPECT_EQ(count_logged_lines("Found a crack!"), 0);
}

TEST_F(terrain_lod_test, the_crack_check_reports_a_split_neighbour_of_an_unsplit_node) {
    build(0, 0);
    memset(terrain_ptr->split_bits, 0, (get_lod_node_count(K) + 7) / 8);
    set_terrain_bit(terrain_ptr->split_bits, 0);
    set_terrain_bit(terrain_ptr->split_bits, get_lod_node_index(1, 0, 0));
    // Node (1, 0) of level 1 is not split, but a level-2 node beside its children is.
    set_terrain_bit(terrain_ptr->split_bits, get_lod_node_index(2, 1, 0));
    clear_message_ring();
    check_terrain_cracks(terrain_ptr, 0, 0, 0);
    EXPECT_EQ(count_logged_lines("Found a crack!"), 1);
}

}  // namespace
