/*
 * Checks how list_tracks turns the files of the data folders into a sorted list of named tracks. A
 * case puts files into the program data folder, calls list_tracks, and compares listed_tracks, a
 * copy of the global track_list, with the pairs of display name and folder it expects. The track
 * list and the file index are shared by the whole program, so TearDown frees both before the next
 * case writes its own files.
 */
#include "track/track_list.h"

#include "core/file_index.h"
#include "core/start_options.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using track = std::pair<std::string, std::string>;   // display name, folder

// Joins the two parallel arrays into pairs, so that a single comparison covers names, folders,
// order and count.
std::vector<track> listed_tracks() {
    std::vector<track> out;
    for (int i = 0; i < track_list.track_count; i++)
        out.push_back({track_list.track_names[i], track_list.track_folders[i]});
    return out;
}

struct track_list_test : ::testing::Test {
    std::string root;
    test_data_folders folders;
    void SetUp() override {
        root = make_test_folder("tracks");
        folders = use_test_data_folders(root);
    }
    void TearDown() override {
        free_track_list();
        free_file_index();
    }
    // The bytes may stay empty because the listing goes by file names: an empty terrain file still
    // marks a track.
    void put(const std::string& name, const std::string& bytes = "") { write_whole_file(folders.program + name, bytes); }
};

TEST_F(track_list_test, folders_with_a_terrain_variant_sorted_by_name) {
    put("b/terrain.hf");
    put("A/terrain.hf.gz");
    put("c/x/terrain.hf.scram");
    put("d/terrain.hf.gz.scram");
    ASSERT_EQ(list_tracks(), 1);
    EXPECT_EQ(listed_tracks(), (std::vector<track>{{"A", "A"}, {"b", "b"}, {"c/x", "c/x"}, {"d", "d"}}));
}

TEST_F(track_list_test, names_that_mark_no_track) {
    put("real/terrain.hf");
    put("terrain.hf");              // no folder part
    put("x/terrain.hfx");
    put("y/Terrain.hf");            // the ending is compared with its letter case
    put("z/terrain.hf.bak");
    put("w/terrain.hf/readme");
    ASSERT_EQ(list_tracks(), 1);
    EXPECT_EQ(listed_tracks(), (std::vector<track>{{"real", "real"}}));
}

TEST_F(track_list_test, display_name_is_the_first_line_of_desc) {
    // The name ends at the first CR, LF or NUL, or at the end of the file. The "nul" text is built
    // with its length, 7, because a plain C string would already end after "Mud" and leave nothing
    // to cut.
    const struct { const char* folder; std::string desc; } TRACKS[] = {
        {"crlf", "Rabbit Hill\r\nsecond line"},
        {"lf", "\nnot the name"},      // an empty first line: an empty name, first of all
        {"nul", std::string("Mud\0Pit", 7)},
        {"bare", "Sand Dunes"},        // no line end at all
        {"cr", "Quarry\rrest"},
    };
    for (const auto& t : TRACKS) {
        put(std::string(t.folder) + "/terrain.hf");
        put(std::string(t.folder) + "/desc", t.desc);
    }
    put("zipped/terrain.hf");
    put("zipped/desc.gz", make_gzip("Gravel Pit\n"));
    ASSERT_EQ(list_tracks(), 1);
    EXPECT_EQ(listed_tracks(), (std::vector<track>{{"", "lf"},
                                                  {"Gravel Pit", "zipped"},
                                                  {"Mud", "nul"},
                                                  {"Quarry", "cr"},
                                                  {"Rabbit Hill", "crlf"},
                                                  {"Sand Dunes", "bare"}}));
}

// Names equal but for letter case end in the order of the exchange sort,
// which is not the order of a stable sort; two equal names that no other
// swap moves keep their order.
TEST_F(track_list_test, equal_names_follow_the_exchange_sort) {
    // Taken in folder order, the first pass swaps "Beta" (p) with "alpha" (r), which puts p behind
    // q: alpha, beta, Beta. A stable sort would give alpha, Beta, beta. "Zed" and "zed" are not
    // moved by a swap and stay s, t.
    const char* const TRACKS[][2] = {{"p", "Beta"}, {"q", "beta"}, {"r", "alpha"}, {"s", "Zed"}, {"t", "zed"}};
    for (const auto& t : TRACKS) {
        put(std::string(t[0]) + "/terrain.hf");
        put(std::string(t[0]) + "/desc", t[1]);
    }
    ASSERT_EQ(list_tracks(), 1);
    EXPECT_EQ(listed_tracks(),
              (std::vector<track>{{"alpha", "r"}, {"beta", "q"}, {"Beta", "p"}, {"Zed", "s"}, {"zed", "t"}}));
}

TEST_F(track_list_test, each_variant_is_an_entry) {
    put("a/terrain.hf");
    put("a/terrain.hf.gz");
    ASSERT_EQ(list_tracks(), 1);
    EXPECT_EQ(listed_tracks(), (std::vector<track>{{"a", "a"}, {"a", "a"}}));
}

TEST_F(track_list_test, tracks_inside_an_archive) {
    put("pack.saf", make_saf_archive({{"hill/terrain.hf", "2 1 0 1\n"}, {"hill/desc", "Hill Climb\n"}}));
    ASSERT_EQ(list_tracks(), 1);
    EXPECT_EQ(listed_tracks(), (std::vector<track>{{"Hill Climb", "hill"}}));
}

TEST_F(track_list_test, no_terrain_leaves_the_list_as_it_was) {
    put("kept/terrain.hf");
    ASSERT_EQ(list_tracks(), 1);
    // The new folders go into a local variable, and their desc names the same folder "kept". A
    // list rebuilt or renamed in spite of the result 0 would therefore show up below.
    test_data_folders empty = use_test_data_folders(make_test_folder("no-tracks"));
    write_whole_file(empty.program + "kept/desc", "Not a track");
    EXPECT_EQ(list_tracks(), 0);
    EXPECT_EQ(listed_tracks(), (std::vector<track>{{"kept", "kept"}}));
}

TEST_F(track_list_test, verbose_log_names_each_track) {
    put("m/terrain.hf");
    put("m/desc", "Motorpark");
    send_log_to(root + "log.txt");
    options.debug_level = 1;
    // EXPECT rather than ASSERT, since a failed ASSERT would leave the test before the global
    // debug level is set back to 0.
    EXPECT_EQ(list_tracks(), 1);
    options.debug_level = 0;
    EXPECT_NE(read_whole_file(root + "log.txt").find("] m -> Motorpark\n"), std::string::npos);
}

}  // namespace
