/*
 * Checks the grid that lists a terrain's decals by the cells their boxes touch, and the searches
 * made through it. The fixture appends a decal to the terrain's array and then lists its index in
 * the grid; the tests read back the cells' lists or a search's result. Because the lists hold
 * sorted indices and not decals, they have to be corrected when a decal is removed or the indices
 * after it move. Listing a decal also stamps the ground textures it touches as changed.
 */
#include "track/ground_compose.h"
#include "track/terrain.h"
#include "track/tile_materials.h"

#include "core/start_options.h"
#include "tests/support/terrain_draw_fixture.h"
#include "tests/support/terrain_fixture.h"

#include <gtest/gtest.h>

#include <math.h>
#include <vector>

namespace {

// A 129 x 129 grid of spacing 1: the terrain is 128 ft wide and a decal
// grid cell 16 ft.
struct decal_grid_test : ::testing::Test {
    // The terrain must stand before its draw state and decal lists are added to it. A failed
    // assertion here makes the test body be skipped, so no test runs without the lists.
    void SetUp() override {
        build_test_terrain(6, 1.0f, 0);
        add_terrain_draw_state(1, 32, 0);
        ASSERT_TRUE(create_decal_lists(terrain_ptr));
    }
    void TearDown() override { free_terrain_draw_state(); }

    // The sine and cosine are stored beside the angle and must agree with it. The decal goes into
    // the array first, because the grid insertion is given only its index.
    int add_decal(float x, float z, float size, float angle = 0.0f) {
        decal d = {};
        d.x = x;
        d.z = z;
        d.size = size;
        d.aspect = 1.0f;
        d.angle = angle;
        d.sine = sinf(angle);
        d.cosine = cosf(angle);
        append_vector(&terrain_ptr->decals, &d);
        int index = terrain_ptr->decals.count - 1;
        insert_decal_in_grid(terrain_ptr, index);
        return index;
    }
};

// The items are untyped and read as ints here, so this suits index lists only.
std::vector<int> get_list(const vector* v) {
    const int* items = (const int*)v->items;
    return std::vector<int>(items, items + v->count);
}

// The grid is indexed by row first, [z][x], while the arguments come as x, z.
std::vector<int> get_cell(int x, int z) { return get_list(&terrain_ptr->decal_grid[z][x]); }

// Size is the full width, so the turned decal reaches 5 * (0.7071 + 0.7071) = 7.07 ft each way:
// 32.93 to 47.07, just inside cell 2, which spans 32 to 48.
TEST_F(decal_grid_test, a_decal_is_listed_in_every_cell_its_box_touches) {
    int across = add_decal(16.0f, 8.0f, 4.0f);                 // x 14..18: cells 0 and 1
    int turned = add_decal(40.0f, 40.0f, 10.0f, 0.785398f);    // 45 degrees: half extent 7.07, inside cell (2, 2)
    int corner = add_decal(130.0f, -5.0f, 2.0f);               // outside the terrain: clamped to cell (7, 0)
    EXPECT_EQ(get_cell(0, 0), std::vector<int>({across}));
    EXPECT_EQ(get_cell(1, 0), std::vector<int>({across}));
    EXPECT_EQ(get_cell(2, 2), std::vector<int>({turned}));
    EXPECT_EQ(get_cell(7, 0), std::vector<int>({corner}));
    EXPECT_EQ(get_cell(2, 0), std::vector<int>());
}

// Going cell by cell would meet decal 1 in cell (0, 0) before decal 0 in cell (1, 0), and then
// meet 1 again, so the result has to be both sorted and freed of duplicates.
TEST_F(decal_grid_test, search_over_several_cells_gives_each_decal_once_in_order) {
    add_decal(20.0f, 8.0f, 2.0f);    // 0: cell (1, 0) only
    add_decal(16.0f, 8.0f, 4.0f);    // 1: cells (0, 0) and (1, 0)
    add_decal(4.0f, 20.0f, 2.0f);    // 2: cell (0, 1) only
    add_decal(100.0f, 100.0f, 2.0f); // 3: far away
    EXPECT_EQ(get_list(find_decals_in_rect(terrain_ptr, 0.0f, 0.0f, 31.0f, 31.0f)), std::vector<int>({0, 1, 2}));
    // Within one cell the search hands out that cell's own list.
    EXPECT_EQ(find_decals_in_rect(terrain_ptr, 17.0f, 1.0f, 30.0f, 15.0f), &terrain_ptr->decal_grid[0][1]);
    // This rectangle spans cells 0 and 1 in x but only row 0 in z, so decal 2 in row 1 stays out.
    EXPECT_EQ(get_list(find_decals_in_rect(terrain_ptr, 0.0f, 0.0f, 20.0f, 10.0f)), std::vector<int>({0, 1}));
}

TEST_F(decal_grid_test, cells_stay_sorted_through_insertions_removals_and_shifts) {
    for (int i = 0; i < 4; i++) add_decal(8.0f, 8.0f, 1.0f);
    vector* cell = &terrain_ptr->decal_grid[0][0];
    // Emptying the cell by hand leaves the four decals in the array, so their indices can be
    // inserted again out of order.
    cell->count = 0;
    const int ORDER[4] = {2, 0, 3, 1};
    for (int i : ORDER) insert_decal_in_grid(terrain_ptr, i);
    EXPECT_EQ(get_cell(0, 0), std::vector<int>({0, 1, 2, 3}));
    remove_decal_from_grid(terrain_ptr, 1);
    EXPECT_EQ(get_cell(0, 0), std::vector<int>({0, 2, 3}));
    remove_decal_from_grid(terrain_ptr, 1);   // no longer held: nothing changes
    EXPECT_EQ(get_cell(0, 0), std::vector<int>({0, 2, 3}));
    // Indices from 2 up drop by one, as they must once decal 1 is gone from the array: 2 and 3
    // become 1 and 2.
    shift_decal_indices(terrain_ptr, 2, -1);
    EXPECT_EQ(get_cell(0, 0), std::vector<int>({0, 1, 2}));
}

// Removal visits each cell the decal's box touches. Where the index is missing it must not take
// out a neighbour in the list, here decal 0.
TEST_F(decal_grid_test, removal_from_a_cell_that_lost_the_index_leaves_it_alone) {
    add_decal(24.0f, 8.0f, 2.0f);           // 0: cell (1, 0)
    int across = add_decal(16.0f, 8.0f, 4.0f);   // 1: cells (0, 0) and (1, 0)
    terrain_ptr->decal_grid[0][1].count = 1;     // cell (1, 0) keeps only decal 0
    remove_decal_from_grid(terrain_ptr, across);
    EXPECT_EQ(get_cell(0, 0), std::vector<int>());
    EXPECT_EQ(get_cell(1, 0), std::vector<int>({0}));
}

TEST_F(decal_grid_test, rebuild_lists_every_decal_again) {
    add_decal(16.0f, 8.0f, 4.0f);
    add_decal(8.0f, 8.0f, 2.0f);
    // Only the cells are emptied; the decals stay in the terrain's array, which is what the
    // rebuild reads.
    for (int z = 0; z < DECAL_GRID_SIDE; z++)
        for (int x = 0; x < DECAL_GRID_SIDE; x++) terrain_ptr->decal_grid[z][x].count = 0;
    rebuild_decal_grid(terrain_ptr);
    EXPECT_EQ(get_cell(0, 0), std::vector<int>({0, 1}));
    EXPECT_EQ(get_cell(1, 0), std::vector<int>({0}));
}

TEST_F(decal_grid_test, a_new_decal_stamps_the_textures_under_it) {
    // The options are shared by the whole program, so the level is put back at the end. The checks
    // between are EXPECTs, which do not leave the test on failure, so the restoring line is
    // reached.
    int saved = options.first_window_level;
    options.first_window_level = 0;
    terrain* t = terrain_ptr;
    t->camera_cell_x = t->camera_cell_z = 0;   // level 0 slots cover cells 2i..2i + 2 from 0
    t->base_texture_stamps[0] = 0;
    t->texture_stamp = 5;
    add_decal(5.0f, 1.0f, 2.0f);   // cells 4..6 in x, 0..2 in z
    EXPECT_EQ(t->base_texture_stamps[0], 5);
    const int* level0 = t->window_stamps[0];
    EXPECT_EQ(level0[0], 0);                      // cells 0..2: apart
    EXPECT_EQ(level0[1], 5);                      // 2..4: touches at 4
    EXPECT_EQ(level0[2], 5);
    EXPECT_EQ(level0[3], 5);                      // 6..8: touches at 6
    // Each level's slots lie in rows of four, so 4 * 1 + 2 is row 1, column 2. Row 2 begins at
    // cell 4 in z, beyond the decal's edge at 2, and stays unstamped.
    EXPECT_EQ(level0[4 * 1 + 2], 5);              // row 1 (cells 2..4 in z) touches at 2
    EXPECT_EQ(level0[4 * 2 + 2], 0);
    t->texture_stamp = 9;
    add_decal(5.0f, 1.0f, 2.0f);   // stale textures keep the stamp of their first change
    EXPECT_EQ(level0[2], 5);
    options.first_window_level = saved;
}

}  // namespace
