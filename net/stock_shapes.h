// The stock collision shapes every bike and rider is built from. A race
// server checks that its clients collide alike, so the client digests the
// seven files once at start-up and may connect only when the digest is one
// the game accepts: the digest of the shapes that come with it.
#pragma once

static const int STOCK_SHAPE_COUNT = 7;
static const int STOCK_DIGEST_TEXT_SIZE = 41;   // 40 lowercase hex digits and the end

// "@generic_frame.shp" ... "@generic_rider.shp", in the order they are digested.
extern const char* const STOCK_SHAPE_FILES[STOCK_SHAPE_COUNT];

extern int stock_shapes_ok;   // 1 when the digest is accepted; 0 before the check

// RIPEMD-160 over the bytes of the seven files, each read to its end (a file
// that does not open adds nothing), as 40 lowercase hex digits.
void get_stock_shapes_digest(char out[STOCK_DIGEST_TEXT_SIZE]);
// Digests the shapes and sets stock_shapes_ok.
void check_stock_shapes(void);
