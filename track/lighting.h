// The lighting file of a track folder: sun, colours, depth planes, sky
// textures, fog and lens flares. One setting per line, a keyword and its
// argument:
//   sun_vector, sun_color, ambient, global_ambient   [ r g b ] (values left out keep theirs)
//   sky_n, sky_e, sky_s, sky_w, sky_u, sky_env      a texture name (the rest of the line)
//   flare_element   [ along across ] [ r g b ] half_size texture   (at most 8 per flare)
//   flare_point, flare_vector   [ x y z ]   close the flare of the elements before it
//   fog   [ r g b ] density
//   dynamic_lighting   an integer, on when above 0
//   near_plane, far_plane   a number
// The first unknown keyword ends the file with a message. There are no
// comment lines.
#pragma once

#include "core/memory.h"

static const int SKY_TEXTURES = 6;          // north, east, south, west, up, the environment map
static const int SKY_ENVIRONMENT = 5;
static const int FLARE_ELEMENTS = 8;
static const int LENS_FLARE_POINT = 0;      // a flare at a position
static const int LENS_FLARE_DIRECTION = 1;  // a flare in a direction, as the sun's
static const float MIN_NEAR_PLANE = 1.0f / 1024.0f;
static const float MAX_NEAR_PLANE = 0.875f;
static const float MAX_FAR_PLANE = 1048576.0f;

struct track_lighting {
    float sun_vector[3];       // toward the sun, unit length after a file was read
    float sun_color[3];        // 0..1
    float ambient[3];          // 0..1
    float global_ambient[3];   // 0..1
    float near_plane;          // ft
    float far_plane;           // ft
    int   dynamic_lighting;    // 0 or 1
};

// One element of the track's `flares` list. The lens flare drawing writes
// the screen position and the visibility every frame.
struct lens_flare {
    float        position[3];                 // world ft, or a direction for LENS_FLARE_DIRECTION
    float        screen_x, screen_y;          // 0 when read
    float        placement[FLARE_ELEMENTS][2];   // along and across the flare's line on screen
    float        colour[FLARE_ELEMENTS][3];      // 1, 1, 1 by default
    float        half_size[FLARE_ELEMENTS];      // 1 by default
    unsigned int texture[FLARE_ELEMENTS];        // 0 = none
    int          element_count;               // 0..8
    int          kind;                        // LENS_FLARE_POINT or LENS_FLARE_DIRECTION
    float        visibility;                  // 0 when read
};
static_assert(sizeof(lens_flare) == 256, "a lens flare record is 256 bytes");

// The fog colour outlives the track: the file sets only red, green and blue.
extern float fog_color[4];   // 1, 1, 1, 1 at program start
extern float fog_density;    // 0 before every read

// Reads the lighting file (a data name) into the track's lighting, sky
// textures and flares, the fog and the scene lighting the projection and the
// model drawing use, and sets the OpenGL fog. A missing file leaves the
// defaults without sky textures.
void read_lighting(const char* name);
void reset_track_lighting(track_lighting* lighting);   // the defaults of a track without the file
