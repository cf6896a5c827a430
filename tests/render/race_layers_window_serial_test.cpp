// The overlays and the HUD drawn into a real GL window (Xvfb in the test
// runs): text lands where get_text_width says, the lines beside a results
// table start 19.5 units in, and the map hangs from the top-right corner at
// the size map_scale asks for, with or without a rider.
#include <GL/gl.h>
#include <math.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "core/data_folders.h"
#include "core/message_log.h"
#include "core/setting_rows.h"
#include "core/start_options.h"
#include "gfx/font.h"
#include "platform/korl_window.h"
#include "race/race_state.h"
#include "render/hud.h"
#include "render/race_board.h"
#include "render/view.h"
#include "sim/rider_slot.h"
#include "tests/support/font_pictures.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/test_support.h"
#include "track/terrain.h"
#include "track/track.h"
#include <ode/ode.h>

namespace {

const int WIDTH = 640, HEIGHT = 480;
const char* const PRINTABLE = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

class race_layers_window : public testing::Test {
  protected:
    static korl_window* window;

    static void SetUpTestSuite() {
        const char* display = getenv("DISPLAY");
        if (!display || !display[0]) return;
        window = korl_open_gl_window("skarvo race layers test", WIDTH, HEIGHT, 32, 0, 16, 0, 0);
        if (!window || !korl_begin_frame(window)) return;
        const std::string folder = make_test_folder("race_layers_window");
        write_whole_file(folder + "data/font.png", encode_t7(make_font_picture(PRINTABLE, 47, 16)));
        write_whole_file(folder + "home/Skarvo/readme", "");
        setenv("XDG_DATA_HOME", (folder + "home").c_str(), 1);
        setenv("KV_HOME", (folder + "data").c_str(), 1);
        free_data_folders();
        load_fonts();
    }
    static void TearDownTestSuite() {
        if (!window) return;
        korl_end_frame(window);
        free_fonts();
        free_data_folders();
        korl_close_gl_window(window);
        window = nullptr;
    }

    void SetUp() override {
        if (!window) GTEST_SKIP() << "no OpenGL window";
        ASSERT_NE(main_font.texture, 0u);
        set_projection(WIDTH, HEIGHT, 90.0f);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        clear_message_ring();
        memset(&race_state, 0, sizeof race_state);
        running_count = final_count = race_over = 0;
        options.draw_fps = 0;
        track.track_long_name = nullptr;
        track.map_texture = 0;
    }
    void TearDown() override {
        clear_message_ring();
        options.draw_fps = 0;
        running_count = 0;
        track.first_lap_length = track.normal_lap_length = 0;
        track.track_long_name = nullptr;
        track.map_texture = 0;
        map_scale = 1.0f;
        memset(&race_state, 0, sizeof race_state);
    }

    static bool is_lit(int x, int y_from_top) {
        unsigned char p[4] = {};
        glReadPixels(x, HEIGHT - 1 - y_from_top, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return p[0] > 64 || p[1] > 64 || p[2] > 64;
    }
    // The first and last lit columns of a pixel row from x on; -1 when none.
    static void find_lit_run(int row, int from, int* first, int* last) {
        *first = *last = -1;
        for (int x = from; x < WIDTH; x++)
            if (is_lit(x, row)) {
                if (*first < 0) *first = x;
                *last = x;
            }
    }
    // Slot 0 as a local rider whose only body is a bare frame at (x, 0, z).
    static rider_slot* place_local_rider(dWorldID world, double x, double z) {
        rider_slot* rider = get_rider_slot_record(0);
        memset(rider, 0, sizeof *rider);
        rider->bodies[FRAME_BODY] = dBodyCreate(world);
        dBodySetPosition(rider->bodies[FRAME_BODY], x, 0.0, z);
        rider_slots[0] = rider;
        rider_slot_kinds[0] = LOCAL_RIDER;
        return rider;
    }
};
korl_window* race_layers_window::window;

TEST_F(race_layers_window, lines_beside_the_results_table_start_19_and_a_half_rows_in) {
    const float row = HEIGHT / (float)OVERLAY_ROWS;   // pixels per overlay row
    const int middle_of_top_row = (int)(row / 2);
    options.draw_fps = 1;
    struct table_case {
        const char* name;
        bool table;
        float left;   // rows
    } cases[] = {{"no table", false, 0.0f}, {"with the table", true, 19.5f}};
    for (const table_case& c : cases) {
        SCOPED_TRACE(c.name);
        glClear(GL_COLOR_BUFFER_BIT);
        running_count = 0;
        track.first_lap_length = track.normal_lap_length = 0;
        rider_slot* rider = get_rider_slot_record(0);
        memset(rider, 0, sizeof *rider);
        if (c.table) {
            track.first_lap_length = track.normal_lap_length = 1;
            rider->finished = 1;
            strcpy(rider->number_text, "5");
            rider_slots[0] = rider;
            running_order[0] = {0, 0, 0};
            running_count = 1;
        }
        longest_frame_interval = 0.02;
        draw_race_overlays(NO_SLOT);
        rider_slots[0] = nullptr;
        const float width = get_text_width("FPS - 50") * row;
        const int left = (int)(c.left * row);
        int first, last;
        // Past the title of the table, which ends well short of 16 rows.
        find_lit_run(middle_of_top_row, c.table ? (int)(16 * row) : 0, &first, &last);
        EXPECT_NEAR(first, left, 3);
        EXPECT_NEAR(last, left + width, 3);
    }
}

TEST_F(race_layers_window, the_newest_messages_follow_oldest_first) {
    const float row = HEIGHT / (float)OVERLAY_ROWS;
    message_lines = 4;
    log_message("WWWWWWWW");
    log_message("Wi");
    draw_race_overlays(NO_SLOT);
    struct line_case {
        int row;
        const char* text;
    } cases[] = {{0, "WWWWWWWW"}, {1, "Wi"}};
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.text);
        int first, last;
        find_lit_run((int)(row * (c.row + 0.5f)), 0, &first, &last);
        EXPECT_NEAR(first, 0, 3);
        EXPECT_NEAR(last, get_text_width(c.text) * row, 3);
    }
    int first, last;
    find_lit_run((int)(row * 2.5f), 0, &first, &last);
    EXPECT_EQ(first, -1);
}

TEST_F(race_layers_window, the_map_hangs_from_the_corner_at_its_scale_without_a_rider) {
    unsigned texture = 0;
    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    track.map_texture = texture;
    track.track_long_name = "WWWW";
    const float pixels_per_unit = (HEIGHT / 2.0f) / view_half_height;
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        map_scale = scale;
        glClear(GL_COLOR_BUFFER_BIT);
        race_state.current_tic = 0;
        draw_hud(NO_SLOT);
        const int side = (int)(MAP_UNIT * view_half_height * scale * pixels_per_unit);
        EXPECT_TRUE(is_lit(WIDTH - side + 3, 3));
        EXPECT_TRUE(is_lit(WIDTH - 3, side - 3));
        EXPECT_FALSE(is_lit(WIDTH - side - 3, side / 2));
        EXPECT_FALSE(is_lit(WIDTH - side / 2, side + 3));
        // The start text stands in the middle; no tachometer without a rider.
        int first, last;
        find_lit_run(HEIGHT / 2 - (int)(0.05f * pixels_per_unit), 0, &first, &last);
        const float half = get_text_width("WWWW") * 0.1f * pixels_per_unit / 2;
        EXPECT_NEAR(first, WIDTH / 2 - half, 3);
        EXPECT_NEAR(last, WIDTH / 2 + half, 3);
        EXPECT_FALSE(is_lit(WIDTH - 20, HEIGHT - 20));
    }
    glClear(GL_COLOR_BUFFER_BIT);
    race_state.current_tic = 3 * 128;   // the start text has gone by 3 s
    draw_hud(NO_SLOT);
    int first, last;
    find_lit_run(HEIGHT / 2 - (int)(0.05f * pixels_per_unit), 0, &first, &last);
    EXPECT_EQ(first, -1);
    glDeleteTextures(1, &texture);
}

// Angles run clockwise from straight up: a quarter band from 0 to pi/2
// covers the upper-right quadrant only, inner vertices transparent.
TEST_F(race_layers_window, arc_bands_run_clockwise_from_straight_up) {
    const float pixels_per_unit = (HEIGHT / 2.0f) / view_half_height;
    const float inner[4] = {1.0f, 1.0f, 1.0f, 1.0f}, outer[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glScalef(0.5f, 0.5f, 1.0f);
    draw_arc_band(0.0f, 1.5707963f, 0.5f, 1.0f, inner, outer);
    auto at = [&](float angle, float radius) {
        const float r = radius * 0.5f * pixels_per_unit;
        return is_lit(WIDTH / 2 + (int)(r * sinf(angle)), HEIGHT / 2 - (int)(r * cosf(angle)));
    };
    struct arc_case {
        float angle, radius;
        bool lit;
    } cases[] = {{0.785f, 0.75f, true},  {0.2f, 0.9f, true},    {1.4f, 0.6f, true},  {0.785f, 0.3f, false},
                 {0.785f, 1.2f, false},  {-0.785f, 0.75f, false}, {2.3f, 0.75f, false}};
    for (const arc_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << " " << c.radius);
        EXPECT_EQ(at(c.angle, c.radius), c.lit);
    }
}

// A rider a lap ahead one second behind: the strip along the bottom edge
// is one text line (1/30 of the window) high across the full width.
TEST_F(race_layers_window, the_lapping_strip_runs_along_the_bottom_edge) {
    track.first_lap_length = track.normal_lap_length = 2;
    const int tics[2][5] = {{50, 100, 150, 200, 428}, {100, 200, 300}};
    const int counts[2] = {5, 3};
    for (int slot = 0; slot < 2; slot++) {
        rider_slot* rider = get_rider_slot_record(slot);
        memset(rider, 0, sizeof *rider);
        create_vector(&rider->gate_tics, (int)sizeof(int));
        for (int i = 0; i < counts[slot]; i++) append_vector(&rider->gate_tics, &tics[slot][i]);
        rider->gates_passed = counts[slot];
        strcpy(rider->number_text, slot ? "55" : "10");
        rider_slots[slot] = rider;
        running_order[slot] = {slot, counts[slot], tics[slot][counts[slot] - 1]};
    }
    running_count = 2;
    glLoadIdentity();
    draw_race_board(1);
    const int strip = HEIGHT / 30;
    unsigned char p[4] = {};
    for (int x : {2, WIDTH / 4, WIDTH - 3}) {
        SCOPED_TRACE(x);
        glReadPixels(x, strip / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        EXPECT_NEAR(p[1], 64, 3);
        EXPECT_NEAR(p[2], 128, 3);
        glReadPixels(x, strip + 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        EXPECT_LT(p[2], 100);   // only the board's corner lies above it, not the strip
    }
    // The text in white, centred.
    char text[LAPPING_STRIP_SIZE];
    format_lapping_strip(1, text, sizeof text);
    ASSERT_STREQ(text, " 10 (1.0) ");
    const float half = get_text_width(text) * strip / 2.0f;
    unsigned char q[4] = {};
    int white_first = -1, white_last = -1;
    for (int x = 0; x < WIDTH; x++) {
        glReadPixels(x, strip / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, q);
        if (q[0] > 200) {
            if (white_first < 0) white_first = x;
            white_last = x;
        }
    }
    // The ink starts and ends a space in from the measured text.
    const float space = get_text_width(" ") * strip;
    EXPECT_NEAR(white_first, WIDTH / 2 - half + space, 3);
    EXPECT_NEAR(white_last, WIDTH / 2 + half - space, 3);
    for (int slot = 0; slot < 2; slot++) {
        free_vector(&rider_slots[slot]->gate_tics);
        rider_slots[slot] = nullptr;
    }
}

// A rider in the middle of the terrain: his black marker keeps its size in
// the window whatever map_scale, and the viewed rider's red arrow points the
// way the bike faces (its -z, up the map for an unturned bike).
TEST_F(race_layers_window, map_markers_keep_their_size_and_the_arrow_points_ahead) {
    unsigned texture = 0;
    const unsigned char white[4] = {255, 255, 255, 255};
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    track.map_texture = texture;
    race_state.current_tic = 3 * 128;   // past the start text
    const float saved_extent = terrain_ptr->extent;
    terrain_ptr->extent = 100.0f;
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    rider_slot* rider = place_local_rider(world, 50.0, 50.0);

    const float pixels_per_unit = (HEIGHT / 2.0f) / view_half_height;
    auto is_dark = [](int x, int y_from_top) {
        unsigned char p[4] = {};
        glReadPixels(x, HEIGHT - 1 - y_from_top, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return p[0] < 64 && p[1] < 64 && p[2] < 64;
    };
    for (float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        map_scale = scale;
        glClear(GL_COLOR_BUFFER_BIT);
        draw_hud(NO_SLOT);
        const float side = MAP_UNIT * view_half_height * scale * pixels_per_unit;
        const int cx = (int)(WIDTH - side / 2), cy = (int)(side / 2);
        int dark = 0;
        for (int x = cx - 20; x <= cx + 20; x++) dark += is_dark(x, cy);
        const float marker = 2 * 0.015625f * MAP_UNIT * view_half_height * pixels_per_unit;
        EXPECT_NEAR(dark, marker, 1.5f);
    }

    map_scale = 1.0f;
    glClear(GL_COLOR_BUFFER_BIT);
    draw_hud(0);
    const float side = MAP_UNIT * view_half_height * pixels_per_unit;
    const int cx = (int)(WIDTH - side / 2), cy = (int)(side / 2);
    int top = 1000, bottom = -1000;
    for (int y = cy - 12; y <= cy + 12; y++) {
        unsigned char p[4] = {};
        glReadPixels(cx, HEIGHT - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        if (p[0] > 200 && p[1] < 60 && p[2] < 60) {
            if (y - cy < top) top = y - cy;
            if (y - cy > bottom) bottom = y - cy;
        }
    }
    const float u = 0.0234375f * side;   // the red arrow: point u ahead, tail 2u behind
    EXPECT_NEAR(top, -u, 1.5f);
    EXPECT_NEAR(bottom, 2 * u, 1.5f);

    dBodyDestroy(rider->bodies[FRAME_BODY]);
    rider_slots[0] = nullptr;
    dWorldDestroy(world);
    dCloseODE();
    terrain_ptr->extent = saved_extent;
    glDeleteTextures(1, &texture);
}

// A bike leaning 20 degrees on flat ground: the lean arc darkens a band on
// one side of the window's middle, near the horizontal, only while the
// player's "Lean Indicator" choice is Yes.
TEST_F(race_layers_window, the_lean_arc_follows_its_setting) {
    build_test_terrain(2, 4.0f, nullptr);
    race_state.current_tic = 3 * 128;   // past the start text
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    rider_slot* rider = place_local_rider(world, 8.0, 8.0);
    const float lean = 0.35f;
    dMatrix3 turned;
    dRFromAxisAndAngle(turned, 0, 0, 1, lean);
    dBodySetRotation(rider->bodies[FRAME_BODY], turned);

    // Mid-arc, nine tenths out: the band is darkest at its outer edge.
    const float pixels_per_unit = (HEIGHT / 2.0f) / view_half_height;
    const float radius = 0.9f * 4 * TACH_UNIT * view_half_height * pixels_per_unit;
    const int dx = (int)(radius * cosf(lean / 2)), dy = (int)(radius * sinf(lean / 2));
    auto is_shaded = [](int x, int y_from_top) {
        unsigned char p[4] = {};
        glReadPixels(x, HEIGHT - 1 - y_from_top, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return p[0] < 230;
    };
    setting_choice choice = {"Lean Indicator", nullptr, 2, 1};
    struct arc_case { const char* name; const setting_choice* setting; int selected; int shaded_sides; };
    const arc_case CASES[] = {
        {"no setting record: the default", nullptr, 1, 1},
        {"Yes", &choice, 1, 1},
        {"No", &choice, 0, 0},
    };
    for (const arc_case& c : CASES) {
        SCOPED_TRACE(c.name);
        choice.selected = c.selected;
        lean_indicator_setting = c.setting;
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        draw_hud(0);
        const int sides = is_shaded(WIDTH / 2 - dx, HEIGHT / 2 - dy) + is_shaded(WIDTH / 2 + dx, HEIGHT / 2 - dy);
        EXPECT_EQ(sides, c.shaded_sides);
        // Below the horizontal the arc never reaches.
        EXPECT_FALSE(is_shaded(WIDTH / 2 - dx, HEIGHT / 2 + dy));
        EXPECT_FALSE(is_shaded(WIDTH / 2 + dx, HEIGHT / 2 + dy));
    }
    lean_indicator_setting = nullptr;
    glClearColor(0, 0, 0, 0);

    dBodyDestroy(rider->bodies[FRAME_BODY]);
    rider_slots[0] = nullptr;
    dWorldDestroy(world);
    dCloseODE();
    free_test_terrain();
}

}  // namespace
