// The data every benchmark of the program shares: the sample data made once
// into a scratch folder that is removed at exit.
#pragma once

// 1 when the sample data is made and the data folders point at it.
int use_bench_data(void);
// The data as a player has it, installed well before the game runs: every
// folder of the scratch folder last changed an hour ago (the file lookups
// keep the listings of folders that have settled). Called by
// use_bench_data and after adding to the data.
void settle_bench_folders(void);
// The scratch folder, ending in "/"; empty before use_bench_data.
const char* get_bench_folder(void);

namespace benchmark {
class State;
}

static const int BENCH_TICS_PER_SECOND = 128;
static const int BENCH_START_DELAY = 2 * BENCH_TICS_PER_SECOND;   // the gate drops 2 s after the reset

// The sample race of robots on the bench data, its gate dropping
// BENCH_START_DELAY tics after the reset; 1 when it rides, else 0 with the
// benchmark skipped. stop_sample_race ends it.
int start_bench_race(benchmark::State& state, int robots);
// The same on any track of the data.
int start_bench_race(benchmark::State& state, const char* track_folder, int robots);
