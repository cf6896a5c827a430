// The look of a sample track's ground beyond its tiles. The tile map says
// what each square of ground is made of, for the tyres as for the eye, and
// a border between two materials drawn by whole tiles is a stair of
// squares. The decals here lie over those borders at any angle and draw
// them where the course's edges really run; the stadium's walls get a face
// of their own; and the sun's shadows are baked into the ground's light.
// None of it changes a height or a tile, so the track rides as before.
#pragma once

#include "tools/sample_data/sample_course.h"

struct terrain;

namespace sample {

// The colours of the tiles' pictures, which the decals blend between.
extern const unsigned char TILE_COLOURS[SAMPLE_TILE_COUNT][3];

// The lines of a "decals" file being written.
struct decal_lines {
    char* text;
    int   length;
    int   size;    // room in text
    int   count;   // decals so far
};
// One line for a decal of the picture, its length along the angle's local
// z and its width across; 1, or 0 and a log line when there is no room.
int add_decal_line(decal_lines* lines, double x, double z, double angle, double length, double width,
                   const char* picture);

// The strips along both edges of the course that blend its dirt (or sand)
// into the sand beside it and that into the grass, and across the course
// where a sand stretch begins and ends, with their pictures in the track
// folder. 1, or 0 and a log line.
int lay_border_decals(const course* c, const course_table* table, const terrain* t, decal_lines* lines);

// A stadium's walls: the rim of its ground dressed as stands above a
// concrete wall with boards at its foot, with their pictures. 1, or 0 and a
// log line.
int lay_wall_decals(const course_table* table, const terrain* t, decal_lines* lines);
int is_stadium(const course_table* table);   // its ground's edge is a built wall
// The face of the stands over a stadium's walls, as statues of the track
// with their models and pictures. 1, or 0 and a log line.
int place_stand_faces(const course_table* table, const terrain* t);

// The shadow the ground casts on itself in the sun along sun (a unit vector
// toward the sun), into the terrain's shadow bytes (0 lit, 255 dark), and
// the "shadows.pgm" that keeps them for the game.
void cast_sun_shadows(terrain* t, const float sun[3]);
int  write_shadows(const char* folder, const terrain* t);   // 1, or 0 and a log line

}   // namespace sample
