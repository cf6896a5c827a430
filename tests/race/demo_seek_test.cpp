// Seeking in a demo of a robot race on the generated sample track: the
// recording of a real race (version 6) and the same race written in the
// old fixed-frame form (version 4), each played straight through once and
// then moved about with seek_demo_playback. A rider's pose after a seek must
// be the pose that straight play shows at the same tic.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "core/start_options.h"
#include "race/classification.h"
#include "race/demo_playback.h"
#include "race/demo_seek.h"
#include "race/gate_progress.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "sim/packed_state.h"
#include "sim/roost.h"
#include "sim/rider_slot.h"
#include "sim/state_history.h"
#include "tests/support/demo_file.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "track/track.h"

#include <ode/ode.h>

namespace {

const int ROBOTS = 4;
const int START_TIC = 64;              // the gate drops half a second in
const int RECORDED_TICS = 24 * 128;    // long enough for every robot to pass gates
const int PLAYED_TICS = RECORDED_TICS - 256;   // straight play stops before the demo's end

const char OLD_DEMO[] = "@demos/old.kvdemo";         // version 4: 26-byte states
const char FIXED_DEMO[] = "@demos/fixed.kvdemo";     // version 5: 39-byte states

// Where every played rider's bodies stand, and how they are turned.
typedef std::vector<double> field_pose;

field_pose get_field_pose(void) {
    field_pose pose;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        const rider_slot* slot = rider_slots[n];
        if (!slot) continue;
        for (dBodyID body : slot->bodies) {
            const dReal* p = dBodyGetPosition(body);
            const dReal* q = dBodyGetQuaternion(body);
            pose.insert(pose.end(), p, p + 3);
            pose.insert(pose.end(), q, q + 4);
        }
    }
    return pose;
}

double get_largest_difference(const field_pose& a, const field_pose& b) {
    if (a.size() != b.size() || a.empty()) return INFINITY;
    double largest = 0;
    for (size_t i = 0; i < a.size(); i++) largest = fmax(largest, fabs(a[i] - b[i]));
    return largest;
}

// One played demo: the pose and the gates of every rider after each tic of
// straight play from the reset.
struct straight_play {
    std::map<int, field_pose> poses;
    std::map<int, std::vector<int>> gates;   // gates passed by slot, per tic
};

std::vector<int> get_gates_by_slot(void) {
    std::vector<int> gates;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++)
        if (rider_slots[n]) gates.push_back(get_gates_passed(rider_slots[n]));
    return gates;
}

void start_playback(const char* demo) {
    demo_file_name = demo;
    options.accurate_skip = 0;
    reset_sample_race(0, 0, 1);
}

straight_play play_straight(const char* demo) {
    straight_play play;
    start_playback(demo);
    play.poses[race_state.current_tic] = get_field_pose();
    while (race_state.current_tic < PLAYED_TICS) {
        step_world();
        play.poses[race_state.current_tic] = get_field_pose();
        play.gates[race_state.current_tic] = get_gates_by_slot();
    }
    return play;
}

// The old 26-byte state from the current form: the first twenty bytes
// alike, then the rider's slide in the middle of its travel, the wheels,
// the drive byte and the engine.
void add_old_state(std::string* frame, const packed_rider_state& state) {
    unsigned char old[OLD_PACKED_STATE_BYTES];
    memcpy(old, state.bytes, 20);
    old[OLD_STATE_RIDER_SLIDE] = 128;
    old[OLD_STATE_FRONT_WHEEL] = state.bytes[STATE_FRONT_WHEEL];
    old[OLD_STATE_REAR_WHEEL] = state.bytes[STATE_REAR_WHEEL];
    old[OLD_STATE_DRIVE] = state.bytes[STATE_DRIVE];
    old[OLD_STATE_ENGINE_RPM] = state.bytes[STATE_ENGINE_RPM];
    old[OLD_STATE_ENGINE_RPM + 1] = state.bytes[STATE_ENGINE_RPM + 1];
    frame->append((const char*)old, sizeof old);
}

std::string home;
straight_play current_play, old_play, fixed_play;
bool ready = false;

struct demo_seek : ::testing::Test {
    // The live race, recorded as the default demo and at every tic into an
    // old-form demo of its own; then both played straight through once.
    static void SetUpTestSuite() {
        const std::string root = make_test_folder("demo-seek");
        if (!prepare_sample_race_data(root.c_str())) return;
        home = root + "home/Skarvo/";
        reset_sample_race(ROBOTS, 1, 0);
        race_state.race_start_tic = START_TIC;
        const std::string header = " " + std::to_string(ROBOTS) + " 0 3 " + std::to_string(START_TIC) + "\n" +
                                   std::string(track.track_folder) + "\n";
        std::string old_demo = "KV04" + header, fixed_demo = "KV05" + header;
        for (int n = 0; n < ROBOTS; n++) {
            const std::string rider =
                std::string(get_slot_bike_model(rider_slots[n])->name) + "\n" + rider_slots[n]->number_text + "\n";
            old_demo += rider;
            fixed_demo += rider;
        }
        for (int t = 0; t < RECORDED_TICS; t++) {
            for (int n = 0; n < ROBOTS; n++) {
                packed_rider_state state;
                pack_rider_state(rider_slots[n], &state);
                add_old_state(&old_demo, state);
                fixed_demo.append((const char*)state.bytes, PACKED_STATE_BYTES);
            }
            step_world();
        }
        end_demo_recording();
        write_whole_file(home + "demos/old.kvdemo", old_demo);
        write_whole_file(home + "demos/fixed.kvdemo", fixed_demo);

        // The recording's header still names the start tic the reset drew.
        std::string demo = read_whole_file(home + "demos/default.kvdemo");
        size_t line_end = demo.find('\n');
        char first_line[64];
        snprintf(first_line, sizeof first_line, "KV06 %d 0 3 %d", ROBOTS, START_TIC);
        write_whole_file(home + "demos/default.kvdemo", first_line + demo.substr(line_end));

        current_play = play_straight(nullptr);
        old_play = play_straight(OLD_DEMO);
        fixed_play = play_straight(FIXED_DEMO);
        ready = true;
    }
    static void TearDownTestSuite() {
        if (ready) stop_sample_race();
        ready = false;
        demo_file_name = nullptr;
        options.accurate_skip = 0;
    }
    void SetUp() override { ASSERT_TRUE(ready) << "the sample race could not be recorded"; }
    void TearDown() override { options.accurate_skip = 0; }

    static void play_to(int tic) {
        while (race_state.current_tic < tic) step_world();
    }
};

}   // namespace

TEST_F(demo_seek, straight_play_shows_the_race) {
    // What the seek tests compare with must itself be a moving race.
    for (const straight_play* play : {&current_play, &old_play, &fixed_play}) {
        ASSERT_TRUE(play->poses.count(START_TIC) && play->poses.count(PLAYED_TICS));
        EXPECT_GT(get_largest_difference(play->poses.at(START_TIC), play->poses.at(PLAYED_TICS)), 50.0)
            << "the riders ride off";
    }
    EXPECT_EQ(demo_version, CURRENT_STATE_VERSION) << "the last played was version 5";
    // A version 6 demo gives its riders the gates it recorded; the older
    // ones hold none, and their riders pass gates by crossing them.
    const struct {
        const char*          name;
        const straight_play* play;
    } plays[] = {{"version 6", &current_play}, {"version 4", &old_play}, {"version 5", &fixed_play}};
    for (const auto& p : plays) {
        SCOPED_TRACE(p.name);
        const std::vector<int>& gates = p.play->gates.at(PLAYED_TICS);
        ASSERT_EQ((int)gates.size(), ROBOTS);
        // A rider from the end of the gate may still be funnelling in.
        for (int g : gates) EXPECT_GE(g, 1) << "every played rider passes gates";
    }
}

TEST_F(demo_seek, lands_on_the_tic_and_pose_of_straight_play) {
    struct seek_case {
        const char* name;
        const char* demo;
        int         accurate;
        int         from;
        float       seconds;
        int         lands;   // the race clock afterwards
    };
    const int T = 1000;
    const seek_case cases[] = {
        {"v6 skip simulates a second on", nullptr, 0, T, 1, T + 128},
        {"v6 rewind moves a second back", nullptr, 0, T, -1, T - 128},
        {"v6 rewind with the accurate skip", nullptr, 1, T, -1, T - 128},
        {"v6 rewind at tic 100 restarts at the beginning", nullptr, 0, 100, -1, 1},
        {"v6 half a second on, cut to whole tics", nullptr, 0, T, 0.5f, T + 64},
        {"v4 skip moves the file to tic + 127 and plays one tic", OLD_DEMO, 0, T, 1, T + 128},
        {"v4 rewind", OLD_DEMO, 0, T, -1, T - 128},
        {"v4 skip with the accurate skip simulates", OLD_DEMO, 1, T, 1, T + 128},
        {"v4 rewind at tic 100", OLD_DEMO, 0, 100, -1, 1},
        {"v5 skip moves the file to tic + 127", FIXED_DEMO, 0, T, 1, T + 128},
        {"v5 rewind", FIXED_DEMO, 0, T, -1, T - 128},
    };
    for (const seek_case& c : cases) {
        SCOPED_TRACE(c.name);
        const straight_play& straight = !c.demo ? current_play : c.demo == OLD_DEMO ? old_play : fixed_play;
        start_playback(c.demo);
        options.accurate_skip = c.accurate;
        play_to(c.from);
        seek_demo_playback(c.seconds);
        EXPECT_EQ(race_state.current_tic, c.lands);
        ASSERT_TRUE(straight.poses.count(c.lands));
        EXPECT_EQ(get_largest_difference(get_field_pose(), straight.poses.at(c.lands)), 0.0);
        // And playback goes on from there as straight play does.
        play_to(c.lands + 200);
        EXPECT_EQ(get_largest_difference(get_field_pose(), straight.poses.at(c.lands + 200)), 0.0);
    }
}

TEST_F(demo_seek, seeks_again_and_again_without_drifting) {
    start_playback(nullptr);
    play_to(600);
    const float steps[] = {1, 1, -1, 1, -1, -1, -1, 1, 1, 1};
    for (float s : steps) {
        seek_demo_playback(s);
        SCOPED_TRACE(race_state.current_tic);
        ASSERT_TRUE(current_play.poses.count(race_state.current_tic));
        EXPECT_EQ(get_largest_difference(get_field_pose(), current_play.poses.at(race_state.current_tic)), 0.0);
    }
    EXPECT_EQ(race_state.current_tic, 600 + 2 * 128);
}

TEST_F(demo_seek, going_back_over_a_gate_takes_it_back_and_reopens_the_race) {
    start_playback(nullptr);
    play_to(PLAYED_TICS);
    // Find the last tic at which some rider passed a gate, and seek from a
    // little after it to before it.
    const std::vector<int> at_end = current_play.gates.at(PLAYED_TICS);
    int passed_at = 0;
    for (int t = PLAYED_TICS - 200; t > START_TIC + 1 && !passed_at; t--)
        if (current_play.gates.at(t) != current_play.gates.at(t - 1)) passed_at = t;
    ASSERT_GT(passed_at, 300);
    start_playback(nullptr);
    play_to(passed_at + 20);
    race_over = 1;   // as if the results were up
    seek_demo_playback(-1);
    EXPECT_EQ(race_state.current_tic, passed_at + 20 - 128);
    EXPECT_EQ(get_gates_by_slot(), current_play.gates.at(passed_at + 20 - 128));
    EXPECT_NE(get_gates_by_slot(), current_play.gates.at(passed_at + 20));
    EXPECT_EQ(race_over, 0) << "the race runs again";
    // Riding on past the gate passes it once more, once.
    play_to(passed_at + 20);
    EXPECT_EQ(get_gates_by_slot(), current_play.gates.at(passed_at + 20));
    play_to(PLAYED_TICS);
    EXPECT_EQ(get_gates_by_slot(), at_end);
}

TEST_F(demo_seek, skipping_gives_the_roost_setting_back) {
    start_playback(nullptr);
    play_to(400);
    options.roost_frequency = 750;
    seek_demo_playback(1);
    EXPECT_EQ(race_state.current_tic, 528);
    EXPECT_EQ(options.roost_frequency, 750);
}

TEST_F(demo_seek, skipping_throws_no_dirt) {
    const int from = 1200;   // every rider well on his way, throttle open
    auto count_live = [] {
        int n = 0;
        for (const particle* p = live_particles; p; p = p->next) n++;
        return n;
    };
    const int roost = options.roost_frequency;
    options.roost_frequency = 750;
    // Ridden straight on with the roost on, that second throws dirt...
    start_playback(nullptr);
    play_to(from);
    reset_particles();
    play_to(from + 128);
    EXPECT_GT(count_live(), 0) << "the riders throw dirt in that second";
    // ... skipped over, it throws none.
    start_playback(nullptr);
    play_to(from);
    reset_particles();
    seek_demo_playback(1);
    EXPECT_EQ(race_state.current_tic, from + 128);
    EXPECT_EQ(count_live(), 0);
    options.roost_frequency = roost;
}

TEST_F(demo_seek, does_nothing_unless_every_rider_is_played) {
    struct refusal_case {
        const char* name;
        void (*arrange)(void);
        void (*undo)(void);
    };
    static int kind;
    const refusal_case cases[] = {
        {"a robot on the grid", [] { kind = rider_slot_kinds[0]; rider_slot_kinds[0] = ROBOT_RIDER; },
         [] { rider_slot_kinds[0] = kind; }},
        {"a local rider on the grid", [] { kind = rider_slot_kinds[1]; rider_slot_kinds[1] = LOCAL_RIDER; },
         [] { rider_slot_kinds[1] = kind; }},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        start_playback(nullptr);
        play_to(700);
        const field_pose before = get_field_pose();
        c.arrange();
        seek_demo_playback(1);
        seek_demo_playback(-1);
        c.undo();
        EXPECT_EQ(race_state.current_tic, 700);
        EXPECT_EQ(get_largest_difference(get_field_pose(), before), 0.0);
    }
    // Without a demo playing there is nothing to move.
    close_demo_playback();
    const int tic = race_state.current_tic;
    seek_demo_playback(-1);
    EXPECT_EQ(race_state.current_tic, tic);
}

// A played race that is being recorded (the Record Demo setting on while a
// demo plays) keeps its clock: a seek would put a jump into the new demo.
TEST_F(demo_seek, a_played_race_being_recorded_is_not_moved) {
    const std::string recorded = home + "demos/default.kvdemo";
    const std::string original = read_whole_file(recorded);
    write_whole_file(home + "demos/played.kvdemo", original);
    demo_file_name = "@demos/played.kvdemo";
    reset_sample_race(0, 1, 1);
    ASSERT_EQ(playback_count, ROBOTS);
    ASSERT_NE(demo_out, nullptr) << "the played race is recorded";
    play_to(700);
    const field_pose before = get_field_pose();
    seek_demo_playback(1);
    EXPECT_EQ(race_state.current_tic, 700);
    seek_demo_playback(-1);
    EXPECT_EQ(race_state.current_tic, 700);
    EXPECT_EQ(get_largest_difference(get_field_pose(), before), 0.0);
    play_to(800);
    end_demo_recording();
    close_demo_playback();
    demo_file_name = nullptr;

    // What the recording holds runs on in time.
    int last = -1;
    for (const demo_file_block& b : read_demo_blocks(read_whole_file(recorded))) {
        EXPECT_GE(b.tic, last) << "back to tic " << b.tic;
        last = b.tic;
    }
    write_whole_file(recorded, original);   // the other tests play the race as first recorded
}
