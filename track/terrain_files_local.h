// What the terrain files and the terrain update call in the neighbouring
// terrain code: the tile materials and decals readers, the level-of-detail
// error pass and the low-detail page refresh. Declared here until their
// headers exist; track/terrain_stand_ins.cpp holds do-little fallbacks that
// the real definitions replace.
#pragma once

struct terrain;
struct stream;

int  read_tileinfo(terrain* t, stream* s);                                   // 1; fills the tile tables
int  match_tile_name(const char* short_name, char** short_names, int count);  // tile code, -1 or -256
int  read_decals(terrain* t, stream* s);                                     // 1; decal list and grid
int  update_terrain_lod_errors(terrain* t, int budget);                      // 1 when up to date
void refresh_terrain_pages(terrain* t, int count);                           // rebuilds up to count dirty pages

// The material values of a tile given by one "texturelist" line: every
// value at its tileinfo default except friction (every point), the rolling
// resistance pair (every point) and the first roost type switched on.
void set_texturelist_tile_materials(terrain* t, int tile, const char* name, float friction, float roll_low,
                                    float roll_high);
// One "[%f %f] %f %f %f %s\n" line per decal; only called when the terrain
// has a decal list.
void write_decal_lines(const terrain* t, stream* s);
