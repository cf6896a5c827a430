/*
 * Checks how statues are filed by index into a square grid of cells laid over the terrain. The
 * fixture starts a statue list in the global track, the tests append statues by hand, insert or
 * rebuild, and read the lists of single cells back. Because track outlives a test, the fixture
 * frees the list and the cells afterwards.
 */
#include "track/object_grid.h"

#include "tests/support/terrain_fixture.h"
#include "track/collision_shape.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <math.h>

#include <vector>

namespace {

const float EXTENT = 1024.0f;

// A terrain of extent 1024 ft and statues made in place: the grid reads only
// a statue's position and its shape's bounding radius.
struct object_grid_test : ::testing::Test {
    collision_shape small = {};   // radius 2 ft
    collision_shape large = {};   // radius 200 ft

    void SetUp() override {
        build_test_terrain(1, EXTENT / 4.0f, nullptr);
        small.bounding_radius = 2.0f;
        large.bounding_radius = 200.0f;
        create_vector(&track.statues, sizeof(statue));
    }
    void TearDown() override {
        free_vector(&track.statues);
        for (auto& row : track.object_grid)
            for (vector& cell : row)
                free_vector(&cell);
        free_test_terrain();
    }
    // Statues are known by their place in the list, so the order of the calls to add fixes the
    // numbers the tests expect.
    void add(float x, float z, collision_shape* shape) {
        statue s = {};
        s.x = x;
        s.z = z;
        s.shape = shape;
        append_vector(&track.statues, &s);
    }
    std::vector<int> cell(int row, int column) {
        const vector& v = track.object_grid[row][column];
        return std::vector<int>((const int*)v.items, (const int*)v.items + v.count);
    }
};

TEST(object_grid_cells, the_grid_spans_the_middle_three_quarters) {
    struct cell_case { float c, extent; int expect; };
    // The grid starts at 1024 / 8 = 128 and its cells are 96 ft wide: 224.1 gives 96.1 / 96, so
    // cell 1. Values outside are clamped to cell 0 or 7, and a zero extent must still give a cell.
    const cell_case CASES[] = {
        {510.0f, EXTENT, 3}, {514.0f, EXTENT, 4}, {128.0f, EXTENT, 0}, {0.0f, EXTENT, 0},
        {-50.0f, EXTENT, 0}, {223.9f, EXTENT, 0}, {224.1f, EXTENT, 1}, {810.0f, EXTENT, 7},
        {1024.0f, EXTENT, 7}, {5000.0f, EXTENT, 7}, {5.0f, 0.0f, 7}, {0.0f, 0.0f, 0},
    };
    for (const cell_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.c) + " of " + std::to_string(c.extent));
        EXPECT_EQ(get_object_grid_cell(c.c, c.extent), c.expect);
    }
}

TEST_F(object_grid_test, a_statue_lands_in_every_cell_its_circle_reaches) {
    add(512.0f, 512.0f, &small);   // columns and rows 3 and 4
    add(20.0f, 1000.0f, &small);   // the outer eighth: the corner cell row 7, column 0
    insert_object_in_grid(0);
    insert_object_in_grid(1);
    for (int row = 0; row < OBJECT_GRID_SIDE; row++)
        for (int column = 0; column < OBJECT_GRID_SIDE; column++) {
            SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
            std::vector<int> expect;
            if (row >= 3 && row <= 4 && column >= 3 && column <= 4)
                expect = {0};
            if (row == 7 && column == 0)
                expect = {1};
            EXPECT_EQ(cell(row, column), expect);
        }
}

TEST_F(object_grid_test, statues_without_a_shape_or_outside_the_list_are_left_out) {
    add(512.0f, 512.0f, nullptr);
    // Index 0 has no shape; -1, 1 and 1000 lie outside the one-entry list.
    for (int i : {0, -1, 1, 1000})
        insert_object_in_grid(i);
    for (auto& row : track.object_grid)
        for (vector& v : row)
            EXPECT_EQ(v.count, 0);
}

TEST_F(object_grid_test, rebuilding_lists_each_statue_once_in_ascending_order) {
    // Radius 200 around 512 spans 312 to 712, cells 1 to 6; around 300 it spans 100 to 500, cells
    // 0 to 3. The bounding square decides: cell (1, 1) is listed although its nearest corner is
    // about 271 ft away.
    add(512.0f, 512.0f, &large);
    add(600.0f, 600.0f, nullptr);
    add(300.0f, 300.0f, &large);
    add(512.0f, 512.0f, &small);
    // The second pass shows that a rebuild empties the cells first; otherwise each index would be
    // listed twice.
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(rebuild_object_grid(), 0);
        EXPECT_EQ(cell(3, 3), (std::vector<int>{0, 2, 3}));
        EXPECT_EQ(cell(1, 1), (std::vector<int>{0, 2}));
        EXPECT_EQ(cell(0, 0), (std::vector<int>{2}));
        EXPECT_EQ(cell(6, 6), (std::vector<int>{0}));
    }
}

}  // namespace
