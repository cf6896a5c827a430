// What the tile and erosion code asks of the terrain's change tracking and
// of the decal grid: marking an area of the grid whose ground textures and
// pages must be rebuilt, and listing a decal in the grid cells it covers.
#pragma once

struct terrain;

void mark_terrain_dirty(terrain* t, int x0, int z0, int x1, int z1);   // grid vertices, inclusive
void insert_decal_in_grid(terrain* t, int i);                          // decal index into the cells it touches
