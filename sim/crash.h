// Crashes: the rider leaving the bike. The rider joint is detached, the
// rider flies and tumbles as a free body, and when the crash time has run
// out (it only runs while he lies still) springs pull him back onto the
// seat. The realign assist helps a slow or fallen bike upright and toward
// the track.
#pragma once

#include "sim/rider_slot.h"

static const int CRASH_TICS = 512;   // 4 s of lying still
static const int CRASH_DELAY_ENTRIES = 16;

// Tics added to a crash, by crash count (the last entry for every later
// crash); all 0 offline, the race server may set them.
extern int crash_delay_table[CRASH_DELAY_ENTRIES];

void start_crash(rider_slot* slot);            // nothing while a crash runs or the rider is immune
void check_rider_ejection(rider_slot* slot);   // throws the rider off on violent forces
void return_rider_to_bike(rider_slot* slot);   // in the last 512 tics of a crash
void apply_realign_assist(rider_slot* slot);

// The pieces that are plain arithmetic.
float get_dab_speed(const rider_slot* slot);   // max_dab_speed, at least 75 ft/s while hit hard by another bike
// 1.5, dropping to 1 right after landing a long jump: the ejection limits are this times 31 ft/s and 1376 ft/s^2.
float compute_ejection_limit_factor(int takeoff_tic, int landing_tic, int tic);
// The lean (rad) up to which the uprighting force waits for the steering input.
float compute_allowed_lean(float speed, float max_dab_speed, float roll_limit_angle);
// Gate index that ends the race of the given laps, and the one that ended a
// rider's last completed lap.
int   get_final_gate_index(int laps, int first_lap_length, int normal_lap_length);
int   get_last_lap_gate_index(int gates_passed, int first_lap_length, int normal_lap_length);
