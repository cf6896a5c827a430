// Whole races on the generated sample track: eight robots over three laps
// through the real track loader, terrain contact, tyres and robot driving,
// recorded as a demo and played back; and a fallen bike at rest on it.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/run_state.h"
#include "core/start_options.h"
#include "race/classification.h"
#include "race/demo_playback.h"
#include "core/file_index.h"
#include "race/gate_progress.h"
#include "race/line_library.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "sim/bike_collision.h"
#include "sim/bike_placement.h"
#include "sim/physics_world.h"
#include "sim/rider_slot.h"
#include "tests/support/demo_file.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "tools/sample_data/sample_data.h"
#include "track/terrain.h"
#include "track/collision_shape.h"
#include "track/timing_gates.h"
#include "track/track_objects.h"
#include "track/track.h"

#include <ode/ode.h>

namespace {

const int ROBOTS = 8;
const int LAPS = 3;
const int TICS_PER_SECOND = 128;
const int MAX_RACE_TICS = 200 * TICS_PER_SECOND;   // far beyond three laps: a race that never ends fails
const int MAX_GATE_GAP_TICS = 8 * TICS_PER_SECOND;   // a robot on the move passes a gate every 4 or 5 s

struct rider_record {
    int              finished = 0;
    std::vector<int> gate_tics;   // tic of every gate position passed
};

// What a race showed, per slot, and how it ended.
struct race_record {
    rider_record     riders[ROBOTS];
    std::vector<int> finishing_order;   // slots, by the final ranking
    int              end_tic = 0;       // the tic at which the last rider finished
    int              worst_gap = 0;     // most tics any rider went without a gate after the drop
    std::string      results;           // "@results.txt" once the race was over
};

void note_rider(rider_record* r, int slot) {
    rider_slot* s = rider_slots[slot];
    r->finished = rider_finished(s);
    r->gate_tics.clear();
    for (int g = 0; g < get_gates_passed(s); g++) r->gate_tics.push_back(get_rider_gate_tic(s, g));
}

// Runs the race that the reset just built until every rider of the slots
// given has finished, watching how long each goes without a gate.
void run_race(race_record* record, const int slots[ROBOTS]) {
    int last_gate_tic[ROBOTS] = {}, last_gates[ROBOTS] = {};
    for (int t = 0; t < MAX_RACE_TICS; t++) {
        step_world();
        int done = 0;
        for (int i = 0; i < ROBOTS; i++) {
            rider_slot* s = rider_slots[slots[i]];
            if (!s) continue;
            done += rider_finished(s);
            const int now = race_state.current_tic;
            if (now <= race_state.race_start_tic || get_gates_passed(s) != last_gates[i]) {
                last_gates[i] = get_gates_passed(s);
                last_gate_tic[i] = now;
            } else if (!rider_finished(s) && now - last_gate_tic[i] > record->worst_gap) {
                record->worst_gap = now - last_gate_tic[i];
            }
        }
        if (done == ROBOTS) break;
    }
    record->end_tic = race_state.current_tic;
    for (int i = 0; i < ROBOTS; i++) note_rider(&record->riders[i], slots[i]);
    for (int i = 0; i < final_count; i++) record->finishing_order.push_back(final_ranking[i].slot);
}

// The live race, run once per program and shared by the tests below; the
// track stays open after it, its recording not yet closed, until the
// suite ends.
race_record live;
bool        live_ready = false;

std::string live_home;   // the per-user folder the live race wrote into

struct robot_race : ::testing::Test {
    static void SetUpTestSuite() {
        const std::string root = make_test_folder("robot-race");
        if (!prepare_sample_race_data(root.c_str())) return;
        live_home = root + "home/Skarvo/";
        reset_sample_race(ROBOTS, 1, 0);
        static const int SLOTS[ROBOTS] = {0, 1, 2, 3, 4, 5, 6, 7};
        run_race(&live, SLOTS);
        live.results = read_whole_file(live_home + "results.txt");
        live_ready = true;
    }
    static void TearDownTestSuite() {
        if (live_ready) stop_sample_race();
        live_ready = false;
    }
    void SetUp() override { ASSERT_TRUE(live_ready) << "the sample race could not be made"; }
};

// The tic of the last rider-state block of a version 6 demo; -1 when none.
int get_last_state_block_tic(const std::string& demo) {
    int last = -1;
    for (const demo_file_block& b : read_demo_blocks(demo))
        if (b.type == DEMO_STATES_BLOCK) last = b.tic;
    return last;
}

}   // namespace

TEST_F(robot_race, eight_robots_leave_the_gate_and_finish_three_laps_with_results_for_everyone) {
    const int final_gates = track.first_lap_length + (LAPS - 1) * track.normal_lap_length;
    for (int i = 0; i < ROBOTS; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(live.riders[i].finished, 1);
        EXPECT_EQ((int)live.riders[i].gate_tics.size(), final_gates);
        for (int tic : live.riders[i].gate_tics) EXPECT_GT(tic, 0) << "every gate passed in turn";
    }
    EXPECT_LE(live.worst_gap, MAX_GATE_GAP_TICS) << "a robot stood still for " << live.worst_gap << " tics";
    EXPECT_EQ((int)live.finishing_order.size(), ROBOTS);

    // Every rider's line in the results, each line ended by CR LF.
    ASSERT_FALSE(live.results.empty());
    EXPECT_EQ(live.results.compare(live.results.size() - 2, 2, "\r\n"), 0);
    for (size_t at = live.results.find('\n'); at != std::string::npos; at = live.results.find('\n', at + 1))
        EXPECT_EQ(live.results[at - 1], '\r') << "at byte " << at;
    for (int i = 0; i < ROBOTS; i++) {
        const char* number = rider_slots[i]->number_text;
        char head[16];
        snprintf(head, sizeof head, "\r\n%4s | ", number);
        EXPECT_NE(live.results.find(head), std::string::npos) << "no line for rider " << number;
    }
}

TEST_F(robot_race, its_demo_replays_the_same_gates_laps_and_finish_tic_for_tic) {
    // The next reset flushes the recording's last tics and closes it, then
    // opens it for playback in the slots the line-up leaves empty.
    reset_sample_race(0, 0, 1);
    const std::string demo = read_whole_file(live_home + "demos/default.kvdemo");
    EXPECT_EQ(get_last_state_block_tic(demo), live.end_tic) << "the last tics of the race are in the demo";
    ASSERT_EQ(playback_count, ROBOTS);
    int slots[ROBOTS];
    for (int z = 0; z < ROBOTS; z++) {
        slots[z] = playback_slot_map[z];
        ASSERT_GE(slots[z], 0);
    }
    race_record played;
    run_race(&played, slots);
    for (int z = 0; z < ROBOTS; z++) {
        SCOPED_TRACE(z);
        EXPECT_EQ(played.riders[z].finished, live.riders[z].finished);
        EXPECT_EQ(played.riders[z].gate_tics, live.riders[z].gate_tics);
    }
    ASSERT_EQ(played.finishing_order.size(), live.finishing_order.size());
    for (size_t i = 0; i < played.finishing_order.size(); i++)
        EXPECT_EQ(played.finishing_order[i], slots[live.finishing_order[i]]) << "place " << i + 1;
}

namespace {

// A bike of the sample race laid on its side just above the ground of the
// start straight and let go: what holds it up is the stock shapes of its
// frame, fork, swingarm and rider against the real terrain contact.
struct fallen_bike : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(prepare_sample_race_data(make_test_folder("fallen-bike").c_str()));
        reset_sample_race(1, 0, 0);
        ASSERT_NE(rider_slots[0], nullptr);
        rider_slot_kinds[0] = LOCAL_RIDER;   // nobody at the controls
    }
    void TearDown() override { stop_sample_race(); }
};

float height_above_ground(dBodyID body) {
    const dReal* p = dBodyGetPosition(body);
    return (float)p[1] - get_terrain_height(terrain_ptr, (float)p[0], (float)p[2]);
}

}   // namespace

TEST_F(fallen_bike, a_bike_dropped_on_its_side_comes_to_rest_lying_on_the_ground) {
    rider_slot* bike = rider_slots[0];
    const grid_slot& place = track.grid_slots[0];
    reset_bike(bike);
    orient_bike(bike, 0, 0, 1, 1.5707963f);   // about its length: on its left side
    move_bike(bike, place.x, get_terrain_height(terrain_ptr, place.x, place.z), place.z);
    while (collide_bike_with_terrain(bike)) {
        dJointGroupEmpty(contact_joint_group);
        move_bike(bike, 0, PLACEMENT_LIFT, 0);
    }
    dJointGroupEmpty(contact_joint_group);
    move_bike(bike, 0, 0.5f, 0);   // a short drop

    for (int t = 0; t < 4 * TICS_PER_SECOND; t++) step_world();

    const dReal* frame_turn = dBodyGetRotation(bike->bodies[FRAME_BODY]);
    EXPECT_LT(fabs(frame_turn[5]), 0.5) << "the frame's up axis lies near the ground";
    EXPECT_GT(height_above_ground(bike->bodies[FRAME_BODY]), 0.2f) << "the frame rests on its shape, not in the ground";
    EXPECT_LT(height_above_ground(bike->bodies[FRAME_BODY]), 1.0f) << "nor stands on a wheel-sized ball";
    struct part { const char* name; int body; };
    const part PARTS[] = {{"frame", FRAME_BODY},       {"fork", FORK_UPPER_BODY},      {"swingarm", SWINGARM_BODY},
                          {"front wheel", FRONT_WHEEL_BODY}, {"rear wheel", REAR_WHEEL_BODY}, {"rider", RIDER_BODY}};
    for (const part& p : PARTS) {
        SCOPED_TRACE(p.name);
        dBodyID body = bike->bodies[p.body];
        EXPECT_GT(height_above_ground(body), 0.0f);
        EXPECT_LT(height_above_ground(body), 2.0f);
        const dReal* v = dBodyGetLinearVel(body);
        EXPECT_LT(sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1.0) << "at rest";
    }
}

namespace {

// How far the highest sphere of a grid place's start-gate shape reaches
// above the ground under it, in ft, with the bar where the gate has put it.
float get_gate_reach(int place) {
    const statue* s = (const statue*)get_vector_item(&track.statues, race_state.start_gate_objects[place]);
    const collision_shape* shape = s && s->shape ? s->shape->source : nullptr;
    if (!shape || shape->sphere_count == 0) return NAN;
    float highest = -1e9f;
    for (int i = 0; i < shape->sphere_count; i++) {
        const collision_sphere& c = shape->spheres[i];
        float world[3];
        for (int row = 0; row < 3; row++)
            world[row] = s->rotation[row][0] * c.centre[0] + s->rotation[row][1] * c.centre[1] +
                         s->rotation[row][2] * c.centre[2] + (row == 0 ? s->x : row == 1 ? s->y : s->z);
        const float top = world[1] + c.radius - get_terrain_height(terrain_ptr, world[0], world[2]);
        if (top > highest) highest = top;
    }
    return highest;
}

}   // namespace

// The bar's picture and its spheres move as one: standing, the spheres bar
// the way; once the bars have fallen none is left across the course for a
// wheel to stop on.
TEST_F(fallen_bike, the_start_gate_spheres_stand_before_the_drop_and_lie_in_the_ground_after_it) {
    ASSERT_GT(race_state.grid_count, 0);
    while (race_state.current_tic < race_state.race_start_tic - 1) step_world();
    for (int g = 0; g < race_state.grid_count; g++) {
        SCOPED_TRACE(g);
        EXPECT_GT(get_gate_reach(g), 1.0f) << "a standing bar stands in the way";
    }
    while (race_state.current_tic < race_state.race_start_tic + TICS_PER_SECOND) step_world();
    for (int g = 0; g < race_state.grid_count; g++) {
        SCOPED_TRACE(g);
        EXPECT_EQ(marker_fall[g], 0.0f) << "the bar is down";
        EXPECT_LT(get_gate_reach(g), 0.15f) << "a sphere of the fallen gate is left across the course";
    }
}

// A track nobody has ridden yet has no lines at all: its robot picks
// nothing and holds both brakes behind the gate, through the drop and on,
// until laps ridden have filled its lines.
TEST(robot_race_without_lines, a_robot_with_no_line_holds_both_brakes_behind_the_gate) {
    const std::string root = make_test_folder("robot-race-no-lines");
    ASSERT_TRUE(prepare_sample_race_data(root.c_str()));
    for (int skill = 0; skill < 3; skill++)
        std::filesystem::remove(root + "data/" + SAMPLE_TRACK_FOLDER + "/" + get_lines_file_name(skill));
    free_file_index();
    build_file_index();
    reset_sample_race(1, 0, 0);
    rider_slot* robot = rider_slots[0];
    ASSERT_NE(robot, nullptr);
    ASSERT_EQ(get_library_section(0)[0].point_count, 0) << "no line was read";
    const dReal* at = dBodyGetPosition(robot->bodies[FRAME_BODY]);
    const double start[3] = {at[0], at[1], at[2]};
    const int end = race_state.race_start_tic + 10 * TICS_PER_SECOND;
    while (race_state.current_tic < end) {
        step_world();
        if (race_state.current_tic % TICS_PER_SECOND) continue;
        SCOPED_TRACE(race_state.current_tic);
        EXPECT_EQ(robot->robot_path.count, 0) << "no path made up";
        EXPECT_EQ(robot->throttle, 0.0f);
        EXPECT_EQ(robot->front_brake, 1.0f);
        EXPECT_EQ(robot->rear_brake, 1.0f);
    }
    at = dBodyGetPosition(robot->bodies[FRAME_BODY]);
    const double dx = at[0] - start[0], dz = at[2] - start[2];
    EXPECT_LT(dx * dx + dz * dz, 1.0) << "the bike stayed on its place";
    EXPECT_EQ(get_gates_passed(robot), 0);
    stop_sample_race();
}
