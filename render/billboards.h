// The billboard stage of the scene: every textured, visible billboard in
// front of the camera, sorted back to front by its depth along the camera's
// back axis, then nudged so that runs of one texture share a bind where
// that cannot change what is seen, then drawn as camera-facing quads.
#pragma once

static const int DEFAULT_BILLBOARD_LOOKAHEAD = 8;
static const int END_OF_BILLBOARDS = -1;   // ends the sorted list

extern int billboard_lookahead;   // entries looked at for a same-texture neighbour; 1 or less: no batching;
                                  // "billboard_optimize_lookahead", a row in render_settings.cpp

// Depth key of a point along the camera's back axis b (a unit vector): a
// larger key lies nearer the camera's back.
int get_billboard_depth_key(const float back[3], const float point[3]);

// Sorts count indices ascending by keys[index], stable, with four byte passes
// between list and scratch (both count long); the result is in list.
void sort_billboard_indices(const int* keys, int* list, int* scratch, int count);

// One billboard as the batching step sees it: its centre relative to the
// camera in the x-z plane, its half width and its texture.
struct billboard_extent {
    float        x, z;
    float        half_width;
    unsigned int texture;
};
// Moves, for each position k of list, the first entry of the same texture
// within window places up to k + 1 when no entry it would pass overlaps it
// as seen from the camera; right is the horizontal unit right vector (x, z).
void batch_billboards(int* list, int count, int window, const billboard_extent* extents, const float right[2]);

// Keys every billboard, keeps the visible ones in front of the camera, sorts
// and batches them into the track's billboard_order, ended by
// END_OF_BILLBOARDS; the number kept. None when the camera looks straight
// up or down.
int order_billboards(const float camera_position[3], const float camera_rotation[9]);
// The whole stage: orders and draws; the number drawn.
int draw_billboards(const float camera_position[3], const float camera_rotation[9]);
// The ordering's scratch tables, kept from frame to frame; freed at exit.
void free_billboard_scratch(void);
