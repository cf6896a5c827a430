/*
 * Reads a demo file held in memory back into blocks, so that tests can count them by type and
 * payload. Reading skips the text head first and stops at the first block that does not fit,
 * keeping those before it.
 */
#include "demo_file.h"

#include <stdio.h>

namespace {

// Going through unsigned char stops bytes of 0x80 and above from being sign-extended. The caller
// makes sure that four bytes are there.
unsigned get32(const std::string& s, size_t p) {
    return (unsigned)(unsigned char)s[p] | (unsigned)(unsigned char)s[p + 1] << 8 |
           (unsigned)(unsigned char)s[p + 2] << 16 | (unsigned)(unsigned char)s[p + 3] << 24;
}

}  // namespace

int get_demo_riders(const std::string& demo) {
    int riders = 0;
    return sscanf(demo.c_str(), "KV06 %d", &riders) == 1 ? riders : -1;
}

std::vector<demo_file_block> read_demo_blocks(const std::string& demo) {
    std::vector<demo_file_block> blocks;
    const int riders = get_demo_riders(demo);
    if (riders < 0) return blocks;
    // The header line, the track line, then per rider five texts, a number
    // and a name, ended by an empty line.
    size_t at = demo.find('\n');
    if (at != std::string::npos) at = demo.find('\n', at + 1);
    if (at != std::string::npos) at++;
    for (int r = 0; r < riders && at != std::string::npos; r++) {
        at = demo.find("\n\n", at);
        if (at != std::string::npos) at += 2;
    }
    unsigned previous = 0;
    while (at != std::string::npos && at + 9 <= demo.size()) {
        // Each length is stored XORed with the one before: lengths 5 and 7 are stored as 5 and 2.
        unsigned length = get32(demo, at) ^ previous;
        // The loop condition leaves at least 9 bytes, so this subtraction cannot wrap.
        if (length > demo.size() - at - 9) break;
        blocks.push_back({(unsigned char)demo[at + 8], (int)get32(demo, at + 4), demo.substr(at + 9, length)});
        previous = length;
        at += 9 + length;
    }
    return blocks;
}

int count_demo_blocks(const std::vector<demo_file_block>& blocks, int type, const std::string& payload) {
    int n = 0;
    // An empty payload matches every block of the type.
    for (const demo_file_block& b : blocks) n += b.type == type && (payload.empty() || b.payload == payload);
    return n;
}
