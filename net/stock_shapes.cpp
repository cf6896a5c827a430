/*
 * Runs the bytes of the files in STOCK_SHAPE_FILES through one hash context, in table order, and
 * compares the hex text with the accepted digests, leaving the verdict in stock_shapes_ok.
 */
#include "net/stock_shapes.h"

#include "core/ripemd160.h"
#include "core/stream.h"

#include <stdio.h>
#include <string.h>

const char* const STOCK_SHAPE_FILES[STOCK_SHAPE_COUNT] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp",
};

int stock_shapes_ok;

namespace {

const int READ_BLOCK = 1024;

// The digests of the stock shapes the game has shipped with, newest first.
// A new release of the shapes adds its digest here.
const char* const ACCEPTED_DIGESTS[] = {
    "0b0c9bf1606afe009ea3ada3b1ebd44190eece29",
};

}   // namespace

void get_stock_shapes_digest(char out[STOCK_DIGEST_TEXT_SIZE]) {
    ripemd160_context context;
    init_ripemd160(&context);
    // The bytes are hashed in one run, so reordering the table changes the digest.
    for (const char* name : STOCK_SHAPE_FILES) {
        stream* s = open_stream(name, "rb");
        if (!s) continue;
        unsigned char block[READ_BLOCK];
        int n;
        while ((n = read_stream(s, block, READ_BLOCK)) > 0) update_ripemd160(&context, block, n);
        close_stream(s);
    }
    finish_ripemd160(&context);
    // Each call writes two digits and a terminator that the next call overwrites; the last, at i =
    // 19, fills out[38] to out[40].
    for (int i = 0; i < 20; i++) snprintf(out + 2 * i, 3, "%02x", context.digest[i]);
}

void check_stock_shapes(void) {
    char digest[STOCK_DIGEST_TEXT_SIZE];
    get_stock_shapes_digest(digest);
    stock_shapes_ok = 0;
    for (const char* accepted : ACCEPTED_DIGESTS)
        if (!strcmp(digest, accepted)) stock_shapes_ok = 1;
}
