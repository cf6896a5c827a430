/*
 * Checks the font code from the cutting of a glyph picture to the quads that the text layout hands
 * out. The cutting tests build a picture whose cell positions are known, cut it, and compare the
 * resulting boxes and advances with those cells. The text tests run on a fixture that swaps
 * made-up advances into the global main_font, so expected widths and positions can be worked out
 * by hand in line heights. Layout results arrive through a callback, which stores them in a
 * capture object that the test reads once layout_text has returned.
 */
#include "gfx/font.h"
#include "font_pictures.h"
#include "message_capture.h"
#include "test_support.h"

#include "core/memory.h"
#include "core/message_log.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace {

// The 94 characters from '!' to '~' in code order. The space is not among them, so it gets no cell
// and its advance is checked against that of '-' instead.
const char* const PRINTABLE = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

TEST(font_cutting, printable_characters_take_their_cells_in_reading_order) {
    ASSERT_EQ(strlen(PRINTABLE), 94u);
    // With 47 cells to a row the 94 characters fill two rows, which makes character 47 the first
    // of the second row.
    font_picture picture = make_font_picture(PRINTABLE, 47, 16);
    font f;
    clear_font(&f);
    cut_font_glyphs(&f, picture.pixels.data(), picture.width, picture.height, PRINTABLE);

    // Every printable character got a cell as wide as the picture made it.
    for (int i = 0; i < 94; i++) {
        unsigned char c = (unsigned char)PRINTABLE[i];
        SCOPED_TRACE(testing::Message() << "character " << c);
        const font_cell& cell = picture.cells[i];
        // Advances are in line heights: a cell 8 pixels wide in a row 16 pixels high advances 0.5.
        // The boxes are fractions of the whole picture, in the order left, top, right, bottom.
        EXPECT_FLOAT_EQ(f.advances[c], float(cell.right - cell.left) / picture.cell_height);
        EXPECT_FLOAT_EQ(f.glyph_boxes[c][0], float(cell.left) / picture.width);
        EXPECT_FLOAT_EQ(f.glyph_boxes[c][1], float(cell.top) / picture.height);
        EXPECT_FLOAT_EQ(f.glyph_boxes[c][2], float(cell.right) / picture.width);
        EXPECT_FLOAT_EQ(f.glyph_boxes[c][3], float(cell.top + picture.cell_height) / picture.height);
    }
    // The second cell row begins where the picture put it.
    EXPECT_GT(f.glyph_boxes[(unsigned char)PRINTABLE[47]][1], 0.0f);
    EXPECT_FLOAT_EQ(f.advances[(unsigned char)' '], f.advances[(unsigned char)'-']);
    // Character 200 is not in the list, so it keeps what clear_font gave it: two thirds of a line
    // height and an empty box.
    EXPECT_FLOAT_EQ(f.advances[200], 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(f.glyph_boxes[200][2], 0.0f);
}

TEST(font_cutting, marks_become_transparent_white_and_ink_stays) {
    font_picture picture = make_font_picture("AB", 2, 8);
    font f;
    clear_font(&f);
    cut_font_glyphs(&f, picture.pixels.data(), picture.width, picture.height, "AB");
    // Addresses the RGBA pixel at x, y, rows top-down. The cutting works in place, so the same
    // buffer that went in shows the cleaned marks afterwards.
    auto pixel = [&](int x, int y) { return picture.pixels.data() + 4 * (y * picture.width + x); };
    const unsigned char clean[4] = {255, 255, 255, 0};
    // Marks sit in the top row, at the left edge of a cell and at the right edge of the last one.
    // They must turn white as well as transparent, because filtering blends the colour of
    // neighbouring texels even where alpha is 0.
    EXPECT_EQ(memcmp(pixel(0, 0), clean, 4), 0);
    EXPECT_EQ(memcmp(pixel(picture.cells[1].left, 0), clean, 4), 0);
    EXPECT_EQ(memcmp(pixel(picture.cells[1].right, 0), clean, 4), 0);
    const unsigned char* ink = pixel(picture.cells[0].left + 1, 2);
    EXPECT_EQ(ink[3], 255);
    EXPECT_EQ(ink[0], 255);
    EXPECT_EQ(pixel(0, 3)[3], 0);   // the body of column 0 was never a mark
}

TEST(font_cutting, more_characters_than_cells_start_again_at_the_top) {
    font_picture picture = make_font_picture("abc", 3, 8);
    font f;
    clear_font(&f);
    cut_font_glyphs(&f, picture.pixels.data(), picture.width, picture.height, "abcde");
    // Three cells serve five characters by wrapping round: 'd' is number 3 and 3 % 3 is cell 0,
    // that of 'a'; 'e' gets cell 1, that of 'b'.
    EXPECT_EQ(memcmp(f.glyph_boxes[(unsigned char)'d'], f.glyph_boxes[(unsigned char)'a'], sizeof(f.glyph_boxes[(unsigned char)'a'])), 0);
    EXPECT_EQ(memcmp(f.glyph_boxes[(unsigned char)'e'], f.glyph_boxes[(unsigned char)'b'], sizeof(f.glyph_boxes[(unsigned char)'b'])), 0);
}

TEST(font_loading, a_picture_file_is_cut_and_kept_with_its_mip_chain) {
    std::string folder = make_test_folder("font_loading");
    font_picture picture = make_font_picture("AB", 2, 8);
    std::string path = folder + "letters.png";   // a raw RGBA picture under a PNG name
    write_whole_file(path, encode_t7(picture));
    font f;
    // On success the font holds a pixel buffer that the caller releases with free_memory, as is
    // done below.
    ASSERT_EQ(load_font(&f, path.c_str(), "AB"), 1);
    ASSERT_NE(f.pixels, nullptr);
    EXPECT_EQ(f.width, picture.width);
    EXPECT_EQ(f.height, 8);
    EXPECT_FLOAT_EQ(f.advances[(unsigned char)'A'], float(picture.cells[0].right) / 8);
    EXPECT_EQ(f.pixels[3], 0);   // the cleaned top-left mark
    // The level below is built from the cleaned picture: its first texel
    // averages four texels of which only the mark was opaque before cleaning.
    const unsigned char* level1 = f.pixels + 4 * picture.width * picture.height;
    EXPECT_EQ(level1[3], 0);
    free_memory(f.pixels);

    // Emptied first so that the count of 1 below can come from the failing load alone.
    clear_message_ring();
    std::string missing = folder + "missing.png";
    // The font still holds the pointer just freed and the old advances. A failed load must replace
    // both, leaving a null pointer and the default advance, so that the font can still be measured
    // with.
    EXPECT_EQ(load_font(&f, missing.c_str(), "AB"), 0);
    EXPECT_EQ(f.pixels, nullptr);
    EXPECT_FLOAT_EQ(f.advances[(unsigned char)'A'], 2.0f / 3.0f);
    EXPECT_EQ(count_logged_lines("Can't open font '" + missing + "'"), 1);
}

// Advances of a made-up main font: letters half a line height, the space a
// quarter, so tab stops lie every 2 line heights.
class text_measure : public testing::Test {
protected:
    void SetUp() override {
        // main_font is a global that get_text_width reads without being given a font, so its value
        // is put back in TearDown for the tests that follow.
        saved = main_font;
        clear_font(&main_font);
        for (int c = 'a'; c <= 'z'; c++)
            main_font.advances[c] = 0.5f;
        main_font.advances[(unsigned char)' '] = 0.25f;
    }
    void TearDown() override { main_font = saved; }
    font saved;
};

struct width_case {
    const char* name;
    const char* text;
    float width;
};

// Tab stops are 8 spaces of 0.25 apart. A tab moves on to the next stop: from 0.5 to 2, and from
// exactly 2 to 4. An escape without a bracket swallows the one character after it, so "\033cab"
// measures as "ab". The result is the widest line, and a carriage return starts a new measurement
// just as a newline does.
const width_case WIDTH_CASES[] = {
    {"plain word", "abc", 1.5f},
    {"colour escapes take no room", "\033[31mred\033[0m", 1.5f},
    {"escape without a bracket", "\033cab", 1.0f},
    {"tab from the line start", "\tx", 2.5f},
    {"tab exactly at a stop goes to the next one", "abcd\t", 4.0f},
    {"tab inside a cell", "a\tb", 2.5f},
    {"widest of two lines", "ab\nabcd", 2.0f},
    {"carriage return starts the line again", "abcd\rab", 2.0f},
    {"unterminated escape stops at the end", "ab\033[31", 1.0f},
    {"missing characters take two thirds", "A", 2.0f / 3.0f},
};

TEST_F(text_measure, widths_in_line_heights) {
    for (const width_case& c : WIDTH_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(get_text_width(c.text), c.width);
    }
}

struct escape_case {
    const char* name;
    int flags_before;
    const char* escape;
    int flags_after;
};

// Colour numbers land in the low bits, 31 giving 1 and 34 giving 4, and bright adds 8, so bright
// blue is 12. The shadow pass starts from 48 and listens to 41 and 44 in place of 31 and 34, which
// lets one string carry both colours.
const escape_case ESCAPE_CASES[] = {
    {"red", TEXT_GIVEN_COLOUR, "\033[31m", 1},
    {"bright and blue in one sequence", TEXT_GIVEN_COLOUR, "\033[1;34m", 12},
    {"normal intensity again", 12, "\033[22m", 4},
    {"reset", 1, "\033[0m", TEXT_GIVEN_COLOUR},
    {"no parameter resets", 12, "\033[m", TEXT_GIVEN_COLOUR},
    {"bright keeps the given colour", TEXT_GIVEN_COLOUR, "\033[1m", TEXT_GIVEN_COLOUR | TEXT_BRIGHT},
    {"text colour ignored in the shadow pass", 48, "\033[31m", 48},
    {"shadow colour in the shadow pass", 48, "\033[41m", 1},
    {"shadow colour ignored in the text pass", TEXT_GIVEN_COLOUR, "\033[41m", TEXT_GIVEN_COLOUR},
    {"bright shadow colour", 48 | TEXT_BRIGHT, "\033[44m", 12},
    {"other final byte changes nothing", TEXT_GIVEN_COLOUR, "\033[31K", TEXT_GIVEN_COLOUR},
    {"unknown parameter changes nothing", 3, "\033[5m", 3},
    {"unterminated sequence changes nothing", TEXT_GIVEN_COLOUR, "\033[31", TEXT_GIVEN_COLOUR},
};

TEST(text_escapes, colour_flags) {
    for (const escape_case& c : ESCAPE_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(apply_text_escape(c.escape, c.flags_before), c.flags_after);
        // The strings hold nothing but the escape, so skipping it must arrive exactly at the
        // terminating zero, also when the final letter is missing.
        EXPECT_EQ(*skip_text_escape(c.escape), 0);
    }
}

// What the layout hands to the drawing, batch by batch.
struct captured_layout {
    std::vector<int> batch_sizes;
    std::vector<float> colours;     // four per quad, of its first corner
    std::vector<float> positions;   // x, y of each quad's bottom-left corner
};

void capture_batch(const text_batch* batch, void* context) {
    captured_layout* out = (captured_layout*)context;
    out->batch_sizes.push_back(batch->count);
    for (int q = 0; q < batch->count; q++) {
        // A quad has four corners of four colour floats, hence the step of 16; its vertices are
        // four corners of x, y, z, hence 12. Floats 6 and 7 are x and y of the third corner.
        out->colours.insert(out->colours.end(), batch->colours + 16 * q, batch->colours + 16 * q + 4);
        out->positions.push_back(batch->vertices[12 * q + 6]);
        out->positions.push_back(batch->vertices[12 * q + 7]);
    }
}

TEST_F(text_measure, escapes_colour_the_quads_between_them) {
    captured_layout out;
    // The reset before "x" and the bright before "y" show that bright lightens the given colour
    // and not the red set earlier.
    layout_text(&main_font, 0.9f, 0.8f, 0.5f, 0.5f, "\033[31mred\033[0mx\033[1my", TEXT_GIVEN_COLOUR,
                capture_batch, &out);
    ASSERT_EQ(out.colours.size(), 5u * 4);
    const float red[4] = {0.75f, 0.0f, 0.0f, 0.5f};
    for (int q = 0; q < 3; q++)
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(out.colours[4 * q + k], red[k]) << "quad " << q;
    const float given[4] = {0.9f, 0.8f, 0.5f, 0.5f};
    // Bright takes 0.5 up to 0.75, while 0.9 and 0.8 stop at 1.0. Alpha stays as given.
    const float lighter[4] = {1.0f, 1.0f, 0.75f, 0.5f};
    for (int k = 0; k < 4; k++) {
        EXPECT_FLOAT_EQ(out.colours[12 + k], given[k]);
        EXPECT_FLOAT_EQ(out.colours[16 + k], lighter[k]);
    }
}

TEST_F(text_measure, lines_go_down_and_spaces_draw_nothing) {
    captured_layout out;
    layout_text(&main_font, 1, 1, 1, 1, "ab c\nd", TEXT_GIVEN_COLOUR, capture_batch, &out);
    // Six characters but four quads: the space and the newline add none. The space still advances,
    // so 'c' begins at 0.5 + 0.5 + 0.25 = 1.25.
    ASSERT_EQ(out.positions.size(), 4u * 2);
    const float expected[4][2] = {{0.0f, 0.0f}, {0.5f, 0.0f}, {1.25f, 0.0f}, {0.0f, -1.0f}};
    for (int q = 0; q < 4; q++) {
        EXPECT_FLOAT_EQ(out.positions[2 * q], expected[q][0]) << "quad " << q;
        EXPECT_FLOAT_EQ(out.positions[2 * q + 1], expected[q][1]) << "quad " << q;
    }
}

TEST_F(text_measure, long_text_is_drawn_in_full_batches) {
    std::string text(300, 'a');
    captured_layout out;
    layout_text(&main_font, 1, 1, 1, 1, text.c_str(), TEXT_GIVEN_COLOUR, capture_batch, &out);
    // A batch holds at most 256 quads, and the remaining 300 - 256 = 44 must still be handed over
    // at the end of the text.
    EXPECT_EQ(out.batch_sizes, (std::vector<int>{256, 44}));
}

TEST_F(text_measure, quad_corners_and_triangles) {
    main_font.glyph_boxes[(unsigned char)'a'][0] = 0.25f;
    main_font.glyph_boxes[(unsigned char)'a'][1] = 0.5f;
    main_font.glyph_boxes[(unsigned char)'a'][2] = 0.375f;
    main_font.glyph_boxes[(unsigned char)'a'][3] = 0.75f;
    text_batch seen;
    layout_text(&main_font, 1, 1, 1, 1, "a", TEXT_GIVEN_COLOUR,
                [](const text_batch* b, void* context) { *(text_batch*)context = *b; }, &seen);
    ASSERT_EQ(seen.count, 1);
    // Top left, top right, bottom left, bottom right.
    const float corners[4][3] = {{0, 1, 0}, {0.5f, 1, 0}, {0, 0, 0}, {0.5f, 0, 0}};
    // Texture rows run downwards while y runs upwards, so the top corners take the smaller v, 0.5,
    // and the bottom ones 0.75.
    const float uv[4][2] = {{0.25f, 0.5f}, {0.375f, 0.5f}, {0.25f, 0.75f}, {0.375f, 0.75f}};
    for (int k = 0; k < 4; k++) {
        for (int i = 0; i < 3; i++)
            EXPECT_FLOAT_EQ(seen.vertices[3 * k + i], corners[k][i]);
        EXPECT_FLOAT_EQ(seen.texcoords[2 * k], uv[k][0]);
        EXPECT_FLOAT_EQ(seen.texcoords[2 * k + 1], uv[k][1]);
    }
    // Both triangles share the diagonal from bottom left to top right and run counter-clockwise
    // with y up.
    const unsigned triangles[6] = {2, 1, 0, 2, 3, 1};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(seen.indices[k], triangles[k]);
}

}  // namespace
