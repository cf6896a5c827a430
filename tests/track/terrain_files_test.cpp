/*
 * Tests reading a track's terrain from its folder and writing it back. Small track folders are
 * made on disk, the read steps run singly or through load_terrain, and the fields of the one
 * global terrain are compared with values worked out here, to the bit where the format fixes them.
 * The steps build on each other: heights set the grid size that the shading and shadow pictures
 * must match, and the tile list sets the count that limits the tile map. Failures are checked by
 * their return value, the logged line and what stays allocated. Most tests need no GL; those near
 * the end ask for a window first.
 */
#include "track/terrain_files.h"

#include "core/file_index.h"
#include "core/message_log.h"
#include "core/ripemd160.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/gl_caps.h"
#include "gfx/png_image.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_support.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"
#include "track/tile_materials.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <math.h>
#include <memory>
#include <string.h>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const int K = 6;                     // the smallest grid a track may have
const int N = (1 << (K + 1)) + 1;    // 129 vertices per side

// Samples that differ at every vertex, so that a mixed-up row or column shows.
int sample_at(int x, int z) { return (x * 37 + z * 1031) % 65536; }

// Two bytes per vertex, low byte first, row by row: 33282 bytes for the 129 x 129 grid. Vertex (7,
// 93) has sample 30606, stored as the bytes 142 and 119.
std::string make_samples() {
    std::string out;
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) {
            int v = sample_at(x, z);
            out += (char)(v & 255);
            out += (char)(v >> 8);
        }
    return out;
}

// The RIPEMD-160 of bytes in lower-case hex, as the digest line logs it.
std::string get_digest_text(const std::string& bytes) {
    ripemd160_context digest;
    init_ripemd160(&digest);
    update_ripemd160(&digest, bytes.data(), (int)bytes.size());
    finish_ripemd160(&digest);
    // Forty digits and the closing zero. Each snprintf writes two digits and a zero, and the next
    // one overwrites that zero.
    char hex[41];
    for (int i = 0; i < 20; i++) snprintf(hex + 2 * i, 3, "%02x", digest.digest[i]);
    return hex;
}

// A P6 picture has three bytes per pixel, all set to fill here, so a test can compare any channel
// with the same number.
std::string make_ppm(int width, int height, unsigned char fill) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string((size_t)width * height * 3, (char)fill);
}

// P5 is the grey form with one byte per pixel, as the shadow map uses.
std::string make_pgm(int width, int height, unsigned char fill) {
    return "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string((size_t)width * height, (char)fill);
}

// Gives each test a folder of its own under root, with a program data folder to read from and a
// home folder that receives saves. The terrain t is the program's global one, so a test that reads
// it more than once has to free it in between.
struct terrain_files_test : ::testing::Test {
    terrain* t = terrain_ptr;
    std::string root;
    test_data_folders folders;
    void SetUp() override {
        root = make_test_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        folders = use_test_data_folders(root);
        // The logged lines are counted per test, so lines left by an earlier test must go first.
        clear_message_ring();
    }
    // Options, lighting, the track folder and the file index are global too. Anything a test
    // changed there would otherwise carry over into the next one.
    void TearDown() override {
        free_terrain(t);
        reset_start_options();
        reset_track_lighting(&track.lighting);
        track.track_folder = nullptr;
        free_file_index();
    }
    // A file of track folder "t" in the program data folder.
    void put(const std::string& name, const std::string& bytes) { write_whole_file(folders.program + "t/" + name, bytes); }
    // A whole small track folder: heights in the file, shading, a two-tile
    // list and a tile map.
    void put_track() {
        // The header holds grid depth, spacing, lowest and highest height; the colon on the next
        // line marks that raw samples follow.
        put("terrain.hf", "6 2 10 20\n:" + make_samples());
        put("shadingx2.ppm", make_ppm(N, N, 100));
        put("texturelist", "a.ppm\nb.ppm\n");
        // Tile images are data names of their own, not files of the track.
        write_whole_file(folders.program + "a.ppm", make_ppm(2, 2, 10));
        write_whole_file(folders.program + "b.ppm", make_ppm(4, 4, 20));
        // One byte per map cell, 64 x 64 = 4096 cells, all of tile 1. That is the second line of
        // the list, so a map that was not read would show as tile 0.
        put("tilemap", std::string(1 << (2 * K), '\1'));
    }
    // The steps of the loader that need no GL, with software composition.
    int read_without_gl(const char* folder) {
        // Set before the tiles are read, because method 1 keeps their pictures in memory, where no
        // GL context is needed.
        t->render_method = 1;
        // The first step that fails ends the chain with 0. The order matters, as later steps use
        // the grid size and tile count of earlier ones; the comma only turns the allocation into a
        // 1.
        return read_terrain_heights(t, folder) && read_terrain_shading(t, folder) && read_terrain_shadows(t, folder) &&
               read_terrain_tiles(t, folder) && read_terrain_tile_map(t, folder) && (allocate_terrain_normals(t), 1);
    }
    float height_at(int x, int z) const { return t->heights[z * t->grid_size + x]; }
};

// ---- heights ----

TEST_F(terrain_files_test, heights_follow_the_marker_in_the_heights_file) {
    put("terrain.hf", "6 2 -12.5 87.3\n:" + make_samples());
    ASSERT_EQ(read_terrain_heights(t, "@t"), 1);
    EXPECT_EQ(t->grid_depth, K);
    EXPECT_EQ(t->grid_size, N);
    EXPECT_FLOAT_EQ(t->spacing, 2.0f);
    // A tile spans two grid spacings, 2 * 2 = 4 ft, and the extent is 128 spacings of 2 ft, not
    // 129, since the vertices include both edges.
    EXPECT_FLOAT_EQ(t->tile_size, 4.0f);
    EXPECT_FLOAT_EQ(t->extent, 256.0f);
    EXPECT_FLOAT_EQ(t->min_height, -12.5f);
    EXPECT_FLOAT_EQ(t->max_height, 87.3f);
    EXPECT_EQ(t->height_stamp, 1);
    EXPECT_FLOAT_EQ(t->lod_error_scale, options.lod_error_scale);
    // Corners catch a wrong row length and (1, 0) against (0, 1) a swapped axis. Vertex (7, 93),
    // sample 30606, comes to about -12.5 + 99.8 * 0.467 = 34.1.
    const int POINTS[][2] = {{0, 0}, {1, 0}, {0, 1}, {N - 1, 0}, {7, 93}, {5, 0}, {N - 1, N - 1}};
    for (auto [x, z] : POINTS) {
        SCOPED_TRACE(testing::Message() << x << ", " << z);
        // To the bit, in the order of operations of the format.
        EXPECT_EQ(height_at(x, z), -12.5f + (87.3f - -12.5f) * (float)sample_at(x, z) * (1.0f / 65535.0f));
        // The heights are kept twice, and both copies must start out equal.
        EXPECT_EQ(t->loaded_heights[z * N + x], height_at(x, z));
    }
}

TEST_F(terrain_files_test, without_the_marker_a_small_picture_fills_the_grid_with_its_edges) {
    const unsigned short SAMPLES[4] = {0, 1000, 2000, 65535};   // (0,0) (1,0) / (0,1) (1,1)
    ASSERT_EQ(write_png_gray16((folders.program + "t/terrain.png").c_str(), SAMPLES, 2, 2), 1);
    // Without a colon after the line end the picture is used: when the file ends at once, after
    // the line end, or goes on with another byte.
    for (const char* after : {"", "\n", "\nX"}) {
        SCOPED_TRACE(testing::Message() << "after the header: '" << after << "'");
        // With a range of 0 to 65535 a height equals its sample. So vertex (128, 0) reads 1000
        // from the picture's right edge and (0, 40) reads 2000 from its bottom row.
        put("terrain.hf", std::string("6 1 0 65535") + after);
        ASSERT_EQ(read_terrain_heights(t, "@t"), 1);
        EXPECT_NEAR(height_at(0, 0), 0.0f, 1e-2f);
        EXPECT_NEAR(height_at(1, 0), 1000.0f, 1e-2f);
        EXPECT_NEAR(height_at(N - 1, 0), 1000.0f, 1e-2f);
        EXPECT_NEAR(height_at(0, 40), 2000.0f, 1e-2f);
        EXPECT_NEAR(height_at(N - 1, N - 1), 65535.0f, 1e-2f);
        // The next round reads into the same terrain, so this round's arrays are released here.
        free_terrain(t);
    }
}

TEST_F(terrain_files_test, without_marker_or_picture_the_ground_is_flat_at_the_lowest_height) {
    // Neither samples nor a terrain.png exist. That is no error: each vertex gets the lowest
    // height, -3, as if its sample were 0.
    put("terrain.hf", "6 1 -3 7\n");
    ASSERT_EQ(read_terrain_heights(t, "@t"), 1);
    for (int i = 0; i < N * N; i++) ASSERT_EQ(t->heights[i], -3.0f) << i;
}

TEST_F(terrain_files_test, bad_header_is_refused_before_anything_is_allocated) {
    const char* HEADERS[] = {
        "",                    // nothing
        "6 2 0",               // three fields
        "five 2 0 1",
        "5 2 0 1\n",           // too shallow for the base textures
        "12 2 0 1\n",          // too deep for the arrays
        "-1 2 0 1\n",
        "2000000000 2 0 1\n",
        "6 0 0 1\n",           // a spacing that divides by zero
        "6 -2 0 1\n",
    };
    for (const char* header : HEADERS) {
        SCOPED_TRACE(header);
        clear_message_ring();
        put("terrain.hf", header);
        EXPECT_EQ(load_terrain(t, "@t", 1), 0);
        // Two lines are expected, one with the reason and one naming the step that failed.
        // Clearing the ring in each round keeps the counts at 1.
        EXPECT_EQ(count_logged_lines("Bad height field parameters"), 1);
        EXPECT_EQ(count_logged_lines("Error reading heights"), 1);
        EXPECT_EQ(t->heights, nullptr);
        EXPECT_EQ(t->grid_size, 0);
    }
}

TEST_F(terrain_files_test, short_samples_fail_the_load) {
    std::string samples = make_samples();
    // One byte short of 33282. With the marker present the samples have to be complete; there is
    // no falling back to flat ground as with a missing picture.
    put("terrain.hf", "6 2 10 20\n:" + samples.substr(0, samples.size() - 1));
    EXPECT_EQ(load_terrain(t, "@t", 1), 0);
    EXPECT_EQ(count_logged_lines("Error reading heights"), 1);
    EXPECT_EQ(t->heights, nullptr);
}

TEST_F(terrain_files_test, missing_heights_file_is_named) {
    // The folder exists for no file here, and the log must give the name as it was asked for, with
    // its @.
    EXPECT_EQ(load_terrain(t, "@t", 1), 0);
    EXPECT_EQ(count_logged_lines("Can't open '@t/terrain.hf'"), 1);
}

// The digest is of the samples in their raw bytes, whether they came raw or
// from the picture.
TEST_F(terrain_files_test, super_debug_logs_the_digest_of_the_samples) {
    std::string samples = make_samples();
    const std::string hex = get_digest_text(samples);
    std::vector<unsigned short> picture(N * N);
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) picture[z * N + x] = (unsigned short)sample_at(x, z);
    // The picture holds the same samples and lies in the folder for both cases, so one digest must
    // fit whichever source is read.
    ASSERT_EQ(write_png_gray16((folders.program + "t/terrain.png").c_str(), picture.data(), N, N), 1);
    struct source_case { const char* name; std::string header; };
    const source_case CASES[] = {{"raw samples", "6 2 10 20\n:" + samples}, {"the picture", "6 2 10 20\n"}};
    for (const source_case& c : CASES) {
        SCOPED_TRACE(c.name);
        put("terrain.hf", c.header);
        // The address difference is the case's index. A log file per case keeps the digest of an
        // earlier round from satisfying the search.
        std::string log = root + "log-" + std::to_string(&c - CASES) + ".txt";
        send_log_to(log);
        // The digest is expected at debug level 2; the fixture resets the option after the test.
        options.debug_level = 2;
        ASSERT_EQ(read_terrain_heights(t, "@t"), 1);
        EXPECT_NE(read_whole_file(log).find(hex + "\n"), std::string::npos);
        free_terrain(t);
    }
}

// A picture of another size than the grid: vertex (x, z) takes sample
// (min(x, width - 1), min(z, height - 1)) into both copies of the heights,
// to the bit, and the digest is of those samples in the raw form.
TEST_F(terrain_files_test, a_picture_of_another_size_is_clamped_into_heights_and_digest_alike) {
    struct size_case { const char* name; int width, height; };
    // With the 132 x 5 picture, vertex (10, 50) takes sample (10, 4), which is 4494. The single
    // sample of the last case is 0, so the whole ground lies at -12.5.
    const size_case CASES[] = {{"wider and shorter", N + 3, 5}, {"narrower and taller", 7, N + 2}, {"one sample", 1, 1}};
    for (const size_case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned short> picture((size_t)c.width * c.height);
        for (int z = 0; z < c.height; z++)
            for (int x = 0; x < c.width; x++) picture[(size_t)z * c.width + x] = (unsigned short)sample_at(x, z);
        ASSERT_EQ(write_png_gray16((folders.program + "t/terrain.png").c_str(), picture.data(), c.width, c.height), 1);
        put("terrain.hf", "6 2 -12.5 87.3\n");
        // The clamped samples are laid out as a raw file would hold them. The digest and the
        // expected heights both come from this string, so the two checks cannot disagree about the
        // clamping.
        std::string raw;
        for (int z = 0; z < N; z++)
            for (int x = 0; x < N; x++) {
                int v = sample_at(x < c.width ? x : c.width - 1, z < c.height ? z : c.height - 1);
                raw += (char)(v & 255);
                raw += (char)(v >> 8);
            }
        const std::string hex = get_digest_text(raw);
        std::string log = root + "log-" + std::to_string(&c - CASES) + ".txt";
        send_log_to(log);
        options.debug_level = 2;
        ASSERT_EQ(read_terrain_heights(t, "@t"), 1);
        EXPECT_NE(read_whole_file(log).find(hex + "\n"), std::string::npos);
        // Wrong vertices are counted and asserted once, which keeps a failure from printing up to
        // 16641 messages.
        int wrong = 0;
        for (int z = 0; z < N; z++)
            for (int x = 0; x < N; x++) {
                // The casts keep bytes above 127 from turning negative where char is signed; the
                // shift binds before the or.
                int v = (unsigned char)raw[2 * (z * N + x)] | (unsigned char)raw[2 * (z * N + x) + 1] << 8;
                float expect = -12.5f + (87.3f - -12.5f) * (float)v * (1.0f / 65535.0f);
                wrong += height_at(x, z) != expect || t->loaded_heights[z * N + x] != expect;
            }
        EXPECT_EQ(wrong, 0);
        free_terrain(t);
    }
}

// A picture that opens but does not read to its end: the rows decoded
// before the damage do not stay, the ground is flat at sample 0 in both
// copies, and the digest is of zero samples.
TEST_F(terrain_files_test, a_damaged_picture_leaves_the_ground_flat_at_sample_zero) {
    std::vector<unsigned short> picture(N * N);
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) picture[z * N + x] = (unsigned short)sample_at(x, z);
    std::string path = folders.program + "t/terrain.png";
    ASSERT_EQ(write_png_gray16(path.c_str(), picture.data(), N, N), 1);
    const std::string whole = read_whole_file(path);
    // A zero for each of the two bytes of every sample, the same length as a whole raw file.
    const std::string zeros_hex = get_digest_text(std::string(2 * N * N, '\0'));
    // Written with the factor 0 in the same order as the height formula, so that the comparison
    // can be exact. The result is the lowest height, -12.5.
    const float flat = -12.5f + (87.3f - -12.5f) * 0.0f * (1.0f / 65535.0f);
    struct damage_case { const char* name; std::string bytes; };
    // The closing PNG chunk is 12 bytes: length, type and checksum of four each. The second case
    // therefore keeps the image data whole and only lacks the end, and must still count as
    // damaged.
    const damage_case CASES[] = {
        {"cut inside the image data", whole.substr(0, whole.size() * 3 / 4)},
        {"cut before the end chunk", whole.substr(0, whole.size() - 12)},
    };
    for (const damage_case& c : CASES) {
        SCOPED_TRACE(c.name);
        write_whole_file(path, c.bytes);
        put("terrain.hf", "6 2 -12.5 87.3\n");
        std::string log = root + "log-" + std::to_string(&c - CASES) + ".txt";
        send_log_to(log);
        options.debug_level = 2;
        // The read still succeeds; unlike short raw samples, a damaged picture does not stop the
        // load.
        ASSERT_EQ(read_terrain_heights(t, "@t"), 1);
        EXPECT_NE(read_whole_file(log).find(zeros_hex + "\n"), std::string::npos);
        int wrong = 0;
        for (int i = 0; i < N * N; i++) wrong += t->heights[i] != flat || t->loaded_heights[i] != flat;
        EXPECT_EQ(wrong, 0);
        free_terrain(t);
    }
}

// ---- shading and shadows ----

TEST_F(terrain_files_test, shading_prefers_the_stored_map_and_halves_the_viewing_copy) {
    // Only the grid size is needed to check a picture, so a 3 x 3 grid set by hand stands for the
    // heights step.
    t->grid_size = 3;
    struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        // The value expected in each of the 27 shading bytes, or -1 where the read has to fail
        // with the message. Halving drops the remainder: 201 becomes 100.
        int expect;
        const char* message;
    } CASES[] = {
        {"stored map alone", {{"shadingx2.ppm", make_ppm(3, 3, 101)}}, 101, nullptr},
        {"viewing copy alone, halved", {{"shading.ppm", make_ppm(3, 3, 201)}}, 100, nullptr},
        {"both: the stored map wins", {{"shading.ppm", make_ppm(3, 3, 40)}, {"shadingx2.ppm", make_ppm(3, 3, 77)}}, 77,
         nullptr},
        {"wrong size", {{"shadingx2.ppm", make_ppm(2, 3, 1)}}, -1, "Bad shading dimensions (2x3)"},
        {"not a picture", {{"shadingx2.ppm", "hello"}}, -1, "Error reading shading"},
        {"neither", {}, -1, "Can't open '@s5/shading.ppm'"},
    };
    // The number names a separate folder per case, so no picture of an earlier case is found. The
    // last case expects '@s5/shading.ppm' because it is the sixth; adding or moving cases changes
    // that name.
    int round = 0;
    for (auto& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_message_ring();
        std::string folder = "s" + std::to_string(round++);
        for (auto& [name, bytes] : c.files) write_whole_file(folders.program + folder + "/" + name, bytes);
        int read = read_terrain_shading(t, ("@" + folder).c_str());
        if (c.expect < 0) {
            EXPECT_EQ(read, 0);
            EXPECT_EQ(count_logged_lines(c.message), 1);
            continue;
        }
        ASSERT_EQ(read, 1);
        for (int i = 0; i < 27; i++) EXPECT_EQ(t->shading[i], c.expect) << i;
        free_memory(t->shading);
        // The pointer is cleared after the free, since TearDown frees the terrain as well and
        // would release the block twice.
        t->shading = nullptr;
    }
}

TEST_F(terrain_files_test, shadows_are_stored_inverted_and_optional) {
    t->grid_size = 3;
    // No shadow file exists yet: the step succeeds and leaves a zero at each vertex.
    ASSERT_EQ(read_terrain_shadows(t, "@t"), 1);
    for (int i = 0; i < 9; i++) EXPECT_EQ(t->shadows[i], 0);
    free_memory(t->shadows);
    t->shadows = nullptr;

    // Stored as 255 minus the file's value: 255 - 55 = 200.
    put("shadows.pgm", make_pgm(3, 3, 55));
    ASSERT_EQ(read_terrain_shadows(t, "@t"), 1);
    for (int i = 0; i < 9; i++) EXPECT_EQ(t->shadows[i], 200);
    free_memory(t->shadows);
    t->shadows = nullptr;

    put("shadows.pgm", make_pgm(3, 4, 55));
    EXPECT_EQ(read_terrain_shadows(t, "@t"), 0);
    EXPECT_EQ(count_logged_lines("Bad shadow dimensions (3x4)"), 1);
    // The header promises nine bytes and two follow, so the size check passes and the reading
    // itself fails.
    put("shadows.pgm", "P5\n3 3\n255\nab");
    EXPECT_EQ(read_terrain_shadows(t, "@t"), 0);
    EXPECT_EQ(count_logged_lines("Error reading shadows"), 1);
}

// ---- tiles ----

TEST_F(terrain_files_test, texturelist_lines_make_tiles_in_order) {
    t->render_method = 1;
    // Seven lines, of which the two with nothing but white space make no tile, leaving five. A
    // line may open with three numbers, friction and the low and high roll resistance, before the
    // picture name.
    put("texturelist",
        "small.ppm\n"
        "\n"
        "   \t \r\n"
        "0.5 3 4 big.ppm\r\n"
        "  1 2 missing.ppm\n"     // two numbers only: the whole line is the name
        "1 2 nan big.ppm\n"     // not three finite numbers: the whole line too
        "../outside.ppm\n");    // never reaches past the data folders
    write_whole_file(folders.program + "small.ppm", make_ppm(2, 2, 10));
    // A valid picture is put in root, outside the data folders, so that tile 4 has a file which
    // must stay out of reach.
    write_whole_file(root + "outside.ppm", make_ppm(2, 2, 10));
    write_whole_file(folders.program + "big.ppm", make_ppm(4, 4, 20));
    ASSERT_EQ(read_terrain_tiles(t, "@t"), 1);
    ASSERT_EQ(t->tile_count, 5);
    EXPECT_EQ(t->tile_image_widths[0], 2);
    EXPECT_EQ(t->tile_image_widths[1], 4);
    // A line whose picture cannot be loaded still takes its number. Otherwise the tiles after it
    // would move and the bytes of the tile map would mean other tiles.
    EXPECT_EQ(t->tile_images[2], nullptr);
    EXPECT_EQ(t->tile_images[3], nullptr);
    EXPECT_EQ(t->tile_images[4], nullptr);
    // The tile number is in two bytes of the code: tile 2 gives 131072 + 512 = 131584.
    for (int i = 0; i < 5; i++) EXPECT_EQ(t->tile_codes[i], i << 16 | i << 8) << i;

    // Tile 1 carries the numbers of its line. Tiles 0 and 2 show the defaults 1, 5 and 15; the two
    // numbers in tile 2's line must not be taken.
    struct { int tile; float friction, roll_low, roll_high; } VALUES[] = {{0, 1, 5, 15}, {1, 0.5f, 3, 4}, {2, 1, 5, 15}};
    for (auto& v : VALUES) {
        SCOPED_TRACE(v.tile);
        // A list line gives one value per tile, so it is repeated at each point, while only point
        // 0 has a speed of 1.
        for (int point = 0; point < TILE_POINTS; point++) {
            EXPECT_EQ(t->tile_friction_coefficients[v.tile][point], v.friction);
            EXPECT_EQ(t->tile_friction_speeds[v.tile][point], point == 0 ? 1.0f : UNUSED_FRICTION_SPEED);
            EXPECT_EQ(t->tile_roll_resistances[v.tile][point][0], v.roll_low);
            EXPECT_EQ(t->tile_roll_resistances[v.tile][point][1], v.roll_high);
            EXPECT_EQ(t->tile_roll_speeds[v.tile][point], point == 0 ? 1.0f : 0.0f);
        }
        EXPECT_EQ(t->tile_roost_types[v.tile][0].kind, 1);
        EXPECT_EQ(t->tile_roost_types[v.tile][1].kind, 0);
        EXPECT_EQ(t->tile_erode_params[v.tile].erode_limit_count, 1);
        EXPECT_EQ(t->tile_erode_params[v.tile].erode_radius, 4.0f);
    }
    EXPECT_STREQ(t->tile_names[1], "@big.ppm");
}

// A number that is not finite anywhere among the three leaves the whole
// line a picture name and every value at its default.
TEST_F(terrain_files_test, texturelist_numbers_that_are_not_finite_are_no_numbers) {
    t->render_method = 1;
    // The C number readers accept nan, inf and infinity as floats, so a successful parse is not
    // enough; the value itself has to be finite, in each of the three places.
    const char* LINES[] = {"nan 3 4 big.ppm", "0.5 inf 4 big.ppm", "0.5 3 -inf big.ppm", "0.5 3 nan big.ppm",
                           "infinity 3 4 big.ppm"};
    write_whole_file(folders.program + "big.ppm", make_ppm(4, 4, 20));
    for (const char* line : LINES) {
        SCOPED_TRACE(line);
        put("texturelist", std::string(line) + "\n");
        ASSERT_EQ(read_terrain_tiles(t, "@t"), 1);
        ASSERT_EQ(t->tile_count, 1);
        // The line is kept whole, numbers included, behind the @ that marks a data name.
        EXPECT_EQ(std::string(t->tile_names[0]), std::string("@") + line);
        EXPECT_EQ(t->tile_images[0], nullptr);
        EXPECT_EQ(t->tile_friction_coefficients[0][0], 1.0f);
        EXPECT_EQ(t->tile_roll_resistances[0][0][0], 5.0f);
        EXPECT_EQ(t->tile_roll_resistances[0][0][1], 15.0f);
        free_terrain(t);
    }
}

TEST_F(terrain_files_test, texturelist_stops_at_the_tile_limit_and_never_splits_a_long_line) {
    t->render_method = 1;
    // The first line is longer than a common 1024-byte buffer. Were it cut into pieces, the rest
    // would count as a tile and next.ppm would no longer be tile 1.
    std::string list = std::string(1500, 'x') + "\nnext.ppm\n";
    // With the two lines above this makes 302 lines, more than the limit; the surplus is dropped
    // and the read still succeeds.
    for (int i = 0; i < 300; i++) list += "tile" + std::to_string(i) + ".ppm\n";
    put("texturelist", list);
    write_whole_file(folders.program + "next.ppm", make_ppm(8, 8, 1));
    ASSERT_EQ(read_terrain_tiles(t, "@t"), 1);
    EXPECT_EQ(t->tile_count, MAX_TILES);
    EXPECT_EQ(t->tile_image_widths[1], 8);
}

TEST_F(terrain_files_test, tileinfo_is_read_in_place_of_the_texturelist) {
    t->render_method = 1;
    put("tileinfo", "name grass\ntexture @grass.ppm\n");   // never committed
    put("texturelist", "a.ppm\nb.ppm\n");
    ASSERT_EQ(read_terrain_tiles(t, "@t"), 1);
    // The tileinfo text makes no tile, and the two lines of the texturelist must not be used in
    // its stead.
    EXPECT_EQ(t->tile_count, 0);
}

TEST_F(terrain_files_test, no_tile_list_at_all_is_named) {
    EXPECT_EQ(read_terrain_tiles(t, "@t"), 0);
    EXPECT_EQ(count_logged_lines("Can't open '@t/texturelist'"), 1);
}

TEST_F(terrain_files_test, tile_map_bytes_past_the_tiles_become_the_last_tile) {
    const struct {
        const char* label;
        int tiles;
        // The strings are built with an explicit length, because they hold zero bytes that would
        // end a plain C string.
        std::string file, expect;
    } CASES[] = {
        {"three tiles", 3, std::string("\0\2\3\xff", 4), std::string("\0\2\2\2", 4)},
        {"one tile", 1, std::string("\0\2\3\xff", 4), std::string("\0\0\0\0", 4)},
        {"no tiles at all: every cell tile 0", 0, std::string("\0\2\3\xff", 4), std::string("\0\0\0\0", 4)},
        {"short: the rest stays tile 0", 3, std::string("\1", 1), std::string("\1\0\0\0", 4)},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.label);
        // Depth 1 gives 1 << 2 = 4 cells. With three tiles the bytes 3 and 255 become 2; with
        // none, the last tile would be -1, so the cells have to be 0 instead.
        t->grid_depth = 1;   // 2 x 2 map cells
        t->tile_count = c.tiles;
        put("tilemap", c.file);
        ASSERT_EQ(read_terrain_tile_map(t, "@t"), 1);
        EXPECT_EQ(std::string((char*)t->tile_map, 4), c.expect);
        free_memory(t->tile_map);
        t->tile_map = nullptr;
    }
}

TEST_F(terrain_files_test, a_failing_step_frees_the_partly_built_terrain) {
    put_track();
    // The tile map is read after the heights, shading and tiles, so all of these exist when the
    // load fails and have to be released.
    std::remove((folders.program + "t/tilemap").c_str());
    EXPECT_EQ(load_terrain(t, "@t", 1), 0);
    EXPECT_EQ(count_logged_lines("Can't open '@t/tilemap'"), 1);
    EXPECT_EQ(t->heights, nullptr);
    EXPECT_EQ(t->shading, nullptr);
    EXPECT_EQ(t->tile_count, 0);
    EXPECT_EQ(t->ground_texture_size, UNLOADED_GROUND_TEXTURE_SIZE);
}

TEST_F(terrain_files_test, render_method_setting_table) {
    // Indexed by setting + 1, as the table starts at -1. Settings 1 and 3 share method 2, settings
    // 2 and 4 share method 3, and values outside fall back to 1.
    const int EXPECT[] = {1, 1, 2, 3, 2, 3, 1};   // settings -1 .. 5
    for (int setting = -1; setting <= 5; setting++)
        EXPECT_EQ(choose_terrain_render_method(setting), EXPECT[setting + 1]) << setting;
}

// ---- saving ----

TEST_F(terrain_files_test, saved_terrain_loads_back_within_one_sample_step) {
    put_track();
    ASSERT_EQ(read_without_gl("@t"), 1);
    // The two edits become the new lowest and highest heights, so the saved header must hold -4.5
    // and 33.25 instead of the loaded range.
    set_terrain_vertex_height(t, 5, 6, -4.5f);   // below the loaded range
    set_terrain_vertex_height(t, 7, 8, 33.25f);
    t->tile_map[17] = 0;
    track.track_folder = "saved";
    ASSERT_EQ(save_terrain(t), 1);
    // Without a tile list the read back would stop at the tiles.
    write_whole_file(folders.home + "saved/texturelist", "a.ppm\nb.ppm\n");   // the editor never writes it

    std::string saved = folders.home + "saved/";
    // No colon follows, so the heights are read back from the picture saved beside this file.
    EXPECT_EQ(read_whole_file(saved + "terrain.hf"), "6 2.000000 -4.500000 33.250000\n");
    // Copied after the save, because saving shades changed vertices again and the files hold that
    // newer state.
    std::vector<float> before(t->heights, t->heights + N * N);
    std::string shading((char*)t->shading, 3 * N * N);
    std::string tile_map((char*)t->tile_map, 1 << (2 * K));
    free_terrain(t);

    ASSERT_EQ(read_without_gl("@saved"), 1);
    // 37.75 / 65535, about 0.0006 ft: a height between the extremes is rounded to one of 65536
    // samples. The two extremes define the range and must come back exactly.
    float step = (33.25f + 4.5f) / 65535.0f;
    for (int i = 0; i < N * N; i++) ASSERT_NEAR(t->heights[i], before[i], step) << i;
    EXPECT_EQ(height_at(5, 6), -4.5f);
    EXPECT_EQ(height_at(7, 8), 33.25f);
    EXPECT_EQ(std::string((char*)t->shading, 3 * N * N), shading);
    EXPECT_EQ(std::string((char*)t->tile_map, 1 << (2 * K)), tile_map);
    std::string header = "P6\n" + std::to_string(N) + " " + std::to_string(N) + "\n255\n";
    std::string viewing = read_whole_file(saved + "shading.ppm");
    ASSERT_EQ(viewing.size(), header.size() + 3 * N * N);
    EXPECT_EQ(viewing.substr(0, header.size()), header);
    for (int i = 0; i < 3 * N * N; i++) {
        int stored = (unsigned char)shading[i];
        // The viewing copy is twice as bright and capped: 100 becomes 200, while 128 would give
        // 256, past a byte.
        ASSERT_EQ((unsigned char)viewing[header.size() + i], stored >= 128 ? 255 : 2 * stored) << i;
    }
}

TEST_F(terrain_files_test, saving_reshades_the_changed_vertices_first) {
    put_track();
    ASSERT_EQ(read_without_gl("@t"), 1);
    // A white sun straight overhead with no ambient light gives newly shaded vertices a value
    // other than the 100 of the picture.
    track.lighting.sun_vector[0] = 0;
    track.lighting.sun_vector[1] = 1;
    track.lighting.sun_vector[2] = 0;
    for (int c = 0; c < 3; c++) {
        track.lighting.sun_color[c] = 1;
        track.lighting.ambient[c] = 0;
    }
    // Setting a vertex to the height it has changes no ground, yet it marks the vertices around it
    // for shading.
    set_terrain_vertex_height(t, 0, 0, height_at(0, 0));   // marks vertices (0..1, 0..1)
    track.track_folder = "saved";
    ASSERT_EQ(save_terrain(t), 1);
    std::string stored = read_whole_file(folders.home + "saved/shadingx2.ppm");
    // Counting back from the end skips the text header. Three bytes per vertex put vertex (2, 0)
    // at offset 6, just outside the marked square.
    size_t data = stored.size() - 3 * N * N;
    EXPECT_NE((unsigned char)stored[data], 100);        // vertex (0, 0) shaded again
    EXPECT_EQ((unsigned char)stored[data + 3 * 2], 100);  // vertex (2, 0) as loaded
}

TEST_F(terrain_files_test, decals_are_saved_under_their_picture_names) {
    put_track();
    write_whole_file(folders.program + "mud.ppm", make_ppm(2, 2, 90));
    put("decals", "[10 20] 0.5 4 1 @mud.ppm\n[1 2] 0 8 0.5 @mud.ppm\n");
    ASSERT_EQ(read_without_gl("@t"), 1);
    // Decals are not among the steps of read_without_gl, so they are read separately once the
    // heights are there.
    stream* s = open_track_file("@t", "decals", "rb", 1);
    ASSERT_NE(s, nullptr);
    read_decals(t, s);
    close_stream(s);
    ASSERT_EQ(t->decals.count, 2);
    track.track_folder = "saved";
    ASSERT_EQ(save_terrain(t), 1);
    // Both decals share one picture, and each line must name it with its @, in the order they were
    // read.
    EXPECT_EQ(read_whole_file(folders.home + "saved/decals"),
              "[10.000000 20.000000] 0.500000 4.000000 1.000000 @mud.ppm\n"
              "[1.000000 2.000000] 0.000000 8.000000 0.500000 @mud.ppm\n");
}

TEST_F(terrain_files_test, flat_terrain_saves_zero_samples) {
    put_track();
    // Replaces the heights file of put_track: no samples and no picture give flat ground at 5.
    put("terrain.hf", "6 2 5 5\n");
    ASSERT_EQ(read_without_gl("@t"), 1);
    track.track_folder = "saved";
    ASSERT_EQ(save_terrain(t), 1);
    unsigned short* samples = nullptr;
    int width = 0, height = 0;
    ASSERT_TRUE(read_png_gray16((folders.home + "saved/terrain.png").c_str(), &samples, &width, &height));
    ASSERT_EQ(width, N);
    ASSERT_EQ(height, N);
    // Lowest and highest height are equal, so scaling a height to a sample would divide 0 by 0;
    // zeros are required instead.
    int nonzero = 0;
    for (int i = 0; i < N * N; i++) nonzero += samples[i] != 0;
    EXPECT_EQ(nonzero, 0);
    free_memory(samples);
}

// A save that cannot write one of its files replaces none of them: the
// old terrain loads back whole, never heights of one save with the picture
// of another.
TEST_F(terrain_files_test, a_save_that_fails_anywhere_keeps_the_whole_old_terrain) {
    const struct {
        const char* label;
        const char* read_only;   // the old file made read-only, or none
        const char* in_the_way;  // a folder where the file goes, or none
        // 64 bytes hold the short heights header, about 31 bytes, but not the picture, which is
        // why terrain.png is the name logged.
        long size_limit;         // -1 for none
        const char* logged;
    } CASES[] = {
        {"the height picture read-only", "terrain.png", nullptr, -1, "Can't open 'terrain.png'"},
        {"the tile map read-only", "tilemap", nullptr, -1, "Can't open 'tilemap'"},
        {"a folder in the tile map's place", nullptr, "tilemap", -1, "Can't open 'tilemap'"},
        {"a disk that takes 64 bytes", nullptr, nullptr, 64, "Can't write 'terrain.png'"},
    };
    const char* FILES[] = {"terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap"};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.label);
        clear_message_ring();
        put_track();
        std::string saved = folders.home + "saved/";
        std::filesystem::remove_all(saved);
        ASSERT_EQ(read_without_gl("@t"), 1);
        track.track_folder = "saved";
        ASSERT_EQ(save_terrain(t), 1);
        write_whole_file(saved + "texturelist", "a.ppm\nb.ppm\n");
        free_terrain(t);
        // The old state is taken from the saved files, not from the terrain before saving, so that
        // rounding to samples is already in it and the heights can be compared exactly.
        ASSERT_EQ(read_without_gl("@saved"), 1);
        std::vector<std::string> old_files;
        for (const char* f : FILES) old_files.push_back(read_whole_file(saved + f));
        std::vector<float> old_heights(t->heights, t->heights + N * N);
        // Both a height and a map cell change, so a file replaced by the failing save would differ
        // from its old bytes.
        set_terrain_vertex_height(t, 5, 6, 40.0f);
        t->tile_map[3] = 1;
        if (c.read_only) make_read_only(saved + c.read_only);
        if (c.in_the_way) {
            std::filesystem::remove(saved + c.in_the_way);
            // The folder gets a file inside, so it cannot be removed like an empty one to make
            // room.
            write_whole_file(saved + c.in_the_way + "/in-the-way", "");
        }
        {
            // The limit lasts to the end of this block only; it has to be gone before later steps
            // and rounds write files.
            std::unique_ptr<file_size_limit> limit;
            if (c.size_limit >= 0) limit = std::make_unique<file_size_limit>(c.size_limit);
            EXPECT_EQ(save_terrain(t), 0);
        }
        EXPECT_EQ(count_logged_lines(c.logged), 1);
        for (size_t i = 0; i < old_files.size(); i++) {
            // The path that is now a folder has no old bytes to compare.
            if (!c.in_the_way || strcmp(FILES[i], c.in_the_way) != 0) {
                EXPECT_EQ(read_whole_file(saved + FILES[i]), old_files[i]) << FILES[i];
            }
        }
        EXPECT_EQ(list_folder(saved).size(), old_files.size() + 1);   // and texturelist: no new file left behind
        free_terrain(t);
        // With a folder where the tile map belongs, the terrain cannot be read back, so this case
        // ends with the file comparison.
        if (!c.in_the_way) {
            ASSERT_EQ(read_without_gl("@saved"), 1);
            for (int i = 0; i < N * N; i++) ASSERT_EQ(t->heights[i], old_heights[i]) << i;
            free_terrain(t);
        }
        std::filesystem::remove_all(saved);
    }
}

// ---- the whole load, with a GL context ----

TEST_F(terrain_files_test, load_builds_textures_for_each_render_method) {
    REQUIRE_GL_WINDOW();
    detect_gl_extensions();
    put_track();
    options.ground_texture_size = 512;
    for (int method : {1, 2, 3}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(load_terrain(t, "@t", method), 1);
        // Method 3 needs a framebuffer; where there is none the load falls back to method 1, and
        // the checks below follow the method really chosen.
        int expect_method = method == 3 && !t->framebuffer ? 1 : method;
        EXPECT_EQ(t->render_method, expect_method);
        // The texture size option applies to method 3 alone; the others use 256.
        EXPECT_EQ(t->ground_texture_size, expect_method == 3 ? 512 : 256);
        EXPECT_EQ(t->tile_count, 2);
        EXPECT_EQ(t->tile_map[0], 1);
        EXPECT_EQ(t->shading[0], 100);
        for (int level = 0; level < WINDOW_LEVELS; level++) EXPECT_NE(t->window_textures[level][15], 0u);
        EXPECT_NE(t->base_textures[0], 0u);
        EXPECT_EQ(t->base_texture_stamps[0], -1);
        // Two triangles for each of 128 x 128 squares make 256 * 128 = 32768, so this tests the
        // last bit, 32767.
        EXPECT_TRUE(is_terrain_bit_set(t->triangle_dirty_bits, (2 * N - 2) * (N - 1) - 1));
        if (expect_method == 1) {
            EXPECT_EQ(t->tile_image_widths[1], 4);
            EXPECT_EQ(t->page_textures, nullptr);
        } else {
            EXPECT_NE(t->tile_textures[1], 0u);
            EXPECT_EQ(t->pages_per_side, 1);
            // One page covers the whole extent of 256 ft, hence a scale of 1 / 256.
            EXPECT_FLOAT_EQ(t->page_texel_scale, 1.0f / 256.0f);
            EXPECT_NE(t->page_textures[0], 0u);
            // The load has already composed its pages, so none is left waiting.
            EXPECT_EQ(count_dirty_terrain_pages(t), 0);
        }
        free_terrain(t);
        EXPECT_EQ(t->heights, nullptr);
        EXPECT_EQ(t->window_textures[0][0], 0u);
    }
}

// Per-pixel lighting needs the shader choice, the track's dynamic lighting
// and a copying render method; the pages then carry packed normals.
TEST_F(terrain_files_test, per_pixel_lighting_only_with_shaders_dynamic_light_and_a_copying_method) {
    REQUIRE_GL_WINDOW();
    put_track();
    put("terrain.hf", "6 2 10 10\n");   // flat
    // The first case meets the three conditions; each of the others takes away exactly one.
    struct { int shader, dynamic, method, expect; } CASES[] = {
        {1, 1, 2, 1}, {0, 1, 2, 0}, {1, 0, 2, 0}, {1, 1, 1, 0},
    };
    for (auto& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.shader << c.dynamic << c.method);
        options.shader_terrain = c.shader;
        track.lighting.dynamic_lighting = c.dynamic;
        ASSERT_EQ(load_terrain(t, "@t", c.method), 1);
        EXPECT_EQ(t->per_pixel_lighting, c.expect);
        // The extra arrays and textures exist only together with the lighting, so the other cases
        // must leave them unset.
        EXPECT_EQ(t->packed_normals != nullptr, c.expect == 1);
        EXPECT_EQ(t->window_normal_textures[5][0] != 0, c.expect == 1);
        EXPECT_EQ(t->base_specular_textures != nullptr, c.expect == 1);
        if (c.expect) {
            // Flat ground: normal x and z pack to 128, full light to 255.
            for (int i = 0; i < 3 * N * N; i += 3) {
                ASSERT_EQ(t->packed_normals[i], 128) << i;
                ASSERT_EQ(t->packed_normals[i + 1], 255) << i;
                ASSERT_EQ(t->packed_normals[i + 2], 128) << i;
            }
        }
        free_terrain(t);
    }
}

TEST_F(terrain_files_test, checker_texture_squares_start_black) {
    REQUIRE_GL_WINDOW();
    // No terrain is loaded here; the maker needs only the side length and the method.
    t->ground_texture_size = 64;
    t->render_method = 1;
    unsigned int id = make_checker_texture(t, 16, 170);
    ASSERT_NE(id, 0u);
    std::vector<unsigned char> pixels(64 * 64 * 3);
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows come back without padding, 64 * 3 = 192 bytes each, as the lookup below assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &id);
    // Reads the red byte only. A square is black where its column and row add up to an even
    // number: (63, 32) is column 3, row 2, so 170; (63, 48) is column 3, row 3, so 0.
    auto at = [&](int x, int y) { return (int)pixels[3 * (y * 64 + x)]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(15, 15), 0);
    EXPECT_EQ(at(16, 0), 170);
    EXPECT_EQ(at(0, 16), 170);
    EXPECT_EQ(at(16, 16), 0);
    EXPECT_EQ(at(63, 32), 170);
    EXPECT_EQ(at(63, 48), 0);
    EXPECT_EQ(filter, GL_LINEAR_MIPMAP_LINEAR);
}

}  // namespace
