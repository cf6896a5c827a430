/*
 * Checks the RIPEMD-160 digest against fixed texts and digests, and checks that cutting the input
 * into pieces does not change the result. A context is initialised, fed by one or more updates and
 * finished once; the digest is then read from the context.
 */
#include "core/ripemd160.h"

#include <gtest/gtest.h>

#include <string>

static std::string hex_digest(const ripemd160_context& context) {
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    // High half first: byte 0x9c becomes 9c.
    for (unsigned char b : context.digest) {
        out += HEX[b >> 4];
        out += HEX[b & 15];
    }
    return out;
}

static std::string digest_of(const std::string& text) {
    ripemd160_context context;
    init_ripemd160(&context);
    update_ripemd160(&context, text.data(), (int)text.size());
    finish_ripemd160(&context);
    return hex_digest(context);
}

struct digest_case { const char* text; const char* expect; };
const digest_case DIGEST_CASES[] = {
    {"", "9c1185a5c5e9fc54612808977ee8f548b2258d31"},
    {"a", "0bdc9d2d256b3ee9daae347be6f4dc835a467ffe"},
    {"abc", "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc"},
    {"message digest", "5d0689ef49d2fae572b881b123a85ffa21595f36"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "12a053384a9c0c88e405a06c27dcf49ada62eb2b"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "9b752e45573d4b39f4dbd3323cab82bf63326bfb"},
};

TEST(ripemd160, published_vectors) {
    for (const digest_case& c : DIGEST_CASES) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(digest_of(c.text), c.expect);
    }
}

TEST(ripemd160, million_a_in_uneven_pieces) {
    ripemd160_context context;
    init_ripemd160(&context);
    // 997 is not a multiple of the 64-byte block, so pieces straddle block borders; 1003 whole
    // pieces leave a last one of 9 bytes.
    std::string piece(997, 'a');
    int left = 1000000;
    while (left > 0) {
        int n = left < (int)piece.size() ? left : (int)piece.size();
        update_ripemd160(&context, piece.data(), n);
        left -= n;
    }
    finish_ripemd160(&context);
    EXPECT_EQ(hex_digest(context), "52783243c1697bdbe16d37f97f68f08325dc1528");
}

TEST(ripemd160, one_update_equals_byte_by_byte) {
    std::string text;
    // 300 steps of 7 run through every byte value, zero and those above 127 included, and spread
    // over four full blocks and 44 bytes.
    for (int i = 0; i < 300; i++)
        text += (char)(i * 7 + 3);
    ripemd160_context bytewise;
    init_ripemd160(&bytewise);
    for (char c : text)
        update_ripemd160(&bytewise, &c, 1);
    finish_ripemd160(&bytewise);
    EXPECT_EQ(hex_digest(bytewise), digest_of(text));
    // The padding added at the finish is not counted.
    EXPECT_EQ(bytewise.byte_count_low, 300u);
}
