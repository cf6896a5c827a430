// The scene leaves out the riders that lie wholly outside the camera's view:
// the test of a sphere against the view's planes, and, on a race of the
// sample riders, that a rider left out would have drawn nothing at all.
#include "render/scene.h"

#include <math.h>

#include <string>
#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <ode/ode.h>

#include "core/start_options.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "gfx/view.h"
#include "race/race_state.h"
#include "render/bike_draw.h"
#include "sim/rider_slot.h"
#include "sim/roost.h"

#include "gl_test_window.h"
#include "sample_race.h"
#include "test_support.h"

namespace {

// Looking down -z from the origin, 90 degrees across both ways.
view_volume make_straight_view(void) {
    view_volume view = {};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; i++) view.rotation[i] = identity[i];
    view.half_width = 1;
    view.half_height = 1;
    view.near_plane = 0.25f;
    view.far_plane = 100;
    return view;
}

TEST(rider_view, a_sphere_is_outside_only_when_it_lies_wholly_past_a_plane) {
    const float SQRT2 = sqrtf(2.0f);
    const struct {
        const char* name;
        float       centre[3];
        float       radius;
        int         outside;
    } cases[] = {
        {"straight ahead", {0, 0, -10}, 1, 0},
        {"around the eye", {0, 0, 0}, 1, 0},
        {"behind the eye", {0, 0, 5}, 1, 1},
        {"behind the eye, reaching past the near plane", {0, 0, 0.5f}, 1, 0},
        {"beyond the far plane", {0, 0, -102}, 1, 1},
        {"reaching back over the far plane", {0, 0, -100.5f}, 1, 0},
        // The right plane is x = depth; a centre d past it along x lies
        // d / sqrt(2) from it.
        {"right, just touching", {10 + 0.99f * SQRT2, 0, -10}, 1, 0},
        {"right, just clear", {10 + 1.01f * SQRT2, 0, -10}, 1, 1},
        {"left, just clear", {-10 - 1.01f * SQRT2, 0, -10}, 1, 1},
        {"above, just touching", {0, 10 + 0.99f * SQRT2, -10}, 1, 0},
        {"below, just clear", {0, -10 - 1.01f * SQRT2, -10}, 1, 1},
        {"a corner inside both planes' reach", {10.5f, 10.5f, -10}, 1, 0},
    };
    const view_volume straight = make_straight_view();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_sphere_outside_view(&straight, c.centre, c.radius), c.outside);
    }
    // Turned a quarter round to look down -x from (5, 0, 0): the rotation's
    // columns are the right (0, 0, -1), up and back (1, 0, 0) axes.
    view_volume turned = straight;
    const float quarter[9] = {0, 0, 1, 0, 1, 0, -1, 0, 0};
    for (int i = 0; i < 9; i++) turned.rotation[i] = quarter[i];
    turned.position[0] = 5;
    const float ahead[3] = {-5, 0, 0}, behind[3] = {10, 0, 0}, right[3] = {-5, 0, -10 - 1.01f * SQRT2};
    EXPECT_EQ(is_sphere_outside_view(&turned, ahead, 1), 0);
    EXPECT_EQ(is_sphere_outside_view(&turned, behind, 1), 1);
    EXPECT_EQ(is_sphere_outside_view(&turned, right, 1), 1);
}

const int   SIDE = 64;                 // the test window's pixels
const float FIELD_OF_VIEW = 75.0f;     // degrees
const int   RIDERS = 40;
const int   POSES = 32;
const int   RACE_TICS = 6 * 128;       // past the drop and the scramble into the first bend

struct vec {
    float x, y, z;
};
vec cross_of(vec a, vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
vec unit(vec a) {
    const float l = sqrtf(a.x * a.x + a.y * a.y + a.z * a.z);
    return {a.x / l, a.y / l, a.z / l};
}

class rider_view_race : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL_WINDOW();
        ASSERT_TRUE(prepare_sample_race_data(make_test_folder("rider_view_race").c_str()));
        options.use_shader_programs = 0;
        options.lod_scale = 1.0f;
        options.lod_bias = 0.0f;
        ASSERT_TRUE(start_sample_race(RIDERS, 0, 64));
        started = true;
        run_sample_race(RACE_TICS);
    }
    void TearDown() override {
        if (started) stop_drawn_sample_race();
    }

    // The camera of pose k: near one of the riders, at a height, turned
    // every way round, so that the riders stand at every edge of the view.
    view_volume make_pose(int k) {
        const rider_slot* near = rider_slots[(7 * k) % RIDERS];
        const dReal* p = dBodyGetPosition(near->bodies[FRAME_BODY]);
        const float yaw = 2.399963f * k;   // the golden angle: no two poses alike
        const float reach = 6.0f + (float)((5 * k) % 24);
        vec eye = {(float)p[0] + reach * cosf(1.3f * k), (float)p[1] + 2.0f + (float)(k % 5) * 2.0f,
                   (float)p[2] + reach * sinf(1.3f * k)};
        vec forward = unit({cosf(yaw), -0.15f * (float)(k % 3), sinf(yaw)});
        vec back = {-forward.x, -forward.y, -forward.z};
        vec right = unit(cross_of({0, 1, 0}, back));
        vec up = cross_of(back, right);
        view_volume view = {};
        view.position[0] = eye.x;
        view.position[1] = eye.y;
        view.position[2] = eye.z;
        const float r[9] = {right.x, up.x, back.x, right.y, up.y, back.y, right.z, up.z, back.z};
        for (int i = 0; i < 9; i++) view.rotation[i] = r[i];
        set_projection(SIDE, SIDE, FIELD_OF_VIEW);
        view.half_width = view_half_width;
        view.half_height = view_half_height;
        view.near_plane = scene_lighting.near_plane;
        view.far_plane = scene_lighting.far_plane;
        return view;
    }

    // Whether the rider alone, drawn as the scene draws him through the
    // view, leaves any mark in the depth buffer.
    bool leaves_a_mark(const view_volume& view, const rider_slot* rider) {
        const float* r = view.rotation;
        const GLfloat m[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
        glLoadMatrixf(m);
        glTranslatef(-view.position[0], -view.position[1], -view.position[2]);
        for (int i = 0; i < 3; i++) eye_position[i] = view.position[i];
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glDisable(GL_ALPHA_TEST);
        set_scene_lights();
        draw_bike(rider, DRAW_WHOLE_RIDER, view.position);
        glDisable(GL_LIGHTING);
        depths.resize(SIDE * SIDE);
        glReadPixels(0, 0, SIDE, SIDE, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        for (float d : depths)
            if (d < 1.0f) return true;
        return false;
    }

    // Over every pose: how many riders the view left out, which of them
    // would have shown, and how many it kept.
    struct tally {
        int         left_out = 0, kept = 0;
        std::string shown;   // "pose:slot " of every rider left out that shows
        int         shown_count = 0;
    };
    tally count_riders(float margin) {
        tally t;
        rider_draw_plan plan = {};
        for (int k = 0; k < POSES; k++) {
            const view_volume view = make_pose(k);
            mark_riders_outside_view(&view, margin, &plan);
            for (int slot = 0; slot < RIDERS; slot++) {
                if (!plan.outside[slot]) {
                    t.kept++;
                    continue;
                }
                t.left_out++;
                if (leaves_a_mark(view, rider_slots[slot])) {
                    t.shown_count++;
                    t.shown += std::to_string(k) + ":" + std::to_string(slot) + " ";
                }
            }
        }
        return t;
    }

    bool started = false;
    std::vector<float> depths;
};

TEST_F(rider_view_race, a_rider_left_out_of_the_view_would_have_drawn_nothing) {
    const tally real = count_riders(RIDER_VIEW_MARGIN);
    EXPECT_EQ(real.shown_count, 0) << "left out but shown (pose:slot): " << real.shown;
    // The poses leave riders out and keep riders in.
    EXPECT_GT(real.left_out, POSES * RIDERS / 4);
    EXPECT_GT(real.kept, POSES);
    // Without the margin the bodies alone would leave out riders whose
    // wheels, arms or helmet still show: the poses come close to the edges.
    EXPECT_GT(count_riders(0.0f).shown_count, 0);
}

}  // namespace
