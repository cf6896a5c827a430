// The terrain's level of detail and its drawing: a restricted quadtree of
// triangle fans. Every quadtree node carries its split distance squared,
// worked out from how far the real heights stray from the node's two
// coarse triangles and widened so that neighbouring nodes never differ by
// more than one level. Each frame a node splits when its split distance
// exceeds the camera's horizontal distance to its centre; full detail is
// forced in the ground-texture windows around the camera; the result is
// drawn back to front as fans around node centres, leaving out the edge
// midpoints toward coarser neighbours so that no cracks open.
//
// Level 0 is the whole terrain, level L has 2^L x 2^L nodes, level k
// (grid_depth) holds the tiles. Node (x, z) of level L spans grid cells
// 2xh..(2x + 2)h with h = 2^(k - L); node arrays hold level L from
// (4^L - 1) / 3 on, node (x, z) at that offset + (z << L) + x.
//
// Fan directions around a node centre, in units of h: 0 (0, -1),
// 1 (-1, -1), 2 (-1, 0), 3 (-1, 1), 4 (0, 1), 5 (1, 1), 6 (1, 0), 7 (1, -1);
// odd ones are corners, even ones edge midpoints.
#pragma once

#include "track/terrain_shading.h"

struct terrain;

static const int MAX_FAN_VERTICES = 10;            // centre and nine boundary vertices

inline int get_lod_node_index(int level, int x, int z) { return ((1 << (2 * level)) - 1) / 3 + (z << level) + x; }
inline int get_lod_node_count(int grid_depth) { return (4 << (2 * grid_depth)) / 3; }

// 1 when the split distances match the heights, 0 when the budget ran out
// first (the pass resumes at the next call; drawing keeps the old values).
int  update_terrain_lod_errors(terrain* t, int budget);

void draw_terrain(terrain* t);   // for the camera stored in view_point and view_direction
// The selection half of draw_terrain: camera cell, view octant and the
// split bits of this frame (forced windows and distance test).
void select_terrain_nodes(terrain* t);
void select_terrain_lod(terrain* t, int level, int x, int z);
void draw_terrain_node(terrain* t, int level, int x, int z);
void bind_terrain_node_textures(terrain* t, int level, int x, int z, int texture_level);
int  get_terrain_node_texture_level(const terrain* t, int level, int x, int z);   // 0..5 a window, 6 the base
// Builds one fan: positions (3 floats) and texture coordinates (2 floats)
// of the centre and the boundary vertices; returns the vertex count.
int  build_terrain_fan(terrain* t, int level, int x, int z, int first, int count, int texture_level,
                       float positions[MAX_FAN_VERTICES][3], float texcoords[MAX_FAN_VERTICES][2]);
void draw_terrain_fan_immediate(terrain* t, int level, int x, int z, int first, int count, int texture_level);
void draw_terrain_fan_arrays(terrain* t, int level, int x, int z, int first, int count, int texture_level);
// Debug: logs "Found a crack!\n" once per run when a split neighbour sits
// next to an unsplit node's children.
void check_terrain_cracks(terrain* t, int level, int x, int z);

// Test hook: when set, every drawn fan is handed to it as well.
extern void (*terrain_fan_observer)(const float positions[][3], int count);
