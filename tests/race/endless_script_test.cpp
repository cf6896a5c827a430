// A track script that never ends, in a race on the sample track started by
// the real race reset: the engine stops it at its budget, the game names it
// in a message and lets it go, and the race rides on.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>

#include "core/message_log.h"
#include "race/race_state.h"
#include "race/track_script.h"
#include "race/world_tic.h"
#include "sim/rider_slot.h"
#include "tests/support/message_capture.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "tools/sample_data/sample_data.h"

#include <ode/ode.h>

namespace {

const int RIDE_TICS = 384;   // three seconds of racing after the gate drop

struct endless_case {
    const char* name;
    const char* script;
    const char* budget;   // the budget named in the message
    int         started;  // 1: the script still runs after the reset
};

const endless_case ENDLESS_CASES[] = {
    {"the script's body", "for (;;) {}", "500", 0},
    {"kv.tic_handler", "kv.tic_handler = function (s) { for (;;) {} };", "50", 1},
    {"kv.tic_handler catching every error",
     "kv.tic_handler = function (s) { for (;;) { try { for (;;) {} } catch (e) {} } };", "50", 1},
};

struct endless_script : ::testing::Test {
    static std::string root;
    int racing = 0;
    static void SetUpTestSuite() {
        root = make_test_folder("endless-script");
        ASSERT_TRUE(prepare_sample_race_data(root.c_str()));
    }
    void TearDown() override {
        if (racing) stop_sample_race();
        remove(script_path().c_str());
    }
    static std::string script_path(void) { return root + "data/" + SAMPLE_TRACK_FOLDER + "/frills.js"; }
};
std::string endless_script::root;

// Where the robot's bike is on the ground.
struct spot {
    double x, z;
};

spot find_bike(void) {
    const dReal* at = dBodyGetPosition(rider_slots[0]->bodies[FRAME_BODY]);
    return {at[0], at[2]};
}

}   // namespace

TEST_F(endless_script, is_stopped_named_and_freed_and_the_race_goes_on) {
    for (const endless_case& c : ENDLESS_CASES) {
        SCOPED_TRACE(c.name);
        write_whole_file(script_path(), c.script);
        clear_message_ring();
        reset_sample_race(1, 0, 0);
        racing = 1;
        ASSERT_NE(rider_slots[0], nullptr);
        EXPECT_EQ(track_script_host != nullptr, c.started);

        run_sample_race(1);
        const std::string message =
            std::string("Track script '@") + SAMPLE_TRACK_FOLDER + "/frills.js' ran longer than " + c.budget +
            " ms and was stopped";
        EXPECT_EQ(count_logged_lines(message), 1);
        EXPECT_EQ(track_script_host, nullptr);

        const spot before = find_bike();
        const int end = race_state.race_start_tic + RIDE_TICS;
        run_sample_race(end - race_state.current_tic);
        const spot after = find_bike();
        EXPECT_EQ(race_state.current_tic, end);
        EXPECT_GT(hypot(after.x - before.x, after.z - before.z), 10.0) << "the robot rides away from the gate";
        EXPECT_EQ(count_logged_lines(message), 1) << "stopped once";
        stop_sample_race();
        racing = 0;
    }
}
