// "longridge": a long outdoor course over a big hill and the rolling
// ground round it: climbs and descents, off-camber turns, a double and a
// triple, a rhythm section and a stretch of deep sand.
#include "tools/sample_data/sample_tracks.h"

#include <math.h>

namespace sample {

namespace {

// A broad hill north of the middle, rolling ground round it.
double get_longridge_ground(double x, double z) {
    const double hx = x - 1500, hz = z - 820;
    const double u = x - 1280, w = z - 1280;
    return 55 * exp(-(hx * hx + hz * hz) / (2 * 330.0 * 330.0)) + 9 * sin(x * 0.0071 + 0.4) * cos(z * 0.0063) +
           3 * sin(x * 0.023 + 1.3) * sin(z * 0.019 + 0.2) + 0.00003 * (u * u + w * w);
}

const double CORNERS[][3] = {
    {650, 1910, 60},  {1250, 1910, 70}, {1340, 1670, 50}, {1880, 1700, 80}, {1940, 1280, 70}, {1700, 1100, 50},
    {1880, 860, 60},  {1580, 680, 70},  {1160, 770, 50},  {1280, 1040, 40}, {920, 1160, 55},  {800, 800, 50},
    {620, 920, 50},   {710, 1400, 60},  {980, 1520, 45},  {800, 1670, 45},
};

const course_feature FEATURES[] = {
    {FEATURE_JUMPS, 2, 60, 110, 5, 2},        // the double, on the way up
    {FEATURE_OFF_CAMBER, 3, 0, 0, 3, 0},
    {FEATURE_RHYTHM, 3, 40, 200, 2.5, 6},
    {FEATURE_BERM, 4, 0, 0, 4, 0},
    {FEATURE_OFF_CAMBER, 5, 0, 0, 3, 0},
    {FEATURE_BERM, 6, 0, 0, 4, 0},
    {FEATURE_JUMPS, 7, 60, 190, 5, 3},        // the triple, along the top of the hill
    {FEATURE_OFF_CAMBER, 8, 0, 0, 3, 0},
    {FEATURE_TABLE, 9, 60, 90, 4.5, 0},
    {FEATURE_SAND, 12, 30, 210, 0, 0},        // deep sand down the west side
    {FEATURE_RHYTHM, 12, 270, 120, 1.5, 4},
    {FEATURE_BERM, 13, 0, 0, 4, 0},
    {FEATURE_TABLE, 13, 50, 80, 4, 0},
    {FEATURE_OFF_CAMBER, 14, 0, 0, 3, 0},
};

// Bales round the outside of the fast turns, tape on the inside of the
// ones where the course comes back near itself.
const fence_run FENCES[] = {
    {FENCE_BALES, 1, SIDE_OUTSIDE, 5},  {FENCE_BALES, 3, SIDE_OUTSIDE, 5},  {FENCE_BALES, 4, SIDE_OUTSIDE, 5},
    {FENCE_BALES, 6, SIDE_OUTSIDE, 5},  {FENCE_BALES, 7, SIDE_OUTSIDE, 5},  {FENCE_BALES, 13, SIDE_OUTSIDE, 5},
    {FENCE_TAPE, 9, SIDE_INSIDE, 3},    {FENCE_TAPE, 10, SIDE_INSIDE, 3},   {FENCE_TAPE, 14, SIDE_INSIDE, 3},
    {FENCE_TAPE, 15, SIDE_INSIDE, 3},   {FENCE_TAPE, 0, SIDE_INSIDE, 3},    {FENCE_TAPE, 5, SIDE_INSIDE, 3},
    {FENCE_TAPE, 8, SIDE_INSIDE, 3},    {FENCE_TAPE, 11, SIDE_INSIDE, 3},   {FENCE_TAPE, 12, SIDE_INSIDE, 3},
};

}   // namespace

const course_table LONGRIDGE_TRACK = {
    "longridge", "Long Ridge", "A long outdoor course over the hills: climbs, off-cambers, a double, a triple and sand.",
    10, 1.25f, get_longridge_ground,
    CORNERS, (int)(sizeof CORNERS / sizeof CORNERS[0]),
    16, 30, 220, 0.8, 120,
    150, 140,
    FEATURES, (int)(sizeof FEATURES / sizeof FEATURES[0]),
    16,
    FENCES, (int)(sizeof FENCES / sizeof FENCES[0]),
    260, 40, 18,
};

}   // namespace sample
