/*
 * Tests the console by giving it lines as a player would type them, then checking the result, the
 * lines left in the message log and the globals that changed. A result of 1 means the line was
 * taken, 0 that it was refused and stays in the input field. The console, settings, rider slots,
 * track and network queue are process-wide, so the fixture puts much of that state back around a
 * test, and a test that changes something else restores it at its end. The later tests also work
 * directly on the camera keys, the history and the scroll position.
 */
#include "app/console.h"

#include "app/list_popup.h"
#include "net/connection.h"

#include "app/settings.h"
#include "app/shell.h"
#include "render/billboards.h"
#include "render/camera_view_frames.h"

#include "core/file_index.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "net/client_state.h"
#include "net/reliable_channel.h"
#include "race/demo_playback.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/race_board.h"
#include "render/scene.h"
#include "sim/bike_model.h"
#include "sim/rider_slot.h"
#include "sim/wheel_contact_cache.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/test_support.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every line logged since the ring was cleared, oldest first.
std::vector<std::string> get_logged_lines() {
    std::vector<std::string> lines;
    // Counting from 0 gives the right order as long as the ring has not wrapped since it was
    // cleared, so clear it first and log few lines.
    for (int i = 0; i < messages.write_index; i++) lines.push_back(messages.lines[i]);
    return lines;
}

class console : public ::testing::Test {
protected:
    // The folder paths end in a separator, so tests append names such as "setups/sand" directly.
    test_data_folders folders;

    void SetUp() override {
        folders = use_test_data_folders(make_test_folder("console"));
        reset_console();
        clear_message_ring();
        hide_spam = 0;
        message_lines = 5;
        // A negative socket means not connected: chat and /sendfile answer with an error until a
        // test puts a number such as 3 here.
        server_socket = -1;
        total_time = 100.0;
        // /addkey stamps a new key with this tic and /rmkey measures distances from it.
        race_state.current_tic = 0;
        race_state.grid_count = 0;
        demo_backups = 0;
        demo_save_name[0] = 0;
        tyre_log_flags = 0;
        tyre_log_spacing = DEFAULT_TYRE_LOG_SPACING;
    }
    void TearDown() override {
        // An accepted /sendfile leaves its stream open for the transfer. The pointer is cleared
        // too, because a later /sendfile would take it for a transfer still running.
        close_stream(outgoing_file);
        outgoing_file = nullptr;
        // Chat and /sendfile queue messages while a test pretends to be connected. Left in place,
        // they would stand at the head of reliable_queue in a later test.
        free_reliable_lists();
        server_socket = -1;
        // The /savetrackinfo test starts by expecting silence, and a null folder is what tells the
        // command that there is no track.
        track.track_folder = nullptr;
        track.track_long_name = nullptr;
        reset_console();
        // The entries name files of this test's folder, and a later test counts what /listfiles
        // shows.
        free_file_index();
    }

    // Runs one line and returns just what that line logged. A wrong result is reported without
    // stopping the test, since Google Test's fatal assertions cannot be used in a function that
    // returns a value.
    std::vector<std::string> run(const char* line, int expected_result) {
        clear_message_ring();
        EXPECT_EQ(run_console_line(line), expected_result) << line;
        return get_logged_lines();
    }
};

using lines = std::vector<std::string>;

struct command_case_lines {
    const char* line;
    const char* answer;
};

const float* free_camera_position(void) {
    // Static so that the pointer outlives the call. The next call overwrites the same array, so
    // the result has to be used at once.
    static float position[3];
    position[0] = free_camera.x;
    position[1] = free_camera.y;
    position[2] = free_camera.z;
    return position;
}

// The table is a script: its rows run in order on shared state, so moving one changes the answers
// expected after it. Once /messagelines 12 has run, the rows with x, an overflowing number and -3
// still answer 12, because a bad value keeps the old one. /demobackups and /mapscale instead pull
// a number outside their range to the nearest end: 500 to 100, -2 to 0, 100 to 8 and 0 to 0.125.
TEST_F(console, commands_answer_in_the_message_log) {
    struct command_case {
        const char* line;
        int         result;
        lines       answers;
    };
    // /log reads two independent parts. Of the letters tried here e sets flag 0x1 and the others
    // set nothing, and a spacing that is missing or not finite becomes 10.
    const command_case cases[] = {
        {"/togglespam", 1, {"Hide spam ON"}},
        {"\\togglespam", 1, {"Hide spam OFF"}},
        {"/togglespam now", 0, {}},   // exact: anything after the word is another command
        {"/togglefps", 1, {"FPS display ON"}},
        {"/nosuchthing", 0, {}},
        {"/randdump", 1, {}},
        {"/messagelines 12", 1, {"Maximum showing messages is now 12"}},
        {"/messagelines   x", 1, {"Maximum showing messages is now 12"}},
        {"/messagelines 99999999999", 1, {"Maximum showing messages is now 12"}},
        {"/messagelines -3", 1, {"Maximum showing messages is now 12"}},
        {"/messagelines12", 0, {}},   // a word match needs white space after the word
        {"  /messagelines 3", 1, {"Not connected to server"}},   // not a command: a chat line
        {"/  messagelines 3", 1, {"Maximum showing messages is now 3"}},
        {"/demobackups 500", 1, {"Now keeping 100 demo backups"}},   // held in the setting's range
        {"/demobackups -2", 1, {"Now keeping 0 demo backups"}},
        {"/demobackups x", 1, {"Now keeping 0 demo backups"}},
        {"/demobackups 4", 1, {"Now keeping 4 demo backups"}},
        {"/log", 1, {"Logging 0x0, spacing 10.000000"}},
        {"/log e 2.5", 1, {"Logging 0x1, spacing 2.500000"}},
        {"/log xye", 1, {"Logging 0x1, spacing 10.000000"}},   // every use starts from the defaults
        {"/log abc nan", 1, {"Logging 0x0, spacing 10.000000"}},
        {"/log e inf", 1, {"Logging 0x1, spacing 10.000000"}},
        {"/forcereload", 1, {"Track will be reloaded on next restart"}},
        {"/toggledecals", 1, {"Hide decals ON"}},
        {"/readkeys", 1, {"Error reading camera keys"}},
        {"/readkeys ../../etc/passwd", 1, {"Error reading camera keys"}},
        {"/writekeys", 1, {"Error saving camera keys"}},
        {"/sendfile a/b", 1, {"Filename may only contain alphanumeric characters, '_' or '.'"}},
        {"/sendfile missing.txt", 1, {"Can't open file"}},
        {"/namedemo race1", 1, {"Not currently recording a demo"}},
        {"/togglegraph", 1, {"Suspension graph ON"}},
        {"/mapscale 2", 1, {"Map scale set to 2.000000"}},
        {"/mapscale 100", 1, {"Map scale set to 8.000000"}},
        {"/mapscale 0", 1, {"Map scale set to 0.125000"}},
        {"/mapscale nan", 1, {"Map scale set to 0.125000"}},
        {"/reportstutter 0.05", 1, {"Stutter threshold set to 0.050000"}},
        {"/reportstutter -inf", 1, {"Stutter threshold set to 0.050000"}},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line, c.result), c.answers);
    }
    // Spam hiding was switched on and off again. message_lines is 3 because "/  messagelines 3"
    // ran as a command, while the row with spaces before the slash went to chat.
    EXPECT_EQ(hide_spam, 0);
    EXPECT_EQ(message_lines, 3);
    EXPECT_EQ(demo_backups, 4);
    // Left by "/log e inf", the last /log row: e sets the labels flag and the infinite spacing is
    // dropped.
    EXPECT_EQ(tyre_log_flags, TYRE_LOG_LABELS);
    EXPECT_EQ(tyre_log_spacing, DEFAULT_TYRE_LOG_SPACING);
    EXPECT_EQ(force_reload, 1);
    // SetUp does not reset these globals, so what the table switched on is undone by hand for the
    // tests that follow.
    force_reload = 0;
    suspension_graph_on = 0;
    map_scale = 1;
    stutter_threshold = 0;
    options.draw_fps = 0;
    terrain_ptr->hide_decals = 0;
}

TEST_F(console, view_commands_answer_and_refuse_bad_values) {
    struct command_case {
        const char* line;
        int         result;
        lines       answers;
    };
    viewed_slot = NO_SLOT;
    EXPECT_EQ(run("/camangle 10 20", 0), lines{}) << "nobody viewed: refused, the line stays";
    // The test owns this slot, so at the end it is taken out of rider_slots before it is deleted
    // and the array is not left with a dangling pointer.
    rider_slot* slot = new rider_slot{};
    rider_slots[0] = slot;
    viewed_slot = 0;
    // The last two orientation entries start nonzero, so the zeros checked further down prove that
    // they were cleared.
    free_camera = {7, 8, 9, {0, 0, 0.5f, 0.25f}, 90, 0};
    billboard_lookahead = 8;
    settings.spy = 0;
    keyframe_camera_on = 0;
    // Also a script in order. /bbopt goes from 8 to 12, keeps 12 when the number is missing,
    // unreadable or too large, and ends at 7 because /bbopt77 loses its first 7 as the separator.
    // /fov 500 is taken and held at 170, while a missing or unreadable argument gives the usage
    // line and leaves the value alone.
    const command_case cases[] = {
        {"/togglespy", 1, {"Spy mode ON"}},
        {"/togglespy now", 0, {}},   // exact: anything after the word is another command
        {"/togglespy", 1, {"Spy mode OFF"}},
        {"/bbopt 12", 1, {"Billboard optimization window is now 12"}},
        {"/bbopt", 1, {"Billboard optimization window is now 12"}},       // none given: kept
        {"/bbopt x", 1, {"Billboard optimization window is now 12"}},
        {"/bbopt 99999999999", 1, {"Billboard optimization window is now 12"}},
        {"/bbopt77", 1, {"Billboard optimization window is now 7"}},      // one character after the word is skipped
        {"/fov 90", 1, {"fov set"}},
        {"/fov 500", 1, {"fov set"}},              // held at the slider's 170
        {"/fov", 1, {"Usage: fov <degrees>"}},
        {"/fovea", 1, {"Usage: fov <degrees>"}},   // taken as fov with the argument "a"
        {"/fov nan", 1, {"Usage: fov <degrees>"}},
        {"/camangle 90", 1, {"Usage: camangle <yaw> <pitch>"}},
        {"/camangle x 3", 1, {"Usage: camangle <yaw> <pitch>"}},
        {"/camangle inf 3", 1, {"Usage: camangle <yaw> <pitch>"}},
        {"/camangle 90 -45", 1, {"Camera aimed"}},
        {"/togglekeycam", 1, {"Keycam mode ON"}},
        {"/togglekeycamera", 0, {}},
        {"/addkey", 1, {"Keyframe added"}},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line, c.result), c.answers);
    }
    EXPECT_EQ(settings.spy, 0);
    EXPECT_EQ(billboard_lookahead, 7);
    EXPECT_EQ(settings.fov.value, 170.0);
    // The command takes degrees and the camera stores radians: 90 becomes pi/2 and -45 becomes
    // -pi/4.
    EXPECT_FLOAT_EQ(free_camera.orientation[0], 1.5707963f);
    EXPECT_FLOAT_EQ(free_camera.orientation[1], -0.78539816f);
    EXPECT_EQ(free_camera.orientation[2], 0.0f) << "the camera stands still";
    EXPECT_EQ(free_camera.orientation[3], 0.0f);
    EXPECT_EQ(keyframe_camera_on, 1);
    // The key is the free camera's: its place, its turn, the setting's field of view, the tic.
    ASSERT_EQ(camera_keys.count, 1);
    // The count check before this is fatal because an empty list has no item 0 to read.
    const camera_key* key = (const camera_key*)get_vector_item(&camera_keys, 0);
    // Built with make_camera_key itself, so the comparison shows which inputs /addkey picked. The
    // rotation formula has its own test further down.
    const camera_key expected = make_camera_key(free_camera_position(), 1.5707963f, -0.78539816f, 170, 0);
    EXPECT_EQ(key->position[2], 9.0f);
    for (int i = 0; i < 4; i++) EXPECT_FLOAT_EQ(key->rotation[i], expected.rotation[i]) << i;
    EXPECT_EQ(key->field_of_view, 170.0f);

    keyframe_camera_on = 0;
    billboard_lookahead = 8;
    reset_settings();
    rider_slots[0] = nullptr;
    viewed_slot = NO_SLOT;
    delete slot;
}

TEST_F(console, fpshist_shows_and_clears_the_frame_times) {
    // The counts 1, 11 and so on up to 71 differ, which ties each printed label to its array
    // index: index 0 prints under 128 and index 7 under 1.
    for (int k = 0; k < FRAME_HISTOGRAM_SIZE; k++) shell.frame_histogram[k] = 10 * k + 1;
    EXPECT_EQ(run("/fpshist", 1), lines{"128=1 64=11 32=21 16=31 8=41 4=51 2=61 1=71 "});
    // An extra word does not stop this command, unlike "/togglespam now". The zeros show that the
    // first call cleared the counts after printing them.
    EXPECT_EQ(run("/fpshist now", 1), lines{"128=0 64=0 32=0 16=0 8=0 4=0 2=0 1=0 "});
}

TEST_F(console, setups_are_written_and_read_back_by_name) {
    reset_settings();
    settings.fork_spring_rate.value = 40;
    // Spaces on both sides of the name are dropped, so the file is called "sand".
    EXPECT_EQ(run("/writesetup  sand ", 1), lines{"Setup written"});
    EXPECT_NE(read_whole_file(folders.home + "setups/sand").find("fork_spring_rate_adjustment=40"), std::string::npos);
    // Changed in between, so the 40 checked after the read must have come from the file.
    settings.fork_spring_rate.value = 20;
    EXPECT_EQ(run("/readsetup sand", 1), lines{"Setup updated"});
    EXPECT_EQ(settings.fork_spring_rate.value, 40.0);
    // A missing name and a name that climbs out with ../ are refused for reading and for writing.
    // The command still counts as taken, so the result is 1 and the field would be cleared.
    const command_case_lines refusals[] = {
        {"/readsetup nothing", "Error reading setup"},
        {"/readsetup", "Error reading setup"},
        {"/readsetup ../config", "Error reading setup"},
        {"/writesetup", "Error writing setup"},
        {"/writesetup ../../escape", "Error writing setup"},
    };
    for (const command_case_lines& c : refusals) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line, 1), lines{c.answer});
    }
    EXPECT_EQ(settings.fork_spring_rate.value, 40.0) << "a refused read changes nothing";
    reset_settings();
}

TEST_F(console, a_read_setup_brings_its_bike_graphics_and_skins) {
    reset_settings();
    // Two graphics for one bike, one for another; two riding gears.
    for (const char* name : {"crf450v2017-red.png", "crf450v2017-blue.png", "yz450fv2014-black.png",
                             "rider_body-green.png", "rider_body-white.png"})
        write_whole_file(folders.program + name, "");
    // The order matters: the files must exist before the index is built, and the index before the
    // skin lists, or the new graphics would not be found.
    free_file_index();
    build_file_index();
    build_skin_lists();
    // The graphics are named crf450v2017 while the setup asks for crf450(2018), so the 2018 bike
    // has to accept the 2017 files. Its list is then default, red and blue, without the yz450f
    // file. The empty head_texture names no skin, which selects entry 0.
    write_whole_file(folders.home + "setups/red",
                     "bike=crf450(2018)\nbike_texture=blue\nrider_texture=white\nhead_texture=\n");
    // Cleared by hand so that a 1 afterwards must come from the command.
    rider_info_changed = 0;
    EXPECT_EQ(run("/readsetup red", 1), lines{"Setup updated"});
    EXPECT_STREQ(get_choice_text(&settings.bike), "crf450(2018)");
    EXPECT_STREQ(get_choice_text(&settings.skins[BIKE_SKIN]), "blue") << "the new bike's list, the skin it names";
    EXPECT_EQ(settings.skins[BIKE_SKIN].option_count, 3) << "default and the two of that bike";
    EXPECT_STREQ(get_choice_text(&settings.skins[RIDER_SKIN]), "white");
    EXPECT_EQ(settings.skins[HELMET_SKIN].selected, 0) << "none named: default";
    EXPECT_EQ(rider_info_changed, 1);

    rider_info_changed = 0;
    EXPECT_EQ(run("/readsetup nothing", 1), lines{"Error reading setup"});
    EXPECT_EQ(rider_info_changed, 1) << "told again all the same";
    EXPECT_STREQ(get_choice_text(&settings.skins[BIKE_SKIN]), "blue") << "and nothing else changed";
    rider_info_changed = 0;
    free_skin_lists();
    reset_settings();
}

TEST_F(console, renderstats_shows_the_overlay_with_its_maxima_cleared) {
    options.show_render_stats = 0;
    // A stale maximum that the command has to wipe as it turns the overlay on. It logs nothing, so
    // the globals are the evidence.
    render_stat_maxima[DECAL_STAT] = 40;
    EXPECT_EQ(run("/renderstats", 1), lines{});
    EXPECT_EQ(options.show_render_stats, 1);
    EXPECT_EQ(render_stat_maxima[DECAL_STAT], 0);
    options.show_render_stats = 0;
}

TEST_F(console, hfvol_sums_every_height_of_the_grid) {
    // 1 to 8 add up to 36 and the last corner adds 0.5, so a sum that left out the last row or
    // column would miss 36.5.
    float heights[9] = {1, 2, 3, 4, 5, 6, 7, 8, 0.5f};
    // The whole struct is saved and put back at the end, because heights is about to point at a
    // local array that ends with this test.
    terrain saved = *terrain_ptr;
    terrain_ptr->grid_size = 3;
    terrain_ptr->heights = heights;
    EXPECT_EQ(run("/hfvol", 1), lines{"36.500000\n"});
    *terrain_ptr = saved;
}

TEST_F(console, pipe_tunes_the_viewed_riders_engine_with_the_class_defaults_for_what_is_not_given) {
    viewed_slot = NO_SLOT;
    EXPECT_EQ(run("/pipe", 0), lines{});   // nobody viewed: refused, the line stays

    struct pipe_case {
        const char* bike;
        const char* line;
        float       length, spread, gain;
        int         first, last;
    };
    // The defaults depend on the bike: length 5.0, spread 0.918207 and gain -0.85 for the crf450,
    // but 1.75, 0.3 and -0.75 for the cr125. In the last row 2 is read and nan ends the parsing,
    // so the valid 1, 3 and 4 behind it are ignored and the defaults stand in their place.
    const pipe_case cases[] = {
        {"crf450(2011)", "/pipe", 5.0f, 0.918207f, -0.85f, 0, 15},
        {"cr125", "/pipe", 1.75f, 0.3f, -0.75f, 0, 15},
        {"cr125", "/pipe 2 0.5 -0.5 3 4", 2.0f, 0.5f, -0.5f, 3, 4},
        {"cr125", "/pipe 2 nan 1 3 4", 2.0f, 0.3f, -0.75f, 0, 15},   // parsing stops at the first bad number
    };
    rider_slot* slot = new rider_slot{};
    rider_slots[0] = slot;
    viewed_slot = 0;
    for (const pipe_case& c : cases) {
        SCOPED_TRACE(c.line);
        slot->model_index = get_bike_model_index(find_bike_model(c.bike));
        engine_sound_desc expected = {};
        // The expected taps come from set_pipe_taps itself, so the test proves which five values
        // the command chose, not the tap formula.
        set_pipe_taps(&expected, c.length, c.spread, c.gain, c.first, c.last);
        // Emptied before the run, or taps left by the previous row could pass for this one's.
        engine_sounds[0].description = engine_sound_desc{};
        EXPECT_EQ(run(c.line, 1), lines{"Pipe updated"});
        for (int i = 0; i < PIPE_TAP_COUNT; i++) {
            EXPECT_EQ(engine_sounds[0].description.tap_delays[i], expected.tap_delays[i]) << i;
            EXPECT_EQ(engine_sounds[0].description.tap_gains[i], expected.tap_gains[i]) << i;
        }
    }
    rider_slots[0] = nullptr;
    viewed_slot = NO_SLOT;
    delete slot;
    engine_sounds[0].description = engine_sound_desc{};
}

TEST_F(console, chat_waits_two_seconds_between_lines_and_goes_to_the_server_when_connected) {
    // The first line cannot be sent, yet it still starts the two seconds: the next one, at exactly
    // 12.0, is called spam, and 12.5 is late enough.
    total_time = 10.0;
    EXPECT_EQ(run("hello", 1), lines{"Not connected to server"});
    total_time = 12.0;   // not later than the last line plus 2 s
    EXPECT_EQ(run("again", 0), lines{"No one likes a spammer"});
    total_time = 12.5;
    server_socket = 3;
    std::string shout(600, 'a');
    EXPECT_EQ(run(shout.c_str(), 1), lines{});
    // Fatal, because the next checks read through this pointer.
    ASSERT_NE(reliable_queue, nullptr);
    // Byte 13 of the packet holds the message type. The /sendfile test reads it at the same place.
    EXPECT_EQ(reliable_queue->packet[13], MESSAGE_CHAT);
    EXPECT_EQ(reliable_queue->length, MAX_RELIABLE_MESSAGE);   // the line is cut to fit one message
}

TEST_F(console, savetrackinfo_writes_the_track_keys) {
    EXPECT_EQ(run("/savetrackinfo", 1), lines{});   // no track: nothing
    track.track_folder = "hill";
    // Without a long name the folder name is written in its place, hence longname=hill in the
    // expected file.
    track.track_long_name = nullptr;
    track.first_lap_length = 3;
    track.normal_lap_length = 5;
    race_state.grid_count = 8;
    // The bytes 0, 13, 26 up to 247 are all different and fit in a byte. The first two must print
    // as 00 and 0d, which checks that leading zeros are kept.
    for (int i = 0; i < 20; i++) track.track_hash[i] = (unsigned char)(i * 13);
    EXPECT_EQ(run("/savetrackinfo", 1), lines{"Track info saved to hill.trackinfo"});
    EXPECT_EQ(read_whole_file(folders.home + "hill.trackinfo"),
              "dir=hill\nlongname=hill\nfirstlap=3\nnormallap=5\ngatecount=8\n"
              "hash=000d1a2734414e5b6875828f9ca9b6c3d0ddeaf7\n");
    track.track_long_name = "Rabbit Hill";
    run("/savetrackinfo", 1);
    EXPECT_NE(read_whole_file(folders.home + "hill.trackinfo").find("\nlongname=Rabbit Hill\n"), std::string::npos);
}

TEST_F(console, listfiles_shows_the_index_entries_holding_the_pattern_in_any_case) {
    write_whole_file(folders.program + "tracks/Foo.txt", "x");
    write_whole_file(folders.program + "tracks/bar.txt", "y");
    // The command lists the index and not the disk, so the files are written before it is built.
    build_file_index();
    lines shown = run("/listfiles FOO", 1);
    ASSERT_EQ(shown.size(), 1u);
    // rfind from position 0 can match only at the start, so this is a prefix test. The path after
    // the arrow depends on the test folder and is left open.
    EXPECT_EQ(shown[0].rfind("tracks/Foo.txt -> ", 0), 0u) << shown[0];
    // Without a pattern both files are shown. The count relies on nothing else in the test folders
    // being indexed.
    EXPECT_EQ(run("/listfiles", 1).size(), 2u);
}

TEST_F(console, sendfile_opens_only_plain_names_in_the_outgoing_folder) {
    write_whole_file(folders.home + "outgoing/up.txt", "data");
    // Dots are allowed characters, so ".." gets past the name rule and fails at opening. An empty
    // name ends the same way.
    EXPECT_EQ(run("/sendfile ..", 1), lines{"Can't open file"});
    EXPECT_EQ(run("/sendfile", 1), lines{"Can't open file"});
    EXPECT_EQ(namefile_text[0], 0);
    EXPECT_EQ(run(("/sendfile " + std::string(1014, 'n')).c_str(), 1), lines{"Filename too long"});
    // Leading spaces are skipped but a trailing one is kept as part of the name, whereas
    // /writesetup drops both.
    EXPECT_EQ(run("/sendfile  up.txt ", 1),   // the trailing space breaks the character rule
              lines{"Filename may only contain alphanumeric characters, '_' or '.'"});
    // Offline nothing is sent, and nothing is said to be.
    EXPECT_EQ(run("/sendfile  up.txt", 1), lines{"Not connected to server"});
    EXPECT_EQ(namefile_text[0], 0);
    EXPECT_EQ(outgoing_file, nullptr) << "no transfer is waiting";
    server_socket = 3;
    EXPECT_EQ(run("/sendfile  up.txt", 1), lines{"Sending file"});
    // The leading spaces are gone from the text as well.
    EXPECT_STREQ(namefile_text, "namefile up.txt");
    EXPECT_NE(outgoing_file, nullptr);
    ASSERT_NE(reliable_queue, nullptr);
    EXPECT_EQ(reliable_queue->packet[13], MESSAGE_TEXT_COMMAND);
    // The first transfer is still open, so it is dropped before the new one starts. The extra
    // parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(run("/sendfile up.txt", 1), (lines{"Stopping previous transfer", "Sending file"}));
}

TEST_F(console, namedemo_names_the_recording_once_with_its_suffix) {
    // An open demo_out is what counts as recording. While it is null the command answers "Not
    // currently recording a demo".
    demo_out = open_stream("@demo.tmp", "w");
    ASSERT_NE(demo_out, nullptr);
    struct name_case {
        const char* line;
        lines       answers;
        const char* name;
    };
    // The name ends at the first space, and .kvdemo is added unless it is already there. Both bad
    // rows expect r2.kvdemo again, since a refused name leaves the earlier one in place.
    const name_case cases[] = {
        {"/namedemo race1 more", {"Demo name updated"}, "race1.kvdemo"},
        {"/namedemo r2.kvdemo", {"Demo name updated"}, "r2.kvdemo"},
        {"/namedemo ../up", {"Bad demo name"}, "r2.kvdemo"},
        {"/namedemo", {"Bad demo name"}, "r2.kvdemo"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(run(c.line, 1), c.answers);
        EXPECT_STREQ(demo_save_name, c.name);
    }
    // 1017 letters would make 1024 characters with .kvdemo added. The name is refused, not cut.
    std::string long_name = "/namedemo " + std::string(1017, 'd');
    EXPECT_EQ(run(long_name.c_str(), 1), lines{"Name too long"});
    close_stream(demo_out);
    demo_out = nullptr;
}

camera_key make_key(int tic) {
    // The rotation (0, 0, 0, 1) is no turn at all. A test that must tell keys of one tic apart
    // overwrites a field afterwards.
    camera_key key = {{1, 2, 3}, {0, 0, 0, 1}, DEFAULT_CAMERA_KEY_FOV, tic};
    return key;
}

std::vector<int> get_key_tics() {
    std::vector<int> tics;
    for (int i = 0; i < camera_keys.count; i++) tics.push_back(((camera_key*)get_vector_item(&camera_keys, i))->tic);
    return tics;
}

TEST_F(console, deleting_a_key_removes_the_one_nearest_the_current_tic) {
    struct delete_case {
        std::vector<int> tics;
        int              now;
        std::vector<int> left;
    };
    // At 140 the distances are 40 and 60, so 100 goes; at 160 they are 60 and 40, so 200 goes. At
    // 150 they tie and the earlier key goes. Outside the range the nearer end is taken, and of two
    // keys on one tic a single one is deleted.
    const delete_case cases[] = {
        {{100, 200}, 140, {200}}, {{100, 200}, 160, {100}}, {{100, 200}, 150, {200}},
        {{100, 200}, 50, {200}},  {{100, 200}, 250, {100}}, {{100}, 100, {}},
        {{100, 100, 200}, 100, {100, 200}},
    };
    for (const delete_case& c : cases) {
        SCOPED_TRACE(c.now);
        // Keys left over from the previous row would take part in the search.
        run("/clearkeys", 1);
        for (int tic : c.tics) {
            camera_key key = make_key(tic);
            insert_camera_key(&key);
        }
        race_state.current_tic = c.now;
        EXPECT_EQ(run("/rmkey", 1), lines{"Keyframe deleted"});
        EXPECT_EQ(get_key_tics(), c.left);
    }
}

TEST_F(console, keys_of_the_same_tic_stay_in_the_order_they_came) {
    const int tics[] = {50, 10, 50, 30};
    for (int i = 0; i < 4; i++) {
        camera_key key = make_key(tics[i]);
        // The x coordinate records the order of arrival, the one thing that tells the two keys of
        // tic 50 apart.
        key.position[0] = (float)i;
        insert_camera_key(&key);
    }
    EXPECT_EQ(get_key_tics(), (std::vector<int>{10, 30, 50, 50}));
    // Items 2 and 3 are the keys of tic 50, and the one that came first, i = 0, has to stand
    // before i = 2.
    EXPECT_EQ(((camera_key*)get_vector_item(&camera_keys, 2))->position[0], 0.0f);
    clear_message_ring();
    run("/listkeys", 1);
    // The first line is the key of tic 10, which came as i = 1, hence x is 1.00. Its time is in
    // seconds: 10 tics at 128 a second are 0.078, shown as 0.08.
    EXPECT_EQ(get_logged_lines()[0], "pos = { 1.00, 2.00, 3.00 }, rot = { 0.00, 0.00, 0.00, 1.00 }, time = 0.08");
}

TEST_F(console, a_key_turns_by_yaw_about_the_vertical_and_pitch_about_x) {
    const float position[3] = {4, 5, 6};
    struct turn_case {
        float yaw, pitch;
        float expected[4];
    };
    // Sine and cosine of 45 degrees: a quaternion stores half the angle, and the turns tested are
    // 90 degrees.
    const float half = 0.70710678f;
    // The rotations are in x, y, z, w order. In the last row z is -0.5, which is the product yaw
    // times pitch: pitch is applied first, then yaw about the vertical. The opposite order would
    // give +0.5, so this row pins the order down.
    const turn_case cases[] = {
        {0, 0, {0, 0, 0, 1}},
        {1.57079633f, 0, {0, half, 0, half}},
        {0, 1.57079633f, {half, 0, 0, half}},
        {1.57079633f, 1.57079633f, {0.5f, 0.5f, -0.5f, 0.5f}},
    };
    for (const turn_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yaw << " " << c.pitch);
        camera_key key = make_camera_key(position, c.yaw, c.pitch, 70, 12);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(key.rotation[i], c.expected[i], 1e-6f) << i;
        EXPECT_EQ(key.position[2], 6.0f);
        EXPECT_EQ(key.field_of_view, 70.0f);
        EXPECT_EQ(key.tic, 12);
    }
}

TEST_F(console, camera_keys_go_to_a_file_and_back) {
    // These numbers are exact in binary and fit the printed decimals, so both the text and the
    // values read back can be compared without a tolerance.
    camera_key key = {{1.5f, -2, 3}, {0.25f, 0.5f, -0.5f, 0.625f}, 75.5f, 640};
    insert_camera_key(&key);
    // Changing and reusing the same variable works because inserting copies the key.
    key.tic = 700;
    insert_camera_key(&key);
    EXPECT_EQ(run("/writekeys  fly ", 1), lines{"Camera keys saved"});
    EXPECT_EQ(read_whole_file(folders.home + "keycam/fly"),
              "1.5000 -2.0000 3.0000 0.2500 0.5000 -0.5000 0.6250 75.50 640\n"
              "1.5000 -2.0000 3.0000 0.2500 0.5000 -0.5000 0.6250 75.50 700\n");
    run("/clearkeys", 1);
    EXPECT_EQ(run("/readkeys fly", 1), lines{"Camera keys updated"});
    EXPECT_EQ(get_key_tics(), (std::vector<int>{640, 700}));
    EXPECT_EQ(((camera_key*)get_vector_item(&camera_keys, 1))->field_of_view, 75.5f);

    // A file with a bad line anywhere changes none of the keys the player has.
    const char* const bad_files[] = {
        "1 2 3 0 0 0 1 90 1\n1 2 3 0 0 0 1 90 2\n1 2 3\n1 2 3 0 0 0 1 90 4\n",
        "1 2 3 0 0 0 1 nan 1\n",
        "1 2 3 0 0 0 1 90 1\n1e99 2 3 0 0 0 1 90 2\n",
    };
    for (const char* text : bad_files) {
        SCOPED_TRACE(text);
        write_whole_file(folders.home + "keycam/bad", text);
        EXPECT_EQ(run("/readkeys bad", 1), lines{"Error reading camera keys"});
        EXPECT_EQ(get_key_tics(), (std::vector<int>{640, 700}));
    }
}

TEST_F(console, the_history_keeps_the_newest_lines_and_stops_at_both_ends) {
    char field[CONSOLE_LINE_SIZE] = "/nosuch";
    EXPECT_EQ(submit_console_field(field), 0);
    EXPECT_STREQ(field, "/nosuch");   // refused: stays for the player to mend
    for (int i = 1; i <= 101; i++) {
        snprintf(field, sizeof field, "/log %d", i);
        ASSERT_EQ(submit_console_field(field), 1);
        EXPECT_STREQ(field, "");
    }
    EXPECT_EQ(console_history_count, CONSOLE_HISTORY_ENTRIES);
    EXPECT_STREQ(console_history[1], "/log 101");
    EXPECT_STREQ(console_history[99], "/log 3");   // the oldest were dropped

    // Text still being typed when the recall begins is kept, and it comes back when the player
    // steps past the newest line again.
    snprintf(field, sizeof field, "typing");
    recall_console_history(field, 1);
    EXPECT_STREQ(field, "/log 101");
    // 150 steps are more than the history holds, so the position has to stop at the oldest line
    // and not wrap round.
    for (int i = 0; i < 150; i++) recall_console_history(field, 1);
    EXPECT_STREQ(field, "/log 3");
    for (int i = 0; i < 150; i++) recall_console_history(field, -1);
    EXPECT_STREQ(field, "typing");
    EXPECT_EQ(console_history_pos, 0);

    for (int i = 0; i < 1000; i++) scroll_console(1);
    EXPECT_EQ(console_scroll, MAX_CONSOLE_SCROLL);
    for (int i = 0; i < 1000; i++) scroll_console(-1);
    EXPECT_EQ(console_scroll, 0);
}

}  // namespace
