// Ground textures at several resolutions: base textures of 64 x 64 tiles
// over the whole terrain, and six windows of 4 x 4 finer textures that move
// with the camera (a texture of window level l spans 2^l tiles, 2^(l+1)
// grid cells). Once per drawn frame update_ground_textures moves the
// windows, builds what was never built and rebuilds the texture that has
// been stale longest, so terrain changes show gradually without stalls.
//
// A texture is built by the terrain's render method: 1 composes it on the
// processor (ground_compose.h) and uploads it; 2 draws textured quads into
// the back buffer and copies them into the texture; 3 draws them into the
// texture through a framebuffer object. Methods 2 and 3 take the light from
// the low-detail pages: shading textures of 384 x 384 cells with 64-cell
// margins (one texel per vertex), refreshed one at a time as the ground
// changes.
#pragma once

#include "core/start_options.h"
#include "track/terrain_shading.h"

#include <math.h>

struct terrain;

static const int BASE_TEXTURE_LEVEL = 6;          // texture level meaning "the base texture"
static const int PAGE_MARGIN = 64;                // cells of margin on each side of a page
static const int MAX_PAGE_SIDE = 512;             // texels per side of a low-detail page
static const int DECAL_QUAD_LIMIT = 256;          // ft; longer decals are split on the affected driver

// Which texture a ground texture build is for.
enum ground_texture_kind { GROUND_COLOUR = 0, GROUND_NORMAL = 1, GROUND_SPECULAR = 2 };

// Low-detail pages per side: one per 384 cells, the last one partial.
inline int get_terrain_pages_per_side(int grid_depth) { return ((2 << grid_depth) / 128 + 2) / 3; }

// Window origin of level l, in textures of that level: the window is
// centred on the camera cell where the terrain allows and clamped to it (at
// 0 on a terrain narrower than one texture of the level).
inline int get_ground_window_origin(int camera_cell, int level, int grid_depth) {
    int origin = ((camera_cell - (1 << level)) >> (level + 1)) - 1;
    int high = grid_depth >= level ? (1 << (grid_depth - level)) - 4 : 0;
    if (origin > high) origin = high;
    return origin < 0 ? 0 : origin;
}

// The finest window level in use, 0..6; 6 means only base textures.
inline int get_first_used_window_level(void) {
    int level = options.first_window_level;
    return level < 0 ? 0 : level > 6 ? 6 : level;
}

// Grid cell under a world coordinate (floor of coordinate / spacing),
// bounded so that any camera position converts safely and a camera far off
// the terrain never reads as TERRAIN_NO_CELL.
static const int MAX_CAMERA_CELL = 500000;
inline int get_camera_cell(float coordinate, float spacing) {
    float cell = floorf(coordinate / spacing);
    if (!(cell > (float)-MAX_CAMERA_CELL)) return -MAX_CAMERA_CELL;   // also NaN
    return cell > (float)MAX_CAMERA_CELL ? MAX_CAMERA_CELL : (int)cell;
}


void update_ground_textures(terrain* t);            // once per drawn frame, before draw_terrain
int  get_ground_texture_age(const terrain* t);      // frames since the stalest used texture went stale; 0 none
void refresh_terrain_pages(terrain* t, int count);  // methods 2, 3: rebuild up to count dirty pages (0: all)
int  get_terrain_page_side(const terrain* t, int page);  // texels along one axis of page column/row `page`
// The light of page (px, pz) with its margins, get_terrain_page_side texels
// along each axis, as tight RGB into destination (MAX_PAGE_SIDE squared).
void copy_terrain_page_shading(terrain* t, unsigned char* destination, int px, int pz);

// The steps of a GPU build; X, Z, n in tiles.
int  begin_terrain_render_target(terrain* t, unsigned int texture);   // 0 when the framebuffer is incomplete
void compose_ground_tiles(terrain* t, int X, int Z, int n);
void compose_ground_normal_page(terrain* t, int X, int Z, int n);
void compose_ground_specular_page(terrain* t, int X, int Z, int n);
void bind_terrain_page_matrix(terrain* t, int x, int z, int cells);   // grid cells; sets the texture matrix
void draw_tile_decals_gl(terrain* t, int X, int Z, int n, int mode);  // mode: a ground_texture_kind
// Quads per side a decal of the given size is drawn with (1 unless the
// long-quad workaround is on).
int  get_decal_quad_split(float size, int workaround);
// Builds one ground texture of tiles (X, Z), n per side, and its maps.
void build_ground_texture(terrain* t, unsigned int texture, unsigned int normal_texture,
                          unsigned int specular_texture, int X, int Z, int n);
