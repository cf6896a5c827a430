// Picture readers for PPM, PGM and the raw predictive T6/T7 formats, and the
// mip chain that every texture and image is kept in.
//
// A mip chain is one block: level 0 (rows top to bottom, channels
// interleaved), then every halved level (each side at least 1) down to the
// 1 x 1 level, back to back. Each level is written right after the one it
// is made from, so a whole chain is built in one pass over its block.
//
// T6 / T7 file: the word "T6" (3 bytes per pixel) or "T7" (4), the width and
// the height in decimal (blanks and whole "#" lines may stand before each),
// one separator byte, then width x height residual pixels in row order. A
// pixel channel is its predictor plus the residual, modulo 256; the predictor
// is 0 for the first pixel, the pixel to the left along the first row, the
// pixel above down the first column, elsewhere left + above - above-left
// clamped to 0..255.
#pragma once
#include <stddef.h>

struct stream;

static const int MAX_IMAGE_SIDE = 16384;     // pixels; larger sides in a file are refused
static const int MIP_MAX_ALPHA = 1;          // downsample flag: keep the largest alpha of a block

size_t get_mip_chain_pixels(int width, int height);   // pixels in the whole chain
size_t get_mip_level_offset(int width, int height, int level);   // pixels before that level
void   get_mip_level_size(int width, int height, int level, int* level_width, int* level_height);
int    get_mip_level_count(int width, int height);    // levels down to 1 x 1 inclusive
unsigned char* alloc_mip_chain(int width, int height, int bytes_per_pixel);   // xmalloc'd, uninitialised

// The next level is written right after this one; odd last rows and columns
// are dropped. RGBA blocks weigh colours by alpha so that transparent texels
// lend no colour.
void downsample_mip(unsigned char* pixels, int width, int height, int bytes_per_pixel, int flags);
void downsample_mip_1d(unsigned char* pixels, int length, int flags);   // RGBA, one pixel wide or high
void build_mips(unsigned char* chain, int width, int height, int bytes_per_pixel, int flags);
void build_mips_rgb(unsigned char* chain, int width, int height);
void build_mips_rgba(unsigned char* chain, int width, int height);

// A new chain of the same pixels with 4 bytes per pixel, alpha 255, over
// every level of an RGB chain.
unsigned char* widen_rgb_chain_to_rgba(const unsigned char* chain, int width, int height);

// Decodes T6/T7 residuals (file_bytes_per_pixel 3 or 4, row order) into
// level 0 of out (bytes_per_pixel 3 or 4). Channels the file lacks get
// residual 0; channels the caller did not ask for are dropped.
void decode_t6t7_pixels(const unsigned char* residuals, int file_bytes_per_pixel, int width, int height,
                        unsigned char* out, int bytes_per_pixel);

// Readers. Each returns 1 with a block owned by the caller, or 0 with the
// outputs untouched: a wrong magic, a side that is not 1..MAX_IMAGE_SIDE, or a
// file shorter than its header promises.
int read_ppm(const char* magic, stream* s, unsigned char** pixels, int* width, int* height);   // RGB chain
int read_pgm(stream* s, unsigned char** pixels, int* width, int* height);   // gray, level 0 only
int read_t6t7(const char* magic, stream* s, unsigned char** pixels, int* width, int* height, int bytes_per_pixel);
int read_rgb_image(stream* s, unsigned char** pixels, int* width, int* height);    // P3, P6, T6, T7
// The same pictures for a map rather than a texture: level 0 first, a PPM
// without mip levels (a T6/T7 block still holds its levels behind it).
int read_rgb_picture(stream* s, unsigned char** pixels, int* width, int* height);
int read_rgba_image(const char* name, unsigned char** pixels, int* width, int* height);   // PNG, then T6, T7

// The first blank-delimited word of a picture file, at most 15 characters.
// 1 when a word was read.
int read_image_word(stream* s, char word[16]);
