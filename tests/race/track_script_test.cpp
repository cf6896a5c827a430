#include "race/race_hooks.h"
#include "race/track_script.h"

#include <duktape.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <math.h>
#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/message_log.h"
#include "data_fixtures.h"
#include "gfx/view.h"
#include "race/race_state.h"
#include "sim/rider_slot.h"
#include "terrain_fixture.h"
#include "test_support.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

const float GROUND_HEIGHT = 3.0f;

// Ring lines that begin with the text.
int count_lines_starting(const char* prefix) {
    int count = 0;
    for (int i = 0; i < MESSAGE_RING_LINES; i++)
        if (strncmp(messages.lines[i], prefix, strlen(prefix)) == 0)
            count++;
    return count;
}

// 1 when the byte begins a UTF-8 character (or is one): not a continuation.
int begins_a_character(char byte) {
    return ((unsigned char)byte & 0xc0) != 0x80;
}

// Ring lines that are head, a name for the file at path and then rest, whole
// (a final line end aside). The name is the path, or "..." and an end of it
// that begins with a whole character.
int count_name_lines(const std::string& head, const std::string& path, const std::string& rest) {
    int count = 0;
    for (int i = 0; i < MESSAGE_RING_LINES; i++) {
        std::string line = messages.lines[i];
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        if (line.size() < head.size() + rest.size() || !line.starts_with(head) || !line.ends_with(rest))
            continue;
        const std::string name = line.substr(head.size(), line.size() - head.size() - rest.size());
        const std::string end = name.starts_with("...") ? name.substr(3) : "";
        if (name == path || (!end.empty() && begins_a_character(end[0]) && path.ends_with(end)))
            count++;
    }
    return count;
}

int count_lines_containing(const std::string& text) {
    int count = 0;
    for (int i = 0; i < MESSAGE_RING_LINES; i++)
        if (strstr(messages.lines[i], text.c_str()))
            count++;
    return count;
}

// Lines about the script at path: "Track script '<name>" and then rest.
int count_script_lines(const std::string& path, const std::string& rest) {
    return count_name_lines("Track script '", path, rest);
}

// Far deeper than any checkout's folders: every path a script of these
// tests is started from is longer than a ring line before its file name.
const std::string DEEP_FOLDERS = std::string(120, 'd') + "/" + std::string(120, 'e') + "/";

// A flat 5 x 5 terrain at GROUND_HEIGHT with 2 x 2 tiles, one built-in and
// two editable statues (the second with a shape), one particle billboard
// and one of the track's own, and a rider record in slot 3 without bodies.
// The scripts lie below DEEP_FOLDERS, and their budgets are counted on a
// clock that moves a millisecond a read, so that no stall of a loaded
// machine stops one.
struct script_fixture : ::testing::Test {
    std::string   folder;
    unsigned char tiles[4] = {10, 11, 12, 13};
    char          shape_stand_in[8] = {};
    rider_slot    rider = {};
    fake_clock    clock{1};

    void SetUp() override {
        folder = make_test_folder(::testing::UnitTest::GetInstance()->current_test_info()->name()) + DEEP_FOLDERS;
        float heights[25];
        for (float& h : heights)
            h = GROUND_HEIGHT;
        build_test_terrain(1, 2.0f, heights);
        terrain_ptr->tile_map = tiles;
        terrain_ptr->change_flags = 0;

        create_vector(&track.statues, sizeof(statue));
        create_vector(&track.billboards, sizeof(billboard));
        for (int i = 0; i < 3; i++) {
            statue s = {};
            s.x = (float)i;
            if (i == 2)
                s.shape = (collision_shape*)shape_stand_in;
            append_vector(&track.statues, &s);
        }
        for (int i = 0; i < 2; i++) {
            billboard b = {};
            b.y_offset = 1.0f;
            memset(b.tint, 255, sizeof b.tint);
            append_vector(&track.billboards, &b);
        }
        track.first_editable_statue = 1;
        track.first_editable_billboard = 1;
        track.first_lap_length = 10;
        track.normal_lap_length = 8;

        reset_race_timing();
        create_vector(&rider.gate_tics, sizeof(int));
        const int tics[2] = {50, -1};
        for (int t : tics)
            append_vector(&rider.gate_tics, &t);
        rider.gates_passed = 2;
        rider.physics_contacts = 1;
        strcpy(rider.number_text, "42");
        rider_slots[3] = &rider;
        rider_names[3] = "Ada";
        rider_names[5] = "Bo";
        clear_message_ring();
    }

    void TearDown() override {
        free_track_script();
        rider_slots[3] = nullptr;
        rider_names[3] = rider_names[5] = nullptr;
        free_vector(&rider.gate_tics);
        for (int i = 0; i < track.statues.count; i++) {
            statue* s = (statue*)get_vector_item(&track.statues, i);
            s->shape = nullptr;
            free_statue(s);
        }
        free_vector(&track.statues);
        free_vector(&track.billboards);
        track.first_editable_statue = track.first_editable_billboard = 0;
        track.first_lap_length = track.normal_lap_length = 0;
        running_count = 0;
        reset_race_timing();
        terrain_ptr->tile_map = nullptr;
        free_test_terrain();
    }

    std::string script_path(const std::string& file = "frills.js") { return folder + file; }

    int start(const std::string& source, const std::string& file = "frills.js") {
        std::string path = script_path(file);
        write_whole_file(path, source);
        return start_track_script(path.c_str());
    }

    // The number an expression gives in the running script.
    double number(const char* expression) {
        duk_context* c = track_script_host->context;
        double value = NAN;
        if (duk_peval_string(c, expression) != 0)
            ADD_FAILURE() << expression << ": " << duk_safe_to_string(c, -1);
        else
            value = duk_get_number_default(c, -1, NAN);
        duk_pop(c);
        return value;
    }

    std::string text(const char* expression) {
        duk_context* c = track_script_host->context;
        std::string value = duk_peval_string(c, expression) != 0 ? "<error>" : duk_safe_to_string(c, -1);
        duk_pop(c);
        return value;
    }

    const statue& get_statue(int index) { return *(const statue*)get_vector_item(&track.statues, index); }
    const billboard& get_billboard(int index) {
        return *(const billboard*)get_vector_item(&track.billboards, index);
    }
};

TEST_F(script_fixture, errors_are_logged_once_and_the_handlers_keep_running) {
    EXPECT_EQ(start_track_script((folder + "/none.js").c_str()), 0);
    EXPECT_EQ(track_script_host, nullptr);
    call_tic_handler();   // no host: nothing happens

    ASSERT_EQ(start("kv.tic_handler = function (s) { kv.message('tic ' + s); };\n"
                    "kv.frame_handler = function () { throw new Error('hidden'); };\n"
                    "null.x;\n"),
              1);
    EXPECT_EQ(count_lines_starting("javascript error: TypeError"), 1);

    struct clock_case { int tic, delay; const char* line; };
    const clock_case CLOCK_CASES[] = {
        {100, 36, "tic 0.5"},   // the display tic, in seconds since the reset
        {100, 200, "tic 0"},    // never before the reset
        {0, 0, "tic 0"},
    };
    for (const clock_case& c : CLOCK_CASES) {
        SCOPED_TRACE(c.line);
        clear_message_ring();
        race_state.current_tic = c.tic;
        race_state.display_delay = c.delay;
        call_tic_handler();
        EXPECT_EQ(count_lines_starting(c.line), 1);
    }

    clear_message_ring();
    call_frame_handler();
    EXPECT_EQ(count_lines_starting("javascript error"), 0);

    // A syntax error runs nothing of the script; the prelude's handlers stay.
    ASSERT_EQ(start("kv.message('never');\nvar = ;\n"), 1);
    EXPECT_EQ(count_lines_starting("javascript error: SyntaxError"), 1);
    EXPECT_EQ(count_lines_starting("never"), 0);
    ASSERT_NE(track_script_host, nullptr);
    call_tic_handler();
    call_frame_handler();
    EXPECT_EQ(count_lines_starting("javascript error"), 1);
    EXPECT_EQ(number("kv.seconds"), 0.0);
}

TEST_F(script_fixture, every_start_is_a_fresh_script) {
    ASSERT_EQ(start("var count = 0; kv.tic_handler = function () { count++; };"), 1);
    call_tic_handler();
    call_tic_handler();
    EXPECT_EQ(number("count"), 2.0);
    ASSERT_EQ(start("var seen = typeof count;"), 1);
    EXPECT_EQ(text("seen"), "undefined");
    EXPECT_EQ(count_lines_starting("javascript error"), 0);
}

TEST_F(script_fixture, prelude_values_and_lap_arithmetic) {
    ASSERT_EQ(start(""), 1);
    EXPECT_EQ(number("kv.max_slots"), 160.0);
    EXPECT_EQ(number("kv.tics_per_second"), 128.0);
    struct lap_case { const char* function; const char* argument; int expect; };
    const lap_case LAP_CASES[] = {
        {"kv.lap_to_index", "3", 25}, {"kv.lap_to_index", "1", 9},  {"kv.lap_to_index", "0", 0},
        {"kv.index_to_lap", "25", 2}, {"kv.index_to_lap", "26", 3}, {"kv.index_to_lap", "9", 0},
        {"kv.index_to_lap", "10", 1},
    };
    for (const lap_case& c : LAP_CASES) {
        SCOPED_TRACE(std::string(c.function) + " " + c.argument);
        EXPECT_EQ(call_script_function(track_script_host, c.function, c.argument, (const char*)nullptr), c.expect);
        EXPECT_STREQ(get_script_error(track_script_host), "");
    }

    track.normal_lap_length = 0;   // read once, when the script starts
    ASSERT_EQ(start(""), 1);
    EXPECT_EQ(call_script_function(track_script_host, "kv.index_to_lap", "30", (const char*)nullptr), 0);
}

TEST_F(script_fixture, rider_arguments_are_checked) {
    ASSERT_EQ(start(""), 1);
    rider.down_flag = 1;
    rider.front_contact.depth = 0.5f;
    rider.front_contact.point[0] = 1.0f;
    rider.front_contact.point[1] = 2.0f;
    rider.front_contact.point[2] = 3.0f;
    struct number_case { const char* expression; double expect; };
    const number_case CASES[] = {
        {"kv.get_timing(3, 0)", 50.0 / 128.0},
        {"kv.get_timing(3.9, 0)", 50.0 / 128.0},
        {"kv.get_timing(3, 1)", -0.0078125},    // not passed yet
        {"kv.get_timing(3, 99)", -0.0078125},   // beyond the rider's gates
        {"kv.get_timing(3, -1)", -0.0078125},
        {"kv.get_timing(4, 0)", -1.0},          // no rider
        {"kv.get_timing(-1, 0)", -1.0},
        {"kv.get_timing(160, 0)", -1.0},
        {"kv.get_timing(1e30, 0)", -1.0},
        {"kv.get_timing(NaN, 0)", -1.0},
        {"kv.get_timing_position(3)", 2.0},
        {"kv.get_timing_position('3')", -1.0},  // a text is no number: slot 0, empty
        {"kv.get_rider_down(3)", 1.0},
        {"kv.get_rider_down(-3)", 0.0},
        {"kv.get_position(3)", NAN},            // null: no bike bodies
        {"var a = [9, 9, 9]; kv.get_position_(3, a) + a[0] + a[1] + a[2]", 0.0},
        {"var a = [9, 9, 9]; 10 * kv.get_front_contact_position(3, a) + a[0] + a[1] + a[2]", 16.0},
        {"var a = [9, 9, 9]; kv.get_front_contact_position(7, a) + a[0] + a[1] + a[2]", 0.0},
        {"var a = [9, 9, 9]; kv.get_rear_contact_slip(3, a) + a[0] + a[1] + a[2]", 0.0},   // in the air
        {"kv.get_front_contact_depth(3)", 0.5},
        {"kv.get_rear_contact_depth(160)", 0.0},
        {"kv.get_front_contact_position(3, 5)", 1.0},   // no array to fill: still no throw
    };
    for (const number_case& c : CASES) {
        SCOPED_TRACE(c.expression);
        double value = number(c.expression);
        if (isnan(c.expect))
            EXPECT_TRUE(isnan(value));
        else
            EXPECT_DOUBLE_EQ(value, c.expect);
    }

    struct text_case { const char* expression; const char* expect; };
    const text_case TEXT_CASES[] = {
        {"kv.get_rider_name(3)", "Ada"},
        {"kv.get_rider_name(5)", "Bo"},   // a name without a rider
        {"kv.get_rider_name(6)", ""},
        {"kv.get_rider_name(-1e300)", ""},
        {"kv.get_rider_number(3)", "42"},
        {"kv.get_rider_number(5)", ""},
        {"kv.get_bike_model(170)", ""},
    };
    for (const text_case& c : TEXT_CASES) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(text(c.expression), c.expect);
    }

    rider.finished = 1;
    EXPECT_EQ(number("kv.get_rider_down(3)"), 0.0);
}

TEST_F(script_fixture, race_clock_and_running_order) {
    running_count = 2;
    running_order[0] = {7, 3, 256};
    running_order[1] = {2, 3, 300};
    running_order[2] = {9, 1, 20};   // past the count: not listed
    race_state.race_start_tic = 640;
    race_state.current_tic = 639;
    race_state.time_limit = 1280;
    race_state.laps = 3;
    ASSERT_EQ(start("var order = kv.get_running_order();"), 1);
    EXPECT_EQ(number("order.length"), 2.0);
    EXPECT_EQ(number("order[0].slot"), 7.0);
    EXPECT_EQ(number("order[0].position"), 3.0);
    EXPECT_EQ(number("order[0].time"), 2.0);
    EXPECT_EQ(number("order[1].slot"), 2.0);
    EXPECT_EQ(number("kv.get_running_order_slot(2)"), 9.0);
    EXPECT_EQ(number("kv.get_running_order_slot(160)"), 0.0);
    EXPECT_EQ(number("kv.get_running_order_time(-1)"), 0.0);
    EXPECT_EQ(number("kv.get_gate_drop_time()"), -1.0);
    race_state.current_tic = 640;
    EXPECT_EQ(number("kv.get_gate_drop_time()"), 5.0);
    EXPECT_EQ(number("kv.get_finish_time()"), 10.0);
    EXPECT_EQ(number("kv.get_finish_laps()"), 3.0);
    memset(running_order, 0, sizeof running_order);
}

TEST_F(script_fixture, ground_queries) {
    ASSERT_EQ(start(""), 1);
    struct ground_case { const char* expression; double expect; };
    const ground_case CASES[] = {
        {"kv.get_elevation(1, 1)", GROUND_HEIGHT},
        {"kv.get_elevation(NaN, 1)", 0.0},
        {"kv.get_elevation(1, Infinity)", 0.0},
        {"kv.get_tile_number(1, 1)", 10.0},
        {"kv.get_tile_number(5, 1)", 11.0},   // tiles are two cells of 2 ft wide
        {"kv.get_tile_number(1, 5)", 12.0},
        {"kv.get_tile_number(100, 100)", 13.0},
        {"kv.get_tile_number(-50, -1e300)", 10.0},
        {"kv.get_tile_number(NaN, 1)", 0.0},
    };
    for (const ground_case& c : CASES) {
        SCOPED_TRACE(c.expression);
        EXPECT_DOUBLE_EQ(number(c.expression), c.expect);
    }
}

TEST_F(script_fixture, texture_calls_on_numbers_that_name_no_animation) {
    ASSERT_EQ(start(""), 1);
    const char* const CALLS[] = {
        "kv.begin_custom_frame(-5)", "kv.begin_custom_frame('x')", "kv.end_custom_frame(1e300)",
        "kv.paste_custom_frame(1, 0, NaN, 0, 0, 0, 1, 1)", "kv.paste_custom_frame(7, -1e20, 0, 0, 0, 0, 1, 1)",
        "kv.paste_custom_frame()",
    };
    for (const char* call : CALLS) {
        SCOPED_TRACE(call);
        EXPECT_EQ(number(call), 0.0);
    }
}

TEST_F(script_fixture, statues_pose_once_with_one_bone_count) {
    ASSERT_EQ(start("function bones(n, v) { var a = []; for (var i = 0; i < n; i++) a.push(v + i); return a; }\n"
                    "function pose(s, n) { return kv.pose_statue(s, n, bones(96, 1), bones(96, 2), bones(288, 3)); }\n"),
              1)
        << get_script_error(track_script_host);
    struct pose_case { const char* expression; double expect; };
    const pose_case CASES[] = {
        {"pose(0, 4)", 1.0},  {"pose(0, 5)", 0.0},   {"pose(0, 4)", 1.0},  {"pose(0, 0)", 0.0},
        {"pose(0, 33)", 0.0}, {"pose(2, 4)", 0.0},   {"pose(-2, 4)", 0.0},
        {"pose(-1, 4)", 0.0},   // the start-gate bar before the editable statues
        {"kv.pose_statue(1, 2, [1], [2], [3])", 0.0},   // bones the script left out
    };
    for (const pose_case& c : CASES) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(number(c.expression), c.expect);
    }
    const statue& s = get_statue(1);
    ASSERT_EQ(s.bone_count, 4);
    EXPECT_EQ(s.bone_centres[11], 12.0f);
    EXPECT_EQ(s.bone_translations[0], 2.0f);
    EXPECT_EQ(s.bone_rotations[35], 38.0f);
    EXPECT_EQ(get_statue(2).bone_count, 0);
    EXPECT_EQ(get_statue(0).bone_count, 0);
}

TEST_F(script_fixture, statues_move_unless_they_have_a_shape) {
    ASSERT_EQ(start(""), 1);
    EXPECT_EQ(number("kv.move_statue(1, 0, 1, 0, 0)"), 0.0);   // the statue with a shape
    EXPECT_EQ(get_statue(2).x, 2.0f);
    EXPECT_EQ(terrain_ptr->change_flags, 0);
    EXPECT_EQ(number("kv.move_statue(0, NaN, 1, 0, 0)"), 0.0);
    EXPECT_EQ(get_statue(1).x, 1.0f);
    EXPECT_EQ(number("kv.move_statue(5, 0, 1, 0, 0)"), 0.0);
    // Statue -1 would be the start-gate bar before the editable ones.
    EXPECT_EQ(number("kv.move_statue(-1, 7, 1, 0, 0)"), 0.0);
    EXPECT_EQ(number("kv.move_statue_absolute(-1, 7, 2, 3, [0, 1, 2, 3, 4, 5, 6, 7, 8])"), 0.0);
    EXPECT_EQ(get_statue(0).x, 0.0f);

    EXPECT_EQ(number("kv.move_statue(0, 4, 2, 5, 0)"), 1.0);
    EXPECT_EQ(get_statue(1).x, 4.0f);
    EXPECT_EQ(get_statue(1).z, 5.0f);
    EXPECT_EQ(get_statue(1).y, GROUND_HEIGHT + 2.0f);
    EXPECT_EQ(terrain_ptr->change_flags, 7);

    EXPECT_EQ(number("kv.move_statue_absolute(1, 1, 2, 3, [0, 1, 2, 3, 4, 5, 6, 7, 8])"), 0.0);
    EXPECT_EQ(number("kv.move_statue_absolute(0, 1, 2, 3, [0, 1, 2])"), 0.0);   // rotation cut short
    EXPECT_EQ(number("kv.move_statue_absolute(0, 1, 2, 3, [0, 1, 2, 3, 4, 5, 6, 7, 8])"), 1.0);
    const statue& s = get_statue(1);
    EXPECT_EQ(s.y, 2.0f);
    EXPECT_EQ(s.rotation[0][1], 3.0f);   // the array is read transposed
    EXPECT_EQ(s.rotation[1][0], 1.0f);
    EXPECT_EQ(s.rotation[2][1], 5.0f);
}

TEST_F(script_fixture, billboards_move_size_and_tint) {
    ASSERT_EQ(start(""), 1);
    struct colour_case { const char* expression; double result; unsigned char red; };
    const colour_case COLOUR_CASES[] = {
        {"kv.color_billboard(0, 1.2, 0, 0, 1)", 1.0, 255},
        {"kv.color_billboard(0, -1, 0, 0, 1)", 1.0, 0},
        {"kv.color_billboard(0, 0.5, 0, 0, 1)", 1.0, 128},
        {"kv.color_billboard(0, NaN, 0, 0, 1)", 0.0, 128},    // left as it was
        {"kv.color_billboard(-1, 1, 1, 1, 1)", 0.0, 128},     // the particles are not the script's
        {"kv.color_billboard(1, 1, 1, 1, 1)", 0.0, 128},      // past the list
    };
    for (const colour_case& c : COLOUR_CASES) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(number(c.expression), c.result);
        EXPECT_EQ(get_billboard(1).tint[0], c.red);
    }
    EXPECT_EQ(get_billboard(0).tint[0], 255);

    EXPECT_EQ(number("kv.move_billboard(0, 4, 2, 6)"), 1.0);
    const billboard& b = get_billboard(1);
    EXPECT_EQ(b.x, 4.0f);
    EXPECT_EQ(b.y, GROUND_HEIGHT + 2.0f);
    EXPECT_EQ(b.z, 6.0f);
    EXPECT_EQ(b.y_offset, 1.0f);
    EXPECT_EQ(number("kv.move_billboard_absolute(0, 1, 2, Infinity)"), 0.0);
    EXPECT_EQ(number("kv.move_billboard_absolute(0, 1, 2, 3)"), 1.0);
    EXPECT_EQ(b.y, 2.0f);
    EXPECT_EQ(number("kv.size_billboard(0, 7)"), 1.0);
    EXPECT_EQ(b.width, 7.0f);
    EXPECT_EQ(number("kv.size_billboard(0, NaN)"), 0.0);
    EXPECT_EQ(b.width, 7.0f);
}

TEST_F(script_fixture, file_names_must_be_data_names) {
    ASSERT_EQ(start(""), 1);
    const char* const REFUSED[] = {"../../etc/passwd", "/etc/passwd", "@../secret.png", "@a/../../b.png",
                                   "@a\\b.png", "!@/abs.png", "@", "x.png"};
    for (const char* name : REFUSED) {
        SCOPED_TRACE(name);
        clear_message_ring();
        duk_context* c = track_script_host->context;
        duk_push_string(c, name);
        duk_put_global_string(c, "name");
        EXPECT_EQ(number("kv.read_texture(name)"), 0.0);
        EXPECT_EQ(number("kv.add_sound(name)"), -1.0);
        EXPECT_EQ(count_lines_starting("Refused file name '"), 2);
    }

    // A name longer than a ring line still shows why it was refused.
    const std::string long_name = std::string(400, 'x') + ".png";
    clear_message_ring();
    duk_push_string(track_script_host->context, long_name.c_str());
    duk_put_global_string(track_script_host->context, "name");
    EXPECT_EQ(number("kv.add_sound(name)"), -1.0);
    EXPECT_EQ(count_name_lines("Refused file name '", long_name, "': not a data name"), 1);
}

TEST_F(script_fixture, camera_rotation_is_handed_over_transposed) {
    ASSERT_EQ(start(""), 1);
    const float saved[9] = {listener.rotation[0], listener.rotation[1], listener.rotation[2], listener.rotation[3], listener.rotation[4],
                            listener.rotation[5], listener.rotation[6], listener.rotation[7], listener.rotation[8]};
    for (int i = 0; i < 9; i++)
        listener.rotation[i] = (float)i;
    eye_position[0] = 10.0f;
    eye_position[1] = 20.0f;
    eye_position[2] = 30.0f;
    EXPECT_EQ(number("var p = [], r = []; kv.get_camera_location(p, r)"), 1.0);
    EXPECT_EQ(text("p.join() + '|' + r.join()"), "10,20,30|0,3,6,1,4,7,2,5,8");
    memcpy(listener.rotation, saved, sizeof saved);
}

// A stand-in for the renderer's sound table: every number is a sound, and it
// keeps what reached it, so the test sees which calls the script API let
// through and with what.
struct sound_call {
    int         calls;
    int         index;
    float       values[3];
    std::string name;
};
sound_call last_sound_call;

int take_sound_call(int i, float x, float y, float z) {
    last_sound_call.calls++;
    last_sound_call.index = i;
    last_sound_call.values[0] = x;
    last_sound_call.values[1] = y;
    last_sound_call.values[2] = z;
    return 1;
}

void use_sound_stand_in(void) {
    last_sound_call = {};
    race_hooks.add_script_sound = [](const char* name) {
        last_sound_call.calls++;
        last_sound_call.name = name;
        return 7;
    };
    race_hooks.start_script_sound = [](int i) { return take_sound_call(i, 0, 0, 0); };
    race_hooks.set_script_sound_loop = [](int i, int flag) { return take_sound_call(i, (float)flag, 0, 0); };
    race_hooks.set_script_sound_vol = [](int i, float v) { return take_sound_call(i, v, 0, 0); };
    race_hooks.set_script_sound_freq = [](int i, float f) { return take_sound_call(i, f, 0, 0); };
    race_hooks.set_script_sound_pos = take_sound_call;
    race_hooks.set_script_sound_vel = take_sound_call;
}

TEST_F(script_fixture, sounds_are_added_and_set_through_checked_arguments) {
    use_sound_stand_in();
    ASSERT_EQ(start(""), 1);
    struct sound_case {
        const char* expression;
        double      expect;
        int         reaches_the_table;
        int         index;
        float       values[3];
    };
    const sound_case CASES[] = {
        {"kv.add_sound('@crowd.raw')", 7.0, 1, 0, {}},
        {"kv.add_sound('/etc/crowd.raw')", -1.0, 0, 0, {}},   // not a data name
        {"kv.add_sound('@../crowd.raw')", -1.0, 0, 0, {}},
        {"kv.set_sound_vol(2, NaN)", 0.0, 0, 0, {}},
        {"kv.set_sound_vol(2, 0.5)", 1.0, 1, 2, {0.5f}},
        {"kv.set_sound_freq(1, Infinity)", 0.0, 0, 0, {}},
        {"kv.set_sound_freq(1, 22050)", 1.0, 1, 1, {22050.0f}},
        {"kv.set_sound_pos(0, 1, 2, Infinity)", 0.0, 0, 0, {}},
        {"kv.set_sound_pos(0, 1, 2, 3)", 1.0, 1, 0, {1, 2, 3}},
        {"kv.set_sound_vel(-1, 4, 5, 6)", 1.0, 1, -1, {4, 5, 6}},   // the table judges the number
        {"kv.set_sound_loop(3, 1)", 1.0, 1, 3, {1}},
        {"kv.start_sound(1e10)", 1.0, 1, INT_MAX, {}},             // a huge number stays out of range
    };
    for (const sound_case& c : CASES) {
        SCOPED_TRACE(c.expression);
        last_sound_call.calls = 0;
        last_sound_call.index = -99;
        EXPECT_EQ(number(c.expression), c.expect);
        EXPECT_EQ(last_sound_call.calls, c.reaches_the_table);
        if (c.reaches_the_table && strstr(c.expression, "add_sound")) {
            EXPECT_EQ(last_sound_call.name, "@crowd.raw");
        } else if (c.reaches_the_table) {
            EXPECT_EQ(last_sound_call.index, c.index);
            for (int k = 0; k < 3; k++) EXPECT_EQ(last_sound_call.values[k], c.values[k]) << k;
        }
    }
    free_track_script();
    race_hooks = race_hook_table{};
}

// Each run of the script (the body, one handler call, the finalizers as it
// goes) logs a few lines and then one with the count of those left out;
// the next run may log again.
TEST_F(script_fixture, each_run_logs_a_few_lines_and_the_count_of_the_rest) {
    const std::string path = script_path();
    ASSERT_EQ(start("for (var i = 0; i < 9; i++) kv.message('body ' + i);\n"
                    "kv.tic_handler = function () { for (var i = 0; i < 7; i++) kv.message('tic ' + i); };\n"
                    "kv.frame_handler = function () { kv.message('one'); };\n"
                    "var f = {}; Duktape.fin(f, function () { for (var i = 0; i < 8; i++) kv.message('fin'); });\n"
                    "null.x;\n"),
              1);
    EXPECT_EQ(count_lines_starting("body "), SCRIPT_RUN_LOG_LINES);
    EXPECT_EQ(count_lines_starting("body 4"), 1);
    EXPECT_EQ(count_script_lines(path, "': 4 more lines left out"), 1);
    EXPECT_EQ(count_lines_starting("javascript error: TypeError"), 1) << "the game's own line is not counted";
    for (int call = 1; call <= 2; call++) {
        SCOPED_TRACE(call);
        clear_message_ring();
        call_tic_handler();
        EXPECT_EQ(count_lines_starting("tic "), SCRIPT_RUN_LOG_LINES);
        EXPECT_EQ(count_script_lines(path, "': 2 more lines left out"), 1);
    }
    clear_message_ring();
    call_frame_handler();
    EXPECT_EQ(count_lines_starting("one"), 1);
    EXPECT_EQ(count_lines_starting("Track script '"), 0) << "nothing left out, no count";

    clear_message_ring();
    free_track_script();
    EXPECT_EQ(count_lines_starting("fin"), SCRIPT_RUN_LOG_LINES);
    EXPECT_EQ(count_script_lines(path, "': 3 more lines left out"), 1);
    log_message("after the script");
    EXPECT_EQ(count_lines_starting("after the script"), 1) << "the limit ended with the run";
}

// However long the path a script was started from, a line about it keeps
// what it is for whole, and names the script by the end of the path: the
// track folder and the file name where they fit, shown from the folder on
// rather than from inside a folder's name, else the file name's end, which
// never begins inside a character.
TEST_F(script_fixture, lines_about_a_script_keep_their_point_whatever_its_path) {
    const std::string track_folder = std::string(120, 'e');
    // Three bytes each: the ends the two lines leave room for hold 211 and
    // 196 bytes of them, neither a whole number of characters.
    std::string euros;
    for (int i = 0; i < 80; i++)
        euros += "\u20ac";
    struct path_case {
        const char* name;
        std::string file;
        std::string shown_end;   // what each line holds of the name, up to its closing quote
    };
    const path_case PATH_CASES[] = {
        {"a track folder far below the data folder, shown from its folder on", "frills.js",
         "'.../" + track_folder + "/frills.js'"},
        {"a file name longer than a line leaves for it", std::string(240, 'f') + ".js",
         std::string(150, 'f') + ".js'"},
        {"a file name of multi-byte characters, each line's cut inside one", euros + ".js",
         euros.substr(0, 60 * 3) + ".js'"},
    };
    for (const path_case& c : PATH_CASES) {
        SCOPED_TRACE(c.name);
        clear_message_ring();
        ASSERT_EQ(start("for (var i = 0; i < 9; i++) kv.message('body');\n"
                        "kv.tic_handler = function () { for (;;) {} };\n",
                        c.file),
                  1);
        const std::string path = script_path(c.file);
        EXPECT_EQ(count_script_lines(path, "': 4 more lines left out"), 1);
        call_tic_handler();
        EXPECT_EQ(track_script_host, nullptr);
        EXPECT_EQ(count_script_lines(path, "' ran longer than 50 ms and was stopped"), 1);
        EXPECT_EQ(count_lines_containing(c.shown_end), 2);
    }
}

// A script's message is text from outside: cut to a ring line, so that no
// script fills the log file, and cleaned like a server's.
TEST_F(script_fixture, messages_are_cut_and_cleaned) {
    ASSERT_EQ(start("kv.message('\\u001b]0;title\\u0007 caf\\u00e9 \\u001b[32mgreen\\n');"
                    "kv.message('m'.repeat(100000));"),
              1);
    EXPECT_EQ(count_lines_starting("?]0;title? caf? \033[32mgreen"), 1);
    EXPECT_EQ(count_lines_starting(std::string(MESSAGE_LINE_SIZE - 1, 'm').c_str()), 1);
}

// A native that breaks the engine down as its fatal errors do: the script is
// stopped and named, its heap freed, and the game goes on.
int break_engine(duk_context* c) {
    duk_fatal(c, "planted");
    return 0;
}

TEST_F(script_fixture, a_fatal_engine_error_stops_the_script) {
    ASSERT_EQ(start("kv.tic_handler = function () { t.fatal(); };"), 1);
    const char* const names[] = {"fatal", nullptr};
    const script_native functions[] = {break_engine};
    const int counts[] = {0};
    ASSERT_EQ(register_script_functions(track_script_host, "t", names, functions, counts), 1);
    duk_pop(track_script_host->context);
    clear_message_ring();
    call_tic_handler();
    EXPECT_EQ(track_script_host, nullptr);
    EXPECT_EQ(count_script_lines(script_path(), "' was stopped: fatal engine error: planted"), 1);
    call_tic_handler();
    call_frame_handler();
}

}  // namespace
