// A whole race without drawing: robots on the generated sample track, the
// real reset and world tic. Two figures of simulated seconds per second,
// 1 being real time: "realtime_x" over the process's processor time, and
// "wall_realtime_x" by the wall clock, which is what a player sees. On a
// busy machine the two part: the wall clock also counts the time the race
// waited for a processor. One core of a machine busy with other work gave
// by the wall clock about 5x at 40 riders and 1.0x at 160, where the
// processor rate read 7.5x and 1.5x. A release build pinned to one core of
// a quieter 15-core machine (load average 1.7), where the two agree: 509x
// with 1 rider, 66x with 8, 9.1x with 40 and 2.07x with 160 by the wall
// clock; under a load average of 6, 8.6x and 1.91x at 40 and 160. The drawn
// game at 160 ("game_bench race") spends 3.8 to 4.6 ms on a tic.
#include "bench/bench_data.h"
#include "tests/support/sample_race.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

const int TICS_PER_SECOND = BENCH_TICS_PER_SECOND;

void race(benchmark::State& state) {
    if (!start_bench_race(state, (int)state.range(0))) return;
    // Past the grid and the first bend.
    run_sample_race(BENCH_START_DELAY + 3 * TICS_PER_SECOND);
    long tics = 0;
    double wall = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        run_sample_race(TICS_PER_SECOND);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tics += TICS_PER_SECOND;
    }
    const double simulated = (double)tics / TICS_PER_SECOND;
    state.counters["realtime_x"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["wall_realtime_x"] = wall > 0 ? simulated / wall : 0.0;
    stop_sample_race();
}
BENCHMARK(race)->Arg(1)->Arg(8)->Arg(40)->Arg(160)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
