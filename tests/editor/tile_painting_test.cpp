// Painting tiles into the tile map with corner transitions.
#include "editor_fixture.h"

#include "editor/tile_painting.h"

namespace {

// Tiles of two materials: 0 and 1 are the base materials, then every
// transition "material 0 on the corners of the bits, 1 on the others".
struct tile_painting_test : editor_test {
    void SetUp() override {
        editor_test::SetUp();   // 9 x 9 vertices: a 4 x 4 tile map
        t->tile_count = 2;
        t->tile_codes[0] = 0 << 16 | 0 << 8;
        t->tile_codes[1] = 1 << 16 | 1 << 8;
        for (int bits = 1; bits < 15; bits++) t->tile_codes[t->tile_count++] = 1 << 16 | 0 << 8 | bits;
        for (int i = 0; i < 16; i++) t->tile_map[i] = 1;
    }
    int cell(int cx, int cz) const { return t->tile_map[cz * 4 + cx]; }
    int transition(int bits) const {
        for (int i = 2; i < t->tile_count; i++)
            if ((t->tile_codes[i] & 0xff) == bits) return i;
        return -1;
    }
};

TEST_F(tile_painting_test, a_painted_cell_fits_its_neighbours_with_transitions) {
    paint_tiles(t, 0, 3, 3, 3, 3, 0.5f);   // the centre of cell (1, 1)
    EXPECT_EQ(cell(1, 1), 0);
    // each neighbour shows material 0 on the corners it shares with the cell
    EXPECT_EQ(cell(2, 1), transition(CORNER_LOW_X_LOW_Z | CORNER_LOW_X_HIGH_Z));
    EXPECT_EQ(cell(0, 1), transition(CORNER_HIGH_X_LOW_Z | CORNER_HIGH_X_HIGH_Z));
    EXPECT_EQ(cell(1, 0), transition(CORNER_LOW_X_HIGH_Z | CORNER_HIGH_X_HIGH_Z));
    EXPECT_EQ(cell(1, 2), transition(CORNER_LOW_X_LOW_Z | CORNER_HIGH_X_LOW_Z));
    EXPECT_EQ(cell(0, 0), transition(CORNER_HIGH_X_HIGH_Z));
    EXPECT_EQ(cell(2, 2), transition(CORNER_LOW_X_LOW_Z));
    EXPECT_EQ(cell(3, 3), 1);
    EXPECT_EQ(cell(3, 1), 1);
    EXPECT_EQ(t->change_flags, 7);

    // painting it again leaves the neighbours as they are
    std::vector<int> before(t->tile_map, t->tile_map + 16);
    paint_tiles(t, 0, 3, 3, 3, 3, 0.5f);
    EXPECT_EQ(std::vector<int>(t->tile_map, t->tile_map + 16), before);

    // a second painted cell beside it merges the transitions
    paint_tiles(t, 0, 5, 3, 5, 3, 0.5f);
    EXPECT_EQ(cell(2, 1), 0);
    EXPECT_EQ(cell(3, 1), transition(CORNER_LOW_X_LOW_Z | CORNER_LOW_X_HIGH_Z));
    EXPECT_EQ(cell(2, 0), transition(CORNER_LOW_X_HIGH_Z | CORNER_HIGH_X_HIGH_Z));
}

TEST_F(tile_painting_test, strokes_paint_every_cell_centre_near_the_segment) {
    paint_tiles(t, 0, 1, 1, 7, 1, 0.25f);   // along the first row of centres
    for (int cx = 0; cx < 4; cx++) EXPECT_EQ(cell(cx, 0), 0) << cx;
    EXPECT_EQ(cell(0, 1), transition(CORNER_LOW_X_LOW_Z | CORNER_HIGH_X_LOW_Z));
    // the border cells' outside neighbours are not written, and nothing breaks
    paint_tiles(t, 0, 7, 7, 7, 7, 0.25f);
    EXPECT_EQ(cell(3, 3), 0);
}

TEST_F(tile_painting_test, locked_terrains_and_missing_transitions_stay) {
    t->locked = 1;
    paint_tiles(t, 0, 3, 3, 3, 3, 0.5f);
    EXPECT_EQ(cell(1, 1), 1);
    EXPECT_EQ(cell(2, 1), 1);
    t->locked = 0;
    t->tile_count = 2;   // no transitions at all: the seam stays
    paint_tiles(t, 0, 3, 3, 3, 3, 0.5f);
    EXPECT_EQ(cell(1, 1), 0);
    EXPECT_EQ(cell(2, 1), 1);
}

TEST_F(tile_painting_test, variants_of_the_painted_tile_are_drawn_among) {
    t->tile_codes[t->tile_count++] = t->tile_codes[0];   // tile 16 looks like tile 0
    int seen[2] = {};
    for (int i = 0; i < 64; i++) {
        t->tile_map[5] = 1;
        paint_tiles(t, 0, 3, 3, 3, 3, 0.5f);
        ASSERT_TRUE(cell(1, 1) == 0 || cell(1, 1) == 16) << cell(1, 1);
        seen[cell(1, 1) == 16]++;
    }
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], 0);
}

TEST_F(tile_painting_test, the_tile_slider_reaches_only_the_base_materials) {
    const struct {
        const char* name;
        int first_code;
        double maximum;
    } CASES[] = {{"two base materials first", 0, 1}, {"tile 0 a transition", 1 << 16 | 0 << 8 | 3, 0}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        stop_editor();
        t->tile_codes[0] = c.first_code;
        start_editor(nullptr, t);
        EXPECT_EQ(editor_tools.tile.maximum, c.maximum);
    }
}

}  // namespace
