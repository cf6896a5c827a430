// Gates, billboards, statues and decals edited on a real track folder
// through the editor's presses, drags and keys: each edit marks the track
// as changed, and what is saved loads back the same.
#include "editor/decal_editing.h"
#include "editor/editor.h"
#include "editor/gradients.h"
#include "editor/object_editing.h"
#include "editor_fixture.h"

#include "core/start_options.h"
#include "race/line_library.h"
#include "race/gate_progress.h"
#include "tests/support/test_support.h"
#include "tests/support/track_files_fixture.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

namespace {

const int SIDE = 129;
const float PI_F = 3.14159265358979f;

std::string make_model(float size) {
    char text[256];
    snprintf(text, sizeof text, "TQ1\n32 1 1 1 1 3 1\n0 0 0 0 1 0 0 0\n%g 0 0 0 1 0 1 0\n0 0 %g 0 1 0 0 1\n0 1 2\n", size,
             size);
    return text;
}

// A flat 129 x 129 track, 1 ft per vertex, opened in the editor on a map of
// a quarter of a foot per pixel and handles of 1 ft (a pick radius of 0.5).
struct object_editing_test : track_files_test {
    void SetUp() override {
        track_files_test::SetUp();
        if (IsSkipped()) return;
        put("t/terrain.hf", "6 1 0 0\n:" + std::string(SIDE * SIDE * 2, '\0'));
        put("t/shadingx2.ppm", "P6\n129 129\n255\n" + std::string(SIDE * SIDE * 3, '\100'));
        put("t/texturelist", "grass.ppm\n");
        put("t/tilemap", std::string(64 * 64, '\0'));
        put_picture("grass.ppm");
        put_picture("t/tree.ppm");
        put_picture("t/mud.ppm");
        put_picture("t/tyre.ppm");
        put("t/a.tq", make_model(1));
        put("t/b.tq", make_model(2));
        put("t/timing_gates", "checkpoints:\n10 [40 0 40] [0 0 1]\n8 [90 0 90] [1 0 0]\n"
                              "firstlap: 0 1 100000 1 0\nnormallap: 0 1 0 1\n");
        put("t/billboards", "[30 2 30] 24 6 @t/tree.ppm\n[100 0 20] 4 6 #ff8000#@t/tree.ppm\n");
        put("t/statues", "[20 0 100] 0.5 @t/a.tq null null\n[30 0 100] -7 @t/a.tq null null\n"
                         "[60 0 100] 3.25 @t/a.tq null null\n[70 0 110] 1 @t/a.tq null null\n");
        put("t/decals", "[50 50] 0 4 1 @t/mud.ppm\n[60 50] 0 4 1 @t/mud.ppm\n[70 50] 0 4 1 @t/tyre.ppm\n");
        reset_editor_tools();
        load();
    }
    void TearDown() override {
        free_track();
        reset_start_options();
        reset_editor_tools();
        track_files_test::TearDown();
    }
    void load() {
        free_track();
        options.editor = 1;
        install_editor_hooks();
        window_width = window_height = 256;
        bind_editor_test_keys();
        editor_tools.zoom.value = 1;
        ASSERT_EQ(load_track(), 1);
        ASSERT_TRUE(is_editor_running());
    }
    // The pixel nearest over world (x, z), the view centred on the track.
    void point(float x, float z) {
        editor_state.view_centre[0] = editor_state.view_centre[1] = 64;
        mouse_x = 128 + (int)lroundf((x - 64) * 4);
        mouse_y = 128 + (int)lroundf((z - 64) * 4);
    }
    void press_at(float x, float z) {
        point(x, z);
        handle_editor_key(0x2000, 1);
    }
    void drag_to(float x, float z) {
        point(x, z);
        apply_editor_tool();
    }
    void release() { handle_editor_key(0x2000, 0); }
    void key(int code) { handle_editor_key(code, 1); }
    // Saved and loaded again; 1 when the save went through.
    int save_and_reload() {
        int saved = save_track_edits();
        load();
        return saved;
    }
    statue& get_statue(int i) { return *(statue*)get_vector_item(&track.statues, i); }
    billboard& get_billboard(int i) { return *(billboard*)get_vector_item(&track.billboards, i); }
    decal& get_decal(int i) { return *(decal*)get_vector_item(&terrain_ptr->decals, i); }
    int statue_index(int own) { return track.first_editable_statue + own; }
    int billboard_index(int own) { return track.first_editable_billboard + own; }
    void expect_edited() {
        EXPECT_EQ(terrain_ptr->change_flags, 7);
        terrain_ptr->change_flags = 0;
    }
};

TEST_F(object_editing_test, gates_move_and_take_their_radius_and_direction_from_the_handle) {
    set_editor_mode(TIMING_GATE_MODE);
    const struct {
        const char* name;
        float x, z;
        int selected, drag_state;
    } PICKS[] = {
        {"the position", 40, 40, 0, 1},
        {"the radius handle", 40, 50, 0, 2},
        {"inside, on the front", 43, 45, 0, 0},
        {"inside, on the back", 43, 36, -1, 0},
        {"the second gate's front", 95, 91, 1, 0},
    };
    for (const auto& c : PICKS) {
        SCOPED_TRACE(c.name);
        press_at(c.x, c.z);
        release();
        EXPECT_EQ(editor_state.selected_gate, c.selected);
        EXPECT_EQ(editor_state.drag_state, c.drag_state);
    }
    terrain_ptr->change_flags = 0;
    press_at(40, 50);   // the radius handle, dragged 12 ft off the position along +x
    drag_to(52, 40);
    release();
    const checkpoint& g = track.checkpoints[0];
    EXPECT_FLOAT_EQ(g.radius, 12);
    EXPECT_FLOAT_EQ(g.direction[0], 12);
    EXPECT_FLOAT_EQ(g.direction[1], 0);
    EXPECT_FLOAT_EQ(g.direction[2], 0);
    expect_edited();
    press_at(40, 40);
    drag_to(20, 70);
    release();
    EXPECT_FLOAT_EQ(track.checkpoints[0].position[0], 20);
    EXPECT_FLOAT_EQ(track.checkpoints[0].position[2], 70);
    expect_edited();

    // A server's track refuses the drag.
    terrain_ptr->locked = 1;
    press_at(20, 70);
    drag_to(30, 30);
    release();
    terrain_ptr->locked = 0;
    EXPECT_FLOAT_EQ(track.checkpoints[0].position[0], 20);
    EXPECT_EQ(terrain_ptr->change_flags, 0);

    ASSERT_EQ(save_and_reload(), 1);
    EXPECT_FLOAT_EQ(track.checkpoints[0].position[0], 20);
    EXPECT_FLOAT_EQ(track.checkpoints[0].position[2], 70);
    EXPECT_FLOAT_EQ(track.checkpoints[0].radius, 12);
    EXPECT_FLOAT_EQ(track.checkpoints[0].direction[0], 12);
    EXPECT_FLOAT_EQ(track.checkpoints[1].radius, 8);
}

TEST_F(object_editing_test, switch_points_follow_every_lap_entry_of_the_gate) {
    const struct {
        int gate;
        const char* text;
    } STATES[] = {{0, "Switch Point: Mixed"}, {1, "Switch Point: Yes"}, {2, "Gate not referenced"}};
    for (const auto& c : STATES) EXPECT_STREQ(get_switch_point_text(c.gate), c.text);
    set_switch_point(0, 0);
    expect_edited();
    EXPECT_STREQ(get_switch_point_text(0), "Switch Point: No");
    set_switch_point(0, 1);
    EXPECT_STREQ(get_switch_point_text(0), "Switch Point: Yes");
    set_switch_point(1, 0);
    ASSERT_EQ(save_and_reload(), 1);
    EXPECT_STREQ(get_switch_point_text(0), "Switch Point: Yes");
    EXPECT_STREQ(get_switch_point_text(1), "Switch Point: No");
}

// A lines file of 4 + 4 sections with one line in the first section.
const char LINES_FILE[] = "ct03 8\n1\n2 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 0\n[5 6 7] 8 0\n"
                          "0\n0\n0\n0\n0\n0\n0\n";

int count_lines_in(int section) {
    const learned_line* lines = get_library_section(section);
    int n = 0;
    for (int i = 0; lines && i < LINES_PER_SECTION; i++) n += lines[i].point_count > 0;
    return n;
}

// The laps' sections follow the switch points at once, as loading the track
// again gives them, and so do the robots' learned lines: the loaded skill's
// lines file is used while it fits the sections.
TEST_F(object_editing_test, switch_points_resection_the_laps_and_the_learned_lines) {
    put("t/timing_gates", "checkpoints:\n10 [40 0 40] [0 0 1]\n8 [90 0 90] [1 0 0]\n6 [20 0 90] [0 0 -1]\n"
                          "firstlap: 0 1 2 0 1 2\nnormallap: 0 1 2 0 1 2\n");
    put("t/lines_novice", LINES_FILE);
    load();
    loaded_lines_skill = 0;   // as after a race reset for novices
    const struct {
        const char* name;
        int gate, is_switch_point;
        int first, normal, lines_in_first;
    } STEPS[] = {
        {"gate 2 no longer ends sections: the file fits", 2, 0, 4, 4, 1},
        {"two switch points a lap are too few: no laps at all", 1, 0, 0, 0, 0},
        {"gate 1 ends sections again", 1, 1, 4, 4, 1},
        {"six a lap: the file no longer fits", 2, 1, 6, 6, 0},
    };
    for (const auto& c : STEPS) {
        SCOPED_TRACE(c.name);
        set_switch_point(c.gate, c.is_switch_point);
        EXPECT_EQ(track.first_lap_sections, c.first);
        EXPECT_EQ(track.normal_lap_sections, c.normal);
        EXPECT_EQ(get_library_section_count(), c.first + c.normal);
        EXPECT_EQ(has_timing_gates(), c.first > 0);
        EXPECT_EQ(count_lines_in(0), c.lines_in_first);
        ASSERT_EQ(save_and_reload(), 1);
        EXPECT_EQ(track.first_lap_sections, c.first) << "as the saved track loads";
        EXPECT_EQ(track.normal_lap_sections, c.normal);
        EXPECT_EQ(track.gate_count, c.first > 0 ? 3 : 0);
    }

    // While learning, what was learned under the old sections goes to the
    // file before they change, and the empty library of sections that the
    // file does not fit never replaces it.
    options.learn_lines = 1;
    set_switch_point(2, 0);
    ASSERT_EQ(count_lines_in(0), 1);
    const path_point learned[2] = {{9, 0, 1, 0, 0}, {2, 0, 3, 0, 0}};
    ASSERT_EQ(set_line_points(&get_library_section(3)[0], learned, 2), 1);
    set_switch_point(2, 1);
    EXPECT_EQ(get_library_section_count(), 12);
    EXPECT_EQ(count_lines_in(3), 0);
    EXPECT_EQ(read_whole_file(folder + "lines_novice").substr(0, 9), "ct03 8\n1\n");
    set_switch_point(2, 0);
    EXPECT_EQ(count_lines_in(0), 1);
    ASSERT_EQ(count_lines_in(3), 1) << "the learned line came back from the file";
    EXPECT_EQ(get_line_points(&get_library_section(3)[0])[0].x, 9.0f);
    clear_line_library();
    loaded_lines_skill = -1;
}

TEST_F(object_editing_test, a_billboard_trail_lays_one_quad_width_apart_and_deletes_mark_the_track) {
    set_editor_mode(BILLBOARDS_MODE);
    const int first = billboard_index(0), count = track.billboards.count;
    press_at(30, 30);   // picks the 24 ft wide tree
    release();
    EXPECT_EQ(editor_state.selected_billboard, first);
    EXPECT_EQ(editor_tools.billboard_height.value, 2);
    EXPECT_EQ(track.billboards.count, count);

    terrain_ptr->change_flags = 0;
    press_at(30, 60);   // no billboard here: a copy of the selected one
    ASSERT_EQ(track.billboards.count, count + 1);
    expect_edited();
    const struct {
        float z;
        int placed;
    } TRAIL[] = {{83, 0}, {84, 1}, {100, 0}, {108, 1}};
    int expected = count + 1;
    for (const auto& c : TRAIL) {
        SCOPED_TRACE(c.z);
        drag_to(30, c.z);
        expected += c.placed;
        EXPECT_EQ(track.billboards.count, expected);
    }
    release();
    const billboard& last = get_billboard(track.billboards.count - 1);
    EXPECT_FLOAT_EQ(last.z, 108);
    EXPECT_FLOAT_EQ(last.width, 24);
    EXPECT_FLOAT_EQ(last.y_offset, 2);

    // The tinted one passes its tint on; one made by the loader is never deleted.
    press_at(100, 20);
    release();
    press_at(110, 40);
    release();
    EXPECT_EQ(get_billboard(track.billboards.count - 1).tint[1], 0x80);
    point(0, 0);
    ASSERT_LT(0, track.first_editable_billboard);
    get_billboard(0).x = get_billboard(0).z = 0;
    terrain_ptr->change_flags = 0;
    const int before = track.billboards.count;
    key('x');
    EXPECT_EQ(track.billboards.count, before);
    point(30, 84);
    key(127);
    EXPECT_EQ(track.billboards.count, before - 1);
    expect_edited();

    ASSERT_EQ(save_and_reload(), 1);
    ASSERT_EQ(track.billboards.count - track.first_editable_billboard, 5);
    EXPECT_FLOAT_EQ(get_billboard(billboard_index(3)).z, 108);
    EXPECT_EQ(get_billboard(billboard_index(4)).tint[1], 0x80);
}

// A trail keeps a quad's width from the billboard laid last and from every
// other: it passes by the orange tree without laying one beside it.
TEST_F(object_editing_test, a_billboard_trail_keeps_a_quad_width_from_every_billboard) {
    set_editor_mode(BILLBOARDS_MODE);
    press_at(30, 30);   // picks the 24 ft wide tree
    release();
    press_at(30, 60);
    const int first = track.billboards.count;
    ASSERT_EQ(get_billboard(first - 1).z, 60);
    const struct {
        const char* name;
        float       x, z;
        int         laid;
    } TRAIL[] = {
        {"20 ft from the orange tree, far from the last laid", 90, 38, 0},
        {"clear of every billboard", 70, 45, 1},
        {"19 ft from the one just laid", 85, 57, 0},
        {"25 ft from it and 32 ft from the orange tree", 94, 52, 1},
    };
    int expected = first;
    for (const auto& c : TRAIL) {
        SCOPED_TRACE(c.name);
        drag_to(c.x, c.z);
        expected += c.laid;
        ASSERT_EQ(track.billboards.count, expected);
        const billboard& last = get_billboard(expected - 1);
        if (c.laid) {
            EXPECT_FLOAT_EQ(last.x, c.x);
            EXPECT_FLOAT_EQ(last.z, c.z);
        }
    }
    release();
}

TEST_F(object_editing_test, statues_move_turn_copy_delete_and_space_evenly) {
    set_editor_mode(STATUES_MODE);
    const int a = statue_index(0);
    terrain_ptr->change_flags = 0;
    press_at(20, 100);
    EXPECT_EQ(editor_state.selected_statue, a);
    EXPECT_EQ(editor_state.drag_state, 1);
    drag_to(25, 90);
    release();
    EXPECT_FLOAT_EQ(get_statue(a).x, 25);
    EXPECT_FLOAT_EQ(get_statue(a).z, 90);
    expect_edited();

    // The rotation handle lies 4 handle sizes behind the heading; dragged
    // due south of the statue it turns it to face north (heading pi).
    float handle[2];
    get_statue_handle(a, handle);
    press_at(handle[0], handle[1]);
    EXPECT_EQ(editor_state.drag_state, 2);
    drag_to(25, 100);
    release();
    EXPECT_NEAR(fabsf(get_statue(a).angle), PI_F, 1e-5f);
    expect_edited();

    const struct {
        const char* name;
        int own;
        float heading, expected;
    } TURNS[] = {
        {"unrotated stays", 2, 0.0f, 3.25f},
        {"upright stays upright", 1, 0.0f, -4 * PI_F},
        {"wrapped into -pi .. pi", 3, 7.0f, 7.0f - 2 * PI_F},
    };
    for (const auto& c : TURNS) {
        SCOPED_TRACE(c.name);
        set_statue_heading(statue_index(c.own), c.heading);
        EXPECT_NEAR(get_statue(statue_index(c.own)).angle, c.expected, 1e-5f);
    }

    editor_state.selected_statue = a;
    const int count = track.statues.count;
    point(50, 120);
    key('d');
    ASSERT_EQ(track.statues.count, count + 1);
    EXPECT_EQ(editor_state.selected_statue, a);
    EXPECT_EQ(get_statue(count).model, get_statue(a).model);
    EXPECT_NEAR(get_statue(count).angle, get_statue(a).angle, 1e-6f);
    expect_edited();
    terrain_ptr->locked = 1;
    key('d');
    terrain_ptr->locked = 0;
    EXPECT_EQ(track.statues.count, count + 1);

    // From the third-last statue on: the one between goes to the midpoint.
    editor_state.selected_statue = count - 2;
    key('i');
    EXPECT_FLOAT_EQ(get_statue(count - 1).x, 0.5f * (get_statue(count - 2).x + 50));
    EXPECT_FLOAT_EQ(get_statue(count - 1).z, 0.5f * (get_statue(count - 2).z + 120));
    expect_edited();
    // A statue of another model between them stops it.
    get_statue(count - 1).model = nullptr;
    const float x_before = get_statue(count - 1).x;
    editor_state.selected_statue = a;
    key('i');
    EXPECT_STREQ(editor_state.editor_status, "Bad match for interpolate!");
    EXPECT_EQ(get_statue(count - 1).x, x_before);
    get_statue(count - 1).model = get_statue(a).model;

    point(30, 100);
    key('x');
    EXPECT_EQ(track.statues.count, count);
    expect_edited();

    ASSERT_EQ(save_and_reload(), 1);
    ASSERT_EQ(track.statues.count - track.first_editable_statue, 4);
    EXPECT_FLOAT_EQ(get_statue(statue_index(0)).x, 25);
    EXPECT_NEAR(fabsf(get_statue(statue_index(0)).angle), PI_F, 1e-5f);
    EXPECT_FLOAT_EQ(get_statue(statue_index(3)).x, 50);
}

TEST_F(object_editing_test, decals_place_move_turn_group_and_keep_their_order) {
    set_editor_mode(DECALS_MODE);
    ASSERT_EQ(terrain_ptr->decals.count, 3);
    const decal mud = get_decal(0);

    // 'd' with "Copy" stamps a copy one spacing (0.75 x 4 ft) toward the
    // mouse, "Over Current": after the run of mud, before the tyre mark.
    editor_tools.orientation.selected = 0;
    editor_state.current_decal = 0;
    point(50, 60);
    key('d');
    ASSERT_EQ(terrain_ptr->decals.count, 4);
    EXPECT_EQ(editor_state.current_decal, 2);
    EXPECT_FLOAT_EQ(get_decal(2).x, 50);
    EXPECT_FLOAT_EQ(get_decal(2).z, 53);
    EXPECT_EQ(get_decal(2).texture, mud.texture);
    EXPECT_FLOAT_EQ(get_decal(3).x, 70);
    // With the mouse on the decal there is no direction: the step follows
    // its heading instead of giving a position of no number.
    point(50, 53);
    key('d');
    ASSERT_EQ(editor_state.current_decal, 3);
    EXPECT_TRUE(isfinite(get_decal(3).x) && isfinite(get_decal(3).z));
    EXPECT_FLOAT_EQ(get_decal(3).z, 56);
    expect_edited();

    // Picking the tyre mark (index 4 now) makes it current and empties the
    // selection; 'm' on the mud at (60, 50) selects it, and moving the
    // tyre mark carries it along.
    press_at(70, 50);
    release();
    EXPECT_EQ(editor_state.current_decal, 4);
    point(60, 50);
    key('m');
    ASSERT_EQ(editor_state.decal_selection.count, 1);
    EXPECT_EQ(((int*)editor_state.decal_selection.items)[0], 1);
    key('m');
    EXPECT_EQ(editor_state.decal_selection.count, 0);
    key('m');
    press_at(70, 50);
    drag_to(75, 60);
    release();
    EXPECT_EQ(editor_state.decal_selection.count, 1);
    EXPECT_FLOAT_EQ(get_decal(4).x, 75);
    EXPECT_FLOAT_EQ(get_decal(1).x, 65);
    EXPECT_FLOAT_EQ(get_decal(1).z, 60);

    // '}' then '{' spread and gather the selection back.
    key('}');
    EXPECT_NEAR(get_decal(1).x, 75 - 10 * 1.0666667f, 1e-4f);
    key('{');
    EXPECT_NEAR(get_decal(1).x, 65, 1e-4f);

    // Turning by the handle turns the selection about the current decal.
    press_at(75, 56);
    EXPECT_EQ(editor_state.drag_state, 2);
    drag_to(85, 60);   // east of it: the heading points west
    release();
    EXPECT_NEAR(get_decal(4).angle, -PI_F / 2, 1e-5f);
    EXPECT_NEAR(get_decal(1).angle, -PI_F / 2, 1e-5f);
    EXPECT_NEAR(get_decal(1).x, 75, 1e-4f);
    EXPECT_NEAR(get_decal(1).z, 50, 1e-4f);

    // "Bottom" puts the next decal first and everything else moves up.
    editor_state.decal_selection.count = 0;
    editor_tools.level.selected = 3;
    point(20, 20);
    key('d');
    ASSERT_EQ(terrain_ptr->decals.count, 6);
    EXPECT_EQ(editor_state.current_decal, 0);
    EXPECT_FLOAT_EQ(get_decal(5).x, 75);
    EXPECT_EQ(get_decal(0).texture, get_decal(5).texture);

    // Deleting the current decal makes the last one with its picture current.
    point(get_decal(0).x, get_decal(0).z);
    key('x');
    ASSERT_EQ(terrain_ptr->decals.count, 5);
    EXPECT_EQ(editor_state.current_decal, 4);
    expect_edited();

    std::vector<decal> saved(terrain_ptr->decals.count);
    for (size_t i = 0; i < saved.size(); i++) saved[i] = get_decal((int)i);
    ASSERT_EQ(save_and_reload(), 1);
    ASSERT_EQ(terrain_ptr->decals.count, (int)saved.size());
    for (size_t i = 0; i < saved.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(get_decal((int)i).x, saved[i].x, 1e-4f);
        EXPECT_NEAR(get_decal((int)i).z, saved[i].z, 1e-4f);
        EXPECT_NEAR(get_decal((int)i).angle, saved[i].angle, 1e-5f);
        EXPECT_EQ(get_decal((int)i).texture, saved[i].texture);
    }
}

// Snap to Gradient puts the selected statue on the gradient's line or on the
// circle round its start at the nearest profile distance, whichever is the
// shorter move (the circle on a tie), heading along it. The gradient runs
// from (20, 20) toward +x with points at 0, 25 and 60 ft.
TEST_F(object_editing_test, snap_to_gradient_takes_the_shorter_move) {
    const int a = statue_index(0);
    editor_state.selected_statue = a;
    point(50, 50);
    add_gradient();
    gradient* g = get_selected_gradient();
    ASSERT_NE(g, nullptr);
    g->start[0] = g->start[1] = 20, g->end[0] = 80, g->end[1] = 20;
    g->points.count = g->segment_types.count = 0;
    for (float d : {0.0f, 25.0f, 60.0f}) append_profile_point(g, d, 0, 0);
    const struct {
        const char* name;
        float px, pz;             // the statue from the start
        float x, z, heading;      // where it goes
    } CASES[] = {
        {"nearer the line", 42.5f, 1, 62.5f, 20, -PI_F / 2},
        {"nearer the circle of 25 ft", 24, 3, 20 + 24 * 25 / hypotf(24, 3), 20 + 3 * 25 / hypotf(24, 3), atan2f(-3, 24)},
        {"as far from both: the circle", 35, 12, 20 + 35 * 25.0f / 37, 20 + 12 * 25.0f / 37, atan2f(-12, 35)},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        statue& s = get_statue(a);
        s.x = 20 + c.px, s.z = 20 + c.pz, s.angle = 0.5f, s.y_offset = 3;
        terrain_ptr->change_flags = 0;
        snap_statue_to_gradient();
        EXPECT_NEAR(get_statue(a).x, c.x, 1e-4f);
        EXPECT_NEAR(get_statue(a).z, c.z, 1e-4f);
        EXPECT_NEAR(get_statue(a).angle, c.heading, 1e-5f);
        EXPECT_EQ(get_statue(a).y_offset, 0.0f);
        expect_edited();
    }
    // A server's track, or nothing selected: the statue stays.
    const struct {
        const char* name;
        int locked, statue, gradient;
    } REFUSED[] = {{"locked", 1, a, 0}, {"no statue", 0, -1, 0}, {"no gradient", 0, a, -1}};
    for (const auto& c : REFUSED) {
        SCOPED_TRACE(c.name);
        get_statue(a).x = 50;
        terrain_ptr->locked = c.locked;
        editor_state.selected_statue = c.statue;
        editor_state.selected_gradient = c.gradient;
        terrain_ptr->change_flags = 0;
        snap_statue_to_gradient();
        terrain_ptr->locked = 0;
        EXPECT_EQ(get_statue(a).x, 50.0f);
        EXPECT_EQ(terrain_ptr->change_flags, 0);
    }
}

// The panel's settings act on what is selected: "Height" lifts the selected
// billboard, "Segment Type" retypes the selected profile point, the switch
// point buttons rewrite every lap entry of the selected gate, and the
// panel's background does nothing.
TEST_F(object_editing_test, panel_settings_write_into_the_selected_objects) {
    set_editor_mode(BILLBOARDS_MODE);
    editor_state.selected_billboard = billboard_index(0);
    editor_tools.billboard_height.value = 2;
    terrain_ptr->change_flags = 0;
    editor_state.hovered_widget = 23;   // "Height"
    click_editor_panel(ui_keys.right);
    EXPECT_FLOAT_EQ(get_billboard(billboard_index(0)).y_offset, 2.25f);
    EXPECT_FLOAT_EQ(get_billboard(billboard_index(0)).y, 2.25f);
    expect_edited();

    set_editor_mode(GRADIENT_EDIT_MODE);
    point(50, 50);
    add_gradient();
    editor_state.selected_point = 1;
    editor_tools.segment_type.selected = 0;
    terrain_ptr->change_flags = 0;
    editor_state.hovered_widget = 26;   // "Segment Type"
    click_editor_panel(ui_keys.right);
    EXPECT_EQ(*(unsigned char*)get_vector_item(&get_selected_gradient()->segment_types, 1), CURVE_SEGMENT);
    expect_edited();
    editor_state.selected_point = -1;
    click_editor_panel(ui_keys.right);
    EXPECT_EQ(*(unsigned char*)get_vector_item(&get_selected_gradient()->segment_types, 1), CURVE_SEGMENT);
    EXPECT_EQ(terrain_ptr->change_flags, 0) << "no point selected: nothing to retype";

    set_editor_mode(TIMING_GATE_MODE);
    editor_state.selected_gate = 0;
    const struct {
        int widget;
        const char* text;
    } SWITCHES[] = {{31, "Switch Point: No"}, {30, "Switch Point: Yes"}};
    for (const auto& c : SWITCHES) {
        SCOPED_TRACE(c.widget);
        editor_state.hovered_widget = c.widget;
        click_editor_panel(' ');
        EXPECT_STREQ(get_switch_point_text(0), c.text);
        expect_edited();
    }
    editor_state.hovered_widget = 39;   // the background
    click_editor_panel(' ');
    EXPECT_EQ(terrain_ptr->change_flags, 0);
    EXPECT_EQ(editor_state.editor_mode, TIMING_GATE_MODE);
}

// A press off every decal places a copy of the current one; held and
// dragged it lays a trail, a new decal each time the mouse is more than
// "Spacing" (0.75) times the first extent (4 ft) from the last one.
TEST_F(object_editing_test, a_decal_trail_lays_a_decal_every_three_feet) {
    set_editor_mode(DECALS_MODE);
    editor_state.current_decal = 0;
    press_at(20, 20);
    ASSERT_EQ(terrain_ptr->decals.count, 4);
    EXPECT_EQ(editor_state.drag_state, 0);
    const struct {
        float z;
        int count;
    } TRAIL[] = {{22.75f, 4}, {23.25f, 5}, {26, 5}, {26.5f, 6}};
    for (const auto& c : TRAIL) {
        SCOPED_TRACE(c.z);
        drag_to(20, c.z);
        EXPECT_EQ(terrain_ptr->decals.count, c.count);
        const decal& current = get_decal(editor_state.current_decal);
        EXPECT_FLOAT_EQ(current.z, c.count == 4 ? 20.0f : c.count == 5 ? 23.25f : 26.5f);
    }
    release();
    // "Flow": each new decal heads from the mouse toward the one before it.
    EXPECT_NEAR(fabsf(get_decal(editor_state.current_decal).angle), PI_F, 1e-5f);
}

// 'M' adds every decal but the current one whose centre or rotation handle
// (4 ft behind it) lies within the brush radius; again it adds nothing new,
// and 'm' on a selected decal takes it out.
TEST_F(object_editing_test, decals_within_the_brush_join_the_selection) {
    set_editor_mode(DECALS_MODE);
    editor_state.current_decal = 0;
    editor_tools.radius.value = 10 / get_editor_units_per_pixel();   // 10 ft
    auto selection = [] {
        return std::vector<int>((int*)editor_state.decal_selection.items,
                                (int*)editor_state.decal_selection.items + editor_state.decal_selection.count);
    };
    point(62, 50);
    key('M');
    EXPECT_EQ(selection(), (std::vector<int>{1, 2}));
    key('M');
    EXPECT_EQ(selection(), (std::vector<int>{1, 2}));
    point(60, 50);
    key('m');
    EXPECT_EQ(selection(), (std::vector<int>{2}));
    editor_state.decal_selection.count = 0;
    point(70, 37);   // 9 ft from the tyre mark's handle at (70, 46), 13 from its centre
    key('M');
    EXPECT_EQ(selection(), (std::vector<int>{2}));
}

// "Uphill" turns a new decal to head down the slope; on flat ground there
// is no slope and the heading is drawn at random.
TEST_F(object_editing_test, uphill_decals_head_down_the_slope) {
    set_editor_mode(DECALS_MODE);
    editor_tools.orientation.selected = 4;   // "Uphill"
    editor_tools.level.selected = 0;         // "Top": each new decal goes last
    terrain* t = terrain_ptr;
    for (int z = 0; z < SIDE; z++)
        for (int x = 0; x < SIDE; x++) t->heights[z * SIDE + x] = -0.5f * (float)x;   // falling toward +x
    editor_state.current_decal = 0;
    press_at(20, 20);
    release();
    const decal& placed = get_decal(t->decals.count - 1);
    EXPECT_NEAR(placed.angle, PI_F / 2, 1e-5f);
    EXPECT_NEAR(placed.sine, 1.0f, 1e-5f);

    for (int i = 0; i < SIDE * SIDE; i++) t->heights[i] = 0;
    std::vector<float> angles;
    for (int i = 0; i < 4; i++) {
        press_at(20, 30 + 10 * (float)i);
        release();
        const decal& d = get_decal(t->decals.count - 1);
        EXPECT_TRUE(d.angle >= -PI_F && d.angle <= PI_F) << d.angle;
        EXPECT_NEAR(d.sine, sinf(d.angle), 1e-6f);
        angles.push_back(d.angle);
    }
    EXPECT_TRUE(angles[0] != angles[1] || angles[1] != angles[2] || angles[2] != angles[3]) << "not drawn at random";
}

}  // namespace
