// A stand-in for the decal grid while it is not linked in: it lists
// nothing, and the real definition takes its place.
#include "track/decal_grid_local.h"

__attribute__((weak)) void insert_decal_in_grid(terrain*, int) {}
