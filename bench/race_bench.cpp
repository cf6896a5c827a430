// A whole race without drawing: robots on the generated sample track, the
// real reset and world tic. The figure is simulated seconds per wall
// second; 1 is real time.
#include "bench/bench_data.h"
#include "tests/support/sample_race.h"

#include <benchmark/benchmark.h>

namespace {

const int TICS_PER_SECOND = BENCH_TICS_PER_SECOND;

void race(benchmark::State& state) {
    if (!start_bench_race(state, (int)state.range(0))) return;
    // Past the grid and the first bend.
    run_sample_race(BENCH_START_DELAY + 3 * TICS_PER_SECOND);
    long tics = 0;
    for (auto _ : state) {
        run_sample_race(TICS_PER_SECOND);
        tics += TICS_PER_SECOND;
    }
    state.counters["realtime_x"] =
        benchmark::Counter((double)tics / TICS_PER_SECOND, benchmark::Counter::kIsRate);
    stop_sample_race();
}
BENCHMARK(race)->Arg(1)->Arg(8)->Arg(40)->Arg(160)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
