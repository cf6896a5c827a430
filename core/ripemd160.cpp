#include "core/ripemd160.h"

#include <string.h>

static inline uint32_t rotate_left(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

static inline uint32_t round_function(int round, uint32_t x, uint32_t y, uint32_t z) {
    switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

// Message word order and rotations of the left and right lines, 80 steps each.
static const unsigned char LEFT_WORD[80] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13};
static const unsigned char RIGHT_WORD[80] = {
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11};
static const unsigned char LEFT_SHIFT[80] = {
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6};
static const unsigned char RIGHT_SHIFT[80] = {
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11};
static const uint32_t LEFT_CONSTANT[5] = {0x00000000u, 0x5a827999u, 0x6ed9eba1u, 0x8f1bbcdcu, 0xa953fd4eu};
static const uint32_t RIGHT_CONSTANT[5] = {0x50a28be6u, 0x5c4dd124u, 0x6d703ef3u, 0x7a6d76e9u, 0x00000000u};

void compress_ripemd160_block(uint32_t chaining[5], const unsigned char block[64]) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++)
        x[i] = (uint32_t)block[4 * i] | (uint32_t)block[4 * i + 1] << 8 |
               (uint32_t)block[4 * i + 2] << 16 | (uint32_t)block[4 * i + 3] << 24;
    uint32_t al = chaining[0], bl = chaining[1], cl = chaining[2], dl = chaining[3], el = chaining[4];
    uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
    for (int j = 0; j < 80; j++) {
        int round = j / 16;
        uint32_t t = rotate_left(al + round_function(round, bl, cl, dl) + x[LEFT_WORD[j]] + LEFT_CONSTANT[round],
                                 LEFT_SHIFT[j]) + el;
        al = el; el = dl; dl = rotate_left(cl, 10); cl = bl; bl = t;
        t = rotate_left(ar + round_function(4 - round, br, cr, dr) + x[RIGHT_WORD[j]] + RIGHT_CONSTANT[round],
                        RIGHT_SHIFT[j]) + er;
        ar = er; er = dr; dr = rotate_left(cr, 10); cr = br; br = t;
    }
    uint32_t t = chaining[1] + cl + dr;
    chaining[1] = chaining[2] + dl + er;
    chaining[2] = chaining[3] + el + ar;
    chaining[3] = chaining[4] + al + br;
    chaining[4] = chaining[0] + bl + cr;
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
    if (low < context->byte_count_low)
        context->byte_count_high++;
    context->byte_count_low = low;
    while (length > 0) {
        uint32_t take = 64 - context->block_fill;
        if ((uint32_t)length < take)
            take = (uint32_t)length;
        memcpy(context->block_buffer + context->block_fill, in, take);
        context->block_fill += take;
        in += take;
        length -= (int)take;
        if (context->block_fill == 64) {
            compress_ripemd160_block(context->chaining, context->block_buffer);
            context->block_fill = 0;
        }
    }
}

void finish_ripemd160(ripemd160_context* context) {
    uint32_t bits_low = context->byte_count_low << 3;
    uint32_t bits_high = (context->byte_count_high << 3) | (context->byte_count_low >> 29);
    unsigned char* block = context->block_buffer;
    uint32_t fill = context->block_fill;
    block[fill++] = 0x80;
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
    context->block_fill = 0;
    for (int i = 0; i < 5; i++)
        for (int k = 0; k < 4; k++)
            context->digest[4 * i + k] = (unsigned char)(context->chaining[i] >> (8 * k));
}
