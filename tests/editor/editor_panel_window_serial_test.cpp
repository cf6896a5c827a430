// The editor's map and side panel in a window of their own under X, on the
// sample track, with real clicks and keys from xdotool: each of the sixteen
// mode buttons selects its mode and shows that mode's settings, the map
// shows the mode's overlay, and the status line says what a key did.
#include "editor/editor.h"
#include "editor/gradients.h"

#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/start_options.h"
#include "gfx/font.h"
#include "gfx/gl_caps.h"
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
#include "tests/support/shared_sample_data.h"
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
        ASSERT_EQ(copy_sample_data(folders.program.c_str()), 1);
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
        load_fonts();   // the panel's texts are drawn, as in the game
        for (int i = 0; i < 3; i++) frame();
    }
    void TearDown() override {
        if (!window) return;
        free_track();
        track.track_folder = nullptr;
        reset_start_options();
        reset_editor_tools();
        free_fonts();
        purge_textures(1);
        purge_models(1);
        free_shapes();
        free_file_index();
        free_data_folders();
        for (input_axis* axis : cursor) korl_close_axis(axis);
        korl_close_gl_window(window);
    }

    // One pass of the editor's loop: the events, a tic and a frame. The
    // cursor is read first, from the X server, whose answer comes after
    // every event it sent before: input that xdotool has handed over (it
    // returns once the server has taken it) is all there for the pass.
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
        for (int i = 0; i < count; i++) frame();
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

long count_differences(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int x0, int y0, int x1,
                       int y1);

TEST_F(editor_panel_window, the_status_line_says_what_the_keys_and_buttons_did) {
    point_at(WIDTH / 2, HEIGHT / 2);
    press_key("BackSpace");
    EXPECT_STREQ(editor_state.editor_status, "No more undo levels!");
    press_key("p");
    EXPECT_STREQ(editor_state.editor_status, "Pov!");
    const std::vector<unsigned char> pov = read_map();
    press_key("q");
    EXPECT_STREQ(editor_state.editor_status, "Pressed 0x71 ('q')");
    // The panel shows the new text: with the pointer still, only its line changed.
    EXPECT_GT(count_differences(pov, read_map(), 0, 0, 20 * HEIGHT / 64, HEIGHT), 40) << "the status line is drawn";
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

// Window pixels (from the top) over a world point of the map.
void world_to_pixel(float x, float z, int* px, int* py) {
    const float units = get_editor_units_per_pixel();
    *px = WIDTH / 2 + (int)lroundf((x - editor_state.view_centre[0]) / units);
    *py = HEIGHT / 2 + (int)lroundf((z - editor_state.view_centre[1]) / units);
}

// Pixels of a rectangle (from the top) that differ between two frames.
long count_differences(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int x0, int y0, int x1,
                       int y1) {
    long differing = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++)
            differing += memcmp(&a[3 * ((size_t)(HEIGHT - 1 - y) * WIDTH + x)], &b[3 * ((size_t)(HEIGHT - 1 - y) * WIDTH + x)], 3) != 0;
    return differing;
}

double mean_brightness(const std::vector<unsigned char>& frame, int x0, int y0, int x1, int y1);

// Each mode draws its own overlay whole: Gradient Edit lays the profile's
// pale panel over the map (flat overlays are wound either way and must not
// be culled), and the gradients show only in the gradient modes, not in
// Tilemap Edit, whose map is then the Raise brush's.
TEST_F(editor_panel_window, overlays_show_whole_and_only_in_their_modes) {
    point_at(WIDTH - 40, HEIGHT - 40);
    add_gradient();   // from the view centre 50 ft along +x
    const gradient* g = get_selected_gradient();
    ASSERT_NE(g, nullptr);
    int x0, y0, x1, y1;
    world_to_pixel(g->start[0] + 5, g->start[1] - 90, &x0, &y0);
    world_to_pixel(g->start[0] + 45, g->start[1] - 10, &x1, &y1);
    ASSERT_GT(x1 - x0, 20);
    ASSERT_GT(y1 - y0, 40);
    frames(30);   // the ground settles
    std::vector<unsigned char> placement, edit;
    set_editor_mode(GRADIENT_PLACEMENT_MODE);
    placement = read_map();
    set_editor_mode(GRADIENT_EDIT_MODE);
    edit = read_map();
    EXPECT_GT(mean_brightness(edit, x0, y0, x1, y1), mean_brightness(placement, x0, y0, x1, y1) + 20)
        << "the profile's panel is drawn";

    const int map_left = 20 * HEIGHT / 64 + 10;
    set_editor_mode(RAISE_MODE);
    const std::vector<unsigned char> raise = read_map();
    set_editor_mode(TILEMAP_MODE);
    const std::vector<unsigned char> tiles = read_map();
    EXPECT_LT(count_differences(raise, tiles, map_left, 0, WIDTH, HEIGHT), 50);
    set_editor_mode(LINEAR_PAINT_MODE);
    EXPECT_GT(count_differences(raise, read_map(), map_left, 0, WIDTH, HEIGHT), 200) << "the gradient shows here";
}

// A gradient in Gradient Placement shows its start as a cross of four arms,
// each two handles long, over its ring; the segment runs on to the end's
// ring and the selected gradient's circle goes round the start through the
// end. Around them the map is as the Raise brush shows it.
TEST_F(editor_panel_window, a_gradients_start_is_a_cross_of_four_equal_arms) {
    point_at(WIDTH - 40, HEIGHT - 40);
    add_gradient();   // from the view centre 50 ft along +x
    const gradient* g = get_selected_gradient();
    ASSERT_NE(g, nullptr);
    const float units = get_editor_units_per_pixel();
    const float hs = get_editor_handle_size() / units;   // pixels
    ASSERT_GE(hs, 4.0f) << "the handles are too small to see the arms apart";
    int sx, sy, tx, ty;
    world_to_pixel(g->start[0], g->start[1], &sx, &sy);
    world_to_pixel(g->end[0], g->end[1], &tx, &ty);
    ASSERT_EQ(ty, sy);
    ASSERT_GT(tx - sx, 4 * hs);
    frames(30);   // the ground settles
    set_editor_mode(RAISE_MODE);
    const std::vector<unsigned char> plain = read_map();
    set_editor_mode(GRADIENT_PLACEMENT_MODE);
    const std::vector<unsigned char> shown = read_map();
    auto differs = [&](int x, int y) {
        const size_t at = 3 * ((size_t)(HEIGHT - 1 - y) * WIDTH + x);
        return memcmp(&plain[at], &shown[at], 3) != 0;
    };
    const float SLACK = 1.5f;   // pixels a line may spread
    const float ring = 0.6875f * hs + SLACK;   // the outer edge of a ring's outline
    const float reach = 2 * hs + SLACK;
    const float circle = (float)(tx - sx);
    long stray = 0;
    const int margin = (int)(3 * hs);
    for (int y = sy - margin; y <= sy + margin; y++)
        for (int x = sx - margin; x <= tx + margin; x++) {
            const float dx = (float)(x - sx), dy = (float)(y - sy);
            const float from_start = hypotf(dx, dy), from_end = hypotf((float)(x - tx), dy);
            const bool on_segment = fabsf(dy) <= SLACK && x >= sx && x <= tx;
            const bool on_cross = (fabsf(dy) <= SLACK && fabsf(dx) <= reach) || (fabsf(dx) <= SLACK && fabsf(dy) <= reach);
            const bool on_circle = fabsf(from_start - circle) <= SLACK;
            if (differs(x, y) && !on_segment && !on_cross && !on_circle && from_start > ring && from_end > ring) stray++;
        }
    EXPECT_EQ(stray, 0) << "lines where the gradient draws none";
    // Each arm reaches out of the ring, two handles from the start: the
    // left one, the one up and the one down (the right one lies on the
    // segment).
    const struct {
        const char* name;
        int         dx, dy;
    } arms[] = {{"left", -1, 0}, {"up", 0, -1}, {"down", 0, 1}};
    for (const auto& arm : arms) {
        SCOPED_TRACE(arm.name);
        int steps = 0, drawn = 0;
        for (int d = (int)ceilf(ring); d <= (int)(2 * hs) - 1; d++, steps++) {
            bool any = false;
            for (int side = -1; side <= 1; side++)
                any = any || differs(sx + arm.dx * d + arm.dy * side, sy + arm.dy * d + arm.dx * side);
            drawn += any;
        }
        ASSERT_GT(steps, 0);
        EXPECT_EQ(drawn, steps);
    }
}

double mean_brightness(const std::vector<unsigned char>& frame, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) sum += brightness_at(frame, x, y);
    return sum / ((double)(x1 - x0) * (y1 - y0));
}

// Tilemap Edit shows the painted tile's picture under its name, whether the
// ground is composed in software (tiles kept as images) or with a
// framebuffer (tiles kept as textures).
TEST_F(editor_panel_window, the_tile_row_shows_the_painted_tiles_picture) {
    // The framebuffer method needs the context's extensions known; they are
    // put back as the other tests found them before the track is loaded again.
    const gl_capabilities found = gl_caps;
    detect_gl_extensions();
    for (int method : {0, 2}) {
        SCOPED_TRACE(method);
        free_track();
        options.terrain_render_method = method;
        ASSERT_EQ(load_track(), 1);
        EXPECT_EQ(terrain_ptr->render_method, method == 0 ? 1 : 3);
        editor_state.window = window;
        set_editor_mode(TILEMAP_MODE);
        ASSERT_GE(editor_tools.tile.maximum, 1);
        point_at(WIDTH - 40, HEIGHT - 40);
        const widget_rect& r = *editor_panel_hit_list[32];   // "Tile"
        ASSERT_GE(r.x0, 0);
        // The picture is four rows square, a row in from the left, between
        // two and six rows below the slider's top.
        const int cell = HEIGHT / 64, px0 = 2 * cell, px1 = 4 * cell, py0 = r.y0 + 7 * cell / 2, py1 = r.y0 + 11 * cell / 2;
        editor_tools.tile.value = 0;
        const std::vector<unsigned char> first = read_map();
        editor_tools.tile.value = 1;
        const std::vector<unsigned char> second = read_map();
        EXPECT_GT(count_differences(first, second, px0, py0, px1, py1), (px1 - px0) * (py1 - py0) / 2);
    }
    free_track();
    gl_caps = found;
    reset_start_options();
    options.editor = 1;
    ASSERT_EQ(load_track(), 1);
}


// The panel lies on a half-dark backdrop: the same ground is about half as
// bright under the panel as beside it, once the map is moved 60 pixels.
TEST_F(editor_panel_window, the_panel_darkens_the_map_beneath_it) {
    point_at(WIDTH - 40, HEIGHT / 2);
    const int x0 = 100, x1 = 140, y0 = HEIGHT - 40, y1 = HEIGHT - 5, shift = 60;
    ASSERT_LT(x1, 20 * HEIGHT / 64) << "within the panel";
    ASSERT_GT(editor_panel_hit_list[39]->y1, y1);
    const std::vector<unsigned char> under = read_map();
    editor_state.view_centre[0] -= (float)shift * get_editor_units_per_pixel();
    const std::vector<unsigned char> beside = read_map();
    const double dark = mean_brightness(under, x0, y0, x1, y1), light = mean_brightness(beside, x0 + shift, y0, x1 + shift, y1);
    ASSERT_GT(light, 20.0);
    EXPECT_NEAR(dark / light, 0.5, 0.1);
}

}  // namespace
