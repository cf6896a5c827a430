#include "core/random.h"

static const int MT_WORDS = 624;
static const int MT_SHIFT = 397;
static const uint32_t MT_MATRIX = 0x9908b0dfu;

static uint32_t mt[MT_WORDS];
static int mt_index = MT_WORDS + 1;   // unseeded

void seed_random(uint32_t seed) {
    mt[0] = seed;
    for (int i = 1; i < MT_WORDS; i++)
        mt[i] = 1812433253u * (mt[i - 1] ^ (mt[i - 1] >> 30)) + (uint32_t)i;
    mt_index = MT_WORDS;
}

// Regenerates one word per call instead of the whole table at once; the
// output is the reference sequence all the same.
uint32_t get_random(void) {
    if (mt_index >= MT_WORDS)
        mt_index = 0;
    int i = mt_index;
    uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % MT_WORDS] & 0x7fffffffu);
    mt[i] = mt[(i + MT_SHIFT) % MT_WORDS] ^ (y >> 1) ^ ((y & 1) ? MT_MATRIX : 0);
    mt_index++;
    y = mt[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= y >> 18;
    return y;
}

static uint32_t small_state = 1;

void seed_small_random(uint32_t seed) {
    small_state = seed;
}

int get_small_random(void) {
    small_state = small_state * 214013u + 2531011u;
    return (int)((small_state >> 16) & 0x7fff);
}
