// The clock behind every time stamp: milliseconds of one monotonic 64-bit
// clock, split into seconds and microseconds. Log stamps, event stamps and
// every wall-clock measure of the system read it.
#pragma once
#include <cstdint>

struct korl_time_value {
    int seconds;        // whole seconds
    int microseconds;   // 0..999999
};

int             korl_get_time(int* seconds, int* microseconds);  // always 1
int64_t         korl_get_milliseconds(void);                     // the same clock, unsplit
korl_time_value korl_sleep(int seconds, int microseconds);       // how far past the target it woke

// Test hook: while set, the clock reads this many milliseconds instead of
// the system's clock, standing still. A negative value gives the real clock
// back.
void korl_set_fake_milliseconds(int64_t milliseconds);
// Test hook: the fake clock set now moves on by this many milliseconds
// after every read of it, so that time passes only as often as something
// asks for it, however fast the machine runs. 0 holds it still again.
void korl_set_fake_clock_step(int64_t milliseconds);
