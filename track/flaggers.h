// Flaggers: billboards that the flagger animation of the renderer moves and
// re-textures during the race. The "flaggers" file of a track folder holds,
// separated by any white space:
//   start flagger:  [ax ay az] [bx by bz] width height walk_time, then five
//                   texture names (the first also names the billboard)
//   finish flagger: [x y z] width height, then four texture names
//   per-gate flaggers, repeated: [x y z] width height g1 g2 g3 g4 normal alternate
// Heights (the y values) are offsets above the terrain. Reading stops at the
// first value that is missing; what was read before it stays.
#pragma once

static const int START_FLAGGER_TEXTURES = 5;
static const int FINISH_FLAGGER_TEXTURES = 4;
static const int FLAGGER_GATES = 4;
static const int NO_FLAGGER = -1;   // billboard index of a flagger that is not there
static const int NO_GATE = -1;

// Shows its first texture at A, then the second, third and fourth as the
// start proceeds, walking from A to B while the fourth is shown, and the
// fifth afterwards.
struct start_flagger_record {
    int          billboard;                          // billboard index, NO_FLAGGER when none
    unsigned int textures[START_FLAGGER_TEXTURES];   // 0 = none
    float        first_point[3];                     // A: x, height above the terrain, z
    float        second_point[3];                    // B
    float        walk_time;                          // s from A to B; 1 by default
};

// The flag the leader's laps call for: a normal lap, half-way, last lap, finished.
struct finish_flagger_record {
    int          billboard;                           // NO_FLAGGER when none
    unsigned int textures[FINISH_FLAGGER_TEXTURES];   // 0 = none
};

// One element of the track's `flaggers` list: shows the alternate texture
// while any of its gates is flagged, else the normal one.
struct flagger {
    int          billboard;
    unsigned int normal_texture;
    unsigned int alternate_texture;
    int          gates[FLAGGER_GATES];   // gate indices, NO_GATE for none
};

// Reads the flaggers file (a data name), adding their billboards. Gate
// numbers are clamped to -1 .. gate_count - 1 (all -1 without usable gates),
// so gate_count is the usable gate count of the timing gates just read.
void read_flaggers(const char* name, int gate_count);
