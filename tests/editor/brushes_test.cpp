// The terrain brushes on a 9 x 9 grid 1 ft apart (one map pixel per foot).
#include "editor_fixture.h"

#include "editor/brushes.h"
#include "editor/gradients.h"

#include <math.h>

namespace {

float smooth_step_weight(float distance, float focus_radius, float radius) {
    if (distance < focus_radius) return 1.0f;
    float f = (distance - focus_radius) / (radius - focus_radius);
    return 1.0f - 3.0f * f * f + 2.0f * f * f * f;
}

TEST_F(editor_test, raise_at_strength_3_lifts_the_centre_8_ft_however_long_it_is_held) {
    set_brush(RAISE_MODE, 3, 0.5f, 3);
    move_mouse(4, 4);
    press();
    tics(100);   // four stroke steps over the same spot
    EXPECT_EQ(height(4, 4), 8.0f);
    EXPECT_STREQ(editor_state.editor_status, "Update needed!");
    release();
    EXPECT_EQ(height(4, 4), 8.0f);
    stroke();   // a new press works from the committed heights
    EXPECT_EQ(height(4, 4), 16.0f);
}

// Each brush's amount and falloff at vertices around a press at (4, 4)
// with radius 3 ft: full inside the focus, the smooth step out to the edge,
// nothing from the edge on.
TEST_F(editor_test, brush_amounts_and_falloff) {
    struct brush_case {
        const char* name;
        int mode;
        double strength;
        float focus;
        int sub_mode;
        float amount;   // signed change at full weight
    };
    const brush_case CASES[] = {
        {"raise, strength 3", RAISE_MODE, 3, 0.5f, ASSIGN_HEIGHTS, 8.0f},
        {"raise, strength -5", RAISE_MODE, -5, 0.5f, ASSIGN_HEIGHTS, 1.0f / 32},
        {"lower, strength 1", LOWER_MODE, 1, 0.25f, ASSIGN_HEIGHTS, -2.0f},
        {"focus 1 is a hard edge", RAISE_MODE, 2, 1.0f, ASSIGN_HEIGHTS, 4.0f},
        {"focus 0 falls off from the centre", RAISE_MODE, 2, 0.0f, ASSIGN_HEIGHTS, 4.0f},
        {"lower held to raise only", LOWER_MODE, 2, 0.5f, RAISE_ONLY, 0.0f},
        {"raise held to lower only", RAISE_MODE, 2, 0.5f, LOWER_ONLY, 0.0f},
    };
    for (const brush_case& c : CASES) {
        SCOPED_TRACE(c.name);
        start_on(2, 1.0f, nullptr);
        set_brush(c.mode, 3, c.focus, c.strength);
        editor_tools.sub_mode.selected = c.sub_mode;
        move_mouse(4, 4);
        stroke();
        for (int z = 0; z < size(); z++)
            for (int x = 0; x < size(); x++) {
                float d = hypotf((float)x - 4, (float)z - 4);
                float expect = d >= 3.0f ? 0.0f : c.amount * smooth_step_weight(d, 3.0f * c.focus, 3.0f);
                ASSERT_NEAR(height(x, z), expect, 1e-6f) << x << ", " << z;
            }
    }
}

// At the grid's corner the box is clamped: the quarter of the disc inside
// the grid changes, the rest of the grid stays, nothing is written outside.
TEST_F(editor_test, a_brush_over_the_corner_changes_only_the_vertices_inside) {
    set_brush(RAISE_MODE, 3, 1.0f, 0);
    move_mouse(0, 0);
    stroke();
    for (int z = 0; z < size(); z++)
        for (int x = 0; x < size(); x++)
            ASSERT_EQ(height(x, z), hypotf((float)x, (float)z) < 3.0f ? 1.0f : 0.0f) << x << ", " << z;
    move_mouse(8, 8);
    stroke();
    EXPECT_EQ(height(8, 8), 1.0f);
    EXPECT_EQ(height(6, 8), 1.0f);
    EXPECT_EQ(height(5, 8), 0.0f);
}

TEST_F(editor_test, a_locked_terrain_keeps_its_heights_but_the_stroke_still_counts) {
    t->locked = 1;
    set_brush(RAISE_MODE, 3, 0.5f, 3);
    move_mouse(4, 4);
    press();
    tics(1);
    EXPECT_EQ(height(4, 4), 0.0f);
    EXPECT_EQ(editor_state.edited_flag, 1);
    EXPECT_STREQ(editor_state.editor_status, "Update needed!");
    release();
    t->locked = 0;
}

TEST_F(editor_test, smooth_takes_the_mean_of_the_backup_over_its_disc) {
    std::vector<float> spike(81, 0.0f);
    spike[4 * 9 + 4] = 11.0f;
    spike[4 * 9 + 5] = 22.0f;
    start_on(2, 1.0f, spike.data());
    // Strength 1: disc radius 2, rows -1..1 with half widths 1, 2, 1, so
    // 11 samples; the vertex at (4, 4) sees both spikes.
    set_brush(SMOOTH_MODE, 1.5f, 1.0f, 1);
    move_mouse(4, 4);
    stroke();
    // Every vertex whose disc holds both spikes goes to 33 / 11 = 3.
    EXPECT_FLOAT_EQ(height(4, 4), 3.0f);
    EXPECT_FLOAT_EQ(height(5, 4), 3.0f);
    EXPECT_FLOAT_EQ(height(3, 4), 3.0f);
    EXPECT_FLOAT_EQ(height(4, 3), 3.0f);
    // Outside the disc of radius 1.5 nothing moves.
    EXPECT_EQ(height(6, 4), 0.0f);
}

TEST_F(editor_test, smudge_with_the_mouse_held_still_does_nothing) {
    std::vector<float> slope(81);
    for (int i = 0; i < 81; i++) slope[i] = (float)(i % 9);
    start_on(2, 1.0f, slope.data());
    set_brush(SMUDGE_MODE, 3, 0.5f, 2);
    move_mouse(4, 4);
    press();
    tics(64);
    release();
    EXPECT_EQ(heights(), slope);
}

// Smudge drags the ground along the stroke: on a slope rising 1 ft a foot
// along x, a stroke toward +x at Strength 1 (2 spacings) gives each vertex
// within the brush the mean of the backup at 0, 0.5, 1 and 1.5 ft behind
// it, 0.75 ft less than its own height.
TEST_F(editor_test, smudge_carries_the_ground_from_behind_the_stroke) {
    std::vector<float> slope(81);
    for (int i = 0; i < 81; i++) slope[i] = (float)(i % 9);
    start_on(2, 1.0f, slope.data());
    set_brush(SMUDGE_MODE, 2, 1.0f, 1);
    move_mouse(2, 4);
    press();
    tics(1);   // the trail is still under the mouse: nothing moves
    EXPECT_EQ(heights(), slope);
    move_mouse(5, 4);
    tics(32);
    for (int z = 0; z < 9; z++)
        for (int x = 0; x < 9; x++) {
            const bool inside = hypotf((float)x - 5, (float)z - 4) < 2.0f;
            ASSERT_FLOAT_EQ(height(x, z), inside ? (float)x - 0.75f : (float)x) << x << ", " << z;
        }
    release();
}

TEST_F(editor_test, snap_makes_the_coarse_cell_under_the_mouse_two_planes) {
    std::vector<float> bumpy(17 * 17);
    for (int z = 0; z < 17; z++)
        for (int x = 0; x < 17; x++) bumpy[z * 17 + x] = (float)((x * 7 + z * 3) % 5);
    start_on(3, 2.0f, bumpy.data());
    // Strength 3 on 2 ft spacing: cells 4 spacings wide (4 x 2 = 8 >= 8).
    set_brush(SNAP_MODE, 3, 0.5f, 3);
    move_mouse(10, 12);   // vertex (5, 6): the coarse cell from (4, 4) to (8, 8)
    stroke();
    auto old = [&](int x, int z) { return bumpy[z * 17 + x]; };
    // Coarse cell (1, 1) has an even sum: split from (4, 4) to (8, 8).
    for (int z = 4; z <= 8; z++)
        for (int x = 4; x <= 8; x++) {
            float fx = (x - 4) / 4.0f, fz = (z - 4) / 4.0f;
            float expect = fx >= fz ? old(4, 4) + fx * (old(8, 4) - old(4, 4)) + fz * (old(8, 8) - old(8, 4))
                                    : old(4, 4) + fz * (old(4, 8) - old(4, 4)) + fx * (old(8, 8) - old(4, 8));
            ASSERT_NEAR(height(x, z), expect, 1e-5f) << x << ", " << z;
        }
    EXPECT_EQ(height(3, 4), old(3, 4));
    EXPECT_EQ(height(9, 8), old(9, 8));
}

TEST_F(editor_test, gradient_brushes_without_a_gradient) {
    std::vector<float> raised(81, 5.0f);
    start_on(2, 1.0f, raised.data());
    set_brush(LINEAR_ADD_MODE, 3, 1.0f, 0);
    move_mouse(4, 4);
    stroke();
    EXPECT_EQ(height(4, 4), 5.0f);   // adds 0
    set_brush(LINEAR_PAINT_MODE, 3, 1.0f, 0);
    stroke();
    EXPECT_EQ(height(4, 4), 0.0f);   // paints height 0
}

// A Line and a Curve profile painted along a gradient and around its start
// give the profile's heights at the vertices: (0, 0) Line, (4, 2) Curve,
// (8, 2) Line, (12, 0), from (2, 8) toward +x.
TEST_F(editor_test, gradients_paint_their_profiles) {
    struct sample {
        int x, z;
        float along, around;
    };
    const sample SAMPLES[] = {
        {3, 8, 0.5f, 0.5f},   // 1 ft along the first line
        // 6 ft: the curve's middle. Its end slopes are the lines' 0.5 and
        // -0.5, times its length 4: 2 + 2/2 + (0 - 4 + 2)/4 + 0 = 2.5.
        {8, 8, 2.5f, 2.5f},
        {12, 8, 1.0f, 1.0f},    // halfway down the last line
        {2, 2, 0.0f, 2.5f},     // 6 ft beside the start
        {0, 8, 0.0f, 0.0f},     // behind the start, on the line
        {8, 2, 2.5f, 2.0f - (sqrtf(72.0f) - 8.0f) * 0.5f},
    };
    for (int mode : {LINEAR_PAINT_MODE, RADIAL_PAINT_MODE}) {
        SCOPED_TRACE(mode);
        start_on(3, 1.0f, nullptr);
        move_mouse(8, 8);
        add_gradient();
        gradient* g = get_selected_gradient();
        ASSERT_NE(g, nullptr);
        g->start[0] = 2, g->start[1] = 8, g->end[0] = 14, g->end[1] = 8;
        g->points.count = g->segment_types.count = 0;
        append_profile_point(g, 0, 0, 0);
        append_profile_point(g, 4, 2, CURVE_SEGMENT);
        append_profile_point(g, 8, 2, 0);
        append_profile_point(g, 12, 0, 0);
        set_brush(mode, 40, 1.0f, 0);
        stroke();
        for (const sample& s : SAMPLES) {
            SCOPED_TRACE(testing::Message() << s.x << ", " << s.z);
            EXPECT_NEAR(height(s.x, s.z), mode == LINEAR_PAINT_MODE ? s.along : s.around, 1e-5f);
        }
    }
}

TEST_F(editor_test, gradient_brushes_below_strength_0_reach_the_profile_in_steps) {
    std::vector<float> raised(81, 8.0f);
    start_on(2, 1.0f, raised.data());
    set_brush(LINEAR_PAINT_MODE, 3, 1.0f, -1);   // half of the difference per application
    move_mouse(4, 4);
    press();
    tics(1);
    EXPECT_EQ(height(4, 4), 4.0f);
    tics(32);
    EXPECT_EQ(height(4, 4), 0.0f);
    tics(32);
    EXPECT_EQ(height(4, 4), 0.0f);
    release();
}

TEST_F(editor_test, backup_heights_follow_the_coarse_triangles) {
    std::vector<float> h(81);
    for (int z = 0; z < 9; z++)
        for (int x = 0; x < 9; x++) h[z * 9 + x] = (float)(x * x + 3 * z);
    start_on(2, 1.0f, h.data());
    // level k: the grid itself, between vertices by the terrain's rule
    EXPECT_FLOAT_EQ(get_backup_height_at(2, 3.0f, 5.0f), h[5 * 9 + 3]);
    EXPECT_FLOAT_EQ(get_backup_height_at(2, 0.5f, 0.25f), 0.5f * (1 - 0) + 0.25f * (h[10] - h[1]));
    // level 1: cells of 2 vertices; cell (1, 0) is odd, split the other way
    EXPECT_FLOAT_EQ(get_backup_height_coarse(1, 3, 0), 0.5f * (h[2] + h[4]));
    EXPECT_FLOAT_EQ(get_backup_height_coarse(1, 3, 1), 0.5f * (h[4] + h[2 * 9 + 2]));
    // past the border the corners clamp
    EXPECT_FLOAT_EQ(get_backup_height_coarse(2, 12, -3), h[8]);
}

}  // namespace
