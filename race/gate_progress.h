// A rider's progress through the race: the tic at which he crossed each gate
// of his race, in order, and what laps, lap times and finishing follow from
// those tics.
//
// The track gives a first-lap sequence of F gates and a normal-lap sequence
// of N gates repeated for every further lap (track/track.h). The i-th gate a
// rider crosses is gate index i: lap 1 is gate indices 0..F-1 and lap L >= 2
// is F + (L - 2) N .. F + (L - 1) N - 1. A track whose sequences are both
// empty has no gates, and every answer about laps is then 0.
#pragma once

struct rider_slot;

static const int NOT_RECORDED = -1;   // a gate tic nobody recorded, or a gate skipped
static const int MAX_GATE_INDEX = 1 << 20;   // far beyond any race; a server's larger index is refused

int get_gates_passed(const rider_slot* rider);
int get_rider_gate_tic(const rider_slot* rider, int gate);   // NOT_RECORDED outside the recorded gates
// Grows the gate tics with NOT_RECORDED up to gate and stores tic there;
// nothing for a gate outside 0..MAX_GATE_INDEX or when growing runs out of
// memory.
void set_rider_gate_tic(rider_slot* rider, int gate, int tic);
// Makes room for gates tics up front, so that riding a race of that many
// gates never grows them in the world tic; a failure leaves the growth to
// set_rider_gate_tic.
void reserve_rider_gate_tics(rider_slot* rider, int gates);
// Cuts the progress back (or forward) to gates: later tics are dropped,
// finished is cleared when gates falls below the gates passed, and the
// down flag that spoils the current section is cleared.
void truncate_rider_progress(rider_slot* rider, int gates);

int   get_rider_laps(const rider_slot* rider);   // completed laps
int   get_gate_in_lap(const rider_slot* rider);  // gates passed within the current lap
float get_lap_time(const rider_slot* rider, int lap);   // s; lap < 0: the last completed; 0 when unknown
// 1 once the rider has ended a lap at or after the tic at which the leader
// completed the race (the leader finishes at the final gate itself). Sets
// the rider's finished flag the first time it holds.
int rider_finished(rider_slot* rider);
int gate_to_section(int gate);   // the learned-line section that begins at gate index gate

int has_timing_gates(void);       // the track's lap sequences are not both empty
int get_lap_end_gate(int lap);    // the gate index that ends lap (>= 1); 0 for lap 0
int get_laps_for_gates(int gates);   // completed laps of a rider that passed gates
