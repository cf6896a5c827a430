// The state history: for every rider slot a ring of its 128 most recent
// tic-stamped packed states. The network client stores the remote riders'
// states as they arrive, demo playback the states it reads, demo recording
// the local riders' states every fourth tic; once per tic the world tic
// reads each history-driven slot at the display tic and poses the slot from
// the blend of the two states around it.
//
// Going backward from a slot's head (index - 1, 127 after 0) the held
// entries come in strictly falling tic order, and once a free entry (tic -1)
// is met every further one is free. The i-th newest entry is at head - i.
//
// Past the newest state the blend carries only the frame position forward,
// along the last motion, for at most HISTORY_EXTRAPOLATION_TICS (half a
// second); orientation, joints, rider offset and engine speed stop at the
// newest state, and the drive byte is always the older state's.
#pragma once

#include "sim/packed_state.h"
#include "sim/rider_slot.h"

static const int HISTORY_LENGTH = 128;
static const int HISTORY_EXTRAPOLATION_TICS = 64;
static const int FREE_HISTORY_TIC = -1;

struct state_history_table {
    packed_rider_state history_states[RIDER_SLOT_COUNT][HISTORY_LENGTH];
    int history_tics[RIDER_SLOT_COUNT][HISTORY_LENGTH];   // FREE_HISTORY_TIC marks a free entry
    int history_head[RIDER_SLOT_COUNT];                   // 0..127, the newest entry
    int history_pending[RIDER_SLOT_COUNT];                // newest entries not yet in the demo being recorded, 0..128
};

extern state_history_table state_history;

// What a slot shows at a display tic. current is one of the held states or
// the blend in the caller's scratch state.
struct history_sample {
    const packed_rider_state* current;
    const packed_rider_state* older;
    const packed_rider_state* newer;   // the older state again when there is no newer one to move toward
    int tics_between;                  // at least 1
};

void clear_state_history(int slot);        // head 0, nothing pending, every entry free and zeroed
void clear_all_state_histories(void);
// Keeps a copy of state under tic. The first state stored for a tic stays;
// a tic below 0, or older than every entry of a full ring, is dropped; a
// slot outside 0..159 logs "add_state_to_history: slot out of range".
void add_state_to_history(int slot, const packed_rider_state* state, int tic);
// The blend for factor t: 0 gives older, 1 newer; above 1 only the frame
// position moves on. A plain copy of older while a version 4 demo plays.
void lerp_packed_state(packed_rider_state* out, const packed_rider_state* older, const packed_rider_state* newer,
                       float t);
// 1 and the states to pose the slot with at display tic; 0 when the slot
// holds nothing (or is out of range), and the slot is then left as it is.
int sample_state_history(int slot, int display_tic, packed_rider_state* scratch, history_sample* out);
