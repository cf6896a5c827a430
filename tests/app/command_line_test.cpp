/*
 * Feeds argument lists to scan_command_line, and single options to match_option, then checks what
 * came out. A scan returns an outcome, a status and messages, but the option values themselves
 * land in globals: options, the fake network values, the connect target, the password and the
 * server history. Tables hold the arguments beside the expected value, and a loop in the matching
 * test walks each table. Because those globals outlive a scan, the fixture resets them around each
 * test, and several loops reset them again before each row.
 */
#include "app/command_line.h"
#include "app/server_history.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "message_capture.h"
#include "net/client_state.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <string>
#include <vector>

namespace {

// Puts back everything a scan may set.
void reset_scanned_state(void) {
    reset_start_options();
    clear_server_history();
    // These stand outside options and are put back one by one. A further global that a scan can
    // set has to be added here, or its value leaks into the next row or test.
    connect_target = nullptr;
    server_password = nullptr;
    fake_lag = 0;
    fake_loss = 0;
}

class command_line : public ::testing::Test {
protected:
    void SetUp() override {
        reset_scanned_state();
        // Unlike the scanned state, the ring is emptied only before a test, so that a count of
        // logged lines starts from none.
        clear_message_ring();
    }
    void TearDown() override { reset_scanned_state(); }
    // Passes the list as it stands, with no program name in front, so the first element is already
    // an option or a file. Only the outcome comes back in the result; a test reads the option
    // values from the globals.
    command_line_result scan(const std::vector<const char*>& arguments) {
        command_line_result result;
        scan_command_line((int)arguments.size(), arguments.data(), &result);
        return result;
    }
};

struct match_case {
    const char*              name;
    std::vector<const char*> arguments;
    // 1 hands match_option a place for the value; 0 hands it null, which asks for a plain flag.
    int                      wants_value;
    int                      matches;
    const char*              value;       // expected value; none = null
    // Arguments taken off the front: 2 for a name and a separate value, 1 for the joined form, 0
    // when the argument is left for the next option to try. A bare -- counts 1 although it matches
    // nothing.
    int                      consumed;
    int                      ended;
};

// A name without a value still matches, but yields null, which keeps it apart from the empty
// string after "--erode=". The --eroded row shows that sharing a prefix is not enough. A bare --
// is swallowed only when a value is wanted; a flag lookup leaves it in place.
const match_case MATCH_CASES[] = {
    {"value as the next argument", {"--erode", "12.5", "x"}, 1, 1, "12.5", 2, 0},
    {"value joined by =", {"--erode=12.5", "x"}, 1, 1, "12.5", 1, 0},
    {"empty value after =", {"--erode="}, 1, 1, "", 1, 0},
    {"name given last has no value", {"--erode"}, 1, 1, nullptr, 1, 0},
    {"longer name is another option", {"--eroded", "1"}, 1, 0, nullptr, 0, 0},
    {"bare -- ends the options", {"--", "--erode"}, 1, 0, nullptr, 1, 1},
    {"flag equals the name", {"--erode", "1"}, 0, 1, nullptr, 1, 0},
    {"flag takes no = value", {"--erode=1"}, 0, 0, nullptr, 0, 0},
    {"flag leaves a bare --", {"--"}, 0, 0, nullptr, 0, 0},
    {"nothing remains", {}, 1, 0, nullptr, 0, 0},
};

TEST_F(command_line, match_option_consumes_what_it_takes) {
    for (const match_case& c : MATCH_CASES) {
        SCOPED_TRACE(c.name);
        option_scan scan = {(int)c.arguments.size(), c.arguments.data(), 0};
        // Neither null nor any expected text, so a match that failed to store its value would show
        // up.
        const char* value = "untouched";
        int matched = match_option(&scan, "--erode", c.wants_value ? &value : nullptr);
        EXPECT_EQ(matched, c.matches);
        if (c.wants_value && c.matches) {
            if (c.value)
                EXPECT_STREQ(value, c.value);
            else
                EXPECT_EQ(value, nullptr);
        }
        EXPECT_EQ(scan.remaining, (int)c.arguments.size() - c.consumed);
        // Count and pointer have to move together: for --erode 12.5 x, two arguments are taken,
        // one remains, and current points at x.
        EXPECT_EQ(scan.current, c.arguments.data() + c.consumed);
        EXPECT_EQ(scan.options_ended, c.ended);
    }
}

// The third member of the scan starts at 1, the state that a bare -- leaves behind. The same two
// arguments match in the table above, so the refusal comes from that state alone, for value
// options and flags alike.
TEST_F(command_line, nothing_matches_once_the_options_ended) {
    const char* arguments[] = {"--erode", "1"};
    option_scan scan = {2, arguments, 1};
    const char* value = nullptr;
    EXPECT_EQ(match_option(&scan, "--erode", &value), 0);
    EXPECT_EQ(match_option(&scan, "--erode", nullptr), 0);
    EXPECT_EQ(scan.remaining, 2);
}

struct int_case {
    const char*              name;
    std::vector<const char*> arguments;
    // Address of the global that the option sets, read after the scan, so one loop can check many
    // different options.
    int*                     field;
    int                      expect;
};

// Erode is stored in 1024ths: 12.5 becomes 12.5 * 1024 = 12800, while 250 is held to 100 first and
// gives 102400. --texture-detail sets two fields, hence its model and ground rows;
// --ground-texture-detail sets just the second. Bad text has two results: --width keeps 640, but
// --depth becomes 0. Without a value, --height and --depth keep what they had.
const int_case INT_CASES[] = {
    {"erode as the next argument", {"--erode", "12.5"}, &options.erode_setting, 12800},
    {"erode joined by =", {"--erode=12.5"}, &options.erode_setting, 12800},
    {"erode above 100", {"--erode", "250"}, &options.erode_setting, 102400},
    {"erode below 0", {"--erode", "-3"}, &options.erode_setting, 0},
    {"texture detail clamped, model", {"--texture-detail", "9"}, &options.texture_detail, 4},
    {"texture detail clamped, ground", {"--texture-detail", "9"}, &options.first_window_level, 4},
    {"texture detail below 0", {"--texture-detail", "-2"}, &options.texture_detail, 0},
    {"ground texture detail", {"--ground-texture-detail", "3"}, &options.first_window_level, 3},
    {"ground texture detail leaves the model's", {"--ground-texture-detail", "3"}, &options.texture_detail, 0},
    {"ground texture detail 0, below the default", {"--ground-texture-detail", "0"}, &options.first_window_level, 0},
    {"ground texture detail below 0", {"--ground-texture-detail", "-3"}, &options.first_window_level, 0},
    {"ground texture detail clamped", {"--ground-texture-detail=9"}, &options.first_window_level, 4},
    {"roost frequency clamped", {"--roostfrequency", "5000"}, &options.roost_frequency, 1000},
    {"fake loss clamped", {"--fake-loss=150"}, &fake_loss, 100},
    {"number followed by text", {"--fake-loss", "40%"}, &fake_loss, 40},
    {"width", {"--width", "800"}, &options.xres, 800},
    {"width, bad text leaves it", {"--width", "wide"}, &options.xres, 640},
    {"width past the int range", {"--width", "99999999999"}, &options.xres, INT_MAX},
    {"height, no value leaves it", {"--height"}, &options.yres, 480},
    {"rotate line-up", {"--rotate-lineup", "3"}, &options.rotate_lineup, 3},
    {"depth, bad text gives 0", {"--depth", "deep"}, &options.colour_depth, 0},
    {"depth, no value leaves it", {"--depth"}, &options.colour_depth, 16},
    {"z depth", {"--zdepth=24"}, &options.depth_bits, 24},
    {"draw ping off", {"--draw-ping", "0"}, &options.draw_ping, 0},
    {"render statistics", {"--draw-render-stats", "1"}, &options.show_render_stats, 1},
    {"super debug after debug", {"--debug", "--super-debug"}, &options.debug_level, 2},
    {"the later learn option wins", {"--learn", "--nolearn"}, &options.learn_lines, 0},
    {"editor allowed", {"--editor"}, &options.editor, 1},
    {"no vertex arrays", {"--novertexarrays"}, &options.no_vertex_arrays, 1},
};

TEST_F(command_line, integer_options_take_their_values) {
    for (const int_case& c : INT_CASES) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole loop. Without this reset, the row that expects a bad width
        // to leave 640 would find the 800 of the row before it.
        reset_scanned_state();
        command_line_result result = scan(c.arguments);
        EXPECT_EQ(result.outcome, COMMAND_LINE_GO_ON);
        EXPECT_STREQ(result.messages, "");
        EXPECT_EQ(*c.field, c.expect);
    }
}

struct float_case {
    const char*              name;
    std::vector<const char*> arguments;
    float*                   field;
    float                    expect;
};

// The lod scale is held between a millionth and a million, so 0 never gets through as zero. One
// row checks one float, so the chase centre needs three rows for its three parts.
const float_case FLOAT_CASES[] = {
    {"detail", {"--detail", "0.5"}, &options.lod_error_scale, 0.5f},
    {"lod scale floor", {"--lod-scale", "0"}, &options.lod_scale, 0.000001f},
    {"lod scale ceiling", {"--lod-scale", "1e9"}, &options.lod_scale, 1000000.0f},
    {"lod bias unclamped", {"--lod-bias=-7.5"}, &options.lod_bias, -7.5f},
    {"lock fps", {"--lock-fps", "30"}, &options.lock_fps_rate, 30.0f},
    {"chase centre x", {"--chase-center", "1,-2.5,3"}, &options.chase_centre[0], 1.0f},
    {"chase centre y", {"--chase-center", "1,-2.5,3"}, &options.chase_centre[1], -2.5f},
    {"chase centre z", {"--chase-center=1,-2.5,3"}, &options.chase_centre[2], 3.0f},
};

TEST_F(command_line, real_options_take_their_values) {
    for (const float_case& c : FLOAT_CASES) {
        SCOPED_TRACE(c.name);
        reset_scanned_state();
        command_line_result result = scan(c.arguments);
        EXPECT_EQ(result.outcome, COMMAND_LINE_GO_ON);
        EXPECT_FLOAT_EQ(*c.field, c.expect);
    }
}

// Rows are not reset here, as each scan overwrites fake_lag. The order helps: -10 has to bring the
// value down from the 1.0 left by 5000, so its 0.0 can't be a leftover default.
TEST_F(command_line, fake_lag_is_given_in_milliseconds_and_held_to_a_second) {
    const struct { const char* text; double seconds; } cases[] = {{"250", 0.25}, {"5000", 1.0}, {"-10", 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        scan({"--fake-lag", c.text});
        EXPECT_NEAR(fake_lag, c.seconds, 1e-6);
    }
}

// Options for which a missing value is an error. --height and --depth, by contrast, go on with
// their old value, so they don't belong in this list.
const char* const CHECKED_OPTIONS[] = {
    "--texture-detail", "--ground-texture-detail", "--roostfrequency", "--erode", "--detail",
    "--max-detail-distance", "--lod-scale", "--lod-bias", "--lock-fps", "--fake-lag", "--fake-loss",
    "--chase-center",
};

// The name stands last, so nothing is left to serve as its value. The --fugly in front shows that
// an accepted option adds nothing to the message.
TEST_F(command_line, checked_option_without_a_value_ends_with_its_message) {
    for (const char* name : CHECKED_OPTIONS) {
        SCOPED_TRACE(name);
        command_line_result result = scan({"--fugly", name});
        EXPECT_EQ(result.outcome, COMMAND_LINE_END);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(std::string(result.messages), std::string("Bad arg for ") + name + "\n");
    }
}

struct failure_case {
    const char*              name;
    std::vector<const char*> arguments;
    const char*              message;
};

// The scan ends at the first bad argument and names only that one. A flag never matches with "="
// attached, so --fugly=1 falls through to the unknown options and is quoted whole. A second file
// is refused whether or not -- stands between the two.
const failure_case FAILURE_CASES[] = {
    {"text for a number", {"--texture-detail", "x"}, "Bad arg for --texture-detail\n"},
    {"not a number", {"--erode", "nan"}, "Bad arg for --erode\n"},
    {"infinite", {"--detail=inf"}, "Bad arg for --detail\n"},
    {"two numbers for three", {"--chase-center", "1,2"}, "Bad arg for --chase-center\n"},
    {"spaces in place of commas", {"--chase-center", "1 2 3"}, "Bad arg for --chase-center\n"},
    {"dash and a letter", {"-x"}, "bad option '-x'\n"},
    {"unknown long option", {"--fugly", "--nosuch", "--warp"}, "bad option '--nosuch'\n"},
    {"flag with a value", {"--fugly=1"}, "bad option '--fugly=1'\n"},
    {"two files", {"a.dem", "b.dem"}, "Too many files!\n"},
    {"two files around --", {"a.dem", "--", "b.dem"}, "Too many files!\n"},
};

TEST_F(command_line, bad_arguments_end_the_program_with_their_message) {
    for (const failure_case& c : FAILURE_CASES) {
        SCOPED_TRACE(c.name);
        reset_scanned_state();
        command_line_result result = scan(c.arguments);
        EXPECT_EQ(result.outcome, COMMAND_LINE_END);
        EXPECT_EQ(result.status, 1);
        EXPECT_STREQ(result.messages, c.message);
    }
}

// An argument of 4001 characters may be cut in the middle, but the opening words, the closing
// quote and the newline have to survive. The length of the message is left open.
TEST_F(command_line, a_bad_option_is_quoted_back_within_the_messages) {
    std::string long_option = "-" + std::string(4000, 'y');
    command_line_result result = scan({long_option.c_str()});
    EXPECT_EQ(result.status, 1);
    std::string messages = result.messages;
    EXPECT_EQ(messages.substr(0, 13), "bad option '-");
    EXPECT_EQ(messages.substr(messages.size() - 2), "'\n");
}

struct file_case {
    const char*              name;
    std::vector<const char*> arguments;
    const char*              demo_file;   // none = no file
};

// The meaning of -- depends on what reads it. After --track it is that option's value and the
// options go on; elsewhere it ends them, and even --fugly then names a file.
const file_case FILE_CASES[] = {
    {"one file", {"--warp", "race.dem"}, "race.dem"},
    {"dash name after --", {"--", "-x"}, "-x"},
    {"-- last", {"--fugly", "--"}, nullptr},
    {"option names are files after --", {"--", "--fugly"}, "--fugly"},
    {"a value that looks like --", {"--track", "--"}, nullptr},
};

TEST_F(command_line, the_demo_file_is_what_no_option_takes) {
    for (const file_case& c : FILE_CASES) {
        SCOPED_TRACE(c.name);
        reset_scanned_state();
        command_line_result result = scan(c.arguments);
        EXPECT_EQ(result.outcome, COMMAND_LINE_GO_ON);
        EXPECT_STREQ(result.messages, "");
        if (c.demo_file)
            EXPECT_STREQ(options.demo_file, c.demo_file);
        else
            EXPECT_EQ(options.demo_file, nullptr);
    }
}

// A null demo file proves that the 3 was taken as the value of --bikes and not left over as a file
// name. Each use warns once, in either form.
TEST_F(command_line, bikes_warns_takes_its_value_and_goes_on) {
    command_line_result result = scan({"--bikes", "3", "--bikes=4", "--fugly"});
    EXPECT_EQ(result.outcome, COMMAND_LINE_GO_ON);
    EXPECT_STREQ(result.messages, "--bikes doesn't do anything anymore\n--bikes doesn't do anything anymore\n");
    EXPECT_EQ(options.fugly, 1);
    EXPECT_EQ(options.demo_file, nullptr);
}

// -bad would end a scan with status 1 and a message, so status 0 and empty messages show that
// nothing after --open-home is read. Options before it still take effect.
TEST_F(command_line, open_home_ends_the_scan_with_status_0) {
    command_line_result result = scan({"--fugly", "--open-home", "-bad"});
    EXPECT_EQ(result.outcome, COMMAND_LINE_OPEN_HOME);
    EXPECT_EQ(result.status, 0);
    EXPECT_STREQ(result.messages, "");
    EXPECT_EQ(options.fugly, 1);
}

// Both spellings must give the same target, also in the server field and the newest history entry.
// The empty second entry shows that one scan stores the name once.
TEST_F(command_line, connect_drops_the_launch_link_scheme_and_the_start_track) {
    const char* const values[] = {"race.example:19801", "skarvo:race.example:19801"};
    for (const char* value : values) {
        SCOPED_TRACE(value);
        reset_scanned_state();
        command_line_result result = scan({"--track", "hills", "--connect", value});
        EXPECT_EQ(result.outcome, COMMAND_LINE_GO_ON);
        EXPECT_STREQ(connect_target, "race.example:19801");
        EXPECT_EQ(options.start_track_name, nullptr);
        EXPECT_STREQ(server_field_text, "race.example:19801");
        EXPECT_STREQ(server_history.entries[0], "race.example:19801");
        EXPECT_STREQ(server_history.entries[1], "");
    }
    // The same --track without --connect keeps its value, so it is the connection that drops the
    // start track.
    reset_scanned_state();
    scan({"--track", "hills", "--password=secret"});
    EXPECT_STREQ(options.start_track_name, "hills");
    EXPECT_STREQ(server_password, "secret");
    EXPECT_EQ(connect_target, nullptr);
}

TEST_F(command_line, nommx_turns_off_what_the_processor_offered) {
    // Set by hand so that the test doesn't depend on the processor it runs on.
    options.mmx_available = 1;
    scan({"--nommx"});
    EXPECT_EQ(options.mmx_available, 0);
    EXPECT_EQ(count_logged_lines("Ignoring MMX"), 1);
}

}  // namespace
