/*
 * Reads PNG, PPM, PGM and T6/T7 pictures into heap blocks and builds the halved levels of a mip
 * chain. A reader checks the header, allocates from the checked sides, fills level 0, builds the
 * smaller levels where its format calls for them, and stores its outputs only once everything has
 * succeeded. The size, offset and count helpers repeat the halving rule of build_mips, so a change
 * to that rule must be made in all of them or levels will be looked for in the wrong place.
 */
#include "gfx/image.h"

#include <string.h>

#include "core/memory.h"
#include "core/scan_stream.h"
#include "core/stream.h"
#include "gfx/png_image.h"

// A 4 x 2 picture has levels of 8, 2 and 1 pixels, 11 in all. The loop stops at 1 x 1, whose
// single pixel is the one added at the end.
size_t get_mip_chain_pixels(int width, int height) {
    size_t total = 0;
    size_t w = (size_t)width, h = (size_t)height;
    while (w * h > 1) {
        total += w * h;
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    return total + 1;
}

// A level past the last one gives the offset of the 1 x 1 level: for 4 x 2, level 2 and level 5
// both give 10.
size_t get_mip_level_offset(int width, int height, int level) {
    size_t offset = 0;
    size_t w = (size_t)width, h = (size_t)height;
    for (int i = 0; i < level && w * h > 1; i++) {
        offset += w * h;
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    return offset;
}

void get_mip_level_size(int width, int height, int level, int* level_width, int* level_height) {
    int w = width, h = height;
    for (int i = 0; i < level && w * h > 1; i++) {
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    *level_width = w;
    *level_height = h;
}

// A 5 x 3 picture goes to 2 x 1 and then 1 x 1, so it has 3 levels.
int get_mip_level_count(int width, int height) {
    int count = 1;
    int w = width, h = height;
    while (w * h > 1) {
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
        count++;
    }
    return count;
}

unsigned char* alloc_mip_chain(int width, int height, int bytes_per_pixel) {
    // Sides are bounded by MAX_IMAGE_SIDE, so a 4-byte chain stays below 2^31.
    static_assert((size_t)MAX_IMAGE_SIDE * MAX_IMAGE_SIDE * 4 / 3 * 4 < 2147483647u, "chain fits an int");
    // The product is formed in size_t and narrowed only for xmalloc, which the bound asserted
    // above allows.
    size_t bytes = get_mip_chain_pixels(width, height) * (size_t)bytes_per_pixel;
    return (unsigned char*)xmalloc((int)bytes);
}

// Weights each colour by its alpha: an opaque 200 beside a fully transparent 100 gives 200, where
// a plain average would give 150. The plain average serves when both alphas are 0, which would
// divide by zero, and when both are 255, where the weights cancel out.
static void average_pair_rgba(const unsigned char* a, const unsigned char* b, unsigned char* out, int flags) {
    int a1 = a[3], a2 = b[3];
    int t = a1 + a2;
    for (int c = 0; c < 3; c++) {
        if (t != 0 && t != 510) out[c] = (unsigned char)((a[c] * a1 + b[c] * a2) / t);
        else out[c] = (unsigned char)((a[c] + b[c]) / 2);
    }
    // Alphas 255 and 0 give 255 with the flag and 127 without it.
    if (flags & MIP_MAX_ALPHA) out[3] = (unsigned char)(a1 > a2 ? a1 : a2);
    else out[3] = (unsigned char)(t / 2);
}

// Each output pixel takes two neighbours, 8 bytes of input; an odd last pixel is left out, so 5
// pixels become 2.
void downsample_mip_1d(unsigned char* pixels, int length, int flags) {
    unsigned char* out = pixels + (size_t)length * 4;
    int half = length / 2;
    for (int i = 0; i < half; i++) average_pair_rgba(pixels + i * 8, pixels + i * 8 + 4, out + i * 4, flags);
}

// Makes one level from the one at pixels. The block must have room behind this level for the next;
// a 1 x 1 level has no successor and is left alone.
void downsample_mip(unsigned char* pixels, int width, int height, int n, int flags) {
    if (width * height <= 1) return;
    unsigned char* out = pixels + (size_t)width * height * n;
    // A side of 1 cannot be halved, so such a strip is averaged in pairs along its length instead
    // of in 2 x 2 blocks.
    if (width == 1 || height == 1) {
        int length = width == 1 ? height : width;
        if (n == 4) {
            downsample_mip_1d(pixels, length, flags);
            return;
        }
        for (int i = 0; i < length / 2; i++)
            for (int c = 0; c < n; c++)
                out[i * n + c] = (unsigned char)((pixels[2 * i * n + c] + pixels[(2 * i + 1) * n + c]) / 2);
        return;
    }
    int w2 = width / 2, h2 = height / 2;
    // The source stride spans the full width, including an odd last column, while the output rows
    // are packed at w2 pixels.
    size_t row = (size_t)width * n;
    for (int y = 0; y < h2; y++) {
        const unsigned char* top = pixels + (size_t)(2 * y) * row;
        const unsigned char* bottom = top + row;
        unsigned char* dst = out + (size_t)y * w2 * n;
        for (int x = 0; x < w2; x++, dst += n) {
            const unsigned char* p1 = top + (size_t)(2 * x) * n;
            const unsigned char* p2 = p1 + n;
            const unsigned char* p3 = bottom + (size_t)(2 * x) * n;
            const unsigned char* p4 = p3 + n;
            if (n != 4) {
                for (int c = 0; c < n; c++) dst[c] = (unsigned char)((p1[c] + p2[c] + p3[c] + p4[c]) / 4);
                continue;
            }
            // The same alpha weighting as in average_pair_rgba, over four pixels: a sum of 0 would
            // divide by zero, and 1020 (4 x 255) means equal weights.
            int a1 = p1[3], a2 = p2[3], a3 = p3[3], a4 = p4[3];
            int t = a1 + a2 + a3 + a4;
            for (int c = 0; c < 3; c++) {
                if (t != 0 && t != 1020)
                    dst[c] = (unsigned char)((p1[c] * a1 + p2[c] * a2 + p3[c] * a3 + p4[c] * a4) / t);
                else
                    dst[c] = (unsigned char)((p1[c] + p2[c] + p3[c] + p4[c]) / 4);
            }
            if (flags & MIP_MAX_ALPHA) {
                int m = a1 > a2 ? a1 : a2;
                m = m > a3 ? m : a3;
                dst[3] = (unsigned char)(m > a4 ? m : a4);
            } else {
                dst[3] = (unsigned char)(t / 4);
            }
        }
    }
}

// Each pass reads the level the previous pass wrote, so the levels must be made in order, and the
// step to the next level must land exactly where downsample_mip put its output. The chain must
// have the size alloc_mip_chain gives it.
void build_mips(unsigned char* chain, int width, int height, int bytes_per_pixel, int flags) {
    unsigned char* level = chain;
    int w = width, h = height;
    while (w * h > 1) {
        downsample_mip(level, w, h, bytes_per_pixel, flags);
        level += (size_t)w * h * bytes_per_pixel;
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
}

void build_mips_rgb(unsigned char* chain, int width, int height) { build_mips(chain, width, height, 3, 0); }
void build_mips_rgba(unsigned char* chain, int width, int height) { build_mips(chain, width, height, 4, 0); }

// The input chain is only read and stays with the caller, who then owns two blocks. Every level
// must already be built, since all of them are copied.
unsigned char* widen_rgb_chain_to_rgba(const unsigned char* chain, int width, int height) {
    size_t pixels = get_mip_chain_pixels(width, height);
    unsigned char* out = alloc_mip_chain(width, height, 4);
    for (size_t i = 0; i < pixels; i++) {
        out[i * 4 + 0] = chain[i * 3 + 0];
        out[i * 4 + 1] = chain[i * 3 + 1];
        out[i * 4 + 2] = chain[i * 3 + 2];
        out[i * 4 + 3] = 255;
    }
    return out;
}

// One row: above is the decoded row above it, or none for the first row.
static void decode_t6t7_row(const unsigned char* residuals, int file_bpp, int width, const unsigned char* above,
                            unsigned char* out, int n) {
    // Works left to right because the predictor uses pixels of this row that are already decoded.
    for (int x = 0; x < width; x++) {
        for (int c = 0; c < n; c++) {
            int predictor;
            if (x == 0) predictor = above ? above[c] : 0;
            else if (!above) predictor = out[(x - 1) * n + c];
            else {
                // With left 250, above 240 and above-left 200 the sum is 290, clamped to 255; a
                // residual of 10 then makes 265, which wraps to 9.
                predictor = out[(x - 1) * n + c] + above[x * n + c] - above[(x - 1) * n + c];
                predictor = predictor < 0 ? 0 : predictor > 255 ? 255 : predictor;
            }
            // Residuals are stepped by the file's pixel size and the output by n, so the fourth
            // byte of a T7 pixel is passed over when n is 3.
            int residual = c < file_bpp ? residuals[x * file_bpp + c] : 0;
            out[x * n + c] = (unsigned char)((predictor + residual) & 255);
        }
    }
}

void decode_t6t7_pixels(const unsigned char* residuals, int file_bpp, int width, int height,
                        unsigned char* out, int n) {
    size_t row = (size_t)width * n;
    for (int y = 0; y < height; y++)
        decode_t6t7_row(residuals + (size_t)y * width * file_bpp, file_bpp, width, y ? out + (y - 1) * row : 0,
                        out + y * row, n);
}

int read_image_word(stream* s, char word[16]) { return scan_stream(s, "%15s", word) == 1; }

// Blanks and whole "#" lines, then one decimal integer; -1 when none can be
// read.
static int read_header_int(stream* s) {
    char hash[2];
    // Each match consumes one "#" line up to its newline, which the leading blank of the next try
    // skips. That blank also eats white space when no "#" follows.
    while (scan_stream(s, " %1[#]%*[^\n]", hash) == 1) {
    }
    int value;
    // A negative number in the file is returned as it stands, so callers test for a range and not
    // just for -1.
    return scan_stream(s, "%d", &value) == 1 ? value : -1;
}

static int is_valid_side(int side) { return side >= 1 && side <= MAX_IMAGE_SIDE; }

static int read_exact(stream* s, unsigned char* buffer, size_t count) {
    // Reads in pieces so that no count passed to the stream exceeds an int.
    while (count > 0) {
        int piece = count > (1u << 30) ? (1 << 30) : (int)count;
        int got = read_stream(s, buffer, piece);
        if (got != piece) return 0;
        buffer += piece;
        count -= (size_t)piece;
    }
    return 1;
}

// Reads samples count samples of a PPM or PGM body, binary or text, into out.
static int read_netpbm_samples(stream* s, int binary, int maximum, unsigned char* out, size_t count) {
    if (binary) {
        // Exactly one separator byte stands between the maximum and the binary samples; skipping
        // more or fewer would shift every sample.
        read_stream_char(s);
        if (!read_exact(s, out, count)) return 0;
        // Stretches samples to 0..255: with a maximum of 100, a sample of 50 becomes 127.
        if (maximum != 255)
            for (size_t i = 0; i < count; i++) out[i] = (unsigned char)(out[i] * 255 / maximum);
        return 1;
    }
    for (size_t i = 0; i < count; i++) {
        // Text samples use the header reader, so "#" lines may also stand between them. The
        // product below is formed in long long because a sample times 255 can exceed an int.
        int sample = read_header_int(s);
        if (sample < 0) return 0;
        out[i] = (unsigned char)((long long)sample * 255 / maximum);
    }
    return 1;
}

static int read_netpbm_header(stream* s, int* width, int* height, int* maximum) {
    *width = read_header_int(s);
    *height = read_header_int(s);
    *maximum = read_header_int(s);
    // The maximum must be positive because the samples are divided by it.
    return is_valid_side(*width) && is_valid_side(*height) && *maximum > 0;
}

// A PPM's pixels, as a mip chain with its levels built or as level 0 alone.
static int read_ppm_levels(const char* magic, stream* s, int with_mips, unsigned char** pixels, int* width,
                           int* height) {
    int binary = strcmp(magic, "P6") == 0;
    if (!binary && strcmp(magic, "P3") != 0) return 0;
    int w, h, maximum;
    if (!read_netpbm_header(s, &w, &h, &maximum)) return 0;
    // At the largest sides, 16384 x 16384 x 3 is 805306368, still within an int.
    unsigned char* chain = with_mips ? alloc_mip_chain(w, h, 3) : (unsigned char*)xmalloc(w * h * 3);
    if (!read_netpbm_samples(s, binary, maximum, chain, (size_t)w * h * 3)) {
        free_memory(chain);
        return 0;
    }
    if (with_mips) build_mips_rgb(chain, w, h);
    *pixels = chain;
    *width = w;
    *height = h;
    return 1;
}

int read_ppm(const char* magic, stream* s, unsigned char** pixels, int* width, int* height) {
    return read_ppm_levels(magic, s, 1, pixels, width, height);
}

// Reads its own magic word, unlike read_ppm and read_t6t7, whose callers have already taken it
// from the stream.
int read_pgm(stream* s, unsigned char** pixels, int* width, int* height) {
    char magic[16];
    if (!read_image_word(s, magic)) return 0;
    int binary = strcmp(magic, "P5") == 0;
    if (!binary && strcmp(magic, "P2") != 0) return 0;
    int w, h, maximum;
    if (!read_netpbm_header(s, &w, &h, &maximum)) return 0;
    unsigned char* gray = (unsigned char*)xmalloc(w * h);
    if (!read_netpbm_samples(s, binary, maximum, gray, (size_t)w * h)) {
        free_memory(gray);
        return 0;
    }
    *pixels = gray;
    *width = w;
    *height = h;
    return 1;
}

// Expects the stream just behind the magic word. Rows are read and decoded alternately, each
// predicted from the decoded row before it, and the smaller levels are built only after the last
// row.
int read_t6t7(const char* magic, stream* s, unsigned char** pixels, int* width, int* height, int n) {
    if (magic[0] != 'T' || (magic[1] != '6' && magic[1] != '7')) return 0;
    int file_bpp = magic[1] == '6' ? 3 : 4;
    int w = read_header_int(s);
    int h = read_header_int(s);
    if (!is_valid_side(w) || !is_valid_side(h)) return 0;
    // Consumes the single separator byte, so that the residuals start at the right place.
    read_stream_char(s);
    unsigned char* chain = alloc_mip_chain(w, h, n);
    // One row of residuals at a time: the predictor reaches back only into
    // the decoded output, so the rows need not be kept.
    unsigned char* residuals = (unsigned char*)xmalloc(w * file_bpp);
    size_t row = (size_t)w * n;
    for (int y = 0; y < h; y++) {
        if (!read_exact(s, residuals, (size_t)w * file_bpp)) {
            free_memory(residuals);
            free_memory(chain);
            return 0;
        }
        decode_t6t7_row(residuals, file_bpp, w, y ? chain + (size_t)(y - 1) * row : 0, chain + (size_t)y * row, n);
    }
    free_memory(residuals);
    build_mips(chain, w, h, n, 0);
    *pixels = chain;
    *width = w;
    *height = h;
    return 1;
}

// The word read here is gone from the stream, so it is handed on to the chosen reader.
int read_rgb_image(stream* s, unsigned char** pixels, int* width, int* height) {
    char word[16];
    if (!read_image_word(s, word)) return 0;
    if (!strcmp(word, "P3") || !strcmp(word, "P6")) return read_ppm(word, s, pixels, width, height);
    if (!strcmp(word, "T6") || !strcmp(word, "T7")) return read_t6t7(word, s, pixels, width, height, 3);
    return 0;
}

int read_rgb_picture(stream* s, unsigned char** pixels, int* width, int* height) {
    char word[16];
    if (!read_image_word(s, word)) return 0;
    if (!strcmp(word, "P3") || !strcmp(word, "P6")) return read_ppm_levels(word, s, 0, pixels, width, height);
    if (!strcmp(word, "T6") || !strcmp(word, "T7")) return read_t6t7(word, s, pixels, width, height, 3);
    return 0;
}

// Tries the name as a PNG first and opens it as a stream only when that fails. Either way the
// caller gets a whole chain with 4 bytes per pixel.
int read_rgba_image(const char* name, unsigned char** pixels, int* width, int* height) {
    unsigned char* png = 0;
    int w, h, bpp;
    char* info = 0;
    if (read_png(name, &png, &w, &h, &bpp, &info)) {
        free_memory(info);
        // An RGB chain is replaced by a widened copy, and the narrow one is freed here because the
        // widening leaves it alone.
        if (bpp == 3) {
            unsigned char* wide = widen_rgb_chain_to_rgba(png, w, h);
            free_memory(png);
            png = wide;
        }
        *pixels = png;
        *width = w;
        *height = h;
        return 1;
    }
    stream* s = open_stream(name, "rb");
    if (!s) return 0;
    char word[16];
    int ok = 0;
    if (read_image_word(s, word) && (!strcmp(word, "T6") || !strcmp(word, "T7")))
        ok = read_t6t7(word, s, pixels, width, height, 4);
    close_stream(s);
    return ok;
}
