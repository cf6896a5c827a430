// A track folder "t" for tests of the track's own files: a fresh data folder
// 0 holding it, a small sloping terrain, an empty track record and a GL
// window for the textures (the tests skip without a display). Textures,
// models and shapes are freed after each test.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

struct track_files_test : ::testing::Test {
    std::string data;     // data folder 0, ends in "/"
    std::string folder;   // data + "t/"

    void SetUp() override;
    void TearDown() override;

    void put(const std::string& name, const std::string& bytes);   // a file under data folder 0
    void put_picture(const std::string& name);                      // a 1 x 1 picture there
};

// Frees every list of the track record and zeroes it, the folder set to "t".
void clear_track_record(void);

// The terrain's heights are x / 2 + z / 4 at the grid vertices (spacing 2,
// 5 x 5 vertices), so that no two places have the same height.
float get_test_ground_height(float x, float z);

// The message lines logged since the ring was last cleared, oldest first.
std::vector<std::string> get_logged_lines(void);
