// Models, text and plates drawn into a real GL window (Xvfb in the test
// runs) and read back.
#include "gfx/font.h"
#include "gfx/model.h"
#include "gfx/model_draw.h"
#include "gfx/number_plate.h"
#include "gfx/shader_programs.h"
#include "gfx/texture_create.h"

#include "core/data_folders.h"
#include "core/start_options.h"
#include "gfx/view.h"
#include "platform/korl_window.h"

#include "font_pictures.h"
#include "model_texts.h"
#include "test_support.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace {

const int WIDTH = 256, HEIGHT = 192;   // 4:3, so a field of 90 degrees spans x -1..1 at depth 1
const char* const PRINTABLE = "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              "[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";

class drawing_window : public testing::Test {
protected:
    void SetUp() override {
        const char* display = getenv("DISPLAY");
        if (!display || !display[0])
            GTEST_SKIP() << "no X display";
        reset_start_options();
        reset_scene_lighting();
        folder = make_test_folder(testing::UnitTest::GetInstance()->current_test_info()->name());
        window = korl_open_gl_window("skarvo drawing test", WIDTH, HEIGHT, 32, 0, 16, 0, 0);
        ASSERT_NE(window, nullptr);
        frame = korl_begin_frame(window);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->width, WIDTH);
        set_projection(WIDTH, HEIGHT, 90.0f);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
    }
    void TearDown() override {
        if (!window)
            return;
        if (frame)
            korl_end_frame(window);
        purge_models(1);
        free_fonts();
        korl_close_gl_window(window);
        unsetenv("XDG_DATA_HOME");
        unsetenv("KV_HOME");
        free_data_folders();
    }
    // The red, green and blue of one pixel, x from the left, y from the top.
    std::vector<int> pixel(int x, int y) {
        unsigned char p[4] = {};
        glReadPixels(x, HEIGHT - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return {p[0], p[1], p[2]};
    }
    bool is_lit(int x, int y) {
        std::vector<int> p = pixel(x, y);
        return p[0] + p[1] + p[2] > 3 * 128;
    }
    std::string folder;
    korl_window* window = nullptr;
    korl_frame* frame = nullptr;
};

TEST_F(drawing_window, a_box_lights_the_pixels_the_projection_predicts) {
    std::string path = folder + "box.tq";
    write_whole_file(path, tq_box(1.0f));
    model* box = load_model(path.c_str());
    ASSERT_NE(box, nullptr);
    EXPECT_NE(box->display_list, 0u);   // a rigid part is compiled once

    // The box's front face, 4 ft ahead, spans x and y -1..1: a quarter of
    // the view's half-width, so columns 96..160; rows 64..128 of the 4:3 view.
    glColor3f(1, 1, 1);
    glTranslatef(0, 0, -5);
    eye_position[0] = eye_position[1] = eye_position[2] = 0;
    const float position[3] = {0, 0, -5};
    drawn_model_vertices = drawn_model_triangles = 0;
    draw_model_simple(box, position);
    EXPECT_EQ(drawn_model_vertices, 8);
    EXPECT_EQ(drawn_model_triangles, 12);

    struct probe {
        int x, y;
        bool lit;
    };
    const probe PROBES[] = {{128, 96, true},  {98, 66, true},   {158, 126, true}, {92, 96, false},
                            {164, 96, false}, {128, 60, false}, {128, 132, false}};
    for (const probe& p : PROBES) {
        SCOPED_TRACE(testing::Message() << "pixel " << p.x << "," << p.y);
        EXPECT_EQ(is_lit(p.x, p.y), p.lit);
    }
}

TEST_F(drawing_window, wireframe_draws_the_edges_only) {
    // One triangle with corners 4 ft ahead at x -1..1: columns 96..160.
    std::string path = folder + "wedge.tq";
    write_whole_file(path, "TQ1\n8 1 1 1 1 3 1\n" + tq_vertex(-1, -1, 0, 0, 0, 1, 0, 0) +
                               tq_vertex(1, -1, 0, 0, 0, 1, 1, 0) + tq_vertex(0, 1, 0, 0, 0, 1, 0, 1) +
                               "0 1 2\n");
    model* wedge = load_model(path.c_str());
    ASSERT_NE(wedge, nullptr);
    glColor3f(1, 1, 1);
    glTranslatef(0, 0, -4);
    draw_model_wireframe(wedge);
    // The bottom edge lies on row 128; the middle of the triangle stays dark.
    EXPECT_TRUE(is_lit(128, 127) || is_lit(128, 128));
    EXPECT_FALSE(is_lit(128, 110));
}

TEST_F(drawing_window, lit_and_reflection_passes_take_their_parts) {
    std::string text = "TQ1\n0 1 1 1 1 3 1\n" + tq_vertex(0, 0, 0, 0, 0, 1, 0, 0) +
                       tq_vertex(1, 0, 0, 0, 0, 1, 1, 0) + tq_vertex(0, 1, 0, 0, 0, 1, 0, 1) + "0 1 2\n";
    std::string reflection = "-1 0.5 1 1 1 4 2\n" + tq_vertex(0, 0, 0, 0, 1, 0, 0, 0) +
                             tq_vertex(1, 0, 0, 0, 1, 0, 0, 0) + tq_vertex(1, 0, 1, 0, 1, 0, 0, 0) +
                             tq_vertex(0, 0, 1, 0, 1, 0, 0, 0) + "0 2 1\n0 3 2\n";
    std::string last = "8 1 1 1 1 5 0\n";
    for (int i = 0; i < 5; i++)
        last += tq_vertex(float(i), 2, 0, 0, 0, 1, 0, 0);
    std::string path = folder + "layers.tq";
    write_whole_file(path, text + reflection + last);
    model* m = load_model(path.c_str());
    ASSERT_NE(m, nullptr);
    const float position[3] = {0, 0, -5}, eye[3] = {0, 0, 0};
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    struct pass_case {
        const char* name;
        int no_vertex_arrays;
    };
    for (pass_case c : {pass_case{"vertex arrays", 0}, pass_case{"immediate mode", 1}}) {
        SCOPED_TRACE(c.name);
        options.no_vertex_arrays = c.no_vertex_arrays;
        drawn_model_vertices = drawn_model_triangles = 0;
        draw_model_simple(m, position);
        EXPECT_EQ(drawn_model_vertices, 3);
        drawn_model_vertices = drawn_model_triangles = 0;
        draw_model_reflection_simple(m, eye, position, identity);
        EXPECT_EQ(drawn_model_vertices, 4);
        EXPECT_EQ(drawn_model_triangles, 2);
    }
    // A self-lit part lights itself, then the scene's lighting comes back.
    std::string lamp_path = folder + "lamp.tq";
    write_whole_file(lamp_path, "TQ1\n-2 1 1 0.5 0 3 1\n" + tq_vertex(0, 0, 0, 0, 0, 1, 0, 0) +
                                    tq_vertex(1, 0, 0, 0, 0, 1, 1, 0) + tq_vertex(0, 1, 0, 0, 0, 1, 0, 1) +
                                    "0 1 2\n");
    model* lamp = load_model(lamp_path.c_str());
    ASSERT_NE(lamp, nullptr);
    draw_model_simple(lamp, position);
    float global_ambient[4], ambient[4], diffuse[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, global_ambient);
    glGetLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    for (int k = 0; k < 3; k++) {
        EXPECT_FLOAT_EQ(global_ambient[k], scene_lighting.global_ambient[k]);
        EXPECT_FLOAT_EQ(ambient[k], scene_lighting.ambient[k]);
        EXPECT_FLOAT_EQ(diffuse[k], 1.0f);
    }
    // A shininess of 0 is drawn with 0.125.
    draw_model_simple(m, position);
    float shininess = 0;
    glGetMaterialfv(GL_FRONT, GL_SHININESS, &shininess);
    EXPECT_FLOAT_EQ(shininess, 0.125f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// A bar to the right of the origin, all on bone 1, which turns it a
// quarter about z so that it points up; on the processor and in the
// programs alike.
TEST_F(drawing_window, a_skinned_bar_turns_with_its_bone) {
    std::string text = "TQ2\n2 skeleton\n16 1 1 1 1 4 2\n";
    const float corners[4][2] = {{0, -0.1f}, {1, -0.1f}, {1, 0.1f}, {0, 0.1f}};
    for (const float* c : corners)
        text += tq_vertex(c[0], c[1], 0, 0, 0, 1, 0, 0) + "0 1\n";
    std::string path = folder + "bar.tq";
    write_whole_file(path, text + "0 1 2\n0 2 3\n");
    const unsigned char white[4] = {255, 255, 255, 255};
    GLuint texture = create_texture(white, 1, 1, 4);
    detect_gl_extensions();
    const float centres[6] = {0, 0, 0, 0, 0, 0}, translations[6] = {0, 0, 0, 0, 0, 0};
    const float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};
    const model_bone_set bones = {2, centres, translations, rotations};
    const float position[3] = {0, 0, -5};
    struct skin_case {
        const char* name;
        int programs, no_vertex_arrays;
    };
    const skin_case SKIN_CASES[] = {
        {"processor, vertex arrays", 0, 0}, {"processor, immediate mode", 0, 1}, {"shader programs", 1, 0}};
    for (const skin_case& c : SKIN_CASES) {
        SCOPED_TRACE(c.name);
        int programs = c.programs;
        if (programs && !build_shader_programs()) {
            ADD_FAILURE() << "the GLSL programs could not be built";
            continue;
        }
        options.use_shader_programs = programs;
        options.no_vertex_arrays = c.no_vertex_arrays;
        model* bar = load_model(path.c_str());
        ASSERT_NE(bar, nullptr);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glFogf(GL_FOG_DENSITY, 0.0f);   // the programs always fog; a clear day
        glTranslatef(0, 0, -5);
        if (programs)
            use_shader_program(SHADER_LIT);
        draw_model(bar, position, &bones);
        use_shader_program(SHADER_FIXED_FUNCTION);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_2D);
        // The turned bar's middle, half a foot up 5 ft away: row 96 - 12.8.
        EXPECT_TRUE(is_lit(128, 83));
        EXPECT_FALSE(is_lit(128, 109));   // turned the wrong way
        EXPECT_FALSE(is_lit(141, 96));    // left in its rest pose
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        purge_models(1);
    }
    options.use_shader_programs = 0;
    delete_shader_programs();
    glDeleteTextures(1, &texture);
}

TEST_F(drawing_window, a_line_of_text_spans_its_measured_width) {
    font_picture picture = make_font_picture(PRINTABLE, 47, 16);
    write_whole_file(folder + "data/font.png", encode_t7(picture));
    write_whole_file(folder + "home/Skarvo/readme", "");
    setenv("XDG_DATA_HOME", (folder + "home").c_str(), 1);
    setenv("KV_HOME", (folder + "data").c_str(), 1);
    free_data_folders();
    load_fonts();
    ASSERT_NE(main_font.texture, 0u);
    EXPECT_EQ(main_font.pixels, nullptr);

    // Text at depth 1, one line height = 0.25 = 32 pixels, from x = -0.5
    // (pixel 64), its baseline at y = -0.5 (row 160 from the top).
    const char* text = "AB\033[32mC";
    const float scale = 0.25f, left = 64.0f, pixels_per_unit = WIDTH / 2.0f;
    glLoadIdentity();
    glTranslatef(-0.5f, -0.5f, -1.0f);
    glScalef(scale, scale, 1.0f);
    draw_text_white(text);
    float width = get_text_width(text);
    EXPECT_FLOAT_EQ(width, main_font.advances[(unsigned char)'A'] + main_font.advances[(unsigned char)'B'] + main_font.advances[(unsigned char)'C']);

    // The ink of each cell leaves one texel (2 pixels here) at the left and
    // right; so the lit run of a row through the glyphs ends where the width says.
    int row = 160 - 16, first = -1, last = -1;
    for (int x = 0; x < WIDTH; x++)
        if (is_lit(x, row) || pixel(x, row)[1] > 128) {
            if (first < 0)
                first = x;
            last = x;
        }
    float right = left + width * scale * pixels_per_unit;
    EXPECT_NEAR(first, left + 2, 2);
    EXPECT_NEAR(last, right - 3, 2);
    // The escape coloured the last glyph green (0, 0.75, 0).
    std::vector<int> green = pixel(int(right - 6), row);
    EXPECT_LT(green[0], 20);
    EXPECT_NEAR(green[1], 191, 6);
    EXPECT_TRUE(is_lit(int(left + 6), row));
}

// One line height of 1 at depth 1 is 128 pixels, 8 per texel of a 16-texel
// cell. The shadow lies 1/16 of a line (one texel) right and down; just
// right of the ink only the shadow covers the white ground.
TEST_F(drawing_window, grey_shadowed_text_casts_a_lighter_shadow) {
    font_picture picture = make_font_picture(PRINTABLE, 47, 16);
    write_whole_file(folder + "data/font.png", encode_t7(picture));
    write_whole_file(folder + "home/Skarvo/readme", "");
    setenv("XDG_DATA_HOME", (folder + "home").c_str(), 1);
    setenv("KV_HOME", (folder + "data").c_str(), 1);
    free_data_folders();
    load_fonts();
    ASSERT_NE(main_font.texture, 0u);
    const font_cell& a = picture.cells['A' - '!'];
    const int left = 64, row = 96;
    const int beyond_ink = left + 8 * (a.right - a.left - 1) + 4;   // the middle of the cell's last texel
    struct shadow_case {
        const char* name;
        bool grey;
        int ground;   // expected red of the shadowed white ground
    };
    const shadow_case SHADOW_CASES[] = {{"grey: alpha 0.25", true, 191}, {"white: alpha 0.5", false, 128}};
    for (const shadow_case& c : SHADOW_CASES) {
        SCOPED_TRACE(c.name);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        glTranslatef(-0.5f, -0.5f, -1.0f);
        if (c.grey)
            draw_text_shadowed_grey("A");
        else
            draw_text_shadowed(1, 1, 1, 1, "A");
        EXPECT_NEAR(pixel(beyond_ink, row)[0], c.ground, 12);
        EXPECT_NEAR(pixel(left + 24, row)[0], c.grey ? 191 : 255, 4);   // the text over its shadow
    }
}

TEST_F(drawing_window, number_plate_texture_keeps_its_transparent_rim) {
    const unsigned char background[3] = {0, 0, 255}, foreground[3] = {255, 255, 0};
    unsigned texture = create_number_texture("12", NUMBER_PLATE_SIZE, NUMBER_PLATE_SIZE, background, foreground);
    ASSERT_NE(texture, 0u);
    std::vector<unsigned char> level(NUMBER_PLATE_SIZE * NUMBER_PLATE_SIZE * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
    const unsigned char rim[4] = {255, 255, 255, 0}, paper[4] = {0, 0, 255, 0};
    EXPECT_EQ(memcmp(level.data(), rim, 4), 0);
    EXPECT_EQ(memcmp(level.data() + 4 * (NUMBER_PLATE_SIZE * 64 + 127), rim, 4), 0);
    EXPECT_EQ(memcmp(level.data() + 4 * (NUMBER_PLATE_SIZE * 64 + 64), paper, 4), 0);
    int levels = 0;
    for (int size = NUMBER_PLATE_SIZE, l = 0; size >= 1; size /= 2, l++) {
        int w = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, l, GL_TEXTURE_WIDTH, &w);
        levels += w == size;
    }
    EXPECT_EQ(levels, 8);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
}

}  // namespace
