// Ground materials (tiles) and ground decals of a track.
//
// The tile map gives every map cell a tile number; the tile decides how the
// ground looks, how a tyre grips and rolls on it, which dirt the wheels throw
// and how the ground gives way under the tyres. The terrain record keeps the
// tiles as parallel tables of MAX_TILES entries; this header holds the
// records those tables are made of and the readers of the "tileinfo" and
// "decals" files of a track folder.
#pragma once

#include "track/decal.h"

static const int TILE_NAME_SIZE       = 48;     // 47 characters and the NUL
static const int TILE_POINTS          = 8;      // friction and rolling-resistance points per tile
static const int TILE_ROOST_TYPES     = 4;      // roost types per tile
static const int ERODE_LIMIT_ROWS     = 8;
static const int TILE_LINE_SIZE       = 1024;   // longest "tileinfo" line and the NUL
static const float UNUSED_FRICTION_SPEED = 1048576.0f;   // friction point not in use
static const float MAX_FRICTION_SPEED    = 1048575.0f;
static const float MIN_ROLL_SPEED        = 9.536743e-7f; // 2^-20: a given point always counts as used

// Dirt thrown by a wheel on a tile. The particle code reads one of these per
// wheel and tic, so the colours are stored as the bytes it adds per tic.
struct roost_type {
    int           kind;             // 0 none (ends the tile's list), 1 dirt thrown back, 2 splash
    unsigned int  texture;          // GL texture name of the particle image
    float         count;            // particles per tic; the fraction is the chance of one more
    float         dig;              // passed to each particle
    float         slip_threshold;   // ft/s of sliding before kind 1 throws anything
    float         slow_angle;       // rad of spread at slow_speed and below
    float         fast_angle;       // rad of spread at fast_speed and above
    float         slow_speed;       // ft/s
    float         fast_speed;       // ft/s
    float         size;             // particle size
    float         grow;             // particle growth
    float         drag;             // particle drag
    float         vscale;           // velocity scale (kind 2: random factor 0..vscale)
    float         randomize;        // random velocity, up to +-randomize/2 per axis
    unsigned char r, g, b, a;       // colour at birth
    signed char   fade_r, fade_g, fade_b, fade_a;   // colour change per tic
};

// How the ground of a tile erodes under tyres: 44 four-byte values, named
// after their "tileinfo" keywords. The limit rows say how the dig weakens as
// the ground sinks below its loaded height.
struct erode_params {
    float erode_depth;             // outer dig depth per unit of rut level
    float erode_lower;             // tyre push below which nothing is recorded
    float erode_upper;             // tyre push of a full-strength rut point
    float erode_displacement;      // how far the dirt is pushed
    float erode_radius;            // outer dig and deposit radius
    float erode_inner_depth;       // inner dig depth
    float erode_inner_radius;      // inner dig radius
    float erode_min_slope;         // lowest height change per unit of displacement that still erodes
    float erode_max_slope;         // highest such change
    float erode_off_speed;         // ft/s of wheel speed at and below which nothing is recorded
    float erode_on_speed;          // ft/s of full effect
    float erode_slip_lower;        // ft/s of sliding of the base scale
    float erode_slip_upper;        // ft/s of sliding of the full slip scale
    float erode_slip_base_scale;   // push scale without sliding
    float erode_slip_scale;        // push scale at full sliding
    float erode_downhill_scale;    // extra effect when the dirt is pushed downhill
    float erode_limit_depths[ERODE_LIMIT_ROWS];   // ft below the loaded ground, strictly ascending
    float erode_limit_outer[ERODE_LIMIT_ROWS];    // outer dig factor at that depth
    float erode_limit_inner[ERODE_LIMIT_ROWS];    // inner dig factor at that depth
    float erode_project_to_ground; // 0 the whole tyre force, 1 only its part along the ground
    float erode_lateral_scale;     // scale of the push across the wheel
    float erode_front_scale;       // scale of the front wheel's push
    int   erode_limit_count;       // rows in use, 1..8
};
static_assert(sizeof(erode_params) == 44 * 4, "erode values are 44 four-byte values");

// The tile being described while a tile list is read, before it is
// committed to the terrain's tables.
struct tile_record {
    char          name[TILE_NAME_SIZE];
    char          texture_name[TILE_LINE_SIZE];
    unsigned int  texture;                 // render methods 2 and 3
    unsigned char* image;                  // render method 1
    int           image_width;
    int           image_height;
    int           friction_count;          // points given, 0..8
    float         friction_coefficients[TILE_POINTS];
    float         friction_speeds[TILE_POINTS];     // ft/s
    int           slip_function;
    int           roll_count;              // points given, 0..8
    float         roll_resistances[TILE_POINTS][2]; // lbf at no and at full compression
    float         roll_speeds[TILE_POINTS];         // ft/s
    int           roost_count;             // roost types given, 0..4
    roost_type    roost_types[TILE_ROOST_TYPES];
    erode_params  erode;                   // erode_limit_count = rows counted so far
};

struct terrain;
struct stream;

int  read_tileinfo(terrain* t, stream* s);          // always 1; problems are logged and skipped
void init_tile_record(tile_record* tile);           // every default, nothing given
int  parse_roost_params(tile_record* tile, char* text);   // 1; fills the next roost type, changes text
// Commits the tile as tile number tile_count (names, images, sorted points,
// roost and erode values) and raises tile_count; 0 when 256 are held.
int  add_tile_record(terrain* t, tile_record* tile);
// The short name that tile codes compare: the texture name without a leading
// "@", cut to the part from its last "/" on (the "/" kept). Caller frees it.
char* make_tile_short_name(const char* texture_name);
// tile_codes of every tile from their short names (tile_count of them).
void assign_tile_codes(terrain* t, char* const short_names[]);
int  match_tile_name(const char* name, char* const names[], int count);   // code, -1 or -256
// The picture of a tile or decal in the form the terrain's render method
// composes with: a texture for methods 2 and 3, else an RGBA image with
// mips and its size. What cannot be loaded leaves the outputs as they are.
void load_ground_picture(const terrain* t, const char* name, unsigned int* texture, unsigned char** image,
                         int* width, int* height);
int  read_decals(terrain* t, stream* s);            // always 1; the first bad line ends the list
char* replace_suffix(const char* name, const char* tail, const char* replacement);   // new, or none

// The tile number of the map cell under world (x, z), clamped to the map.
int get_tile_under(const terrain* t, float x, float z);
