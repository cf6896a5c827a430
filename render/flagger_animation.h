// The flag marshals during a race: the start flagger runs through the start
// procedure and walks off, the finish flagger shows the leader's lap, and
// each per-gate flagger warns of a fallen rider ahead of his gates.
#pragma once

// Once per drawn scene, before anything is drawn: sets the flaggers'
// billboards and every gate's flagged word.
void update_flaggers(void);

// The start flagger's texture (0..4) and walk fraction at s seconds into the
// race, the gate falling at drop seconds, walking for walk_time seconds.
int   get_start_flagger_phase(double s, double drop, float walk_time);
float get_start_flagger_walk(double s, double drop, float walk_time);
// The finish flagger's texture (0 normal, 1 half-way, 2 last lap, 3
// finished) for the leader's gates passed.
int get_finish_flagger_phase(int leader_gates, int first_lap_length, int normal_lap_length);
// Index into the lap sequence of the gate a rider with gates_passed heads to.
int get_next_lap_position(int gates_passed, int first_lap_length, int normal_lap_length);
