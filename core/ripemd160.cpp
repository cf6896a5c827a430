/*
 * Hashes a byte stream in 64-byte blocks. init_ripemd160 sets the starting state, update_ripemd160
 * may then be called any number of times with pieces of any length, and finish_ripemd160 pads the
 * rest and writes the digest. Both of the latter feed compress_ripemd160_block, which runs two
 * independent lines of 80 steps from the same chaining value and mixes them into the next one.
 * Between calls the context carries the chaining value, the byte count and the partial block.
 */
#include "core/ripemd160.h"

#include <string.h>

#include <utility>

// n must be 1 to 31, as a shift by 32 is undefined; the rotations used here are 5 to 15.
static inline uint32_t rotate_left(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// The five boolean functions, one per round; the round is a constant in
// every step, so each step computes its own function without a branch.
template <int ROUND> static inline uint32_t round_function(uint32_t x, uint32_t y, uint32_t z) {
    if (ROUND == 0) return x ^ y ^ z;
    if (ROUND == 1) return (x & y) | (~x & z);
    if (ROUND == 2) return (x | ~y) ^ z;
    if (ROUND == 3) return (x & z) | (y & ~z);
    return x ^ (y | ~z);
}

// Message word order and rotations of the left and right lines, 80 steps each.
static constexpr unsigned char LEFT_WORD[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
static constexpr unsigned char RIGHT_WORD[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
static constexpr unsigned char LEFT_SHIFT[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
static constexpr unsigned char RIGHT_SHIFT[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
// One constant per round of 16 steps, picked by J / 16.
static constexpr uint32_t LEFT_CONSTANT[5] = {0x00000000u, 0x5a827999u, 0x6ed9eba1u, 0x8f1bbcdcu, 0xa953fd4eu};
static constexpr uint32_t RIGHT_CONSTANT[5] = {0x50a28be6u, 0x5c4dd124u, 0x6d703ef3u, 0x7a6d76e9u, 0x00000000u};

namespace {

// Working words of the left line (al to el) and the right line (ar to er). The lines never read
// each other's words; they meet only at the end of the block.
struct ripemd_lines {
    uint32_t al, bl, cl, dl, el, ar, br, cr, dr, er;
};

}  // namespace

// Step J of both lines, with its word, rotation and function fixed at
// compile time, so that the 80 steps unroll into straight code.
template <int J> static inline void run_ripemd160_step(ripemd_lines& v, const uint32_t x[16]) {
    // Step 17 is in round 1: the left line uses function 1, word 4 and rotation 6, while the right
    // line uses function 3, word 11 and rotation 13. The right line goes through the five
    // functions in reverse.
    constexpr int ROUND = J / 16;
    uint32_t t = rotate_left(v.al + round_function<ROUND>(v.bl, v.cl, v.dl) + x[LEFT_WORD[J]] + LEFT_CONSTANT[ROUND],
                             LEFT_SHIFT[J]) +
                 v.el;
    // t already holds the new b, so the words can move along one place; each is read before it is
    // overwritten.
    v.al = v.el;
    v.el = v.dl;
    v.dl = rotate_left(v.cl, 10);
    v.cl = v.bl;
    v.bl = t;
    t = rotate_left(v.ar + round_function<4 - ROUND>(v.br, v.cr, v.dr) + x[RIGHT_WORD[J]] + RIGHT_CONSTANT[ROUND],
                    RIGHT_SHIFT[J]) +
        v.er;
    v.ar = v.er;
    v.er = v.dr;
    v.dr = rotate_left(v.cr, 10);
    v.cr = v.br;
    v.br = t;
}

// A fold over the comma operator runs the steps strictly from left to right, which matters because
// each one works on the words the last one left.
template <int... J>
static inline void run_ripemd160_steps(ripemd_lines& v, const uint32_t x[16], std::integer_sequence<int, J...>) {
    (run_ripemd160_step<J>(v, x), ...);
}

void compress_ripemd160_block(uint32_t chaining[5], const unsigned char block[64]) {
    uint32_t x[16];
    // Words are read low byte first, so bytes 1, 2, 3, 4 give 0x04030201 on any machine. Reading
    // byte by byte also lets the block lie at any address.
    for (int i = 0; i < 16; i++)
        x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 |
               (uint32_t)block[4 * i + 2] << 16 | (uint32_t)block[4 * i + 3] << 24;
    ripemd_lines v = {chaining[0], chaining[1], chaining[2], chaining[3], chaining[4],
                      chaining[0], chaining[1], chaining[2], chaining[3], chaining[4]};
    run_ripemd160_steps(v, x, std::make_integer_sequence<int, 80>());
    // The new first word waits in t because the old chaining[0] is still needed for chaining[4].
    // The other lines read only words not yet replaced.
    uint32_t t = chaining[1] + v.cl + v.dr;
    chaining[1] = chaining[2] + v.dl + v.er;
    chaining[2] = chaining[3] + v.el + v.ar;
    chaining[3] = chaining[4] + v.al + v.br;
    chaining[4] = chaining[0] + v.bl + v.cr;
    chaining[0] = t;
}

void init_ripemd160(ripemd160_context* context) {
    memset(context, 0, sizeof *context);
    context->chaining[0] = 0x67452301u;
    context->chaining[1] = 0xefcdab89u;
    context->chaining[2] = 0x98badcfeu;
    context->chaining[3] = 0x10325476u;
    context->chaining[4] = 0xc3d2e1f0u;
}

void update_ripemd160(ripemd160_context* context, const void* bytes, int length) {
    if (length <= 0)
        return;
    const unsigned char* in = (const unsigned char*)bytes;
    uint32_t low = context->byte_count_low + (uint32_t)length;
    // A sum below its old value has wrapped: 0xfffffff0 + 0x20 gives 0x10, and the carry goes to
    // the high word.
    if (low < context->byte_count_low)
        context->byte_count_high++;
    context->byte_count_low = low;
    while (length > 0) {
        // Whole blocks are compressed where they lie, not copied first.
        if (context->block_fill == 0 && length >= 64) {
            compress_ripemd160_block(context->chaining, in);
            in += 64;
            length -= 64;
            continue;
        }
        // With 60 bytes waiting and 10 given, 4 complete the block and the other 6 start the next
        // one.
        uint32_t take = 64 - context->block_fill;
        if ((uint32_t)length < take)
            take = (uint32_t)length;
        memcpy(context->block_buffer + context->block_fill, in, take);
        context->block_fill += take;
        in += take;
        length -= (int)take;
        // A full buffer is emptied at once, so fewer than 64 bytes ever wait and finish_ripemd160
        // has room for its marker byte.
        if (context->block_fill == 64) {
            compress_ripemd160_block(context->chaining, context->block_buffer);
            context->block_fill = 0;
        }
    }
}

void finish_ripemd160(ripemd160_context* context) {
    uint32_t bits_low = context->byte_count_low << 3;
    // The length is stored in bits, so the top three bits of the low byte count move into the high
    // word.
    uint32_t bits_high = (context->byte_count_high << 3) | (context->byte_count_low >> 29);
    unsigned char* block = context->block_buffer;
    uint32_t fill = context->block_fill;
    block[fill++] = 0x80;
    // The last 8 bytes are kept for the length. 55 waiting bytes and the marker just fit before
    // it; 56 make fill 57, and the length goes into a further block of zeros.
    if (fill > 56) {
        memset(block + fill, 0, 64 - fill);
        compress_ripemd160_block(context->chaining, block);
        fill = 0;
    }
    memset(block + fill, 0, 56 - fill);
    for (int i = 0; i < 4; i++) {
        block[56 + i] = (unsigned char)(bits_low >> (8 * i));
        block[60 + i] = (unsigned char)(bits_high >> (8 * i));
    }
    compress_ripemd160_block(context->chaining, block);
    // The chaining value and byte count stay as they are, so init_ripemd160 must come before the
    // context hashes anything else.
    context->block_fill = 0;
    // Each chaining word is written low byte first, the same order in which the input was read.
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 4; k++)
            context->digest[4 * i + k] = (unsigned char)(context->chaining[i] >> (8 * k));
}
