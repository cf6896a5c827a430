// The loaded track: everything one track folder contributes to a race.
// One static record; the lists are vectors created by the loader and freed
// with the track. Each group of fields is filled by the reader of its file.
#pragma once

#include "core/memory.h"

static const int PARTICLE_BILLBOARDS = 2000;   // the first billboards are the dirt particles
static const int OBJECT_GRID_SIDE = 8;

struct track_record {
    const char*   track_folder;     // data name without "@", set by the shell; none after a failed load
    const char*   track_long_name;  // display name from the track list, else the folder
    unsigned char track_hash[20];   // digest of the files that decide how the track rides

    vector billboards;              // particles, then flaggers, then the track's own
    vector billboard_order;         // two ints per billboard, the renderer's drawing order
    vector statues;                 // start-gate objects, then the track's own
    int    first_editable_billboard;
    int    first_editable_statue;

    // timing gates, start grid and lap sequences

    // flaggers, lighting, sky, fog and lens flares

    // trackside and gate cameras

    unsigned int map_texture;       // "/map.png", 0 when missing
    vector object_grid[OBJECT_GRID_SIDE][OBJECT_GRID_SIDE];   // statue indices with a shape, ascending
};

extern track_record track;
