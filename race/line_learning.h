// The per-rider, per-tic bookkeeping that turns a moving bike into race
// progress and learned lines: path samples every 32 tics (riders who are
// not robots), the crossing of timing gates with their tics, at each AI
// switch gate the offer of the section before last to the line library or
// the credit or charge of the line a robot drove, and the finish.
//
// A gate is crossed when the front wheel is within the gate's radius in x
// and z and on the side its direction points to. The five positions tried
// each tic are the gates 3 and 2 back (to retake a skipped one), the next,
// and the two after it; a lap's last gate can never be skipped.
#pragma once

#include "sim/rider_slot.h"

static const int PATH_SAMPLE_TICS = 32;   // one path point per 0.25 s

// Bits of learning_word: the path at that index of path_buffers may not be learnt.
static const int PATH_CANCELLED_BIT[2] = {1, 2};

int  get_lap_gate(int position);         // the gate at a race position; -1 without laps
int  is_last_gate_of_lap(int position);
void update_gates_and_lines(rider_slot* slot);
