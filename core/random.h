// Random numbers: the 32-bit Mersenne Twister that race control, the robots
// and the particles draw from, and the small 15-bit generator (0..32767)
// that stands in wherever the game's formulas were written for rand().
#pragma once
#include <cstdint>

static const int SMALL_RANDOM_MAX = 32767;

void     seed_random(uint32_t seed);
uint32_t get_random(void);

void seed_small_random(uint32_t seed);
int  get_small_random(void);   // 0..32767
