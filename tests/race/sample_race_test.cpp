#include "race/world_tic.h"

#include "race/race_state.h"
#include "sim/rider_slot.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <ode/ode.h>
#include <string.h>

#include <vector>

namespace {

const int ROBOTS = 16;             // two rows of the grid
const int START_DELAY = 64;        // tics from the reset to the gate drop
const int TICS = 1024;             // the bikes first meet in the first bend, near tic 800

// Everything of every rider's seven bodies that the next tic starts from.
std::vector<double> get_field_state(void) {
    std::vector<double> state;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        const rider_slot* slot = rider_slots[n];
        if (!slot) continue;
        for (dBodyID body : slot->bodies) {
            const dReal* parts[] = {dBodyGetPosition(body), dBodyGetQuaternion(body), dBodyGetLinearVel(body),
                                    dBodyGetAngularVel(body)};
            for (const dReal* p : parts) state.insert(state.end(), p, p + 4);
        }
        state.push_back(slot->collision_timer);
        state.push_back(slot->last_collision_tic);
    }
    return state;
}

struct recorded_race {
    std::vector<std::vector<double>> tics;
    int contacts = 0;   // rider tics with a contact with another bike
};

recorded_race ride(int every_pair) {
    recorded_race race;
    test_every_bike_pair = every_pair;
    EXPECT_TRUE(start_sample_race(ROBOTS, 4321, START_DELAY));
    for (int t = 0; t < TICS; t++) {
        run_sample_race(1);
        race.tics.push_back(get_field_state());
        for (int n = 0; n < RIDER_SLOT_COUNT; n++)
            race.contacts += rider_slots[n] && rider_slots[n]->last_collision_tic == race_state.current_tic - 1;
    }
    stop_sample_race();
    test_every_bike_pair = 0;
    return race;
}

// The broad phase leaves out only pairs that cannot touch, and keeps the
// order of the rest: the race rides exactly the same as with every pair
// tested, through the grid, the start and the crowd of the first bend.
TEST(sample_race, rides_the_same_with_and_without_the_broad_phase) {
    ASSERT_TRUE(prepare_sample_race_data(make_test_folder("sample-race").c_str()));
    recorded_race broad = ride(0);
    recorded_race reference = ride(1);
    ASSERT_EQ(broad.tics.size(), reference.tics.size());
    for (size_t t = 0; t < reference.tics.size(); t++) {
        const std::vector<double>& a = broad.tics[t];
        const std::vector<double>& b = reference.tics[t];
        ASSERT_EQ(a.size(), b.size());
        ASSERT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << "the field parted at tic " << t;
    }
    EXPECT_EQ(broad.contacts, reference.contacts);
    EXPECT_GT(reference.contacts, 0) << "the bikes met: the race shows whether the broad phase misses a contact";
}

}  // namespace
