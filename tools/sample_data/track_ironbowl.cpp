// "ironbowl": a tight stadium course on a small flat floor, lanes laid back
// and forth and joined by 180-degree turns round berms, with whoops, a
// rhythm lane, a table, a double and a triple, and board fences along the
// whole course.
#include "tools/sample_data/sample_tracks.h"

namespace sample {

namespace {

double get_stadium_floor(double, double) { return 0; }

// The start straight along +x at the bottom, five lanes up the floor, the
// long lane back along the top and down the left side to the start.
const double CORNERS[][3] = {
    {139, 554, 35},  {654, 554, 45}, {654, 464, 45}, {304, 464, 35}, {304, 394, 35}, {594, 394, 35},
    {594, 324, 35}, {304, 324, 35}, {304, 254, 35}, {594, 254, 35}, {594, 184, 35}, {139, 184, 35},
};

const course_feature FEATURES[] = {
    {FEATURE_WHOOPS, 2, 40, 180, 0.8, 14},
    {FEATURE_RHYTHM, 4, 20, 180, 2, 6},
    {FEATURE_TABLE, 6, 60, 90, 5, 0},
    {FEATURE_JUMPS, 8, 40, 110, 5.5, 2},
    {FEATURE_JUMPS, 10, 60, 180, 5, 3},
    {FEATURE_RHYTHM, 11, 60, 150, 2, 5},
    {FEATURE_BERM, 1, 0, 0, 4, 0},
    {FEATURE_BERM, 2, 0, 0, 4, 0},
    {FEATURE_BERM, 3, 0, 0, 4, 0},
    {FEATURE_BERM, 4, 0, 0, 4, 0},
    {FEATURE_BERM, 5, 0, 0, 4, 0},
    {FEATURE_BERM, 6, 0, 0, 4, 0},
    {FEATURE_BERM, 7, 0, 0, 4, 0},
    {FEATURE_BERM, 8, 0, 0, 4, 0},
    {FEATURE_BERM, 9, 0, 0, 4, 0},
    {FEATURE_BERM, 10, 0, 0, 4, 0},
};

const fence_run FENCES[] = {
    {FENCE_BOARDS, -1, SIDE_BOTH, 3},
};

}   // namespace

const course_table IRONBOWL_TRACK = {
    "ironbowl", "Iron Bowl", "A tight stadium course: whoops, a rhythm lane, berms and fences all round.",
    7, 3.0f, get_stadium_floor,
    CORNERS, (int)(sizeof CORNERS / sizeof CORNERS[0]),
    12, 6, 90, 0, 20,
    40, 100,
    FEATURES, (int)(sizeof FEATURES / sizeof FEATURES[0]),
    12,
    FENCES, (int)(sizeof FENCES / sizeof FENCES[0]),
    12, 30, 12,
};

}   // namespace sample
