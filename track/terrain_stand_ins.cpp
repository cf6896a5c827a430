// Weak fallbacks for the level-of-detail pass and the page refresh (see
// terrain_files_local.h): the terrain loads and updates without them, with
// no split distances and pages that stay as they were built.
#include "track/terrain_files_local.h"

__attribute__((weak)) int update_terrain_lod_errors(terrain*, int) { return 1; }

__attribute__((weak)) void refresh_terrain_pages(terrain*, int) {}
