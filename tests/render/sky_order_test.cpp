// The sky drawn after the ground, only where the ground left the depth
// buffer clear, shows the picture of the sky drawn first under everything:
// pixel for pixel, on the sample track with its riders, and only where no
// point of the ground can reach the buffer's farthest depth.
#include "render/scene.h"

#include <math.h>
#include <string.h>

#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <ode/ode.h>

#include "core/start_options.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "gfx/view.h"
#include "race/race_state.h"
#include "render/view.h"
#include "sim/rider_slot.h"
#include "sim/roost.h"
#include "track/terrain.h"

#include "gl_test_window.h"
#include "sample_race.h"
#include "terrain_fixture.h"
#include "test_support.h"

namespace {

const int SIDE = 64;   // the test window's pixels

TEST(sky_order, only_a_ground_wholly_nearer_than_the_last_depth_step_lets_the_sky_follow) {
    // A terrain of 2 ft cells, 16 ft across.
    build_test_terrain(2, 2, nullptr);
    const float extent = terrain_ptr->extent;
    const struct {
        const char* name;
        float       eye[3];
        float       near_plane, far_plane;
        int         bits;
        int         nearer;
    } cases[] = {
        {"over the middle", {extent / 2, 10, extent / 2}, 0.25f, 5000, 24, 1},
        {"far off: the corners near the far plane", {-4985, 10, 0}, 0.25f, 5000, 24, 0},
        {"well inside the far plane", {-4900, 10, 0}, 0.25f, 5000, 24, 1},
        {"a coarse buffer steps far sooner", {-2900, 10, 0}, 0.25f, 5000, 16, 0},
        {"a coarse buffer, near enough", {-1900, 10, 0}, 0.25f, 5000, 16, 1},
        {"no depth buffer", {extent / 2, 10, extent / 2}, 0.25f, 5000, 0, 0},
        {"planes the wrong way round", {extent / 2, 10, extent / 2}, 10, 1, 24, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_ground_nearer_than_far_depth(c.eye, c.near_plane, c.far_plane, c.bits), c.nearer);
    }
    free_test_terrain();
    const float eye[3] = {0, 0, 0};
    EXPECT_EQ(is_ground_nearer_than_far_depth(eye, 0.25f, 5000, 24), 0) << "no terrain: the sky goes first";
}

class sky_order_race : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL_WINDOW();
        ASSERT_TRUE(prepare_sample_race_data(make_test_folder("sky_order_race").c_str()));
        options.use_shader_programs = 0;
        options.lod_scale = 1.0f;
        ASSERT_TRUE(start_sample_race(8, 0, 32));
        started = true;
        run_sample_race(4 * 128);
        view_width = view_height = SIDE;
    }
    void TearDown() override {
        sky_after_ground = 1;
        if (started) stop_drawn_sample_race();
    }
    std::vector<unsigned char> draw(const float eye[3], const float rotation[9], int after) {
        sky_after_ground = after;
        glViewport(0, 0, SIDE, SIDE);
        render_scene(eye, rotation, 75, -1);
        glFinish();
        std::vector<unsigned char> pixels(4 * SIDE * SIDE);
        glReadPixels(0, 0, SIDE, SIDE, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    bool started = false;
};

TEST_F(sky_order_race, the_sky_after_the_ground_shows_the_picture_of_the_sky_first) {
    // Looking north, east, south and west, level, down at the ground and up
    // past the horizon, from above a rider and from high over the track.
    const float YAWS[4][9] = {{1, 0, 0, 0, 1, 0, 0, 0, 1},
                              {0, 0, -1, 0, 1, 0, 1, 0, 0},
                              {-1, 0, 0, 0, 1, 0, 0, 0, -1},
                              {0, 0, 1, 0, 1, 0, -1, 0, 0}};
    const float PITCHES[3] = {0.0f, -0.45f, 0.3f};   // rad about the right axis: level, down, up
    const float HEIGHTS[2] = {6, 300};                // ft over the rider
    const dReal* rider = dBodyGetPosition(rider_slots[3]->bodies[FRAME_BODY]);
    int compared = 0, differing_views = 0;
    std::vector<unsigned char> previous;
    for (float height : HEIGHTS)
        for (const auto& yaw : YAWS)
            for (float pitch : PITCHES) {
                SCOPED_TRACE(testing::Message() << "height " << height << " pitch " << pitch << " yaw " << yaw[0]
                                                << "," << yaw[2]);
                // The yaw's columns turned about its right axis (column 0).
                const float c = cosf(pitch), s = sinf(pitch);
                float r[9];
                for (int row = 0; row < 3; row++) {
                    const float up = yaw[3 * row + 1], back = yaw[3 * row + 2];
                    r[3 * row] = yaw[3 * row];
                    r[3 * row + 1] = c * up + s * back;
                    r[3 * row + 2] = -s * up + c * back;
                }
                const float eye[3] = {(float)rider[0], (float)rider[1] + height, (float)rider[2]};
                ASSERT_EQ(is_ground_nearer_than_far_depth(eye, scene_lighting.near_plane, scene_lighting.far_plane, 24),
                          1);
                // The ground's textures fill in over a few frames at a new
                // view, and pages of them are refreshed now and then: the
                // sky after the ground is held to the sky first on both sides
                // of it, once the two of those agree.
                std::vector<unsigned char> first, after, again = draw(eye, r, 0);
                int frame = 0;
                do {
                    first = again;
                    after = draw(eye, r, 1);
                    again = draw(eye, r, 0);
                } while (again != first && ++frame < 64);
                ASSERT_TRUE(again == first) << "the picture settles";
                int differing = 0, shown = 0;
                for (int i = 0; i < SIDE * SIDE; i++)
                    if (memcmp(&first[4 * i], &after[4 * i], 3)) {
                        if (shown++ < 4)
                            ADD_FAILURE() << "pixel " << i % SIDE << "," << i / SIDE << ": " << (int)first[4 * i] << " "
                                          << (int)first[4 * i + 1] << " " << (int)first[4 * i + 2] << " against "
                                          << (int)after[4 * i] << " " << (int)after[4 * i + 1] << " "
                                          << (int)after[4 * i + 2];
                        differing++;
                    }
                EXPECT_EQ(differing, 0);
                compared++;
                differing_views += !previous.empty() && previous != after;
                previous = after;
            }
    EXPECT_EQ(compared, 24);
    EXPECT_GT(differing_views, 12) << "the views show different pictures";
}

}  // namespace
