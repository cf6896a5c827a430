// The rider of the generated sample data, drawn on his bike behind the gate
// of the sample track: the real part models and the real pose, each body
// part looked at through the centre of a narrow view and read back.
#include "render/bike_draw.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <ode/ode.h>

#include "core/start_options.h"
#include "gfx/font.h"
#include "gfx/gl_caps.h"
#include "gfx/model.h"
#include "gfx/number_plate.h"
#include "gfx/shader_programs.h"
#include "gfx/view.h"
#include "race/world_tic.h"
#include "render/scene.h"
#include "sim/bike_model.h"
#include "sim/rider_kinematics.h"
#include "sim/rider_slot.h"

#include "gl_test_window.h"
#include "sample_race.h"
#include "test_support.h"

namespace {

const int SIDE = 64;                  // the test window's pixels
const float FIELD_OF_VIEW = 12.0f;    // degrees: about a foot across at the distance below
const float EYE_DISTANCE = 6.0f;      // ft from the point looked at
const int SETTLE_TICS = 128;          // the bike comes to rest behind the gate

struct point {
    float x, y, z;
};
point operator+(point a, point b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
point operator-(point a, point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
point operator*(point a, float k) { return {a.x * k, a.y * k, a.z * k}; }
point between(point a, point b, float t) { return a + (b - a) * t; }
point cross_of(point a, point b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
point unit(point a) { return a * (1.0f / sqrtf(a.x * a.x + a.y * a.y + a.z * a.z)); }
point from_floats(const float* f) { return {f[0], f[1], f[2]}; }

point carried(dBodyID body, const float* local) {
    dVector3 w;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], w);
    return {(float)w[0], (float)w[1], (float)w[2]};
}

point body_axis(dBodyID body, int column) {
    const dReal* r = dBodyGetRotation(body);
    return {(float)r[column], (float)r[4 + column], (float)r[8 + column]};
}

// What a pixel shows: the test paints the rider's body green, his helmet
// red and everything of the bike grey, so the colour names the part.
enum seen { NOTHING, RIDER_BODY_SEEN, HELMET_SEEN, BIKE_SEEN };
const char* SEEN_NAMES[] = {"nothing", "the rider's body", "the helmet", "the bike"};

seen classify(const unsigned char rgb[3]) {
    int r = rgb[0], g = rgb[1], b = rgb[2];
    if (r + g + b < 40)
        return NOTHING;
    if (g > 2 * r && g > 2 * b)
        return RIDER_BODY_SEEN;
    if (r > 2 * g && r > 2 * b)
        return HELMET_SEEN;
    return BIKE_SEEN;
}

GLuint make_plain_texture(unsigned char r, unsigned char g, unsigned char b) {
    const unsigned char texel[4] = {r, g, b, 255};
    GLuint name;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    return name;
}

// The two ways the rider is drawn: by the fixed-function pipeline and by
// the GLSL programs, which skin the body on the graphics card.
struct pipeline {
    const char* name;
    int programs;
};
const pipeline PIPELINES[] = {{"fixed function", 0}, {"GLSL programs", 1}};

// Readies the driver for one way of drawing; false (and a line saying so)
// where the driver has no GLSL programs, so only the fixed function is drawn.
bool ready_pipeline(const pipeline& way) {
    if (!way.programs)
        return true;
    detect_gl_extensions();
    if (build_shader_programs())
        return true;
    printf("no GLSL programs on this driver: only the fixed-function pipeline drawn\n");
    return false;
}

class sample_rider_drawing : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL_WINDOW();
        ASSERT_TRUE(prepare_sample_race_data(make_test_folder("sample_rider_drawing").c_str()));
        green = make_plain_texture(0, 230, 0);
        red = make_plain_texture(230, 0, 0);
        grey = make_plain_texture(140, 140, 140);
    }
    void TearDown() override {
        end_race();
        GLuint names[3] = {green, red, grey};
        glDeleteTextures(3, names);
        if (options.use_shader_programs)
            delete_shader_programs();
        options.use_shader_programs = 0;
        use_shader_program(SHADER_FIXED_FUNCTION);
        glLoadIdentity();
    }

    // One robot behind the gate, come to rest, its models read (and
    // compiled) for the pipeline chosen, as the game reads them at start-up.
    // With own_skins the rider keeps the skins and the number plate the
    // race gave him.
    void start_race(int programs, bool own_skins = false) {
        options.use_shader_programs = programs;
        options.lod_scale = 1.0f;
        options.reflections = 0;
        ASSERT_TRUE(start_sample_race(1, 0, 100000));
        started = true;
        for (int i = 0; i < SETTLE_TICS; i++) step_world();
        slot = rider_slots[0];
        ASSERT_NE(slot, nullptr);
        ASSERT_TRUE(slot->body_model && slot->first_person_body_model && slot->head_model);
        own_skins_kept = own_skins;
        ghost_alpha = 1.0f;
        if (own_skins)
            return;
        slot->rider_texture = green;
        slot->helmet_texture = red;
        slot->bike_texture = slot->wheel_texture = slot->number_texture = grey;
        slot->rider_normal_map = slot->rider_specular_map = 0;
        slot->helmet_normal_map = slot->helmet_specular_map = 0;
        slot->bike_normal_map = slot->bike_specular_map = 0;
        slot->wheel_normal_map = slot->wheel_specular_map = 0;
        // Standing, the robot dabs; riding, his feet are on the pegs.
        slot->foot_down = 0;
    }
    void end_race() {
        if (slot && !own_skins_kept) {
            // The race frees the slot's own textures; these are the test's.
            slot->rider_texture = slot->helmet_texture = 0;
            slot->bike_texture = slot->wheel_texture = slot->number_texture = 0;
        }
        slot = nullptr;
        if (started)
            stop_sample_race();
        started = false;
        purge_models(1);   // the next pipeline reads them afresh
    }

    // Draws the bike from eye toward target and tells what the middle of
    // the view shows.
    seen look_at(point target, point eye, int mode) {
        draw_from(target, eye, mode, FIELD_OF_VIEW);
        unsigned char rgba[4] = {};
        glReadPixels(SIDE / 2, SIDE / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return classify(rgba);
    }
    void draw_from(point target, point eye, int mode, float field_of_view) {
        set_projection(SIDE, SIDE, field_of_view);
        point back = unit(eye - target);
        point right = unit(cross_of({0, 1, 0}, back));
        point up = cross_of(back, right);
        const GLfloat view[16] = {right.x, up.x, back.x, 0, right.y, up.y, back.y, 0,
                                  right.z, up.z, back.z, 0, 0,       0,    0,      1};
        glMultMatrixf(view);
        glTranslatef(-eye.x, -eye.y, -eye.z);
        eye_position[0] = eye.x;
        eye_position[1] = eye.y;
        eye_position[2] = eye.z;

        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_CULL_FACE);
        // Lit by ambient light alone and seen through no fog (the GLSL
        // programs read light 0 and the fog whether enabled or not), a part
        // shows its texture's colour.
        glDisable(GL_FOG);
        glFogf(GL_FOG_DENSITY, 0.0f);
        for (int light = 0; light < 8; light++) glDisable(GL_LIGHT0 + light);
        const float half[4] = {0.5f, 0.5f, 0.5f, 1}, none[4] = {0, 0, 0, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, half);
        glLightfv(GL_LIGHT0, GL_AMBIENT, half);
        glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
        glLightfv(GL_LIGHT0, GL_SPECULAR, none);
        const float camera[3] = {eye.x, eye.y, eye.z};
        draw_bike(slot, mode, camera);
        glFinish();
    }
    // The whole view drawn from eye toward target, RGB rows bottom-up.
    std::vector<unsigned char> read_view(point target, point eye, float field_of_view) {
        draw_from(target, eye, DRAW_WHOLE_RIDER, field_of_view);
        std::vector<unsigned char> rgb(3 * SIDE * SIDE);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, SIDE, SIDE, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return rgb;
    }

    struct part {
        std::string name;
        point at, from;   // from: the direction the part is looked at from
        seen whole, first_person;
    };
    // Where the pose puts each part of the rider.
    std::vector<part> find_rider_parts() {
        // Stretched to the bars, the rider is drawn leaned back: every part
        // is expected where that pose puts it.
        const rider_slot* posed = lean_rider_back(slot);
        const float* p = get_slot_bike_model(slot)->pose_points;
        dBodyID rider = posed->bodies[RIDER_BODY], fork = slot->bodies[FORK_UPPER_BODY];
        dBodyID frame = slot->bodies[FRAME_BODY];
        point shoulders[2] = {carried(rider, p + POSE_LEFT_SHOULDER), carried(rider, p + POSE_RIGHT_SHOULDER)};
        point hips[2] = {carried(rider, p + POSE_LEFT_HIP), carried(rider, p + POSE_RIGHT_HIP)};
        point grips[2] = {carried(fork, p + POSE_LEFT_GRIP), carried(fork, p + POSE_RIGHT_GRIP)};
        float arm_points[12], arm_frames[36];
        pose_rider_arms(posed, arm_points, arm_frames);
        point elbows[2] = {from_floats(arm_points), from_floats(arm_points + 3)};
        float origins[3 * RIDER_BONE_COUNT], frames[9 * RIDER_BONE_COUNT];
        compute_rider_draw_pose(posed, origins, frames);
        point knees[2] = {from_floats(origins + 3 * LEFT_SHIN_BONE), from_floats(origins + 3 * RIGHT_SHIN_BONE)};
        point pegs[2] = {carried(frame, p + POSE_LEFT_PEG), carried(frame, p + POSE_RIGHT_PEG)};
        float head[3], head_rotation[9];
        compute_rider_head_pose(posed, head, head_rotation);

        point right = body_axis(frame, 0), up = body_axis(frame, 1), back = body_axis(frame, 2);
        const seen BODY = RIDER_BODY_SEEN;
        std::vector<part> parts;
        // The torso from behind and a little above, over the rear wheel;
        // his own eyes never see it.
        point torso = between(between(hips[0], hips[1], 0.5f), between(shoulders[0], shoulders[1], 0.5f), 0.4f);
        parts.push_back({"torso", torso, unit(back + up * 0.25f), BODY, NOTHING});
        for (int side = 0; side < 2; side++) {
            std::string s = side ? "right " : "left ";
            point from = side ? right : right * -1.0f;
            parts.push_back({s + "upper arm", between(shoulders[side], elbows[side], 0.5f), from, BODY, BODY});
            parts.push_back({s + "forearm", between(elbows[side], grips[side], 0.5f), from, BODY, BODY});
            parts.push_back({s + "hand on the grip", grips[side], from, BODY, BODY});
            parts.push_back({s + "thigh", between(hips[side], knees[side], 0.5f), from, BODY, BODY});
            parts.push_back({s + "shin", between(knees[side], pegs[side], 0.5f), from, BODY, BODY});
            parts.push_back({s + "boot on the peg", pegs[side], from, BODY, BODY});
        }
        parts.push_back({"head", from_floats(head), right, HELMET_SEEN, NOTHING});
        return parts;
    }

    bool started = false;
    bool own_skins_kept = false;
    rider_slot* slot = nullptr;
    GLuint green = 0, red = 0, grey = 0;
};

// Every part of the rider where his pose puts it, from whichever side shows
// it, in each way the rider can be seen; with and without the GLSL programs,
// which skin the body on the graphics card.
TEST_F(sample_rider_drawing, the_body_sits_on_the_bike_where_the_pose_puts_it) {
    for (const pipeline& way : PIPELINES) {
        SCOPED_TRACE(way.name);
        if (!ready_pipeline(way))
            continue;
        start_race(way.programs);
        if (HasFatalFailure())
            return;
        for (const part& c : find_rider_parts()) {
            SCOPED_TRACE(c.name);
            point eye = c.at + c.from * EYE_DISTANCE;
            seen whole = look_at(c.at, eye, DRAW_WHOLE_RIDER);
            EXPECT_EQ(whole, c.whole) << "from outside: " << SEEN_NAMES[whole];
            seen first_person = look_at(c.at, eye, DRAW_FIRST_PERSON_RIDER);
            if (c.first_person == NOTHING)
                EXPECT_NE(first_person, c.whole) << "his own eyes: " << SEEN_NAMES[first_person];
            else
                EXPECT_EQ(first_person, c.first_person) << "his own eyes: " << SEEN_NAMES[first_person];
            seen hidden = look_at(c.at, eye, DRAW_HIDDEN_RIDER);
            EXPECT_TRUE(hidden == NOTHING || hidden == BIKE_SEEN) << "hidden rider: " << SEEN_NAMES[hidden];
        }
        end_race();
    }
}

// The number on the rider's back, as a player sees it behind him: the plate
// is told from the jersey by drawing the view with and without it, and its
// pixels hold both the plate's ground and the digits in their own colours
// (white and black where the bike's skin names none), whatever the number.
TEST_F(sample_rider_drawing, the_back_plate_shows_the_riders_number_on_its_ground) {
    const float VIEW_DEGREES = 9.0f;   // the upper back, plate and all, at the distance below
    const float BACK_DISTANCE = 5.0f;
    load_fonts();
    ASSERT_TRUE(number_font.pixels && condensed_number_font.pixels);
    for (const pipeline& way : PIPELINES) {
        SCOPED_TRACE(way.name);
        if (!ready_pipeline(way))
            continue;
        start_race(way.programs, true);
        if (HasFatalFailure())
            break;
        ASSERT_NE(slot->rider_plate_model, nullptr);
        ASSERT_NE(slot->number_texture, 0u);
        const rider_slot* posed = lean_rider_back(slot);
        const float* p = get_slot_bike_model(slot)->pose_points;
        dBodyID rider = posed->bodies[RIDER_BODY];
        point hips = between(carried(rider, p + POSE_LEFT_HIP), carried(rider, p + POSE_RIGHT_HIP), 0.5f);
        point shoulders =
            between(carried(rider, p + POSE_LEFT_SHOULDER), carried(rider, p + POSE_RIGHT_SHOULDER), 0.5f);
        point back = cross_of(body_axis(rider, 0), unit(shoulders - hips));
        point middle = between(hips, shoulders, 0.75f);
        point eye = middle + back * BACK_DISTANCE;

        struct number_case {
            const char* name;
            const char* number;   // none: the plate the race made
        };
        const number_case CASES[] = {{"his own number", nullptr}, {"three digits, condensed", "999"}, {"one digit", "7"}};
        std::vector<std::vector<unsigned char>> plates;
        const GLuint own = slot->number_texture;
        for (const number_case& c : CASES) {
            SCOPED_TRACE(c.name);
            const unsigned char white[3] = {255, 255, 255}, black[3] = {0, 0, 0};
            if (c.number)
                slot->number_texture = create_number_texture(c.number, 128, 128, white, black);
            const std::vector<unsigned char> with = read_view(middle, eye, VIEW_DEGREES);
            model* plate_model = slot->rider_plate_model;
            slot->rider_plate_model = nullptr;
            const std::vector<unsigned char> without = read_view(middle, eye, VIEW_DEGREES);
            slot->rider_plate_model = plate_model;
            if (c.number)
                glDeleteTextures(1, &slot->number_texture);
            slot->number_texture = own;

            // Lit by half the ambient light, white shows mid grey and black
            // stays black; the jersey under the plate is neither.
            int ground = 0, digits = 0;
            std::vector<unsigned char> plate(SIDE * SIDE);
            for (int i = 0; i < SIDE * SIDE; i++) {
                const unsigned char *a = &with[3 * i], *b = &without[3 * i];
                if (abs(a[0] - b[0]) + abs(a[1] - b[1]) + abs(a[2] - b[2]) < 24)
                    continue;
                const int low = std::min({a[0], a[1], a[2]}), high = std::max({a[0], a[1], a[2]});
                if (high < 40) {
                    digits++;
                    plate[i] = 2;
                } else if (low > 80 && high - low < 16) {
                    ground++;
                    plate[i] = 1;
                }
            }
            EXPECT_GT(digits, 12) << "no digits on the plate";
            EXPECT_GT(ground, digits) << "no ground around the digits";
            plates.push_back(plate);
        }
        // Each number its own marks on the plate.
        for (size_t a = 0; a < plates.size(); a++)
            for (size_t b = a + 1; b < plates.size(); b++) {
                int differ = 0;
                for (int i = 0; i < SIDE * SIDE; i++) differ += (plates[a][i] == 2) != (plates[b][i] == 2);
                EXPECT_GT(differ, 8) << CASES[a].name << " and " << CASES[b].name;
            }
        end_race();
    }
    free_fonts();
}

}  // namespace
