// RIPEMD-160, fed in pieces. The digest identifies data by content: the
// track hash, the terrain digest and the stock collision shapes.
#pragma once
#include <cstdint>

struct ripemd160_context {
    uint32_t      chaining[5];       // the running hash value
    unsigned char digest[20];        // written by finish_ripemd160
    uint32_t      byte_count_low;    // bytes hashed so far, low word
    uint32_t      byte_count_high;   // carry of the low word
    unsigned char block_buffer[64];  // the partial input block
    uint32_t      block_fill;        // bytes waiting in block_buffer, 0..63
};

void init_ripemd160(ripemd160_context* context);
void update_ripemd160(ripemd160_context* context, const void* bytes, int length);
void finish_ripemd160(ripemd160_context* context);   // the digest is then in context->digest
void compress_ripemd160_block(uint32_t chaining[5], const unsigned char block[64]);
