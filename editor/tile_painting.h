// Painting ground materials into the terrain's tile map.
//
// A tile map cell covers 2 x 2 grid cells; its tile is either a base
// material or a transition between two materials with a pattern of
// corners. A tile's code (track/tile_materials.h) holds, from the lowest
// byte up: the corner bits, material A (the corners whose bit is set) and
// material B (the others). The corner bits: 8 the corner at the lowest x
// and z, 4 highest x and lowest z, 2 lowest x and highest z, 1 highest x
// and z. Painting a cell gives it the chosen base tile and refits its eight
// neighbours with the transition tiles whose shared corners show the new
// material, so that materials meet without a seam where the table has the
// tile for it.
#pragma once

struct terrain;

static const int CORNER_LOW_X_LOW_Z   = 8;
static const int CORNER_HIGH_X_LOW_Z  = 4;
static const int CORNER_LOW_X_HIGH_Z  = 2;
static const int CORNER_HIGH_X_HIGH_Z = 1;

int  is_base_tile(const terrain* t, int tile);   // both materials are the tile itself
// The materials of the tile's corners in the order of the bits 8, 4, 2, 1.
void get_tile_corner_materials(const terrain* t, int tile, int materials[4]);
// Gives the cell the first tile whose masked corners show the material and
// whose other corners keep theirs; nothing when they show it already, when
// the table has no such tile, outside the map or on a locked terrain.
void set_tilemap_cell(terrain* t, int cx, int cz, int material, int mask);
// Paints tile into every cell whose centre lies within radius (ft) of the
// segment from (x0, z0) to (x1, z1), and refits their neighbours.
void paint_tiles(terrain* t, int tile, float x0, float z0, float x1, float z1, float radius);
void apply_tile_stroke(void);   // one application of the Tilemap Edit stroke under the mouse
