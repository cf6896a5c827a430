/*
 * Checks the pixel routines behind the composed ground textures: blending an image into a row of
 * three-byte pixels, multiplying a row by a shading map, and filling a decal quad. The packed
 * "mmx" and plain variants round differently, so the tables hold an expected value for each.
 * Hand-worked single pixels come first; later a scalar rewrite of the packed formulas is the
 * reference that random rows must match byte for byte. Span coordinates are 16.16 fixed point,
 * 65536 to a texel. The quad tests choose the variant through the global options, so a value left
 * there reaches later tests.
 */
#include "track/ground_compose.h"

#include "core/message_log.h"
#include "core/start_options.h"

#include "tests/support/message_capture.h"

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Arguments: destination row, pixel count, RGBA image, its width and height, start u and v, then
// the step in u and v per pixel. Destination pixels take three bytes, image texels four. All four
// blend spans share this signature, which lets one loop run both variants.
typedef void (*blend_span)(unsigned char*, int, const unsigned char*, int, int, int, int, int, int);

// One texel over one destination channel set, each variant with the value
// its own arithmetic gives (worked out by hand from the formulas).
struct blend_case {
    const char*   name;
    unsigned char texel[4];
    unsigned char before[3];
    unsigned char mmx[3];
    unsigned char plain[3];
};
// The plain result is (texel * a + before * (255 - a)) / 255, rounded down: 200 at 128 over 100
// gives 38300 / 255 = 150. The packed one adds two 16-bit products, 25800 + 12799 = 38599, and
// keeps the high byte, again 150. Only the last row makes the two roundings differ.
const blend_case BLEND_CASES[] = {
    {"opaque replaces exactly", {10, 20, 30, 255}, {200, 100, 50}, {10, 20, 30}, {10, 20, 30}},
    {"transparent leaves it", {10, 20, 30, 0}, {200, 100, 50}, {200, 100, 50}, {200, 100, 50}},
    {"half over: 200 at 128 over 100", {200, 200, 200, 128}, {100, 100, 100}, {150, 150, 150}, {150, 150, 150}},
    {"mostly opaque", {100, 100, 100, 200}, {50, 50, 50}, {89, 89, 89}, {89, 89, 89}},
    // The variants part: packed (0 + 35*257*247*257 >> 16) >> 8 = 34, exact (35*247)/255 = 33.
    {"faint black over 35", {0, 0, 0, 8}, {35, 35, 35}, {34, 34, 34}, {33, 33, 33}},
};

struct span_variant { const char* name; blend_span span; int mmx; };
const span_variant NEAREST_VARIANTS[] = {{"mmx", blend_span_mmx, 1}, {"plain", blend_span_plain, 0}};

TEST(ground_spans, nearest_blend_keeps_each_variants_arithmetic) {
    for (const span_variant& variant : NEAREST_VARIANTS)
        for (const blend_case& c : BLEND_CASES) {
            SCOPED_TRACE(std::string(variant.name) + ": " + c.name);
            unsigned char pixel[3];
            memcpy(pixel, c.before, 3);
            // A 1 x 1 image with zero start and step can only yield its one texel, so the result
            // depends on the blend alone.
            variant.span(pixel, 1, c.texel, 1, 1, 0, 0, 0, 0);
            const unsigned char* expect = variant.mmx ? c.mmx : c.plain;
            EXPECT_EQ(pixel[0], expect[0]);
            EXPECT_EQ(pixel[1], expect[1]);
            EXPECT_EQ(pixel[2], expect[2]);
        }
}

TEST(ground_spans, nearest_sampling_clamps_and_steps) {
    // A 3 x 2 image of distinct opaque red values; coordinates step by 3/4
    // texel from below the image to past its right edge.
    std::vector<unsigned char> image(3 * 2 * 4, 255);
    // The fill with 255 leaves each alpha opaque, so sampled reds must arrive unchanged: 10, 20,
    // 30 from row 0 and 40, 50, 60 from row 1.
    for (int i = 0; i < 6; i++) image[4 * i] = (unsigned char)(10 * (i + 1));
    for (const span_variant& variant : NEAREST_VARIANTS) {
        SCOPED_TRACE(variant.name);
        unsigned char pixels[6 * 3] = {};
        variant.span(pixels, 6, image.data(), 3, 2, -65536, 65536 + 32768, 49152, 0);
        // u: -1, -0.25, 0.5, 1.25, 2, 2.75 -> columns 0, 0, 0, 1, 2, 2 (the shift rounds down); row 1.
        const unsigned char expect[6] = {40, 40, 40, 50, 60, 60};
        for (int i = 0; i < 6; i++) EXPECT_EQ(pixels[3 * i], expect[i]) << "pixel " << i;
    }
}

const span_variant BILINEAR_VARIANTS[] = {{"mmx", blend_span_bilinear_mmx, 1},
                                          {"plain", blend_span_bilinear_plain, 0}};

// Texel centres lie at half texels: texel 0 is met exactly at u = 32768 and texel 1 at 98304, with
// 65536 midway. The image is one row high and v sits on that row's centre, so only the horizontal
// weights matter.
TEST(ground_spans, bilinear_blend_interpolates_in_both_variants) {
    // Two opaque texels, red 0 and 100, green 0 and 200.
    const unsigned char image[8] = {0, 0, 7, 255, 100, 200, 7, 255};
    // Expected red and green for the packed and the plain variant; the plain
    // one clamps its 8-bit coordinate a fraction short of the last centre.
    struct sample { const char* name; int u; unsigned char red[2], green[2]; };
    const sample SAMPLES[] = {
        {"at the first texel centre", 32768, {0, 0}, {0, 0}},
        {"half way", 65536, {50, 50}, {100, 100}},
        {"at the second texel centre", 65536 + 32768, {100, 99}, {200, 199}},
        {"past the last centre: clamped", 5 * 65536, {100, 99}, {200, 199}},
        {"before the first centre: clamped", -65536, {0, 0}, {0, 0}},
    };
    for (const span_variant& variant : BILINEAR_VARIANTS)
        for (const sample& s : SAMPLES) {
            SCOPED_TRACE(std::string(variant.name) + ": " + s.name);
            // 9 is none of the expected values, so a pixel the span failed to write shows up. Blue
            // is 7 in both texels and has to survive filtering whatever the weights.
            unsigned char pixel[3] = {9, 9, 9};
            variant.span(pixel, 1, image, 2, 1, s.u, 32768, 0, 0);
            EXPECT_EQ(pixel[0], s.red[variant.mmx ? 0 : 1]);
            EXPECT_EQ(pixel[1], s.green[variant.mmx ? 0 : 1]);
            EXPECT_EQ(pixel[2], 7);
        }
}

// With a single texel there is no right or lower neighbour, so all four samples have to fall back
// to texel 0. The run also leaves the image on each side: u goes from -100000 to 170000 and v from
// 70000 to -80000 over the four pixels.
TEST(ground_spans, bilinear_sampling_of_a_one_texel_image_stays_inside_it) {
    const unsigned char image[4] = {30, 60, 90, 255};
    for (const span_variant& variant : BILINEAR_VARIANTS) {
        SCOPED_TRACE(variant.name);
        unsigned char pixels[4 * 3] = {};
        variant.span(pixels, 4, image, 1, 1, -100000, 70000, 90000, -50000);
        for (int i = 0; i < 4; i++) {
            // The packed variant's weights lose a little: 90 * 257 * 65534 >> 16 >> 8 = 90.
            EXPECT_NEAR(pixels[3 * i], 30, 1);
            EXPECT_NEAR(pixels[3 * i + 2], 90, 1);
        }
    }
}

TEST(ground_spans, modulate_doubles_the_shading_in_each_variant) {
    // A 2 x 2 shading map; sampled at vertex (0, 0) exactly or half way to column 1.
    struct modulate_case {
        const char*   name;
        unsigned char shade_near, shade_far;   // columns 0 and 1 of both rows
        int           u;
        unsigned char before, mmx, plain;
    };
    // Shade 128 is neutral. Packed, 128 * 257 = 32896 shrinks to 32894 under the weight 65534,
    // times 200 * 257 gives 25798 in the high half, and >> 7 makes 201; the plain variant stays at
    // 200.
    const modulate_case CASES[] = {
        {"full light keeps the colour (packed weights lose one part in 65536)", 128, 128, 0, 200, 201, 200},
        {"half light halves it", 64, 64, 0, 200, 100, 100},
        {"bright light clamps", 255, 255, 0, 200, 255, 255},
        {"half way between dark and bright", 0, 255, 32768, 100, 100, 99},
    };
    for (const modulate_case& c : CASES) {
        SCOPED_TRACE(c.name);
        unsigned char map[2 * 2 * 3];
        for (int row = 0; row < 2; row++)
            for (int ch = 0; ch < 3; ch++) {
                // Both rows hold the same shades, so the vertical weight cannot influence the
                // result and only u counts.
                map[3 * (2 * row) + ch] = c.shade_near;
                map[3 * (2 * row + 1) + ch] = c.shade_far;
            }
        unsigned char packed[3] = {c.before, c.before, c.before}, plain[3] = {c.before, c.before, c.before};
        modulate_span_mmx(packed, 1, map, 2, c.u, 0, 0);
        modulate_span_plain(plain, 1, map, 2, 2, c.u, 0, 0);
        EXPECT_EQ(packed[0], c.mmx);
        EXPECT_EQ(packed[2], c.mmx);
        EXPECT_EQ(plain[0], c.plain);
        EXPECT_EQ(plain[2], c.plain);
    }
}

// An 8 x 8 buffer of 7s; texel (i, j) of the image has red 10 + i + 10j.
struct raster_fixture {
    unsigned char pixels[8 * 8 * 3];
    std::vector<unsigned char> image;
    // Alpha is 255 throughout, so a covered pixel takes the texel's red as it is, at least 10, and
    // a remaining 7 means the pixel was not covered.
    raster_fixture(int width, int height) : image(width * height * 4, 255) {
        memset(pixels, 7, sizeof pixels);
        for (int j = 0; j < height; j++)
            for (int i = 0; i < width; i++) image[4 * (j * width + i)] = (unsigned char)(10 + i + 10 * j);
    }
    unsigned char red(int column, int row) const { return pixels[3 * (row * 8 + column)]; }
};

TEST(ground_spans, rasterise_covers_the_pixels_whose_centres_are_inside) {
    // The quad routine has no variant argument, so the loop sets the global option instead, with a
    // fresh buffer for each pass.
    for (int mmx = 0; mmx <= 1; mmx++) {
        SCOPED_TRACE(mmx ? "mmx" : "plain");
        options.mmx_available = mmx;
        raster_fixture f(4, 3);
        // The rectangle x 2..6, y 1..4: columns 2..5 and rows 1..3, one texel per pixel.
        rasterise_decal_quad(f.pixels, 8, f.image.data(), 4, 3, {2, 1}, {2, 4}, {6, 4}, {6, 1}, {2, 1}, {1, 0},
                             {0, 1});
        for (int row = 0; row < 8; row++)
            for (int column = 0; column < 8; column++) {
                // The texture origin is the corner (2, 1). Column 2 has its centre at 2.5, half a
                // texel in, and so shows texel 0; pixel (5, 3) shows texel (3, 2), red 10 + 3 + 20
                // = 33.
                int inside = column >= 2 && column <= 5 && row >= 1 && row <= 3;
                int expect = inside ? 10 + (column - 2) + 10 * (row - 1) : 7;
                EXPECT_EQ(f.red(column, row), expect) << "pixel " << column << ", " << row;
            }
    }
    // These tests have no fixture to restore the global options, so the later ones rely on this
    // reset.
    options.mmx_available = 0;
}

TEST(ground_spans, rasterise_follows_the_edges_of_a_turned_quad) {
    raster_fixture f(1, 1);
    // A diamond with corners on the buffer's edge midpoints.
    rasterise_decal_quad(f.pixels, 8, f.image.data(), 1, 1, {4, 0}, {0, 4}, {4, 8}, {8, 4}, {0, 0}, {0.1f, 0},
                         {0, 0.1f});
    // The centre line of row 0, y = 0.5, crosses the diamond from x = 3.5 to 4.5, exactly through
    // the centres of columns 3 and 4, and both count as inside. Row 3 runs from 0.5 to 7.5 and
    // fills all eight columns.
    const int WIDTHS[8] = {2, 4, 6, 8, 8, 6, 4, 2};
    for (int row = 0; row < 8; row++) {
        SCOPED_TRACE(row);
        int first = 4 - WIDTHS[row] / 2, last = 3 + WIDTHS[row] / 2;
        for (int column = 0; column < 8; column++)
            EXPECT_EQ(f.red(column, row), column >= first && column <= last ? 10 : 7) << "column " << column;
    }
}

TEST(ground_spans, rasterise_clips_to_the_buffer) {
    raster_fixture f(1, 1);
    // The corners reach from -50 to 60 around a buffer of 0 to 8, so both the rows and the ends of
    // each row have to be cut. At half a texel per pixel the coordinates also run past the
    // one-texel image and must clamp to its red 10.
    rasterise_decal_quad(f.pixels, 8, f.image.data(), 1, 1, {-50, -50}, {-50, 60}, {60, 60}, {60, -50}, {0, 0},
                         {0.5f, 0}, {0, 0.5f});
    for (int row = 0; row < 8; row++)
        for (int column = 0; column < 8; column++) EXPECT_EQ(f.red(column, row), 10);
}

TEST(ground_spans, ignoring_mmx_is_logged_only_when_it_was_on) {
    // Lines logged by earlier tests would be counted too, so the ring is emptied first. The final
    // count of 1 covers both calls: silent with the option at 0, one line with it at 1.
    clear_message_ring();
    options.mmx_available = 0;
    ignore_mmx();
    EXPECT_EQ(count_logged_lines("Ignoring MMX"), 0);
    options.mmx_available = 1;
    ignore_mmx();
    EXPECT_EQ(options.mmx_available, 0);
    EXPECT_EQ(count_logged_lines("Ignoring MMX"), 1);
}

}  // namespace

namespace {

// The "mmx" arithmetic term by term, as the composer's spans must give it:
// 16-bit multiply-high, sums saturating at 65535 in texel order.
unsigned multiply_high16(unsigned a, unsigned b) { return (a * b) >> 16; }
// Operands stay within 65535, so neither this sum nor the product above overflows 32 bits: 65535 *
// 65535 = 4294836225.
unsigned add_saturating16(unsigned a, unsigned b) { return a + b > 65535 ? 65535 : a + b; }

// fx and fy are 16-bit fractions. The weights go round the square: near texel, right, lower right,
// below; the callers' texel arrays must keep that order. The complement is 65535 - fx so that it
// fits 16 bits, which leaves an exact hit with 65535 * 65535 >> 16 = 65534 instead of full weight.
void get_packed_weights(unsigned fx, unsigned fy, unsigned w[4]) {
    w[0] = multiply_high16(65535 - fx, 65535 - fy);
    w[1] = multiply_high16(fx, 65535 - fy);
    w[2] = multiply_high16(fx, fy);
    w[3] = multiply_high16(65535 - fx, fy);
}

unsigned sum_packed(const unsigned char* const texels[4], int channel, const unsigned w[4]) {
    unsigned sum = 0;
    // Times 257 widens a byte to 16 bits (255 becomes 65535). Each product is cut to its high half
    // before it is added; summing first and shifting once would give different low bits and break
    // the exact comparison.
    for (int q = 0; q < 4; q++) sum = add_saturating16(sum, multiply_high16(texels[q][channel] * 257u, w[q]));
    return sum;
}

void blend_bilinear_by_terms(unsigned char* d, int count, const unsigned char* image, int width, int height, int u,
                             int v, int du, int dv) {
    for (int i = 0; i < count; i++, u += du, v += dv) {
        // Taking off half a texel puts centres on whole numbers. The upper limit stops just short
        // of the last centre: for width 3 it is 131071, column 1 with fraction 65535, so column 2
        // gets nearly all the weight and remains a valid right neighbour.
        long long su = std::clamp((long long)u - 32768, 0LL, (long long)(width - 1) * 65536 - 1);
        long long sv = std::clamp((long long)v - 32768, 0LL, (long long)(height - 1) * 65536 - 1);
        if ((width - 1) * 65536 - 1 < 0) su = 0;
        if ((height - 1) * 65536 - 1 < 0) sv = 0;
        unsigned w[4];
        get_packed_weights((unsigned)su & 65535, (unsigned)sv & 65535, w);
        int column = (int)(su >> 16), row = (int)(sv >> 16);
        // In a one-texel-wide image column + 1 = 1 would lie outside, so the neighbour falls back
        // to column 0; rows work the same way.
        int column1 = std::min(column + 1, width - 1), row1 = std::min(row + 1, height - 1);
        const unsigned char* texels[4] = {image + 4 * (row * width + column), image + 4 * (row * width + column1),
                                          image + 4 * (row1 * width + column1), image + 4 * (row1 * width + column)};
        unsigned char texel[4];
        // Alpha is filtered along with the colours, and the filtered value then controls the
        // blend. Between an opaque and a clear texel the pixel is therefore partly transparent.
        for (int c = 0; c < 4; c++) texel[c] = (unsigned char)(sum_packed(texels, c, w) >> 8);
        unsigned a = texel[3];
        // A filtered alpha of 0 ends the loop before any write, 255 copies the texel, and anything
        // between weights texel and destination with a and 255 - a.
        for (int c = 0; c < 3 && a; c++) {
            unsigned char* p = d + 3 * i + c;
            *p = a == 255 ? texel[c]
                          : (unsigned char)(add_saturating16(multiply_high16(texel[c] * 257u, a * 257u),
                                                             multiply_high16(*p * 257u, (255 - a) * 257u)) >>
                                            8);
        }
    }
}

// Shading values sit on whole coordinates, so there is no half-texel shift here, and v stays the
// same along the row. Nothing is clamped: the caller must keep column + 1 and row + 1 inside the
// map.
void modulate_by_terms(unsigned char* d, int count, const unsigned char* map, int map_width, int u, int v, int du) {
    for (int i = 0; i < count; i++, u += du) {
        unsigned w[4];
        get_packed_weights((unsigned)u & 65535, (unsigned)v & 65535, w);
        int column = u >> 16, row = v >> 16;
        const unsigned char* texels[4] = {map + 3 * (row * map_width + column), map + 3 * (row * map_width + column + 1),
                                          map + 3 * ((row + 1) * map_width + column + 1),
                                          map + 3 * ((row + 1) * map_width + column)};
        for (int c = 0; c < 3; c++) {
            // Shifting by 7 where 8 would return to a byte is what doubles the shading. At full
            // brightness 65532 >> 7 = 511, so the minimum must come before the cast, which would
            // wrap.
            unsigned result = multiply_high16(sum_packed(texels, c, w), d[3 * i + c] * 257u) >> 7;
            d[3 * i + c] = (unsigned char)std::min(result, 255u);
        }
    }
}

}  // namespace

// The "mmx" spans work on whole texels at once; on random images (alpha 0,
// 255 and between, many at full brightness) and random steps over
// and past the image they give exactly the term-by-term arithmetic.
TEST(ground_spans, the_packed_spans_keep_the_mmx_arithmetic_on_random_texels) {
    // The fixed seed repeats the same sequence on each run, so a failing round can be found again
    // by its number. The lowest byte is dropped because the low bits of such a generator repeat
    // quickly.
    unsigned seed = 99;
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        int width = 1 + (int)next(9), height = 1 + (int)next(9);
        std::vector<unsigned char> image(4 * width * height);
        // About a quarter of the bytes are forced to 0 and a quarter to 255, alpha included, so
        // the copy and skip paths are reached as well as the blend.
        for (size_t k = 0; k < image.size(); k++) {
            unsigned pick = next(4);
            image[k] = pick == 0 ? 0 : pick == 1 ? 255 : (unsigned char)next(256);
        }
        std::vector<unsigned char> start(3 * 40);
        for (unsigned char& p : start) p = (unsigned char)next(256);
        // Rows start between 4 texels before the image and almost 16 past its origin, while its
        // sides are only 1 to 9. Steps of up to half a texel either way carry 40 pixels across the
        // edges in both directions.
        int u = (int)next(20 * 65536) - 4 * 65536, v = (int)next(20 * 65536) - 4 * 65536;
        int du = (int)next(65536) - 32768, dv = (int)next(65536) - 32768;
        std::vector<unsigned char> packed = start, by_terms = start;
        blend_span_bilinear_mmx(packed.data(), 40, image.data(), width, height, u, v, du, dv);
        blend_bilinear_by_terms(by_terms.data(), 40, image.data(), width, height, u, v, du, dv);
        ASSERT_EQ(packed, by_terms) << "bilinear blend";

        // Shading of a map with room for the step: the span reads the texel
        // and its right and lower neighbours.
        int map_width = 12;
        std::vector<unsigned char> map(3 * map_width * map_width);
        for (unsigned char& m : map) m = next(3) == 0 ? 255 : (unsigned char)next(256);
        // The largest walk is 196607 + 39 * 11999 = 664568, which is column 10, so the right
        // neighbour 11 still fits a map of 12. Rows reach 9 and their lower neighbour 10. Larger
        // ranges would read outside the map.
        int mu = (int)next(3 * 65536), mv = (int)next(10 * 65536), mdu = (int)next(12000);
        packed = by_terms = start;
        modulate_span_mmx(packed.data(), 40, map.data(), map_width, mu, mv, mdu);
        modulate_by_terms(by_terms.data(), 40, map.data(), map_width, mu, mv, mdu);
        ASSERT_EQ(packed, by_terms) << "modulation";
    }
}
