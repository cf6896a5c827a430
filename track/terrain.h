// The one terrain of the loaded track: an N x N heightfield (N = 2^(k+1) + 1
// vertices per side, uniform spacing) with everything that is derived from it
// or painted on it, and the queries that the rest of the system asks of it.
//
// Vertex (x, z) stands at world (x * spacing, height, z * spacing); heights are
// stored row by row, vertex (x, z) at element z * N + x. Grid cell (cx, cz) is
// cut into two triangles: from (cx, cz) to (cx+1, cz+1) when cx + cz is even,
// from (cx+1, cz) to (cx, cz+1) when it is odd, so the four diagonals of one
// tile (2 x 2 cells) meet at the tile's centre vertex. Every builder of terrain
// triangles (collision, drawing, erosion, the level-of-detail pass) follows
// that rule. Triangles are numbered 2(N - 1) per row of cells: cell (cx, cz)
// holds triangle cz * (2N - 2) + 2cx, the one holding the cell's edge at
// x = cx, and the next number, the one holding its edge at x = cx + 1.
//
// Bitmaps hold bit b in byte b >> 3 under the mask 1 << (b & 7).
#pragma once

#include "core/memory.h"
#include "track/tile_materials.h"

static const int TERRAIN_NO_CELL = -1000000;          // camera cell when there is none
static const int MAX_TILES = 256;                     // ground materials per track
static const int WINDOW_LEVELS = 6;                   // ground-texture window levels 0..5
static const int WINDOW_SLOTS = 16;                   // 4 x 4 textures per window level
static const int DECAL_GRID_SIDE = 8;                 // decal lookup cells per side
static const int SCRATCH_SIDE = 1024;                 // pixels per side of the composing buffer
static const int UNLOADED_GROUND_TEXTURE_SIZE = 128;  // ground texture pixels per side before a load

// Physics, collision, objects, cameras, the renderer, erosion and the editor
// all read this record every tic or frame, so it is one static record whose
// fixed tables live inside it; the arrays that grow with the grid are
// allocated by the loader. GL names are plain unsigned ints here so that the
// record needs no GL header.
struct terrain {
    // the grid and its heights
    int            grid_depth;           // k
    int            grid_size;            // N; 0 while nothing is loaded
    float          spacing;              // ft between neighbouring vertices
    float          tile_size;            // ft, 2 * spacing
    float          extent;               // ft, (N - 1) * spacing
    float*         heights;              // N*N current heights, ft
    float*         loaded_heights;       // N*N heights as loaded; same block as heights, right behind it
    float          max_height;           // ft, widened by every height write
    float          min_height;           // ft, widened by every height write
    int            height_stamp;         // raised when heights change and LOD errors must follow

    // light and normals, derived from the heights and refreshed where they are stale
    unsigned char* shading;              // 3 per vertex: RGB light and shade at half intensity
    unsigned char* packed_normals;       // 3 per vertex (normal x, light, normal z) or none
    unsigned char* shadows;              // 1 per vertex: 0 fully lit .. 255 fully in shadow
    float*         triangle_normals;     // 3 per triangle, (2N - 2)(N - 1) triangles, unit, up
    unsigned char* vertex_dirty_bits;    // N*N bits: vertex shading is stale
    unsigned char* normal_dirty_bits;    // N*N bits: packed normal is stale; or none
    unsigned char* triangle_dirty_bits;  // (2N - 2)(N - 1) bits: triangle normal is stale

    // level of detail, and the error pass that resumes where its budget ran out
    float*         lod_errors;           // split distance squared per quadtree node
    float*         lod_errors_next;      // the array the level-of-detail pass is filling
    float          lod_error_scale;      // height error per unit of split distance
    unsigned char* split_bits;           // 1 bit per quadtree node: split in this frame
    int            lod_pass_stamp;       // height_stamp the errors match; negated while the pass works toward it
    int            lod_pass_budget;      // work units left in this call
    int            lod_pass_level;       // the node being measured
    int            lod_pass_x;
    int            lod_pass_z;
    int            lod_pass_triangle;    // 0 or 1: which of the node's two triangles
    int            lod_pass_row;         // next row of that triangle
    float          lod_pass_max;         // largest height deviation of the node so far, ft

    // the tile map and the tile materials, indexed by tile number (see track/tile_materials.h)
    unsigned char* tile_map;             // 2^k * 2^k tile indices, row by row
    int            tile_count;           // 0..256
    char           tile_names[MAX_TILES][TILE_NAME_SIZE];
    float          tile_friction_coefficients[MAX_TILES][TILE_POINTS];
    float          tile_friction_speeds[MAX_TILES][TILE_POINTS];   // ft/s, ascending; 1048576 not in use
    int            tile_slip_functions[MAX_TILES];                 // 0, 1 or 2: speed measure of the friction points
    float          tile_roll_resistances[MAX_TILES][TILE_POINTS][2];  // lbf at no and at full compression
    float          tile_roll_speeds[MAX_TILES][TILE_POINTS];       // ft/s, ascending; 0 not in use
    roost_type     tile_roost_types[MAX_TILES][TILE_ROOST_TYPES];  // the first of kind 0 ends the list
    erode_params   tile_erode_params[MAX_TILES];
    unsigned int   tile_textures[MAX_TILES];       // render methods 2 and 3
    unsigned char* tile_images[MAX_TILES];         // RGBA with mips, render method 1
    int            tile_image_widths[MAX_TILES];
    int            tile_image_heights[MAX_TILES];
    int            tile_codes[MAX_TILES];          // base << 16 | variant << 8 | corner code

    // ground decals
    vector         decals;               // the track's ground decals
    vector         decal_grid[DECAL_GRID_SIDE][DECAL_GRID_SIDE];  // sorted decal indices per cell
    vector         decal_matches[2];     // scratch lists of the decal search
    int            hide_decals;          // non-zero leaves decals out of the ground textures

    // ground textures: windows around the camera and base textures over everything
    int            render_method;        // 1 software, 2 back buffer and copy, 3 framebuffer object
    unsigned int   framebuffer;          // of render method 3; 0 when none
    int            per_pixel_lighting;   // 1: shader terrain with dynamic lighting
    int            ground_texture_size;  // pixels per side of one ground texture
    int            texture_stamp;        // advanced once per drawn terrain
    unsigned int   window_textures[WINDOW_LEVELS][WINDOW_SLOTS];
    unsigned int   window_normal_textures[WINDOW_LEVELS][WINDOW_SLOTS];    // 0 without per-pixel lighting
    unsigned int   window_specular_textures[WINDOW_LEVELS][WINDOW_SLOTS];  // 0 without per-pixel lighting
    int            window_valid[WINDOW_LEVELS][WINDOW_SLOTS];  // 1: holds the cell it stands for
    int            window_stamps[WINDOW_LEVELS][WINDOW_SLOTS]; // 0 fresh, else stale since
    unsigned int*  base_textures;        // one per 64 x 64 tiles, 2^(k-6) per side, row by row
    unsigned int*  base_normal_textures;   // only with per-pixel lighting
    unsigned int*  base_specular_textures; // only with per-pixel lighting
    int*           base_texture_stamps;  // per base texture: -1 never built, 0 fresh, else stale since
    unsigned char  scratch_pixels[SCRATCH_SIDE * SCRATCH_SIDE * 4];  // composing work buffer

    // low-detail pages, the light that render methods 2 and 3 compose with
    unsigned int*  page_textures;        // low-detail page textures, pages_per_side squared
    unsigned char* page_dirty_bits;      // 1 bit per low-detail page: rebuild it
    int            pages_per_side;       // low-detail pages per side
    float          page_texel_scale;     // 1 / texels per side of the last page column and row
    int            page_cursor;          // next low-detail page to inspect

    // the frame being drawn
    float          view_point[3];        // camera position
    float          view_direction[3];    // camera forward vector
    int            camera_cell_x;        // cell column under the camera, or TERRAIN_NO_CELL
    int            camera_cell_z;        // cell row under the camera, or TERRAIN_NO_CELL
    int            view_octant;          // node corner furthest along the view, 3 bits
    int            ground_polygons;      // fan vertices emitted this frame
    int            decals_drawn;         // tile squares and decals composed this frame

    // editing
    int            change_flags;         // 7 after every accepted edit; bit 1: not saved since
    int            locked;               // non-zero refuses every height and tile edit
};

extern terrain* terrain_ptr;   // the one terrain record, never none

// Every array none, no decals, no camera cell, unlocked, 128-pixel ground
// textures: the state of a terrain that is not loaded.
void reset_terrain_record(terrain* t);

float get_terrain_height(const terrain* t, float x, float z);                // ft; never fails, outside reads the border
float get_loaded_terrain_height(const terrain* t, float x, float z);         // ft; the same rule over the heights as loaded
void  get_terrain_normal(const terrain* t, float x, float z, float n[3]);    // up, not unit: y is spacing squared
// The ground height the cameras keep above at (x, z): the mean of the grid
// heights within radius ft, those in a band one spacing wide beyond it
// weighing less the farther out they lie; with none in reach, the grid
// point at (x - radius, z - radius). Indices are held to the grid; 0 with
// no terrain loaded.
float average_ground_height(const terrain* t, float x, float z, float radius);
void  make_terrain_aligned_matrix(float m[3][3], float x, float z, float angle);  // rows first; reads terrain_ptr
void  set_terrain_vertex_height(terrain* t, int column, int row, float height);  // dropped outside the grid or locked

inline void set_terrain_bit(unsigned char* bits, int index) { bits[index >> 3] |= (unsigned char)(1u << (index & 7)); }
inline void clear_terrain_bit(unsigned char* bits, int index) { bits[index >> 3] &= (unsigned char)~(1u << (index & 7)); }
inline int  is_terrain_bit_set(const unsigned char* bits, int index) { return (bits[index >> 3] >> (index & 7)) & 1; }
