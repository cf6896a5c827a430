// "ironbowl": a tight stadium course on a small flat floor, lanes laid back
// and forth and joined by 180-degree turns round berms, with whoops, a
// rhythm lane, a table, a double and a triple, and board fences along the
// whole course.
#include "tools/sample_data/sample_tracks.h"

#include <iterator>

namespace sample {

namespace {

double get_stadium_floor(double, double) { return 0; }

// The start straight along +x at the bottom, five lanes up the floor, the
// long lane back along the top and down the left side to the start.
const course_corner CORNERS[] = {
    {.x = 139, .z = 554, .radius = 35},
    {.x = 654, .z = 554, .radius = 45},
    {.x = 654, .z = 464, .radius = 45},
    {.x = 304, .z = 464, .radius = 35},
    {.x = 304, .z = 394, .radius = 35},
    {.x = 594, .z = 394, .radius = 35},
    {.x = 594, .z = 324, .radius = 35},
    {.x = 304, .z = 324, .radius = 35},
    {.x = 304, .z = 254, .radius = 35},
    {.x = 594, .z = 254, .radius = 35},
    {.x = 594, .z = 184, .radius = 35},
    {.x = 139, .z = 184, .radius = 35},
};

const course_feature FEATURES[] = {
    {.kind = FEATURE_WHOOPS, .leg = 2, .start = 40, .length = 180, .height = 0.8, .count = 14},
    {.kind = FEATURE_RHYTHM, .leg = 4, .start = 20, .length = 180, .height = 2, .count = 6},
    {.kind = FEATURE_TABLE, .leg = 6, .start = 60, .length = 90, .height = 5},
    {.kind = FEATURE_JUMPS, .leg = 8, .start = 40, .length = 110, .height = 5.5, .count = 2},
    {.kind = FEATURE_JUMPS, .leg = 10, .start = 60, .length = 180, .height = 5, .count = 3},
    {.kind = FEATURE_RHYTHM, .leg = 11, .start = 60, .length = 150, .height = 2, .count = 5},
    {.kind = FEATURE_BERM, .leg = 1, .height = 4},
    {.kind = FEATURE_BERM, .leg = 2, .height = 4},
    {.kind = FEATURE_BERM, .leg = 3, .height = 4},
    {.kind = FEATURE_BERM, .leg = 4, .height = 4},
    {.kind = FEATURE_BERM, .leg = 5, .height = 4},
    {.kind = FEATURE_BERM, .leg = 6, .height = 4},
    {.kind = FEATURE_BERM, .leg = 7, .height = 4},
    {.kind = FEATURE_BERM, .leg = 8, .height = 4},
    {.kind = FEATURE_BERM, .leg = 9, .height = 4},
    {.kind = FEATURE_BERM, .leg = 10, .height = 4},
};

const fence_run FENCES[] = {
    {.kind = FENCE_BOARDS, .corner = -1, .side = SIDE_BOTH, .offset = 3},
};

}   // namespace

// A full gate goes round the hairpins several abreast on dirt 32 ft wide;
// the start narrows over 170 ft, so that a rider from an end place of the
// gate comes into his lane at a shallow angle, and outside the berms the
// dirt's edge falls gently to the boards instead of dropping at them.
const course_table IRONBOWL_TRACK = {
    .folder = "ironbowl",
    .name = "Iron Bowl",
    .description = "A tight stadium course: whoops, a rhythm lane, berms and fences all round.",
    .depth = 7,
    .spacing = 3.0f,
    .ground = get_stadium_floor,
    .controls = CORNERS,
    .control_count = (int)std::size(CORNERS),
    .half_width = 16,
    .shoulder = 14,
    .bank_width = 90,
    .relief = 0,
    .smoothing = 20,
    .grid_along = 40,
    .start_length = 170,
    .features = FEATURES,
    .feature_count = (int)std::size(FEATURES),
    .gate_count = 12,
    .fences = FENCES,
    .fence_count = (int)std::size(FENCES),
    .tree_count = 12,
    .robot_speed = 30,
    .lean_grip = 12,
};

}   // namespace sample
