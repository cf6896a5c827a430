// What the simulation asks of the layers above it, as hooks that those
// layers set at start-up. Each default answers as a game without that layer
// would: nothing to head for but where the bike already is, no demo playing,
// no race server (a finished rut goes straight into the local erode queue).
// Tests set the hooks they need.
#pragma once

#include "track/erode_queue.h"

struct rider_slot;

void find_frame_position(const rider_slot* slot, float out[3], int section_offset);   // the frame's own position
int  get_current_state_version(void);                                                // CURRENT_STATE_VERSION

struct sim_hook_table {
    // The point a fallen rider's bike is turned toward: race control's point
    // ahead of him on the course. Always writes out.
    void (*find_line_point_ahead)(const rider_slot* slot, float out[3], int section_offset) = find_frame_position;
    // The form of the states the history holds: the played demo's version
    // while one plays, else CURRENT_STATE_VERSION.
    int (*get_playback_state_version)(void) = get_current_state_version;
    // Where a finished rut goes: to the race server when connected, else
    // into the erode queue.
    void (*send_erode_packet)(const unsigned char* bytes, int length) = enqueue_erode_packet;
};

extern sim_hook_table sim_hooks;
