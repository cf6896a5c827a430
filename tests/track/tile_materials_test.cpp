/*
 * Reads short tile and decal descriptions through the real parsers and compares what they leave
 * behind with hand-worked values. The fixture writes the text to a file in a folder named after
 * the test, opens it as a stream and lets read_tileinfo or read_decals fill the shared terrain
 * record; the tests then look at the record's arrays and count warnings in the message ring.
 * Record and ring outlive a test, so the fixture resets both before it starts. The plain tests
 * call helpers for names, suffixes and roost parameters directly. Tests that need real textures
 * ask for a GL window first.
 */
#include "track/tile_materials.h"

#include "core/data_folders.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/stream.h"
#include "gfx/textures.h"
#include "track/ground_compose.h"
#include "track/terrain.h"

#include "tests/support/data_fixtures.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <string>

namespace {

// One pixel in binary PPM form: a text header, then three raw bytes. The tests also store it under
// .png names and still expect an image of width 1, so loading must not depend on the extension.
const std::string TINY_PPM = std::string("P6\n1 1\n255\n") + "\x80\x40\x20";

struct tile_test : ::testing::Test {
    std::string folder;
    // This is the global record, not a copy, so whatever a test leaves in it would be seen by the
    // next one.
    terrain* t = terrain_ptr;

    void SetUp() override {
        folder = make_test_folder(std::string("tiles-") +
                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        reset_terrain_record(t);
        // With method 1 pictures stay in memory: decals get an image and texture 0. The GL tests
        // depend on the opposite, and decal_maps_with_per_pixel_lighting switches to 3 for it.
        t->render_method = 1;
        clear_message_ring();
    }
    void TearDown() override {
        // The decal lists hang off the record, so they are released before the record is reset.
        free_decal_lists(t);
        reset_terrain_record(t);
    }

    // Can be called repeatedly in one test: the file is overwritten and the tile count starts
    // again from 0, though the record is not reset in between. A failed ASSERT_NE leaves only this
    // helper, not the calling test. The result must be 1 even when lines are refused with a
    // warning.
    void read_tiles(const std::string& text) {
        std::string path = folder + "tileinfo";
        write_whole_file(path, text);
        stream* s = open_stream(path.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(read_tileinfo(t, s), 1);
        close_stream(s);
    }

    // The decal counterpart of read_tiles. Refused lines, or one that ends the list early, still
    // give a result of 1; the tests see the difference in decals.count.
    void read_decal_lines(const std::string& text) {
        std::string path = folder + "decals";
        write_whole_file(path, text);
        stream* s = open_stream(path.c_str(), "rb");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(read_decals(t, s), 1);
        close_stream(s);
    }

    // Items are stored untyped, hence the cast. Callers assert decals.count before they ask for an
    // index.
    const decal* get_decal(int i) { return (const decal*)get_vector_item(&t->decals, i); }
};

// Lines before addtile only fill a pending description; addtile is what stores it. A description
// still pending at the end of the file is dropped, so the second text yields one tile, not two.
TEST_F(tile_test, description_without_addtile_makes_no_tile) {
    read_tiles("name grass\ntexture @grass.png\n");
    EXPECT_EQ(t->tile_count, 0);
    read_tiles("name grass\naddtile\nname never committed\n");
    EXPECT_EQ(t->tile_count, 1);
    EXPECT_STREQ(t->tile_names[0], "grass");
}

// A bare addtile shows the values a description starts from. Some of them also mark free slots: an
// unused friction point has speed 1048576 (2^20), an unused rolling point has speed 0.
TEST_F(tile_test, tile_defaults) {
    read_tiles("addtile\n");
    ASSERT_EQ(t->tile_count, 1);
    for (int i = 0; i < TILE_POINTS; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t->tile_friction_coefficients[0][i], 1.0f);
        EXPECT_EQ(t->tile_friction_speeds[0][i], i == 0 ? 1.0f : 1048576.0f);
        EXPECT_EQ(t->tile_roll_resistances[0][i][0], 5.0f);
        EXPECT_EQ(t->tile_roll_resistances[0][i][1], 15.0f);
        EXPECT_EQ(t->tile_roll_speeds[0][i], i == 0 ? 1.0f : 0.0f);
    }
    // The numbers of an unused roost type are already filled in; kind 0 is what marks it as
    // unused. The two angles are pi/2 and pi/16.
    const roost_type& r = t->tile_roost_types[0][0];
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.count, 10.0f);
    EXPECT_FLOAT_EQ(r.slow_angle, 1.5707964f);
    EXPECT_FLOAT_EQ(r.fast_angle, 0.19634955f);
    EXPECT_EQ(r.fast_speed, 64.0f);
    EXPECT_EQ(r.randomize, 15.0f);
    EXPECT_EQ(r.a, 255);
    EXPECT_EQ(r.fade_a, -2);
    const erode_params& e = t->tile_erode_params[0];
    EXPECT_EQ(e.erode_upper, 150.0f);
    EXPECT_EQ(e.erode_min_slope, -0.5f);
    EXPECT_EQ(e.erode_slip_scale, 1.5f);
    // The limit table starts with one row in use, (0, 1, 1). The first erode_limit line of a tile
    // replaces that row instead of adding a second.
    EXPECT_EQ(e.erode_limit_count, 1);
    EXPECT_EQ(e.erode_limit_depths[0], 0.0f);
    EXPECT_EQ(e.erode_limit_outer[0], 1.0f);
    EXPECT_EQ(e.erode_limit_inner[0], 1.0f);
    EXPECT_EQ(e.erode_limit_outer[1], 0.0f);   // rows 1..7 stay 0
    EXPECT_EQ(t->tile_codes[0], 0);
}

// Points may come in any order and are stored by rising speed. The friction speeds 30, 0, 10
// become 0, 10, 30 with their coefficients alongside, and the free slots stay behind them because
// their 2^20 is larger.
TEST_F(tile_test, friction_and_rolling_points_are_sorted_and_bounded) {
    read_tiles(
        "friction 0.5 30\nfriction 1.2 0\nfriction 0.9 10\n"
        "roll_resist 4 8 0\nroll_resist -1 7 -5\nroll_resist 2 3 0.5\n"
        "addtile\n"
        "friction -0.3 2000000\n"
        "addtile\n");
    ASSERT_EQ(t->tile_count, 2);
    const float coefficients[8] = {1.2f, 0.9f, 0.5f, 1, 1, 1, 1, 1};
    const float speeds[8] = {0, 10, 30, 1048576, 1048576, 1048576, 1048576, 1048576};
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(t->tile_friction_coefficients[0][i], coefficients[i]);
        EXPECT_EQ(t->tile_friction_speeds[0][i], speeds[i]);
    }
    // A given speed of 0 or below becomes 2^-20, so it still counts as
    // used; each resistance pair moves with its speed.
    EXPECT_EQ(t->tile_roll_speeds[0][0], 9.536743e-7f);
    // The speeds 0 and -5 both end up at 2^-20 and keep the order of their lines: the pair (4, 8)
    // stays first, and (-1, 7) follows with its negative resistance raised to 0.
    EXPECT_EQ(t->tile_roll_speeds[0][1], 9.536743e-7f);
    EXPECT_EQ(t->tile_roll_speeds[0][2], 0.5f);
    // Only three points were given, so slot 3 is still free: speed 0 and the default resistance 5.
    EXPECT_EQ(t->tile_roll_speeds[0][3], 0.0f);
    EXPECT_EQ(t->tile_roll_resistances[0][0][0], 4.0f);
    EXPECT_EQ(t->tile_roll_resistances[0][1][0], 0.0f);
    EXPECT_EQ(t->tile_roll_resistances[0][1][1], 7.0f);
    EXPECT_EQ(t->tile_roll_resistances[0][2][0], 2.0f);
    EXPECT_EQ(t->tile_roll_resistances[0][3][0], 5.0f);

    // The coefficient -0.3 is raised to 0, and the speed 2000000 is cut to 1048575, one below the
    // value that marks a free slot. That this point sits in slot 0 also shows that addtile starts
    // a new description; with the first tile's three points carried over it would come fourth.
    EXPECT_EQ(t->tile_friction_coefficients[1][0], 0.0f);
    EXPECT_EQ(t->tile_friction_speeds[1][0], 1048575.0f);
}

// Depths must rise strictly from row to row. In the first tile the second 0.5 fails this and the
// count stays at 2; in the second tile 0.25 after 0.5 fails. That makes the two warnings.
TEST_F(tile_test, erode_limit_rows) {
    read_tiles(
        "erode_limit 0 1 1\nerode_limit 0.5 0.5 0.2\nerode_limit 0.5 0.1 0.1\n"
        "addtile\n"
        "erode_limit 0 1 1\nerode_limit 0.5 0.1 0.1\nerode_limit 0.25 0.3 0.3\nerode_limit 1 0.7 0.6\n"
        "addtile\n");
    ASSERT_EQ(t->tile_count, 2);
    EXPECT_EQ(t->tile_erode_params[0].erode_limit_count, 2);
    EXPECT_EQ(t->tile_erode_params[0].erode_limit_outer[1], 0.5f);
    EXPECT_EQ(count_logged_lines("tileinfo warning: erode_limit depth <= prev depth"), 2);
    // A row that does not deepen the table is overwritten by the next one.
    const erode_params& e = t->tile_erode_params[1];
    EXPECT_EQ(e.erode_limit_count, 3);
    EXPECT_EQ(e.erode_limit_depths[2], 1.0f);
    EXPECT_EQ(e.erode_limit_outer[2], 0.7f);
    EXPECT_EQ(e.erode_limit_inner[2], 0.6f);
}

TEST_F(tile_test, erode_values_by_keyword) {
    read_tiles(
        "erode_depth 2.5\nerode_radius 6\nerode_off_speed 0\nerode_on_speed 1\n"
        "erode_project_to_ground 0\nerode_front_scale 0.25\nerode_downhill_scale 3\n"
        "erode_inner_radius x\nerode_upper inf\n"
        "addtile\n");
    const erode_params& e = t->tile_erode_params[0];
    EXPECT_EQ(e.erode_depth, 2.5f);
    EXPECT_EQ(e.erode_radius, 6.0f);
    EXPECT_EQ(e.erode_off_speed, 0.0f);
    EXPECT_EQ(e.erode_on_speed, 1.0f);
    EXPECT_EQ(e.erode_project_to_ground, 0.0f);
    EXPECT_EQ(e.erode_front_scale, 0.25f);
    EXPECT_EQ(e.erode_downhill_scale, 3.0f);
    // "x" is not a number, so the default of 2 stays and the line is only reported.
    EXPECT_EQ(e.erode_inner_radius, 2.0f);
    EXPECT_EQ(e.erode_upper, 150.0f);   // a number that is not finite is refused
    EXPECT_EQ(count_logged_lines("tileinfo warning: bad erode_inner_radius"), 1);
    EXPECT_EQ(count_logged_lines("tileinfo warning: bad erode_upper"), 1);
}

// The lines leave out addtile, which the test appends, so they must end with a newline. The
// "ninth" and "fifth" cases fix the table sizes: 8 friction points, 8 rolling points, 8 limit rows
// and 4 roost types per tile.
struct warning_case { const char* name; const char* lines; const char* warning; };
const warning_case WARNING_CASES[] = {
    {"ninth friction point",
     "friction 1 1\nfriction 1 2\nfriction 1 3\nfriction 1 4\nfriction 1 5\nfriction 1 6\nfriction 1 7\n"
     "friction 1 8\nfriction 1 9\n",
     "tileinfo warning: too many friction points"},
    {"one friction number", "friction 0.5\n", "tileinfo warning: bad friction parameters"},
    {"two roll_resist numbers", "roll_resist 1 2\n", "tileinfo warning: bad roll_resist parameters"},
    {"ninth roll_resist point",
     "roll_resist 1 1 1\nroll_resist 1 1 1\nroll_resist 1 1 1\nroll_resist 1 1 1\nroll_resist 1 1 1\n"
     "roll_resist 1 1 1\nroll_resist 1 1 1\nroll_resist 1 1 1\nroll_resist 1 1 1\n",
     "tileinfo warning: too many roll_resist points"},
    {"slip function without a number", "slip_function fast\n", "tileinfo warning: bad slip_function"},
    {"fifth roost type", "roost\nroost\nroost\nroost\nroost\n", "tileinfo warning: too many roost types"},
    {"ninth limit row",
     "erode_limit 0 1 1\nerode_limit 1 1 1\nerode_limit 2 1 1\nerode_limit 3 1 1\nerode_limit 4 1 1\n"
     "erode_limit 5 1 1\nerode_limit 6 1 1\nerode_limit 7 1 1\nerode_limit 8 1 1\n",
     "tileinfo warning: too many erode limits"},
    {"limit row of two numbers", "erode_limit 1 2\n", "tileinfo warning: bad erode_limit"},
    {"keyword in the wrong case", "Friction 1 1\n", "tileinfo warning: Unknown identifier 'Friction'"},
};

TEST_F(tile_test, warnings) {
    for (const warning_case& c : WARNING_CASES) {
        SCOPED_TRACE(c.name);
        // Without this, warnings of earlier cases would be counted again; two cases may share a
        // message.
        clear_message_ring();
        read_tiles(std::string(c.lines) + "addtile\n");
        EXPECT_EQ(count_logged_lines(c.warning), 1);
        EXPECT_EQ(t->tile_count, 1);   // the tile is still made
    }
}

// A number outside the range is stored as given, unlike a word that is no number, but both log the
// same message. Code that uses the stored value therefore cannot rely on its being in range.
TEST_F(tile_test, slip_function_out_of_range_is_kept_with_a_warning) {
    read_tiles("slip_function 7\naddtile\nslip_function 2\naddtile\n");
    EXPECT_EQ(t->tile_slip_functions[0], 7);
    EXPECT_EQ(t->tile_slip_functions[1], 2);
    EXPECT_EQ(count_logged_lines("tileinfo warning: bad slip_function"), 1);
}

// Keyword and argument: blanks before the keyword, a tab after it, blanks
// kept at the end of the argument, a carriage return dropped.
TEST_F(tile_test, names_and_line_layout) {
    // The text is laid out to hit the edges of line splitting: mixed blanks, a carriage return,
    // empty and blank-only lines, an argument that is too long, a keyword without an argument, and
    // a last line without a newline, whose addtile must still count as the fourth tile.
    read_tiles(
        "  \t name\t  grass  \r\n"
        "addtile\n"
        "\n   \t\r\n"
        "texture @tiles/grass.png\n"
        "addtile\n"
        "name " + std::string(60, 'x') + "\n"
        "addtile\n"
        "name\n"
        "addtile");
    ASSERT_EQ(t->tile_count, 4);
    EXPECT_STREQ(t->tile_names[0], "grass  ");
    // No name line was given for this tile, so the texture name serves as its name, including the
    // "@".
    EXPECT_STREQ(t->tile_names[1], "@tiles/grass.png");
    // The 60 characters are cut to 47.
    EXPECT_EQ(strlen(t->tile_names[2]), 47u);
    EXPECT_STREQ(t->tile_names[3], "");
    EXPECT_EQ(count_logged_lines("tileinfo warning: Unknown identifier 'name'"), 0);
}

// Tile numbers are kept as bytes in tile_map, which can tell 256 tiles apart. Reading ends at the
// 256th addtile, so "bogus" is never looked at and logs nothing.
TEST_F(tile_test, reading_stops_at_256_tiles) {
    std::string text;
    for (int i = 0; i < 256; i++) text += "name t" + std::to_string(i) + "\naddtile\n";
    text += "bogus\nname extra\naddtile\n";
    read_tiles(text);
    EXPECT_EQ(t->tile_count, 256);
    EXPECT_STREQ(t->tile_names[255], "t255");
    EXPECT_EQ(count_logged_lines("tileinfo warning: Unknown identifier 'bogus'"), 0);
}

TEST_F(tile_test, tile_images_and_codes) {
    test_data_folders folders = use_test_data_folders(folder);
    free_data_folders();
    write_whole_file(folders.home + "grass.png", TINY_PPM);
    read_tiles(
        "texture @grass.png\naddtile\n"
        "texture @dirt.png\naddtile\n"
        "texture @grass-dirt-1100.png\naddtile\n"
        "texture @grass-alt2.png\naddtile\n"
        "texture @tiles/grass-dirt-1100.png\naddtile\n");
    ASSERT_EQ(t->tile_count, 5);
    EXPECT_NE(t->tile_images[0], nullptr);
    EXPECT_EQ(t->tile_image_widths[0], 1);
    EXPECT_EQ(t->tile_images[1], nullptr);   // missing: the tile stays, without an image
    // A code packs base << 16, variant << 8 and four corner bits. A plain tile is its own base and
    // variant: 0 for tile 0, and 1 in both places for tile 1, whose picture could not be loaded.
    EXPECT_EQ(t->tile_codes[0], 0);
    EXPECT_EQ(t->tile_codes[1], 1 << 16 | 1 << 8);
    // Base grass is tile 0, variant dirt is tile 1, and the corners 1100 read as binary are 12.
    EXPECT_EQ(t->tile_codes[2], 0 << 16 | 1 << 8 | 12);
    // An "-alt2" picture takes the code of the tile it stands in for, here grass, and not one of
    // its own.
    EXPECT_EQ(t->tile_codes[3], 0);
    // "/grass-dirt-1100.png" has the base "/grass", which no tile has.
    EXPECT_EQ(t->tile_codes[4], 4 << 16 | 4 << 8);
}

// A result of -1 means that no base was found. -256 means that the base was found but not the
// variant: a variant of -1 shifted left by 8 bits is -256.
struct match_case { const char* name; const char* tile; int expect; };
const char* FOLDER_NAMES[] = {"/grass.png", "/dirt.png", "/grass-dirt-1100.png"};
// The position in this list is the tile number in the expected codes: grass 0, dirt 1, mud 3.
const char* PLAIN_NAMES[] = {"grass.png", "dirt.png", "grass-dirt-1100.png", "mud.png"};
// A bad corner code does not spoil the match: "10x1" and "11" give corner bits 0 with base and
// variant intact. Names are compared up to the dot, so "gras" does not match "grass.png".
const match_case MATCH_CASES[] = {
    {"transition", "grass-dirt-1100.png", 0 << 16 | 1 << 8 | 12},
    {"corner bits in order", "dirt-grass-0001.png", 1 << 16 | 0 << 8 | 1},
    {"alternative image", "grass-alt2.png", 0},
    {"alt without a digit is a variant name", "grass-alt-1111.png", -256},
    {"corner code not binary", "grass-dirt-10x1.png", 0 << 16 | 1 << 8},
    {"corner code too short", "grass-mud-11", 0 << 16 | 3 << 8},
    {"no second dash", "grass-dirt.png", -256},
    {"unknown variant", "grass-sand-1100.png", -256},
    {"unknown base", "sand-dirt-1100.png", -1},
    {"no dash", "grass.png", -1},
    {"base must be followed by a dot", "gras-dirt-1100.png", -1},
};

TEST(tile_names, match_tile_name) {
    for (const match_case& c : MATCH_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(match_tile_name(c.tile, (char* const*)PLAIN_NAMES, 4), c.expect);
    }
    // A folder part stays in the short names: "/grass" matches, "dirt" does not.
    EXPECT_EQ(match_tile_name("/grass-dirt-1100.png", (char* const*)FOLDER_NAMES, 3), -256);
    // With a count of 0 no name in the list can match, so the answer is -1.
    EXPECT_EQ(match_tile_name("grass-dirt-1100.png", (char* const*)PLAIN_NAMES, 0), -1);
}

// The short name runs from the last slash, and the slash stays in it; without a slash only a
// leading "@" is dropped. The result is allocated, and the caller frees it with free_memory.
TEST(tile_names, short_names) {
    const char* cases[][2] = {
        {"@tiles/grass.png", "/grass.png"},
        {"@grass.png", "grass.png"},
        {"a/b/c.png", "/c.png"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        char* name = make_tile_short_name(c[0]);
        EXPECT_STREQ(name, c[1]);
        free_memory(name);
    }
}

// The line holds only what follows the keyword roost. A null warning means that the log is not
// checked for that case.
struct roost_case { const char* name; const char* line; int kind; float count; int r; int fade_a; const char* warning; };
// Some expected values need working out. Colours keep their low byte: 300 - 256 = 44. Fades are
// given per second and stored per tic, at 128 tics a second: -256 becomes -2 and 128 becomes 1.
// 0x1.8p1 is 1.5 * 2 = 3. A bad number stores 0, not the default. Quotes are removed and do not
// split a word, so co"unt=5" reads as count=5.
const roost_case ROOST_CASES[] = {
    {"defaults, kind 1", "", 1, 10.0f, 255, -2, nullptr},
    {"count and colour", "count=2.5 r=300", 1, 2.5f, 44, -2, nullptr},
    {"hexadecimal float", "count=0x1.8p1", 1, 3.0f, 255, -2, nullptr},
    {"number stops at a stray character", "count=4abc", 1, 4.0f, 255, -2, nullptr},
    {"bad count", "count=abc", 1, 0.0f, 255, -2, "tileinfo warning: bad count"},
    {"bad colour", "r=", 1, 10.0f, 0, -2, "tileinfo warning: bad r"},
    {"fade per second", "fade_a=-256", 1, 10.0f, 255, -2, nullptr},
    {"fade of one byte per tic", "fade_a=128", 1, 10.0f, 255, 1, nullptr},
    {"splash", "splash=1", 2, 10.0f, 255, -2, nullptr},
    {"splash of 0 stays dirt", "splash=0", 1, 10.0f, 255, -2, nullptr},
    {"blanks of every kind", "\tcount=3\f\br=1 ", 1, 3.0f, 1, -2, nullptr},
    {"quoted stretch touching a word", "co\"unt=5\"", 1, 5.0f, 255, -2, nullptr},
    {"unknown word", "colour=red", 1, 10.0f, 255, -2, "tileinfo warning: unknown roost parameter 'colour=red'"},
    {"unknown word cut to 40", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 1, 10.0f, 255, -2,
     "tileinfo warning: unknown roost parameter 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'"},
};

TEST(roost_lines, parse_roost_params) {
    for (const roost_case& c : ROOST_CASES) {
        SCOPED_TRACE(c.name);
        clear_message_ring();
        tile_record tile;
        init_tile_record(&tile);
        // The parser is handed a writable copy, so the literals in the table stay out of its
        // reach.
        char text[256];
        snprintf(text, sizeof text, "%s", c.line);
        EXPECT_EQ(parse_roost_params(&tile, text), 1);
        EXPECT_EQ(tile.roost_count, 1);
        const roost_type& r = tile.roost_types[0];
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.r, c.r);
        EXPECT_EQ(r.fade_a, c.fade_a);
        if (c.warning) {
            EXPECT_EQ(count_logged_lines(c.warning), 1);
        }
        // The entry after the parsed one must still have kind 0, since that is how a reader finds
        // the end of the list.
        EXPECT_EQ(tile.roost_types[1].kind, 0);
    }
}

// Each roost line adds one entry, in file order, and starts again from the defaults: the second
// line's splash and count leave the first entry alone.
TEST_F(tile_test, roost_types_in_order_end_with_kind_0) {
    read_tiles("roost count=1\nroost splash=1 count=2\naddtile\n");
    EXPECT_EQ(t->tile_roost_types[0][0].kind, 1);
    EXPECT_EQ(t->tile_roost_types[0][0].count, 1.0f);
    EXPECT_EQ(t->tile_roost_types[0][1].kind, 2);
    EXPECT_EQ(t->tile_roost_types[0][1].count, 2.0f);
    EXPECT_EQ(t->tile_roost_types[0][2].kind, 0);
}

// The columns are name, old suffix, new suffix and result, with null where the name does not end
// in the old suffix. A suffix longer than the name is such a case; an empty one fits any name, so
// the new suffix is simply appended.
TEST(replace_suffix, cases) {
    const char* cases[][4] = {
        {"abc.png", "png", "ppm", "abc.ppm"},
        {"abc.png", "jpg", "ppm", nullptr},
        {"@mud.png", ".png", "_tnorm.png", "@mud_tnorm.png"},
        {"png", "abc.png", "x", nullptr},
        {"abc", "", "_x", "abc_x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c[0]) + " " + c[1]);
        char* result = replace_suffix(c[0], c[1], c[2]);
        if (c[3]) {
            EXPECT_STREQ(result, c[3]);
        } else {
            EXPECT_EQ(result, nullptr);
        }
        // For the cases without a match this passes a null pointer, which free_memory has to
        // accept.
        free_memory(result);
    }
}

TEST_F(tile_test, decals_from_images) {
    test_data_folders folders = use_test_data_folders(folder);
    free_data_folders();
    write_whole_file(folders.home + "mud.png", TINY_PPM);
    // Set before reading, because each decal is entered in the grid while the file is read and the
    // cell size follows from the extent: 80 ft over 8 cells is 10 ft.
    t->extent = 80.0f;   // decal grid cells of 10 ft
    t->spacing = 1.0f;
    read_decal_lines(
        "[10 20] 0.5 4 1 @mud.png\n"
        "[ 1 2 ] 0 3 0.5 @missing.png\n"       // no image: left out
        "[1e39 2] 0 3 0.5 @mud.png\n"          // not finite: left out
        "[30 40]\t-1 2 2 @mud.png\n"
        "[50 60] 0 1\n"                          // does not scan: the list ends
        "[70 80] 0 1 1 @mud.png\n");
    // Of six lines two remain. A picture that does not load or a number beyond float range, such
    // as 1e39, costs only its own line, but a line that does not scan ends the reading, so the
    // valid [70 80] line is never reached.
    ASSERT_EQ(t->decals.count, 2);
    const decal* d = get_decal(0);
    EXPECT_EQ(d->x, 10.0f);
    EXPECT_EQ(d->z, 20.0f);
    EXPECT_EQ(d->size, 4.0f);
    EXPECT_EQ(d->aspect, 1.0f);
    // The sine and cosine of the angle, in radians, are stored with the decal; whoever changes the
    // angle must update them too.
    EXPECT_FLOAT_EQ(d->sine, sinf(0.5f));
    EXPECT_FLOAT_EQ(d->cosine, cosf(0.5f));
    EXPECT_NE(d->image, nullptr);
    EXPECT_EQ(d->image_width, 1);
    EXPECT_EQ(d->texture, 0u);
    EXPECT_EQ(get_decal(1)->x, 30.0f);
    EXPECT_EQ(get_decal(1)->angle, -1.0f);
    // Listed in the grid cells under them, by their place in the list.
    const vector* cell = &t->decal_grid[2][1];   // z 20..30, x 10..20
    ASSERT_EQ(cell->count, 1);
    EXPECT_EQ(*(const int*)get_vector_item(cell, 0), 0);
    cell = &t->decal_grid[4][3];
    ASSERT_EQ(cell->count, 1);
    // The number counts decals that were kept, not lines: the [30 40] decal is on the fourth line
    // but is item 1.
    EXPECT_EQ(*(const int*)get_vector_item(cell, 0), 1);
}

// Names in track files reach the file system only as data names.
TEST_F(tile_test, picture_names_must_be_data_names) {
    std::string path = folder + "plain.ppm";
    write_whole_file(path, TINY_PPM);
    // The file exists, so only its name, a path without "@", can be the cause of a failure.
    read_tiles("texture " + path + "\naddtile\nroost texture=" + path + "\naddtile\n");
    ASSERT_EQ(t->tile_count, 2);
    EXPECT_EQ(t->tile_images[0], nullptr);
    EXPECT_STREQ(t->tile_names[0], path.substr(0, 47).c_str());
    read_decal_lines("[1 2] 0 3 0.5 " + path + "\n[1 2] 0 3 0.5 " + path + "\n");
    EXPECT_EQ(t->decals.count, 0);
    // One refusal each for the tile texture, the roost texture and the two decal lines. The
    // repeated decal name is refused again and not remembered from the first time.
    EXPECT_EQ(count_logged_lines("Refused file name '" + path + "': not a data name"), 4);
}

// Even without a decal the list gets its element size and the grid cells their storage, so later
// code can add or look up entries without a special case.
TEST_F(tile_test, empty_decals_file_makes_the_lists) {
    read_decal_lines("");
    EXPECT_EQ(t->decals.count, 0);
    EXPECT_EQ(t->decals.element_size, (int)sizeof(decal));
    EXPECT_NE(t->decal_grid[0][0].items, nullptr);
}

// With per-pixel lighting each decal looks for "_tnorm" and "_tspec" maps,
// first as PNG names, then as PPM names.
TEST_F(tile_test, decal_maps_with_per_pixel_lighting) {
    REQUIRE_GL_WINDOW();
    test_data_folders folders = use_test_data_folders(folder);
    free_data_folders();
    write_whole_file(folders.home + "decalmud.png", TINY_PPM);
    write_whole_file(folders.home + "decalmud_tnorm.ppm", TINY_PPM);
    write_whole_file(folders.home + "decalmud_tspec.png", TINY_PPM);
    // The specular map exists in both formats to show that the PNG name wins; the normal map
    // exists only as PPM and tests the fallback.
    write_whole_file(folders.home + "decalmud_tspec.ppm", TINY_PPM);
    write_whole_file(folders.home + "plain.png", TINY_PPM);
    t->render_method = 3;
    t->per_pixel_lighting = 1;
    read_decal_lines("[10 20] 0.5 4 1 @decalmud.png\n[1 1] 0 1 1 @plain.png\n");
    ASSERT_EQ(t->decals.count, 2);
    const decal* d = get_decal(0);
    ASSERT_NE(d->texture, 0u);
    // Once the picture is in a texture, the decal no longer holds the image in memory.
    EXPECT_EQ(d->image, nullptr);
    ASSERT_NE(d->normal_texture, 0u);
    ASSERT_NE(d->specular_texture, 0u);
    EXPECT_STREQ(get_texture_name(d->normal_texture), "@decalmud_tnorm.ppm");
    EXPECT_STREQ(get_texture_name(d->specular_texture), "@decalmud_tspec.png");
    // A decal without maps is kept, and texture 0 marks that it has none.
    EXPECT_EQ(get_decal(1)->normal_texture, 0u);
    EXPECT_EQ(get_decal(1)->specular_texture, 0u);
}

// A roost texture name in double quotes keeps its blank.
TEST_F(tile_test, quoted_roost_texture_name) {
    REQUIRE_GL_WINDOW();
    test_data_folders folders = use_test_data_folders(folder);
    free_data_folders();
    write_whole_file(folders.home + "wet roost.png", TINY_PPM);
    read_tiles("roost splash=1 texture=\"@wet roost.png\"\naddtile\n");
    const roost_type& r = t->tile_roost_types[0][0];
    EXPECT_EQ(r.kind, 2);
    ASSERT_NE(r.texture, 0u);
    EXPECT_STREQ(get_texture_name(r.texture), "@wet roost.png");
}

// Uses the global record without the fixture, so it resets the record itself at both ends.
TEST(tile_under, clamped_to_the_map) {
    terrain* t = terrain_ptr;
    reset_terrain_record(t);
    unsigned char map[16];
    // Each map entry holds its own index, so the result reveals the tile that was read: row * 4 +
    // column.
    for (int i = 0; i < 16; i++) map[i] = (unsigned char)i;
    // The depth is a power of two: 2^2 = 4 tiles a side. A tile spans two grid steps, here 2 * 2 =
    // 4 ft.
    t->grid_depth = 2;   // 4 x 4 tiles
    t->spacing = 2.0f;   // tiles of 4 ft
    t->tile_map = map;
    // Column and row are clamped separately. For x = 100, z = 9 the column stops at 3 and the row
    // is 9 / 4 = 2, giving 2 * 4 + 3 = 11. NaN counts as column 0, and z = 13 is row 3, giving 12.
    struct { const char* name; float x, z; int expect; } cases[] = {
        {"first tile", 0.5f, 0.5f, 0},
        {"second column", 4.0f, 3.9f, 1},
        {"second row", 3.9f, 4.0f, 4},
        {"last tile", 15.9f, 15.9f, 15},
        {"past the far edge", 100.0f, 9.0f, 11},
        {"before the near edge", -3.0f, -100.0f, 0},
        {"not a number", NAN, 13.0f, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_tile_under(t, c.x, c.z), c.expect);
    }
    // The map is a local array, so the shared record must let go of it before the function
    // returns.
    reset_terrain_record(t);
}

}  // namespace
