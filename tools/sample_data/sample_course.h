// The builders every sample track is made with: a course laid through
// control points, its jumps, whoops, berms and off-camber turns from a table
// of features, the ground raised to it and round it into banks, and the
// lines of fences, tape and bales beside it. A track is a table of numbers
// (a course_table) that these builders read; the track writer in
// sample_track.cpp turns it into a track folder.
#pragma once

#include "tools/sample_data/sample_data_local.h"

struct path_point;
struct terrain;

namespace sample {

const int    MAX_COURSE_CONTROLS = 64;
const int    MAX_COURSE_SAMPLES = 8192;   // at COURSE_STEP: a lap of up to 8192 ft
const double COURSE_STEP = 1.0;           // ft between the samples of the centre line
const int    MAX_COURSE_FEATURES = 32;
const int    MAX_FENCE_RUNS = 32;
const int    GRID_PLACES = 40;            // one row behind the bars: every "Gate N" of the race menu
const double GRID_SPACING = 4.0;          // ft between grid places abreast
const double GRID_HALF_WIDTH = 0.5 * GRID_PLACES * GRID_SPACING + 8;   // ft of level dirt either side at the gate

// What a stretch of the course carries. Heights are ft above the course's
// own line; a bank is the rise across the whole width, toward the outside
// of the turn for a berm and toward its inside for an off-camber turn.
enum course_feature_kind {
    FEATURE_TABLE,        // ramp up, flat top, ramp down: height, length of the top (count 0)
    FEATURE_JUMPS,        // count humps in a row: a double (2), a triple (3); the gaps between dip
    FEATURE_RHYTHM,       // count rollers, each a smooth hump of the height
    FEATURE_WHOOPS,       // count short sharp bumps
    FEATURE_BERM,         // the turn banked up toward its outside
    FEATURE_OFF_CAMBER,   // the turn falling away toward its outside
    FEATURE_SAND,         // deep sand on the course: soft, slow and rutting
};

// A bank needs only its height: what a kind does not read is left 0.
struct course_feature {
    int    kind;         // course_feature_kind
    int    leg;          // the straight after corner leg, or for a bank the turn of corner leg
    double start = 0;    // ft along the leg from its beginning
    double length = 0;   // ft along the course
    double height = 0;   // ft
    int    count = 0;    // humps, rollers or bumps
};

// Where a line of fence, tape or bales stands: round the turn of a corner
// (from a little before it to a little past it) or, with corner -1, round
// the whole lap; offset ft beyond the dirt's edge, on the side asked for.
enum fence_kind { FENCE_BOARDS, FENCE_TAPE, FENCE_BALES };
enum fence_side { SIDE_BOTH, SIDE_LEFT, SIDE_RIGHT, SIDE_OUTSIDE, SIDE_INSIDE };   // of the turn, for the last two
struct fence_run {
    int    kind;      // fence_kind
    int    corner;    // -1: the whole lap
    int    side;      // fence_side
    double offset;    // ft beyond the edge of the dirt
    int    corners = 1;   // the corners one row goes round from corner on, turning one way and not past
                          // the lap's start
};

// A corner of the centre line, which the course turns round on an arc.
struct course_corner {
    double x, z;     // ft
    double radius;   // ft of the arc, less where the legs beside it are too short for it
};

// The ground beyond the course, before the course is laid into it: ft at
// (x, z). The bank at the ground's edges is added by the builder.
typedef double (*ground_function)(double x, double z);

struct course_table {
    const char* folder;        // data name of the track folder, without "@"
    const char* name;          // the first line of "desc"
    const char* description;   // its second line
    int         depth;         // terrain of 2^(depth + 1) + 1 vertices a side
    float       spacing;       // ft between vertices
    ground_function ground;
    // The corners of the centre line in the direction of travel; the lap
    // begins where the turn of corner 0 ends.
    const course_corner* controls;
    int         control_count;
    double      half_width;        // ft of dirt either side of the centre line
    double      shoulder;          // ft over which the dirt's edge blends into the ground
    double      bank_width;        // ft from the ground's edges over which it climbs into a bank
    double      relief;            // 0..1: how much of the ground's rise and fall the course follows
    double      smoothing;         // ft: the course's height is the ground's, averaged over this length
    double      grid_along;        // ft past the finish line (the lap's beginning) where the start gate stands
    double      start_length;      // ft past the gate over which the start straight narrows to the course
    const course_feature* features;
    int         feature_count;
    int         gate_count;        // timing gates, evenly along the lap, gate 0 the finish line
    const fence_run* fences;
    int         fence_count;
    int         tree_count;        // trees scattered beyond the course
    float       robot_speed;       // ft/s of the amateur lane on a straight
    double      lean_grip;         // ft/s/s a robot's lane turns with: slower in tight turns
};

// One sample of the centre line, every COURSE_STEP ft from the finish line.
struct course_sample {
    double x, z;          // ft
    double dx, dz;        // unit direction of travel
    double curvature;     // 1/ft, positive turning left (toward the +left side)
    double height;        // ft of the centre line, features included
    double bank;          // ft of rise per ft toward the left
    double half_width;    // ft
    double speed;         // ft/s a robot at full pace aims for here
    double bend;          // -1..1: how far into a bend, smoothed, positive turning left
    int    sand;          // 1 on a stretch of deep sand
};

struct course {
    int           count;
    double        length;   // ft of the lap
    double        turn_starts[MAX_COURSE_CONTROLS];   // ft along the lap where each corner's turn begins
    double        turn_ends[MAX_COURSE_CONTROLS];     // and ends; corner 0's turn ends at 0
    course_sample samples[MAX_COURSE_SAMPLES];
};

// Lays the course of the table: the centre line through its controls, the
// course's own height from the ground along it, the features, the start.
void build_course(course* c, const course_table* table);
const course_sample* get_course_sample(const course* c, double along);   // along wrapped into the lap
// The point off the centre line by across ft to the left, at along.
void get_course_offset_point(const course* c, double along, double across, double* x, double* z);
int  get_turn_side(const course* c, int corner);   // 1 when the corner turns left, -1 right
// The heading that faces the direction of travel (the bike faces -z at 0).
float get_sample_heading(const course_sample* s);

// A terrain of the table's size with the course laid into the ground, its
// tiles (grass, the course's dirt, sand at its edges and on sand stretches)
// and the bank at its edges. Shading is left stale, to be made by the saver.
enum sample_tile { TILE_GRASS, TILE_DIRT, TILE_SAND, SAMPLE_TILE_COUNT };
const double SAND_EDGE_WIDTH = 6;   // ft of sand beyond the dirt's edge, either side of the course
const double RIM_WIDTH = 8;         // ft: the last of the bank at the ground's edge, a wall no tyre climbs
terrain* build_course_terrain(const course* c, const course_table* table);
// The tile under (x, z) after build_course_terrain: for the map picture.
int get_course_tile(const terrain* t, double x, double z);

// The grid of GRID_PLACES places abreast on the start straight, the timing
// gates evenly along the lap, the two lap sequences.
void fill_course_gates(const course* c, const course_table* table, const terrain* t);

// The robots' seed lanes: LANE_COUNT lanes across the course, each a string
// of points a quarter of a second of riding apart at a speed that follows
// the course: slower into tight turns, over jumps and through whoops.
const int LANE_COUNT = 8;
const int MAX_LANE_POINTS = 512;
// ft past the gate over which a lane from a grid place comes into its lane.
double get_lane_merge_length(const course_table* table);
// The points of lane at a skill's pace from along a0 to a1; the count.
// From a grid place (0..GRID_PLACES - 1; -1 for none) the lane begins
// behind the place and merges into its lane along the start straight; a
// later section of the first lap that the merge reaches into carries it on.
// With close_in_bends the lanes close up toward the inside of every bend
// away from the finish line.
int lay_course_lane(const course* c, const terrain* t, const course_table* table, int lane, double a0, double a1,
                    double pace, path_point* points, int place = -1, int close_in_bends = 0);

}   // namespace sample
