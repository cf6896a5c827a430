// Dirt thrown in a race on the sample track: the robots' wheels throw it
// through the real roost step, the world tic moves it, and it lands and
// goes back to the pool.
#include <gtest/gtest.h>

#include <math.h>

#include "race/race_state.h"
#include "race/world_tic.h"
#include "sim/roost.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"

namespace {

const int TICS_PER_SECOND = 128;

int count_free(void) {
    int n = 0;
    for (const particle* p = free_particles; p; p = p->next) n++;
    return n;
}

struct race_particles : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(prepare_sample_race_data(make_test_folder("race-particles").c_str()));
        reset_sample_race(8, 0, 0);
    }
    void TearDown() override { stop_sample_race(); }
};

}   // namespace

TEST_F(race_particles, dirt_thrown_by_the_robots_flies_lands_and_returns_to_the_pool) {
    int most_live = 0, landed = 0, full_for = 0, longest_full = 0, moved = 0;
    // A particle watched from its first tic to its landing.
    const particle* watched = nullptr;
    float start[3] = {};
    const int end = race_state.race_start_tic + 20 * TICS_PER_SECOND;
    while (race_state.current_tic < end) {
        const int free_before = count_free();
        step_world();
        const int free_after = count_free();
        const int live = PARTICLE_POOL_SIZE - free_after;
        if (live > most_live) most_live = live;
        if (free_after > free_before) landed += free_after - free_before;
        full_for = free_after == 0 ? full_for + 1 : 0;
        if (full_for > longest_full) longest_full = full_for;
        if (!watched && live_particles) {
            watched = live_particles;
            for (int i = 0; i < 3; i++) start[i] = watched->position[i];
        } else if (watched && watched->roost) {
            float d2 = 0;
            for (int i = 0; i < 3; i++) d2 += (watched->position[i] - start[i]) * (watched->position[i] - start[i]);
            if (d2 > 0.01f) moved = 1;
        } else if (watched) {
            watched = nullptr;   // landed: watch the next one
        }
    }
    EXPECT_GT(most_live, 100) << "the wheels throw dirt once the robots ride";
    EXPECT_TRUE(moved) << "a thrown particle flies";
    EXPECT_GT(landed, 1000) << "particles come down and are freed";
    EXPECT_LT(longest_full, TICS_PER_SECOND / 2) << "the pool never stays used up";
}
