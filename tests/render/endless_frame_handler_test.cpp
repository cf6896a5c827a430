// A track script whose frame handler never ends, in a race on the sample
// track drawn frame by frame: the scene's call into the script is stopped at
// its budget, the script named in a message and let go, and the race rides
// and is drawn on.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include <ode/ode.h>

#include "core/message_log.h"
#include "gfx/view.h"
#include "race/race_state.h"
#include "race/track_script.h"
#include "race/world_tic.h"
#include "render/scene.h"
#include "sim/rider_slot.h"
#include "tools/sample_data/sample_data.h"

#include "gl_test_window.h"
#include "message_capture.h"
#include "sample_race.h"
#include "test_support.h"

namespace {

const int SIDE = 64;               // the test window's pixels
const int RIDE_TICS = 384;         // three seconds of racing after the gate drop
const int TICS_PER_FRAME = 8;      // a frame drawn every 8 tics, 16 a second
const float CAMERA_HEIGHT = 30;    // ft above the bike, looking north

// A frame of the race seen from above the robot's bike.
void draw_frame(void) {
    const dReal* at = dBodyGetPosition(rider_slots[0]->bodies[FRAME_BODY]);
    const float camera[3] = {(float)at[0], (float)at[1] + CAMERA_HEIGHT, (float)at[2]};
    const float north[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    set_projection(SIDE, SIDE, 90);
    render_scene(camera, north, 90, -1);
}

}   // namespace

TEST(endless_frame_handler, is_stopped_named_and_freed_and_the_race_goes_on) {
    REQUIRE_GL_WINDOW();
    // The race's track sets the view's planes and its end leaves every
    // slot a history rider's: both go back as they were for the tests after.
    const view_lighting lighting = scene_lighting;
    int kinds[RIDER_SLOT_COUNT];
    memcpy(kinds, rider_slot_kinds, sizeof kinds);
    const std::string root = make_test_folder("endless-frame-handler");
    ASSERT_TRUE(prepare_sample_race_data(root.c_str()));
    const std::string script = root + "data/" + SAMPLE_TRACK_FOLDER + "/frills.js";
    write_whole_file(script, "kv.frame_handler = function (s) { for (;;) {} };");
    view_width = view_height = SIDE;
    clear_message_ring();
    reset_sample_race(1, 0, 0);
    ASSERT_NE(rider_slots[0], nullptr);
    EXPECT_NE(track_script_host, nullptr);

    draw_frame();
    const std::string message =
        std::string("Track script '@") + SAMPLE_TRACK_FOLDER + "/frills.js' ran longer than 50 ms and was stopped";
    EXPECT_EQ(count_logged_lines(message), 1);
    EXPECT_EQ(track_script_host, nullptr);

    const dReal* at = dBodyGetPosition(rider_slots[0]->bodies[FRAME_BODY]);
    const double start_x = at[0], start_z = at[2];
    const int end = race_state.race_start_tic + RIDE_TICS;
    while (race_state.current_tic < end) {
        run_sample_race(TICS_PER_FRAME);
        draw_frame();
    }
    at = dBodyGetPosition(rider_slots[0]->bodies[FRAME_BODY]);
    EXPECT_GT(hypot(at[0] - start_x, at[2] - start_z), 10.0) << "the robot rides away from the gate";
    EXPECT_EQ(count_logged_lines(message), 1) << "stopped once";
    stop_sample_race();
    remove(script.c_str());
    scene_lighting = lighting;
    memcpy(rider_slot_kinds, kinds, sizeof kinds);
}
