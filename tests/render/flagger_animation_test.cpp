#include "render/flagger_animation.h"

#include <gtest/gtest.h>

#include "race/race_state.h"
#include "sim/rider_slot.h"
#include "terrain_fixture.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

TEST(start_flagger, shows_each_picture_in_turn_and_walks_from_a_to_b_after_the_drop) {
    // The gate falls at 5 s; the walk takes 2 s.
    const struct {
        double s;
        int phase;
        float walk;
    } cases[] = {{0, 0, 0}, {5.05, 0, 0}, {5.1, 1, 0}, {5.3, 1, 0}, {5.5, 2, 0}, {6, 3, 0},
                 {7, 3, 0.5f}, {7.999, 3, 0.9995f}, {8, 4, 1}, {60, 4, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(get_start_flagger_phase(c.s, 5, 2), c.phase);
        EXPECT_NEAR(get_start_flagger_walk(c.s, 5, 2), c.walk, 1e-4);
    }
}

TEST(finish_flagger, follows_the_leaders_laps) {
    // A first lap of 3 gates, then laps of 2; a race of 4 laps, half-way after 2.
    race_state = race_timing{};
    race_state.laps_to_finish = 4;
    race_state.laps = 4;
    race_state.half_time_laps = 2;
    race_state.race_start_tic = 1000;
    race_state.time_limit = 0;
    race_state.current_tic = 2000;
    const struct {
        int gates;
        int phase;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 2}, {7, 2}, {8, 3}, {20, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gates);
        EXPECT_EQ(get_finish_flagger_phase(c.gates, 3, 2), c.phase);
    }
    EXPECT_EQ(get_finish_flagger_phase(50, 3, 0), 0);   // no normal lap: no lap is ever done
    race_state = race_timing{};
}

TEST(finish_flagger, a_timed_race_past_its_limit_ends_after_the_next_lap_line) {
    // Laps not fixed yet; the limit ran out and the leader just ended his
    // second lap (gate 4): one more lap (laps = 1) then finish.
    race_state = race_timing{};
    race_state.laps_to_finish = NOT_YET_FIXED;
    race_state.half_time_laps = NOT_YET_FIXED;
    race_state.laps = 1;
    race_state.time_limit = 500;
    race_state.current_tic = 600;
    EXPECT_EQ(get_finish_flagger_phase(4, 3, 2), 2);
    EXPECT_EQ(get_finish_flagger_phase(3, 3, 2), 0);   // not on a lap line
    race_state.current_tic = 400;                       // limit not reached
    EXPECT_EQ(get_finish_flagger_phase(4, 3, 2), 0);
    race_state = race_timing{};
}

TEST(fallen_riders, the_gate_ahead_is_found_in_the_lap_sequence) {
    const struct {
        int passed, first, normal, position;
    } cases[] = {{0, 3, 2, 0}, {2, 3, 2, 2}, {3, 3, 2, 3}, {4, 3, 2, 4}, {5, 3, 2, 3}, {6, 3, 2, 4}, {7, 3, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.passed);
        EXPECT_EQ(get_next_lap_position(c.passed, c.first, c.normal), c.position);
    }
}

// A track of five gates (first lap 0 1 2, then 3 4) with two gate flaggers,
// one watching gate 2 and one gate 4, and one rider in slot 3.
struct flagger_track : ::testing::Test {
    static rider_slot rider;
    void SetUp() override {
        build_test_terrain(2, 8, nullptr);
        create_vector(&track.billboards, sizeof(billboard));
        create_vector(&track.flaggers, sizeof(flagger));
        const billboard b{};
        for (int i = 0; i < 2; i++) append_vector(&track.billboards, &b);
        const flagger a{0, 10, 11, {2, -1, -1, -1}}, c{1, 20, 21, {-1, -1, -1, 4}};
        append_vector(&track.flaggers, &a);
        append_vector(&track.flaggers, &c);
        track.start_flagger.billboard = NO_FLAGGER;
        track.finish_flagger.billboard = NO_FLAGGER;
        track.gate_count = 5;
        track.first_lap_length = 3;
        track.normal_lap_length = 2;
        for (int i = 0; i < 5; i++) track.lap_gates[i] = i;
        track.lap_gates[2] = 2 + 100000;   // a gate that ends no section is still gate 2
        race_state = race_timing{};
        race_state.laps_to_finish = 3;
        rider = rider_slot{};
        rider_slots[3] = &rider;
        running_count = 1;
        running_order[0] = running_order_entry{3, 0, 0};
    }
    void TearDown() override {
        rider_slots[3] = nullptr;
        running_count = 0;
        track.gate_count = track.first_lap_length = track.normal_lap_length = 0;
        free_vector(&track.flaggers);
        free_vector(&track.billboards);
        free_test_terrain();
    }
    unsigned texture(int i) { return ((billboard*)get_vector_item(&track.billboards, i))->texture; }
};
rider_slot flagger_track::rider;

TEST_F(flagger_track, a_fallen_rider_warns_the_flagger_of_the_gate_he_heads_to) {
    const struct {
        const char* what;
        int passed, down, finished;
        unsigned first, second;
    } cases[] = {
        {"riding", 2, 0, 0, 10, 20},
        {"down before gate 2", 2, 1, 0, 11, 20},
        {"down in the second lap before gate 4", 6, 1, 0, 10, 21},
        {"down after finishing", 6, 1, 1, 10, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        running_order[0].gates_passed = c.passed;
        rider.down_flag = c.down;
        rider.finished = c.finished;
        update_flaggers();
        EXPECT_EQ(texture(0), c.first);
        EXPECT_EQ(texture(1), c.second);
    }
}

TEST_F(flagger_track, no_gates_no_animation) {
    track.first_lap_length = track.normal_lap_length = 0;
    rider.down_flag = 1;
    update_flaggers();
    EXPECT_EQ(texture(0), 0u);
    EXPECT_EQ(texture(1), 0u);
}

}   // namespace
