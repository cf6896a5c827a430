// The loaded track: everything one track folder contributes to a race but
// the ground, which is the terrain record (track/terrain.h). One static
// record; the lists are vectors created by the loader and freed with the
// track. Each group of fields is filled by the reader of its file.
#pragma once

#include "core/memory.h"
#include "track/cameras.h"
#include "track/flaggers.h"
#include "track/lighting.h"
#include "track/timing_gates.h"
#include "track/track_objects.h"

static const int OBJECT_GRID_SIDE = 8;   // object grid cells per side (track/object_grid.h)

struct track_record {
    const char*   track_folder;     // data name without "@", set by the shell; none after a failed load
    const char*   track_long_name;  // display name from the track list, else the folder
    unsigned char track_hash[20];   // digest of the files that decide how the track rides

    // billboards and statues
    vector billboards;              // one per dirt particle (track/particles.h), then flaggers, then the track's own
    vector billboard_order;         // two ints per billboard, the renderer's drawing order
    vector statues;                 // start-gate objects, then the track's own
    int    first_editable_billboard;   // the track's own begin here; only they are saved
    int    first_editable_statue;      // the same for statues

    // timing gates, start grid and lap sequences
    grid_slot  grid_slots[GRID_SLOTS];     // race_state.grid_count of them in use
    checkpoint checkpoints[MAX_GATES];     // gates_read of them filled, the first gate_count in use
    int        gate_count;                 // usable gates; 0 unless the laps are usable
    int        lap_gates[LAP_ENTRIES];     // the first lap, then the normal lap
    int        first_lap_length;           // 0 unless the laps are usable
    int        normal_lap_length;          // 0 unless the laps are usable
    int        first_lap_sections;         // first-lap entries below NO_SECTION_END
    int        normal_lap_sections;        // normal-lap entries below NO_SECTION_END
    // What the file held even when its laps were not usable, so that saving
    // the track again keeps the gates and laps a track maker is working on.
    int        gates_read;
    int        first_lap_read;
    int        normal_lap_read;

    // flaggers, lighting, sky, fog and lens flares
    start_flagger_record  start_flagger;
    finish_flagger_record finish_flagger;
    vector         flaggers;                      // flagger records, per-gate flaggers
    track_lighting lighting;
    unsigned int   sky_textures[SKY_TEXTURES];    // north, east, south, west, up, environment; 0 = none
    vector         flares;                        // lens_flare records

    // trackside and gate cameras
    vector track_cameras;                         // track_camera records
    int    gate_cameras[GATE_CAMERAS];            // camera index per gate, NO_CAMERA for none

    // overhead map and object lookup
    unsigned int map_texture;       // "/map.png", 0 when missing
    vector       object_grid[OBJECT_GRID_SIDE][OBJECT_GRID_SIDE];   // statue indices with a shape, ascending
};

extern track_record track;

// Reads the folder named by track.track_folder into the track and the
// terrain. 1 when loaded; 0 when the terrain failed to load: the folder and
// long name are then cleared. Call free_track first.
int  load_track(void);
void free_track(void);   // everything load_track made; models and textures stay with their caches
