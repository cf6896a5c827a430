// What the decals reader asks of the decal grid: listing a decal in the
// grid cells its box touches (and marking the ground textures under it).
#pragma once

struct terrain;

void insert_decal_in_grid(terrain* t, int index);
