// The shading and change-mark operations that ground-texture building relies
// on. Their full versions come with the terrain shading code; until it is
// linked, fall-backs of the same names keep the composer usable (see
// terrain_shading_needs.cpp).
#pragma once

struct terrain;

// Lit colour of one vertex (indices clamped to the grid), at half intensity.
void shade_terrain_vertex(terrain* t, int column, int row, unsigned char rgb[3]);
// Per-vertex colours (packed normals with per-pixel lighting) of the block
// from (x0, z0), width x height, clamped to the grid, refreshing dirty
// vertices on the way; tightly packed RGB.
void copy_shading_block(terrain* t, unsigned char* destination, int x0, int z0, int width, int height);
// Stamps the base and used window textures over a grid rectangle (vertex
// coordinates, inclusive), whatever the render method.
void mark_ground_textures_dirty(terrain* t, int x0, int z0, int x1, int z1);
