#include "platform/korl_time.h"

#include <sched.h>
#include <time.h>

#include <atomic>

static std::atomic<int64_t> fake_milliseconds{-1};
static std::atomic<int64_t> fake_step{0};   // ms the fake clock moves on after each read

static int64_t read_monotonic_milliseconds(void) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// Each read of a moving fake clock takes its own millisecond, whichever
// thread reads it.
int64_t korl_get_milliseconds(void) {
    int64_t fake = fake_milliseconds.load(std::memory_order_relaxed);
    int64_t step = fake_step.load(std::memory_order_relaxed);
    while (fake >= 0 && step != 0 &&
           !fake_milliseconds.compare_exchange_weak(fake, fake + step, std::memory_order_relaxed)) {
    }
    return fake >= 0 ? fake : read_monotonic_milliseconds();
}

// A new fake clock, or the real one, starts standing still.
void korl_set_fake_milliseconds(int64_t milliseconds) {
    fake_step.store(0, std::memory_order_relaxed);
    fake_milliseconds.store(milliseconds < 0 ? -1 : milliseconds, std::memory_order_relaxed);
}

void korl_set_fake_clock_step(int64_t milliseconds) {
    fake_step.store(milliseconds < 0 ? 0 : milliseconds, std::memory_order_relaxed);
}

int korl_get_time(int* seconds, int* microseconds) {
    int64_t ms = korl_get_milliseconds();
    *seconds = (int)(ms / 1000);
    *microseconds = (int)(ms % 1000) * 1000;
    return 1;
}

static void sleep_milliseconds(int64_t ms) {
    if (ms <= 0) {
        sched_yield();
        return;
    }
    timespec wait = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0) {
    }
}

// Sleeps one millisecond short of the target and then polls, so that the
// wake-up is as close to the target as the clock allows. The sleep always
// runs on the real clock, even while a fake one is set for the stamps.
korl_time_value korl_sleep(int seconds, int microseconds) {
    int64_t start_us = read_monotonic_milliseconds() * 1000;
    int64_t duration_us = (int64_t)seconds * 1000000 + microseconds;
    if (duration_us < 0)
        duration_us = 0;
    int64_t duration_ms = duration_us / 1000;
    sleep_milliseconds(duration_ms <= 1 ? duration_ms : duration_ms - 1);
    int64_t target_us = start_us + duration_us;
    int64_t now_us = read_monotonic_milliseconds() * 1000;
    while (now_us < target_us) {
        sleep_milliseconds(0);
        now_us = read_monotonic_milliseconds() * 1000;
    }
    int64_t late_us = now_us - target_us;
    return {(int)(late_us / 1000000), (int)(late_us % 1000000)};
}
