// What the terrain files and the terrain update call in the level-of-detail
// and ground-texture code: the error pass and the low-detail page refresh.
// Declared here as that code declares them; track/terrain_stand_ins.cpp
// holds weak fallbacks that its definitions replace when it is linked in.
#pragma once

struct terrain;

int  update_terrain_lod_errors(terrain* t, int budget);   // 1 when the split distances are up to date
void refresh_terrain_pages(terrain* t, int count);        // methods 2 and 3: rebuild up to count dirty pages
