// The parts of texture making that need no GL: sizing, the reduction
// planner, the border colour, the extension list, frame choice and
// compositing of animated textures.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/memory.h"
#include "gfx/gl_caps.h"
#include "gfx/image.h"
#include "gfx/shader_programs.h"
#include "gfx/texture_create.h"
#include "gfx/textures_local.h"
#include "gfx_fixtures.h"

namespace {

// Level 0 must hold at least w * h * n bytes, since that many are copied from it. The chain size
// is counted in pixels over all levels, hence the factor n, and build_mips then fills the smaller
// levels behind level 0.
std::vector<unsigned char> make_chain(int w, int h, int n, const std::vector<unsigned char>& level0) {
    std::vector<unsigned char> chain(get_mip_chain_pixels(w, h) * n);
    memcpy(chain.data(), level0.data(), (size_t)w * h * n);
    build_mips(chain.data(), w, h, n, 0);
    return chain;
}

TEST(texture_sizing, power_of_two_sides) {
    struct side_case { int w, h, reduced_w, reduced_h, fitted_w, fitted_h; };
    // The reduced side is the largest power of two strictly below the side, so 300 gives 256 but
    // 256 gives 128; a side of 1 stays 1. The fitted side may equal the side, so 256 stays 256.
    const side_case CASES[] = {
        {300, 200, 256, 128, 256, 128},
        {256, 200, 128, 128, 256, 128},
        {512, 300, 256, 256, 512, 256},
        {3, 2, 2, 1, 2, 2},
        {1, 5, 1, 4, 1, 4},
    };
    for (const side_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_EQ(get_reduced_side(c.w), c.reduced_w);
        EXPECT_EQ(get_reduced_side(c.h), c.reduced_h);
        EXPECT_EQ(get_fitted_side(c.w), c.fitted_w);
        EXPECT_EQ(get_fitted_side(c.h), c.fitted_h);
    }
}

TEST(texture_sizing, nearest_resampling) {
    // 3 x 1 to 2 x 1 takes source columns 0 and 1 (x * 3 / 2).
    const std::vector<unsigned char> row = {10, 0, 0, 20, 0, 0, 30, 0, 0};
    // The caller owns the returned chain and releases it with free_memory.
    unsigned char* chain = resample_mip_chain(row.data(), 3, 1, 3, 2, 1);
    EXPECT_EQ(chain[0], 10);
    EXPECT_EQ(chain[3], 20);
    // Level 0 takes 2 texels * 3 bytes, so the next level starts at byte 6; its red is (10 + 20) /
    // 2 = 15.
    EXPECT_EQ(chain[6], 15);   // the 1 x 1 level built from the new level 0
    free_memory(chain);
}

TEST(texture_sizing, fit_image_keeps_levels_of_16384_pixels) {
    struct fit_case { const char* name; int w, h, limit, forced, expect_w, expect_h; };
    // 16384 pixels is 128 x 128. From 256 x 256 three forced levels would lead to 32 x 32, but the
    // floor stops them after one, and a 128 x 128 image stays whatever limit or forced count is
    // given.
    const fit_case CASES[] = {
        {"limit stops above the smallest level", 256, 256, 16384, 0, 128, 128},
        {"forced levels never go below 16384 pixels", 256, 256, NO_PIXEL_LIMIT, 3, 128, 128},
        {"one forced level", 512, 512, NO_PIXEL_LIMIT, 1, 256, 256},
        {"no limit, nothing forced", 512, 512, NO_PIXEL_LIMIT, 0, 512, 512},
        {"not a power of two", 300, 200, NO_PIXEL_LIMIT, 0, 256, 128},
        {"small ones stay", 128, 128, 16, 4, 128, 128},
    };
    for (const fit_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // fit_image writes the new size through its pointers, so it gets copies and the case keeps
        // the original sides for the checks.
        int w = c.w, h = c.h;
        unsigned char* pixels = alloc_mip_chain(w, h, 3);
        // Noise makes the levels differ from place to place, so a wrong level or offset shows up
        // in the byte comparison; a flat picture would hide it.
        std::vector<unsigned char> noise = make_noise(get_mip_chain_pixels(w, h) * 3, 3);
        memcpy(pixels, noise.data(), noise.size());
        build_mips_rgb(pixels, w, h);
        // The level kept must be the chain's own level of that size.
        int level = 0;
        // 512 to 256 counts one level. For 300 the halving never meets 256 and runs on until lw is
        // 1; that count is not used, because the image is no power of two.
        for (int lw = w, lh = h; lw != c.expect_w && lw > 1; lw /= 2, lh /= 2) level++;
        std::vector<unsigned char> expected_level;
        // An image with other sides is resampled first, so its own chain has no level to compare
        // with and only the size is checked.
        if (is_power_of_two(c.w) && is_power_of_two(c.h)) {
            // The level offset is in pixels, hence the factor 3. The bytes are copied out before
            // fit_image runs, as it works on this same buffer.
            const unsigned char* from = pixels + get_mip_level_offset(w, h, level) * 3;
            expected_level.assign(from, from + (size_t)c.expect_w * c.expect_h * 3);
        }
        fit_image(&pixels, &w, &h, 3, c.limit, c.forced);
        EXPECT_EQ(w, c.expect_w);
        EXPECT_EQ(h, c.expect_h);
        if (!expected_level.empty()) {
            EXPECT_EQ(std::vector<unsigned char>(pixels, pixels + expected_level.size()), expected_level);
        }
        // fit_image takes the pointer by address, so what is freed here is the buffer it leaves
        // there.
        free_memory(pixels);
    }
}

TEST(texture_reduction, planner) {
    // In the noisy chain a smaller level can't reproduce the larger one, so only forced levels
    // reduce it. The flat chains hold 90 everywhere, and each level is reproduced exactly.
    std::vector<unsigned char> noisy = make_chain(512, 512, 3, make_noise(512 * 512 * 3, 4));
    std::vector<unsigned char> flat = make_chain(1024, 1024, 4, std::vector<unsigned char>(1024 * 1024 * 4, 90));
    std::vector<unsigned char> flat_strip = make_chain(256, 1, 3, std::vector<unsigned char>(256 * 3, 90));
    struct plan_case {
        const char* name;
        const std::vector<unsigned char>* chain;
        int w, h, n, forced;
        int level, expect_w, expect_h, predicted;
    };
    // Forced levels stop at 128, so four of them on 512 give level 2 (512 / 4). Prediction may go
    // further, down to 16: 1024 / 64 is level 6, and the 256 x 1 strip reaches 16 at level 4 while
    // its height stays 1.
    const plan_case CASES[] = {
        {"noisy, two forced levels", &noisy, 512, 512, 3, 2, 2, 128, 128, 0},
        {"noisy, nothing forced", &noisy, 512, 512, 3, 0, 0, 512, 512, 0},
        {"noisy, forced levels stop at 128", &noisy, 512, 512, 3, 4, 2, 128, 128, 0},
        {"flat, predicted down to 16", &flat, 1024, 1024, 4, 0, 6, 16, 16, 6},
        {"flat strip", &flat_strip, 256, 1, 3, 0, 4, 16, 1, 4},
    };
    for (const plan_case& c : CASES) {
        SCOPED_TRACE(c.name);
        texture_reduction plan = plan_texture_reduction(c.chain->data(), c.w, c.h, c.n, c.forced);
        EXPECT_EQ(plan.level, c.level);
        EXPECT_EQ(plan.width, c.expect_w);
        EXPECT_EQ(plan.height, c.expect_h);
        EXPECT_EQ(plan.predicted_levels, c.predicted);
    }
}

TEST(texture_reduction, prediction_tolerance_is_four) {
    // A 4 x 4 level over a flat 2 x 2 level of 100: differences of 4 are
    // reproduced, 5 are not; alpha counts too.
    for (int difference : {4, 5}) {
        for (int channel : {0, 3}) {
            SCOPED_TRACE("difference " + std::to_string(difference) + " in channel " + std::to_string(channel));
            std::vector<unsigned char> chain(get_mip_chain_pixels(4, 4) * 4, 100);
            // Texel 5 is column 1 of row 1. The smaller levels are deliberately not rebuilt:
            // averaging would raise the 2 x 2 level above 100, and the difference would no longer
            // be exactly 4 or 5.
            chain[5 * 4 + channel] = (unsigned char)(100 + difference);
            EXPECT_EQ(is_level_predicted(chain.data(), 4, 4, 4), difference <= 4);
        }
    }
}

TEST(texture_reduction, border_colour_is_the_most_frequent_edge_bin) {
    // An 8 x 8 picture with a red edge except for a few blue texels and a
    // green middle, which is not counted.
    std::vector<unsigned char> pixels(8 * 8 * 3);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            unsigned char* p = &pixels[(y * 8 + x) * 3];
            int edge = x == 0 || y == 0 || x == 7 || y == 7;
            p[0] = edge ? 250 : 0;
            p[1] = edge ? 0 : 255;
            // Only (3, 0) and (3, 7) get this blue on top of their red, so 2 of the 28 edge texels
            // fall in another bin and 26 decide the result.
            p[2] = edge && x == 3 ? 255 : 0;
        }
    float colour[4];
    get_border_colour(pixels.data(), 8, 8, colour);
    EXPECT_FLOAT_EQ(colour[0], 6.0f / 7.0f);   // 250 * 7 / 255 = 6
    EXPECT_FLOAT_EQ(colour[1], 0.0f);
    EXPECT_FLOAT_EQ(colour[2], 0.0f);
    EXPECT_FLOAT_EQ(colour[3], 0.0f);
    std::fill(pixels.begin(), pixels.end(), 0);
    for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = 255;
    get_border_colour(pixels.data(), 8, 8, colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    // A tie goes to the bin met first (blue outermost, red innermost).
    const unsigned char TIE[2 * 1 * 3] = {0, 0, 255, 255, 0, 0};
    get_border_colour(TIE, 2, 1, colour);
    EXPECT_FLOAT_EQ(colour[0], 1.0f);
    EXPECT_FLOAT_EQ(colour[2], 0.0f);
}

TEST(gl_capabilities, extensions_match_whole_words) {
    struct word_case { const char* list; int listed; };
    // A match needs a space or an end of the string on both sides. The fifth list shows that the
    // search must go on after a rejected longer name, as the real one may follow.
    const word_case CASES[] = {
        {"GL_ARB_multitexture", 1},
        {"GL_EXT_a GL_ARB_multitexture", 1},
        {"GL_ARB_multitexture GL_EXT_a", 1},
        {"GL_ARB_multitexture_plus GL_EXT_a", 0},
        {"GL_ARB_multitexture_plus GL_ARB_multitexture", 1},
        {"XGL_ARB_multitexture", 0},
        {"", 0},
    };
    for (const word_case& c : CASES) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(is_gl_extension_listed(c.list, "GL_ARB_multitexture"), c.listed);
    }
    gl_capabilities caps;
    // A null string is stored as the text NULL, and the version is read from the leading 2.1 with
    // the rest ignored. Without multitexture in the list there is one texture unit.
    read_gl_strings(&caps, 0, "soft", "2.1 Mesa 22.3.6", "GL_ARB_vertex_shader GL_ARB_fragment_shader_x");
    EXPECT_STREQ(caps.vendor, "NULL");
    EXPECT_EQ(caps.major_version, 2);
    EXPECT_EQ(caps.minor_version, 1);
    EXPECT_EQ(caps.has_vertex_shader, 1);
    EXPECT_EQ(caps.has_fragment_shader, 0);
    EXPECT_EQ(caps.has_multitexture, 0);
    EXPECT_EQ(caps.texture_units, 1);
    // The same caps is passed again, so the 2 from the first call is there to be kept.
    read_gl_strings(&caps, 0, 0, "weird", 0);
    EXPECT_EQ(caps.major_version, 2);   // kept when the version does not parse
    EXPECT_STREQ(caps.extensions, "NULL");
}

TEST(shader_programs, selection_counts_real_switches_only) {
    // Without a GL context there are no entry points: selection is bookkeeping.
    use_shader_program(SHADER_FIXED_FUNCTION);
    int before = shader_programs.switch_count;
    use_shader_program(SHADER_LIT);
    use_shader_program(SHADER_LIT);
    // Slots 8 and -1 are refused and leave the current one alone. Counted are the first switch to
    // SHADER_LIT and the one back, which makes 2.
    use_shader_program(8);
    use_shader_program(-1);
    EXPECT_EQ(shader_programs.current, SHADER_LIT);
    use_shader_program(SHADER_FIXED_FUNCTION);
    EXPECT_EQ(shader_programs.switch_count - before, 2);
    EXPECT_EQ(get_shader_program(0), 0u);
    EXPECT_EQ(get_shader_program(8), 0u);
    for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++) {
        SCOPED_TRACE(slot);
        // The define with its line end is 20 characters long, so just the start of each source is
        // compared.
        EXPECT_EQ(strncmp(get_shader_vertex_source(slot), "#define MAX_BONE 32\n", 20), 0);
        EXPECT_EQ(strncmp(get_shader_fragment_source(slot), "#define MAX_BONE 32\n", 20), 0);
    }
}

TEST(animated_textures, frame_by_tic) {
    // Entry i names frame i, so the expected frame is also the step reached in the sequence.
    int sequence[3] = {0, 1, 2};
    animated_texture a = {};
    a.sequence = sequence;
    a.sequence_length = 3;
    a.frame_count = 3;
    a.ticks_per_step = 4;
    struct tic_case { int loop, start, tic, frame; };
    // The step is (tic - start) / 4. Past the end it stays on the last entry, so tic 1000 gives 2,
    // or wraps when looping: tic 16 is step 4, and 4 % 3 = 1.
    const tic_case CASES[] = {
        {0, 0, 0, 0}, {0, 0, 3, 0}, {0, 0, 4, 1}, {0, 0, 7, 1}, {0, 0, 8, 2}, {0, 0, 1000, 2},
        {1, 0, 11, 2}, {1, 0, 12, 0}, {1, 0, 16, 1},
        {0, 100, 50, 0},   // before the start: entry 0
        {0, 100, 104, 1},
    };
    for (const tic_case& c : CASES) {
        SCOPED_TRACE("loop " + std::to_string(c.loop) + " tic " + std::to_string(c.tic));
        a.loop = c.loop;
        a.start_tic = c.start;
        EXPECT_EQ(get_animation_frame(&a, c.tic), c.frame);
    }
}

TEST(animated_textures, compositing_over) {
    struct over_case {
        const char* name;
        unsigned char destination[4], source[4], expect[4];
    };
    // With both alphas 0 the weighted mean would divide by zero, so an empty destination takes the
    // source as it is. In the last case 8153600 / 48896 is cut to 166, and 128 + 63 gives alpha
    // 191.
    const over_case CASES[] = {
        {"half over opaque keeps alpha 255", {0, 0, 0, 255}, {255, 100, 0, 128}, {128, 50, 0, 255}},
        {"half over empty is copied", {9, 9, 9, 0}, {255, 100, 0, 128}, {255, 100, 0, 128}},
        {"clear over a drawn pixel leaves it", {1, 2, 3, 40}, {200, 200, 200, 0}, {1, 2, 3, 40}},
        {"clear over an empty pixel is copied", {1, 2, 3, 0}, {200, 200, 200, 0}, {200, 200, 200, 0}},
        {"opaque is copied", {1, 2, 3, 40}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        // (100 * 128 * 127 + 200 * 128 * 255) / (128 * 255 + 127 * 128), alpha 128 + 127 * 128 / 255
        {"half over half", {100, 0, 0, 128}, {200, 0, 0, 128}, {166, 0, 0, 191}},
    };
    for (const over_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // composite_pixel_over writes its result into the destination, so it works on a copy of
        // the constant case.
        unsigned char d[4];
        memcpy(d, c.destination, 4);
        composite_pixel_over(d, c.source);
        EXPECT_EQ(std::vector<unsigned char>(d, d + 4), std::vector<unsigned char>(c.expect, c.expect + 4));
    }
}

}  // namespace
