// The render-statistics overlay ("--draw-render-stats 1") shows what the
// scene drew: the sample track with its riders, statues, trees and roost,
// drawn through render_scene as the game draws a frame, gives every count
// of the overlay's lines above 0.
#include "render/race_board.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <ode/ode.h>

#include "core/start_options.h"
#include "gfx/gl_caps.h"
#include "gfx/shader_programs.h"
#include "render/scene.h"
#include "render/view.h"
#include "sim/rider_slot.h"
#include "track/terrain.h"

#include "gl_test_window.h"
#include "sample_race.h"
#include "test_support.h"

namespace {

const int SIDE = 64;                 // the test window's pixels
const int RIDERS = 8;
const int RACE_TICS = 4 * 128;       // past the drop: the field throws roost
const float FIELD_OF_VIEW = 75.0f;   // degrees

// The count of the overlay line that begins with name, or -1.
int find_count(const char lines[][OVERLAY_TEXT_SIZE], int count, const char* name) {
    const std::string head = std::string(name) + " - ";
    for (int i = 0; i < count; i++) {
        int value;
        if (!strncmp(lines[i], head.c_str(), head.size()) && sscanf(lines[i] + head.size(), "%d", &value) == 1)
            return value;
    }
    return -1;
}

class render_statistics_race : public testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL_WINDOW();
        ASSERT_TRUE(prepare_sample_race_data(make_test_folder("render_statistics_race").c_str()));
        // The GLSL programs where the driver runs them, as the game takes
        // them: the models switch programs as they are drawn.
        detect_gl_extensions();
        programs = build_shader_programs();
        if (!programs) printf("no GLSL programs on this driver: the shader changes are not counted\n");
        options.use_shader_programs = programs;
        options.lod_scale = 1.0f;
        options.show_render_stats = 1;
        ASSERT_TRUE(start_sample_race(RIDERS, 0, 32));
        started = true;
        run_sample_race(RACE_TICS);
        view_width = view_height = SIDE;
        clear_render_stat_maxima();
    }
    void TearDown() override {
        options.show_render_stats = 0;
        if (started) stop_drawn_sample_race();
        if (programs) delete_shader_programs();
        options.use_shader_programs = 0;
        use_shader_program(SHADER_FIXED_FUNCTION);
        clear_render_stat_maxima();
    }
    bool started = false;
    int  programs = 0;
};

TEST_F(render_statistics_race, the_overlay_counts_what_the_scene_drew) {
    // High over the field, looking down at it and past it over the hills
    // with their trees: the camera's columns are right, up and back.
    const dReal* rider = dBodyGetPosition(rider_slots[0]->bodies[FRAME_BODY]);
    const float eye[3] = {(float)rider[0] + 60.0f, (float)rider[1] + 80.0f, (float)rider[2] + 60.0f};
    float back[3] = {eye[0] - (float)rider[0], eye[1] - (float)rider[1], eye[2] - (float)rider[2]};
    const float length = sqrtf(back[0] * back[0] + back[1] * back[1] + back[2] * back[2]);
    for (float& b : back) b /= length;
    float right[3] = {back[2], 0.0f, -back[0]};   // up (0, 1, 0) across back
    const float across = sqrtf(right[0] * right[0] + right[2] * right[2]);
    right[0] /= across;
    right[2] /= across;
    const float up[3] = {back[1] * right[2] - back[2] * right[1], back[2] * right[0] - back[0] * right[2],
                         back[0] * right[1] - back[1] * right[0]};
    float rotation[9];
    for (int row = 0; row < 3; row++) {
        rotation[3 * row] = right[row];
        rotation[3 * row + 1] = up[row];
        rotation[3 * row + 2] = back[row];
    }
    glViewport(0, 0, SIDE, SIDE);
    render_scene(eye, rotation, FIELD_OF_VIEW, -1);
    glFinish();

    char lines[MAX_OVERLAY_LINES][OVERLAY_TEXT_SIZE];
    const int count = format_overlay_lines(0, lines, MAX_OVERLAY_LINES);
    std::string shown;
    for (int i = 0; i < count; i++) shown += std::string(lines[i]) + "\n";
    const char* const COUNTED[] = {"Ground polygons", "Model polygons", "Billboards", "Decals", "Texture Changes"};
    for (const char* name : COUNTED) {
        SCOPED_TRACE(name);
        EXPECT_GT(find_count(lines, count, name), 0) << shown;
    }
    if (programs) {
        EXPECT_GT(find_count(lines, count, "Shader Changes"), 0) << shown;
    }
    // The overlay's line is the scene's own count.
    EXPECT_EQ(find_count(lines, count, "Model polygons"), render_statistics.model_polygons);
    EXPECT_EQ(find_count(lines, count, "Billboards"), render_statistics.billboards_drawn);
}

}  // namespace
