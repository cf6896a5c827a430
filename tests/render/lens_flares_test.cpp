#include "render/lens_flares.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include "gl_test_window.h"
#include "render/view.h"
#include "track/lighting.h"
#include "track/track.h"

namespace {

TEST(lens_flare_depth, linear_depth_runs_from_the_near_to_the_far_plane) {
    reset_track_lighting(&track.lighting);
    track.lighting.near_plane = 1;
    track.lighting.far_plane = 101;
    // d = n f / (f - (f - n) z): z = 0.5 is 1.98 ft, z = 0.99 is 50.75 ft.
    const struct {
        float depth, linear;
    } cases[] = {{0, 0}, {1, 1}, {0.5f, (101.0f / 51 - 1) / 100}, {0.99f, (101.0f / 2 - 1) / 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        EXPECT_NEAR(convert_depth_to_distance(c.depth), c.linear, 1e-5);
    }
    reset_track_lighting(&track.lighting);
}

TEST(lens_flare_edges, brightness_fades_in_over_the_last_32nd_of_the_view) {
    // Half-extents 1.6 x 1: the fade band is 1/32 wide at every edge.
    const float m = 1.0f / 32;
    const struct {
        const char* where;
        float sx, sy, fade;
    } cases[] = {
        {"centre", 0, 0, 1},
        {"half a band inside the left edge", -1.6f + m / 2, 0, 0.5f},
        {"on the right edge", 1.6f, 0, 0},
        {"a quarter band below the top", 0, 1 - m / 4, 0.25f},
        {"corner: the smaller factor", -1.6f + m / 2, -1 + m / 4, 0.25f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        EXPECT_NEAR(get_flare_edge_fade(c.sx, c.sy, 1.6f, 1), c.fade, 1e-4);
    }
}

// The sun straight ahead of a camera looking north, in a 64 x 64 view.
struct lens_flare_window : ::testing::Test {
    lens_flare sun{};
    const float camera[3] = {0, 0, 0};
    const float north[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    void SetUp() override {
        if (!open_gl_test_window()) GTEST_SKIP() << "no OpenGL window";
        reset_track_lighting(&track.lighting);
        view_width = view_height = 64;
        set_projection(64, 64, 90);
        sun.kind = LENS_FLARE_DIRECTION;
        sun.position[2] = -1;
        sun.element_count = 0;
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
    }
    void clear(float grey) {
        glClearColor(grey, grey, grey, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void draw_white_square_at(float depth) {
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        glVertex3f(-depth, -depth, -depth);
        glVertex3f(depth, -depth, -depth);
        glVertex3f(depth, depth, -depth);
        glVertex3f(-depth, depth, -depth);
        glEnd();
    }
};

TEST_F(lens_flare_window, the_sun_shows_only_on_a_bright_far_pixel) {
    clear(1);
    measure_lens_flare(&sun, camera, north);
    EXPECT_FLOAT_EQ(sun.visibility, 1);
    clear(0.5f);   // behind a dark bike
    measure_lens_flare(&sun, camera, north);
    EXPECT_FLOAT_EQ(sun.visibility, 0);
    clear(1);
    draw_white_square_at(10);   // bright but near: terrain in front of the sun
    measure_lens_flare(&sun, camera, north);
    EXPECT_FLOAT_EQ(sun.visibility, 0);
    sun.position[2] = 1;   // behind the camera
    clear(1);
    measure_lens_flare(&sun, camera, north);
    EXPECT_FLOAT_EQ(sun.visibility, 0);
}

TEST_F(lens_flare_window, a_point_flare_is_hidden_by_what_stands_before_it_not_behind_it) {
    lens_flare lamp = sun;
    lamp.kind = LENS_FLARE_POINT;
    lamp.position[2] = -20;
    clear(1);
    draw_white_square_at(10);   // a bright wall 10 ft away, in front of the lamp 20 ft away
    measure_lens_flare(&lamp, camera, north);
    EXPECT_FLOAT_EQ(lamp.visibility, 0);
    clear(1);
    draw_white_square_at(25);   // the wall behind the lamp
    measure_lens_flare(&lamp, camera, north);
    EXPECT_FLOAT_EQ(lamp.visibility, 1);
}

}   // namespace
