#include "race/world_tic.h"

#include "core/memory.h"
#include "core/ripemd160.h"
#include "race/race_state.h"
#include "race/robot_driving.h"
#include "sim/bike_collision.h"
#include "sim/packed_state.h"
#include "sim/rider_slot.h"
#include "sim/terrain_contacts.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "track/track.h"
#include "track/track_objects.h"

#include <gtest/gtest.h>
#include <ode/ode.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

const int ROBOTS = 24;             // three rows of the grid
const int START_DELAY = 64;        // tics from the reset to the gate drop
const int TICS = 2400;             // the bikes first meet some sixteen seconds after the drop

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
    int contacts = 0;          // rider tics with a contact with another bike
    int object_contacts = 0;   // track object tics with a contact with a bike
};

// With reference every bike pair, every track object of the grid cells near
// a bike and every terrain triangle under a body is tested: nothing passed
// over by the broad phase, the bikes' bounds or the triangle bounds.
recorded_race ride(int reference) {
    recorded_race race;
    test_every_bike_pair = reference;
    test_every_track_object = reference;
    test_every_terrain_triangle = reference;
    EXPECT_TRUE(start_sample_race(ROBOTS, 4321, START_DELAY));
    for (int t = 0; t < TICS; t++) {
        run_sample_race(1);
        race.tics.push_back(get_field_state());
        for (int n = 0; n < RIDER_SLOT_COUNT; n++)
            race.contacts += rider_slots[n] && rider_slots[n]->last_collision_tic == race_state.current_tic - 1;
        for (int i = 0; i < track.statues.count; i++)
            race.object_contacts +=
                ((const statue*)get_vector_item(&track.statues, i))->last_contact_tic == race_state.current_tic - 1;
    }
    stop_sample_race();
    test_every_bike_pair = 0;
    test_every_track_object = 0;
    test_every_terrain_triangle = 0;
    return race;
}

// The broad phase leaves out only pairs that cannot touch, and keeps the
// order of the rest, the bikes' bounds pass over only track objects that no
// part can reach, and the terrain searches pass over only triangles that
// cannot be the deepest: the race rides exactly the same as with every pair,
// every object and every triangle tested, through the grid, the start gate,
// the start and the crowd of the first bend.
TEST(sample_race, rides_the_same_with_and_without_the_broad_phase_and_the_bounds) {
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
    EXPECT_EQ(broad.object_contacts, reference.object_contacts);
    EXPECT_GT(reference.contacts, 0) << "the bikes met: the race shows whether the broad phase misses a contact";
    EXPECT_GT(reference.object_contacts, 0) << "the bikes touched the track objects: the race shows whether a bound "
                                               "misses a contact";
}

// One digest per tic of every rider's packed state, slot by slot, and the
// rider each robot chose as in its way.
struct packed_race {
    std::vector<std::string> tics;
    std::vector<std::vector<int>> blockers;
    int gates = 0;    // gates passed by the whole field at the end
    int chosen = 0;   // robot tics that found a rider in the way
};

std::string digest_field(void) {
    ripemd160_context hash;
    init_ripemd160(&hash);
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        if (!rider_slots[n]) continue;
        packed_rider_state state;
        pack_rider_state(rider_slots[n], &state);
        const unsigned char slot = (unsigned char)n;
        update_ripemd160(&hash, &slot, 1);
        update_ripemd160(&hash, state.bytes, PACKED_STATE_BYTES);
    }
    finish_ripemd160(&hash);
    return std::string((const char*)hash.digest, sizeof hash.digest);
}

packed_race ride_packed(int seed, int robots, int tics) {
    packed_race race;
    EXPECT_TRUE(start_sample_race(robots, seed, START_DELAY));
    for (int t = 0; t < tics; t++) {
        run_sample_race(1);
        race.tics.push_back(digest_field());
        std::vector<int> chosen(RIDER_SLOT_COUNT);
        for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
            chosen[n] = get_chosen_blocker(n);
            race.chosen += chosen[n] >= 0;
        }
        race.blockers.push_back(chosen);
    }
    for (int n = 0; n < RIDER_SLOT_COUNT; n++)
        if (rider_slots[n]) race.gates += rider_slots[n]->gates_passed;
    stop_sample_race();
    return race;
}

// The same robot race, built twice by the race reset from the same clock:
// every rider's packed state is the same at every tic, through the grid, the
// drop, the start and the first bends. Nothing of the first race reaches
// the second one.
TEST(sample_race, the_same_race_run_twice_from_a_reset_packs_the_same_states_every_tic) {
    ASSERT_TRUE(prepare_sample_race_data(make_test_folder("sample-race-twice").c_str()));
    const int robots = 8, tics = 1536;
    packed_race first = ride_packed(2468, robots, tics);
    packed_race second = ride_packed(2468, robots, tics);
    ASSERT_EQ(first.tics.size(), second.tics.size());
    for (size_t t = 0; t < first.tics.size(); t++) ASSERT_EQ(first.tics[t], second.tics[t]) << "parted at tic " << t;
    EXPECT_EQ(first.gates, second.gates);
    EXPECT_GT(first.gates, 0) << "the field rode off: the states had something to differ in";
    EXPECT_NE(first.tics[START_DELAY], first.tics.back());
    // Another clock before the reset draws another start: the digests tell races apart.
    packed_race other = ride_packed(1357, robots, 256);
    EXPECT_NE(other.tics.back(), first.tics[255]);
}

// The sweep passes over only riders that cannot be in a robot's way and
// keeps the others in slot order: every robot chooses the same rider in its
// way at every tic as a look over every rider, through the grid, the start
// and the crowd of the first bends, and the field rides the same.
TEST(sample_race, robots_choose_the_same_riders_in_their_way_with_and_without_the_sweep) {
    ASSERT_TRUE(prepare_sample_race_data(make_test_folder("sample-race-blockers").c_str()));
    const int robots = 24, tics = 1280;
    packed_race swept = ride_packed(9753, robots, tics);
    test_every_blocking_rider = 1;
    packed_race reference = ride_packed(9753, robots, tics);
    test_every_blocking_rider = 0;
    ASSERT_EQ(swept.blockers.size(), reference.blockers.size());
    for (size_t t = 0; t < reference.blockers.size(); t++) {
        for (int n = 0; n < RIDER_SLOT_COUNT; n++)
            ASSERT_EQ(swept.blockers[t][n], reference.blockers[t][n]) << "robot " << n << " at tic " << t;
        ASSERT_EQ(swept.tics[t], reference.tics[t]) << "the field parted at tic " << t;
    }
    EXPECT_GT(reference.chosen, 0) << "no robot ever had a rider in its way: the race shows nothing";
}

}  // namespace
