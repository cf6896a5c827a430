// A full gate on the lines the sample-data generator learned: forty robots,
// one on every place of the gate, ride a lap of every sample track at every
// skill through the real physics, and every one of them finishes, the race
// over within 400 s of the gate's drop. Forty riders over a lap take the
// sanitized build far longer than a test may run: the races run at release
// speed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "race/classification.h"
#include "race/gate_progress.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "sim/rider_slot.h"
#include "tests/support/release_speed.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "tools/sample_data/sample_data.h"
#include "track/race_clock.h"
#include "track/track.h"

namespace {

const int TICS_PER_SECOND = 128;
const int FULL_GATE = 40;
const int MAX_RACE_SECONDS = 400;   // from the drop until the last robot is in

struct field_case {
    const char* track;
    int         skill;   // 0 novice, 1 amateur, 2 expert
};

std::vector<field_case> get_field_cases(void) {
    std::vector<field_case> cases;
    for (const char* track : SAMPLE_TRACK_FOLDERS)
        for (int skill = 0; skill < 3; skill++) cases.push_back({track, skill});
    return cases;
}

struct full_field_race : ::testing::TestWithParam<field_case> {
    static bool ready;
    static void SetUpTestSuite() {
        if (!ready) ready = prepare_sample_race_data(make_test_folder("full-field-race").c_str()) == 1;
    }
    void TearDown() override { stop_sample_race(); }
};
bool full_field_race::ready = false;

}   // namespace

TEST_P(full_field_race, forty_robots_all_finish_a_lap_within_400_seconds) {
    RUN_AT_RELEASE_SPEED();
    ASSERT_TRUE(ready) << "the sample data could not be made";
    const field_case& c = GetParam();
    force_reload = 1;
    race_state.current_tic = 1000 + c.skill;
    reset_track_race(c.track, FULL_GATE, 1, c.skill, 0, 0);
    ASSERT_NE(track.track_folder, nullptr) << "the track loads";
    ASSERT_EQ(race_state.grid_count, FULL_GATE) << "the gate has a place for every robot";
    for (int n = 0; n < FULL_GATE; n++) ASSERT_NE(rider_slots[n], nullptr) << "a robot on place " << n;

    const int end = race_state.race_start_tic + MAX_RACE_SECONDS * TICS_PER_SECOND;
    while (!race_over && race_state.current_tic < end) step_world();
    std::string out;
    int finished = 0;
    for (int n = 0; n < FULL_GATE; n++) {
        if (rider_finished(rider_slots[n])) {
            finished++;
            continue;
        }
        const dReal* f = dBodyGetPosition(rider_slots[n]->bodies[FRAME_BODY]);
        out += " place " + std::to_string(n) + " at (" + std::to_string((int)f[0]) + ", " + std::to_string((int)f[2]) +
               ") past " + std::to_string(get_gates_passed(rider_slots[n])) + " gates;";
    }
    EXPECT_EQ(finished, FULL_GATE) << "still out:" << out;
    EXPECT_TRUE(race_over) << "the race is over within " << MAX_RACE_SECONDS << " s of the drop";
    EXPECT_EQ(final_count, FULL_GATE) << "every robot is in the results";
}

static std::string name_field_case(const ::testing::TestParamInfo<field_case>& info) {
    static const char* const SKILLS[] = {"novices", "amateurs", "experts"};
    return std::string(info.param.track) + "_" + SKILLS[info.param.skill];
}

INSTANTIATE_TEST_SUITE_P(every_track_and_skill, full_field_race, ::testing::ValuesIn(get_field_cases()), name_field_case);
