/*
 * Exercises how ground textures are composed from tiles, decals and shading, and how they are kept
 * current as the camera moves or shading changes. Most of the work follows one path: build a
 * terrain with known tile pictures, alter its state by hand (tile map, shading, dirty bits,
 * stamps, view point), call one composing or updating step, then read back pixels, valid flags or
 * stamps. Software composition is checked in its scratch buffer, the GPU methods through the
 * finished texture. The composed area is 4 x 4 cells, or 2 x 2 tiles, in 32 x 32 pixels. The split
 * and window origin tests are pure arithmetic and need no GL window.
 */
#include "track/ground_textures.h"

#include "core/message_log.h"
#include "core/start_options.h"
#include "gfx/gl_caps.h"
#include "track/ground_compose.h"
#include "track/terrain.h"
#include "track/terrain_lod.h"
#include "track/tile_materials.h"
#include "track/track.h"

#include "tests/support/gl_test_window.h"
#include "tests/support/terrain_draw_fixture.h"
#include "tests/support/terrain_fixture.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace {

const int K = 6;   // 64 x 64 tiles, one base texture
const int P = 32;  // ground texture pixels, inside the 64 x 64 test window

struct ground_textures_test : ::testing::Test {
    // The options are global, so they are copied whole here and put back in TearDown; a test may
    // then change any of them freely.
    start_options saved_options;
    std::vector<GLuint> made;

    void SetUp() override {
        saved_options = options;
        // Forced values make results independent of the options in force before: no mip levels,
        // windows from level 1 up, plain spans. Tests that need other settings change them after
        // this.
        options.ground_mipmaps = 0;
        options.first_window_level = 1;
        options.mmx_available = 0;
    }
    void TearDown() override {
        if (!made.empty()) glDeleteTextures((GLsizei)made.size(), made.data());
        // This runs even after a test that has freed the draw state itself, so the call has to
        // cope with a state that is already gone.
        free_terrain_draw_state();
        options = saved_options;
    }
    // A terrain of spacing 1 with real textures; tile 0 has a red picture
    // with a blue border sixteenth, tile 1 nothing.
    void build(int method) {
        build_test_terrain(K, 1.0f, 0);
        add_terrain_draw_state(method, P, 1);
        create_terrain_draw_textures();
        terrain* t = terrain_ptr;
        t->tile_count = 2;
        unsigned char* image = make_solid_test_image(16, 255, 0, 0, 255);
        for (int i = 0; i < 16; i++) {
            // These are row 0, row 15, column 0 and column 15; the corners are simply written
            // twice. Blue against the red inside makes any use of the border visible.
            const int border[4] = {i, 15 * 16 + i, 16 * i, 16 * i + 15};
            for (int b : border) {
                image[4 * b] = 0;
                image[4 * b + 2] = 255;
            }
        }
        t->tile_images[0] = image;
        t->tile_image_widths[0] = t->tile_image_heights[0] = 16;
        t->tile_textures[0] = make_solid_texture(255, 0, 0, 255);
        // Tile 1 gets a blue texture but no image. Software composition, which works from images,
        // leaves the tile black, while the GPU methods draw it blue.
        t->tile_textures[1] = make_solid_texture(0, 0, 255, 255);
    }
    GLuint make_solid_texture(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
        unsigned char texels[4 * 4 * 4];
        for (int i = 0; i < 16; i++) {
            texels[4 * i] = r;
            texels[4 * i + 1] = g;
            texels[4 * i + 2] = b;
            texels[4 * i + 3] = a;
        }
        GLuint id = 0;
        glGenTextures(1, &id);
        glBindTexture(GL_TEXTURE_2D, id);
        // The default minifying filter expects mip levels. With level 0 alone the texture would be
        // incomplete and would not be sampled, so a filter without mip levels is required.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        glBindTexture(GL_TEXTURE_2D, 0);
        // TearDown deletes each name recorded here, so tests need not release these textures
        // themselves.
        made.push_back(id);
        return id;
    }
    void add_decal(float x, float z, float size, unsigned char* image, GLuint texture) {
        terrain* t = terrain_ptr;
        // The lists are made for a terrain's first decal and reused after that. A failing ASSERT
        // in this helper returns from the helper only, and the test itself carries on.
        if (!has_decal_list(t)) {
            ASSERT_TRUE(create_decal_lists(t));
        }
        decal d = {};
        d.x = x;
        d.z = z;
        d.size = size;
        d.aspect = 1.0f;
        d.cosine = 1.0f;
        d.image = image;
        // The image size is not passed in, so a given image must be 8 x 8. Software tests give an
        // image and texture 0, GPU tests a null image and a texture.
        d.image_width = d.image_height = image ? 8 : 0;
        d.texture = texture;
        append_vector(&t->decals, &d);
        // The grid refers to decals by index, so the decal has to be appended first; count - 1 is
        // then its place in the list.
        insert_decal_in_grid(t, t->decals.count - 1);
    }
    int count_valid(int level) const {
        int valid = 0;
        for (int s = 0; s < WINDOW_SLOTS; s++) valid += terrain_ptr->window_valid[level][s];
        return valid;
    }
    void look_at(float x, float z) {
        terrain_ptr->view_point[0] = x;
        terrain_ptr->view_point[1] = 20.0f;
        terrain_ptr->view_point[2] = z;
    }
};

std::vector<unsigned char> read_texture(GLuint texture, int side) {
    std::vector<unsigned char> pixels(side * side * 3);
    glBindTexture(GL_TEXTURE_2D, texture);
    // By default GL pads rows to a multiple of four bytes. The vector holds exactly side * 3 bytes
    // per row, so with padding some sizes would overrun it and shift the pixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return pixels;
}

const unsigned char* get_pixel(const unsigned char* pixels, int side, int column, int row) {
    return pixels + 3 * (row * side + column);
}

TEST_F(ground_textures_test, software_composition_paints_tiles_decals_and_light) {
    REQUIRE_GL_WINDOW();
    for (int mmx = 0; mmx <= 1; mmx++) {
        SCOPED_TRACE(mmx ? "mmx" : "plain");
        build(1);
        options.mmx_available = mmx;
        terrain* t = terrain_ptr;
        t->tile_map[1] = 1;   // tile (1, 0) has no picture
        // A green decal of 1 ft over world (0.5..1.5, 0.5..1.5): 8 pixels per ft.
        add_decal(1.0f, 1.0f, 1.0f, make_solid_test_image(8, 0, 255, 0, 255), 0);
        // A flat terrain under the sun straight above shades to 127; the
        // two stale vertices say 0 until they are shaded again (vertex (4, 0)
        // lights only the picture-less tile).
        track_lighting saved = track.lighting;
        track.lighting.sun_vector[0] = track.lighting.sun_vector[2] = 0.0f;
        track.lighting.sun_vector[1] = 1.0f;
        for (int c = 0; c < 3; c++) {
            track.lighting.sun_color[c] = 1.0f;
            track.lighting.ambient[c] = 0.0f;
        }
        // Index 4 is vertex (4, 0), on the right edge of the composed area and therefore still
        // needed; (100, 100) lies far outside. Blackening both shows who was shaded: the first
        // must turn to 127, the second stay 0 and dirty.
        const int INSIDE = 4, OUTSIDE = 100 * t->grid_size + 100;
        memset(t->shading + 3 * INSIDE, 0, 3);
        memset(t->shading + 3 * OUTSIDE, 0, 3);
        set_terrain_bit(t->vertex_dirty_bits, INSIDE);
        set_terrain_bit(t->vertex_dirty_bits, OUTSIDE);
        // The counter adds up over builds, so it is cleared before each one whose count is
        // checked.
        t->decals_drawn = 0;
        build_ground_tile_software(t, t->window_textures[0][0], 0, 0, 2);
        // Four tiles cover the area, the one without a picture included, and the decal makes five.
        EXPECT_EQ(t->decals_drawn, 4 + 1);
        const unsigned char* pixels = t->scratch_pixels;
        int blue = 0;
        for (int r = 0; r < 16; r++)
            for (int c = 0; c < 16; c++) blue += get_pixel(pixels, P, c, r)[2] != 0;
        EXPECT_EQ(blue, 0);   // the picture's border sixteenth is never used
        const unsigned char* red = get_pixel(pixels, P, 14, 14);
        EXPECT_EQ(red[0], 255);
        EXPECT_EQ(red[1], 0);
        const unsigned char* black = get_pixel(pixels, P, 20, 3);
        EXPECT_EQ(black[0] + black[1] + black[2], 0);
        struct spot { int column, row, green; };
        // The decal runs from 0.5 * 8 = 4 up to, but not including, 1.5 * 8 = 12. The first two
        // spots are its corner pixels, the other four the pixels just outside each side.
        const spot DECAL[] = {{4, 4, 1}, {11, 11, 1}, {3, 7, 0}, {12, 7, 0}, {7, 3, 0}, {7, 12, 0}};
        for (const spot& s : DECAL) {
            const unsigned char* p = get_pixel(pixels, P, s.column, s.row);
            EXPECT_EQ(p[1] == 255 && p[0] == 0, s.green == 1) << s.column << ", " << s.row;
        }
        // The uploaded texture must hold the same bytes as the scratch buffer, which makes the
        // pixel checks above valid for the texture too.
        EXPECT_EQ(read_texture(t->window_textures[0][0], P), std::vector<unsigned char>(pixels, pixels + P * P * 3));
        EXPECT_FALSE(is_terrain_bit_set(t->vertex_dirty_bits, INSIDE));
        EXPECT_EQ(t->shading[3 * INSIDE], 127);
        EXPECT_TRUE(is_terrain_bit_set(t->vertex_dirty_bits, OUTSIDE));   // outside the area
        EXPECT_EQ(t->shading[3 * OUTSIDE], 0);
        // TearDown restores the options but not the track, so the lighting is put back here. The
        // checks in between are EXPECTs, which do not leave the function early.
        track.lighting = saved;

        t->hide_decals = 1;
        t->decals_drawn = 0;
        // Composing again into the same buffer has to repaint the tiles over the earlier decal, or
        // its green would still be at (7, 7).
        build_ground_tile_software(t, t->window_textures[0][0], 0, 0, 2);
        EXPECT_EQ(t->decals_drawn, 4);
        EXPECT_EQ(get_pixel(t->scratch_pixels, P, 7, 7)[0], 255);   // red again under the hidden decal
        // Each pass builds its own terrain and draw state, so this one is released before the next
        // build.
        free_terrain_draw_state();
    }
}

TEST_F(ground_textures_test, software_composition_scales_with_the_shading) {
    REQUIRE_GL_WINDOW();
    build(1);
    terrain* t = terrain_ptr;
    // 64 is half of the neutral shade 128, so each colour should come out at about half its value.
    memset(t->shading, 64, (size_t)t->grid_size * t->grid_size * 3);   // half light
    options.ground_mipmaps = 1;
    build_ground_tile_software(t, t->window_textures[0][0], 0, 0, 2);
    const unsigned char* pixels = t->scratch_pixels;
    EXPECT_EQ(get_pixel(pixels, P, 5, 5)[0], 127);   // (255 * 64 * 65536) >> 23
    // The mip levels follow level 0 in the buffer, each the 2 x 2 average.
    const unsigned char* level1 = pixels + P * P * 3;
    for (int r = 0; r < P / 2; r++)
        for (int c = 0; c < P / 2; c++)
            for (int ch = 0; ch < 3; ch++) {
                int sum = get_pixel(pixels, P, 2 * c, 2 * r)[ch] + get_pixel(pixels, P, 2 * c + 1, 2 * r)[ch] +
                          get_pixel(pixels, P, 2 * c, 2 * r + 1)[ch] + get_pixel(pixels, P, 2 * c + 1, 2 * r + 1)[ch];
                // The shift drops the remainder, so averages round down: a sum of 511 gives 127.
                // ASSERT stops at the first wrong pixel instead of reporting hundreds.
                ASSERT_EQ(get_pixel(level1, P / 2, c, r)[ch], sum >> 2);
            }
}

TEST_F(ground_textures_test, windows_are_built_one_slot_per_level_and_frame) {
    REQUIRE_GL_WINDOW();
    build(1);
    terrain* t = terrain_ptr;
    look_at(64.0f, 64.0f);
    // One update builds the base texture and a single slot in each window level in use, which
    // spreads the cost of a new view over several frames.
    update_ground_textures(t);
    EXPECT_EQ(t->base_texture_stamps[0], 0);
    EXPECT_EQ(count_valid(0), 0);   // below the first level in use
    for (int level = 1; level < WINDOW_LEVELS; level++) EXPECT_EQ(count_valid(level), 1) << level;
    // Counting starts at 1 because the update above was the first frame; after 16 in all, each
    // slot of the 4 x 4 windows is valid.
    for (int frame = 1; frame < WINDOW_SLOTS; frame++) update_ground_textures(t);
    for (int level = 1; level < WINDOW_LEVELS; level++) EXPECT_EQ(count_valid(level), 16) << level;

    // One level-2 texture (8 cells) on: three columns keep their textures.
    GLuint before[WINDOW_SLOTS];
    // Keeping the texture names shows whether a moved window passes its textures on or starts
    // over.
    memcpy(before, t->window_textures[2], sizeof before);
    look_at(72.0f, 64.0f);
    update_ground_textures(t);
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(testing::Message() << "slot " << i << ", " << j);
            // Columns 0 to 2 take over the textures of columns 1 to 3, whose pictures are still
            // right. Column 3 receives the old column 0 names through the modulo, to be reused for
            // new ground.
            EXPECT_EQ(t->window_textures[2][4 * j + i], before[4 * j + (i + 1) % 4]);
            EXPECT_EQ(t->window_valid[2][4 * j + i], i < 3 || j == 0);   // (3, 0) was built this frame
        }

    // With no camera cell every window counts as moved.
    t->camera_cell_x = TERRAIN_NO_CELL;
    update_ground_textures(t);
    // Every slot became invalid, but the same update already rebuilt one per level, hence 1 and
    // not 0.
    for (int level = 1; level < WINDOW_LEVELS; level++) EXPECT_EQ(count_valid(level), 1) << level;
}

TEST_F(ground_textures_test, a_far_camera_clamps_the_windows_to_the_terrain_edge) {
    REQUIRE_GL_WINDOW();
    build(1);
    terrain* t = terrain_ptr;
    look_at(1e6f, 1e6f);
    for (int frame = 0; frame < WINDOW_SLOTS; frame++) update_ground_textures(t);
    // The terrain is 128 cells or 64 tiles wide, and a level's window spans four textures of 2 <<
    // level cells. Held at the far edge, level 1 covers tiles 56 to 63, level 2 tiles 48 to 63 and
    // level 3 tiles 32 to 63, so tile 47 is the first to need level 3.
    EXPECT_EQ(get_terrain_node_texture_level(t, K, 63, 63), 1);   // the far corner tile has the finest window
    EXPECT_EQ(get_terrain_node_texture_level(t, K, 47, 63), 3);   // just left of the level-2 window
    EXPECT_EQ(get_terrain_node_texture_level(t, K, 0, 0), 4);     // level 4 spans the whole terrain
    look_at(-1e6f, -1e6f);   // also exactly a million cells off
    for (int frame = 0; frame < WINDOW_SLOTS; frame++) update_ground_textures(t);
    EXPECT_EQ(get_terrain_node_texture_level(t, K, 0, 0), 1);
    // At the low edge the level-2 window covers tiles 0 to 15, so tile 16 is the first one beyond
    // it.
    EXPECT_EQ(get_terrain_node_texture_level(t, K, 16, 0), 3);   // just past the level-2 window
    EXPECT_EQ(get_terrain_node_texture_level(t, K, 63, 63), 4);
}

TEST_F(ground_textures_test, few_texture_levels_build_and_use_only_the_base_texture) {
    REQUIRE_GL_WINDOW();
    build(1);
    // Starting at level 6 leaves no window level in use, so no slot may become valid and each node
    // has to fall back to the base texture.
    options.first_window_level = 6;
    look_at(10.0f, 10.0f);
    for (int frame = 0; frame < 3; frame++) update_ground_textures(terrain_ptr);
    for (int level = 0; level < WINDOW_LEVELS; level++) EXPECT_EQ(count_valid(level), 0) << level;
    EXPECT_EQ(terrain_ptr->base_texture_stamps[0], 0);
    EXPECT_EQ(get_terrain_node_texture_level(terrain_ptr, K, 5, 5), BASE_TEXTURE_LEVEL);
}

TEST_F(ground_textures_test, the_stalest_texture_is_rebuilt_first_and_the_age_follows) {
    REQUIRE_GL_WINDOW();
    build(1);
    terrain* t = terrain_ptr;
    look_at(64.0f, 64.0f);
    for (int frame = 0; frame < WINDOW_SLOTS; frame++) update_ground_textures(t);
    EXPECT_EQ(get_ground_texture_age(t), 0);
    // A stamp of 0 means up to date; otherwise it records when the texture went stale. The age is
    // the current stamp less the oldest one in use: 10 - 4 = 6 for the base texture, against 10 -
    // 7 = 3 for the window slot.
    t->texture_stamp = 10;
    t->window_stamps[3][5] = 7;
    t->base_texture_stamps[0] = 4;
    t->window_stamps[0][2] = 2;   // level 0 is not in use: ignored
    EXPECT_EQ(get_ground_texture_age(t), 6);
    // Only the texture with the lowest stamp is rebuilt in a frame. The base texture at 4 goes
    // first and the slot at 7 waits for the next update, which brings the age from 6 to 3 and then
    // to 0.
    update_ground_textures(t);
    EXPECT_EQ(t->base_texture_stamps[0], 0);
    EXPECT_EQ(t->window_stamps[3][5], 7);
    EXPECT_EQ(get_ground_texture_age(t), 3);
    update_ground_textures(t);
    EXPECT_EQ(t->window_stamps[3][5], 0);
    EXPECT_EQ(get_ground_texture_age(t), 0);
}

TEST(ground_decal_quads, long_decals_are_split_only_with_the_workaround) {
    struct split_case { float size; int workaround, pieces; };
    // With the workaround the piece count doubles until a piece is at most 256 long: 600 becomes
    // 300, then 150, so 4 pieces. Exactly 256 stays whole and 1024 stops at 4, while one more unit
    // doubles the count each time.
    const split_case CASES[] = {{600, 1, 4}, {600, 0, 1}, {256, 1, 1}, {257, 1, 2}, {1024, 1, 4}, {1025, 1, 8}};
    for (const split_case& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.size << " workaround " << c.workaround);
        EXPECT_EQ(get_decal_quad_split(c.size, c.workaround), c.pieces);
    }
}

// The window origin that the drawing, the window moves and the change marks
// all share: centred on the camera cell, held inside the terrain, and at 0
// without a camera cell or on a terrain narrower than the level's texture.
TEST(ground_window_origin, centred_on_the_camera_and_held_inside_the_terrain) {
    // A terrain of depth d is 2 << d cells wide and a texture of level n covers 2 << n, so there
    // are 1 << (d - n) textures per side and the origin can be at most four less. Origins count
    // textures, not cells: cell 1000 at level 0, depth 6, is held at 64 - 4 = 60.
    struct origin_case { int cell, level, grid_depth, origin; };
    const origin_case CASES[] = {
        {100, 0, 7, 48},             // cells 96..104 around cell 100
        {100, 2, 8, 11},             // textures of 8 cells: 88..120
        {0, 0, 6, 0},                // at the low edge
        {1000, 0, 6, 60},            // past the high edge: the last four textures
        {TERRAIN_NO_CELL, 3, 6, 0},
        {200, 5, 7, 0},              // four textures cover the whole terrain
        {200, 5, 8, 1},
        {100, 5, 6, 0},              // two textures per side: still at 0
        {5, 3, 2, 0},                // narrower than one texture
    };
    for (const origin_case& c : CASES) {
        SCOPED_TRACE(testing::Message() << "cell " << c.cell << " level " << c.level << " depth " << c.grid_depth);
        EXPECT_EQ(get_ground_window_origin(c.cell, c.level, c.grid_depth), c.origin);
    }
}

// The GPU methods: tiles (0, 0) red, (1, 0) blue, the right tile in half
// light through the low-detail page, a green decal over the lower left
// quarter of tile (0, 0).
void check_gpu_composition(ground_textures_test* test, int method) {
    // Shading changes from vertex column 3 on, so tile (0, 0), which ends at vertex 2, stays in
    // full light while the right half of tile (1, 0) is evenly at half.
    test->build(method);
    terrain* t = terrain_ptr;
    int n = t->grid_size;
    for (int z = 0; z < n; z++)
        for (int x = 3; x < n; x++) memset(t->shading + 3 * (z * n + x), 64, 3);
    // The GPU methods take their light from the page texture, not from the shading array. The page
    // has to be marked and refreshed after the array is written, or the composition would still
    // use the old light.
    set_terrain_bit(t->page_dirty_bits, 0);
    refresh_terrain_pages(t, 1);
    EXPECT_FALSE(is_terrain_bit_set(t->page_dirty_bits, 0));
    t->tile_map[1] = 1;
    // Centred at 0.5 with size 1, the decal covers pixels 0 to 7 each way. It passes no image,
    // only a texture, which is what these methods draw with.
    test->add_decal(0.5f, 0.5f, 1.0f, 0, test->make_solid_texture(0, 255, 0, 255));
    t->decals_drawn = 0;
    build_ground_texture(t, t->window_textures[0][0], 0, 0, 0, 0, 2);
    EXPECT_EQ(t->decals_drawn, 4 + 1);
    std::vector<unsigned char> pixels = read_texture(t->window_textures[0][0], P);
    const unsigned char* red = get_pixel(pixels.data(), P, 12, 12);
    // Colours go through GPU filtering and blending, whose rounding may vary between drivers, so a
    // small tolerance replaces the exact comparison of the software tests.
    EXPECT_NEAR(red[0], 255, 2);
    EXPECT_NEAR(red[2], 0, 2);
    // Pixel 28 is cell 3.5, between vertices 3 and 4, both at 64. Doubled shading gives 255 * 64 *
    // 2 / 255 = 128.
    const unsigned char* blue = get_pixel(pixels.data(), P, 28, 4);   // cell 3.5: half light
    EXPECT_NEAR(blue[2], 128, 3);
    EXPECT_NEAR(blue[0], 0, 2);
    const unsigned char* green = get_pixel(pixels.data(), P, 3, 3);
    EXPECT_NEAR(green[1], 255, 2);
    EXPECT_NEAR(green[0], 0, 2);
}

TEST_F(ground_textures_test, the_back_buffer_method_composes_tiles_decals_and_light) {
    REQUIRE_GL_WINDOW();
    check_gpu_composition(this, 2);
}

TEST_F(ground_textures_test, the_framebuffer_method_composes_the_same_texture) {
    REQUIRE_GL_WINDOW();
    // The entry points are looked up only if that has not happened yet. If the function is still
    // null afterwards, the driver lacks framebuffer objects and the test is skipped, not failed.
    if (!gl_caps.glBindFramebufferEXT) detect_gl_extensions();
    if (!gl_caps.glBindFramebufferEXT) GTEST_SKIP() << "no framebuffer objects";
    check_gpu_composition(this, 3);
}

int count_lines_starting(const char* prefix) {
    int count = 0;
    // Only the start of a line is compared, so whatever follows the prefix may vary. Each slot of
    // the ring is searched, so older lines count too unless the ring was cleared first.
    for (int i = 0; i < MESSAGE_RING_LINES; i++) count += strncmp(messages.lines[i], prefix, strlen(prefix)) == 0;
    return count;
}

TEST_F(ground_textures_test, an_incomplete_framebuffer_is_logged_and_the_texture_kept) {
    REQUIRE_GL_WINDOW();
    if (!gl_caps.glBindFramebufferEXT) detect_gl_extensions();
    if (!gl_caps.glBindFramebufferEXT) GTEST_SKIP() << "no framebuffer objects";
    build(3);
    GLuint empty = 0;
    glGenTextures(1, &empty);   // a name without any image cannot be rendered into
    // The name is recorded like the others, so TearDown deletes it although no image was ever
    // attached.
    made.push_back(empty);
    clear_message_ring();
    build_ground_texture(terrain_ptr, empty, 0, 0, 0, 0, 2);
    EXPECT_EQ(count_lines_starting("Framebuffer error "), 1);
    // The failure must neither switch the terrain to another method nor leave the framebuffer
    // bound, since later drawing would then miss the window.
    EXPECT_EQ(terrain_ptr->render_method, 3);
    // Starting at -1 keeps a failed query, which leaves the variable unchanged, from passing as
    // the expected 0.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(ground_textures_test, a_page_refresh_stamps_the_textures_over_it) {
    REQUIRE_GL_WINDOW();
    build(2);
    terrain* t = terrain_ptr;
    look_at(64.0f, 64.0f);
    for (int frame = 0; frame < WINDOW_SLOTS; frame++) update_ground_textures(t);
    // After 16 updates all stamps are 0, so a current stamp of 3 makes newly marked textures easy
    // to tell apart.
    t->texture_stamp = 3;
    memset(t->shading, 200, 3);   // vertex (0, 0)
    refresh_terrain_pages(t, 0);  // nothing dirty: nothing happens
    EXPECT_EQ(t->base_texture_stamps[0], 0);
    set_terrain_bit(t->page_dirty_bits, 0);
    refresh_terrain_pages(t, 0);
    // The page reaches over the whole terrain, so the base texture and the window slot both get
    // the current stamp and will be rebuilt by later updates.
    EXPECT_EQ(t->base_texture_stamps[0], 3);
    EXPECT_EQ(t->window_stamps[1][5], 3);
    int side = get_terrain_page_side(t, 0);
    // With 256 texels, one per vertex, the page runs from 64 cells before the terrain to 191 past
    // its origin, which takes in all 128 cells.
    EXPECT_EQ(side, 256);
    std::vector<unsigned char> page(side * side * 3);
    glBindTexture(GL_TEXTURE_2D, t->page_textures[0]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, page.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // The page starts 64 cells before the terrain, clamped to vertex (0, 0).
    EXPECT_EQ(page[0], 200);
    // Texel (64, 64) is vertex (0, 0) itself and (65, 64) its right neighbour, which still has the
    // neutral 128. Together they show that the page is offset by exactly 64.
    EXPECT_EQ(page[3 * (64 * side + 64)], 200);
    EXPECT_EQ(page[3 * (64 * side + 65)], 128);
}

}  // namespace
