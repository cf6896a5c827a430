// "longridge": a long outdoor course over a big hill and the rolling
// ground round it: climbs and descents, off-camber turns, a double and a
// triple, a rhythm section and a stretch of deep sand.
#include "tools/sample_data/sample_tracks.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <iterator>

namespace sample {

namespace {

// The ground is asked for at each of the four million vertices of the
// terrain, row by row. Each of its waves runs along one axis only, so it
// takes only the two thousand or so values of that axis's vertices: each is
// worked out once and kept, found by the bits of the wave's argument.
const int WAVE_MEMO_SIZE = 4096;   // a power of two
struct wave_memo {
    uint64_t arguments[WAVE_MEMO_SIZE];   // bits
    double   values[WAVE_MEMO_SIZE];
    bool     kept[WAVE_MEMO_SIZE];
};
wave_memo x_waves[2], z_waves[2];

double get_kept_wave(wave_memo* m, double (*wave)(double), double argument) {
    uint64_t bits;
    memcpy(&bits, &argument, sizeof bits);
    const int slot = (int)((bits * 0x9e3779b97f4a7c15ull) >> 52) & (WAVE_MEMO_SIZE - 1);
    if (!m->kept[slot] || m->arguments[slot] != bits) {
        m->arguments[slot] = bits;
        m->values[slot] = wave(argument);
        m->kept[slot] = true;
    }
    return m->values[slot];
}

// A broad hill north of the middle, rolling ground round it.
double get_longridge_ground(double x, double z) {
    const double hx = x - 1500, hz = z - 820;
    const double u = x - 1280, w = z - 1280;
    return 55 * exp(-(hx * hx + hz * hz) / (2 * 330.0 * 330.0)) +
           9 * get_kept_wave(&x_waves[0], sin, x * 0.0071 + 0.4) * get_kept_wave(&z_waves[0], cos, z * 0.0063) +
           3 * get_kept_wave(&x_waves[1], sin, x * 0.023 + 1.3) * get_kept_wave(&z_waves[1], sin, z * 0.019 + 0.2) +
           0.00003 * (u * u + w * w);
}

const course_corner CORNERS[] = {
    {.x = 650, .z = 1910, .radius = 60},
    {.x = 1250, .z = 1910, .radius = 70},
    {.x = 1340, .z = 1670, .radius = 50},
    {.x = 1880, .z = 1700, .radius = 80},
    {.x = 1940, .z = 1280, .radius = 70},
    {.x = 1700, .z = 1100, .radius = 50},
    {.x = 1880, .z = 860, .radius = 60},
    {.x = 1580, .z = 680, .radius = 70},
    {.x = 1160, .z = 770, .radius = 50},
    {.x = 1280, .z = 1040, .radius = 40},
    {.x = 920, .z = 1160, .radius = 55},
    {.x = 800, .z = 800, .radius = 50},
    {.x = 620, .z = 920, .radius = 50},
    {.x = 710, .z = 1400, .radius = 60},
    {.x = 980, .z = 1520, .radius = 45},
    {.x = 800, .z = 1670, .radius = 45},
};

const course_feature FEATURES[] = {
    // The double, on the way up
    {.kind = FEATURE_JUMPS, .leg = 2, .start = 60, .length = 110, .height = 5, .count = 2},
    {.kind = FEATURE_OFF_CAMBER, .leg = 3, .height = 3},
    {.kind = FEATURE_RHYTHM, .leg = 3, .start = 40, .length = 200, .height = 2.5, .count = 6},
    {.kind = FEATURE_BERM, .leg = 4, .height = 4},
    {.kind = FEATURE_OFF_CAMBER, .leg = 5, .height = 3},
    {.kind = FEATURE_BERM, .leg = 6, .height = 4},
    // The triple, along the top of the hill
    {.kind = FEATURE_JUMPS, .leg = 7, .start = 60, .length = 190, .height = 5, .count = 3},
    {.kind = FEATURE_OFF_CAMBER, .leg = 8, .height = 3},
    {.kind = FEATURE_TABLE, .leg = 9, .start = 60, .length = 90, .height = 4.5},
    // Deep sand down the west side
    {.kind = FEATURE_SAND, .leg = 12, .start = 30, .length = 210},
    {.kind = FEATURE_RHYTHM, .leg = 12, .start = 270, .length = 120, .height = 1.5, .count = 4},
    {.kind = FEATURE_BERM, .leg = 13, .height = 4},
    {.kind = FEATURE_TABLE, .leg = 13, .start = 50, .length = 80, .height = 4},
    {.kind = FEATURE_OFF_CAMBER, .leg = 14, .height = 3},
};

// Bales round the outside of the fast turns, tape on the inside of the
// ones where the course comes back near itself.
const fence_run FENCES[] = {
    {.kind = FENCE_BALES, .corner = 1, .side = SIDE_OUTSIDE, .offset = 5},
    {.kind = FENCE_BALES, .corner = 3, .side = SIDE_OUTSIDE, .offset = 5},
    {.kind = FENCE_BALES, .corner = 4, .side = SIDE_OUTSIDE, .offset = 5},
    {.kind = FENCE_BALES, .corner = 6, .side = SIDE_OUTSIDE, .offset = 5},
    {.kind = FENCE_BALES, .corner = 7, .side = SIDE_OUTSIDE, .offset = 5},
    {.kind = FENCE_BALES, .corner = 13, .side = SIDE_OUTSIDE, .offset = 5},
    {.kind = FENCE_TAPE, .corner = 9, .side = SIDE_INSIDE, .offset = 3},
    {.kind = FENCE_TAPE, .corner = 10, .side = SIDE_INSIDE, .offset = 3},
    {.kind = FENCE_TAPE, .corner = 14, .side = SIDE_INSIDE, .offset = 3},
    {.kind = FENCE_TAPE, .corner = 15, .side = SIDE_INSIDE, .offset = 3},
    {.kind = FENCE_TAPE, .corner = 0, .side = SIDE_INSIDE, .offset = 3},
    {.kind = FENCE_TAPE, .corner = 5, .side = SIDE_INSIDE, .offset = 3},
    {.kind = FENCE_TAPE, .corner = 8, .side = SIDE_INSIDE, .offset = 3},
    {.kind = FENCE_TAPE, .corner = 11, .side = SIDE_INSIDE, .offset = 3},
    {.kind = FENCE_TAPE, .corner = 12, .side = SIDE_INSIDE, .offset = 3},
};

}   // namespace

const course_table LONGRIDGE_TRACK = {
    .folder = "longridge",
    .name = "Long Ridge",
    .description = "A long outdoor course over the hills: climbs, off-cambers, a double, a triple and sand.",
    .depth = 10,
    .spacing = 1.25f,
    .ground = get_longridge_ground,
    .controls = CORNERS,
    .control_count = (int)std::size(CORNERS),
    .half_width = 16,
    .shoulder = 30,
    .bank_width = 220,
    .relief = 0.8,
    .smoothing = 120,
    .grid_along = 150,
    .start_length = 140,
    .features = FEATURES,
    .feature_count = (int)std::size(FEATURES),
    .gate_count = 16,
    .fences = FENCES,
    .fence_count = (int)std::size(FENCES),
    .tree_count = 260,
    .robot_speed = 40,
    .lean_grip = 18,
};

}   // namespace sample
