// Stand-ins for the change tracking and the decal grid while those are not
// linked in: they do nothing, and the real definitions take their place.
#include "track/terrain_marks_local.h"

__attribute__((weak)) void mark_terrain_dirty(terrain*, int, int, int, int) {}
__attribute__((weak)) void insert_decal_in_grid(terrain*, int) {}
