/*
 * Writes small PNG pictures with chosen colour types, depths, layouts and damage, then reads them
 * back and compares samples. read_png gives 8-bit RGB or RGBA with the mip levels behind the
 * picture, steered by tags in the info text; the gray16 readers give 16-bit gray, either whole or
 * row by row. The row reader has an order to keep: open, read the rows, then close, and the result
 * of closing tells whether the picture was read whole. Buffers from the whole-picture readers are
 * released with free_memory.
 */
#include <gtest/gtest.h>

#include <png.h>
#include <string.h>

#include <vector>

#include "core/memory.h"
#include "core/message_log.h"
#include "gfx/image.h"
#include "gfx/png_image.h"
#include "gfx_fixtures.h"
#include "tests/support/test_support.h"

namespace {

struct png_read {
    int ok = 0, width = 0, height = 0, n = 0;
    std::vector<unsigned char> chain;
    std::string info;
    int has_info = 0;
};

// Both pointers start as null because they are released after a failed read too. has_info keeps a
// missing info text apart from an empty one, which look alike in r.info.
png_read read_png_file(const std::string& path) {
    png_read r;
    unsigned char* pixels = 0;
    char* info = 0;
    r.ok = read_png(path.c_str(), &pixels, &r.width, &r.height, &r.n, &info);
    if (r.ok) {
        r.chain.assign(pixels, pixels + get_mip_chain_pixels(r.width, r.height) * r.n);
        r.has_info = info != 0;
        r.info = info ? info : "";
    }
    free_memory(pixels);
    free_memory(info);
    return r;
}

TEST(png, colour_types_become_rgb_or_rgba) {
    std::string folder = make_test_folder("png-types");
    png_fixture gray;
    gray.colour_type = PNG_COLOR_TYPE_GRAY;
    gray.width = 2;
    gray.rows = {0x40, 0x80};
    png_fixture keyed = gray;
    // One gray value is declared transparent; the first pixel has it and gets alpha 0, so the
    // picture gains a fourth channel.
    keyed.gray_transparent = 0x40;
    png_fixture deep;
    deep.colour_type = PNG_COLOR_TYPE_RGB;
    deep.bit_depth = 16;
    // PNG stores the high byte of a 16-bit sample first, and the 8-bit result is that byte: 0x1234
    // becomes 0x12.
    deep.rows = {0x12, 0x34, 0xab, 0xcd, 0xff, 0x00};
    png_fixture palette;
    palette.colour_type = PNG_COLOR_TYPE_PALETTE;
    palette.palette = {10, 20, 30, 40, 50, 60};
    // The one transparency entry belongs to palette entry 0, which the picture's only pixel uses.
    palette.transparency = {128};
    palette.rows = {0};
    struct type_case {
        const char* name;
        const png_fixture* picture;
        int n;
        std::vector<unsigned char> first_pixel;
    };
    const type_case CASES[] = {
        {"gray as RGB", &gray, 3, {0x40, 0x40, 0x40}},
        {"gray with a transparency chunk as RGBA", &keyed, 4, {0x40, 0x40, 0x40, 0}},
        {"16-bit RGB as 8-bit RGB", &deep, 3, {0x12, 0xab, 0xff}},
        {"palette with transparency as RGBA", &palette, 4, {10, 20, 30, 128}},
    };
    for (const type_case& c : CASES) {
        SCOPED_TRACE(c.name);
        write_png_fixture(folder + "t.png", *c.picture);
        png_read r = read_png_file(folder + "t.png");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.n, c.n);
        EXPECT_EQ(std::vector<unsigned char>(r.chain.begin(), r.chain.begin() + c.n), c.first_pixel);
        EXPECT_FALSE(r.has_info);
    }
}

TEST(png, info_text_is_chunks_then_side_file) {
    std::string folder = make_test_folder("png-info");
    png_fixture p;
    p.width = 2;
    p.height = 2;
    p.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    // Two opaque red texels and two transparent blue ones.
    p.rows = {255, 0, 0, 255, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0};
    p.texts_before = {"a"};
    p.texts_after = {"b"};
    // The side file has the picture's name with .info appended. Its text comes last, after the
    // chunks from both before and after the image data.
    write_whole_file(folder + "t.png.info", "[mip_max_alpha]");
    for (int international : {0, 1}) {
        SCOPED_TRACE(international ? "iTXt chunks" : "tEXt chunks");
        p.international_texts = international;
        write_png_fixture(folder + "t.png", p);
        png_read r = read_png_file(folder + "t.png");
        ASSERT_TRUE(r.ok);
        // The check below starts at byte 16, behind the four RGBA texels of the 2x2 level; a plain
        // average of those would have about half the alpha and half blue.
        EXPECT_EQ(r.info, "ab[mip_max_alpha]");
        // The tag steers the mip levels: the largest alpha is kept.
        EXPECT_EQ(std::vector<unsigned char>(r.chain.begin() + 16, r.chain.end()),
                  (std::vector<unsigned char>{255, 0, 0, 255}));
    }
}

TEST(png, custom_mip_layout) {
    std::string folder = make_test_folder("png-custom");
    // Each texel holds its own position, so the test can see where every
    // level came from.
    auto make_picture = [](int w, int h) {
        std::vector<unsigned char> rgba;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) rgba.insert(rgba.end(), {(unsigned char)x, (unsigned char)y, 7, 255});
        return rgba;
    };
    // Of the 12 rows the upper 8 are level 0 and the 4 below hold the smaller levels, so the
    // reader reports a height of 8.
    write_rgb_png(folder + "c.png", 8, 12, 4, make_picture(8, 12));
    write_whole_file(folder + "c.png.info", "[mip_custom]");
    png_read r = read_png_file(folder + "c.png");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, 8);
    EXPECT_EQ(r.height, 8);
    struct level_case { int level, column, row; };
    // Level 1 takes 4x4 texels at the left of row 8, level 2 lies to its right at column 4, and
    // level 3 below that at row 8 + 2 = 10.
    const level_case LEVELS[] = {{1, 0, 8}, {2, 4, 8}, {3, 4, 10}};
    for (const level_case& l : LEVELS) {
        SCOPED_TRACE("level " + std::to_string(l.level));
        int lw, lh;
        get_mip_level_size(8, 8, l.level, &lw, &lh);
        const unsigned char* level = r.chain.data() + get_mip_level_offset(8, 8, l.level) * 4;
        for (int y = 0; y < lh; y++)
            for (int x = 0; x < lw; x++) {
                EXPECT_EQ(level[(y * lw + x) * 4 + 0], l.column + x);
                EXPECT_EQ(level[(y * lw + x) * 4 + 1], l.row + y);
            }
    }

    clear_message_ring();
    write_rgb_png(folder + "d.png", 8, 10, 4, make_picture(8, 10));
    // Ten rows are not 8 plus half of 8: the tag is refused with a warning and the picture keeps
    // all its rows.
    write_whole_file(folder + "d.png.info", "[mip_custom]");
    r = read_png_file(folder + "d.png");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.height, 10);
    EXPECT_TRUE(has_logged("Warning: Invalid height for custom MIP map in '" + folder + "d.png'"));
}

TEST(png, custom_layout_of_a_one_pixel_wide_picture_stays_inside) {
    // The cursor would move right past a one-pixel-wide picture.
    unsigned char picture[1 * 6 * 3];
    for (int i = 0; i < 18; i++) picture[i] = (unsigned char)(i * 10);
    unsigned char chain[(4 + 2 + 1) * 3];
    // Rows 0 to 3 fill level 0, 12 bytes. Rows 4 and 5 go to bytes 12 to 17 as level 1, starting
    // with 120 and 150, and level 2 at byte 18 is their average, 135.
    copy_custom_mip_levels(picture, 1, 4, 3, chain);
    EXPECT_EQ(chain[12], 120);   // level 1 from row 4
    EXPECT_EQ(chain[18], (chain[12] + chain[15]) / 2);   // level 2 computed
}

TEST(png, gray16_round_trip_and_widening) {
    std::string folder = make_test_folder("png-gray16");
    // 0x1234 and 0xfedc would show swapped bytes, 0 and 0xffff a range cut at its ends.
    const unsigned short SAMPLES[6] = {0, 1, 0x1234, 0x8000, 0xfedc, 0xffff};
    ASSERT_EQ(write_png_gray16((folder + "h.png").c_str(), SAMPLES, 3, 2), 1);
    unsigned short* samples = 0;
    int w = 0, h = 0;
    ASSERT_TRUE(read_png_gray16((folder + "h.png").c_str(), &samples, &w, &h));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(std::vector<unsigned short>(samples, samples + 6), std::vector<unsigned short>(SAMPLES, SAMPLES + 6));
    free_memory(samples);

    png_fixture gray8;
    gray8.colour_type = PNG_COLOR_TYPE_GRAY;
    gray8.width = 3;
    // An 8-bit sample is widened by repeating its byte, the same as times 257, so 0xff reaches the
    // full 0xffff.
    gray8.rows = {0x80, 0x01, 0xff};
    write_png_fixture(folder + "g.png", gray8);
    ASSERT_TRUE(read_png_gray16((folder + "g.png").c_str(), &samples, &w, &h));
    EXPECT_EQ(std::vector<unsigned short>(samples, samples + 3), (std::vector<unsigned short>{0x8080, 0x0101, 0xffff}));
    free_memory(samples);

    png_fixture palette;
    palette.colour_type = PNG_COLOR_TYPE_PALETTE;
    palette.width = 2;
    palette.palette = {0, 0, 0, 255, 255, 255};
    palette.rows = {1, 0};
    // A transparency entry adds alpha on expansion, which must not reach the samples.
    for (const std::vector<unsigned char>& transparency : {std::vector<unsigned char>{}, std::vector<unsigned char>{0}}) {
        SCOPED_TRACE(transparency.empty() ? "opaque palette" : "palette with transparency");
        palette.transparency = transparency;
        write_png_fixture(folder + "p.png", palette);
        ASSERT_TRUE(read_png_gray16((folder + "p.png").c_str(), &samples, &w, &h));
        EXPECT_EQ(w, 2);
        EXPECT_EQ(std::vector<unsigned short>(samples, samples + 2), (std::vector<unsigned short>{0xffff, 0}));
        free_memory(samples);
    }
}

// Every row the row reader hands out, in order, and whether it closed well.
struct gray16_rows_read {
    int opened = 0, width = 0, height = 0, closed = 0;
    std::vector<unsigned short> samples;
    int rows_after_the_last = 0;   // rows still handed out once all were read
};

// Each row is copied before the next is asked for. A null row ends the loop early, and one more
// read afterwards shows whether the reader stays at its end. Once opened, the reader is closed on
// either way out of the loop.
gray16_rows_read read_gray16_rows(const std::string& path) {
    gray16_rows_read r;
    png_gray16_rows* rows = open_png_gray16_rows(path.c_str(), &r.width, &r.height);
    r.opened = rows != 0;
    if (!rows) return r;
    for (int y = 0; y < r.height; y++) {
        const unsigned short* row = read_png_gray16_row(rows);
        if (!row) break;
        r.samples.insert(r.samples.end(), row, row + r.width);
    }
    r.rows_after_the_last = read_png_gray16_row(rows) != 0;
    r.closed = close_png_gray16_rows(rows);
    return r;
}

TEST(png, gray16_rows_come_in_order_from_every_layout) {
    std::string folder = make_test_folder("png-gray16-rows");
    const int W = 5, H = 9;   // more rows than the first interlace passes cover
    std::vector<unsigned short> wide(W * H);
    std::vector<unsigned char> big_endian, narrow;
    for (int i = 0; i < W * H; i++) {
        // With i up to 44 the values reach 63939, and 220 in the narrow picture, so neither wraps
        // and all samples of a picture differ; a misplaced row or pixel would show.
        wide[i] = (unsigned short)(i * 1453 + 7);
        big_endian.push_back((unsigned char)(wide[i] >> 8));
        big_endian.push_back((unsigned char)(wide[i] & 255));
        narrow.push_back((unsigned char)(i * 5));
    }
    std::vector<unsigned short> widened;
    for (unsigned char v : narrow) widened.push_back((unsigned short)(v * 257));
    // expect is a reference, so both vectors have to outlive the table.
    struct layout_case { const char* name; int bit_depth, interlaced; const std::vector<unsigned short>& expect; };
    const layout_case CASES[] = {
        {"16-bit", 16, 0, wide}, {"16-bit interlaced", 16, 1, wide},
        {"8-bit", 8, 0, widened}, {"8-bit interlaced", 8, 1, widened},
    };
    for (const layout_case& c : CASES) {
        SCOPED_TRACE(c.name);
        png_fixture picture;
        picture.colour_type = PNG_COLOR_TYPE_GRAY;
        picture.bit_depth = c.bit_depth;
        picture.width = W;
        picture.height = H;
        picture.interlaced = c.interlaced;
        picture.rows = c.bit_depth == 16 ? big_endian : narrow;
        write_png_fixture(folder + "r.png", picture);
        gray16_rows_read r = read_gray16_rows(folder + "r.png");
        ASSERT_TRUE(r.opened);
        EXPECT_EQ(r.width, W);
        EXPECT_EQ(r.height, H);
        EXPECT_EQ(r.samples, c.expect);
        EXPECT_EQ(r.rows_after_the_last, 0);
        EXPECT_EQ(r.closed, 1);
        // The whole-picture reader gives the same samples.
        unsigned short* samples = 0;
        int w = 0, h = 0;
        ASSERT_TRUE(read_png_gray16((folder + "r.png").c_str(), &samples, &w, &h));
        EXPECT_EQ(std::vector<unsigned short>(samples, samples + w * h), c.expect);
        free_memory(samples);
    }
}

TEST(png, gray16_rows_of_a_damaged_picture_never_close_well) {
    std::string folder = make_test_folder("png-gray16-rows-damaged");
    std::vector<unsigned short> noise(64 * 64);
    std::vector<unsigned char> bytes = make_noise(noise.size(), 3);
    // Noise hardly compresses, so there is enough image data for the middle of the file to lie
    // inside it, where one case cuts and another changes a byte.
    for (size_t i = 0; i < noise.size(); i++) noise[i] = (unsigned short)(bytes[i] * 251 + i);
    ASSERT_EQ(write_png_gray16((folder + "whole.png").c_str(), noise.data(), 64, 64), 1);
    std::string whole = read_whole_file(folder + "whole.png");
    std::string flipped = whole;
    flipped[whole.size() / 2] = (char)(flipped[whole.size() / 2] ^ 0x55);
    struct damage_case { const char* name; std::string bytes; int opens; };
    // The signature and header chunk take the first 8 + 25 = 33 bytes, so only the cut at 20 keeps
    // the reader from opening. The end chunk is the last 12 bytes; without it the rows can all be
    // there, yet closing must still report 0.
    const damage_case CASES[] = {
        {"cut inside the image data", whole.substr(0, whole.size() / 2), 1},
        {"cut before the end chunk", whole.substr(0, whole.size() - 12), 1},
        {"a byte of the image data changed", flipped, 1},
        {"cut inside the header", whole.substr(0, 20), 0},
    };
    for (const damage_case& c : CASES) {
        SCOPED_TRACE(c.name);
        write_whole_file(folder + "bad.png", c.bytes);
        gray16_rows_read r = read_gray16_rows(folder + "bad.png");
        EXPECT_EQ(r.opened, c.opens);
        EXPECT_EQ(r.closed, 0);
        EXPECT_EQ(r.rows_after_the_last, 0);
    }
    // Closing before every row was read is no whole read either.
    int w = 0, h = 0;
    // The file is whole and the row read is good; the 63 unread rows alone make closing report 0.
    png_gray16_rows* rows = open_png_gray16_rows((folder + "whole.png").c_str(), &w, &h);
    ASSERT_TRUE(rows);
    EXPECT_TRUE(read_png_gray16_row(rows));
    EXPECT_EQ(close_png_gray16_rows(rows), 0);
}

TEST(png, rgb_writer_turns_bottom_up_rows_over) {
    std::string folder = make_test_folder("png-rgb");
    const unsigned char BOTTOM_UP[6] = {1, 2, 3, 4, 5, 6};   // the bottom row first
    // PNG stores the top row first and read_png returns rows in that order, so the row handed over
    // last comes back first.
    ASSERT_EQ(write_png_rgb((folder + "s.png").c_str(), BOTTOM_UP, 1, 2), 1);
    png_read r = read_png_file(folder + "s.png");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(std::vector<unsigned char>(r.chain.begin(), r.chain.begin() + 6),
              (std::vector<unsigned char>{4, 5, 6, 1, 2, 3}));
}

TEST(png, damaged_files_and_failed_writes) {
    std::string folder = make_test_folder("png-damaged");
    write_rgb_png(folder + "whole.png", 16, 16, 3, make_noise(16 * 16 * 3, 1));
    std::string whole = read_whole_file(folder + "whole.png");
    struct damage_case { const char* name; std::string bytes; };
    // Both readers must refuse every one of these, even the file that lacks only its end chunk and
    // so still has all its pixels.
    const damage_case CASES[] = {
        {"cut inside the image data", whole.substr(0, whole.size() / 2)},
        {"cut before the end chunk", whole.substr(0, whole.size() - 12)},
        {"cut inside the header", whole.substr(0, 20)},
        {"signature only", whole.substr(0, 8)},
        {"not a PNG", std::string("P6 1 1 255\nabc")},
    };
    for (const damage_case& c : CASES) {
        SCOPED_TRACE(c.name);
        write_whole_file(folder + "bad.png", c.bytes);
        EXPECT_FALSE(read_png_file(folder + "bad.png").ok);
        unsigned short* samples = 0;
        int w, h;
        EXPECT_EQ(read_png_gray16((folder + "bad.png").c_str(), &samples, &w, &h), 0);
    }
    // A device that takes no bytes: the write must not be reported as done.
    const unsigned short SAMPLE = 7;
    // On Linux a write to /dev/full fails for lack of space. A single pixel may sit in an output
    // buffer until that is flushed or closed, so the failure can show as late as that; the noise
    // picture below is large enough to fail sooner.
    EXPECT_EQ(write_png_gray16("/dev/full", &SAMPLE, 1, 1), 0);
    std::vector<unsigned char> big = make_noise(64 * 64 * 3, 2);
    EXPECT_EQ(write_png_rgb("/dev/full", big.data(), 64, 64), 0);
}

}  // namespace
