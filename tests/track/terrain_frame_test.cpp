// A loaded track folder through whole frames: the ground-texture update and
// the terrain drawing on what the loader built, for every render method.
#include "track/ground_textures.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/terrain_lod.h"
#include "track/track.h"

#include "core/file_index.h"
#include "core/start_options.h"
#include "gfx/gl_caps.h"
#include "gfx/shader_programs.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/test_support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The grid has 2^(K+1) + 1 = 129 vertices a side and 2^K = 64 tiles. The files written by
// put_track must agree with these sizes, including the 129 spelled out in the shading map's
// header.
const int K = 6;
const int N = (1 << (K + 1)) + 1;

std::string make_ppm(int side, unsigned char fill) {
    return "P6\n" + std::to_string(side) + " " + std::to_string(side) + "\n255\n" +
           std::string((size_t)side * side * 3, (char)fill);
}

// TearDown also runs when an ASSERT leaves a test early, so the global terrain, options and
// lighting don't carry over into the next test. After the render method loop it frees a terrain
// that has already been freed.
struct terrain_frame_test : ::testing::Test {
    void TearDown() override {
        free_terrain(terrain_ptr);
        reset_start_options();
        reset_track_lighting(&track.lighting);
        free_file_index();
    }
    // A flat track folder "t": one grey tile everywhere, full light.
    void put_track(void) {
        std::string root = make_test_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        test_data_folders folders = use_test_data_folders(root);
        std::string samples;
        // The explicit length 2 keeps the leading zero byte, where a plain C string would end at
        // once. Read low byte first, the sample is 0x8000 = 32768, half of the 16-bit range.
        for (int i = 0; i < N * N; i++) samples += std::string("\x00\x80", 2);   // flat, half way up
        write_whole_file(folders.program + "t/terrain.hf", "6 2 0 8\n:" + samples);
        write_whole_file(folders.program + "t/shadingx2.ppm",
                         "P6\n129 129\n255\n" + std::string((size_t)N * N * 3, (char)128));
        write_whole_file(folders.program + "t/texturelist", "grey.ppm\n");
        write_whole_file(folders.program + "grey.ppm", make_ppm(16, 200));
        // 1 << 12 = 4096 zero bytes, one for each of the 64 x 64 tiles, so every tile uses the
        // only entry of the texture list.
        write_whole_file(folders.program + "t/tilemap", std::string(1 << (2 * K), '\0'));
        options.ground_texture_size = 32;   // within the 64 x 64 test window
    }
    void run_frames(terrain* t) {
        t->view_point[0] = 100.0f;
        t->view_point[1] = 30.0f;
        t->view_point[2] = 120.0f;
        t->view_direction[2] = -1.0f;
        // The textures are updated before the draw, so each frame draws with the ground composed
        // for it.
        for (int frame = 0; frame < 3; frame++) {
            update_ground_textures(t);
            draw_terrain(t);
        }
    }
};

// Two texels of a texture: the first and the last.
std::vector<unsigned char> read_corners(unsigned int texture) {
    // The buffer fits a 32 x 32 texture only. It must follow options.ground_texture_size, because
    // glGetTexImage writes the whole level whatever the size of the vector.
    std::vector<unsigned char> pixels(32 * 32 * 3);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    const size_t last = pixels.size() - 3;
    return {pixels[0], pixels[1], pixels[2], pixels[last], pixels[last + 1], pixels[last + 2]};
}

// The six bytes are two RGB texels. The tolerance of 2 leaves room for rounding in blending and in
// the texture format.
void expect_colour(const std::vector<unsigned char>& corners, int r, int g, int b) {
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(corners[3 * i], r, 2);
        EXPECT_NEAR(corners[3 * i + 1], g, 2);
        EXPECT_NEAR(corners[3 * i + 2], b, 2);
    }
}

TEST_F(terrain_frame_test, frames_compose_the_loaded_ground_for_every_render_method) {
    REQUIRE_GL_WINDOW();
    detect_gl_extensions();
    put_track();
    for (int method : {1, 2, 3}) {
        SCOPED_TRACE(method);
        terrain* t = terrain_ptr;
        ASSERT_EQ(load_terrain(t, "@t", method), 1);
        // OpenGL may hold several error flags and returns one per call, so the loop empties them
        // all. The check after the frames then reports only what the frames raised.
        while (glGetError() != GL_NO_ERROR) {
        }
        run_frames(t);
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        // A stamp of 0 means up to date: marking stores the texture stamp here, and -1 stands for
        // never built.
        EXPECT_EQ(t->base_texture_stamps[0], 0);
        EXPECT_GT(t->ground_polygons, 0);
        // The base texture now shows the tile in full light instead of the black checker.
        expect_colour(read_corners(t->base_textures[0]), 200, 200, 200);
        int used = 0;
        // Levels below first_window_level are left out of both the sum and the expected count, so
        // the check holds for whatever first level is in force.
        for (int level = options.first_window_level; level < WINDOW_LEVELS; level++)
            for (int slot = 0; slot < WINDOW_SLOTS; slot++) used += t->window_valid[level][slot];
        EXPECT_EQ(used, 3 * (WINDOW_LEVELS - options.first_window_level));
        EXPECT_EQ(get_ground_texture_age(t), 0);
        free_terrain(t);
    }
}

TEST_F(terrain_frame_test, lit_per_pixel_the_ground_gets_colour_normal_and_specular_textures) {
    REQUIRE_GL_WINDOW();
    detect_gl_extensions();
    // The programs are built last, only once both shader kinds are known to exist. A machine
    // without them skips the test instead of failing it.
    if (!gl_caps.has_fragment_shader || !gl_caps.has_vertex_shader || !build_shader_programs())
        GTEST_SKIP() << "no GLSL programs";
    put_track();
    // Both switches must be set before the load, which decides on per-pixel lighting and creates
    // the extra textures.
    options.shader_terrain = 1;
    track.lighting.dynamic_lighting = 1;
    terrain* t = terrain_ptr;
    ASSERT_EQ(load_terrain(t, "@t", 2), 1);
    ASSERT_EQ(t->per_pixel_lighting, 1);
    while (glGetError() != GL_NO_ERROR) {
    }
    run_frames(t);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    expect_colour(read_corners(t->base_textures[0]), 200, 200, 200);            // no baked light
    expect_colour(read_corners(t->base_normal_textures[0]), 128, 255, 128);     // flat, fully lit
    expect_colour(read_corners(t->base_specular_textures[0]), 0, 255, 255);
    EXPECT_GT(t->ground_polygons, 0);
    delete_shader_programs();
}

}  // namespace
