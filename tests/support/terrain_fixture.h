// A tiny made-up terrain in the one terrain record, for tests that read the
// ground without loading a track folder.
#pragma once

// Fills *terrain_ptr with a (2^(k+1) + 1)-square grid of the given spacing:
// heights from the table (N*N values, row by row) or all 0 when none, a copy
// as the loaded heights, clear vertex, normal and triangle dirty bitmaps, and
// min and max height from the values. Frees a previous fixture first.
void build_test_terrain(int grid_depth, float spacing, const float* heights);
void free_test_terrain(void);   // back to the unloaded record
