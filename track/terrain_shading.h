// The terrain's light and how changes reach the textures built from it.
//
// Light is baked per grid vertex into the shading map at half intensity
// (128 is full light; every consumer doubles it): the sun of the track's
// lighting on the vertex normal, dimmed by the vertex's shadow byte, plus
// the ambient colour. Heights
// change at run time (erosion, the track editor), so nothing is recomputed
// when they do: a height write only sets dirty bits (vertex shading, packed
// normal, triangle normal) and the changed rectangle is marked once. Vertex
// normals recompute the stale triangle normals they read; the consumers of
// the shading (ground textures, low-detail pages, saving) reshade the dirty
// vertices they touch.
//
// A ground texture is stale while its stamp is non-zero. Marking writes the
// current texture_stamp into a stamp that is 0 and leaves others alone, so a
// stamp tells when the texture first went stale (-1, never built, stays).
// Window level l (first_window_level..5) spans 2^(l+1) grid cells per
// texture, 4 x 4 textures around the camera cell; a base texture spans 128
// cells; a low-detail page spans 384 cells.
#pragma once

struct terrain;

static const int TERRAIN_PAGE_CELLS = 384;       // grid cells per side of one low-detail page
static const int BASE_TEXTURE_TILE_SHIFT = 6;    // a base texture spans 2^6 tiles (2^7 cells) per side
static const int LOD_BUDGET_PER_FRAME = 8000;    // work units of the level-of-detail pass per frame
static const int LOD_BUDGET_UNLIMITED = 2147483647;

// Base textures per side: one per 128 grid cells (64 tiles), at least one.
inline int get_base_side_for_depth(int grid_depth) {
    return grid_depth >= BASE_TEXTURE_TILE_SHIFT ? 1 << (grid_depth - BASE_TEXTURE_TILE_SHIFT) : 1;
}

void compute_vertex_normal(terrain* t, int column, int row, float n[3]);        // unit; recomputes stale triangles it reads
void shade_terrain_vertex(terrain* t, int column, int row, unsigned char rgb[3]);   // indices clamped to the grid
void pack_terrain_normal(terrain* t, int column, int row, unsigned char packed[3]);   // 128 + 127 n.x, light, 128 + 127 n.z
void refresh_terrain_shading(terrain* t);   // reshades every dirty vertex (and packed normal) of the grid
// Per-vertex colours (packed normals with per-pixel lighting) of the block
// at vertex (x0, z0), width x height, into a tight RGB buffer; vertices
// outside the grid read the border; dirty ones are brought up to date first.
void copy_shading_block(terrain* t, unsigned char* destination, int x0, int z0, int width, int height);

// A rectangle of grid vertices (inclusive) changed: render method 1 stamps
// the ground textures over it, methods 2 and 3 mark the low-detail pages.
void mark_terrain_dirty(terrain* t, int x0, int z0, int x1, int z1);
void mark_terrain_dirty_clamped(terrain* t, int x0, int z0, int x1, int z1);   // coordinates clamped to the grid first
void mark_ground_textures_dirty(terrain* t, int x0, int z0, int x1, int z1);   // stamps, whatever the method
void stamp_ground_texture(const terrain* t, int* stamp);    // stale since now, unless stale already
int  count_dirty_terrain_pages(const terrain* t);          // 0 without pages

void update_terrain(terrain* t);          // once per frame: level-of-detail work, now and then one page
void update_terrain_fully(terrain* t);    // all pending level-of-detail work, one page, windows moved
void reset_terrain_page_counter(void);    // the frame counter of the page refresh back to 0
