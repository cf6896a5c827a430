// A track "t" in a fresh data folder 0 with a three-gate lap (gates on the x
// axis at x = 100, 200, 300, radius 10, passed toward +x; first lap 0 1 2,
// every further lap 0 1 2), read by the timing gates reader so that the
// line tables exist: six library sections of 45 lines.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "race/line_library.h"

struct lines_test : ::testing::Test {
    std::string folder;   // the track folder, ends in "/"
    void SetUp() override;
    void TearDown() override;
    void read_gates(const std::string& laps);   // "firstlap: ... normallap: ..." after the three gates
};

// A line of count points on z = side from x = start, 2.5 ft apart, at speed.
void fill_test_line(learned_line* line, int count, float start, float side, float speed);
