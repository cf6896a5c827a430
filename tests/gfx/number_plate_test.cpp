/*
 * Draws numbers on square plates with digit fonts made up for the test and looks at single texels
 * of the result. A plate comes as a chain of RGBA mip levels, in which ink has the foreground
 * colour with alpha 255 and paper the background colour with alpha 0. The two digit fonts are
 * globals that build_number_plate draws from, so a test fills them first and the fixture restores
 * them afterwards.
 */
#include "gfx/font.h"
#include "gfx/image.h"
#include "gfx/number_plate.h"
#include "core/memory.h"
#include "font_pictures.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

const unsigned char BLACK[3] = {0, 0, 0};
const unsigned char BACKGROUND[3] = {200, 100, 50};
const unsigned char FOREGROUND[3] = {10, 20, 30};
const int PLATE = NUMBER_PLATE_SIZE;
const int MIDDLE_ROW = PLATE / 2;

// Digit fonts cut from made-up pictures of black digits, cells of equal
// width; the test owns the pixels and puts the fonts back afterwards.
class number_plates : public testing::Test {
protected:
    void SetUp() override {
        saved_normal = number_font;
        saved_condensed = condensed_number_font;
        clear_font(&number_font);
        clear_font(&condensed_number_font);
    }
    void TearDown() override {
        number_font = saved_normal;
        condensed_number_font = saved_condensed;
    }
    // The font holds a pointer into the picture's pixels, so the picture must live, and its vector
    // stay unchanged, as long as the font is drawn from.
    void load_digits(font* f, font_picture* picture, int cell_width) {
        *picture = make_font_picture("0123456789", 10, 32, cell_width, BLACK);
        cut_font_glyphs(f, picture->pixels.data(), picture->width, picture->height, "0123456789");
        f->pixels = picture->pixels.data();
    }
    // The caller owns the built chain; copying and freeing it here lets tests compare whole plates
    // by value.
    std::vector<unsigned char> plate(const char* text) {
        unsigned char* chain = build_number_plate(text, PLATE, PLATE, BACKGROUND, FOREGROUND);
        std::vector<unsigned char> out(chain, chain + 4 * get_mip_chain_pixels(PLATE, PLATE));
        free_memory(chain);
        return out;
    }
    static const unsigned char* texel(const std::vector<unsigned char>& p, int x, int y) {
        return p.data() + 4 * (y * PLATE + x);
    }
    static bool is_foreground(const unsigned char* t) {
        return memcmp(t, FOREGROUND, 3) == 0 && t[3] == 255;
    }
    static bool is_background(const unsigned char* t) {
        return memcmp(t, BACKGROUND, 3) == 0 && t[3] == 0;
    }
    static int first_ink_column(const std::vector<unsigned char>& p) {
        for (int x = 0; x < PLATE; x++)
            if (is_foreground(texel(p, x, MIDDLE_ROW)))
                return x;
        return -1;
    }
    font saved_normal, saved_condensed;
    font_picture normal_picture, condensed_picture;
};

TEST_F(number_plates, outer_ring_of_every_level_is_transparent_white) {
    // Three digits of 50 make 150 pixels, starting at column 64 - 75 = -11, so both sides are cut.
    // The condensed font is empty here, so the ink expected at column 1 has to come from the
    // normal digits.
    load_digits(&number_font, &normal_picture, 50);
    std::vector<unsigned char> p = plate("888");
    const unsigned char clear[4] = {255, 255, 255, 0};
    for (int level = 0; level < get_mip_level_count(PLATE, PLATE); level++) {
        int w = 0, h = 0;
        get_mip_level_size(PLATE, PLATE, level, &w, &h);
        const unsigned char* base = p.data() + 4 * get_mip_level_offset(PLATE, PLATE, level);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // Levels at most two texels wide or high are all ring, so nothing of them is
                // skipped.
                if (y != 0 && y != h - 1 && x != 0 && x != w - 1)
                    continue;
                SCOPED_TRACE(testing::Message() << "level " << level << " at " << x << "," << y);
                ASSERT_EQ(memcmp(base + 4 * (y * w + x), clear, 4), 0);
            }
    }
    // Just inside the ring, the clipped number reaches the edge.
    EXPECT_TRUE(is_foreground(texel(p, 1, MIDDLE_ROW)));
}

TEST_F(number_plates, ink_takes_the_foreground_and_paper_the_background) {
    load_digits(&number_font, &normal_picture, 16);
    std::vector<unsigned char> p = plate("7");
    // One 16-pixel digit centred: its cell spans columns 56..71, ink 57..70.
    EXPECT_TRUE(is_foreground(texel(p, 57, MIDDLE_ROW)));
    EXPECT_TRUE(is_foreground(texel(p, 70, MIDDLE_ROW)));
    EXPECT_TRUE(is_background(texel(p, 56, MIDDLE_ROW)));
    EXPECT_TRUE(is_background(texel(p, 71, MIDDLE_ROW)));
    EXPECT_TRUE(is_background(texel(p, 64, 20)));
}

// Grey ink of 153 lies 60% of the way from the foreground to the
// background: 25 - 25 * 153 / 255 is exactly 10, not just below it.
TEST_F(number_plates, grey_ink_maps_between_the_plate_colours) {
    const unsigned char grey[3] = {153, 153, 153};
    normal_picture = make_font_picture("0123456789", 10, 32, 16, grey);
    cut_font_glyphs(&number_font, normal_picture.pixels.data(), normal_picture.width,
                    normal_picture.height, "0123456789");
    number_font.pixels = normal_picture.pixels.data();
    const unsigned char background[3] = {0, 0, 0}, foreground[3] = {25, 45, 50};
    unsigned char* chain = build_number_plate("7", PLATE, PLATE, background, foreground);
    const unsigned char* ink = chain + 4 * (MIDDLE_ROW * PLATE + 60);
    // On black, each channel is the foreground times 1 - 0.6: 25 gives 10, 45 gives 18 and 50
    // gives 20.
    EXPECT_EQ(int(ink[0]), 10);
    EXPECT_EQ(int(ink[1]), 18);
    EXPECT_EQ(int(ink[2]), 20);
    free_memory(chain);
}

TEST_F(number_plates, wide_numbers_use_the_condensed_digits) {
    load_digits(&number_font, &normal_picture, 54);           // "123" is 162 > 144 pixels
    load_digits(&condensed_number_font, &condensed_picture, 30);
    // Three condensed digits are 90 wide and start at 64 - 45 = 19; the ink begins one column
    // further in, at 20.
    EXPECT_EQ(first_ink_column(plate("123")), 64 - 45 + 1);
    // 2 x 70 = 140 pixels stays in the normal digits, cut at both edges.
    clear_font(&number_font);
    load_digits(&number_font, &normal_picture, 70);
    std::vector<unsigned char> p = plate("12");
    // The number starts at 64 - 70 = -6, but column 0 belongs to the ring, so ink first shows at 1
    // and last at PLATE - 2.
    EXPECT_EQ(first_ink_column(p), 1);
    EXPECT_TRUE(is_foreground(texel(p, PLATE - 2, MIDDLE_ROW)));
}

TEST_F(number_plates, without_digit_fonts_the_plate_is_clear_background) {
    std::vector<unsigned char> p = plate("42");
    // SetUp has emptied both fonts; the loops leave out the ring, which is white.
    for (int y = 1; y < PLATE - 1; y++)
        for (int x = 1; x < PLATE - 1; x++)
            ASSERT_TRUE(is_background(texel(p, x, y))) << x << "," << y;
}

// The escape sequence is dropped whole: keeping its digits 3 and 1 would draw 1231 instead of 12.
TEST_F(number_plates, characters_other_than_digits_add_nothing) {
    load_digits(&number_font, &normal_picture, 20);
    EXPECT_EQ(plate("1a2\033[31m"), plate("12"));
}

}  // namespace
