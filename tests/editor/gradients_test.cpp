// Gradient profiles and their editing on the map.
#include "editor_fixture.h"

#include "editor/gradients.h"

#include <math.h>

namespace {

struct gradients_test : editor_test {
    // A 64 ft terrain shown on a 64-pixel window: one pixel per foot.
    void SetUp() override { start_on(4, 2.0f, nullptr); }

    gradient* make_gradient(float x0, float z0, float x1, float z1,
                            std::initializer_list<gradient_point> points, std::initializer_list<int> types) {
        move_mouse(32, 32);
        add_gradient();
        gradient* g = get_selected_gradient();
        g->start[0] = x0, g->start[1] = z0, g->end[0] = x1, g->end[1] = z1;
        g->points.count = g->segment_types.count = 0;
        auto type = types.begin();
        for (const gradient_point& p : points) append_profile_point(g, p.distance, p.height, (unsigned char)*type++);
        return g;
    }
    float distance_of(int i) { return ((gradient_point*)get_selected_gradient()->points.items)[i].distance; }
    float height_of(int i) { return ((gradient_point*)get_selected_gradient()->points.items)[i].height; }
};

TEST_F(gradients_test, a_new_gradient_is_50_ft_along_x_and_flat) {
    editor_state.view_centre[0] = 20, editor_state.view_centre[1] = 30;
    add_gradient();
    const gradient* g = get_selected_gradient();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->start[0], 20.0f);
    EXPECT_EQ(g->start[1], 30.0f);
    EXPECT_EQ(g->end[0], 70.0f);
    EXPECT_EQ(g->end[1], 30.0f);
    ASSERT_EQ(get_profile_point_count(g), 2);
    EXPECT_EQ(distance_of(1), 50.0f);
    EXPECT_EQ(height_of(0), 0.0f);
    EXPECT_EQ(height_of(1), 0.0f);
    EXPECT_EQ(t->change_flags, 7);
}

TEST_F(gradients_test, profiles_of_lines_and_curves) {
    const gradient* g = make_gradient(0, 0, 30, 0, {{0, 0}, {10, 5}, {20, 5}, {30, 0}}, {0, 1, 0, 0});
    EXPECT_FLOAT_EQ(get_gradient_point_slope(1), 0.5f);    // the line before the curve
    EXPECT_FLOAT_EQ(get_gradient_point_slope(2), -0.5f);   // the line after it
    EXPECT_FLOAT_EQ(get_gradient_point_slope(0), 0.5f);
    EXPECT_FLOAT_EQ(get_gradient_point_slope(3), -0.5f);
    const struct {
        float d, h;
    } HEIGHTS[] = {
        {-4, 0}, {5, 2.5f}, {10, 5}, {15, 6.25f},   // the curve bulges: 5 + 2.5 - 1.25
        {17.5f, 5 + 5 * 0.75f - 5 * 0.5625f + 0}, {25, 2.5f}, {30, 0}, {99, 0},
    };
    for (const auto& c : HEIGHTS) EXPECT_NEAR(gradient_profile_at(c.d), c.h, 1e-5f) << c.d;
    // Linear: beside the line the projection counts; radial: the distance,
    // except behind the start where the line through it counts.
    EXPECT_FLOAT_EQ(get_linear_gradient_value(5, 10), 2.5f);
    EXPECT_FLOAT_EQ(get_linear_gradient_value(0, 10), 0.0f);
    EXPECT_FLOAT_EQ(get_radial_gradient_value(0, 10), 5.0f);
    EXPECT_FLOAT_EQ(get_radial_gradient_value(-10, 0), 0.0f);
    EXPECT_FLOAT_EQ(get_radial_gradient_value(-10, 5), 2.5f);
    EXPECT_FLOAT_EQ(get_radial_profile_value(g, 3, 4), 2.5f);
}

TEST_F(gradients_test, degenerate_profiles_read_finite_heights) {
    make_gradient(5, 5, 5, 5, {{0, 3}, {10, 7}}, {0, 0});   // both ends at one place
    EXPECT_EQ(get_linear_gradient_value(20, 9), 3.0f);
    EXPECT_TRUE(isfinite(get_radial_gradient_value(20, 9)));
    make_gradient(0, 0, 10, 0, {{4, 6}}, {0});
    EXPECT_EQ(gradient_profile_at(-3), 6.0f);
    EXPECT_EQ(gradient_profile_at(30), 6.0f);
    make_gradient(0, 0, 10, 0, {}, {});
    EXPECT_EQ(get_linear_gradient_value(2, 0), 0.0f);
    editor_state.selected_gradient = -1;
    EXPECT_EQ(gradient_profile_at(2), 0.0f);
    EXPECT_EQ(get_gradient_point_slope(1), 0.0f);
}

TEST_F(gradients_test, dragging_profile_points) {
    make_gradient(10, 40, 40, 40, {{0, 0}, {10, 5}, {20, 5}, {30, 0}}, {0, 0, 0, 0});
    set_editor_mode(GRADIENT_EDIT_MODE);
    // point 1 shows at (20, 35); drag it up and along
    move_mouse(20, 35);
    press();
    EXPECT_EQ(editor_state.selected_point, 1);
    move_mouse(22, 31);
    tics(1);
    EXPECT_EQ(distance_of(1), 12.0f);
    EXPECT_EQ(height_of(1), 9.0f);
    // past its successor at 20 it is deleted
    move_mouse(31, 31);
    tics(1);
    EXPECT_EQ(get_profile_point_count(get_selected_gradient()), 3);
    EXPECT_EQ(editor_state.selected_point, -1);
    EXPECT_EQ(editor_state.drag_state, 0);
    release();
    // the last point keeps its distance
    move_mouse(40, 40);
    press();
    EXPECT_EQ(editor_state.selected_point, 2);
    move_mouse(45, 36);
    tics(1);
    EXPECT_EQ(distance_of(2), 30.0f);
    EXPECT_EQ(height_of(2), 4.0f);
    release();
    // a press between points inserts one there with the split segment's type
    move_mouse(25, 38);
    press();
    EXPECT_EQ(get_profile_point_count(get_selected_gradient()), 4);
    EXPECT_EQ(distance_of(1), 15.0f);
    EXPECT_EQ(height_of(1), 2.0f);
    EXPECT_EQ(editor_state.selected_point, 1);
    release();
}

TEST_F(gradients_test, granularity_snaps_dragged_points) {
    editor_tools.granularity.value = 0.25;
    const struct {
        float mouse_x, distance;
    } CASES[] = {{13.1f, 3.0f}, {13.13f, 3.25f}};
    for (const auto& c : CASES) {
        // sub-pixel mouse positions: pixels of a sixteenth of a foot
        start_on(4, 2.0f, nullptr);
        editor_tools.granularity.value = 0.25;
        window_width = window_height = 64 * 100;
        make_gradient(10, 40, 40, 40, {{0, 0}, {2, 0}, {20, 0}}, {0, 0, 0});
        set_editor_mode(GRADIENT_EDIT_MODE);
        editor_state.view_centre[0] = editor_state.view_centre[1] = 32;
        editor_state.selected_point = 1;
        editor_state.drag_state = 1;
        editor_state.press_state = 1;
        mouse_x = (int)lroundf(c.mouse_x * 100);
        mouse_y = 40 * 100;
        tics(1);
        EXPECT_EQ(distance_of(1), c.distance) << c.mouse_x;
        editor_state.press_state = 0;
    }
}

TEST_F(gradients_test, placement_drags_the_end_of_a_shaped_gradient_round_its_start) {
    make_gradient(10, 10, 40, 10, {{0, 0}, {15, 4}, {30, 0}}, {0, 1, 0});
    set_editor_mode(GRADIENT_PLACEMENT_MODE);
    move_mouse(40, 10);
    press();
    EXPECT_EQ(editor_state.drag_state, 2);
    move_mouse(10, 50);
    tics(1);
    const gradient* g = get_selected_gradient();
    EXPECT_NEAR(g->end[0], 10.0f, 1e-5f);
    EXPECT_NEAR(g->end[1], 40.0f, 1e-5f);   // still 30 ft long
    move_mouse(10, 10);   // onto the start: no direction, the end stays
    tics(1);
    EXPECT_TRUE(isfinite(g->end[0]) && isfinite(g->end[1]));
    EXPECT_NEAR(g->end[1], 40.0f, 1e-5f);
    release();
    // a flat gradient's end follows the mouse and the profile its length
    make_gradient(10, 10, 20, 10, {{0, 0}, {10, 0}}, {0, 0});
    move_mouse(20, 10);
    press();
    move_mouse(20, 30);
    tics(1);
    release();
    EXPECT_EQ(get_selected_gradient()->end[1], 30.0f);
    EXPECT_FLOAT_EQ(distance_of(1), sqrtf(500.0f));
}

TEST_F(gradients_test, picking_takes_the_last_gradient_under_the_mouse) {
    make_gradient(20, 20, 30, 20, {{0, 0}, {10, 0}}, {0, 0});
    make_gradient(20, 20, 20, 30, {{0, 0}, {10, 0}}, {0, 0});
    make_gradient(50, 50, 60, 50, {{0, 0}, {10, 0}}, {0, 0});
    move_mouse(20, 20);
    pick_gradient();
    EXPECT_EQ(editor_state.selected_gradient, 1);
    move_mouse(5, 5);
    pick_gradient();
    EXPECT_EQ(editor_state.selected_gradient, 1);
}

TEST_F(gradients_test, copies_lie_10_ft_beside_with_the_same_profile) {
    make_gradient(10, 20, 40, 20, {{0, 1}, {15, 4}, {30, 2}}, {0, 1, 0});
    copy_gradient();
    ASSERT_EQ(editor_state.gradients.count, 2);
    const gradient* g = get_selected_gradient();
    EXPECT_EQ(editor_state.selected_gradient, 1);
    EXPECT_EQ(g->start[1], 10.0f);
    EXPECT_EQ(g->end[1], 10.0f);
    ASSERT_EQ(get_profile_point_count(g), 3);
    EXPECT_EQ(height_of(1), 4.0f);
    EXPECT_EQ(*(unsigned char*)get_vector_item(&g->segment_types, 1), CURVE_SEGMENT);
    editor_state.selected_gradient = -1;
    copy_gradient();
    EXPECT_STREQ(editor_state.editor_status, "No gradient selected");
}

// Set From Terrain reads the committed ground under the gradient every grid
// spacing (2 ft here), along the vertex row z = 16 (row 8).
struct set_from_terrain_case {
    const char* name;
    float (*height)(int i);   // the ground at vertex column i of the row
    std::vector<float> distances;
    std::vector<int> types;   // of every point but the last
};

float flat_ground(int) { return 0.0f; }
// flat to x = 10, a ramp of 2.5 ft a vertex to x = 30, flat again
float ramp_ground(int i) { return i <= 5 ? 0.0f : i <= 15 ? 2.5f * (float)(i - 5) : 25.0f; }
// a steep bowl with three points in a line at x = 10, 12 and 14 (2 spacings
// together, shorter than 2 sqrt 2 spacings)
float bowl_ground(int i) {
    if (i <= 5) return 0.8f * (float)(i * i);
    if (i <= 7) return 20.0f + 5.0f * (float)(i - 5);
    return 30.0f + 5.0f * (float)(i - 7) + 0.8f * (float)((i - 7) * (i - 7));
}

TEST_F(gradients_test, set_from_terrain_joins_long_straight_runs_into_lines) {
    const set_from_terrain_case CASES[] = {
        {"flat ground: two points and a line", flat_ground, {0, 36}, {0}},
        {"a ramp between flats: three lines", ramp_ground, {0, 10, 30, 36}, {0, 0, 0}},
        {"a short straight stretch stays curved, its inner point thinned away", bowl_ground,
         {0, 2, 4, 6, 8, 10, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36},
         std::vector<int>(17, CURVE_SEGMENT)},
    };
    for (const set_from_terrain_case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<float> heights(33 * 33);
        for (int z = 0; z < 33; z++)
            for (int x = 0; x < 33; x++) heights[z * 33 + x] = c.height(x);
        start_on(4, 2.0f, heights.data());
        make_gradient(0, 16, 36, 16, {{0, 0}, {36, 0}}, {0, 0});
        editor_state.selected_point = 1;
        t->change_flags = 0;
        set_gradient_from_terrain();
        EXPECT_EQ(t->change_flags, 7);
        EXPECT_EQ(editor_state.selected_point, -1);
        const gradient* g = get_selected_gradient();
        const int n = get_profile_point_count(g);
        ASSERT_EQ(n, (int)c.distances.size());
        for (int i = 0; i < n; i++) {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(distance_of(i), c.distances[i]);
            EXPECT_NEAR(height_of(i), c.height((int)lroundf(c.distances[i] / 2)), 1e-4f);
            if (i < n - 1) {
                EXPECT_EQ(*(const unsigned char*)get_vector_item(&g->segment_types, i), c.types[i]);
            }
        }
    }
    // Without a selected gradient only the track counts as changed.
    editor_state.selected_gradient = -1;
    t->change_flags = 0;
    set_gradient_from_terrain();
    EXPECT_EQ(t->change_flags, 7);
}

// A gradient from a broken "edinfo" may be longer than any loop could
// sample: its samples are spread out instead, and the profile still ends
// at the gradient's end, as flattening it does.
TEST_F(gradients_test, set_from_terrain_on_an_endless_gradient_ends) {
    make_gradient(0, 16, 1e30f, 16, {{0, 0}, {1, 0}}, {0, 0});
    set_gradient_from_terrain();
    const int n = get_profile_point_count(get_selected_gradient());
    EXPECT_EQ(n, 2);   // flat ground: one line
    EXPECT_FLOAT_EQ(distance_of(n - 1), 1e30f);
    flatten_gradient();
    EXPECT_FLOAT_EQ(distance_of(1), 1e30f);
}

}  // namespace
