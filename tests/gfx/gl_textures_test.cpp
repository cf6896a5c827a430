// Textures, animations, links, caches and programs in a real GL context.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "core/data_folders.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "gfx/gl_caps.h"
#include "gfx/image.h"
#include "gfx/shader_programs.h"
#include "gfx/texture_create.h"
#include "gfx/textures.h"
#include "gfx_fixtures.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/test_support.h"

namespace {

struct texture_size { int width, height; };

// A level that was not uploaded reports 0 x 0, which the tests use to see that a texture has no
// mips. Leaves texture 0 bound on the active unit.
texture_size get_texture_size(GLuint id, int level = 0) {
    texture_size size = {0, 0};
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &size.width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &size.height);
    glBindTexture(GL_TEXTURE_2D, 0);
    return size;
}

// Reads level 0 back as RGBA whatever format it was stored in: an RGB texture comes out with alpha
// 255, and a compressed one is unpacked by the driver.
std::vector<unsigned char> get_texels(GLuint id) {
    texture_size size = get_texture_size(id);
    std::vector<unsigned char> texels((size_t)size.width * size.height * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

std::vector<unsigned char> get_texel(GLuint id, int x, int y) {
    texture_size size = get_texture_size(id);
    std::vector<unsigned char> texels = get_texels(id);
    // Row 0 is the first row that was uploaded. x and y must lie inside level 0.
    const unsigned char* p = &texels[((size_t)y * size.width + x) * 4];
    return std::vector<unsigned char>(p, p + 4);
}

std::vector<unsigned char> flat_pixels(int w, int h, std::vector<unsigned char> colour) {
    std::vector<unsigned char> pixels;
    // The length of colour sets the bytes per pixel, so the same helper makes RGB and RGBA
    // pictures.
    for (int i = 0; i < w * h; i++) pixels.insert(pixels.end(), colour.begin(), colour.end());
    return pixels;
}

// A T7 picture of one colour: the first residual is the colour, the
// predictor carries it everywhere else.
std::string flat_t7(int w, int h, std::vector<unsigned char> colour) {
    // The colour needs four bytes, since T7 residuals are RGBA; those after the first pixel stay
    // zero, meaning no change from the prediction.
    std::vector<unsigned char> residuals((size_t)w * h * 4, 0);
    memcpy(residuals.data(), colour.data(), 4);
    return make_t6t7("T7", w, h, residuals);
}

// Every test gets fresh caches and a data folder of its own, reached as "@"
// names through KV_HOME.
class textures_in_gl : public ::testing::Test {
protected:
    // Ends in a slash, so file names are appended to it directly.
    std::string data;

    void SetUp() override {
        REQUIRE_GL_WINDOW();
        // Naming the folder after the test keeps files of one test from being found by another.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        data = make_test_folder("gl-" + name);
        setenv("KV_HOME", data.c_str(), 1);
        setenv("XDG_DATA_HOME", (data + "home").c_str(), 1);
        // Drops folders that an earlier test had looked up, so that "@" names are resolved with
        // the two variables just set.
        free_data_folders();
        // Extensions are detected once for the whole run and the result is shared through gl_caps.
        // A test that changes a flag there has to put it back itself.
        static int detected = 0;
        if (!detected) detect_gl_extensions();
        detected = 1;
        reset_start_options();
        // The epoch and the byte count are globals. Tests compare texture_memory with absolute
        // totals, so both have to start from zero.
        load_epoch = 0;
        texture_memory = 0;
        clear_message_ring();
        // The picture on which a cycle of links ends, needed in the data folder of each test.
        write_rgb_png(data + "colors/white.png", 1, 1, 3, {255, 255, 255});
    }

    void TearDown() override {
        // Deleting textures needs a GL context, so nothing is purged when no window could be
        // opened. The argument 1 frees entries of every epoch, where 0 would spare some.
        if (open_gl_test_window()) purge_textures(1);
        free_data_folders();
    }

    void write(const std::string& name, const std::string& bytes) { write_whole_file(data + name, bytes); }
};

TEST_F(textures_in_gl, driver_offers_every_extension_and_the_programs_build) {
    EXPECT_TRUE(gl_caps.has_generate_mipmap);
    EXPECT_TRUE(gl_caps.has_framebuffer_object);
    EXPECT_TRUE(gl_caps.has_multitexture);
    EXPECT_TRUE(gl_caps.has_fragment_shader);
    EXPECT_TRUE(gl_caps.has_vertex_shader);
    EXPECT_GE(gl_caps.texture_units, 4);
    EXPECT_TRUE(gl_caps.glActiveTextureARB && gl_caps.glGenFramebuffersEXT && gl_caps.glGenerateMipmapEXT &&
                gl_caps.glCreateProgramObjectARB && gl_caps.glVertexAttrib4NubvARB);
    EXPECT_STRNE(gl_caps.version, "NULL");

    ASSERT_EQ(build_shader_programs(), 1);
    // Begins at 1: slot 0 is not asked for a program.
    for (int slot = 1; slot < SHADER_SLOT_COUNT; slot++) EXPECT_NE(get_shader_program(slot), 0u) << slot;
    const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    set_shader_envmat(IDENTITY);
    // GL answers -1 for a uniform that the linked program does not use, so this also catches a
    // name that differs between the shader source and the C++ code.
    EXPECT_NE(shader_programs.envmat_location[0], -1);
    EXPECT_NE(shader_programs.envmat_location[1], -1);
    use_shader_program(SHADER_LIT);
    const float CENTRE[3] = {0, 0, 0};
    set_shader_bones(1, CENTRE, CENTRE, IDENTITY);
    EXPECT_NE(shader_programs.slots[SHADER_LIT].nbones_location, -1);
    EXPECT_NE(shader_programs.slots[SHADER_LIT].bone_r_location, -1);
    use_shader_program(SHADER_FIXED_FUNCTION);
    // glGetError keeps an error until it is asked, so this one check covers the uniform calls
    // above.
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    delete_shader_programs();
    EXPECT_EQ(get_shader_program(SHADER_LIT), 0u);

    // Without the vertex-shader extension nothing is built.
    gl_caps.has_vertex_shader = 0;
    EXPECT_EQ(build_shader_programs(), 0);
    // Restored at once, because the flag would otherwise stay off for the tests that run later.
    gl_caps.has_vertex_shader = 1;
    EXPECT_EQ(get_shader_program(SHADER_LIT), 0u);
}

TEST_F(textures_in_gl, detail_reduction_and_the_exemption) {
    // Noise, because a picture that its smaller levels predict well would be reduced further. Two
    // files of the same content are needed, since one name would be served from the cache the
    // second time.
    std::vector<unsigned char> noise = make_noise(512 * 512 * 3, 5);
    write_rgb_png(data + "a.png", 512, 512, 3, noise);
    write_rgb_png(data + "b.png", 512, 512, 3, noise);
    options.texture_detail = 2;
    GLuint reduced = load_texture("@a.png");
    GLuint exempt = load_texture("!@b.png");
    ASSERT_NE(reduced, 0u);
    ASSERT_NE(exempt, 0u);
    // Detail 2 drops two levels: 512 to 256 to 128.
    EXPECT_EQ(get_texture_size(reduced).width, 128);
    EXPECT_EQ(get_texture_size(reduced).height, 128);
    EXPECT_EQ(get_texture_size(exempt).width, 512);
    // The leading "!" asks for the exemption and is not part of the recorded name.
    EXPECT_STREQ(get_texture_name(exempt), "@b.png");
    // Every level of both chains is counted.
    unsigned expected = (unsigned)(get_mip_chain_pixels(128, 128) + get_mip_chain_pixels(512, 512)) * 3;
    EXPECT_EQ(texture_memory, expected);
}

TEST_F(textures_in_gl, flat_texture_is_reduced_by_prediction) {
    write_rgb_png(data + "flat.png", 1024, 1024, 4, flat_pixels(1024, 1024, {30, 60, 90, 255}));
    GLuint id = load_texture("@flat.png");
    ASSERT_NE(id, 0u);
    // The smaller levels of a flat picture predict the larger ones exactly, so those hold nothing
    // worth keeping. The reduction still ends at 16 x 16, although one pixel could carry the
    // colour.
    EXPECT_EQ(get_texture_size(id).width, 16);
    EXPECT_EQ(get_texture_size(id).height, 16);
    EXPECT_TRUE(has_logged("@flat.png reduced to 16x16 (originally 1024x1024)"));
}

TEST_F(textures_in_gl, odd_sizes_warn_as_textures_but_not_as_images) {
    write_rgb_png(data + "odd.png", 256, 200, 3, make_noise(256 * 200 * 3, 6));
    GLuint id = load_texture("@odd.png");
    ASSERT_NE(id, 0u);
    // As a texture both sides end at 128, the width having been halved along with the cut of the
    // height from 200. As an image, below, the width stays 256 and just the height drops to 128.
    EXPECT_EQ(get_texture_size(id).width, 128);
    EXPECT_EQ(get_texture_size(id).height, 128);
    EXPECT_TRUE(has_logged("Warning: Non power of 2 texture '@odd.png'"));
    clear_message_ring();
    unsigned char* pixels = 0;
    int w = 0, h = 0;
    ASSERT_EQ(load_image("@odd.png", &pixels, &w, &h), 1);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_EQ(pixels[3], 255);   // widened to RGBA
    EXPECT_FALSE(has_logged("Non power of 2"));
    // The image cache finds a name by its pixel pointer. The buffer belongs to the cache, so the
    // test does not free it and TearDown purges it.
    EXPECT_STREQ(get_image_name(pixels), "@odd.png");
}

TEST_F(textures_in_gl, names_match_exactly_then_ignoring_case) {
    write_rgb_png(data + "Rock.png", 4, 4, 3, make_noise(48, 7));
    GLuint id = load_texture("@Rock.png");
    ASSERT_NE(id, 0u);
    // The file exists as "Rock.png" alone, so the second spelling has to share its texture and not
    // load another copy.
    EXPECT_EQ(load_texture("@rock.png"), id);
    EXPECT_TRUE(has_logged("Warning: case mismatch on '@rock.png'"));
    clear_message_ring();
    // The exact name must stay silent even after a mismatch was seen for the same entry.
    EXPECT_EQ(load_texture("@Rock.png"), id);
    EXPECT_FALSE(has_logged("case mismatch"));
    EXPECT_EQ(load_texture("@missing.png"), 0u);
}

// On Linux "Mud.png" and "mud.png" are two files: each name gets its own
// picture, and a cached exact name is found before one of the other case.
TEST_F(textures_in_gl, names_differing_in_case_alone_can_be_two_files) {
    write_rgb_png(data + "Mud.png", 1, 1, 3, {255, 0, 0});
    write_rgb_png(data + "mud.png", 1, 1, 3, {0, 0, 255});
    const GLuint upper = load_texture("@Mud.png");
    const GLuint lower = load_texture("@mud.png");
    ASSERT_NE(upper, 0u);
    ASSERT_NE(lower, 0u);
    EXPECT_NE(upper, lower);
    // The ids differing is not enough: the texels show that neither name was given the other
    // file's picture.
    EXPECT_EQ(get_texel(upper, 0, 0), std::vector<unsigned char>({255, 0, 0, 255}));
    EXPECT_EQ(get_texel(lower, 0, 0), std::vector<unsigned char>({0, 0, 255, 255}));
    unsigned char *upper_pixels = nullptr, *lower_pixels = nullptr;
    int w, h;
    ASSERT_EQ(load_image("@Mud.png", &upper_pixels, &w, &h), 1);
    ASSERT_EQ(load_image("@mud.png", &lower_pixels, &w, &h), 1);
    EXPECT_EQ(upper_pixels[0], 255);
    EXPECT_EQ(lower_pixels[2], 255);
    EXPECT_FALSE(has_logged("case mismatch"));

    // A third spelling reaches one of them ignoring case ("Mud.png", the
    // first by byte order): its cached picture, with the warning.
    EXPECT_EQ(load_texture("@MUD.png"), upper);
    EXPECT_TRUE(has_logged("Warning: case mismatch on '@MUD.png'"));

    // Gone from the disk, "mud.png" would now reach "Mud.png"; its own
    // cached entry still wins.
    clear_message_ring();
    ASSERT_EQ(unlink((data + "mud.png").c_str()), 0);
    EXPECT_EQ(load_texture("@mud.png"), lower);
    EXPECT_EQ(load_texture("@Mud.png"), upper);
    unsigned char* pixels = nullptr;
    ASSERT_EQ(load_image("@mud.png", &pixels, &w, &h), 1);
    // The same pointer as before means that the cached pixels were returned and the folder was not
    // searched again.
    EXPECT_EQ(pixels, lower_pixels);
    EXPECT_FALSE(has_logged("case mismatch"));
}

TEST_F(textures_in_gl, wrap_flags_from_the_name) {
    struct wrap_case { const char* name; GLint s, t; };
    // "-hrepeat" and "-vrepeat" both contain "repeat", so a loose search for that word would make
    // them repeat in both directions. A name without a tag clamps on both axes.
    const wrap_case CASES[] = {
        {"@wall-repeat.png", GL_REPEAT, GL_REPEAT},
        {"@wall-hrepeat.png", GL_REPEAT, GL_CLAMP_TO_EDGE},
        {"@wall-vrepeat.png", GL_CLAMP_TO_EDGE, GL_REPEAT},
        {"@wall.png", GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE},
    };
    for (const wrap_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Skips the "@" to get the name on disk.
        write_rgb_png(data + (c.name + 1), 4, 4, 3, make_noise(48, 8));
        GLuint id = load_texture(c.name);
        ASSERT_NE(id, 0u);
        GLint s = 0, t = 0, min_filter = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &t);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(s, c.s);
        EXPECT_EQ(t, c.t);
        // Named textures come with a mip chain, so the filter chooses among levels, unlike the
        // texture without mips in the next test.
        EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_NEAREST);
    }
}

TEST_F(textures_in_gl, level_zero_only_and_border_colour) {
    // Odd-sized rows check that RGB levels are read unpadded.
    std::vector<unsigned char> pixels = flat_pixels(3, 1, {255, 0, 0});
    // Turns the second texel of the red row into (0, 200, 0), so a shift by a byte would show in
    // the texels on either side.
    pixels[3] = 0;
    pixels[4] = 200;
    GLuint id = create_texture_no_mips(pixels.data(), 3, 1, 3);
    // 3 texels of 3 bytes, with no smaller levels added.
    EXPECT_EQ(texture_memory, 9u);
    EXPECT_EQ(get_texture_size(id, 0).width, 3);
    EXPECT_EQ(get_texture_size(id, 1).width, 0);
    EXPECT_EQ(get_texel(id, 1, 0), (std::vector<unsigned char>{0, 200, 0, 255}));
    EXPECT_EQ(get_texel(id, 2, 0), (std::vector<unsigned char>{255, 0, 0, 255}));
    // Starts at -1, a value the check below would not accept, so an unanswered query cannot pass.
    GLfloat border[4] = {-1, -1, -1, -1};
    GLint min_filter = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The border matches the red of the outer texels.
    EXPECT_FLOAT_EQ(border[0], 1.0f);
    EXPECT_FLOAT_EQ(border[1], 0.0f);
    // A filter that uses mips would leave a texture with level 0 alone incomplete, and GL would
    // not sample it.
    EXPECT_EQ(min_filter, GL_LINEAR);
    // Made without a name and so not in the cache that TearDown purges.
    glDeleteTextures(1, &id);
}

// The header holds the number of entries, the number of frames, the tics per step and the loop
// setting; then come the entries, here frames 0 and 1, and then the frames themselves.
std::string two_frame_seq(const std::string& frames) { return "ANIM1\n2 2 4 0\n0 1\n" + frames; }

TEST_F(textures_in_gl, animation_changes_frame_at_tic_four) {
    write_rgb_png(data + "blue.png", 4, 4, 4, flat_pixels(4, 4, {0, 0, 255, 255}));
    // One frame is embedded as T7 data and the other named as a PNG file, with stray spaces round
    // the name that must be dropped.
    write("flag.seq", two_frame_seq(flat_t7(4, 4, {255, 0, 0, 255}) + "\nPNG   @blue.png  \n"));
    GLuint id = load_texture("@flag.seq");
    ASSERT_NE(id, 0u);
    EXPECT_STREQ(get_texture_name(id), "@flag.seq");
    const std::vector<unsigned char> RED = {255, 0, 0, 255}, BLUE = {0, 0, 255, 255};
    // With 4 tics a step, tic 3 is still entry 0 (3 / 4 = 0) and tic 4 is the first of entry 1.
    update_animated_textures(3);
    EXPECT_EQ(get_texel(id, 2, 2), RED);
    update_animated_textures(4);
    EXPECT_EQ(get_texel(id, 2, 2), BLUE);
    update_animated_textures(400);
    EXPECT_EQ(get_texel(id, 2, 2), BLUE);   // no loop: holds the last entry

    // Starting at tic 100 makes tic 50 lie before the start, which shows the first entry. The
    // texture was blue until then, so the red proves that the frame was changed back.
    start_texture_animation(id, 100);
    update_animated_textures(50);
    EXPECT_EQ(get_texel(id, 0, 0), RED);
    stop_texture_animation(id);
    // Had it still been running, tic 200 would be step (200 - 100) / 4 = 25, past the end and
    // therefore blue.
    update_animated_textures(200);
    EXPECT_EQ(get_texel(id, 0, 0), RED);
    update_animated_textures(-1);
    EXPECT_EQ(get_texel(id, 0, 0), RED);
}

TEST_F(textures_in_gl, refused_sequence_files) {
    // The newline separates this frame from whatever the case puts after it.
    std::string red = flat_t7(4, 4, {255, 0, 0, 255}) + "\n";
    struct seq_case { const char* name; std::string text; const char* message; };
    // The numbers after ANIM1 are entries, frames, tics per step and loop setting, followed by the
    // list of entries. With two frames an entry may be 0 or 1. A message of 0 means that the
    // refusal itself is checked and no particular text.
    const seq_case CASES[] = {
        {"entry outside the frames", "ANIM1 2 2 4 0 0 2\n" + red + red, 0},
        {"negative entry", "ANIM1 2 2 4 0 -1 0\n" + red + red, 0},
        {"step of zero tics", "ANIM1 2 2 0 0 0 1\n" + red + red, 0},
        {"no frames", "ANIM1 1 0 4 0 0\n", 0},
        {"frame count past the limit", "ANIM1 1 99999999 4 0 0\n", 0},
        {"header cut short", "ANIM1 1 1 4", 0},
        {"three frames announced, two held", "ANIM1 3 3 4 0 0 1 2\n" + red + red, 0},
        {"unknown frame word", "ANIM1 2 2 4 0 0 1\n" + red + "GIF @x.gif\n", "Error reading .seq frame 1"},
        {"missing PNG frame", "ANIM1 2 2 4 0 0 1\n" + red + "PNG @nothing.png\n", "Can't read @nothing.png"},
        {"PNG frame by path", "ANIM1 2 2 4 0 0 1\n" + red + "PNG /etc/passwd\n", "Can't read /etc/passwd"},
        {"sizes differ", "ANIM1 2 2 4 0 0 1\n" + red + flat_t7(2, 4, {1, 2, 3, 4}), "Width/height mismatch reading .seq"},
        {"T7 cut short", "ANIM1 1 1 4 0 0\nT7 4 4\nabc", 0},
    };
    for (const seq_case& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_message_ring();
        // The cases reuse one name. The messages expected from later ones can appear only if the
        // file is read again after an earlier refusal.
        write("bad.seq", c.text);
        EXPECT_EQ(load_texture("@bad.seq"), 0u);
        if (c.message) {
            EXPECT_TRUE(has_logged(c.message));
        }
        // No case may report a frame 2, not even the one that announces three frames and holds
        // two.
        EXPECT_FALSE(has_logged("frame 2"));
    }
    std::string rgb = "PNG @rgb.png\n";
    write_rgb_png(data + "rgb.png", 4, 4, 3, flat_pixels(4, 4, {1, 2, 3}));
    clear_message_ring();
    // T7 frames have four bytes per pixel and this PNG has three. The frames share one texture, so
    // they must agree in depth as well as in size.
    write("depth.seq", "ANIM1 2 2 4 0 0 1\n" + red + rgb);
    EXPECT_EQ(load_texture("@depth.seq"), 0u);
    EXPECT_TRUE(has_logged("Depth mismatch reading .seq"));

    // A frame name with "!" in front is no data name, so a file of that
    // name in the working folder is not read.
    char* folder = getcwd(0, 0);
    // From inside the data folder the name "!@blue.png" would open as a plain relative path, which
    // is what the loader must not do.
    ASSERT_EQ(chdir(data.c_str()), 0);
    write_rgb_png(data + "!@blue.png", 4, 4, 4, flat_pixels(4, 4, {0, 0, 255, 255}));
    write("bang.seq", "ANIM1 1 1 4 0 0\nPNG !@blue.png\n");
    EXPECT_EQ(load_texture("@bang.seq"), 0u);
    // The working folder belongs to the whole process, so later tests need it put back.
    EXPECT_EQ(chdir(folder), 0);
    // getcwd with a null buffer allocates the string it returns.
    free(folder);
}

TEST_F(textures_in_gl, large_frames_lose_levels_but_not_below_16384_pixels) {
    write_rgb_png(data + "big.png", 512, 512, 3, make_noise(512 * 512 * 3, 9));
    write_rgb_png(data + "small.png", 128, 128, 3, make_noise(128 * 128 * 3, 10));
    write("big.seq", "ANIM1 1 1 4 0 0\nPNG @big.png\n");
    write("small.seq", "ANIM1 1 1 4 0 0\nPNG @small.png\n");
    // 512 x 512 loses one level and becomes 256 x 256. The small picture has 128 * 128 = 16384
    // pixels, exactly the limit, and stays whole.
    EXPECT_EQ(get_texture_size(load_texture("@big.seq")).width, 256);
    EXPECT_EQ(get_texture_size(load_texture("@small.seq")).width, 128);
}

TEST_F(textures_in_gl, links_resolve_and_cycles_end_on_white) {
    write_rgb_png(data + "real.png", 2, 2, 3, flat_pixels(2, 2, {9, 9, 9}));
    // The spaces and line ends round the name are there to be trimmed; the links below have none
    // or just a newline.
    write("to-real.lnk", "LINK\n  @real.png  \n");
    write("a.lnk", "LINK @b.lnk");
    write("b.lnk", "LINK @a.lnk\n");
    write("dead.lnk", "LINK @gone.png");
    GLuint real = load_texture("@to-real.lnk");
    ASSERT_NE(real, 0u);
    // Loading the target by its own name gives the same id, so a link adds no second copy of the
    // picture.
    EXPECT_EQ(load_texture("@real.png"), real);
    EXPECT_EQ(load_texture("@to-real.lnk"), real);
    EXPECT_EQ(get_texture_name(real), std::string("@real.png"));   // the link itself has no record

    // a leads to b and b back to a. The search has to end, and it ends on a texture that can be
    // drawn.
    GLuint cycle = load_texture("@a.lnk");
    ASSERT_NE(cycle, 0u);
    EXPECT_STREQ(get_texture_name(cycle), "@colors/white.png");
    EXPECT_EQ(get_texel(cycle, 0, 0), (std::vector<unsigned char>{255, 255, 255, 255}));
    EXPECT_EQ(load_texture("@b.lnk"), cycle);

    EXPECT_EQ(load_texture("@dead.lnk"), 0u);
    // The first attempt returned 0; asking again for the same dead link gives the white texture
    // instead.
    EXPECT_EQ(load_texture("@dead.lnk"), cycle);
}

TEST_F(textures_in_gl, purge_after_an_epoch_change_frees_stale_entries) {
    for (const char* name : {"menu.png", "a.png", "b.png", "c.png"}) write_rgb_png(data + name, 4, 4, 3, make_noise(48, 11));
    write("anim.seq", "ANIM1 1 1 4 0 0\n" + flat_t7(4, 4, {1, 2, 3, 4}));
    // The messages about deletions checked below are debug output.
    options.debug_level = 1;
    // Loaded at epoch 0. It is not used again, yet the purge at epoch 2 must spare it, unlike the
    // entries of epoch 1.
    GLuint menu = load_texture("@menu.png");
    load_epoch = 1;
    GLuint a = load_texture("@a.png");
    GLuint b = load_texture("@b.png");
    GLuint anim = load_texture("@anim.seq");
    unsigned char* pixels;
    int w, h;
    // An image of the same file as texture a, kept in a cache of its own, so the purge has to free
    // both.
    ASSERT_EQ(load_image("@a.png", &pixels, &w, &h), 1);
    // The next track load: b is used again, a and the animation are not.
    load_epoch = 2;
    // Reset as for a new load, to show that using a cached texture again adds its bytes to the
    // total although nothing is uploaded.
    texture_memory = 0;
    // This use moves b to epoch 2, which is what saves it from the purge below.
    EXPECT_EQ(load_texture("@b.png"), b);
    EXPECT_EQ(texture_memory, (unsigned)get_mip_chain_pixels(4, 4) * 3);
    GLuint c = load_texture("@c.png");
    // Argument 0 frees by epoch: a, the animation and the image were last used at 1, while b and c
    // belong to the current 2.
    purge_textures(0);
    EXPECT_EQ(get_texture_name(a), nullptr);
    // The GL object has to be gone too, not just the record that named it.
    EXPECT_FALSE(glIsTexture(a));
    EXPECT_FALSE(glIsTexture(anim));
    EXPECT_EQ(get_image_name(pixels), nullptr);
    EXPECT_STREQ(get_texture_name(menu), "@menu.png");
    EXPECT_STREQ(get_texture_name(b), "@b.png");
    EXPECT_STREQ(get_texture_name(c), "@c.png");
    EXPECT_TRUE(has_logged("(@a.png)"));
    EXPECT_TRUE(has_logged("deleting image @a.png"));
    EXPECT_TRUE(has_logged("deleting anim 0 for tid"));
    // The animation record went with its texture, so the old id can no longer start a custom
    // frame.
    EXPECT_EQ(begin_texture_custom_frame(anim), 0);

    // Argument 1 ignores the epochs and empties the cache, taking the epoch 0 entry as well.
    purge_textures(1);
    EXPECT_FALSE(glIsTexture(menu));
    EXPECT_EQ(textures.count, 0);
}

TEST_F(textures_in_gl, custom_frame_pastes_with_clipping) {
    write_rgb_png(data + "red.png", 64, 64, 3, flat_pixels(64, 64, {255, 0, 0}));
    write_rgb_png(data + "green.png", 64, 64, 3, flat_pixels(64, 64, {0, 255, 0}));
    // One entry but two frames: the animation shows red alone, and green is there just as a source
    // for pasting.
    write("sign.seq", "ANIM1 1 2 4 0 0\nPNG @red.png\nPNG @green.png\n");
    GLuint id = load_texture("@sign.seq");
    ASSERT_NE(id, 0u);
    // The arguments after the frame are source x and y, destination x and y, then width and
    // height, in fractions of a frame. Pasting and ending both need a begin first.
    EXPECT_EQ(paste_texture_custom_frame(id, 1, 0, 0, 0, 0, 1, 1), 0);   // no custom frame yet
    EXPECT_EQ(end_texture_custom_frame(id), 0);
    ASSERT_EQ(begin_texture_custom_frame(id), 1);
    EXPECT_EQ(paste_texture_custom_frame(id, 2, 0, 0, 0, 0, 1, 1), 0);   // no such frame
    EXPECT_EQ(paste_texture_custom_frame(id, 1, 1.5f, 0, 0, 0, 1, 1), 0);   // starts past the frame
    // NaN fails every comparison, so a range test written the wrong way round would let it through
    // to become a texel index.
    EXPECT_EQ(paste_texture_custom_frame(id, 1, NAN, 0, 0, 0, 1, 1), 0);
    // Values this large do not fit an int, so they must be refused before they are turned into
    // texels.
    EXPECT_EQ(paste_texture_custom_frame(id, 1, -1e30f, 0, 0, 0, 1e30f, 1), 0);
    // A source a quarter to the left moves the destination 16 texels right.
    ASSERT_EQ(paste_texture_custom_frame(id, 1, -0.25f, 0, 0, 0, 1, 1), 1);
    ASSERT_EQ(end_texture_custom_frame(id), 1);
    // The source runs from -0.25 to 0.75 and loses its first quarter, 16 of 64 texels. Columns 0
    // to 15 keep the opaque black that begin left there, and green starts at 16.
    EXPECT_EQ(get_texel(id, 15, 10), (std::vector<unsigned char>{0, 0, 0, 255}));
    EXPECT_EQ(get_texel(id, 16, 10), (std::vector<unsigned char>{0, 255, 0, 255}));
    EXPECT_EQ(get_texel(id, 63, 63), (std::vector<unsigned char>{0, 255, 0, 255}));
    // Both starts a frame and a half to the left with a width of three
    // frames: the clipping leaves the whole frame.
    ASSERT_EQ(begin_texture_custom_frame(id), 1);
    // Cutting 1.5 from both starts brings them to 0 and leaves a width of 3 - 1.5 = 1.5, which is
    // then cut to the 1 that fits.
    ASSERT_EQ(paste_texture_custom_frame(id, 1, -1.5f, 0, -1.5f, 0, 3, 1), 1);
    ASSERT_EQ(end_texture_custom_frame(id), 1);
    EXPECT_EQ(get_texel(id, 0, 10), (std::vector<unsigned char>{0, 255, 0, 255}));
    EXPECT_EQ(get_texel(id, 63, 10), (std::vector<unsigned char>{0, 255, 0, 255}));
    EXPECT_EQ(begin_texture_custom_frame(12345), 0);
}

}  // namespace

namespace {

TEST_F(textures_in_gl, compression_follows_the_tag_and_the_setting) {
    std::vector<unsigned char> noise = make_noise(64 * 64 * 3, 12);
    for (const char* name : {"plain.png", "tagged.png", "forced.png", "never.png"})
        write_rgb_png(data + name, 64, 64, 3, noise);
    // The tag is text in a file named after the picture with ".info" added.
    write("tagged.png.info", "[compress]");
    write("never.png.info", "[compress]");
    struct compress_case { const char* name; int setting; int compressed; };
    // Setting 0 compresses nothing, not even a tagged picture, 1 follows the tag, and 2 compresses
    // without one. The cases use separate files, since a cached texture would keep the format it
    // was first loaded with.
    const compress_case CASES[] = {
        {"@plain.png", 1, 0}, {"@tagged.png", 1, 1}, {"@forced.png", 2, 1}, {"@never.png", 0, 0},
    };
    unsigned plain_bytes = (unsigned)get_mip_chain_pixels(64, 64) * 3;
    for (const compress_case& c : CASES) {
        SCOPED_TRACE(c.name);
        options.texture_compression = c.setting;
        // The total keeps growing over the cases, so each is judged by the difference.
        unsigned before = texture_memory;
        GLuint id = load_texture(c.name);
        ASSERT_NE(id, 0u);
        GLint compressed = 0;
        glBindTexture(GL_TEXTURE_2D, id);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED_ARB, &compressed);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(compressed != 0, c.compressed != 0);
        if (c.compressed) {
            EXPECT_GT(texture_memory - before, 0u);
            // The driver chooses the compressed format, so the test asks for fewer bytes than RGB
            // would take and for no exact number.
            EXPECT_LT(texture_memory - before, plain_bytes);
        } else {
            EXPECT_EQ(texture_memory - before, plain_bytes);
        }
    }
    // The text of the info file stays with the texture. A texture without one, and an id that is
    // not known, both give null.
    EXPECT_STREQ(get_texture_info(load_texture("@tagged.png")), "[compress]");
    EXPECT_EQ(get_texture_info(load_texture("@plain.png")), nullptr);
    EXPECT_EQ(get_texture_info(4242), nullptr);
}

}  // namespace

namespace {

TEST_F(textures_in_gl, reduced_textures_of_odd_sizes) {
    struct size_case { int w, h, expect_w, expect_h; };
    // Sides that are no power of two go down to the next lower one, as 300 x 200 to 256 x 128.
    // Where one side already is a power of two it is halved as well: 256 x 200 gives 128 x 128 and
    // 512 x 300 gives 256 x 256. A side of 1 stays 1.
    const size_case CASES[] = {{300, 200, 256, 128}, {256, 200, 128, 128}, {512, 300, 256, 256}, {3, 1, 2, 1}};
    for (const size_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Room for the whole chain. Level 0 is copied to the front and build_mips_rgb fills in the
        // smaller levels behind it.
        std::vector<unsigned char> chain(get_mip_chain_pixels(c.w, c.h) * 3);
        std::vector<unsigned char> noise = make_noise((size_t)c.w * c.h * 3, 13);
        memcpy(chain.data(), noise.data(), noise.size());
        build_mips_rgb(chain.data(), c.w, c.h);
        GLuint id = create_texture_reduced(chain.data(), c.w, c.h, 3, 0, 0, "odd");
        EXPECT_EQ(get_texture_size(id).width, c.expect_w);
        EXPECT_EQ(get_texture_size(id).height, c.expect_h);
        glDeleteTextures(1, &id);
    }
}

}  // namespace

namespace {

// Draws a quad over the left half of the view with the lit program, the
// weights in texture set 2 and bone indices in set 3, and tells which
// halves of the view were lit. Bone 0 moves the quad one unit right, bone 5
// one unit left; a bone count of 0 draws rigidly.
struct halves { int left, right; };

// The matrices are identities, so vertex positions are view coordinates from -1 to 1 and a move by
// one unit is exactly half the view. Needs the programs to be built.
halves draw_skinned_quad(const float weights[4], const float indices[4], int bones) {
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    const unsigned char WHITE[3] = {255, 255, 255};
    // A plain white texture leaves the brightness to the lighting.
    GLuint white = create_texture(WHITE, 1, 1, 3);
    glBindTexture(GL_TEXTURE_2D, white);
    use_shader_program(SHADER_LIT);
    // Six bones so that index 5 exists: three floats for a centre or a translation, nine for a
    // rotation.
    float centres[6 * 3] = {}, translations[6 * 3] = {}, rotations[6 * 9] = {};
    translations[0] = 1.0f;
    translations[5 * 3] = -1.0f;
    // Elements 0, 4 and 8 are the diagonal, which makes the rotations identities.
    for (int b = 0; b < 6; b++) rotations[b * 9] = rotations[b * 9 + 4] = rotations[b * 9 + 8] = 1.0f;
    set_shader_bones(bones, centres, translations, rotations);
    glBegin(GL_QUADS);
    const float CORNERS[4][2] = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1}};
    for (const auto& corner : CORNERS) {
        // glVertex sends the vertex with the attributes current at that moment, so weights and
        // indices have to be set before it.
        gl_caps.glMultiTexCoord4fARB(GL_TEXTURE2_ARB, weights[0], weights[1], weights[2], weights[3]);
        gl_caps.glMultiTexCoord4fARB(GL_TEXTURE3_ARB, indices[0], indices[1], indices[2], indices[3]);
        glTexCoord2f(0.5f, 0.5f);
        glNormal3f(0, 0, 1);
        glVertex3f(corner[0], corner[1], 0);
    }
    glEnd();
    use_shader_program(SHADER_FIXED_FUNCTION);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &white);
    unsigned char left[4] = {}, right[4] = {};
    // The two pixels are the middles of the left and right halves, away from the edges of the
    // quad.
    glReadPixels(16, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(48, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    // The background was cleared to 0, so a red above 20 means that the quad covers the pixel,
    // however it is shaded.
    return {left[0] > 20, right[0] > 20};
}

TEST_F(textures_in_gl, skinned_vertices_follow_their_weighted_bones) {
    ASSERT_EQ(build_shader_programs(), 1);
    struct skin_case { const char* name; float weights[4], indices[4]; int bones; halves expect; };
    const skin_case CASES[] = {
        {"first influence alone", {1, 0, 0, 0}, {0, 5, 5, 5}, 6, {0, 1}},
        {"second influence alone, moved out of view", {0, 1, 0, 0}, {0, 5, 5, 5}, 6, {0, 0}},
        {"rigid", {0, 1, 0, 0}, {0, 5, 5, 5}, 0, {1, 0}},
    };
    for (const skin_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Bone 0 takes the quad from x -1..0 to 0..1, the right half. Bone 5 takes it to -2..-1,
        // outside the view, so neither half is lit. With a bone count of 0 the same weights must
        // have no effect, and the quad stays on the left.
        halves lit = draw_skinned_quad(c.weights, c.indices, c.bones);
        EXPECT_EQ(lit.left, c.expect.left);
        EXPECT_EQ(lit.right, c.expect.right);
    }
    delete_shader_programs();
}

// Composes one ground normal page texel from a 1 x 1 tile normal map (unit
// 0) over a 1 x 1 base page (unit 1), with the tile's s coordinate running
// left to right so that the screen rotation is the identity.
std::vector<unsigned char> compose_normal_texel(const unsigned char tile[4], const unsigned char base[3]) {
    // The quad fills the view, so the pixel read at the end is an inner one. Needs the programs to
    // be built.
    glViewport(0, 0, 64, 64);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClear(GL_COLOR_BUFFER_BIT);
    GLuint tile_id = create_texture(tile, 1, 1, 4);
    GLuint base_id = create_texture(base, 1, 1, 3);
    gl_caps.glActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, base_id);
    // The texture matrix belongs to the active unit, so this must happen while unit 1 is selected.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, tile_id);
    use_shader_program(SHADER_TERRAIN_NORMALS);
    glBegin(GL_QUADS);
    const float CORNERS[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : CORNERS) {
        // Takes -1..1 to 0..1, so s grows with x on the screen. Unit 1 gets no coordinates here;
        // its page is a single texel.
        glTexCoord2f((corner[0] + 1) / 2, (corner[1] + 1) / 2);
        glVertex3f(corner[0], corner[1], 0);
    }
    glEnd();
    use_shader_program(SHADER_FIXED_FUNCTION);
    // Both units are unbound before the textures are deleted, and unit 0 is left active, as the
    // other helpers expect.
    gl_caps.glActiveTextureARB(GL_TEXTURE1_ARB);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The matrix mode was left on the texture matrix above.
    glMatrixMode(GL_MODELVIEW);
    glDeleteTextures(1, &tile_id);
    glDeleteTextures(1, &base_id);
    std::vector<unsigned char> texel(4);
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel.data());
    return texel;
}

TEST_F(textures_in_gl, ground_normal_page_layout) {
    ASSERT_EQ(build_shader_programs(), 1);
    const unsigned char FLAT_BASE[3] = {128, 200, 128};   // up, with length 200 in green
    // A tile normal straight up (blue) lands in the middle of red and blue
    // and carries the base page's length and the tile's alpha.
    const unsigned char UP[4] = {128, 128, 255, 77};
    std::vector<unsigned char> up = compose_normal_texel(UP, FLAT_BASE);
    // A byte has no exact middle, 127.5, so a zero component may come out a step or two away from
    // 128.
    EXPECT_NEAR(up[0], 128, 2);
    EXPECT_NEAR(up[1], 200, 1);
    EXPECT_NEAR(up[2], 128, 2);
    EXPECT_NEAR(up[3], 77, 1);
    // A tile normal lying flat is pulled back to 126/128 of its length.
    const unsigned char SIDEWAYS[4] = {255, 128, 128, 255};
    std::vector<unsigned char> sideways = compose_normal_texel(SIDEWAYS, FLAT_BASE);
    // x is negated: (1 - 126/128) / 2 of 255 is 2 in red; unclamped it would be 0.
    EXPECT_NEAR(sideways[0], 2, 1);
    // Blue stays in the middle because the tile normal leans along x alone.
    EXPECT_NEAR(sideways[2], 128, 2);
    delete_shader_programs();
}

}  // namespace
