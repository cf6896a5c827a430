// The trackside, free, keyframe and first-person views drawn through the
// scene: each sky face colours the view it looks into, so the centre pixel
// tells which way the chosen camera looked.
#include "render/camera_view_frames.h"

#include <math.h>

#include <vector>

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <ode/ode.h>

#include "core/start_options.h"
#include "gfx/texture_create.h"
#include "gl_test_window.h"
#include "race/race_state.h"
#include "race/server_race.h"
#include "render/engine_sound.h"
#include "render/scene.h"
#include "render/view.h"
#include "render/view_cameras.h"
#include "terrain_draw_fixture.h"
#include "terrain_fixture.h"
#include "track/lighting.h"
#include "track/track.h"

namespace {

const int SIDE = 64;
const float PI = 3.14159265f;
// The values match the channel numbers centre_colour() returns, 0 for red, 1 for green and 2 for
// blue, so the order matters.
enum sky_colour { RED_NORTH, GREEN_EAST, BLUE_SOUTH };

// Builds a small scene in shared globals: terrain, one solid colour per sky face, a trackside and
// a free camera. The cameras sit 1000 up so that a level view meets sky, not ground, at the centre
// pixel.
class camera_view_window : public testing::Test {
protected:
    GLuint sky[5] = {};
    void SetUp() override {
        if (!open_gl_test_window()) GTEST_SKIP() << "no OpenGL window";
        reset_start_options();
        build_test_terrain(2, 8, nullptr);
        add_terrain_draw_state(1, 128, 1);
        create_terrain_draw_textures();
        reset_track_lighting(&track.lighting);
        // North (-z) red, east (+x) green, south (+z) blue, west yellow, up cyan.
        const unsigned char colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}};
        // A solid face gives the same colour wherever the centre pixel lands on it. A row is 4 * 3
        // = 12 bytes, a multiple of OpenGL's default unpack alignment of 4, so the rows need no
        // padding.
        for (int face = 0; face < 5; face++) {
            unsigned char pixels[4 * 4 * 3];
            for (int i = 0; i < 16; i++)
                for (int k = 0; k < 3; k++) pixels[3 * i + k] = colours[face][k];
            sky[face] = create_texture_no_mips(pixels, 4, 4, 3);
            track.sky_textures[face] = sky[face];
        }
        view_width = view_height = SIDE;
        options.fugly = 0;
        create_vector(&track.track_cameras, sizeof(track_camera));
        // One trackside camera far above the ground, turned to face north.
        const track_camera north = {0, 1000, 0, {PI, 0, 0, 0}, 90, 0};
        append_vector(&track.track_cameras, &north);
        // Heading 0 looks along +z, the blue face, while the trackside camera's yaw of PI looks
        // along -z, the red one, so the colour tells the two apart.
        free_camera = track_camera{0, 1000, 0, {0, 0, 0, 0}, 90, 0};
        chosen_track_camera = NO_CAMERA;
        keyframe_camera_on = 0;
        create_vector(&camera_keys, sizeof(camera_key));
    }
    void TearDown() override {
        // GoogleTest runs TearDown even after SetUp has skipped. A zero sky[0] then means that
        // nothing was created and there is nothing to free.
        if (!sky[0]) return;
        glDeleteTextures(5, sky);
        // The track outlives the fixture and would otherwise keep the names of deleted textures.
        for (unsigned int& t : track.sky_textures) t = 0;
        free_vector(&track.track_cameras);
        free_vector(&track.billboard_order);   // the scene's drawing order grew it
        free_vector(&camera_keys);
        keyframe_camera_on = 0;
        chosen_track_camera = NO_CAMERA;
        free_terrain_draw_state();
    }
    int centre_colour() {
        glFinish();
        unsigned char rgba[4];
        glReadPixels(SIDE / 2, SIDE / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        // One channel must be bright and the other two dark, so the yellow west face and the cyan
        // upper face give -1.
        for (int k = 0; k < 3; k++)
            if (rgba[k] > 200 && rgba[(k + 1) % 3] < 50 && rgba[(k + 2) % 3] < 50)
                return k;
        return -1;
    }
    int top_left_brightness() {
        unsigned char rgba[4];
        // OpenGL counts rows from the bottom, so y = 62 is the second row from the top. A sum of 0
        // means pure black, which no sky face gives, as each has a channel at 255.
        glReadPixels(2, SIDE - 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[0] + rgba[1] + rgba[2];
    }
};

TEST_F(camera_view_window, the_chosen_camera_looks_and_the_listener_stands_still) {
    struct choice {
        const char* name;
        int chosen;
        int colour;
        bool ticker;   // the black strip of the running order along the top
    };
    // The track has just camera 0, so 3 falls back to the free camera as NO_CAMERA does.
    const choice CASES[] = {{"the trackside camera", 0, RED_NORTH, true},
                            {"the free camera", NO_CAMERA, BLUE_SOUTH, false},
                            {"a camera the track does not have", 3, BLUE_SOUTH, false}};
    running_count = 0;   // no riders: the ticker is empty black cells
    race_over = 0;
    for (const choice& c : CASES) {
        SCOPED_TRACE(c.name);
        chosen_track_camera = c.chosen;
        // Starting from a nonzero value shows that the render call itself clears the velocity.
        listener.velocity[0] = 5;
        render_track_camera_view();
        EXPECT_EQ(centre_colour(), c.colour);
        EXPECT_EQ(top_left_brightness() == 0, c.ticker);
        EXPECT_EQ(listener.velocity[0], 0.0f);
    }
}

TEST_F(camera_view_window, the_keyframe_camera_flies_only_while_on_with_keys) {
    // A key turned a quarter to face east, high above the ground.
    const camera_key east = {{0, 1000, 0}, {0, sinf(PI / 4), 0, cosf(PI / 4)}, 90, 0};
    // The key's quaternion holds half the heading of PI / 2, stored x, y, z, w. Heading 0 looks
    // along +z, so a quarter turn looks along +x, the green face.
    append_vector(&camera_keys, &east);
    chosen_track_camera = 0;
    keyframe_camera_on = 1;
    listener.velocity[0] = 5;
    render_track_camera_view();
    EXPECT_EQ(centre_colour(), GREEN_EAST);
    EXPECT_EQ(listener.velocity[0], 5.0f) << "the keyframe flight leaves the listener alone";

    keyframe_camera_on = 0;
    render_track_camera_view();
    EXPECT_EQ(centre_colour(), RED_NORTH);
    keyframe_camera_on = 1;
    // The switch is on but the list is empty: both the switch and at least one key are needed for
    // the flight.
    camera_keys.count = 0;
    render_track_camera_view();
    EXPECT_EQ(centre_colour(), RED_NORTH) << "no keys: the trackside camera";
}

TEST_F(camera_view_window, the_eyes_look_ahead_of_the_body_and_hear_its_motion) {
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    dBodyID body = dBodyCreate(world);
    dBodySetPosition(body, 0, 1000, 0);
    dBodySetLinearVel(body, 3, 0, -40);
    // Height, steadying and tilt are 0, so the view is the body's own. The world is not stepped,
    // so position and velocity stay exactly as set.
    const first_person_settings view = {0, 0, 0, 90};
    render_body_camera_view(body, &view, -1);
    EXPECT_EQ(centre_colour(), RED_NORTH) << "the body faces -z";
    EXPECT_EQ(listener.velocity[0], 3.0f);
    EXPECT_EQ(listener.velocity[2], -40.0f);
    dWorldDestroy(world);
}

TEST_F(camera_view_window, the_chase_camera_looks_along_the_bike_and_hears_the_frame) {
    dInitODE2(0);
    dWorldID world = dWorldCreate();
    dBodyID frame = dBodyCreate(world);
    dBodySetPosition(frame, 0, 1000, 0);
    // Behind the bike at the height of the chase centre: it looks level
    // along the bike's heading (-z with no turn) or, fast, along its travel.
    struct chase_case {
        const char* name;
        float       yaw;        // the frame's turn about the vertical
        float       velocity[3];
        int         rigid;
        int         colour;
    };
    const chase_case cases[] = {
        {"standing, heading north", 0, {0, 0, 0}, 0, RED_NORTH},
        {"turned a quarter, heading east", -PI / 2, {0, 0, 0}, 1, GREEN_EAST},
        {"heading north, riding fast south", 0, {0, 0, 60}, 0, BLUE_SOUTH},
        {"the same, rigid", 0, {0, 0, 60}, 1, RED_NORTH},
    };
    for (const chase_case& c : cases) {
        SCOPED_TRACE(c.name);
        dMatrix3 r;
        // A turn of -PI / 2 about y takes the forward axis from -z to +x. Each case sets the full
        // rotation and velocity, so nothing carries over from the one before.
        dRFromAxisAndAngle(r, 0, 1, 0, c.yaw);
        dBodySetRotation(frame, r);
        dBodySetLinearVel(frame, c.velocity[0], c.velocity[1], c.velocity[2]);
        // The last two cases differ only in rigid: at 60 toward +z the loose camera turns to the
        // travel and sees south, while the rigid one keeps to the heading.
        const chase_camera_setup setup = {{0, 2.52f, 0.52f}, 1, c.rigid, 10, 0, 0, 90};
        listener.velocity[0] = 5;
        render_chase_camera_view(frame, &setup);
        EXPECT_EQ(centre_colour(), c.colour);
        for (int i = 0; i < 3; i++) EXPECT_EQ(listener.velocity[i], c.velocity[i]) << "the frame's motion, axis " << i;
    }
    dWorldDestroy(world);
}

TEST(lap_board, laps_count_from_the_first_lap_then_every_normal_lap) {
    struct progress {
        int gates, first_lap, normal_lap, laps;
    };
    const progress CASES[] = {{0, 3, 5, 0},  {2, 3, 5, 0},  {3, 3, 5, 1}, {7, 3, 5, 1},
                              {8, 3, 5, 2},  {13, 3, 5, 3}, {4, 3, 0, 1}, {0, 0, 4, 1}};
    // Once the first lap's gates are done the count is 1 + (gates - first_lap) / normal_lap,
    // rounded down: 13 gates with laps of 3 and 5 give 1 + 10 / 5 = 3. A normal lap of 0 must not
    // be divided by and leaves the count at 1.
    for (const progress& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.gates << " gates, laps of " << c.first_lap << " and " << c.normal_lap);
        EXPECT_EQ(get_leader_laps_done(c.gates, c.first_lap, c.normal_lap), c.laps);
    }
}

TEST(running_order_ticker, a_gap_shows_only_when_behind_at_a_known_gate) {
    struct gap {
        const char* name;
        running_order_entry entry, first;
        int tics;
    };
    // An entry is slot, gates passed and gate tic. Tics are compared just for equal gate counts,
    // as in 700 - 500 = 200; in the last case the gates are 3 and 4, so the same difference is no
    // gap.
    const gap CASES[] = {
        {"behind at the same gate", {1, 4, 700}, {0, 4, 500}, 200},
        {"level with the first", {1, 4, 500}, {0, 4, 500}, NO_GAP},
        {"a tic before the first", {1, 4, 400}, {0, 4, 500}, NO_GAP},
        {"no gate tic yet", {1, 0, 0}, {0, 0, 0}, NO_GAP},
        {"a gate behind, riders that are not there", {200, 3, 700}, {0, 4, 500}, NO_GAP},
    };
    for (const gap& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_ticker_gap_tics(&c.entry, &c.first), c.tics);
    }
}

// A client watching a server's race without a grid place still has a
// rider of its own standing off the course: the ticker lists only the
// riders in the race.
TEST(running_order_ticker, a_client_watching_a_server_race_leaves_its_own_rider_out) {
    const running_order_entry ORDER[] = {{3, 9, 900}, {0, 8, 880}, {5, 8, 890}, {7, 2, 300}};
    rider_slot_kinds[3] = HISTORY_RIDER;
    rider_slot_kinds[0] = LOCAL_RIDER;
    rider_slot_kinds[5] = ROBOT_RIDER;
    rider_slot_kinds[7] = LOCAL_RIDER;
    struct watch {
        const char* name;
        int socket, own_grid_slot;
        std::vector<int> shown;
    };
    // The result holds positions in ORDER, not slots: {0, 2} are slots 3 and 5. The local riders
    // in slots 0 and 7 drop out when there is both a server socket and no grid slot of one's own.
    const watch CASES[] = {
        {"offline: every rider", -1, NO_SLOT, {0, 1, 2, 3}},
        {"racing on a server", 5, 0, {0, 1, 2, 3}},
        {"watching a server race", 5, NO_SLOT, {0, 2}},
    };
    for (const watch& c : CASES) {
        SCOPED_TRACE(c.name);
        server_socket = c.socket;
        own_race_slot = c.own_grid_slot;
        int shown[MAX_RIDER_SLOTS];
        const int count = list_ticker_entries(ORDER, 4, shown);
        EXPECT_EQ(std::vector<int>(shown, shown + count), c.shown);
    }
    // These globals outlast the test, so they go back to offline with local riders.
    server_socket = -1;
    own_race_slot = NO_SLOT;
    for (int slot : {0, 3, 5, 7}) rider_slot_kinds[slot] = LOCAL_RIDER;
}

}  // namespace
