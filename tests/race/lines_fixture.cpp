/*
 * Builds and takes down the small track that the line tests share, and makes straight test lines.
 * SetUp writes a gates file into the test's own folder and has read_timing_gates read it, so that
 * the section tables exist before a test fills a line. TearDown empties them and puts the shared
 * track, race and option state back for the next test.
 */
#include "lines_fixture.h"

#include "core/data_folders.h"
#include "core/start_options.h"
#include "race/race_state.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/test_support.h"
#include "track/timing_gates.h"
#include "track/track.h"

#include <string.h>

#include <vector>

void lines_test::SetUp() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    use_test_data_folders(make_test_folder("lines-" + name));
    free_data_folders();
    std::string data = get_data_folder(0);
    if (data.empty() || data.back() != '/') data += "/";
    folder = data + "t/";
    reset_start_options();
    track.track_folder = "t";
    read_gates("firstlap: 0 1 2\nnormallap: 0 1 2\n");
    // Three sections of the first lap plus three of the normal lap.
    ASSERT_EQ(get_library_section_count(), 6);
}

void lines_test::read_gates(const std::string& laps) {
    clear_line_library();
    write_whole_file(folder + "timing_gates",
                     "checkpoints:\n10 [100 0 0] [1 0 0]\n10 [200 0 0] [1 0 0]\n10 [300 0 0] [1 0 0]\n" + laps);
    read_timing_gates("@t/timing_gates");
}

void lines_test::TearDown() {
    clear_line_library();
    free_line_library();
    memset(&race_state, 0, sizeof race_state);
    // The folder name is a string literal, so the pointer is dropped and not freed.
    track.track_folder = nullptr;
    track.gate_count = track.first_lap_length = track.normal_lap_length = 0;
    track.first_lap_sections = track.normal_lap_sections = 0;
    options.learn_lines = 0;
    loaded_lines_skill = -1;
    reset_start_options();
    free_data_folders();
}

void fill_test_line(learned_line* line, int count, float start, float side, float speed) {
    std::vector<path_point> points((size_t)count);
    // With count 3 and start 0 the points lie at x = 0, 2.5 and 5, at height 0.5, with leans of 0,
    // 0.01 and 0.02.
    for (int i = 0; i < count; i++) points[(size_t)i] = {start + 2.5f * i, 0.5f, side, speed, 0.01f * i};
    ASSERT_TRUE(set_line_points(line, points.data(), count));
}
