/*
 * Exercises the readers for a track's lighting, flaggers and cameras files. A fixture per reader
 * writes a text to disk and parses it, and the tests then inspect the global track record, and for
 * lighting also the scene, fog and driver state the values are passed on to. Much of the checking
 * concerns incomplete input: which defaults hold, how far reading goes on and what is left from
 * before the fault. The readers differ here, as an unknown word ends a lighting file while a
 * cameras file just goes on to the next line.
 */
#include "track/cameras.h"
#include "track/flaggers.h"
#include "track/lighting.h"

#include "core/message_log.h"
#include "core/start_options.h"
#include "gfx/textures.h"
#include "gfx/view.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_capture.h"
#include "tests/support/track_files_fixture.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <math.h>

#include <string>
#include <vector>

namespace {

// Texture 0 stands for no texture and is not looked up. It and a texture without a name both give
// an empty string, so the string comparisons in the tests have a real text to work on.
const char* get_name(unsigned int texture) {
    const char* name = texture ? get_texture_name(texture) : nullptr;
    return name ? name : "";
}

// Flagger records refer to their billboard by its position in this list, which is the index to
// pass here.
const billboard& get_billboard(int index) { return *(const billboard*)get_vector_item(&track.billboards, index); }

// ---------------------------------------------------------------------------
// Lighting

const char* const SKY_PICTURES[SKY_TEXTURES] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm",
                                                "sky-w.ppm", "sky-u.ppm", "sky-env.ppm"};

struct lighting_test : track_files_test {
    void SetUp() override {
        track_files_test::SetUp();
        // A skip raised in the base SetUp ends just that function, so control comes back here.
        // Without this check the pictures would be written for a test that is not going to run.
        if (IsSkipped())
            return;
        for (const char* name : SKY_PICTURES)
            put_picture(name);
        // The fog colour is a global that a read without a complete fog line leaves alone, so it
        // gets a known value before the test. The fog test relies on finding this 1.0 again.
        fog_color[0] = fog_color[1] = fog_color[2] = fog_color[3] = 1.0f;
    }
    void read(const std::string& text) {
        put("t/lighting", text);
        read_lighting("@t/lighting");
    }
};

struct plane_case { const char* name; const char* text; float near_plane, far_plane; };
// The near plane is held between 1/1024 and 0.875 and the far plane goes up to 1048576, so 3000000
// comes down to that limit. A negative far plane is raised to the near plane: with -3 and -1 both
// end at 1/1024.
const plane_case PLANE_CASES[] = {
    {"no planes given", "", 0.25f, 5000.0f},
    {"near beyond its range, far below near", "near_plane 2\nfar_plane 1\n", 0.875f, 0.875f},
    {"far beyond its range", "far_plane 3000000\n", 0.25f, 1048576.0f},
    {"near below its range", "near_plane 0\n", 1.0f / 1024.0f, 5000.0f},
    {"near negative, far negative", "near_plane -3\nfar_plane -1\n", 1.0f / 1024.0f, 1.0f / 1024.0f},
    {"in range", "near_plane 0.5\nfar_plane 800\n", 0.5f, 800.0f},
};

// The cases run without a reset in between, so a row that leaves a plane out also shows that a
// read starts from the defaults and not from the previous row. The clamped values have to arrive
// in both the track record and the scene's copy.
TEST_F(lighting_test, depth_planes_are_clamped_and_reach_the_projection) {
    for (const plane_case& c : PLANE_CASES) {
        SCOPED_TRACE(c.name);
        read(c.text);
        EXPECT_FLOAT_EQ(track.lighting.near_plane, c.near_plane);
        EXPECT_FLOAT_EQ(track.lighting.far_plane, c.far_plane);
        EXPECT_FLOAT_EQ(scene_lighting.near_plane, c.near_plane);
        EXPECT_FLOAT_EQ(scene_lighting.far_plane, c.far_plane);
    }
}

TEST_F(lighting_test, colours_keep_what_a_line_leaves_out) {
    // Mixes indentation, tabs, a carriage return and an empty line, none of which may count as an
    // unknown word; the empty log at the end confirms that.
    read("  ambient [ 0.1 0.2 ]\n"
         "\tglobal_ambient\t[0.3 0.4 0.6]  \r\n"
         "\n"
         "sun_color [ 0.9 ]\n"
         "sun_vector [ 0 3 4 ]\n"
         "dynamic_lighting 2\n");
    const track_lighting& l = track.lighting;
    // A colour line may stop early, and the components it does not give keep their defaults:
    // ambient 0.1 0.2 leaves the third at 0.5, and sun_color 0.9 leaves the other two at 1.
    EXPECT_EQ(std::vector<float>(l.ambient, l.ambient + 3), (std::vector<float>{0.1f, 0.2f, 0.5f}));
    EXPECT_EQ(std::vector<float>(l.global_ambient, l.global_ambient + 3), (std::vector<float>{0.3f, 0.4f, 0.6f}));
    EXPECT_EQ(std::vector<float>(l.sun_color, l.sun_color + 3), (std::vector<float>{0.9f, 1.0f, 1.0f}));
    EXPECT_FLOAT_EQ(l.sun_vector[0], 0.0f);
    // The sun vector is scaled to unit length: 0 3 4 has length 5 and becomes 0, 0.6, 0.8.
    EXPECT_FLOAT_EQ(l.sun_vector[1], 0.6f);
    EXPECT_FLOAT_EQ(l.sun_vector[2], 0.8f);
    // The switch is stored as 0 or 1, so the 2 in the file becomes 1.
    EXPECT_EQ(l.dynamic_lighting, 1);
    EXPECT_EQ(std::vector<float>(scene_lighting.ambient, scene_lighting.ambient + 3),
              (std::vector<float>{0.1f, 0.2f, 0.5f}));
    EXPECT_EQ(std::vector<float>(scene_lighting.global_ambient, scene_lighting.global_ambient + 3),
              (std::vector<float>{0.3f, 0.4f, 0.6f}));
    EXPECT_EQ(get_logged_lines(), std::vector<std::string>{});
}

TEST_F(lighting_test, sun_vectors_and_switches) {
    struct sun_case { const char* text; float x, y, z; int dynamic; };
    // The default sun direction is (1, 1, 1), which after scaling has three equal components of 1
    // / sqrt(3), about 0.577.
    const float third = 1.0f / sqrtf(3.0f);
    // A zero vector has no length to divide by, so it falls back to the default direction. A
    // negative switch value counts as off.
    const sun_case SUN_CASES[] = {
        {"", third, third, third, 0},
        {"sun_vector [ -2 0 0 ]\ndynamic_lighting 0\n", -1.0f, 0.0f, 0.0f, 0},
        {"sun_vector [ 0 0 0 ]\ndynamic_lighting -1\n", third, third, third, 0},   // no direction: the default
        {"dynamic_lighting 1\n", third, third, third, 1},
    };
    for (const sun_case& c : SUN_CASES) {
        SCOPED_TRACE(c.text);
        read(c.text);
        EXPECT_FLOAT_EQ(track.lighting.sun_vector[0], c.x);
        EXPECT_FLOAT_EQ(track.lighting.sun_vector[1], c.y);
        EXPECT_FLOAT_EQ(track.lighting.sun_vector[2], c.z);
        EXPECT_EQ(track.lighting.dynamic_lighting, c.dynamic);
    }
}

TEST_F(lighting_test, an_unknown_keyword_ends_the_file_but_not_the_finishing_steps) {
    // The # is read as a keyword and not as the start of a comment. The second ambient and the
    // near plane come after it, so neither takes effect.
    read("ambient [ 0.1 0.1 0.1 ]\n"
         "# a comment\n"
         "ambient [ 0.9 0.9 0.9 ]\n"
         "near_plane 5\n");
    EXPECT_EQ(count_logged_lines("Error reading lighting: Unknown identifier '#'"), 1);
    EXPECT_EQ(get_logged_lines().size(), 1u);
    EXPECT_FLOAT_EQ(track.lighting.ambient[0], 0.1f);
    EXPECT_FLOAT_EQ(track.lighting.near_plane, 0.25f);
    // Scaling the sun vector and loading the sky happen after the lines are read, and they must
    // run even when reading stopped early. Otherwise the track would keep an unscaled vector and
    // have no sky.
    EXPECT_FLOAT_EQ(track.lighting.sun_vector[0], 1.0f / sqrtf(3.0f));
    EXPECT_STREQ(get_name(track.sky_textures[0]), "@sky-n.ppm");
}

TEST_F(lighting_test, sky_textures_fall_back_to_the_defaults) {
    put_picture("t/east.png");
    put_picture("t/my sky.png");
    // Three ways to end up with a default or a given picture: a file that does not exist, a file
    // that does, and a name without the leading @. The sky_u line shows that a name runs to the
    // end of the line, inner blank included, with the blanks around it removed.
    read("sky_n @t/missing.png\n"
         "sky_e @t/east.png\n"
         "sky_u   @t/my sky.png  \n"
         "sky_s t/east.png\n");   // not a data name: refused
    const char* const EXPECTED[SKY_TEXTURES] = {"@sky-n.ppm", "@t/east.png", "@sky-s.ppm",
                                                "@sky-w.ppm", "@t/my sky.png", "@sky-env.ppm"};
    for (int i = 0; i < SKY_TEXTURES; i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(get_name(track.sky_textures[i]), EXPECTED[i]);
    }
    EXPECT_EQ(count_logged_lines("Refused file name 't/east.png': not a data name"), 1);
}

TEST_F(lighting_test, a_missing_file_gives_the_defaults_without_sky_or_scaling) {
    read("ambient [ 0 0 0 ]\nnear_plane 0.5\nfog [ 0.1 0.2 0.3 ] 0.01\nflare_vector [ 1 1 1 ]\n");
    // The first read leaves values that differ from the defaults, so the checks below can tell a
    // reset from values that were simply untouched.
    read_lighting("@t/none");
    const track_lighting& l = track.lighting;
    // With no file the default vector stays at (1, 1, 1) instead of 1 / sqrt(3), because the
    // finishing steps are not reached. For the same reason the sky textures are 0 here, although
    // the default pictures exist.
    EXPECT_EQ(std::vector<float>(l.sun_vector, l.sun_vector + 3), (std::vector<float>{1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(std::vector<float>(l.ambient, l.ambient + 3), (std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(l.near_plane, 0.25f);
    EXPECT_EQ(scene_lighting.near_plane, 0.25f);
    EXPECT_EQ(scene_lighting.ambient[0], 0.5f);
    for (unsigned int sky : track.sky_textures)
        EXPECT_EQ(sky, 0u);
    EXPECT_EQ(track.flares.count, 0);
    EXPECT_EQ(fog_density, 0.0f);
    EXPECT_FLOAT_EQ(fog_color[0], 0.1f);   // the fog colour stays as it was
}

TEST_F(lighting_test, fog_needs_all_four_values_and_reaches_the_driver) {
    // Three values without a density do not make a fog line: neither the colour nor the density
    // changes, not even in part.
    read("fog [ 0.25 0.5 0.75 ]\n");
    EXPECT_EQ(fog_density, 0.0f);
    EXPECT_EQ(fog_color[0], 1.0f);
    read("fog [ 0.25 0.5 0.75 ] 0.125\n");
    EXPECT_EQ(std::vector<float>(fog_color, fog_color + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(fog_density, 0.125f);
    GLint mode = 0;
    GLfloat density = 0.0f, colour[4] = {};
    // Asks OpenGL itself for the fog state, since the globals alone would not show that the values
    // were passed on. The numbers used are exact in binary, so they can be compared without a
    // tolerance.
    glGetIntegerv(GL_FOG_MODE, &mode);
    glGetFloatv(GL_FOG_DENSITY, &density);
    glGetFloatv(GL_FOG_COLOR, colour);
    EXPECT_EQ(mode, GL_EXP);
    EXPECT_EQ(density, 0.125f);
    EXPECT_EQ(colour[2], 0.75f);
}

const lens_flare& get_flare(int index) { return *(const lens_flare*)get_vector_item(&track.flares, index); }

TEST_F(lighting_test, flares_gather_at_most_eight_elements_before_their_point) {
    put_picture("ring.png");
    std::string text;
    // Element i is placed at (i, 0.5), so the first coordinate tells which line filled a place.
    // Nine lines are offered for eight places, and place 7 must still hold the eighth line.
    for (int i = 0; i < 9; i++)
        text += "flare_element [ " + std::to_string(i) + " 0.5 ] [ 0.1 0.2 0.3 ] 2 @ring.png\n";
    // A point or vector line takes the elements gathered so far and starts a new gathering. The
    // incomplete element after the point is dropped, which leaves the following vector flare with
    // none.
    text += "flare_point [ 10 20 30 ]\n"
            "flare_element [ 1 2 ] [ 1 1 1 ]\n"   // short of a texture name: not an element
            "flare_vector [ 0 1 ]\n";
    read(text);
    ASSERT_EQ(track.flares.count, 2);
    const lens_flare& point = get_flare(0);
    EXPECT_EQ(point.element_count, 8);
    EXPECT_EQ(point.kind, LENS_FLARE_POINT);
    EXPECT_EQ(std::vector<float>(point.position, point.position + 3), (std::vector<float>{10, 20, 30}));
    EXPECT_EQ(point.placement[7][0], 7.0f);   // the ninth line was not taken
    EXPECT_EQ(point.placement[7][1], 0.5f);
    EXPECT_EQ(point.colour[7][2], 0.3f);
    EXPECT_EQ(point.half_size[7], 2.0f);
    EXPECT_STREQ(get_name(point.texture[7]), "@ring.png");
    EXPECT_EQ(point.screen_x, 0.0f);
    EXPECT_EQ(point.visibility, 0.0f);

    const lens_flare& direction = get_flare(1);
    EXPECT_EQ(direction.element_count, 0);
    EXPECT_EQ(direction.kind, LENS_FLARE_DIRECTION);
    // The vector line gives two numbers, and the third falls back to 0.
    EXPECT_EQ(std::vector<float>(direction.position, direction.position + 3), (std::vector<float>{0, 1, 0}));
    // Places that no element filled hold defaults of white, half size 1 and no texture, instead of
    // remains from the flare before.
    EXPECT_EQ(direction.colour[0][0], 1.0f);   // element defaults
    EXPECT_EQ(direction.half_size[0], 1.0f);
    EXPECT_EQ(direction.texture[0], 0u);

    read("");   // every read starts a new list
    EXPECT_EQ(track.flares.count, 0);
}

// ---------------------------------------------------------------------------
// Flaggers

struct flaggers_test : track_files_test {
    void SetUp() override {
        track_files_test::SetUp();
        // As with lighting, a skip in the base class must be noticed here before any pictures are
        // created.
        if (IsSkipped())
            return;
        for (const char* name : {"s1.png", "s2.png", "s3.png", "s4.png", "s5.png", "f1.png", "f2.png", "f3.png",
                                 "f4.png", "up.png", "down.png"})
            put_picture(name);
    }
    // The gate count is handed in directly, so these tests can choose it without a timing gates
    // file. It sets the upper limit for the gate numbers of the gate flaggers.
    void read(const std::string& text, int gate_count) {
        put("t/flaggers", text);
        read_flaggers("@t/flaggers", gate_count);
    }
};

// The numbers are two points, the width, the height and the walking time, followed by five
// textures. The trailing newline lets the parts be joined, as the reader expects the start flagger
// first, then the finish flagger, then the gate flaggers.
const std::string START_FLAGGER = "[ 1 2 3 ] [ 4 5 6 ] 1.5 2.5 3\n@s1.png @s2.png @s3.png @s4.png @s5.png\n";
// One position, then width and height, then four textures. There is no second point and no walking
// time.
const std::string FINISH_FLAGGER = "[ 6 1 2 ] 1 2 @f1.png @f2.png @f3.png @f4.png\n";

const flagger& get_flagger(int index) { return *(const flagger*)get_vector_item(&track.flaggers, index); }

TEST_F(flaggers_test, start_finish_and_gate_flaggers) {
    read(START_FLAGGER + FINISH_FLAGGER + "[ 2 0.5 2 ] 1 1 5 -7 300 2 @up.png @down.png\n", 10);
    const start_flagger_record& start = track.start_flagger;
    ASSERT_EQ(start.billboard, 0);
    const billboard& b = get_billboard(0);
    EXPECT_EQ(b.x, 1.0f);
    // The second coordinate in the file is a height above the ground, so the billboard stands 2
    // above the terrain at x 1, z 3. The points in the record keep the file's numbers.
    EXPECT_FLOAT_EQ(b.y, get_test_ground_height(1.0f, 3.0f) + 2.0f);
    EXPECT_EQ(b.width, 1.5f);
    EXPECT_EQ(b.height, 2.5f);
    EXPECT_STREQ(get_name(b.texture), "@s1.png");
    EXPECT_EQ(std::vector<float>(start.first_point, start.first_point + 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(std::vector<float>(start.second_point, start.second_point + 3), (std::vector<float>{4, 5, 6}));
    EXPECT_EQ(start.walk_time, 3.0f);
    for (int i = 0; i < START_FLAGGER_TEXTURES; i++)
        EXPECT_STREQ(get_name(start.textures[i]), ("@s" + std::to_string(i + 1) + ".png").c_str());

    // Billboards are numbered in the order they are read: start 0, finish 1 and the first gate
    // flagger 2.
    ASSERT_EQ(track.finish_flagger.billboard, 1);
    EXPECT_EQ(get_billboard(1).x, 6.0f);
    for (int i = 0; i < FINISH_FLAGGER_TEXTURES; i++)
        EXPECT_STREQ(get_name(track.finish_flagger.textures[i]), ("@f" + std::to_string(i + 1) + ".png").c_str());

    ASSERT_EQ(track.flaggers.count, 1);
    const flagger& f = get_flagger(0);
    EXPECT_EQ(f.billboard, 2);
    EXPECT_STREQ(get_name(f.normal_texture), "@up.png");
    EXPECT_STREQ(get_name(f.alternate_texture), "@down.png");
    // A negative gate number means none and becomes -1, while one past the end is lowered to the
    // last gate: with 10 gates, 5 -7 300 2 turns into 5 -1 9 2.
    EXPECT_EQ(std::vector<int>(f.gates, f.gates + 4), (std::vector<int>{5, -1, 9, 2}));
    EXPECT_EQ(track.billboards.count, 3);
}

TEST_F(flaggers_test, gates_without_usable_laps_are_all_none) {
    // With a gate count of 0 there is no last gate to clamp to, so even 0 and 2, which would be
    // valid on a usable track, become -1.
    read(START_FLAGGER + FINISH_FLAGGER + "[ 2 0.5 2 ] 1 1 5 -7 0 2 @up.png @down.png\n", 0);
    ASSERT_EQ(track.flaggers.count, 1);
    EXPECT_EQ(std::vector<int>(get_flagger(0).gates, get_flagger(0).gates + 4), (std::vector<int>{-1, -1, -1, -1}));
}

TEST_F(flaggers_test, a_shortfall_keeps_what_was_read_before_it) {
    struct shortfall_case {
        const char* name;
        std::string text;
        int start_billboard, finish_billboard, flaggers, billboards;
        float walk_time;
        int start_textures;   // textures of the start flagger read
    };
    // The billboard is added once the numbers are complete but before the textures are read. A
    // start flagger short of names thus keeps its billboard, its walking time and the two textures
    // it got, while one short of a number leaves none. Likewise a gate flagger without its second
    // name leaves a third billboard but does not enter the flagger list.
    const shortfall_case SHORTFALL_CASES[] = {
        {"no file content", "", -1, -1, 0, 0, 1.0f, 0},
        {"a start flagger short of a number", "[ 1 2 3 ] [ 4 5 6 ] 1.5 2.5\n@s1.png\n", -1, -1, 0, 0, 1.0f, 0},
        {"a start flagger short of names", "[ 1 2 3 ] [ 4 5 6 ] 1.5 2.5 3\n@s1.png @s2.png\n", 0, -1, 0, 1, 3.0f, 2},
        {"a finish flagger short of names", START_FLAGGER + "[ 6 1 2 ] 1 2 @f1.png\n", 0, 1, 0, 2, 3.0f, 5},
        {"a gate flagger short of its second name", START_FLAGGER + FINISH_FLAGGER + "[ 2 0 2 ] 1 1 0 1 2 3 @up.png",
         0, 1, 0, 3, 3.0f, 5},
        {"a gate flagger short of a gate", START_FLAGGER + FINISH_FLAGGER + "[ 2 0 2 ] 1 1 0 1 2 @up.png @down.png",
         0, 1, 0, 2, 3.0f, 5},
    };
    for (const shortfall_case& c : SHORTFALL_CASES) {
        SCOPED_TRACE(c.name);
        // The expected indices and counts assume that billboards are numbered from 0, so what the
        // previous case added has to go first.
        clear_track_record();
        read(c.text, 4);
        EXPECT_EQ(track.start_flagger.billboard, c.start_billboard);
        EXPECT_EQ(track.finish_flagger.billboard, c.finish_billboard);
        EXPECT_EQ(track.flaggers.count, c.flaggers);
        EXPECT_EQ(track.billboards.count, c.billboards);
        EXPECT_EQ(track.start_flagger.walk_time, c.walk_time);
        for (int i = 0; i < START_FLAGGER_TEXTURES; i++)
            EXPECT_EQ(track.start_flagger.textures[i] != 0, i < c.start_textures) << i;
    }
}

TEST_F(flaggers_test, a_missing_file_resets_the_flaggers) {
    read(START_FLAGGER + FINISH_FLAGGER, 4);
    read_flaggers("@t/none", 4);
    // No billboard is -1, because 0 is the index of a real one. The walking time goes back to 1
    // and not to 0.
    EXPECT_EQ(track.start_flagger.billboard, -1);
    EXPECT_EQ(track.start_flagger.textures[0], 0u);
    EXPECT_EQ(track.start_flagger.walk_time, 1.0f);
    EXPECT_EQ(track.start_flagger.second_point[0], 0.0f);
    EXPECT_EQ(track.finish_flagger.billboard, -1);
    EXPECT_EQ(track.finish_flagger.textures[3], 0u);
}

// ---------------------------------------------------------------------------
// Cameras

struct cameras_test : track_files_test {
    void read(const std::string& text) {
        put("t/cameras", text);
        read_cameras("@t/cameras");
    }
};

// Positions in the list follow the order of the addcamera lines, and gate_cameras holds these same
// positions.
const track_camera& get_camera(int index) { return *(const track_camera*)get_vector_item(&track.track_cameras, index); }

// The track stores one camera for a gate; this turns the table round and collects the gates of one
// camera in rising order. Passing NO_CAMERA gives the gates that no camera was assigned to.
std::vector<int> get_gates_of_camera(int camera) {
    std::vector<int> gates;
    for (int g = 0; g < GATE_CAMERAS; g++)
        if (track.gate_cameras[g] == camera)
            gates.push_back(g);
    return gates;
}

TEST_F(cameras_test, settings_apply_to_the_camera_added_next) {
    // Settings gather until an addcamera line uses them up, then return to their defaults. The
    // first camera gets 60 and 12.5, as signs are dropped, and the second is back at 90 and 0.
    read("gate 3 4\n"
         "fov -60\n"
         "autofovsize -12.5\n"
         "addcamera 6 5 2\n"
         "  gate\t7 255 256 8\n"
         "addcamera 0 0 0\n");
    ASSERT_EQ(track.track_cameras.count, 2);
    const track_camera& first = get_camera(0);
    EXPECT_EQ(first.x, 6.0f);
    EXPECT_FLOAT_EQ(first.y, get_test_ground_height(6.0f, 2.0f) + 5.0f);
    EXPECT_EQ(first.z, 2.0f);
    EXPECT_EQ(first.field_of_view, 60.0f);
    EXPECT_EQ(first.auto_field_of_view, 12.5f);
    EXPECT_EQ(std::vector<float>(first.orientation, first.orientation + 4), (std::vector<float>{0, 0, 0, 0}));
    const track_camera& second = get_camera(1);
    EXPECT_EQ(second.field_of_view, 90.0f);
    EXPECT_EQ(second.auto_field_of_view, 0.0f);
    EXPECT_EQ(get_gates_of_camera(0), (std::vector<int>{3, 4}));
    // Gate numbers must be below 256, and the first one that is not ends the list, so the valid 8
    // behind it is not assigned. This gate line is indented and still counts, unlike an indented
    // fov line.
    EXPECT_EQ(get_gates_of_camera(1), (std::vector<int>{7, 255}));   // the list ends at 256
    // Gates 3, 4, 7 and 255 are taken, and the remaining places must still be unassigned.
    EXPECT_EQ(get_gates_of_camera(NO_CAMERA).size(), size_t(GATE_CAMERAS - 4));
}

TEST_F(cameras_test, lines_that_are_not_settings_are_ignored) {
    // Neither a longer word such as gates nor gate1 passes for the keyword. A gate list stops at
    // the first item that is not a valid number: -3 hides the 4 behind it, and x hides the 6 but
    // leaves the 5. A camera line with two numbers adds nothing, so the one camera comes from the
    // last line.
    read("gates 1\n"
         "gate1 2\n"
         "gate -3 4\n"
         "gate 5 x 6\n"
         " fov 30\n"          // the keyword must begin the line
         "fov\n"
         "addcamera 1 2\n"
         "# addcamera 1 1 1\n"
         "addcamera 1 2 3\n");
    ASSERT_EQ(track.track_cameras.count, 1);
    EXPECT_EQ(get_camera(0).field_of_view, 90.0f);
    EXPECT_EQ(get_gates_of_camera(0), (std::vector<int>{5}));
}

TEST_F(cameras_test, the_count_is_logged_when_verbose) {
    options.debug_level = 1;
    // Capture has to be running before the read, since the count is logged during it. The captured
    // text is attached to the check so that a failure shows what was logged instead.
    start_log_capture("cameras-count");
    read("addcamera 1 1 1\naddcamera 2 2 2\n");
    std::string log = stop_log_capture();
    EXPECT_EQ(find_missing_line(log, {"2 cameras found"}), nullptr) << log;
}

TEST_F(cameras_test, every_read_starts_afresh) {
    read("gate 1\naddcamera 1 1 1\naddcamera 2 2 2\n");
    read("addcamera 3 3 3\n");
    ASSERT_EQ(track.track_cameras.count, 1);
    EXPECT_EQ(get_camera(0).x, 3.0f);
    // Gate 1 belonged to a camera of the first file. If its entry survived, it would now point to
    // camera 0 of the new list, which was never given that gate.
    EXPECT_EQ(track.gate_cameras[1], NO_CAMERA);
    // A file that cannot be opened must leave an empty list as well, not the camera of the read
    // before.
    read_cameras("@t/none");
    EXPECT_EQ(track.track_cameras.count, 0);
}

}  // namespace
