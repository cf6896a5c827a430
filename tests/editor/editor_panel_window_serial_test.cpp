// The editor's map and side panel in a window of their own under X, on the
// sample track, with real clicks and keys from xdotool: each of the sixteen
// mode buttons selects its mode and shows that mode's settings, the map
// shows the mode's overlay, and the status line says what a key did.
#include "editor/editor.h"

#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/start_options.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "gfx/view.h"
#include "platform/korl_input.h"
#include "platform/korl_local.h"
#include "platform/korl_window.h"
#include "render/widgets.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/game_child.h"
#include "tests/support/test_support.h"
#include "tools/sample_data/sample_data.h"
#include "track/collision_shape.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const int WIDTH = 640, HEIGHT = 480;

// The widgets beyond the common ones that each mode shows, by their place
// in the panel's hit list.
const std::vector<int> MODE_WIDGETS[EDITOR_MODE_COUNT] = {
    {}, {}, {}, {}, {}, {}, {}, {}, {},
    {24, 25},           // Gradient Placement: New Gradient, Copy Gradient
    {26, 27, 28, 29},   // Gradient Edit: Segment Type, Granularity, Set From Terrain, Flatten
    {30, 31},           // Timing Gate: the two switch-point buttons
    {22, 23},           // Billboards: Spacing, Height
    {33, 34},           // Statues: Show Collidable, Snap to Gradient
    {32},               // Tilemap Edit: Tile
    {35, 36, 37, 38},   // Decals: Spacing, Orientation, Hide different, Level
};

bool is_shown(int widget) { return editor_panel_hit_list[widget]->x0 >= 0; }

struct editor_panel_window : ::testing::Test {
    std::unique_ptr<display_lock> lock;
    korl_window* window = nullptr;
    input_axis* cursor[2] = {};
    test_data_folders folders;

    void SetUp() override {
        if (!getenv("DISPLAY") || !getenv("DISPLAY")[0]) GTEST_SKIP() << "no X display";
        lock = std::make_unique<display_lock>();
        window = korl_open_gl_window("skarvo editor panel test", WIDTH, HEIGHT, 32, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        cursor[0] = korl_open_axis(window, "cursor-x");
        cursor[1] = korl_open_axis(window, "cursor-y");
        reset_start_options();
        reset_editor_tools();
        folders = use_test_data_folders(make_test_folder("editor-panel-window"));
        ASSERT_EQ(make_sample_data(folders.program.c_str()), 1);
        free_file_index();
        ASSERT_NE(build_file_index(), nullptr);
        options.editor = 1;
        install_editor_hooks();
        window_width = WIDTH;
        window_height = HEIGHT;
        bind_ui_keys(window);
        track.track_folder = SAMPLE_TRACK_FOLDER;
        ASSERT_EQ(load_track(), 1);
        editor_state.window = window;
        for (int i = 0; i < 3; i++) frame();
    }
    void TearDown() override {
        if (!window) return;
        free_track();
        track.track_folder = nullptr;
        reset_start_options();
        reset_editor_tools();
        purge_textures(1);
        purge_models(1);
        free_shapes();
        free_file_index();
        free_data_folders();
        for (input_axis* axis : cursor) korl_close_axis(axis);
        korl_close_gl_window(window);
    }

    // One pass of the editor's loop: the events, a tic and a frame.
    void frame() {
        if (cursor[0]) mouse_x = korl_read_axis(cursor[0]);
        if (cursor[1]) mouse_y = korl_read_axis(cursor[1]);
        int code, pressed;
        while (korl_get_event(window, &code, &pressed)) handle_editor_key(code, pressed);
        apply_editor_tool();
        korl_frame* f = korl_begin_frame(window);
        if (!f) return;
        set_projection((float)WIDTH, (float)HEIGHT, 90.0f);
        draw_editor();
        korl_end_frame(window);
    }
    void frames(int count) {
        for (int i = 0; i < count; i++) {
            frame();
            usleep(5000);
        }
    }
    void point_at(int x, int y) {
        std::string id = std::to_string(get_test_native_id(window));
        ASSERT_TRUE(run_xdotool({"mousemove", "--window", id, std::to_string(x - 1), std::to_string(y)}));
        ASSERT_TRUE(run_xdotool({"mousemove_relative", "1", "0"}));
        frames(10);
    }
    void click_widget(int widget) {
        const widget_rect& r = *editor_panel_hit_list[widget];
        ASSERT_GE(r.x0, 0) << widget;
        // The background lies under every row: it is pressed below the last.
        if (widget == 39)
            point_at(r.x0 + 10, r.y1 - 10);
        else
            point_at((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        ASSERT_TRUE(run_xdotool({"mousedown", "1"}));
        frames(5);
        ASSERT_TRUE(run_xdotool({"mouseup", "1"}));
        frames(10);
    }
    void press_key(const char* name) {
        ASSERT_TRUE(run_xdotool({"key", "--window", std::to_string(get_test_native_id(window)), name}));
        frames(10);
    }
    void press_left() {
        ASSERT_TRUE(run_xdotool({"mousedown", "1"}));
        frames(5);
    }
    void release_left() {
        ASSERT_TRUE(run_xdotool({"mouseup", "1"}));
        frames(5);
    }
    std::vector<unsigned char> read_map() {
        frame();
        std::vector<unsigned char> pixels((size_t)WIDTH * HEIGHT * 3);
        korl_begin_frame(window);
        set_projection((float)WIDTH, (float)HEIGHT, 90.0f);
        draw_editor();
        glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        korl_end_frame(window);
        return pixels;
    }
};

TEST_F(editor_panel_window, each_mode_button_selects_its_mode_and_shows_its_settings) {
    const std::vector<unsigned char> raise_map = read_map();
    for (int mode = EDITOR_MODE_COUNT - 1; mode >= 0; mode--) {
        SCOPED_TRACE(mode);
        click_widget(mode);
        ASSERT_EQ(editor_state.editor_mode, mode);
        frames(2);
        for (int widget = 0; widget <= 21; widget++) EXPECT_TRUE(is_shown(widget)) << widget;
        for (int widget = 22; widget <= 38; widget++) {
            bool wanted = false;
            for (int w : MODE_WIDGETS[mode]) wanted |= w == widget;
            EXPECT_EQ(is_shown(widget), wanted) << widget;
        }
        // The object modes lay their markers over the map.
        if (mode >= TIMING_GATE_MODE && mode <= STATUES_MODE) {
            point_at(WIDTH - 5, HEIGHT - 5);
            std::vector<unsigned char> map = read_map();
            long differing = 0;
            for (int y = 0; y < HEIGHT; y++)
                for (int x = HEIGHT * 20 / 64 + 10; x < WIDTH - 20; x++)
                    differing += memcmp(&map[3 * ((size_t)y * WIDTH + x)], &raise_map[3 * ((size_t)y * WIDTH + x)], 3) != 0;
            EXPECT_GT(differing, 100);
        }
    }
}

TEST_F(editor_panel_window, the_status_line_says_what_the_keys_and_buttons_did) {
    point_at(WIDTH / 2, HEIGHT / 2);
    press_key("BackSpace");
    EXPECT_STREQ(editor_state.editor_status, "No more undo levels!");
    press_key("p");
    EXPECT_STREQ(editor_state.editor_status, "Pov!");
    press_key("q");
    EXPECT_STREQ(editor_state.editor_status, "Pressed 0x71 ('q')");
    click_widget(17);
    EXPECT_STREQ(editor_state.editor_status, "Saved!");
    // A press on the panel's background reaches no tool of the map.
    const std::vector<float> heights(terrain_ptr->heights,
                                     terrain_ptr->heights + terrain_ptr->grid_size * terrain_ptr->grid_size);
    click_widget(39);
    EXPECT_EQ(editor_state.press_state, 0);
    EXPECT_TRUE(std::vector<float>(terrain_ptr->heights, terrain_ptr->heights + heights.size()) == heights);
    // Copy Gradient with no gradient says so.
    click_widget(GRADIENT_PLACEMENT_MODE);
    click_widget(25);
    EXPECT_STREQ(editor_state.editor_status, "No gradient selected");
}

// The brightness of a window pixel (from the top) in a frame read back
// bottom row first.
int brightness_at(const std::vector<unsigned char>& frame, int x, int y) {
    const unsigned char* p = &frame[3 * ((size_t)(HEIGHT - 1 - y) * WIDTH + x)];
    return (p[0] + p[1] + p[2]) / 3;
}

// The empty right end of a widget's row, away from its text.
int row_brightness(const std::vector<unsigned char>& frame, int widget) {
    const widget_rect& r = *editor_panel_hit_list[widget];
    return brightness_at(frame, r.x1 - 4, (r.y0 + r.y1) / 2);
}

TEST_F(editor_panel_window, the_hovered_mode_button_lights_up_beside_the_current_one) {
    const widget_rect& background = *editor_panel_hit_list[39];
    EXPECT_EQ(background.x1, 20 * HEIGHT / 64) << "the panel is 20 rows of a 64th of the height wide";
    EXPECT_EQ(background.y1, HEIGHT);
    const widget_rect& lower = *editor_panel_hit_list[LOWER_MODE];
    point_at((lower.x0 + lower.x1) / 2, (lower.y0 + lower.y1) / 2);
    std::vector<unsigned char> frame = read_map();
    EXPECT_GT(row_brightness(frame, RAISE_MODE), 160) << "the current mode";
    EXPECT_GT(row_brightness(frame, LOWER_MODE), 160) << "under the pointer";
    EXPECT_LT(row_brightness(frame, SMOOTH_MODE), 120);
    point_at(WIDTH - 20, HEIGHT / 2);
    frame = read_map();
    EXPECT_GT(row_brightness(frame, RAISE_MODE), 160);
    EXPECT_LT(row_brightness(frame, LOWER_MODE), 120);
    EXPECT_EQ(editor_state.editor_mode, RAISE_MODE) << "hovering chooses nothing";
}

// A slider follows the pointer every tic while the button stays down on
// it, in whole steps; a held button acts once.
TEST_F(editor_panel_window, sliders_follow_a_drag_and_held_buttons_act_once) {
    const widget_rect r = *editor_panel_hit_list[21];   // "Radius", 1 .. 128 in steps of 1
    const int y = (r.y0 + r.y1) / 2;
    point_at(r.x1 - 2, y);
    press_left();
    EXPECT_GT(editor_tools.radius.value, 120.0);
    EXPECT_EQ(editor_tools.radius.value, floor(editor_tools.radius.value));
    // Just left of the bar, which starts halfway along the row, is still
    // the bar's minimum.
    point_at((r.x0 + r.x1) / 2 - 4, y);
    EXPECT_EQ(editor_tools.radius.value, 1.0);
    point_at((r.x0 + 3 * r.x1) / 4, y);
    const double dragged = editor_tools.radius.value;
    EXPECT_GT(dragged, 30.0);
    EXPECT_LT(dragged, 100.0);
    release_left();
    point_at(r.x1 - 2, y);
    EXPECT_EQ(editor_tools.radius.value, dragged) << "no drag once the button is up";

    const widget_rect& save = *editor_panel_hit_list[17];
    point_at((save.x0 + save.x1) / 2, (save.y0 + save.y1) / 2);
    press_left();
    EXPECT_STREQ(editor_state.editor_status, "Saved!");
    editor_state.editor_status = "held";
    frames(10);
    EXPECT_STREQ(editor_state.editor_status, "held");
    release_left();
}

}  // namespace
