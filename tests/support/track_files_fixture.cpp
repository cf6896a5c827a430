/*
 * Gives each track-file test a known world and takes it down again. SetUp points the data folders
 * at a fresh scratch root, empties the global track record and builds a terrain from the height
 * formula. Tests then write files through the put helpers and read back what was logged, and
 * TearDown frees the shared global state.
 */
#include "track_files_fixture.h"

#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/test_support.h"
#include "track/collision_shape.h"
#include "track/track.h"

#include <string.h>

static const int TEST_GRID_DEPTH = 1;   // 5 x 5 vertices
static const float TEST_SPACING = 2.0f;

float get_test_ground_height(float x, float z) { return x / 2.0f + z / 4.0f; }

void clear_track_record(void) {
    // Statues are freed through their vector's items, so this loop must run before the vector
    // itself goes.
    for (int i = 0; i < track.statues.count; i++)
        free_statue((statue*)get_vector_item(&track.statues, i));
    free_vector(&track.statues);
    free_vector(&track.billboards);
    free_vector(&track.billboard_order);
    free_vector(&track.flaggers);
    free_vector(&track.flares);
    free_vector(&track.track_cameras);
    memset(&track, 0, sizeof track);
    track.track_folder = "t";
}

void track_files_test::SetUp() {
    REQUIRE_GL_WINDOW();
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string root = make_test_folder("track-files-" + name);
    use_test_data_folders(root);
    free_data_folders();
    // Written files go to data folder 0: the tests put theirs there too.
    data = get_data_folder(0);
    // put joins names by plain concatenation, so the slash must be there.
    if (data.empty() || data.back() != '/')
        data += "/";
    folder = data + "t/";
    reset_start_options();
    clear_message_ring();
    clear_track_record();
    // One height per vertex, row by row: x = 3, z = 2 lies at (6, 4), so heights[13] = 3 + 1 = 4.
    float heights[25];
    for (int z = 0; z < 5; z++)
        for (int x = 0; x < 5; x++)
            heights[z * 5 + x] = get_test_ground_height(x * TEST_SPACING, z * TEST_SPACING);
    build_test_terrain(TEST_GRID_DEPTH, TEST_SPACING, heights);
}

void track_files_test::TearDown() {
    clear_track_record();
    free_test_terrain();
    // TearDown also runs after SetUp skipped for want of a window.
    if (open_gl_test_window())
        purge_textures(1);
    purge_models(1);
    free_shapes();
    free_file_index();
    free_data_folders();
}

void track_files_test::put(const std::string& name, const std::string& bytes) { write_whole_file(data + name, bytes); }

// A plain-text PPM, whatever extension the name has.
void track_files_test::put_picture(const std::string& name) { put(name, "P3 1 1 255\n10 20 30\n"); }

std::vector<std::string> get_logged_lines(void) {
    std::vector<std::string> lines;
    for (int i = 0; i < messages.write_index; i++) {
        std::string line = messages.lines[i];
        // Strips one newline; an empty line still gets its entry.
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
