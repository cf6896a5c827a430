// The editor's save on a real track folder and the "edinfo" file: what is
// saved loads back the same, and a save the disk refuses changes nothing.
#include "editor/editor.h"
#include "editor/gradients.h"
#include "editor_fixture.h"

#include "core/file_index.h"
#include "core/message_log.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/track.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <math.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// The grid is 2^(K+1) + 1 = 129 vertices a side and the tile map 2^K = 64 tiles a side, so 4096
// bytes. The leading 6 of the terrain.hf header that SetUp() writes is this K; change them
// together.
const int K = 6;
const int N = (1 << (K + 1)) + 1;

// One 16-bit sample per vertex, low byte first, row by row. Neighbours differ, so a shifted or
// swapped sample shows: x = 1, z = 0 gives 37 (bytes 37, 0) and x = 0, z = 1 gives 1031 (bytes 7,
// 4). From row 64 on the values wrap: 64 * 1031 = 65984 becomes 448.
std::string make_samples() {
    std::string out;
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) {
            int v = (x * 37 + z * 1031) % 65536;
            out += (char)(v & 255);
            out += (char)(v >> 8);
        }
    return out;
}

// A binary PPM whose colour bytes all equal fill, so an even grey.
std::string make_ppm(int width, int height, unsigned char fill) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string((size_t)width * height * 3, (char)fill);
}

// Every file the saved track's folder holds after a save. The refused-save test pairs these names
// with old contents by index and takes their number as the folder's full count, so a file added to
// the save must be added here too.
const char* const SAVED_FILES[] = {"billboards", "timing_gates", "terrain.hf", "terrain.png", "shading.ppm",
                                   "shadingx2.ppm", "tilemap", "statues", "edinfo"};

// The track starts out in the program folder, load() reads it and starts the editor on it, and a
// save goes to the home folder, where saved() looks. A later load() then gets the saved track,
// which is how the tests check a round trip.
struct editor_save_test : ::testing::Test {
    terrain* t = terrain_ptr;
    test_data_folders folders;

    void SetUp() override {
        // The folder is named after the running test, so the tests keep their files apart.
        folders = use_test_data_folders(make_test_folder(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        clear_message_ring();
        std::string track_folder = folders.program + "t/";
        write_whole_file(track_folder + "terrain.hf", "6 2 10 20\n:" + make_samples());
        write_whole_file(track_folder + "shadingx2.ppm", make_ppm(N, N, 100));
        write_whole_file(track_folder + "texturelist", "a.ppm\nb.ppm\n");
        write_whole_file(folders.program + "a.ppm", make_ppm(2, 2, 10));
        write_whole_file(folders.program + "b.ppm", make_ppm(2, 2, 20));
        // Every tile starts as 1, so that painting tile 0 in edit() makes a difference.
        write_whole_file(track_folder + "tilemap", std::string(1 << (2 * K), '\1'));
        track.track_folder = "t";
        reset_editor_tools();
    }
    void TearDown() override {
        // The editor works on this terrain, so it stops before the terrain is freed; load() keeps
        // the same order.
        if (is_editor_running()) stop_editor();
        free_terrain(t);
        reset_editor_tools();
        track.track_folder = nullptr;
        free_file_index();
    }

    // The track as the loader reads it, without GL, and the editor on it.
    void load() {
        if (is_editor_running()) stop_editor();
        free_terrain(t);
        t->render_method = 1;
        ASSERT_TRUE(read_terrain_heights(t, "@t") && read_terrain_shading(t, "@t") && read_terrain_shadows(t, "@t") &&
                    read_terrain_tiles(t, "@t") && read_terrain_tile_map(t, "@t"));
        allocate_terrain_normals(t);
        window_width = window_height = (int)t->extent;   // 1 px per ft
        bind_editor_test_keys();
        // With the window as wide as the terrain, zoom 0 makes a pixel a foot, which click_at()
        // relies on when it passes feet as mouse positions.
        editor_tools.zoom.value = 0;
        start_editor(nullptr, t);
    }
    void click_at(float x, float z) {
        mouse_x = (int)x;
        mouse_y = (int)z;
        handle_editor_key(0x2000, 1);
        // One tic between press and release: the tool acts here, for one stroke step.
        apply_editor_tool();
        handle_editor_key(0x2000, 0);
    }
    // Some of everything a save writes: raised ground, a painted tile and a
    // shaped gradient.
    void edit() {
        click_at(100, 60);
        set_editor_mode(TILEMAP_MODE);
        editor_tools.tile.value = 0;
        click_at(30, 30);
        add_gradient();
        gradient* g = get_selected_gradient();
        g->start[0] = 12.5f, g->start[1] = 40, g->end[0] = 80, g->end[1] = 44.25f;
        // A new gradient comes with a flat two-point profile. Both counts go to zero together,
        // since each point has its entry in segment_types, and the three points below become the
        // whole profile.
        g->points.count = g->segment_types.count = 0;
        append_profile_point(g, 0, 1.5f, 0);
        append_profile_point(g, 20, 6.75f, CURVE_SEGMENT);
        // 67.6 has no exact float, so the file shows it as 67.599998; the other numbers are exact
        // in binary and come back equal.
        append_profile_point(g, 67.6f, -2, 0);
    }
    std::string saved(const char* name) { return read_whole_file(folders.home + "t/" + name); }
};

TEST_F(editor_save_test, a_saved_track_loads_back_as_it_was_edited) {
    load();
    edit();
    std::vector<float> heights(t->heights, t->heights + N * N);
    std::string tile_map((char*)t->tile_map, 1 << (2 * K));
    ASSERT_NE(tile_map, std::string(1 << (2 * K), '\1'));
    EXPECT_EQ(save_track_edits(), 1);
    EXPECT_STREQ(editor_state.editor_status, "Saved!");
    EXPECT_EQ(t->change_flags & TERRAIN_UNSAVED, 0);
    // A point's line holds its segment type, distance and height; the type belongs to the segment
    // that starts at the point.
    EXPECT_EQ(saved("edinfo"), "add_gradient 12.500000 40.000000 80.000000 44.250000\n"
                               "add_point 0 0.000000 1.500000\n"
                               "add_point 1 20.000000 6.750000\n"
                               "add_point 0 67.599998 -2.000000\n");

    load();
    // Saved heights are rounded to one of 65535 steps between the lowest and the highest, so they
    // may come back up to a step off.
    float step = (t->max_height - t->min_height) / 65535.0f;
    for (int i = 0; i < N * N; i++) ASSERT_NEAR(t->heights[i], heights[i], step) << i;
    EXPECT_EQ(std::string((char*)t->tile_map, 1 << (2 * K)), tile_map);
    ASSERT_EQ(editor_state.gradients.count, 1);
    const gradient* g = (const gradient*)get_vector_item(&editor_state.gradients, 0);
    EXPECT_EQ(g->start[0], 12.5f);
    EXPECT_EQ(g->end[1], 44.25f);
    ASSERT_EQ(get_profile_point_count(g), 3);
    EXPECT_EQ(((const gradient_point*)g->points.items)[1].height, 6.75f);
    EXPECT_EQ(((const unsigned char*)g->segment_types.items)[1], CURVE_SEGMENT);
    EXPECT_EQ(t->change_flags, 0);   // reading the gradients is no edit
    EXPECT_EQ(editor_state.undo_count, 1);

    // Undo reaches across a save: the raise before it is taken back.
    click_at(200, 200);
    // Key 8 is Backspace. It takes back the click made since the reload; the heights compared with
    // already hold the raise from edit().
    handle_editor_key(8, 1);
    EXPECT_STREQ(editor_state.editor_status, "Undo!");
    for (int i = 0; i < N * N; i++) ASSERT_NEAR(t->heights[i], heights[i], step) << i;
}

// A save the disk refuses replaces none of the track's files: the old
// track loads as it was, the status says so, and the track still counts
// as not saved.
TEST_F(editor_save_test, a_refused_save_leaves_the_whole_old_track) {
    load();
    edit();
    ASSERT_EQ(save_track_edits(), 1);
    std::vector<std::string> old_files;
    for (const char* name : SAVED_FILES) old_files.push_back(saved(name));
    load();
    // Taken after a reload, so already rounded as the files hold them; that lets the check after
    // each refused save ask for exact equality.
    std::vector<float> old_heights(t->heights, t->heights + N * N);

    // The read-only cases refuse one file at either end of the list. In the third, 4096 bytes are
    // far too few for the heights, which take 129 * 129 * 2 = 33282 bytes as make_samples() writes
    // them.
    const struct {
        const char* name;
        const char* read_only;   // a file of the saved track made read-only, or none
        long size_limit;         // bytes any file may grow to, -1 none
    } CASES[] = {
        {"its last file read-only", "edinfo", -1},
        {"its first file read-only", "billboards", -1},
        {"a full disk", nullptr, 4096},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        // Drops the unsaved edits of the case before.
        load();
        click_at(150, 150);
        add_gradient();
        ASSERT_NE(t->change_flags & TERRAIN_UNSAVED, 0);
        if (c.read_only) make_read_only(folders.home + "t/" + c.read_only);
        {
            // The limit lasts only for the save and is gone before the files are read back.
            std::unique_ptr<file_size_limit> limit;
            if (c.size_limit >= 0) limit = std::make_unique<file_size_limit>(c.size_limit);
            EXPECT_EQ(save_track_edits(), 0);
        }
        EXPECT_STREQ(editor_state.editor_status, "Save failed! The track is as it was");
        EXPECT_NE(t->change_flags & TERRAIN_UNSAVED, 0);
        for (size_t i = 0; i < old_files.size(); i++) EXPECT_EQ(saved(SAVED_FILES[i]), old_files[i]) << SAVED_FILES[i];
        EXPECT_EQ(list_folder(folders.home + "t/").size(), old_files.size());   // no new file left behind
        // Writable again, so that the next case fails for its own reason alone.
        if (c.read_only) chmod((folders.home + "t/" + c.read_only).c_str(), 0644);
        load();
        for (int i = 0; i < N * N; i++) ASSERT_EQ(t->heights[i], old_heights[i]) << i;
        // The saved gradient only; the one added in this case was never written.
        EXPECT_EQ(editor_state.gradients.count, 1);
    }
}

TEST_F(editor_save_test, edinfo_lines_are_read_one_by_one) {
    write_whole_file(folders.program + "t/edinfo",
                     "add_point 1 5 5\n"                  // before any gradient: ignored
                     "add_gradient 1 2 3\n"               // three numbers: ignored
                     "   add_gradient 10 20 30 40\n"
                     "add_point 2 0 1\n"                  // type 2 is a Line
                     "add_point 1 8 2.5\n"
                     "add_pointy 1 9 9\n"                 // another word
                     "add_point 1 nan 3\n"                // not a number: skipped
                     "add_gradient inf 0 1 1\n"
                     "# a note\n"
                     "add_gradient 5 5 6 6\n");
    load();
    ASSERT_EQ(editor_state.gradients.count, 2);
    const gradient* g = (const gradient*)get_vector_item(&editor_state.gradients, 0);
    EXPECT_EQ(g->start[0], 10.0f);
    EXPECT_EQ(g->end[1], 40.0f);
    ASSERT_EQ(get_profile_point_count(g), 2);
    EXPECT_EQ(((const unsigned char*)g->segment_types.items)[0], 0);
    EXPECT_EQ(((const unsigned char*)g->segment_types.items)[1], CURVE_SEGMENT);
    // A gradient read without points keeps an empty profile, unlike one made by add_gradient().
    EXPECT_EQ(get_profile_point_count((const gradient*)get_vector_item(&editor_state.gradients, 1)), 0);
    // The gradient read last is the selected one.
    EXPECT_EQ(editor_state.selected_gradient, 1);
    EXPECT_EQ(t->change_flags, 0);
    // A save goes ahead with nothing changed, and writes only what was understood: the ignored
    // lines and the note are gone, and type 2 has become 0.
    EXPECT_EQ(save_track_edits(), 1);
    EXPECT_EQ(saved("edinfo"), "add_gradient 10.000000 20.000000 30.000000 40.000000\n"
                               "add_point 0 0.000000 1.000000\n"
                               "add_point 1 8.000000 2.500000\n"
                               "add_gradient 5.000000 5.000000 6.000000 6.000000\n");
}

}  // namespace
