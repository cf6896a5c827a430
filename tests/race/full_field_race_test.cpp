// A full gate on the lines the sample-data generator learned: a field of
// robots, one on every place of the gate from the first, rides a lap of
// every sample track at every skill through the real physics. Every one of
// them finishes, the race over within 400 s of the gate's drop, and none
// stands in one spot for minutes on the way: whatever holds a robot (a
// fall, a board, a bale, another bike), its recovery has it riding on.
// A race is the field, the skill and the race clock the race reset finds,
// which draws the start tic and the roster: forty robots from two clocks,
// one of them a game's first race (a game just started with a track resets
// its race at clock 0), and smaller fields from that clock. Races this
// long take the sanitized build far longer than a test may run: they run
// at release speed.
#include <gtest/gtest.h>

#include <math.h>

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
const int MAX_RACE_SECONDS = 400;    // from the drop until the last robot is in
const int MAX_STAND_SECONDS = 60;    // the longest a robot still racing stays in one spot
const double SPOT_FT = 30;           // a robot within this of where a stay began is still there
const int GAME_START_CLOCK = 0;      // the race clock of a game's first race

struct field_case {
    const char* track;
    int         skill;   // 0 novice, 1 amateur, 2 expert
    int         robots;
    int         clock;   // race clock at the reset
};

std::vector<field_case> get_field_cases(void) {
    std::vector<field_case> cases;
    for (const char* track : SAMPLE_TRACK_FOLDERS)
        for (int skill = 0; skill < 3; skill++) {
            cases.push_back({track, skill, FULL_GATE, 1000 + skill});
            cases.push_back({track, skill, FULL_GATE, GAME_START_CLOCK});
        }
    // Fewer robots stand elsewhere on the gate and meet elsewhere on the lap.
    for (const char* track : SAMPLE_TRACK_FOLDERS) {
        cases.push_back({track, 0, 34, GAME_START_CLOCK});
        cases.push_back({track, 2, 37, GAME_START_CLOCK});
    }
    return cases;
}

struct full_field_race : ::testing::TestWithParam<field_case> {
    void TearDown() override { stop_sample_race(); }
};

// Where each robot's present stay began and since when, and the longest
// stay of each: a stay ends once the bike is more than 30 ft from where it
// began.
struct stays {
    double x[RIDER_SLOT_COUNT], z[RIDER_SLOT_COUNT];
    int    since[RIDER_SLOT_COUNT];
    int    longest[RIDER_SLOT_COUNT], longest_from[RIDER_SLOT_COUNT];
    double longest_x[RIDER_SLOT_COUNT], longest_z[RIDER_SLOT_COUNT];
};

void start_stays(stays* s, int robots, int tic) {
    for (int n = 0; n < robots; n++) {
        const dReal* f = dBodyGetPosition(rider_slots[n]->bodies[FRAME_BODY]);
        s->x[n] = f[0], s->z[n] = f[2];
        s->since[n] = tic;
        s->longest[n] = 0;
        s->longest_from[n] = tic;
        s->longest_x[n] = f[0], s->longest_z[n] = f[2];
    }
}

void note_stays(stays* s, int robots, int tic) {
    for (int n = 0; n < robots; n++) {
        rider_slot* r = rider_slots[n];
        if (rider_finished(r)) continue;
        const dReal* f = dBodyGetPosition(r->bodies[FRAME_BODY]);
        if (hypot(f[0] - s->x[n], f[2] - s->z[n]) > SPOT_FT) {
            s->x[n] = f[0], s->z[n] = f[2];
            s->since[n] = tic;
        }
        if (tic - s->since[n] > s->longest[n]) {
            s->longest[n] = tic - s->since[n];
            s->longest_from[n] = s->since[n];
            s->longest_x[n] = s->x[n], s->longest_z[n] = s->z[n];
        }
    }
}

}   // namespace

TEST_P(full_field_race, every_robot_rides_on_and_finishes_a_lap_within_400_seconds) {
    RUN_AT_RELEASE_SPEED();
    const field_case& c = GetParam();
    // Where the race runs: the twin, at release speed, or this build.
    ASSERT_TRUE(prepare_sample_race_data(make_test_folder("full-field-race").c_str(), {c.track}))
        << "the sample data could not be made";
    force_reload = 1;
    race_state.current_tic = c.clock;
    reset_track_race(c.track, c.robots, 1, c.skill, 0, 0);
    ASSERT_NE(track.track_folder, nullptr) << "the track loads";
    ASSERT_GE(race_state.grid_count, c.robots) << "the gate has a place for every robot";
    for (int n = 0; n < c.robots; n++) ASSERT_NE(rider_slots[n], nullptr) << "a robot on place " << n;

    const int start = race_state.race_start_tic;
    const int end = start + MAX_RACE_SECONDS * TICS_PER_SECOND;
    while (race_state.current_tic < start) step_world();
    static stays s;
    start_stays(&s, c.robots, start);
    while (!race_over && race_state.current_tic < end) {
        step_world();
        note_stays(&s, c.robots, race_state.current_tic);
    }
    std::string out;
    int finished = 0;
    for (int n = 0; n < c.robots; n++) {
        EXPECT_LE(s.longest[n], MAX_STAND_SECONDS * TICS_PER_SECOND)
            << "the robot on place " << n << " stayed within " << SPOT_FT << " ft of (" << (int)s.longest_x[n] << ", "
            << (int)s.longest_z[n] << ") for " << s.longest[n] / TICS_PER_SECOND << " s from "
            << (s.longest_from[n] - start) / TICS_PER_SECOND << " s after the drop";
        if (rider_finished(rider_slots[n])) {
            finished++;
            continue;
        }
        const dReal* f = dBodyGetPosition(rider_slots[n]->bodies[FRAME_BODY]);
        out += " place " + std::to_string(n) + " at (" + std::to_string((int)f[0]) + ", " + std::to_string((int)f[2]) +
               ") past " + std::to_string(get_gates_passed(rider_slots[n])) + " gates;";
    }
    EXPECT_EQ(finished, c.robots) << "still out:" << out;
    EXPECT_TRUE(race_over) << "the race is over within " << MAX_RACE_SECONDS << " s of the drop";
    EXPECT_EQ(final_count, c.robots) << "every robot is in the results";
}

static std::string name_field_case(const ::testing::TestParamInfo<field_case>& info) {
    static const char* const SKILLS[] = {"novices", "amateurs", "experts"};
    return std::string(info.param.track) + "_" + std::to_string(info.param.robots) + "_" + SKILLS[info.param.skill] +
           "_from_clock_" + std::to_string(info.param.clock);
}

INSTANTIATE_TEST_SUITE_P(every_track_and_skill, full_field_race, ::testing::ValuesIn(get_field_cases()), name_field_case);
