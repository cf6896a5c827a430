// The terrain files of a track folder and the one terrain built from them.
//
// "terrain.hf": a text header "%d %f %f %f" (k, spacing, lowest height,
// highest height) and white space; then either the byte ':' followed by
// N x N unsigned 16-bit little-endian samples (rows of constant z from
// z = 0, x fastest), or nothing of use, and the samples come from the 16-bit
// gray "terrain.png" of any size (vertex (x, z) takes the sample at
// (min(x, width - 1), min(z, height - 1))). A sample v gives the height
// lowest + (highest - lowest) * v / 65535. N = 2^(k+1) + 1.
// "shadingx2.ppm": N x N RGB, the shading map as stored (half intensity);
// "shading.ppm": the same doubled and clamped, for viewing; the reader
// prefers the first and halves the second. "shadows.pgm" (optional, never
// written): N x N bytes of light, 255 lit, stored inverted.
// "tileinfo" (the keyword file of the tile materials) or else "texturelist":
// one tile per line, optionally three numbers (friction, rolling resistance
// at no and at full compression) and then the image's data name without
// "@". "tilemap": 2^k x 2^k raw tile indices, rows of constant z.
// "decals": "[%f %f] %f %f %f %s" lines (x, z, angle, size, aspect, image).
#pragma once

struct terrain;
struct stream;

static const int MIN_GRID_DEPTH = 6;     // base textures cover 64 x 64 tiles
static const int MAX_GRID_DEPTH = 11;    // 4097 vertices per side; more does not fit the arrays
static const int TEXTURELIST_LINE_SIZE = 1023;

// The Terrain Rendering Method setting (0 "Software" .. 4 "Shaders/Direct")
// as render method 1, 2 or 3; settings outside 0..4 give 1.
int choose_terrain_render_method(int setting);

stream* open_track_file(const char* folder, const char* name, const char* mode, int complain);   // none; logs when complaining
int  load_terrain(terrain* t, const char* folder, int method);   // 1; 0 with one log line, the terrain freed
int  save_terrain(terrain* t);    // 1 when every file replaced its old copy in the track's folder; 0 and none replaced
// The first half of save_terrain, for a save that replaces the terrain
// together with other files: opens and fills the new files into files and
// gives their count, for close_streams_together; 0 when one could not be
// made or filled, with its log line and nothing left open.
static const int TERRAIN_SAVE_FILES = 6;
int  write_terrain_files(terrain* t, stream* files[TERRAIN_SAVE_FILES]);
void free_terrain(terrain* t);    // releases everything; safe on an empty record
unsigned int make_checker_texture(terrain* t, int square_side, int brightness);   // GL texture, 0 when none

// The steps of load_terrain that need no GL context, each 1 on success or 0
// after its one log line (the caller frees the terrain).
int read_terrain_heights(terrain* t, const char* folder);   // header, samples, digest; allocates the grid
int read_terrain_shading(terrain* t, const char* folder);
int read_terrain_shadows(terrain* t, const char* folder);
int read_texturelist(terrain* t, stream* s);                 // the tiles, at most 256, and their codes
int read_terrain_tiles(terrain* t, const char* folder);      // tileinfo or texturelist, then the tile codes
int read_terrain_tile_map(terrain* t, const char* folder);
void allocate_terrain_normals(terrain* t);                   // dirty bitmaps, triangle normals, packed normals
