// What the terrain drawing and the ground textures read, added to the tiny
// test terrain of terrain_fixture.h: node arrays, shading, tile map, stamps
// and, on request, real GL textures for the base and window slots.
#pragma once

// After build_test_terrain: node arrays (errors computed when compute_lod
// is set), split bits, shading of 128 (full light) everywhere, no shadow, a
// tile map of tile 0, base stamps -1 (never built), no camera cell, the
// render method and ground texture size given. GL names are all 0.
void add_terrain_draw_state(int render_method, int ground_texture_size, int compute_lod);
// Needs a GL context: RGB textures of ground_texture_size for every base
// and window slot, and, for methods 2 and 3, low-detail pages filled from
// the shading (and a framebuffer for method 3).
void create_terrain_draw_textures(void);
// One RGBA picture of a single colour, with mips, as a tile or decal image
// (owned by the fixture until free_terrain_draw_state).
unsigned char* make_solid_test_image(int side, unsigned char r, unsigned char g, unsigned char b, unsigned char a);
// Frees everything above and then the test terrain itself.
void free_terrain_draw_state(void);
