// A whole race without drawing: robots on each generated sample track, the
// real reset and world tic. Two figures of simulated seconds per second,
// 1 being real time: "realtime_x" over the process's processor time, and
// "wall_realtime_x" by the wall clock, which is what a player sees. On a
// busy machine the two part: the wall clock also counts the time the race
// waited for a processor.
//
// Each race also leaves its digests in the label: "packed" over every
// rider's packed state at every tic, slot by slot, and "bodies" over every
// number of every rider's bodies that the next tic starts from. A change
// meant to make the race faster and nothing else leaves both as they were;
// race_digest rides a minute of each race for that check alone.
//
// Figures of a release build, each of three runs on one pinned core, the
// build before the bounds for track objects and part pairs, the line
// graph's reach lists and the once-read speeds side by side with the build
// after them on the core beside it, swapped each run, on a 15-core machine
// under a load average of 27 to 30; wall clock, then processor rate:
//   160 riders, race      before         after
//     rabbithill      0.65-1.13 (0.96-1.29)  0.95-1.12 (1.09-1.54)
//     ironbowl        0.44-0.91 (0.89-1.07)  0.73-0.97 (1.00-1.19)
//     longridge       0.75-1.13 (1.12-1.25)  0.79-1.20 (1.33-1.41)
//   160 riders, race_digest (the first minute from the drop)
//     rabbithill      1.11-1.23 (1.28-1.52)  1.15-1.27 (1.30-1.66)
//     ironbowl        0.59-0.86 (0.91-0.97)  0.69-0.85 (0.96-1.02)
//     longridge       0.80-0.97 (1.05-1.23)  0.77-1.22 (1.09-1.60)
//   8 riders, race_digest, by the wall clock: 29-52x, 15-50x, 36-44x before;
//     40-57x, 39-51x, 36-45x after.
// On a machine that busy the runs part by a factor of two, so the counts of
// instructions (callgrind, the race's 15 s at 160 riders) say more: the
// world tic took 99.5, 134.3 and 102.9 billion before and 91.9, 123.4 and
// 87.5 billion after on rabbithill, ironbowl and longridge (8%, 8% and 15%
// fewer); a minute of 8 riders on rabbithill 14.21 and 13.12 billion (8%).
// The physics library's world step is the same count both ways: 76%, 79%
// and 67% of the tic before, 82%, 86% and 79% after (its LCP solver alone
// 63%, 71% and 59%), and 80% at 8 riders. The step is what a crowd costs:
// a bike touching another shares one group of bodies with it, whose solve
// grows with the cube of its rows (a group never holds more than two bikes:
// a bike's later contacts in a tic push by forces), and no change that
// leaves what the race computes alone makes it cheaper on one core.
//
// The boards round the stadium count most there: with the taller panels
// in 32 spheres each, 160 riders on ironbowl ran at 0.44-0.55x (race) on a
// pinned core of a machine at load 3-8; in 18 spheres, 0.92-1.04x (race)
// and 0.86-0.91x (race_digest), rabbithill 2.00-2.06x and 1.78-1.99x,
// longridge 1.91-2.15x and 1.80-1.87x, by the processor rate. With the
// boards' spheres shrunk to nothing the stadium ran at 2.27x.
#include "bench/bench_data.h"
#include "core/ripemd160.h"
#include "sim/packed_state.h"
#include "sim/rider_slot.h"
#include "tests/support/sample_race.h"
#include "tools/sample_data/sample_data.h"

#include <benchmark/benchmark.h>
#include <ode/ode.h>
#include <stdio.h>

#include <chrono>
#include <string>

namespace {

const int TICS_PER_SECOND = BENCH_TICS_PER_SECOND;

struct race_digests {
    ripemd160_context packed;
    ripemd160_context bodies;
};

void start_digests(race_digests* d) {
    init_ripemd160(&d->packed);
    init_ripemd160(&d->bodies);
}

void add_tic_to_digests(race_digests* d) {
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        rider_slot* slot = rider_slots[n];
        if (!slot) continue;
        packed_rider_state state;
        pack_rider_state(slot, &state);
        const unsigned char number = (unsigned char)n;
        update_ripemd160(&d->packed, &number, 1);
        update_ripemd160(&d->packed, state.bytes, PACKED_STATE_BYTES);
        for (dBodyID body : slot->bodies) {
            if (!body) continue;
            update_ripemd160(&d->bodies, dBodyGetPosition(body), 3 * (int)sizeof(dReal));
            update_ripemd160(&d->bodies, dBodyGetQuaternion(body), 4 * (int)sizeof(dReal));
            update_ripemd160(&d->bodies, dBodyGetLinearVel(body), 3 * (int)sizeof(dReal));
            update_ripemd160(&d->bodies, dBodyGetAngularVel(body), 3 * (int)sizeof(dReal));
        }
    }
}

std::string finish_digests(race_digests* d) {
    finish_ripemd160(&d->packed);
    finish_ripemd160(&d->bodies);
    char text[64];
    const unsigned char* p = d->packed.digest;
    const unsigned char* b = d->bodies.digest;
    snprintf(text, sizeof text, "packed=%02x%02x%02x%02x%02x%02x bodies=%02x%02x%02x%02x%02x%02x", p[0], p[1], p[2],
             p[3], p[4], p[5], b[0], b[1], b[2], b[3], b[4], b[5]);
    return text;
}

// Runs tics tics, digesting each; the wall-clock seconds they took, the
// digests left out (and the processor clock paused over them).
double ride_digested(benchmark::State& state, race_digests* digests, int tics) {
    double wall = 0;
    for (int t = 0; t < tics; t++) {
        auto start = std::chrono::steady_clock::now();
        run_sample_race(1);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        add_tic_to_digests(digests);
        state.ResumeTiming();
    }
    return wall;
}

void report(benchmark::State& state, long tics, double wall, race_digests* digests) {
    const double simulated = (double)tics / TICS_PER_SECOND;
    state.counters["realtime_x"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
    state.counters["wall_realtime_x"] = wall > 0 ? simulated / wall : 0.0;
    state.SetLabel(finish_digests(digests));
}

void race(benchmark::State& state, const char* track_folder) {
    if (!start_bench_race(state, track_folder, (int)state.range(0))) return;
    race_digests digests;
    start_digests(&digests);
    // Past the grid and the first bend.
    for (int t = 0; t < BENCH_START_DELAY + 3 * TICS_PER_SECOND; t++) {
        run_sample_race(1);
        add_tic_to_digests(&digests);
    }
    long tics = 0;
    double wall = 0;
    for (auto _ : state) {
        wall += ride_digested(state, &digests, TICS_PER_SECOND);
        tics += TICS_PER_SECOND;
    }
    report(state, tics, wall, &digests);
    stop_sample_race();
}

// One race of range(1) seconds from the drop, timed as a whole.
void race_digest(benchmark::State& state, const char* track_folder) {
    if (!start_bench_race(state, track_folder, (int)state.range(0))) return;
    race_digests digests;
    start_digests(&digests);
    for (int t = 0; t < BENCH_START_DELAY; t++) {
        run_sample_race(1);
        add_tic_to_digests(&digests);
    }
    const int tics = (int)state.range(1) * TICS_PER_SECOND;
    double wall = 0;
    for (auto _ : state) wall += ride_digested(state, &digests, tics);
    report(state, tics, wall, &digests);
    stop_sample_race();
}

#define RACE_ON(track)                                                                                   \
    BENCHMARK_CAPTURE(race, track, #track)                                                               \
        ->Arg(1)                                                                                         \
        ->Arg(8)                                                                                         \
        ->Arg(40)                                                                                        \
        ->Arg(160)                                                                                       \
        ->Iterations(10)                                                                                 \
        ->Unit(benchmark::kMillisecond);                                                                 \
    BENCHMARK_CAPTURE(race_digest, track, #track)->Args({8, 60})->Args({160, 60})->Iterations(1)->Unit(  \
        benchmark::kSecond)

RACE_ON(rabbithill);
RACE_ON(ironbowl);
RACE_ON(longridge);

}  // namespace
