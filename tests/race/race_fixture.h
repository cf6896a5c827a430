// A small made-up race for the race control tests: a track of three-gate
// laps (or any lap lengths a test sets) and riders built as bare slot
// records with their gate tics, no bodies and no physics.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "sim/rider_slot.h"

// Lap lengths of the made-up track: the first lap, then every further one.
void set_test_laps(int first_lap, int normal_lap);

// An occupied slot of the given kind whose progress is exactly these tics
// (gates passed = their count; -1 = a gate skipped).
rider_slot* add_test_rider(int slot, int kind, std::initializer_list<int> tics);
void        set_test_gate_tics(rider_slot* rider, std::initializer_list<int> tics);

// Everything the race tests touch, back to an empty offline race with the
// gate at tic 0: race clock, rankings, slots, histories, track laps and the
// client's online state.
void clear_test_race(void);

class race_test : public testing::Test {
  protected:
    void SetUp() override { clear_test_race(); }
    void TearDown() override { clear_test_race(); }
};
