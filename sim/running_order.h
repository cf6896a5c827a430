// The live ranking of the race in progress. Race control's classification
// keeps it; a fallen rider's finish reads who leads.
#pragma once

#include "track/race_clock.h"

// One place of the live ranking, and of the final one after the cut-track
// penalties.
struct running_order_entry {
    int slot;           // rider slot
    int gates_passed;   // gates passed so far in the race
    int last_gate_tic;  // tic of the last gate passed
};

extern running_order_entry running_order[MAX_RIDER_SLOTS];
extern int                 running_count;   // ranked entries of running_order
