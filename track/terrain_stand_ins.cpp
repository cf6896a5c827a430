// Fallbacks for the neighbouring terrain code that the terrain files call
// (see terrain_files_local.h). They are weak: the real definitions win as
// soon as they are linked in.
#include "track/terrain_files_local.h"

#include "track/terrain.h"

__attribute__((weak)) int read_tileinfo(terrain* t, stream*) {
    t->tile_count = 0;
    return 1;
}

__attribute__((weak)) int match_tile_name(const char*, char**, int) { return -1; }

__attribute__((weak)) int read_decals(terrain*, stream*) { return 1; }

__attribute__((weak)) int update_terrain_lod_errors(terrain*, int) { return 1; }

__attribute__((weak)) void refresh_terrain_pages(terrain*, int) {}

__attribute__((weak)) void set_texturelist_tile_materials(terrain*, int, const char*, float, float, float) {}

__attribute__((weak)) void write_decal_lines(const terrain*, stream*) {}
