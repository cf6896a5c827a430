// Bikes and riders drawn into a real GL window (Xvfb in the test runs) and
// read back, and the leg pose they are skinned with.
#include "render/bike_draw.h"

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>
#include <ode/ode.h>

#include "core/start_options.h"
#include "gfx/gl_caps.h"
#include "gfx/model.h"
#include "gfx/shader_programs.h"
#include "render/scene.h"
#include "render/view.h"
#include "sim/rider_kinematics.h"

#include "gl_test_window.h"
#include "model_texts.h"
#include "physics_world_fixture.h"
#include "test_support.h"

namespace {

const int SIDE = 64;             // the test window's pixels
// brightness_at divides by this depth: with half_width 1, a world x of 3 at z 0 lands at 32 + 3 /
// 6 * 32 = column 48.
const float VIEW_DEPTH = 6.0f;   // ft from the camera to the plane the parts are laid out in

// A box of eight vertices around centre; with bone >= 0 a nine-bone model
// whose vertices all follow that bone, centre then being in rest coordinates.
std::string box_text(float cx, float cy, float cz, float h, int bone = -1, float shininess = 8) {
    // The bone count in this header has to agree with RIDER_BONE_COUNT, which decides how many
    // weights are appended to a vertex below.
    std::string text = bone >= 0 ? "TQ2\n9 bones\n" : "TQ1\n";
    char line[128];
    snprintf(line, sizeof line, "%g 1 1 1 1 8 12\n", shininess);
    text += line;
    for (int i = 0; i < 8; i++) {
        // The bits of i pick the corner: bit 0 is x, bit 1 is y and bit 2 is z, so i = 5 gives
        // (+h, -h, +h). The face table below relies on this numbering.
        float x = i & 1 ? h : -h, y = i & 2 ? h : -h, z = i & 4 ? h : -h;
        std::string vertex = tq_vertex(cx + x, cy + y, cz + z, 0, 0, 1, 0, 0);
        if (bone >= 0) {
            // The vertex text loses its last character so that the weights continue on the same
            // line; the newline goes back on after them.
            vertex.pop_back();
            // A weight of 1 on one bone and 0 on the others makes the box move rigidly with that
            // bone.
            for (int b = 0; b < RIDER_BONE_COUNT; b++) vertex += b == bone ? " 1" : " 0";
            vertex += "\n";
        }
        text += vertex;
    }
    // Corners go round the rim of a face, so splitting along the first and third gives two
    // triangles: {0, 2, 3, 1} becomes 0 2 3 and 0 3 1. Six faces make the 12 triangles promised in
    // the part's first line.
    static const int FACES[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                    {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const int* f : FACES) {
        snprintf(line, sizeof line, "%d %d %d\n%d %d %d\n", f[0], f[1], f[2], f[0], f[2], f[3]);
        text += line;
    }
    return text;
}

// Sets up one rider slot in a test physics world and a camera whose projection brightness_at
// repeats by hand, so a test can ask whether the pixel under a world point was drawn.
class bike_drawing : public testing::Test {
protected:
    void SetUp() override {
        REQUIRE_GL_WINDOW();
        reset_start_options();
        options.lod_scale = 1.0f;
        reset_scene_lighting();
        open_test_physics_world(testing::UnitTest::GetInstance()->current_test_info()->name());
        folder = make_test_folder(std::string("bike_drawing_") +
                                  testing::UnitTest::GetInstance()->current_test_info()->name());
        slot = setup_test_rider_slot(0);
        ASSERT_NE(slot, nullptr);
        // Every body level at the origin and at rest; the tests move the
        // ones they look at. The fork goes far away so the rider sits upright.
        for (dBodyID body : slot->bodies) place(body, 0, 0, 0);
        place(slot->bodies[FORK_UPPER_BODY], 0, 500, 0);
        // A global that outlives a test: the ghost fading test finishes with it at 0, which would
        // hide the lit parts of whatever is drawn next.
        ghost_alpha = 1.0f;

        set_projection(SIDE, SIDE, 90.0f);
        // Takes the same size and angle as set_projection, because brightness_at has to land on
        // the pixels that GL really draws to.
        get_projection_extents(SIDE, SIDE, 90.0f, &half_width, &half_height);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        // With culling off, the winding of the hand-written triangles does not decide whether they
        // show.
        glDisable(GL_CULL_FACE);
        for (int light = 0; light < 8; light++) glDisable(GL_LIGHT0 + light);
        // Lit by the ambient light alone, a part shows its material colour.
        const float full[4] = {1, 1, 1, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, full);
        // This multiplies the current matrix, so it counts on starting from identity, which
        // TearDown restores. eye_position has to name the same viewpoint as the matrix.
        glTranslatef(0, 0, -VIEW_DEPTH);   // the world origin sits VIEW_DEPTH ahead
        eye_position[0] = eye_position[1] = 0;
        eye_position[2] = VIEW_DEPTH;
    }
    void TearDown() override {
        // The fixture owns the models. Tests set the slot's model pointers back to null at their
        // end so that the slot is not left pointing at freed models when the world closes.
        for (model* m : models) free_model(m);
        // GoogleTest runs TearDown even when SetUp stopped early, and then slot can still be null.
        if (slot)
            close_test_physics_world();
        // The option and the current program are shared between tests, so both go back to fixed
        // function for the next one.
        options.use_shader_programs = 0;
        use_shader_program(SHADER_FIXED_FUNCTION);
        // Drops the camera offset and, where a test asked for it, the side view rotation;
        // otherwise they would add up from test to test.
        glLoadIdentity();
    }
    static void place(dBodyID body, float x, float y, float z) {
        // Null entries are passed over, so SetUp can run this across the whole bodies array.
        if (!body)
            return;
        dMatrix3 identity;
        dRSetIdentity(identity);
        dBodySetRotation(body, identity);
        dBodySetPosition(body, x, y, z);
        dBodySetLinearVel(body, 0, 0, 0);
        dBodySetAngularVel(body, 0, 0, 0);
    }
    // Goes through a file so the real loader parses the text. A failed load is recorded without
    // stopping the test and gives null, which callers check before they use the model.
    model* make_model(const std::string& name, const std::string& text) {
        std::string path = folder + name;
        write_whole_file(path, text);
        model* m = read_model_file(path.c_str());
        EXPECT_NE(m, nullptr) << name;
        if (m)
            models.push_back(m);
        return m;
    }
    // A lit square on the left (around x = -1.25) and a reflection layer on
    // the right (around x = 1.25).
    model* make_shiny_model() {
        // Two groups of 4 vertices and 2 triangles, with indices starting again at 0 in the
        // second. The shininess tells them apart: 8 makes the lit square, -1 the reflection layer.
        // The gap from x = -0.5 to 0.5 keeps the sampled points from touching the other square.
        return make_model("shiny.tq",
                          "TQ1\n8 1 1 1 1 4 2\n" + tq_vertex(-2, -1, 0, 0, 0, 1, 0, 0) +
                              tq_vertex(-0.5f, -1, 0, 0, 0, 1, 1, 0) + tq_vertex(-0.5f, 1, 0, 0, 0, 1, 1, 1) +
                              tq_vertex(-2, 1, 0, 0, 0, 1, 0, 1) + "0 1 2\n0 2 3\n" + "-1 1 1 1 1 4 2\n" +
                              tq_vertex(0.5f, -1, 0, 0, 0, 1, 0, 0) + tq_vertex(2, -1, 0, 0, 0, 1, 1, 0) +
                              tq_vertex(2, 1, 0, 0, 0, 1, 1, 1) + tq_vertex(0.5f, 1, 0, 0, 0, 1, 0, 1) +
                              "0 1 2\n0 2 3\n");
    }
    void draw(int mode) {
        const float camera[3] = {0, 0, VIEW_DEPTH};
        // This draws over what the window already holds, so a test with several cases clears the
        // colour buffer before each one.
        draw_bike(slot, mode, camera);
        glFinish();
    }
    // Brightness of the pixel a world point projects to.
    int brightness_at(const float point[3]) {
        float p[3] = {point[0], point[1], point[2]};
        // Repeats the rotation made by look_from_the_side: the world point (1, 2, 3) becomes (3,
        // 2, -1), whose depth is then 7.
        if (side_view) {
            p[0] = point[2];
            p[2] = -point[0];
        }
        float depth = VIEW_DEPTH - p[2];
        // Perspective division followed by scaling to pixels: x = 1.25 at depth 6 with half_width
        // 1 gives 32 + 6.67, so column 39. Rows need no flip, since glReadPixels also counts from
        // the bottom.
        int x = (int)lroundf(SIDE / 2.0f + p[0] / depth / half_width * SIDE / 2.0f);
        int y = (int)lroundf(SIDE / 2.0f + p[1] / depth / half_height * SIDE / 2.0f);
        // A point outside the window has no defined pixel value, so it is reported as a failure
        // instead of passing for a dark spot.
        EXPECT_TRUE(x >= 0 && x < SIDE && y >= 0 && y < SIDE) << "point off the view";
        unsigned char rgba[4] = {};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[0] + rgba[1] + rgba[2];
    }
    // The sum runs from 0 to 765 and the limit is 192, so a pure red pixel at 255 counts as lit
    // too.
    bool is_lit(const float p[3]) { return brightness_at(p) > 3 * 64; }
    void world_point(dBodyID body, float x, float y, float z, float out[3]) {
        dVector3 w;
        dBodyGetRelPointPos(body, x, y, z, w);
        for (int c = 0; c < 3; c++) out[c] = (float)w[c];
    }

    std::string folder;
    rider_slot* slot = nullptr;
    std::vector<model*> models;
    // Half the view's size at distance 1 from the eye; brightness_at scales it by the depth.
    float half_width = 1, half_height = 1;
    bool side_view = false;
    // Looks at the world from its +x side: world z runs to the right.
    void look_from_the_side() {
        // The flag and the rotation belong together: brightness_at uses the flag to follow what
        // the matrix does to the drawing.
        side_view = true;
        // Multiplied after SetUp's translation, so the world is turned about its own origin first
        // and then moved away from the eye.
        glRotatef(90, 0, 1, 0);
    }
};

// The six parts share one box model and are told apart by position alone, so a lit or dark spot
// shows whether that part was drawn.
TEST_F(bike_drawing, inside_views_leave_out_what_the_rider_cannot_see) {
    struct part {
        // Points at the slot's own field, so the loops can give a part its model and take it away
        // again.
        model** m;
        int body;
    };
    const part PARTS[6] = {{&slot->frame_model, FRAME_BODY},           {&slot->fork_upper_model, FORK_UPPER_BODY},
                           {&slot->fork_lower_model, FORK_LOWER_BODY}, {&slot->swingarm_model, SWINGARM_BODY},
                           {&slot->front_wheel_model, FRONT_WHEEL_BODY}, {&slot->rear_wheel_model, REAR_WHEEL_BODY}};
    struct view {
        const char* name;
        int mode, crash_timer;
        bool missing_fork_lower;
        bool drawn[6];   // frame, fork upper, fork lower, swingarm, front wheel, rear wheel
    };
    // In both inside views the swingarm and rear wheel are left out, and a running crash timer
    // brings them back.
    const view CASES[] = {
        {"from outside", DRAW_WHOLE_RIDER, 0, false, {1, 1, 1, 1, 1, 1}},
        {"hidden rider", DRAW_HIDDEN_RIDER, 0, false, {1, 1, 1, 0, 1, 0}},
        {"first-person body", DRAW_FIRST_PERSON_RIDER, 0, false, {1, 1, 1, 0, 1, 0}},
        {"crashed, hidden rider", DRAW_HIDDEN_RIDER, 300, false, {1, 1, 1, 1, 1, 1}},
        {"crashed, first-person body", DRAW_FIRST_PERSON_RIDER, 300, false, {1, 1, 1, 1, 1, 1}},
        {"an absent fork lower", DRAW_WHOLE_RIDER, 0, true, {1, 1, 0, 1, 1, 1}},
    };
    model* box = make_model("part.tq", box_text(0, 0, 0, 0.4f));
    ASSERT_NE(box, nullptr);
    float spots[6][3];
    for (int i = 0; i < 6; i++) {
        // The centres run from -3 to 3. Boxes 0.8 wide at a spacing of 1.2 leave gaps of 0.4, so a
        // neighbour cannot light a spot whose own part is missing.
        spots[i][0] = -3.0f + 1.2f * i;
        spots[i][1] = 0;
        spots[i][2] = 0;
        // This also brings the upper fork back from the far place SetUp gave it.
        place(slot->bodies[PARTS[i].body], spots[i][0], spots[i][1], spots[i][2]);
    }
    for (const view& c : CASES) {
        SCOPED_TRACE(c.name);
        // Assigned anew for each case, because the case with the absent fork lower sets one of
        // these pointers to null.
        for (const part& p : PARTS) *p.m = box;
        if (c.missing_fork_lower)
            slot->fork_lower_model = nullptr;
        slot->crash_timer = c.crash_timer;
        glClear(GL_COLOR_BUFFER_BIT);
        draw(c.mode);
        for (int i = 0; i < 6; i++) EXPECT_EQ(is_lit(spots[i]), c.drawn[i]) << "part " << i;
    }
    for (const part& p : PARTS) *p.m = nullptr;
    slot->crash_timer = 0;
}

TEST_F(bike_drawing, rider_parts_follow_the_draw_mode) {
    // All rider parts follow the torso, whose posed origin is the centre
    // between the hips; its rest origin is the bike model's ninth point.
    const float* rest = get_slot_bike_model(slot)->pose_points + POSE_FOOT_POINTS + 3 * TORSO_BONE;
    // Centred on the bone's rest origin, the box is drawn centred on the posed torso origin. Its
    // half size of 0.3 against 0.7 for the first-person body is what lets a point 0.55 to the side
    // tell the two apart.
    slot->body_model = make_model("body.tq", box_text(rest[0], rest[1], rest[2], 0.3f, TORSO_BONE));
    slot->first_person_body_model = make_model("body_fp.tq", box_text(rest[0], rest[1], rest[2], 0.7f, TORSO_BONE));
    // Shifted 1.5 sideways, the plate spans 1.25 to 1.75 from the middle and stays clear of the
    // wider body's 0.7.
    slot->rider_plate_model = make_model("number.tq", box_text(rest[0] - 1.5f, rest[1], rest[2], 0.25f, TORSO_BONE));
    // The head has no bone weights; its box sits round its own origin and is placed by the head
    // pose.
    slot->head_model = make_model("head.tq", box_text(0, 0, 0, 0.25f));
    ASSERT_TRUE(slot->body_model && slot->first_person_body_model && slot->rider_plate_model && slot->head_model);
    // The plates wear the number texture: a red one here.
    const unsigned char red[4] = {255, 0, 0, 255};
    GLuint number_texture;
    glGenTextures(1, &number_texture);
    glBindTexture(GL_TEXTURE_2D, number_texture);
    // The default minifying filter wants mipmaps, and without them this one-level texture would be
    // incomplete and not applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, red);
    // Kept so that the slot gets its own texture name back before the test's texture is deleted.
    unsigned int own_number_texture = slot->number_texture;
    slot->number_texture = number_texture;

    dBodyID rider = slot->bodies[RIDER_BODY];
    const float* hip = get_slot_bike_model(slot)->pose_points + POSE_LEFT_HIP;
    float torso[3], wide[3], plate[3], head[3], head_rotation[9];
    world_point(rider, 0, hip[1], hip[2], torso);
    world_point(rider, 0.55f, hip[1], hip[2], wide);      // inside the first-person body only
    world_point(rider, -1.5f, hip[1], hip[2], plate);
    // The head's place depends on the rider's pose, so it is asked for instead of being written
    // down as a fixed point.
    compute_rider_head_pose(slot, head, head_rotation);
    ASSERT_GT(fabsf(head[1] - torso[1]), 0.7f) << "head and torso must not overlap on screen";

    struct view {
        const char* name;
        int mode;
        bool has_first_person_model;
        bool body, first_person_body, plate, head;
    };
    // The body column tells whether the torso's centre is lit, by either model. In the last case
    // the ordinary body stands in for the missing one: the centre is lit but the wide point stays
    // dark.
    const view CASES[] = {
        {"from outside", DRAW_WHOLE_RIDER, true, true, false, true, true},
        {"hidden rider", DRAW_HIDDEN_RIDER, true, false, false, false, false},
        {"first-person body", DRAW_FIRST_PERSON_RIDER, true, true, true, false, false},
        {"first-person view of a bike without that body", DRAW_FIRST_PERSON_RIDER, false, true, false, false, false},
    };
    model* first_person = slot->first_person_body_model;
    for (const view& c : CASES) {
        SCOPED_TRACE(c.name);
        slot->first_person_body_model = c.has_first_person_model ? first_person : nullptr;
        glClear(GL_COLOR_BUFFER_BIT);
        draw(c.mode);
        EXPECT_EQ(is_lit(torso), c.body);
        EXPECT_EQ(is_lit(wide), c.first_person_body);
        // Exactly 255 means full red and nothing else: an undrawn plate reads 0 and an untextured
        // white one would read 765.
        EXPECT_EQ(brightness_at(plate) == 255, c.plate) << "the plate, red";
        EXPECT_EQ(is_lit(head), c.head);
    }
    slot->body_model = slot->first_person_body_model = slot->rider_plate_model = slot->head_model = nullptr;
    slot->number_texture = own_number_texture;
    glDeleteTextures(1, &number_texture);
}

TEST_F(bike_drawing, a_ghost_fades_but_its_reflections_do_not) {
    options.reflections = 1;
    // The frame body is at the origin and level, so the model's coordinates are also the world
    // points sampled below.
    slot->frame_model = make_shiny_model();
    ASSERT_NE(slot->frame_model, nullptr);
    const float lit_part[3] = {-1.25f, 0, 0}, reflection[3] = {1.25f, 0, 0};
    struct ghost {
        float alpha;
        bool lit_part_shows;
    };
    for (const ghost& c : {ghost{1.0f, true}, ghost{0.0f, false}}) {
        SCOPED_TRACE(testing::Message() << "ghost alpha " << c.alpha);
        ghost_alpha = c.alpha;
        glClear(GL_COLOR_BUFFER_BIT);
        draw(DRAW_WHOLE_RIDER);
        EXPECT_EQ(is_lit(lit_part), c.lit_part_shows);
        EXPECT_TRUE(is_lit(reflection));
    }
    slot->frame_model = nullptr;
}

// The scene's ghost stage draws a ghost faded right out as well: only its
// lit pass is gone, its reflection layer shows at full strength.
TEST_F(bike_drawing, the_ghost_stage_draws_the_reflections_of_a_ghost_faded_right_out) {
    options.reflections = 1;
    slot->frame_model = make_shiny_model();
    ASSERT_NE(slot->frame_model, nullptr);
    const float lit_part[3] = {-1.25f, 0, 0}, reflection[3] = {1.25f, 0, 0}, camera[3] = {0, 0, VIEW_DEPTH};
    struct stage_case {
        const char* name;
        float       fade;
        int         ghosts;   // the stage: 0 the bikes, 1 the ghosts
        bool        lit_part_shows, reflection_shows;
    };
    const stage_case CASES[] = {
        {"opaque, among the bikes", 1, 0, true, true},
        {"opaque, not again among the ghosts", 1, 1, false, false},
        {"faded right out, not among the bikes", 0, 0, false, false},
        {"faded right out, among the ghosts", 0, 1, false, true},
        {"half faded, among the ghosts", 0.5f, 1, true, true},
    };
    for (const stage_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The other slots get a fade of 1, so a case changes nothing but slot 0.
        rider_draw_plan plan = {};
        for (float& fade : plan.fade) fade = 1;
        plan.fade[0] = c.fade;
        glClear(GL_COLOR_BUFFER_BIT);
        draw_planned_bikes(&plan, camera, c.ghosts);
        glFinish();
        // Any light counts here, so the cases that expect nothing need a fully black pixel, which
        // is stricter than is_lit.
        EXPECT_EQ(brightness_at(lit_part) > 0, c.lit_part_shows);
        EXPECT_EQ(is_lit(reflection), c.reflection_shows);
        EXPECT_EQ(ghost_alpha, 1) << "back to opaque after the stage";
    }
    slot->frame_model = nullptr;
}

// The lean exists in the drawing alone: the body's position, rotation and velocity must come out
// bit for bit the same, while the pixels show the torso tilted.
TEST_F(bike_drawing, drawing_leaves_the_leaning_rider_body_where_it_was) {
    // Shoulders right at the grips: the rider leans back as far as he goes.
    const float* points = get_slot_bike_model(slot)->pose_points;
    dBodyID rider = slot->bodies[RIDER_BODY];
    // Both bodies are level and the rider is at the origin, so moving the fork by shoulder minus
    // grip puts the left grip level with the left shoulder in y and z.
    place(slot->bodies[FORK_UPPER_BODY], 0, points[POSE_LEFT_SHOULDER + 1] - points[POSE_LEFT_GRIP + 1],
          points[POSE_LEFT_SHOULDER + 2] - points[POSE_LEFT_GRIP + 2]);
    const float* rest = points + POSE_FOOT_POINTS + 3 * TORSO_BONE;
    // The box sits 1.5 above the torso's origin because a point at the pivot itself would not move
    // when the torso leans.
    slot->body_model = make_model("body.tq", box_text(rest[0], rest[1] + 1.5f, rest[2], 0.2f, TORSO_BONE));
    ASSERT_NE(slot->body_model, nullptr);
    // A velocity other than zero, so that drawing code which cleared it would be noticed.
    dBodySetLinearVel(rider, 1, 2, 3);
    look_from_the_side();
    // ODE hands out pointers to the body's live state, so copies are needed to compare with later.
    // Its rotation matrix is three rows of four, hence 12 values.
    dReal position[3], rotation[12], velocity[3];
    memcpy(position, dBodyGetPosition(rider), sizeof position);
    memcpy(rotation, dBodyGetRotation(rider), sizeof rotation);
    memcpy(velocity, dBodyGetLinearVel(rider), sizeof velocity);

    draw(DRAW_WHOLE_RIDER);
    EXPECT_EQ(memcmp(position, dBodyGetPosition(rider), sizeof position), 0);
    EXPECT_EQ(memcmp(rotation, dBodyGetRotation(rider), sizeof rotation), 0);
    EXPECT_EQ(memcmp(velocity, dBodyGetLinearVel(rider), sizeof velocity), 0);

    // The torso's up axis turned toward the back by normalise(y + 0.375 z):
    // a point 1.5 ft up the upright torso is drawn behind where it would be.
    float hips[3], shoulders[3], upright[3];
    world_point(rider, 0, points[POSE_LEFT_HIP + 1], points[POSE_LEFT_HIP + 2], hips);
    world_point(rider, 0, points[POSE_LEFT_SHOULDER + 1], points[POSE_LEFT_SHOULDER + 2], shoulders);
    float up[3], length = 0;
    for (int c = 0; c < 3; c++) {
        up[c] = shoulders[c] - hips[c];
        length += up[c] * up[c];
    }
    length = sqrtf(length);
    for (int c = 0; c < 3; c++) upright[c] = hips[c] + 1.5f * up[c] / length;
    // The leaned-back torso: the same construction in the turned frame.
    float y[3] = {0, 1, 0.375f}, z[3];
    // The length is about 1.068, so y becomes (0, 0.936, 0.351), a tilt of about 20.6 degrees. At
    // 1.5 ft that moves the box by a little over half a foot, more than its half size of 0.2, so
    // the two sampled points cannot both fall on it.
    float yl = sqrtf(y[1] * y[1] + y[2] * y[2]);
    y[1] /= yl;
    y[2] /= yl;
    z[0] = 0;
    // This is x cross y with x along the world's x axis, which keeps the turned frame square and
    // right-handed.
    z[1] = -y[2];
    z[2] = y[1];
    const float* left_hip = points + POSE_LEFT_HIP;
    float hip_world[3];
    world_point(rider, left_hip[0], left_hip[1], left_hip[2], hip_world);
    // Turns a point of the body about the left hip: the offset from the hip is laid out along the
    // new y and z axes, x stays as it was, and the hip itself does not move.
    auto leaned = [&](float bx, float by, float bz, float out[3]) {
        out[0] = hip_world[0] + (bx - left_hip[0]);
        out[1] = hip_world[1] + y[1] * (by - left_hip[1]) + z[1] * (bz - left_hip[2]);
        out[2] = hip_world[2] + y[2] * (by - left_hip[1]) + z[2] * (bz - left_hip[2]);
    };
    float leaned_hips[3], leaned_shoulders[3], leaned_point[3];
    leaned(0, points[POSE_LEFT_HIP + 1], points[POSE_LEFT_HIP + 2], leaned_hips);
    leaned(0, points[POSE_LEFT_SHOULDER + 1], points[POSE_LEFT_SHOULDER + 2], leaned_shoulders);
    // Still holds the upright torso's length, so it has to be cleared before summing again.
    length = 0;
    for (int c = 0; c < 3; c++) {
        up[c] = leaned_shoulders[c] - leaned_hips[c];
        length += up[c] * up[c];
    }
    length = sqrtf(length);
    for (int c = 0; c < 3; c++) leaned_point[c] = leaned_hips[c] + 1.5f * up[c] / length;
    EXPECT_TRUE(is_lit(leaned_point));
    EXPECT_FALSE(is_lit(upright));
    slot->body_model = nullptr;
}

TEST_F(bike_drawing, texture_units_and_programs_follow_the_maps) {
    // Has to come before the calls made through gl_caps below.
    detect_gl_extensions();
    if (!build_shader_programs())
        GTEST_SKIP() << "no GLSL programs on this driver";
    options.use_shader_programs = 1;
    GLuint names[3];
    // The names get no images; nothing is drawn here, and the test looks at bindings, enables and
    // the chosen program alone.
    glGenTextures(3, names);
    // Whether texturing is enabled is kept per unit, so the unit must be made active to ask. Unit
    // 0 is made active again for the calls that follow.
    auto enabled_on = [](GLenum unit) {
        gl_caps.glActiveTextureARB(unit);
        bool on = glIsEnabled(GL_TEXTURE_2D);
        gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
        return on;
    };
    struct maps {
        const char* name;
        unsigned normal, specular;
        int program;
        bool unit1, unit2;
    };
    // A specular map counts only beside a normal map. The order matters as well: after both maps
    // have turned on units 1 and 2, the later cases show that units no longer needed are turned
    // off.
    const maps CASES[] = {
        {"both maps", names[1], names[2], SHADER_NORM_SPEC_LIT, true, true},
        {"a normal map", names[1], 0, SHADER_NORM_LIT, true, false},
        {"a specular map alone", 0, names[2], SHADER_LIT, false, false},
        {"no maps", 0, 0, SHADER_LIT, false, false},
    };
    for (const maps& c : CASES) {
        SCOPED_TRACE(c.name);
        bind_bike_part_textures(names[0], c.normal, c.specular);
        EXPECT_EQ(shader_programs.current, c.program);
        EXPECT_EQ(enabled_on(GL_TEXTURE1_ARB), c.unit1);
        EXPECT_EQ(enabled_on(GL_TEXTURE2_ARB), c.unit2);
        GLint bound = 0;
        // The answer is for the active unit, which enabled_on has just set to unit 0.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_EQ((GLuint)bound, names[0]) << "the base texture ends on unit 0";
    }
    bind_rider_textures(names[1]);
    EXPECT_EQ(shader_programs.current, SHADER_NORM_ENV);
    EXPECT_TRUE(enabled_on(GL_TEXTURE1_ARB));
    bind_rider_textures(0);
    EXPECT_EQ(shader_programs.current, SHADER_ENV);
    EXPECT_FALSE(enabled_on(GL_TEXTURE1_ARB));

    // With the option off and fixed function selected, binding a normal map must neither choose a
    // program nor turn unit 1 on, which the call before left off.
    options.use_shader_programs = 0;
    use_shader_program(SHADER_FIXED_FUNCTION);
    bind_rider_textures(names[1]);
    EXPECT_EQ(shader_programs.current, SHADER_FIXED_FUNCTION) << "nothing without the programs";
    EXPECT_FALSE(enabled_on(GL_TEXTURE1_ARB));
    glDeleteTextures(3, names);
    delete_shader_programs();
}

// Checks the pose's numbers without drawing, so it needs neither the window nor the fixture. Hips
// and feet are worked out separately and the bones must join them.
TEST(rider_draw_pose, legs_reach_from_the_hips_through_the_knees) {
    open_test_physics_world("rider_draw_pose");
    rider_slot* slot = setup_test_rider_slot(0);
    ASSERT_NE(slot, nullptr);
    // Three floats per bone for the origin and nine for the frame, whose rows are the bone's x, y
    // and z axes.
    float origins[3 * RIDER_BONE_COUNT] = {}, frames[9 * RIDER_BONE_COUNT] = {};
    compute_rider_draw_pose(slot, origins, frames);
    const bike_model* bike = get_slot_bike_model(slot);
    const float* points = bike->pose_points;
    float feet[2][3], weights[2];
    compute_foot_targets(slot, feet[0], &weights[0], feet[1], &weights[1]);
    dVector3 hips[2];
    dBodyGetRelPointPos(slot->bodies[RIDER_BODY], points[POSE_LEFT_HIP], points[POSE_LEFT_HIP + 1],
                        points[POSE_LEFT_HIP + 2], hips[0]);
    dBodyGetRelPointPos(slot->bodies[RIDER_BODY], points[POSE_RIGHT_HIP], points[POSE_RIGHT_HIP + 1],
                        points[POSE_RIGHT_HIP + 2], hips[1]);
    float across[3];
    // From the left hip to the right one; the thighs' z axes are checked against this line.
    for (int c = 0; c < 3; c++) across[c] = (float)(hips[1][c] - hips[0][c]);
    for (int side = 0; side < 2; side++) {
        SCOPED_TRACE(side ? "right leg" : "left leg");
        const float* hip = origins + 3 * (side ? RIGHT_THIGH_BONE : LEFT_THIGH_BONE);
        const float* knee = origins + 3 * (side ? RIGHT_SHIN_BONE : LEFT_SHIN_BONE);
        for (int c = 0; c < 3; c++) EXPECT_NEAR(hip[c], hips[side][c], 1e-5f);
        float thigh[3], shin[3], thigh_length = 0, shin_length = 0;
        for (int c = 0; c < 3; c++) {
            // Both differences point up the leg, from knee to hip and from foot to knee, to match
            // the direction of the bones' y axes.
            thigh[c] = hip[c] - knee[c];
            shin[c] = knee[c] - feet[side][c];
            thigh_length += thigh[c] * thigh[c];
            shin_length += shin[c] * shin[c];
        }
        thigh_length = sqrtf(thigh_length);
        // The thigh must keep the length given by the bike model; the shin's length is used just
        // to normalise its direction.
        EXPECT_NEAR(thigh_length, points[POSE_THIGH], 1e-3f);
        for (int bone : {side ? RIGHT_THIGH_BONE : LEFT_THIGH_BONE, side ? RIGHT_SHIN_BONE : LEFT_SHIN_BONE}) {
            const float* f = frames + 9 * bone;
            for (int a = 0; a < 3; a++)
                for (int b = 0; b < 3; b++) {
                    // The dot product of two rows: 1 for a row with itself and 0 for two different
                    // rows means unit axes at right angles.
                    float d = f[3 * a] * f[3 * b] + f[3 * a + 1] * f[3 * b + 1] + f[3 * a + 2] * f[3 * b + 2];
                    EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-4f) << "bone " << bone << " rows " << a << ", " << b;
                }
        }
        // The thigh's y axis points from the knee up to the hip, its z axis
        // square to the hips' line, and the knee bends forward (-z).
        const float* f = frames + 9 * (side ? RIGHT_THIGH_BONE : LEFT_THIGH_BONE);
        for (int c = 0; c < 3; c++) EXPECT_NEAR(f[3 + c], thigh[c] / thigh_length, 1e-4f);
        EXPECT_NEAR(f[6] * across[0] + f[7] * across[1] + f[8] * across[2], 0.0f, 1e-4f);
        // Above 0.5 the unit axis lies within 60 degrees of +z, which rules out a thigh frame
        // turned back to front.
        EXPECT_GT(f[8], 0.5f) << "both thighs' z axes point back";
        const float* s = frames + 9 * (side ? RIGHT_SHIN_BONE : LEFT_SHIN_BONE);
        shin_length = sqrtf(shin_length);
        for (int c = 0; c < 3; c++) EXPECT_NEAR(s[3 + c], shin[c] / shin_length, 1e-4f);
        // Halfway between hip and foot in z. A knee with a smaller z is in front of it, since
        // forward is -z.
        float middle_z = (hip[2] + feet[side][2]) / 2;
        EXPECT_LT(knee[2], middle_z);
    }
    close_test_physics_world();
}

}  // namespace
