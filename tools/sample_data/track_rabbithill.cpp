// "rabbithill": a small oval among rolling hills, two straights and two
// wide bends, four tabletops and a few rollers. The start straight is wide
// enough for the whole gate and narrows before the first bend.
#include "tools/sample_data/sample_tracks.h"

#include <math.h>

namespace sample {

namespace {

// The hills of the bowl round the oval's middle, (512, 512), rising
// gently toward the bank at the ground's edge.
double get_rabbithill_ground(double x, double z) {
    const double u = x - 512, w = z - 512;
    const double hx = u + 256, hz = w + 256;
    return 9 * sin(hx * 0.019 + 0.4) * cos(hz * 0.016) + 4 * sin(hx * 0.047 + 1.3) * sin(hz * 0.041 + 0.2) +
           0.0002 * (u * u + w * w);
}

// Each bend is two quarter turns of 130 ft; the lap runs along +x on the
// start straight and turns left all the way round.
const double CORNERS[][3] = {
    {230, 642, 130},
    {794, 642, 130},
    {794, 382, 130},
    {230, 382, 130},
};

// Three tables on the back straight; the start straight is left to the
// field fanning out of the gate.
const course_feature FEATURES[] = {
    {FEATURE_TABLE, 2, 20, 76, 4.5, 0},
    {FEATURE_TABLE, 2, 115, 76, 4.5, 0},
    {FEATURE_TABLE, 2, 210, 76, 4.5, 0},
};

// Bales round the outside of the bends, where a rider who runs wide meets
// them before he meets the hills.
const fence_run FENCES[] = {
    {FENCE_BALES, 1, SIDE_OUTSIDE, 8},
    {FENCE_BALES, 2, SIDE_OUTSIDE, 8},
    {FENCE_BALES, 3, SIDE_OUTSIDE, 8},
};

}   // namespace

const course_table RABBITHILL_TRACK = {
    "rabbithill", "Rabbit Hill", "A small oval with three tabletops among rolling hills.",
    7, 4.0f, get_rabbithill_ground,
    CORNERS, (int)(sizeof CORNERS / sizeof CORNERS[0]),
    22, 22, 150, 0.35, 80,
    70, 200,
    FEATURES, (int)(sizeof FEATURES / sizeof FEATURES[0]),
    8,
    FENCES, (int)(sizeof FENCES / sizeof FENCES[0]),
    40, 36, 25,
};

}   // namespace sample
