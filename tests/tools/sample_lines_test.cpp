// The robots' lines of the sample tracks are laps ridden through the
// physics, not the lanes they were seeded with: read by the race reset as
// every race reads them, each skill's file has ridden lines in every
// section, the first section's ridden lines leave the grid from a
// standstill, and a ridden line's speed rises and falls as a bike's does.
// Only out of the gate may a place that no learner rode from keep its seed
// lane, which leaves the place itself.
#include <gtest/gtest.h>

#include <math.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "core/data_folders.h"
#include "race/line_library.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "tools/sample_data/sample_data.h"
#include "tools/sample_data/sample_data_local.h"
#include "track/track.h"
#include "track/track_list.h"

namespace {

const float STANDING_SPEED = 1.0f;   // ft/s: a bike waiting behind the gate
const float ON_PLACE = 4.0f;         // ft from a grid place to the frame of the bike standing on it
const float RIDDEN_SPREAD = 0.01f;   // ft/s: a lane holds one speed, a ridden bike never
const int   START_SECTIONS = 4;      // first-lap sections a lane from the gate may reach into

float get_nearest_place_distance(const path_point& p) {
    float nearest = 1e30f;
    const int places = race_state.grid_count > 0 ? race_state.grid_count : 1;
    for (int place = 0; place < places; place++) {
        float x, z, heading;
        get_grid_position(place, &x, &z, &heading);
        nearest = fminf(nearest, hypotf(p.x - x, p.z - z));
    }
    return nearest;
}

}   // namespace

TEST(sample_lines, every_skill_rode_every_section_of_every_track_from_the_grid) {
    ASSERT_TRUE(prepare_sample_race_data(make_test_folder("sample-lines").c_str(), EVERY_SAMPLE_TRACK));
    std::vector<std::string> tracks;
    for (int i = 0; i < track_list.track_count; i++) tracks.push_back(track_list.track_folders[i]);
    ASSERT_FALSE(tracks.empty());
    for (const std::string& folder : tracks)
        for (int skill = 0; skill < LINE_SKILLS; skill++) {
            SCOPED_TRACE(folder + " " + get_lines_file_name(skill));
            force_reload = 1;
            reset_track_race(folder.c_str(), 1, 1, skill, 0, 0);
            ASSERT_GT(get_library_section_count(), 0);
            for (int section = 0; section < get_library_section_count(); section++) {
                SCOPED_TRACE(section);
                const learned_line* lines = get_library_section(section);
                int ridden = 0;
                for (int i = 0; i < LINES_PER_SECTION; i++) {
                    const path_point* p = get_line_points(&lines[i]);
                    if (!p || lines[i].point_count < 2) continue;
                    float slowest = 1e30f, fastest = 0;
                    for (int k = 0; k < lines[i].point_count; k++) {
                        slowest = fminf(slowest, fabsf(p[k].speed));
                        fastest = fmaxf(fastest, fabsf(p[k].speed));
                    }
                    EXPECT_GT(lines[i].section_time, 0);
                    EXPECT_GT(lines[i].pair_time, lines[i].section_time);
                    if (fastest - slowest <= RIDDEN_SPREAD) {
                        EXPECT_LT(section, START_SECTIONS) << "line " << i << " keeps one speed: a lane past the start";
                        if (section == 0) {
                            EXPECT_LT(get_nearest_place_distance(p[0]), ON_PLACE) << "lane " << i << " leaves a place";
                        }
                        continue;
                    }
                    ridden++;
                    if (section != 0) continue;
                    EXPECT_LT(fabsf(p[0].speed), STANDING_SPEED) << "line " << i << " starts standing";
                    EXPECT_LT(get_nearest_place_distance(p[0]), ON_PLACE) << "line " << i << " starts on a place";
                }
                EXPECT_GT(ridden, 0) << "a section nobody rode";
            }
            stop_sample_race();
        }
}

// A track that does not load fails all its skills with the line of the
// child that loaded it, sent up its pipe; the failure reported is the first
// track's in queue order, whichever child ends first; and no child is left
// to wait for, nor this process left reaping the orphans of others.
TEST(sample_lines, a_track_that_does_not_load_fails_with_its_childs_line_in_queue_order) {
    use_test_data_folders(make_test_folder("sample-lines-missing"));
    sample::forget_sample_failure();
    ASSERT_EQ(start_track_lines("missing-first"), 1);
    ASSERT_EQ(start_track_lines("missing-second"), 1);
    EXPECT_EQ(finish_track_lines(), 0);
    EXPECT_STREQ(get_sample_data_failure(), "Can't ride 'missing-first' to learn its lines\n");
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child left unwaited for";
    int reaping = -1;
    ASSERT_EQ(prctl(PR_GET_CHILD_SUBREAPER, &reaping), 0);
    EXPECT_EQ(reaping, 0);
    free_data_folders();
}
