// The inner loops of the software ground composer. Both arithmetic
// variants are plain integer code: the "mmx" variant reproduces packed
// 16-bit multiply-high and saturating-add arithmetic term by term, so its
// results are the same on every processor.
#include "track/ground_compose.h"

#include "core/math_helpers.h"
#include "core/message_log.h"
#include "core/start_options.h"

#include <math.h>
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static inline int wrap_add(int a, int b) { return (int)((unsigned)a + (unsigned)b); }   // coordinates may wrap, never trap
static inline unsigned multiply_high(unsigned a, unsigned b) { return (a * b) >> 16; }   // both 0..65535
static inline unsigned add_saturating(unsigned a, unsigned b) { return a + b > 65535 ? 65535 : a + b; }

int detect_mmx(void) {
#if defined(__x86_64__) || defined(__i386__)
    options.mmx_available = __builtin_cpu_supports("mmx") ? 1 : 0;
#else
    options.mmx_available = 0;
#endif
    return options.mmx_available;
}

void ignore_mmx(void) {
    if (options.mmx_available) log_message("Ignoring MMX\n");
    options.mmx_available = 0;
}

// Blend of one texel channel t with alpha a over d, "mmx" arithmetic.
static inline unsigned char blend_mmx(unsigned t, unsigned a, unsigned d) {
    unsigned sum = add_saturating(multiply_high(t * 257, a * 257), multiply_high(d * 257, (255 - a) * 257));
    return (unsigned char)(sum >> 8);
}

static inline unsigned char blend_plain(unsigned t, unsigned a, unsigned d) {
    return (unsigned char)((d * (255 - a) + t * a) / 255);
}

static inline void blend_texel_mmx(unsigned char* d, const unsigned char* texel) {
    unsigned a = texel[3];
    if (a == 0) return;
    if (a == 255) {
        memcpy(d, texel, 3);
        return;
    }
    for (int c = 0; c < 3; c++) d[c] = blend_mmx(texel[c], a, d[c]);
}

static inline void blend_texel_plain(unsigned char* d, const unsigned char* texel) {
    unsigned a = texel[3];
    if (a == 0) return;
    if (a == 255) {
        memcpy(d, texel, 3);
        return;
    }
    for (int c = 0; c < 3; c++) d[c] = blend_plain(texel[c], a, d[c]);
}

static inline const unsigned char* get_nearest_texel(const unsigned char* image, int width, int height, int u, int v) {
    int column = clamp_int(u >> 16, 0, width - 1);
    int row = clamp_int(v >> 16, 0, height - 1);
    return image + 4 * (row * width + column);
}

void blend_span_mmx(unsigned char* destination, int count, const unsigned char* image, int width, int height,
                    int u, int v, int du, int dv) {
    for (int i = 0; i < count; i++, u = wrap_add(u, du), v = wrap_add(v, dv))
        blend_texel_mmx(destination + 3 * i, get_nearest_texel(image, width, height, u, v));
}

void blend_span_plain(unsigned char* destination, int count, const unsigned char* image, int width, int height,
                      int u, int v, int du, int dv) {
    for (int i = 0; i < count; i++, u = wrap_add(u, du), v = wrap_add(v, dv))
        blend_texel_plain(destination + 3 * i, get_nearest_texel(image, width, height, u, v));
}

// Bilinear weights of the "mmx" variant for 16-bit fractions, in the order
// (col, row), (col + 1, row), (col + 1, row + 1), (col, row + 1).
static inline void get_weights_mmx(unsigned fx, unsigned fy, unsigned w[4]) {
    w[0] = multiply_high(65535 - fx, 65535 - fy);
    w[1] = multiply_high(fx, 65535 - fy);
    w[2] = multiply_high(fx, fy);
    w[3] = multiply_high(65535 - fx, fy);
}

// The four texels around (column, row); the neighbours are kept inside the
// image so that a one-texel side never reads past it.
static inline void get_texel_square(const unsigned char* image, int width, int height, int column, int row,
                                    const unsigned char* texels[4]) {
    int column1 = column + 1 < width ? column + 1 : width - 1;
    int row1 = row + 1 < height ? row + 1 : height - 1;
    texels[0] = image + 4 * (row * width + column);
    texels[1] = image + 4 * (row * width + column1);
    texels[2] = image + 4 * (row1 * width + column1);
    texels[3] = image + 4 * (row1 * width + column);
}

// The "mmx" variant's bilinear sample at (u, v): the coordinates less half
// a texel, clamped to the image, give the four texels and their weights.
static inline void get_bilinear_square_mmx(const unsigned char* image, int width, int height, int u, int v,
                                           unsigned w[4], const unsigned char* texels[4]) {
    long long u_high = (long long)(width - 1) * 65536 - 1, v_high = (long long)(height - 1) * 65536 - 1;
    long long su = (long long)u - 32768, sv = (long long)v - 32768;
    if (su > u_high) su = u_high;
    if (sv > v_high) sv = v_high;
    if (su < 0) su = 0;
    if (sv < 0) sv = 0;
    get_weights_mmx((unsigned)su & 65535, (unsigned)sv & 65535, w);
    get_texel_square(image, width, height, (int)(su >> 16), (int)(sv >> 16), texels);
}

// The "mmx" spans one channel at a time, where the packed form is not built.
[[maybe_unused]] static void blend_span_bilinear_mmx_scalar(unsigned char* destination, int count,
                                                            const unsigned char* image, int width, int height, int u,
                                                            int v, int du, int dv) {
    for (int i = 0; i < count; i++, u = wrap_add(u, du), v = wrap_add(v, dv)) {
        unsigned w[4];
        const unsigned char* texels[4];
        get_bilinear_square_mmx(image, width, height, u, v, w, texels);
        unsigned char texel[4];
        for (int c = 0; c < 4; c++) {
            unsigned sum = 0;
            for (int q = 0; q < 4; q++) sum = add_saturating(sum, multiply_high(texels[q][c] * 257u, w[q]));
            texel[c] = (unsigned char)(sum >> 8);
        }
        blend_texel_mmx(destination + 3 * i, texel);
    }
}

void blend_span_bilinear_plain(unsigned char* destination, int count, const unsigned char* image, int width,
                               int height, int u, int v, int du, int dv) {
    int u_high = width * 256 - 257, v_high = height * 256 - 257;
    for (int i = 0; i < count; i++, u = wrap_add(u, du), v = wrap_add(v, dv)) {
        int su = clamp_int((u - 32768) >> 8, 0, u_high < 0 ? 0 : u_high);
        int sv = clamp_int((v - 32768) >> 8, 0, v_high < 0 ? 0 : v_high);
        unsigned fx = su & 255, fy = sv & 255;
        unsigned w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), fx * fy, (256 - fx) * fy};
        const unsigned char* texels[4];
        get_texel_square(image, width, height, su >> 8, sv >> 8, texels);
        unsigned char texel[4];
        for (int c = 0; c < 4; c++) {
            unsigned sum = 0;
            for (int q = 0; q < 4; q++) sum += texels[q][c] * w[q];
            texel[c] = (unsigned char)(sum >> 16);
        }
        blend_texel_plain(destination + 3 * i, texel);
    }
}

[[maybe_unused]] static void modulate_span_mmx_scalar(unsigned char* destination, int count,
                                                      const unsigned char* map, int map_width, int u, int v, int du) {
    unsigned w[4];
    for (int i = 0; i < count; i++, u = wrap_add(u, du)) {
        get_weights_mmx((unsigned)u & 65535, (unsigned)v & 65535, w);
        int column = u >> 16, row = v >> 16;
        const unsigned char* texels[4] = {
            map + 3 * (row * map_width + column), map + 3 * (row * map_width + column + 1),
            map + 3 * ((row + 1) * map_width + column + 1), map + 3 * ((row + 1) * map_width + column)};
        unsigned char* d = destination + 3 * i;
        for (int c = 0; c < 3; c++) {
            unsigned m = 0;
            for (int q = 0; q < 4; q++) m = add_saturating(m, multiply_high(texels[q][c] * 257u, w[q]));
            unsigned result = multiply_high(m, d[c] * 257u) >> 7;
            d[c] = (unsigned char)(result > 255 ? 255 : result);
        }
    }
}

#if defined(__SSE2__)
// The same arithmetic four channels (two texels) to a register: packed
// 16-bit multiply-high and saturating adds are what the "mmx" variant
// reproduces, so the packed instructions give its results exactly, the sums
// taken in the same order.

// Three or four bytes as one int, read byte by byte where a fourth would
// lie past the end (a stack copy would stall the load behind the stores).
static inline int load_bytes(const unsigned char* p, int bytes) {
    if (bytes == 4) {
        int v;
        memcpy(&v, p, 4);
        return v;
    }
    return p[0] | p[1] << 8 | p[2] << 16;
}

// Two texels' four channels, each c as c * 257 in 16 bits.
static inline __m128i load_texel_pair(const unsigned char* a, const unsigned char* b, int bytes) {
    int first = load_bytes(a, bytes), second = load_bytes(b, bytes);
    __m128i pair = _mm_unpacklo_epi32(_mm_cvtsi32_si128(first), _mm_cvtsi32_si128(second));
    return _mm_unpacklo_epi8(pair, pair);
}

// sum over q of multiply_high(texel q * 257, w[q]), saturating, in the order q = 0..3.
static inline __m128i sum_weighted_texels(const unsigned char* const texels[4], const unsigned w[4], int bytes) {
    __m128i w01 = _mm_unpacklo_epi64(_mm_set1_epi16((short)w[0]), _mm_set1_epi16((short)w[1]));
    __m128i w23 = _mm_unpacklo_epi64(_mm_set1_epi16((short)w[2]), _mm_set1_epi16((short)w[3]));
    __m128i p01 = _mm_mulhi_epu16(load_texel_pair(texels[0], texels[1], bytes), w01);
    __m128i p23 = _mm_mulhi_epu16(load_texel_pair(texels[2], texels[3], bytes), w23);
    __m128i sum = _mm_adds_epu16(p01, _mm_srli_si128(p01, 8));
    sum = _mm_adds_epu16(sum, p23);
    return _mm_adds_epu16(sum, _mm_srli_si128(p23, 8));
}

static inline void store_rgb(unsigned char* d, __m128i words) {
    unsigned packed = (unsigned)_mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    d[0] = (unsigned char)packed;
    d[1] = (unsigned char)(packed >> 8);
    d[2] = (unsigned char)(packed >> 16);
}

void blend_span_bilinear_mmx(unsigned char* destination, int count, const unsigned char* image, int width,
                             int height, int u, int v, int du, int dv) {
    for (int i = 0; i < count; i++, u = wrap_add(u, du), v = wrap_add(v, dv)) {
        unsigned w[4];
        const unsigned char* texels[4];
        get_bilinear_square_mmx(image, width, height, u, v, w, texels);
        __m128i texel = _mm_srli_epi16(sum_weighted_texels(texels, w, 4), 8);   // the four channels, 0..255
        unsigned a = (unsigned)_mm_extract_epi16(texel, 3);
        unsigned char* d = destination + 3 * i;
        if (a == 0) continue;
        if (a == 255) {
            store_rgb(d, texel);
            continue;
        }
        // blend_mmx on the three channels at once.
        __m128i dest = _mm_cvtsi32_si128(load_bytes(d, 3));
        dest = _mm_unpacklo_epi8(dest, dest);
        __m128i t = _mm_or_si128(texel, _mm_slli_epi16(texel, 8));
        __m128i mixed = _mm_adds_epu16(_mm_mulhi_epu16(t, _mm_set1_epi16((short)(a * 257))),
                                       _mm_mulhi_epu16(dest, _mm_set1_epi16((short)((255 - a) * 257))));
        store_rgb(d, _mm_srli_epi16(mixed, 8));
    }
}

void modulate_span_mmx(unsigned char* destination, int count, const unsigned char* map, int map_width, int u, int v,
                       int du) {
    unsigned w[4];
    for (int i = 0; i < count; i++, u = wrap_add(u, du)) {
        get_weights_mmx((unsigned)u & 65535, (unsigned)v & 65535, w);
        int column = u >> 16, row = v >> 16;
        const unsigned char* texels[4] = {
            map + 3 * (row * map_width + column), map + 3 * (row * map_width + column + 1),
            map + 3 * ((row + 1) * map_width + column + 1), map + 3 * ((row + 1) * map_width + column)};
        unsigned char* d = destination + 3 * i;
        __m128i m = sum_weighted_texels(texels, w, 3);
        __m128i dest = _mm_cvtsi32_si128(load_bytes(d, 3));
        dest = _mm_unpacklo_epi8(dest, dest);
        // multiply_high(m, d * 257) >> 7, up to 511: the pack clamps it to 255.
        store_rgb(d, _mm_srli_epi16(_mm_mulhi_epu16(m, dest), 7));
    }
}
#else
void blend_span_bilinear_mmx(unsigned char* destination, int count, const unsigned char* image, int width,
                             int height, int u, int v, int du, int dv) {
    blend_span_bilinear_mmx_scalar(destination, count, image, width, height, u, v, du, dv);
}

void modulate_span_mmx(unsigned char* destination, int count, const unsigned char* map, int map_width, int u, int v,
                       int du) {
    modulate_span_mmx_scalar(destination, count, map, map_width, u, v, du);
}
#endif

void modulate_span_plain(unsigned char* destination, int count, const unsigned char* map, int map_width,
                         int map_height, int u, int v, int du) {
    int u_high = map_width * 256 - 257, v_high = map_height * 256 - 257;
    int sv = clamp_int(v >> 8, 0, v_high);
    unsigned fy = sv & 255;
    int row = sv >> 8;
    for (int i = 0; i < count; i++, u = wrap_add(u, du)) {
        int su = clamp_int(u >> 8, 0, u_high);
        unsigned fx = su & 255;
        int column = su >> 8;
        unsigned w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), fx * fy, (256 - fx) * fy};
        const unsigned char* texels[4] = {
            map + 3 * (row * map_width + column), map + 3 * (row * map_width + column + 1),
            map + 3 * ((row + 1) * map_width + column + 1), map + 3 * ((row + 1) * map_width + column)};
        unsigned char* d = destination + 3 * i;
        for (int c = 0; c < 3; c++) {
            unsigned sum = 0;
            for (int q = 0; q < 4; q++) sum += texels[q][c] * w[q];
            unsigned long long result = ((unsigned long long)d[c] * sum) >> 23;
            d[c] = (unsigned char)(result > 255 ? 255 : result);
        }
    }
}

// 16.16 of a texel coordinate, kept inside the int range (a decal seen
// from absurdly far or with a zero side must not overflow the conversion).
static int to_fixed(float value) {
    float scaled = value * 65536.0f;
    if (!(scaled > -1073741824.0f)) return -1073741824;   // also NaN
    if (scaled > 1073741824.0f) return 1073741824;
    return (int)lrintf(scaled);
}

// x of the edge a-b on the sample line y; a horizontal edge gives its far end.
static float get_edge_x(pixel_point a, pixel_point b, float y) {
    float dy = b.y - a.y;
    if (dy == 0.0f) return b.x;
    return a.x + (y - a.y) * (b.x - a.x) / dy;
}

void rasterise_decal_quad(unsigned char* destination, int size, const unsigned char* image, int width,
                          int height, pixel_point top, pixel_point left, pixel_point bottom, pixel_point right,
                          pixel_point origin, pixel_point x_step, pixel_point y_step) {
    if (!image || width < 1 || height < 1 || size < 1) return;
    float first_row = ceilf(top.y - 0.5f), last_row = floorf(bottom.y - 0.5f);
    if (!(first_row <= last_row)) return;   // also catches NaN corners
    int row0 = first_row < 0.0f ? 0 : (int)first_row;
    int row1 = last_row > (float)(size - 1) ? size - 1 : (int)last_row;
    int magnified = (x_step.x * x_step.x + x_step.y * x_step.y) < 1.0f ||
                    (y_step.x * y_step.x + y_step.y * y_step.y) < 1.0f;
    int mmx = options.mmx_available;
    int du = to_fixed(x_step.x), dv = to_fixed(x_step.y);
    for (int y = row0; y <= row1; y++) {
        float line = (float)y + 0.5f;
        float xl = line < left.y ? get_edge_x(top, left, line) : get_edge_x(left, bottom, line);
        float xr = line < right.y ? get_edge_x(top, right, line) : get_edge_x(right, bottom, line);
        float first = ceilf(xl - 0.5f), last = floorf(xr - 0.5f);
        if (!(first <= last) || last < 0.0f || first > (float)(size - 1)) continue;
        int column0 = first < 0.0f ? 0 : (int)first;
        int column1 = last > (float)(size - 1) ? size - 1 : (int)last;
        float dx = (float)column0 + 0.5f - origin.x, dy = line - origin.y;
        int u = to_fixed(dx * x_step.x + dy * y_step.x);
        int v = to_fixed(dx * x_step.y + dy * y_step.y);
        unsigned char* span = destination + 3 * (y * size + column0);
        int count = column1 - column0 + 1;
        if (magnified) {
            if (mmx) blend_span_bilinear_mmx(span, count, image, width, height, u, v, du, dv);
            else blend_span_bilinear_plain(span, count, image, width, height, u, v, du, dv);
        } else {
            if (mmx) blend_span_mmx(span, count, image, width, height, u, v, du, dv);
            else blend_span_plain(span, count, image, width, height, u, v, du, dv);
        }
    }
}
