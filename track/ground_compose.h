// Composing ground textures on the processor, and the decal grid that finds
// the decals over an area.
//
// A ground texture covers the tile square from (X, Z), n tiles per side
// (grid cells 2X to 2(X + n)), with ground_texture_size pixels per side;
// pixel row r runs along z, column c along x. The composer paints the tile
// images, lays the decals over them, multiplies by twice the baked shading
// and uploads the result with its mip levels.
//
// The span loops have two arithmetic variants, each kept exactly: the
// "mmx" one of packed 16-bit products (every product of two 16-bit values
// keeps its high half, sums saturate at 65535) and the plain one of 8-bit
// fractions and exact division. options.mmx_available picks the variant.
// Texture coordinates are 16.16 fixed point.
#pragma once

#include "core/memory.h"

struct terrain;

struct pixel_point { float x, y; };   // pixel space: x along columns, y along rows

// The decal grid: 8 x 8 cells over the terrain, each a sorted list of the
// indices of the decals whose bounding box touches it.
void    insert_decal_in_grid(terrain* t, int index);    // marks the textures under it first
void    remove_decal_from_grid(terrain* t, int index);  // marks the textures under it first
void    rebuild_decal_grid(terrain* t);                 // empty every cell, insert every decal
void    shift_decal_indices(terrain* t, int first, int delta);  // entries >= first move by delta
// Decal indices over a world rectangle, ascending without repeats; the list
// is borrowed until the next call.
vector* find_decals_in_rect(terrain* t, float x0, float z0, float x1, float z1);
void    mark_decal_tiles_dirty(terrain* t, int index);  // stamps the ground textures under the decal
int     has_decal_list(const terrain* t);               // 1 once the decal lists were created
int     create_decal_lists(terrain* t);                 // 1, or 0 when out of memory (nothing kept)
void    free_decal_lists(terrain* t);

// Start-up: 1 when the processor offers MMX; stores it in options.mmx_available.
int  detect_mmx(void);
void ignore_mmx(void);   // --nommx: clears options.mmx_available, "Ignoring MMX\n" when it was set

// Span routines: count pixels of an RGB destination, an RGBA image of
// width x height, 16.16 coordinates u, v stepping by du, dv per pixel.
void blend_span_mmx(unsigned char* destination, int count, const unsigned char* image, int width, int height,
                    int u, int v, int du, int dv);
void blend_span_bilinear_mmx(unsigned char* destination, int count, const unsigned char* image, int width,
                             int height, int u, int v, int du, int dv);
void blend_span_plain(unsigned char* destination, int count, const unsigned char* image, int width, int height,
                      int u, int v, int du, int dv);
void blend_span_bilinear_plain(unsigned char* destination, int count, const unsigned char* image, int width,
                               int height, int u, int v, int du, int dv);
// Multiplies an RGB span by twice a bilinearly sampled RGB map (the shading
// map, map_width vertices per row) at 16.16 (u + i du, v).
void modulate_span_mmx(unsigned char* destination, int count, const unsigned char* map, int map_width, int u,
                       int v, int du);
void modulate_span_plain(unsigned char* destination, int count, const unsigned char* map, int map_width,
                         int map_height, int u, int v, int du);

// Fills the convex quad of pixel corners top, left, bottom, right (smallest
// y, smallest x, largest y, largest x) of a size x size RGB buffer with the
// image; texel coordinates of a pixel centre p are (p - origin) . (x_step,
// y_step), x_step and y_step being the texel steps of one pixel along x
// and y.
void rasterise_decal_quad(unsigned char* destination, int size, const unsigned char* image, int width,
                          int height, pixel_point top, pixel_point left, pixel_point bottom, pixel_point right,
                          pixel_point origin, pixel_point x_step, pixel_point y_step);

// Composes the ground texture of tiles (X, Z), n per side, and uploads it.
void build_ground_tile_software(terrain* t, unsigned int texture, int X, int Z, int n);
