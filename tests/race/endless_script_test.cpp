// Hostile track scripts in a race on the sample track started by the real
// race reset: one that never ends, one whose time goes into a single slow
// built-in, a finalizer or a collection, one that floods the log, one that
// asks for more memory than a script may have. A script that runs past its
// budget is stopped, named in a message and let go; one past its memory
// gets an error of its own; the log keeps a few of a run's lines and their
// count; and the race rides on.
//
// The race runs on a clock that moves a millisecond each time it is read,
// so that a budget is a count of the times the script host asked for the
// time: whether a script reaches its budget, or its step or memory limit
// first, is settled by the script alone, the same on a slow loaded machine
// and a fast one. Each case holds its own clock, and with it the ceiling by
// the wall clock that stops a case whose script asks for the time too
// seldom.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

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

struct hostile_case {
    const char* name;
    const char* script;
    const char* budget;     // the budget named in the stop message; none: never stopped
    int         started;    // 1: the script still runs after the reset
    const char* line;       // the start of the ring lines counted, or none
    int         lines;      // how many of them: once, or the few one run may log
};

const hostile_case HOSTILE_CASES[] = {
    {"the script's body", "for (;;) {}", "500", 0, nullptr, 0},
    {"kv.tic_handler", "kv.tic_handler = function (s) { for (;;) {} };", "50", 1, nullptr, 0},
    {"kv.tic_handler catching every error",
     "kv.tic_handler = function (s) { for (;;) { try { for (;;) {} } catch (e) {} } };", "50", 1, nullptr, 0},
    // Each comparison turns two numbers into texts: the sort's time is in
    // its reads and allocations, which the host counts.
    {"a sort in kv.tic_handler",
     "var a = []; for (var i = 0; i < 2000; i++) a.push(Math.random());"
     "kv.tic_handler = function (s) { a.sort(); };",
     "50", 1, nullptr, 0},
    // A capture saved as the pattern backtracks is an allocation; with no
    // capture nothing in the match asks for the time, and only the engine's
    // step limit ends it.
    {"a backtracking pattern in kv.tic_handler",
     "var s = new Array(33).join('a') + 'b'; kv.tic_handler = function () { /^(a+)+$/.test(s); };", "50", 1,
     nullptr, 0},
    {"a backtracking pattern in the body fails at its step limit",
     "var s = new Array(33).join('a') + 'b'; /^(?:a+)+$/.test(s);", nullptr, 1,
     "javascript error: RangeError: regexp step limit", 1},
    {"joining a long empty array in the body", "new Array(200000000).join('ab');", "500", 0, nullptr, 0},
    {"allocating for ever in the body, past every error",
     "var keep = []; for (;;) { try { keep.push({x: [1, 2, 3]}); } catch (e) {} }", "500", 0, nullptr, 0},
    // Nothing but allocations inside one built-in, within the memory limit:
    // only the heap's refusal to grow past the deadline stops it.
    {"filling arrays inside one built-in in kv.tic_handler",
     "var text = '[' + '[],'.repeat(200000) + '[]]'; kv.tic_handler = function () { JSON.parse(text); };", "50",
     1, nullptr, 0},
    {"typed arrays far past the memory limit",
     "var keep = []; for (var i = 0; i < 64; i++) keep.push(new Uint8Array(256 * 1024 * 1024));", nullptr, 1,
     "javascript error: Error: alloc failed", 1},
    {"a doubling text", "var keep = 'x'; for (;;) keep = keep + keep;", nullptr, 1,
     "javascript error: Error: alloc failed", 1},
    {"a finalizer that never ends, in a collection",
     "kv.tic_handler = function () { var o = {}; o.self = o; Duktape.fin(o, function () { for (;;) {} });"
     "o = null; Duktape.gc(); };",
     "50", 1, nullptr, 0},
    {"messages for ever", "kv.tic_handler = function () { for (;;) kv.message('spam'); };", "50", 1, "spam",
     SCRIPT_RUN_LOG_LINES},
    {"refused textures for ever", "kv.tic_handler = function () { for (;;) kv.read_texture('../x.png'); };", "50",
     1, "Refused file name '../x.png'", SCRIPT_RUN_LOG_LINES},
};

// Ring lines that begin with the text.
int count_lines_starting(const std::string& text) {
    int count = 0;
    for (int i = 0; i < MESSAGE_RING_LINES; i++)
        if (strncmp(messages.lines[i], text.c_str(), text.size()) == 0)
            count++;
    return count;
}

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

TEST_F(endless_script, is_stopped_or_refused_and_the_race_goes_on) {
    const std::string name = std::string("Track script '@") + SAMPLE_TRACK_FOLDER + "/frills.js'";
    for (const hostile_case& c : HOSTILE_CASES) {
        SCOPED_TRACE(c.name);
        const fake_clock clock(1);
        write_whole_file(script_path(), c.script);
        clear_message_ring();
        reset_sample_race(1, 0, 0);
        racing = 1;
        ASSERT_NE(rider_slots[0], nullptr);
        EXPECT_EQ(track_script_host != nullptr, c.started);

        run_sample_race(1);
        EXPECT_EQ(count_lines_starting(name + " ran longer than"), c.budget ? 1 : 0);
        if (c.budget) {
            EXPECT_EQ(count_logged_lines(name + " ran longer than " + c.budget + " ms and was stopped"), 1);
        }
        EXPECT_EQ(track_script_host == nullptr, c.budget != nullptr);
        if (c.line) {
            EXPECT_EQ(count_lines_starting(c.line), c.lines);
        }
        EXPECT_EQ(count_lines_starting(name + ": "), c.lines == SCRIPT_RUN_LOG_LINES)
            << "one line with the count left out";

        const spot before = find_bike();
        const int end = race_state.race_start_tic + RIDE_TICS;
        run_sample_race(end - race_state.current_tic);
        const spot after = find_bike();
        EXPECT_EQ(race_state.current_tic, end);
        EXPECT_GT(hypot(after.x - before.x, after.z - before.z), 10.0) << "the robot rides away from the gate";
        EXPECT_EQ(count_lines_starting(name + " ran longer than"), c.budget ? 1 : 0) << "stopped once";
        stop_sample_race();
        racing = 0;
    }
}
