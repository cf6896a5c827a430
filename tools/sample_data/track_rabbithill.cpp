// "rabbithill": a small oval among rolling hills, two straights and two
// wide bends, four tabletops and a few rollers. The start straight is wide
// enough for the whole gate and narrows before the first bend.
#include "tools/sample_data/sample_tracks.h"

#include <math.h>

#include <iterator>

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
const course_corner CORNERS[] = {
    {.x = 230, .z = 642, .radius = 130},
    {.x = 794, .z = 642, .radius = 130},
    {.x = 794, .z = 382, .radius = 130},
    {.x = 230, .z = 382, .radius = 130},
};

// Three tables on the back straight; the start straight is left to the
// field fanning out of the gate.
const course_feature FEATURES[] = {
    {.kind = FEATURE_TABLE, .leg = 2, .start = 20, .length = 76, .height = 4.5},
    {.kind = FEATURE_TABLE, .leg = 2, .start = 115, .length = 76, .height = 4.5},
    {.kind = FEATURE_TABLE, .leg = 2, .start = 210, .length = 76, .height = 4.5},
};

// Bales round the outside of the bends, where a rider who runs wide meets
// them before he meets the hills. The far bend's two quarter turns meet with
// no straight between them: one row goes round both, where two would lie
// over each other.
const fence_run FENCES[] = {
    {.kind = FENCE_BALES, .corner = 1, .side = SIDE_OUTSIDE, .offset = 8, .corners = 2},
    {.kind = FENCE_BALES, .corner = 3, .side = SIDE_OUTSIDE, .offset = 8},
};

}   // namespace

const course_table RABBITHILL_TRACK = {
    .folder = "rabbithill",
    .name = "Rabbit Hill",
    .description = "A small oval with three tabletops among rolling hills.",
    .depth = 7,
    .spacing = 4.0f,
    .ground = get_rabbithill_ground,
    .controls = CORNERS,
    .control_count = (int)std::size(CORNERS),
    .half_width = 22,
    .shoulder = 22,
    .bank_width = 150,
    .relief = 0.35,
    .smoothing = 80,
    .grid_along = 70,
    .start_length = 200,
    .features = FEATURES,
    .feature_count = (int)std::size(FEATURES),
    .gate_count = 8,
    .fences = FENCES,
    .fence_count = (int)std::size(FENCES),
    .tree_count = 40,
    .robot_speed = 36,
    .lean_grip = 25,
};

}   // namespace sample
