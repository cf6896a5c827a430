// Allocations per tic in a riding race after the warm-up: nothing in the
// world tic should allocate once the race has settled. Every allocation of
// the process is counted, the physics library's included, by standing in
// for the C allocator's entry points; a build with the address sanitizer
// keeps its own allocator, and the count is then not taken.
#include "bench/bench_data.h"
#include "tests/support/sample_race.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <stddef.h>

#if defined(__SANITIZE_ADDRESS__)
#define ALLOCATIONS_COUNTED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ALLOCATIONS_COUNTED 0
#endif
#endif
#ifndef ALLOCATIONS_COUNTED
#define ALLOCATIONS_COUNTED 1
#endif

namespace {
std::atomic<long> allocation_count{0};
}

#if ALLOCATIONS_COUNTED
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
    allocation_count.fetch_add(1, std::memory_order_relaxed);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (!p) return 12;   // ENOMEM
    *out = p;
    return 0;
}
}
#endif

namespace {

const int TICS_PER_SECOND = BENCH_TICS_PER_SECOND;

// A 40-robot race past its first lap, then the allocations of every
// further tic.
void allocations_per_tic(benchmark::State& state) {
    if (!ALLOCATIONS_COUNTED) {
        state.SkipWithError("allocations are not counted in a sanitizer build");
        return;
    }
    if (!start_bench_race(state, (int)state.range(0))) return;
    long at_start = allocation_count.load();
    run_sample_race(BENCH_START_DELAY + 60 * TICS_PER_SECOND);   // a lap of the sample track takes under a minute
    state.counters["warm_up_allocations"] = (double)(allocation_count.load() - at_start);
    long allocations = 0, tics = 0;
    for (auto _ : state) {
        long before = allocation_count.load();
        run_sample_race(TICS_PER_SECOND);
        allocations += allocation_count.load() - before;
        tics += TICS_PER_SECOND;
    }
    state.counters["allocations_per_tic"] = (double)allocations / (double)tics;
    stop_sample_race();
}
BENCHMARK(allocations_per_tic)->Arg(40)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
