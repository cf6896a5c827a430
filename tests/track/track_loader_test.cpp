/*
 * Checks load_track and free_track on small track folders written to disk for each case. The
 * fixture writes a flat terrain into the folder "t"; a case adds the object files it is about,
 * loads, and reads the results from the globals track, race_state, terrain_ptr and line_library.
 * The order of loading shows in two ways: in the indices at which editable billboards and statues
 * begin, and in the track hash, which digest_of recomputes from the file contents. TearDown frees
 * the track before the base fixture is taken down.
 */
#include "track/track.h"

#include "core/ripemd160.h"
#include "core/start_options.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/track_files_fixture.h"
#include "track/particles.h"
#include "track/race_clock.h"
#include "track/terrain.h"
#include "track/track_list.h"

#include <gtest/gtest.h>

#include <string.h>

#include <initializer_list>
#include <string>

namespace {

const int SIDE = 129;   // vertices per side of the smallest terrain a folder may hold

// The terrain files of a flat 129 x 129 track "t" with one ground tile.
struct track_folder_test : track_files_test {
    std::string heights, texturelist, tilemap;

    void SetUp() override {
        track_files_test::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before more files are written.
        if (IsSkipped())
            return;
        // Two zero bytes per vertex, 129 * 129 * 2 = 33282 in all. The explicit count is what lets
        // the string hold NUL bytes.
        heights = "6 1 0 0\n:" + std::string(SIDE * SIDE * 2, '\0');
        texturelist = "grass.ppm\n";
        tilemap = std::string(64 * 64, '\0');
        put("t/terrain.hf", heights);
        put("t/shadingx2.ppm", "P6\n129 129\n255\n" + std::string(SIDE * SIDE * 3, '\100'));
        put("t/texturelist", texturelist);
        put("t/tilemap", tilemap);
        put_picture("grass.ppm");
    }
    void TearDown() override {
        free_track();
        memset(&race_state, 0, sizeof race_state);
        track_files_test::TearDown();
    }
};

// Feeding the parts one after another gives the same digest as hashing them joined, so the order
// of the parts matters but not where one ends. The result is built with its length, 20, because a
// digest may contain zero bytes.
std::string digest_of(std::initializer_list<std::string> parts) {
    ripemd160_context context;
    init_ripemd160(&context);
    for (const std::string& part : parts)
        update_ripemd160(&context, part.data(), (int)part.size());
    finish_ripemd160(&context);
    return std::string((const char*)context.digest, 20);
}

std::string track_hash(void) { return std::string((const char*)track.track_hash, 20); }

const statue& get_statue(int index) { return *(const statue*)get_vector_item(&track.statues, index); }

// Counts over the whole grid, because a statue can be entered in several cells. The sum is 0 for a
// statue that was left out of the grid.
int count_grid_entries(int statue_index) {
    int n = 0;
    for (auto& row : track.object_grid)
        for (vector& cell : row)
            for (int i = 0; i < cell.count; i++)
                n += ((const int*)cell.items)[i] == statue_index;
    return n;
}

TEST_F(track_folder_test, a_terrain_alone_gives_the_particles_and_nothing_else) {
    char* names[] = {(char*)"Other", (char*)"Test Track"};
    char* folders[] = {(char*)"other", (char*)"t"};
    track_list_record saved_list = track_list;
    // The folder "t" stands second, so the long name "Test Track" can only come from a search by
    // folder and not from the first entry.
    track_list = {2, names, folders};
    options.debug_level = 1;
    start_log_capture("a_terrain_alone_gives_the_particles_and_nothing_else");
    int loaded = load_track();
    std::string log = stop_log_capture();
    // Put back before the first ASSERT: a failed one returns at once and would leave the global
    // list pointing at the local arrays.
    track_list = saved_list;
    EXPECT_EQ(find_missing_line(log, {"Loading '@t'"}), nullptr);

    ASSERT_EQ(loaded, 1);
    EXPECT_STREQ(track.track_long_name, "Test Track");
    EXPECT_EQ(terrain_ptr->grid_size, SIDE);
    EXPECT_EQ(track.billboards.count, PARTICLE_POOL_SIZE);
    EXPECT_EQ(track.billboard_order.count, 2 * PARTICLE_POOL_SIZE);
    for (int i : {0, 1, PARTICLE_POOL_SIZE - 1})
        EXPECT_EQ(particle_pool[i].billboard, i);
    // The particles take the billboards from index 0 on, so the ones an editor may change begin
    // right after the pool.
    EXPECT_EQ(track.first_editable_billboard, PARTICLE_POOL_SIZE);
    EXPECT_EQ(track.statues.count, 0);
    EXPECT_EQ(track.first_editable_statue, 0);
    EXPECT_EQ(race_state.grid_count, 0);
    EXPECT_EQ(track.gate_count, 0);
    EXPECT_EQ(track.track_cameras.count, 0);
    EXPECT_EQ(track.map_texture, 0u);
    track_lighting defaults;
    reset_track_lighting(&defaults);
    EXPECT_EQ(memcmp(&defaults, &track.lighting, sizeof defaults), 0);
    // terrain.png and tileinfo are missing: they add nothing.
    EXPECT_EQ(track_hash(), digest_of({heights, texturelist, tilemap}));
}

TEST_F(track_folder_test, the_hash_takes_the_deciding_files_in_order) {
    const std::string gates = "startinggate:\n[64 0 60] 0\ncheckpoints:\n4 [64 0 64] [1 0 0]\n";
    // Shapes enter the hash once, at their first use. The start gate is placed before these
    // statues, so its shape comes first, then b.shp from the first line and a.shp from the second;
    // the second use of b.shp and the missing file add nothing.
    const std::string statues =
        "[60 0 60] 0 null null @b.shp\n"
        "[70 0 70] 0 null null @a.shp\n"
        "[80 0 80] 0 null null @b.shp\n"
        "[90 0 90] 0 null null @missing.shp\n"
        "[50 0 50] 0 null null null\n";
    const std::string shape_a = "1\n0 0 0 1 1 100 10\n", shape_b = "1\n0 0 0 2 1 100 10\n";
    const std::string start_shape = "1\n0 0 0 3 1 100 10\n";
    put("t/timing_gates", gates);
    put("t/statues.gz", make_gzip(statues));   // hashed as its inflated bytes
    put("a.shp", shape_a);
    put("b.shp", shape_b);
    put("startgate.shp", start_shape);
    // Files that change how the track looks only.
    put("t/lighting", "fog_density 0.5\n");
    put("t/billboards", "[1 0 1] 1 1 @grass.ppm\n");
    put("t/cameras", "addcamera 1 2 3\n");
    put("t/desc", "Test Track\n");
    put("t/flaggers", "junk\n");

    ASSERT_EQ(load_track(), 1);
    // Five statues from the file and one for the start gate, which has index 0 and so moves the
    // first editable index to 1.
    EXPECT_EQ(track.statues.count, 6);
    EXPECT_EQ(track.first_editable_statue, 1);
    EXPECT_EQ(track_hash(), digest_of({heights, texturelist, tilemap, gates, statues, start_shape, shape_b, shape_a}));
}

TEST_F(track_folder_test, object_files_end_at_their_first_incomplete_line) {
    // The third line lacks a height. Reading stops there, so the complete fourth line is not taken
    // either; the statues file breaks off the same way at the line without an angle.
    put("t/billboards",
        "[1 0 1] 2 3 @grass.ppm\n"
        "[2 0 2] 2 3 #ff0000#@grass.ppm\n"
        "[3 0 3] 2 @grass.ppm\n"
        "[4 0 4] 2 3 @grass.ppm\n");
    put("t/statues",
        "[1 0 2] 0 null null null\n"
        "[64 1 64] 0.5 null null @a.shp\n"
        "[5 0 5] null null null\n"
        "[6 0 6] 0 null null null\n");
    put("a.shp", "1\n0 0 0 1 1 100 10\n");
    put("t/flaggers",
        "[1 0 1] [2 0 2] 1 2 1 @f.ppm @f.ppm @f.ppm @f.ppm @f.ppm\n"
        "[3 0 3] 1 2 @f.ppm @f.ppm @f.ppm @f.ppm\n");
    put_picture("f.ppm");

    ASSERT_EQ(load_track(), 1);
    // The one complete flagger line gives two billboards, placed between the particles and the two
    // from the billboards file. That makes pool + 2 for the first editable one and pool + 4 in
    // total.
    EXPECT_EQ(track.first_editable_billboard, PARTICLE_POOL_SIZE + 2);
    EXPECT_EQ(track.billboards.count, PARTICLE_POOL_SIZE + 4);
    ASSERT_EQ(track.statues.count, 2);
    const statue& bare = get_statue(0);
    EXPECT_EQ(bare.model, nullptr);
    EXPECT_EQ(bare.texture, 0u);
    EXPECT_EQ(bare.shape, nullptr);
    EXPECT_EQ(bare.model_name, nullptr);
    EXPECT_EQ(bare.shape_name, nullptr);
    EXPECT_EQ(bare.x, 1.0f);
    EXPECT_EQ(bare.z, 2.0f);
    // A statue without a shape is not entered in the collision grid, while the one with a.shp is.
    EXPECT_EQ(count_grid_entries(0), 0);
    EXPECT_GT(count_grid_entries(1), 0);
}

TEST_F(track_folder_test, a_folder_without_terrain_fails_and_forgets_the_folder) {
    track.track_folder = "empty";
    // A valid gates file does not make up for the missing terrain.
    put("empty/timing_gates", "checkpoints:\n1 [0 0 0] [1 0 0]\n");
    EXPECT_EQ(load_track(), 0);
    EXPECT_EQ(track.track_folder, nullptr);
    EXPECT_EQ(track.track_long_name, nullptr);
    EXPECT_EQ(terrain_ptr->grid_size, 0);
}

TEST_F(track_folder_test, freeing_lets_the_next_load_start_clean) {
    put("t/timing_gates",
        "startinggate:\n[64 0 60] 0\ncheckpoints:\n"
        "1 [10 0 10] [1 0 0]\n1 [20 0 20] [1 0 0]\n1 [30 0 30] [1 0 0]\n"
        "firstlap: 0 1 2\nnormallap: 0 1 2\n");
    put("t/statues", "[64 0 64] 0 null null @startgate.shp\n");
    put("startgate.shp", "1\n0 0 0 1 1 100 10\n");
    ASSERT_EQ(load_track(), 1);
    ASSERT_EQ(track.gate_count, 3);
    ASSERT_NE(line_library.lines, nullptr);
    // A copy, because the hash in the global record is written again by the second load.
    std::string first_hash = track_hash();

    start_log_capture("freeing_lets_the_next_load_start_clean");
    free_track();
    std::string log = stop_log_capture();
    EXPECT_EQ(find_missing_line(log, {"Deallocating track", "Finished deallocating track"}), nullptr);
    EXPECT_EQ(line_library.lines, nullptr);
    EXPECT_EQ(line_library.pairs, nullptr);
    EXPECT_EQ(track.gate_count, 0);
    EXPECT_EQ(race_state.grid_count, 0);
    EXPECT_EQ(track.statues.count, 0);
    EXPECT_EQ(track.billboards.count, 0);
    EXPECT_EQ(track.object_grid[4][4].count, 0);
    EXPECT_EQ(terrain_ptr->grid_size, 0);

    // The folder is not set again, so free_track has to leave track_folder in place. Counts left
    // over from the first load would show here as doubled numbers, and a hash carried on from it
    // as a different digest.
    ASSERT_EQ(load_track(), 1);
    EXPECT_EQ(track.billboards.count, PARTICLE_POOL_SIZE);
    EXPECT_EQ(track.statues.count, 2);
    EXPECT_EQ(track.gate_count, 3);
    EXPECT_EQ(track_hash(), first_hash);
}

}  // namespace
