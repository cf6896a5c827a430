// Commits, the undo ring, and the keys of the editor's view.
#include "editor_fixture.h"

#include "editor/gradients.h"

namespace {

const int BACKSPACE = 8;

TEST_F(editor_test, a_fresh_editor_has_one_snapshot_and_nothing_to_undo) {
    EXPECT_EQ(editor_state.undo_count, 1);
    EXPECT_EQ(editor_state.gradients.count, 0);
    EXPECT_EQ(editor_state.selected_gradient, -1);
    EXPECT_STREQ(editor_state.editor_status, "OK");
    EXPECT_EQ(t->change_flags, 0);
    EXPECT_EQ(editor_state.undo_ring[0].packed_normals, nullptr);   // the terrain has none
    handle_editor_key(BACKSPACE, 1);
    EXPECT_STREQ(editor_state.editor_status, "No more undo levels!");
}

// Nine strokes, then eight undos: seven give back the heights before each
// stroke, exactly, and the eighth has nothing left.
TEST_F(editor_test, the_undo_ring_holds_eight_levels) {
    set_brush(RAISE_MODE, 2, 0.5f, 0);
    std::vector<std::vector<float>> before;
    for (int i = 0; i < 9; i++) {
        before.push_back(heights());
        move_mouse((float)(i % 7) + 1, 4);
        stroke();
    }
    EXPECT_EQ(editor_state.undo_count, 8);
    for (int i = 8; i >= 2; i--) {
        SCOPED_TRACE(i);
        handle_editor_key(BACKSPACE, 1);
        EXPECT_STREQ(editor_state.editor_status, "Undo!");
        EXPECT_EQ(heights(), before[i]);
        // the brushes work from the restored heights
        for (int v = 0; v < size() * size(); v++) ASSERT_EQ(editor_state.height_backup[v], before[i][v]);
    }
    handle_editor_key(BACKSPACE, 1);
    EXPECT_STREQ(editor_state.editor_status, "No more undo levels!");
    EXPECT_EQ(heights(), before[2]);
}

TEST_F(editor_test, undo_first_commits_a_gradient_stroke_and_then_takes_it_back) {
    std::vector<float> raised(81, 3.0f);
    start_on(2, 1.0f, raised.data());
    set_brush(LINEAR_PAINT_MODE, 2, 1.0f, 0);   // no gradient: paints 0
    move_mouse(4, 4);
    stroke();   // gradient strokes are not committed on release
    EXPECT_EQ(height(4, 4), 0.0f);
    EXPECT_EQ(editor_state.undo_count, 1);
    handle_editor_key(BACKSPACE, 1);
    EXPECT_STREQ(editor_state.editor_status, "Undo!");
    EXPECT_EQ(heights(), raised);
    EXPECT_EQ(editor_state.undo_count, 1);
}

// A change of mode by its digit key commits the stroke still pending, so
// that an undo in the new mode takes back only what was done there.
TEST_F(editor_test, a_change_of_mode_commits_the_pending_stroke) {
    std::vector<float> raised(81, 3.0f);
    start_on(2, 1.0f, raised.data());
    editor_tools.radius.value = 1 / get_editor_units_per_pixel();
    editor_tools.focus.value = 1;
    editor_tools.strength.value = 0;
    handle_editor_key('3', 1);   // Linear Paint: no gradient paints 0, left pending
    move_mouse(2, 4);
    stroke();
    std::vector<float> first = heights();
    ASSERT_EQ(height(2, 4), 0.0f);
    handle_editor_key('5', 1);   // Radial Paint
    move_mouse(6, 4);
    stroke();
    ASSERT_EQ(height(6, 4), 0.0f);
    handle_editor_key(BACKSPACE, 1);
    EXPECT_STREQ(editor_state.editor_status, "Undo!");
    EXPECT_EQ(heights(), first) << "the first stroke stays";
    handle_editor_key(BACKSPACE, 1);
    EXPECT_EQ(heights(), raised);
}

TEST_F(editor_test, undo_leaves_a_locked_terrain_alone) {
    set_brush(RAISE_MODE, 2, 0.5f, 0);
    move_mouse(4, 4);
    stroke();
    std::vector<float> raised = heights();
    t->locked = 1;
    handle_editor_key(BACKSPACE, 1);
    EXPECT_STREQ(editor_state.editor_status, "Terrain locked!");
    EXPECT_EQ(heights(), raised);
    EXPECT_EQ(editor_state.undo_count, 2);
    t->locked = 0;
    handle_editor_key(BACKSPACE, 1);
    EXPECT_STREQ(editor_state.editor_status, "Undo!");
    EXPECT_EQ(height(4, 4), 0.0f);
}

TEST_F(editor_test, the_u_key_commits_and_a_change_elsewhere_asks_for_it) {
    set_brush(LINEAR_PAINT_MODE, 2, 1.0f, 0);
    t->change_flags = 7;   // an edit from outside the brushes
    apply_editor_tool();
    EXPECT_EQ(editor_state.edited_flag, 1);
    EXPECT_STREQ(editor_state.editor_status, "Update needed!");
    EXPECT_EQ(handle_editor_key('u', 1), 1);
    EXPECT_STREQ(editor_state.editor_status, "OK");
    EXPECT_EQ(editor_state.edited_flag, 0);
    EXPECT_EQ(editor_state.undo_count, 2);
    EXPECT_EQ(t->change_flags & TERRAIN_CHANGED_SINCE_COMMIT, 0);
}

TEST_F(editor_test, zoom_and_strength_keys_keep_their_limits) {
    editor_tools.zoom.value = 1;
    for (int i = 0; i < 20; i++) handle_editor_key('=', 1);
    EXPECT_EQ(editor_tools.zoom.value, 11);   // beyond the slider's 8
    for (int i = 0; i < 40; i++) handle_editor_key('-', 1);
    EXPECT_EQ(editor_tools.zoom.value, -3);
    editor_tools.strength.value = 4.9;
    handle_editor_key(']', 1);
    EXPECT_EQ(editor_tools.strength.value, 5);
    handle_editor_key(']', 1);
    EXPECT_EQ(editor_tools.strength.value, 5);
    editor_tools.strength.value = -4.9;
    handle_editor_key('[', 1);
    EXPECT_EQ(editor_tools.strength.value, -5);
}

TEST_F(editor_test, keys_that_pass_through_or_do_nothing) {
    editor_state.editor_status = "before";
    EXPECT_EQ(handle_editor_key('\t', 1), 0);
    EXPECT_STREQ(editor_state.editor_status, "before");
    set_editor_mode(BILLBOARDS_MODE);
    EXPECT_EQ(handle_editor_key('l', 1), 1);
    EXPECT_LT(editor_state.line_anchor[0], 0.0f);
    EXPECT_EQ(handle_editor_key('d', 1), 0);   // copies statues and decals, not billboards
    EXPECT_EQ(handle_editor_key('X', 1), 0);
    set_editor_mode(TIMING_GATE_MODE);
    EXPECT_EQ(handle_editor_key('x', 1), 0);   // gates are not deleted
    EXPECT_EQ(handle_editor_key('q', 1), 0);
    EXPECT_STREQ(editor_state.editor_status, "Pressed 0x71 ('q')");
    EXPECT_EQ(handle_editor_key(0x1010, 1), 0);   // the Q key itself
    set_editor_mode(RAISE_MODE);
    move_mouse(3, 5);
    EXPECT_EQ(handle_editor_key('l', 1), 1);
    EXPECT_EQ(editor_state.line_anchor[0], 3.0f);
    EXPECT_EQ(editor_state.line_anchor[1], 5.0f);
    handle_editor_key('l', 1);
    EXPECT_LT(editor_state.line_anchor[0], 0.0f);
}

TEST_F(editor_test, digit_keys_choose_modes) {
    const int MODES[9] = {SMOOTH_MODE, SNAP_MODE, LINEAR_PAINT_MODE, LINEAR_ADD_MODE, RADIAL_PAINT_MODE,
                          RADIAL_ADD_MODE, GRADIENT_PLACEMENT_MODE, GRADIENT_EDIT_MODE, TIMING_GATE_MODE};
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(handle_editor_key('1' + i, 1), 1);
        EXPECT_EQ(editor_state.editor_mode, MODES[i]) << i;
    }
}

// A stroke from the anchor set with 'l' runs along the whole segment.
TEST_F(editor_test, a_line_stroke_raises_the_segment_from_the_anchor) {
    set_brush(RAISE_MODE, 1, 1.0f, 0);
    move_mouse(1, 4);
    handle_editor_key('l', 1);
    move_mouse(7, 4);
    stroke();
    for (int x = 1; x <= 7; x++) EXPECT_EQ(height(x, 4), 1.0f) << x;
    EXPECT_EQ(height(4, 3), 0.0f);
    EXPECT_LT(editor_state.line_anchor[0], 0.0f);   // the release clears it
}

TEST_F(editor_test, a_press_on_the_panel_never_reaches_the_map) {
    *editor_panel_hit_list[EDITOR_PANEL_WIDGETS - 1] = {0, 0, 3, 8};   // the panel's background
    set_brush(RAISE_MODE, 2, 0.5f, 3);
    move_mouse(1, 4);
    EXPECT_EQ(handle_editor_key(0x2000, 1), 0);
    EXPECT_EQ(editor_state.press_state, PANEL_PRESS + EDITOR_PANEL_WIDGETS - 1);
    tics(40);
    EXPECT_EQ(handle_editor_key(0x2000, 0), 1);
    EXPECT_EQ(heights(), std::vector<float>(81, 0.0f));
    // a mode button takes the press
    *editor_panel_hit_list[SNAP_MODE] = {0, 0, 3, 2};
    move_mouse(1, 1);
    handle_editor_key(0x2000, 1);
    EXPECT_EQ(editor_state.editor_mode, SNAP_MODE);
    handle_editor_key(0x2000, 0);
}

TEST_F(editor_test, arrows_and_the_right_button_pan_the_map) {
    editor_state.view_centre[0] = editor_state.view_centre[1] = 4;
    int left = 0x1000 + 0x14b, down = 0x1000 + 0x150;
    EXPECT_EQ(handle_editor_key(left, 1), 1);
    EXPECT_EQ(handle_editor_key(down, 1), 1);
    EXPECT_EQ(editor_state.view_centre[0], 2.0f);   // a quarter of the 8 ft shown
    EXPECT_EQ(editor_state.view_centre[1], 6.0f);
    mouse_x = 5;
    mouse_y = 5;
    handle_editor_key(0x2002, 1);
    mouse_x = 2;
    apply_editor_tool();
    EXPECT_EQ(editor_state.view_centre[0], 5.0f);
    handle_editor_key(0x2002, 0);
    mouse_x = 0;
    apply_editor_tool();
    EXPECT_EQ(editor_state.view_centre[0], 5.0f);
}


// Window pixels map onto the world through the shown extent, the terrain's
// side / 2^Zoom over the window's height, from the window's centre (halves
// in whole pixels); handles shrink with the zoom to no less than 1 ft.
TEST_F(editor_test, pixels_map_onto_the_shown_extent_round_the_view_centre) {
    start_on(6, 2.0f, nullptr);   // 129 vertices 2 ft apart: 256 ft a side
    const struct {
        const char* name;
        int width, height;
        double zoom;
        int px, py;
        float x, z, handle;
    } CASES[] = {
        {"the centre pixel is the view centre", 640, 480, 0, 320, 240, 100, 50, 2.56f},
        {"at Zoom 0 the height shows the whole side", 640, 480, 0, 320, 480, 100, 50 + 128, 2.56f},
        {"each Zoom step halves it", 640, 480, 1, 0, 240, 100 - 320.0f / 480 * 128, 50, 1.28f},
        {"an odd width halves in whole pixels", 641, 480, 0, 320, 240, 100, 50, 2.56f},
        {"deep zoom keeps handles 1 ft", 640, 480, 3, 320, 0, 100, 50 - 16, 1},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        window_width = c.width, window_height = c.height;
        editor_tools.zoom.value = c.zoom;
        editor_state.view_centre[0] = 100, editor_state.view_centre[1] = 50;
        float world[2];
        editor_pixel_to_world(c.px, c.py, world);
        EXPECT_FLOAT_EQ(world[0], c.x);
        EXPECT_FLOAT_EQ(world[1], c.z);
        EXPECT_FLOAT_EQ(get_editor_handle_size(), c.handle);
    }
}

}  // namespace
