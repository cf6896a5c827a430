// Classification: the live ranking, the lap count of a timed race, the end
// of the race, the cut-track penalty, the final ranking with its results
// file, and the two tests that decide which remote riders count online.
//
// "@results.txt" (written in data folder 0 when a race is over and its
// winner has finished; every line ends in CR LF):
//   "Time=%.2f|Laps=%d|Track=%s|Date=%ld"   time limit in s, laps, track folder, seconds since 1970
//   "%4s | %12s | %4s | %10s | %4s | %10s"  the column heads
//   per finished rider, in final order:
//     "%4s | %12s | %4d | %3d:%02d.%03d | %4d | %3d:%02d.%03d"
//       number, bike, laps after the penalty, total time, best lap and its time
//   then per finished rider: an empty line, the gates passed, and the time
//   of every gate since the gate drop ("%8.3f", or "%8d" -1 when not
//   recorded), one lap to a line, the times parted by single spaces.
#pragma once

#include <time.h>

#include "race/race_state.h"

struct rider_slot;
struct stream;

static const int DEFAULT_SEGMENT_TICS = 7680;   // 60 s: a stretch nobody has ridden yet
static const int DEMO_RIDER_GONE_TICS = 1280;   // 10 s past a demo rider's states: he has gone

// More gates first, then the earlier last gate, then the lower slot; over
// running_order_entry records, for heapsort.
int  compare_ranking(const void* a, const void* b);
void classify_race(void);   // does nothing once race_over is set

// The usual tics the ranked riders needed from gate index from to gate
// index to; DEFAULT_SEGMENT_TICS when nobody rode the whole stretch.
int average_segment_time(int from, int to);
// Tics of penalty for the gates the rider skipped: for each gap, how much
// faster than the others (plus a second) he reached the next gate.
int get_cut_track_penalty(const rider_slot* rider);
// The best lap from lap 2 on (the first lap starts on the grid): its number
// and time in s; lap 0 and 0 s when the rider has no such lap.
int get_best_lap(const rider_slot* rider, float* seconds);

int rider_off_course(const rider_slot* rider, int gate);   // 1: far behind the leader's pace at gate
int rider_hidden(int slot);                                  // 1: not drawn, heard or collided with

// The results text of the final ranking, stamped with now.
void print_race_results(stream* s, time_t now);
int  write_race_results(time_t now);   // "@results.txt" replaced whole: 1; 0 and a log line leave the old one
