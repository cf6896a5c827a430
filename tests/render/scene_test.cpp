/*
 * Checks scene drawing by its visible results: the stage timer by the lines it logs, the ghost
 * fade by the value it returns, and render_scene by pixels read back from a small OpenGL window.
 * The window tests share a fixture that builds the terrain and gives each sky face a colour of its
 * own, so a pixel's colour tells what was drawn there. A test adds what it needs, renders, and
 * reads the frame back. The options, the track and the line library are globals, so what a test
 * changes there is put back by the test or by the fixture.
 */
#include "render/scene.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "core/message_log.h"
#include "core/start_options.h"
#include "gfx/texture_create.h"
#include "gl_test_window.h"
#include "message_capture.h"
#include "platform/korl_time.h"
#include "race/line_library.h"
#include "race/race_state.h"
#include "render/view.h"
#include "terrain_draw_fixture.h"
#include "terrain_fixture.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

TEST(stage_checkpoints, a_slow_stage_is_reported_once_and_only_while_reports_are_on) {
    clear_message_ring();
    korl_set_fake_milliseconds(1000);
    last_checkpoint_time = 0;
    stutter_threshold = 0.01;
    check_stage_time("js");            // no previous checkpoint: only starts the clock
    korl_set_fake_milliseconds(1005);
    check_stage_time("rendertex");     // 5 ms: below the threshold
    korl_set_fake_milliseconds(1055);
    check_stage_time("drawterrain");   // 50 ms
    stutter_threshold = 0;
    korl_set_fake_milliseconds(2000);
    check_stage_time("drawbikes");     // off: nothing, however long
    korl_set_fake_milliseconds(-1);
    last_checkpoint_time = 0;
    // A span runs from the previous checkpoint, not from the first one: 1055 - 1005 ms gives 0.050
    // s, over the threshold of 0.01 s. The two lines that must be absent are spelled with the
    // times they would have carried, 1005 - 1000 ms and 2000 - 1055 ms.
    EXPECT_EQ(count_logged_lines("Stutter in drawterrain - 0.050000 seconds"), 1);
    EXPECT_EQ(count_logged_lines("Stutter in rendertex - 0.005000 seconds"), 0);
    EXPECT_EQ(count_logged_lines("Stutter in drawbikes - 0.945000 seconds"), 0);
}

TEST(ghost_fade, is_transparent_within_half_the_distance_and_opaque_beyond_it) {
    // With a fade distance of 10 the ramp runs from 5 to 10, so 7.5 gives (7.5 - 5) / 5 = 0.5. The
    // rows at 5 and 10 pin both ends of the ramp.
    const struct {
        float distance, fade;
    } cases[] = {{0, 0}, {5, 0}, {7.5f, 0.5f}, {10, 1}, {30, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_FLOAT_EQ(get_ghost_fade(c.distance, 10), c.fade);
    }
}

// The whole scene on a flat 32 ft terrain, seen from 100 ft up so that the
// middle of the view shows only sky and what stands in front of it.
struct scene_window : ::testing::Test {
    static const int SIDE = 64;
    const float camera[3] = {16, 100, 16};
    GLuint sky[5] = {};
    GLuint white = 0;
    void SetUp() override {
        if (!open_gl_test_window()) GTEST_SKIP() << "no OpenGL window";
        build_test_terrain(2, 8, nullptr);
        add_terrain_draw_state(1, 128, 1);
        create_terrain_draw_textures();
        reset_track_lighting(&track.lighting);
        fog_density = 0.0f;   // the fog outlives a track another test loaded
        // The index is the face's place in track.sky_textures: north, east, south, west, up. The
        // tests below rely on north being pure red.
        const unsigned char colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
        for (int face = 0; face < 5; face++) {
            unsigned char pixels[4 * 4 * 3];
            for (int i = 0; i < 16; i++)
                for (int k = 0; k < 3; k++) pixels[3 * i + k] = colours[face][k];
            sky[face] = create_texture_no_mips(pixels, 4, 4, 3);
            track.sky_textures[face] = sky[face];
        }
        unsigned char pixels[4 * 4 * 4];
        for (unsigned char& p : pixels) p = 255;
        white = create_texture_no_mips(pixels, 4, 4, 4);
        // A square view makes a 90 degree field reach 45 degrees both across and up, which the
        // pixel positions in the tests count on.
        view_width = view_height = SIDE;
        options.fugly = 0;
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped for want of a window. The white texture is the
        // last one made, so zero here means there is nothing to release.
        if (!white) return;
        glDeleteTextures(5, sky);
        glDeleteTextures(1, &white);
        // The track outlives the test, so it must not keep the names of deleted textures.
        for (unsigned int& t : track.sky_textures) t = 0;
        free_vector(&track.billboards);
        free_vector(&track.billboard_order);
        options.fugly = 0;
        free_terrain_draw_state();
    }
    void centre_pixel(unsigned char rgb[3]) {
        glFinish();
        unsigned char rgba[4];
        glReadPixels(SIDE / 2, SIDE / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        for (int k = 0; k < 3; k++) rgb[k] = rgba[k];
    }
};

TEST_F(scene_window, each_sky_face_lies_where_the_camera_looks) {
    const struct {
        const char* face;
        // Row by row, with the camera's right, up and back axes as the columns; it looks against
        // the third. For east that column is (-1, 0, 0), so the view runs along +x.
        float rotation[9];
        unsigned char rgb[3];
    } cases[] = {
        {"north", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {255, 0, 0}},
        {"east", {0, 0, -1, 0, 1, 0, 1, 0, 0}, {0, 255, 0}},
        {"south", {-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0, 255}},
        {"west", {0, 0, 1, 0, 1, 0, -1, 0, 0}, {255, 255, 0}},
        {"up", {1, 0, 0, 0, 0, -1, 0, 1, 0}, {0, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        render_scene(camera, c.rotation, 90, -1);
        unsigned char rgb[3];
        centre_pixel(rgb);
        for (int k = 0; k < 3; k++) EXPECT_EQ(rgb[k], c.rgb[k]) << k;
    }
}

TEST_F(scene_window, fugly_clears_to_the_clear_colour_and_binds_no_sky) {
    options.fugly = 1;
    glClearColor(0.5f, 0.5f, 0.5f, 1);
    const float north[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    render_scene(camera, north, 90, -1);
    unsigned char rgb[3];
    centre_pixel(rgb);
    // Half of 255 is 127.5, which may be stored as 127 or 128.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(rgb[k], 128, 1) << k;
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    for (GLuint face : sky) EXPECT_NE((GLuint)bound, face);
}

TEST_F(scene_window, a_billboard_ahead_covers_the_sky_where_the_projection_puts_it) {
    create_vector(&track.billboards, sizeof(billboard));
    const billboard none{};
    // These blank entries come first and must not add to the count of billboards drawn, which is
    // expected to be 1.
    for (int i = 0; i < 2000; i++) append_vector(&track.billboards, &none);
    // A grey 2 x 2 ft quad 10 ft north, its lower edge 1 ft below the eye:
    // it covers the centre and reaches 1/10 of the half view up, left and right.
    billboard b{};
    b.x = 16;
    b.y = 99;
    b.z = 6;
    b.width = 2;
    b.height = 2;
    b.texture = white;
    b.tint[0] = b.tint[1] = b.tint[2] = 100;
    b.tint[3] = 255;
    append_vector(&track.billboards, &b);
    const float north[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    render_scene(camera, north, 90, -1);
    EXPECT_EQ(render_statistics.billboards_drawn, 1);
    EXPECT_EQ(render_statistics.texture_changes, 1);
    glFinish();
    // Half the view is 32 pixels, so the quad spans 3.2 pixels each side of the centre.
    const struct {
        // The quad covers 28.8 to 35.2 on both axes. Pixel centres lie at a half, so 29.5 and 34.5
        // fall inside, 26.5 and 37.5 outside. Rows count from the bottom, and red is 100 on the
        // quad against 255 for the sky.
        int x, y;
        unsigned char red;
    } cases[] = {{32, 32, 100}, {34, 34, 100}, {29, 29, 100}, {37, 32, 255}, {32, 37, 255}, {32, 26, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        unsigned char rgba[4];
        glReadPixels(c.x, c.y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        EXPECT_EQ(rgba[0], c.red);
    }
}

TEST_F(scene_window, super_debug_draws_the_learned_lines_over_the_sky) {
    // Static, so the unused lines of the section start zeroed.
    static learned_line lines[LINES_PER_SECTION];
    line_library.lines = (unsigned char*)lines;
    track.first_lap_sections = 1;
    // A line across the view at eye height, 10 ft ahead.
    const path_point points[2] = {{6, 100, 6, 0, 0}, {26, 100, 6, 0, 0}};
    ASSERT_EQ(set_line_points(&lines[0], points, 2), 1);
    const float north[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const struct {
        int debug_level;
        bool line_seen;
    } cases[] = {{0, false}, {1, false}, {2, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.debug_level);
        options.debug_level = c.debug_level;
        render_scene(camera, north, 90, -1);
        glFinish();
        int brightest_green = 0;
        // Eye height projects onto the border between rows 31 and 32, so a few rows are searched
        // rather than one. Column 40 looks about 2.7 ft right of the centre at that distance, well
        // within the line's 10 ft each way.
        for (int y = 30; y <= 34; y++) {
            unsigned char rgba[4];
            glReadPixels(40, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
            if (rgba[1] > brightest_green) brightest_green = rgba[1];
        }
        // The red north sky has no green; the white line nearly full.
        EXPECT_EQ(brightest_green > 200, c.line_seen) << brightest_green;
    }
    // The fixture resets none of these, and the library must not go on pointing at this test's
    // lines.
    options.debug_level = 0;
    clear_learned_line(&lines[0]);
    line_library.lines = nullptr;
    track.first_lap_sections = 0;
}

}   // namespace
