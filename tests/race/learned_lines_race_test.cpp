// Races on the lines the sample-data generator learned: on every track it
// made, eight robots of a skill start from the race reset, ride three laps
// through the real physics and are all classified; and expert robots ride
// them faster than novices. The races are long: they run at release speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "race/classification.h"
#include "race/gate_progress.h"
#include "race/line_library.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "sim/rider_slot.h"
#include "tests/support/release_speed.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "track/track.h"
#include "track/track_list.h"

namespace {

const int ROBOTS = 8;
const int LAPS = 3;
const int TICS_PER_SECOND = 128;
const int MAX_LAP_SECONDS = 600;   // far beyond a lap of any track: a race that never ends fails
const int NOVICE = 0, AMATEUR = 1, EXPERT = 2;

struct skill_race {
    int    finished = 0;     // robots that finished
    int    classified = 0;   // entries of the final ranking
    double mean_tics = 0;    // mean race time of the robots that finished, from the drop
};

// One race of the skill's robots on the track, run from the race reset
// until every robot has finished (or far too long has passed).
skill_race ride_skill_race(const char* track_folder, int skill, int laps) {
    skill_race race;
    force_reload = 1;
    race_state.current_tic = 1000 + skill;
    reset_track_race(track_folder, ROBOTS, laps, skill, 0, 0);
    EXPECT_NE(track.track_folder, nullptr) << "the track loads";
    EXPECT_EQ(loaded_lines_skill, skill);
    const int end = race_state.race_start_tic + laps * MAX_LAP_SECONDS * TICS_PER_SECOND;
    int finished = 0;
    while (race_state.current_tic < end && finished < ROBOTS) {
        step_world();
        finished = 0;
        for (int n = 0; n < ROBOTS; n++) finished += rider_slots[n] && rider_finished(rider_slots[n]);
    }
    race.finished = finished;
    // Everyone in, the race is over: the last classification ranks the field.
    for (int t = 0; t < TICS_PER_SECOND && !race_over; t++) step_world();
    race.classified = race_over ? final_count : 0;
    const int last_gate = track.first_lap_length + (laps - 1) * track.normal_lap_length - 1;
    double sum = 0;
    for (int n = 0; n < ROBOTS; n++)
        if (rider_slots[n] && rider_finished(rider_slots[n]))
            sum += get_rider_gate_tic(rider_slots[n], last_gate) - race_state.race_start_tic;
    race.mean_tics = finished ? sum / finished : 0;
    stop_sample_race();
    return race;
}

struct learned_lines_race : ::testing::Test {
    std::vector<std::string> tracks;   // the track folders of the data
    // The data made and its tracks listed where the races run: in the
    // body, after the release-speed twin had its turn.
    void use_race_tracks(void) {
        ASSERT_TRUE(prepare_sample_race_data(make_test_folder("learned-lines-race").c_str(), EVERY_SAMPLE_TRACK))
            << "the sample data could not be made";
        for (int i = 0; i < track_list.track_count; i++) tracks.push_back(track_list.track_folders[i]);
        ASSERT_FALSE(tracks.empty()) << "the data lists no track";
    }
};

// Eight robots of the skill ride three laps on every track, and every one
// of them is in the results.
void expect_whole_races(const std::vector<std::string>& tracks, int skill) {
    for (const std::string& folder : tracks) {
        SCOPED_TRACE(folder);
        const skill_race race = ride_skill_race(folder.c_str(), skill, LAPS);
        EXPECT_EQ(race.finished, ROBOTS) << "every robot rode its three laps";
        EXPECT_EQ(race.classified, ROBOTS) << "and every one is in the results";
    }
}

}   // namespace

TEST_F(learned_lines_race, eight_novices_finish_three_laps_on_every_track) {
    RUN_AT_RELEASE_SPEED();
    ASSERT_NO_FATAL_FAILURE(use_race_tracks());
    expect_whole_races(tracks, NOVICE);
}

TEST_F(learned_lines_race, eight_amateurs_finish_three_laps_on_every_track) {
    RUN_AT_RELEASE_SPEED();
    ASSERT_NO_FATAL_FAILURE(use_race_tracks());
    expect_whole_races(tracks, AMATEUR);
}

TEST_F(learned_lines_race, eight_experts_finish_three_laps_on_every_track) {
    RUN_AT_RELEASE_SPEED();
    ASSERT_NO_FATAL_FAILURE(use_race_tracks());
    expect_whole_races(tracks, EXPERT);
}

// Over the first lap, from the same grid, the experts' lines are the faster.
TEST_F(learned_lines_race, experts_ride_a_lap_faster_than_novices_on_every_track) {
    RUN_AT_RELEASE_SPEED();
    ASSERT_NO_FATAL_FAILURE(use_race_tracks());
    for (const std::string& folder : tracks) {
        SCOPED_TRACE(folder);
        const skill_race novice = ride_skill_race(folder.c_str(), NOVICE, 1);
        const skill_race expert = ride_skill_race(folder.c_str(), EXPERT, 1);
        ASSERT_EQ(novice.finished, ROBOTS);
        ASSERT_EQ(expert.finished, ROBOTS);
        EXPECT_LT(expert.mean_tics, novice.mean_tics) << "novices " << novice.mean_tics / TICS_PER_SECOND
                                                      << " s, experts " << expert.mean_tics / TICS_PER_SECOND << " s";
    }
}
