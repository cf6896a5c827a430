/*
 * These tests pin down the exact bytes that the picture readers and the mip builders produce. The
 * mip tests work on small arrays in memory, while most reader tests write a tiny file into a test
 * folder, read it back through a stream or path, and compare channel values worked out by hand. A
 * successful colour read yields a buffer holding the full-size picture followed by its smaller
 * levels, so buffer sizes come from get_mip_chain_pixels. Buffers handed out by the readers belong
 * to the caller and go back through free_memory.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/memory.h"
#include "core/stream.h"
#include "gfx/image.h"
#include "gfx_fixtures.h"
#include "tests/support/test_support.h"

namespace {

// Reads a picture file through read_rgb_image; the pixels are copied out so
// that every test frees what it was given.
struct read_result {
    // ok starts at 0, so a file that could not be opened looks to the test like a refused picture.
    int ok = 0, width = 0, height = 0;
    std::vector<unsigned char> pixels;   // the whole chain
};

// Reports a failed open with EXPECT_TRUE and a plain return, because the ASSERT macros of gtest
// only work in functions that return void.
read_result read_rgb_file(const std::string& path) {
    read_result r;
    stream* s = open_stream(path.c_str(), "rb");
    EXPECT_TRUE(s) << path;
    if (!s) return r;
    unsigned char* pixels = 0;
    r.ok = read_rgb_image(s, &pixels, &r.width, &r.height);
    close_stream(s);
    if (r.ok) {
        // The size counts the whole chain at 3 bytes per pixel; a 2 x 2 picture gives (4 + 1) * 3
        // = 15 bytes.
        r.pixels.assign(pixels, pixels + get_mip_chain_pixels(r.width, r.height) * 3);
        free_memory(pixels);
    }
    return r;
}

// n is the number of bytes per pixel wanted in the output, which may differ from the number of
// channels stored in the file.
read_result read_t6t7_file(const std::string& path, int n) {
    read_result r;
    stream* s = open_stream(path.c_str(), "rb");
    EXPECT_TRUE(s) << path;
    if (!s) return r;
    char word[16];
    unsigned char* pixels = 0;
    // The order matters: read_image_word must take the leading word off the stream first, since
    // read_t6t7 is handed that word and goes on from there. The && skips the second call when no
    // word could be read.
    r.ok = read_image_word(s, word) && read_t6t7(word, s, &pixels, &r.width, &r.height, n);
    close_stream(s);
    if (r.ok) {
        r.pixels.assign(pixels, pixels + get_mip_chain_pixels(r.width, r.height) * n);
        free_memory(pixels);
    }
    return r;
}

TEST(mip_chain, layout_of_odd_sizes) {
    struct size_case { int w, h; size_t pixels; int levels; };
    // Each side is halved rounding down but never below 1, until both are 1. So 5 x 5 goes to 2 x
    // 2 and 1 x 1, which is 25 + 4 + 1 pixels in 3 levels, and 4 x 1 goes to 2 x 1 and 1 x 1.
    const size_case CASES[] = {
        {1, 1, 1, 1}, {3, 2, 7, 2}, {4, 1, 7, 3}, {8, 2, 16 + 4 + 2 + 1, 4}, {5, 5, 25 + 4 + 1, 3},
    };
    for (const size_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(get_mip_chain_pixels(c.w, c.h), c.pixels);
        EXPECT_EQ(get_mip_level_count(c.w, c.h), c.levels);
    }
    // Offsets count pixels, not bytes: level 2 of 8 x 2 starts after the 8 x 2 and 4 x 1 levels.
    EXPECT_EQ(get_mip_level_offset(8, 2, 2), 16u + 4u);
    int w, h;
    get_mip_level_size(8, 2, 2, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
}

TEST(mip_chain, rgb_three_by_two_drops_the_third_column) {
    unsigned char chain[7 * 3] = {
        10, 20, 30, 30, 40, 50, 200, 200, 200,   // top row
        50, 60, 70, 70, 80, 90, 200, 200, 200,   // bottom row
    };
    build_mips_rgb(chain, 3, 2);
    // Byte 18 follows the six source pixels. Red is (10 + 30 + 50 + 70) / 4 = 40; letting the 200s
    // of the third column in would raise it.
    EXPECT_EQ(chain[18], 40);
    EXPECT_EQ(chain[19], 50);
    EXPECT_EQ(chain[20], 60);
}

TEST(mip_chain, rgba_alpha_weighting) {
    const unsigned char RED_AND_CLEAR_BLUE[16] = {255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0};
    const unsigned char CLEAR[16] = {100, 0, 0, 0, 0, 100, 0, 0, 0, 0, 100, 0, 101, 101, 101, 0};
    struct alpha_case {
        const char* name;
        const unsigned char* texels;
        int flags;
        unsigned char expect[4];
    };
    // Colour is weighted by alpha, so the one opaque red texel decides it alone, while alpha
    // itself is the plain mean, 255 / 4 cut to 63. With all weights zero the colour falls back to
    // a plain mean: (100 + 0 + 0 + 101) / 4 gives 50.
    const alpha_case CASES[] = {
        {"transparent texels lend no colour", RED_AND_CLEAR_BLUE, 0, {255, 0, 0, 63}},
        {"maximum alpha", RED_AND_CLEAR_BLUE, MIP_MAX_ALPHA, {255, 0, 0, 255}},
        {"fully transparent texels are plainly averaged", CLEAR, 0, {50, 50, 50, 0}},
    };
    for (const alpha_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Room for four source texels plus the single 1 x 1 texel that build_mips writes behind
        // them, at byte 16.
        unsigned char chain[20];
        memcpy(chain, c.texels, 16);
        build_mips(chain, 2, 2, 4, c.flags);
        EXPECT_EQ(std::vector<unsigned char>(chain + 16, chain + 20), std::vector<unsigned char>(c.expect, c.expect + 4));
    }
    // A one-pixel-high strip pairs its texels the same way.
    unsigned char strip[12] = {255, 0, 0, 255, 0, 0, 255, 0};
    build_mips(strip, 2, 1, 4, 0);
    EXPECT_EQ(strip[8], 255);
    EXPECT_EQ(strip[10], 0);
    // Only two texels are averaged here, so alpha is 255 / 2 cut to 127, not a quarter of 255.
    EXPECT_EQ(strip[11], 127);
}

TEST(t6t7, predictive_decoding) {
    std::string folder = make_test_folder("t6t7");
    // Each residual is added to a prediction: the left pixel in the top row, the one above in the
    // first column, and left + above - upper left elsewhere. The last red is 11 + 15 - 10 + 0 =
    // 16.
    write_whole_file(folder + "a.t6", make_t6t7("T6", 2, 2, {10, 20, 30, 5, 5, 5, 1, 1, 1, 0, 0, 0}));
    read_result r = read_rgb_file(folder + "a.t6");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(std::vector<unsigned char>(r.pixels.begin(), r.pixels.begin() + 12),
              (std::vector<unsigned char>{10, 20, 30, 15, 25, 35, 11, 21, 31, 16, 26, 36}));

    // Read with 4 bytes per pixel the missing channel stays 0; a T7 read
    // with 3 loses its fourth channel.
    r = read_t6t7_file(folder + "a.t6", 4);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::vector<unsigned char>(r.pixels.begin() + 12, r.pixels.begin() + 16),
              (std::vector<unsigned char>{16, 26, 36, 0}));
    write_whole_file(folder + "b.t7", make_t6t7("T7", 2, 1, {1, 2, 3, 4, 1, 1, 1, 1}));
    r = read_t6t7_file(folder + "b.t7", 3);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::vector<unsigned char>(r.pixels.begin(), r.pixels.begin() + 6),
              (std::vector<unsigned char>{1, 2, 3, 2, 3, 4}));

    // The predictor is clamped before the residual wraps modulo 256.
    unsigned char residuals[12] = {200, 0, 0, 100, 0, 0, 100, 0, 0, 0, 0, 0};
    unsigned char out[12];
    decode_t6t7_pixels(residuals, 3, 2, 2, out, 3);
    EXPECT_EQ(out[3], (200 + 100) % 256);   // left 200 + 100 wraps to 44
    EXPECT_EQ(out[6], (200 + 100) % 256);   // above 200 + 100 wraps to 44
    // Without the clamp the prediction of -112 would wrap to 144.
    EXPECT_EQ(out[9], 0);                   // 44 + 44 - 200 clamps to 0

    std::vector<unsigned char> zeros(4 * 3 * 3, 0);
    write_whole_file(folder + "z.t7", make_t6t7("T7", 3, 3, zeros));
    r = read_t6t7_file(folder + "z.t7", 4);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.pixels, std::vector<unsigned char>(r.pixels.size(), 0));
}

TEST(t6t7, comment_line_between_the_sides) {
    std::string folder = make_test_folder("t6-comment");
    // The residuals start right after the newline that ends the height. The second pixel lies
    // below the first, so it is predicted from above: 1 + 1, 2 + 1, 3 + 1.
    write_whole_file(folder + "c.t6", std::string("T6\n# made by hand\n1\n# tall\n  2\n") + "\x01\x02\x03\x01\x01\x01");
    read_result r = read_rgb_file(folder + "c.t6");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 1);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(std::vector<unsigned char>(r.pixels.begin(), r.pixels.begin() + 6),
              (std::vector<unsigned char>{1, 2, 3, 2, 3, 4}));
}

TEST(netpbm, samples_are_scaled_by_the_maximum) {
    std::string folder = make_test_folder("ppm");
    write_whole_file(folder + "a.ppm", "P3\n# comment\n1 1\n15\n15 0 # half\n 7\n");
    // The explicit length 3 keeps the zero sample, which would otherwise end the string early.
    write_whole_file(folder + "b.ppm", std::string("P6 1 1 15\n") + std::string("\x0f\x00\x07", 3));
    for (const char* name : {"a.ppm", "b.ppm"}) {
        SCOPED_TRACE(name);
        read_result r = read_rgb_file(folder + name);
        ASSERT_TRUE(r.ok);
        // The text and binary forms must agree: 15 of 15 becomes 255 and 7 becomes 7 * 255 / 15 =
        // 119.
        EXPECT_EQ(std::vector<unsigned char>(r.pixels.begin(), r.pixels.begin() + 3),
                  (std::vector<unsigned char>{255, 0, 7 * 255 / 15}));
    }
    write_whole_file(folder + "g.pgm", std::string("P5\n2 1\n255\n") + "\x10\x20");
    stream* s = open_stream((folder + "g.pgm").c_str(), "rb");
    ASSERT_TRUE(s);
    unsigned char* gray = 0;
    int w = 0, h = 0;
    // Gray pictures come back with one byte per pixel, so gray[1] is the second pixel.
    ASSERT_TRUE(read_pgm(s, &gray, &w, &h));
    close_stream(s);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(gray[0], 0x10);
    EXPECT_EQ(gray[1], 0x20);
    free_memory(gray);
}

TEST(picture_readers, refuse_bad_headers_and_short_files) {
    struct bad_case { const char* name; std::string bytes; };
    const bad_case CASES[] = {
        {"T6 short of its residuals", make_t6t7("T6", 2, 2, {1, 2, 3, 4, 5})},
        {"T6 zero width", make_t6t7("T6", 0, 2, {})},
        {"T6 side past the limit", make_t6t7("T7", 16385, 1, {})},
        {"T6 huge side", std::string("T6 99999999999 1\n")},
        {"T6 negative height", std::string("T6 2 -2\n")},
        {"T6 height missing", std::string("T6 2\n")},
        {"P6 short of its samples", std::string("P6 2 2 255\n") + "abcdefghi"},
        {"P6 maximum 0", std::string("P6 1 1 0\nabc")},
        {"P3 sample missing", std::string("P3 1 1 255\n1 2\n")},
        {"unknown word", std::string("P7 1 1 255\nabc")},
        {"empty file", std::string("")},
    };
    std::string folder = make_test_folder("bad-pictures");
    for (const bad_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // All cases reuse one file name, so the stream is closed before the next round overwrites
        // the file.
        write_whole_file(folder + "bad", c.bytes);
        stream* s = open_stream((folder + "bad").c_str(), "rb");
        ASSERT_TRUE(s);
        unsigned char* pixels = 0;
        // -7 is a side no reader would report, so finding it afterwards shows that a refused
        // picture left the width untouched.
        int w = -7, h = -7;
        EXPECT_EQ(read_rgb_image(s, &pixels, &w, &h), 0);
        close_stream(s);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(w, -7);
    }
}

TEST(picture_readers, rgba_front_end_widens_png_and_reads_t7) {
    std::string folder = make_test_folder("rgba-reader");
    // The 1 x 1 level averages both pixels and rounds down: (1 + 4) / 2 = 2, (2 + 5) / 2 = 3, (3 +
    // 6) / 2 = 4.
    write_rgb_png(folder + "p.png", 2, 1, 3, {1, 2, 3, 4, 5, 6});
    write_whole_file(folder + "q.t7", make_t6t7("T7", 1, 1, {9, 8, 7, 6}));
    write_whole_file(folder + "r.t6", make_t6t7("T6", 1, 1, {9, 8, 7}));
    unsigned char* pixels = 0;
    int w = 0, h = 0;
    ASSERT_TRUE(read_rgba_image((folder + "p.png").c_str(), &pixels, &w, &h));
    // Every level of the chain is widened, the 1 x 1 level included.
    EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 12),
              (std::vector<unsigned char>{1, 2, 3, 255, 4, 5, 6, 255, 2, 3, 4, 255}));
    free_memory(pixels);
    ASSERT_TRUE(read_rgba_image((folder + "q.t7").c_str(), &pixels, &w, &h));
    EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + 4), (std::vector<unsigned char>{9, 8, 7, 6}));
    free_memory(pixels);
    ASSERT_TRUE(read_rgba_image((folder + "r.t6").c_str(), &pixels, &w, &h));
    // Unlike the PNG, whose added alpha is 255, a T6 picture gets 0 in the channel it lacks.
    EXPECT_EQ(pixels[3], 0);
    free_memory(pixels);
    // pixels still holds the address freed just above, so after this failed read it must be
    // neither read nor freed.
    EXPECT_EQ(read_rgba_image((folder + "missing.png").c_str(), &pixels, &w, &h), 0);
}

}  // namespace
