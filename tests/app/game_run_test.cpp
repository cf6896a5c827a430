// The program itself, run as a child process on a data folder the test
// makes: start-up, a few frames of the loop, and the orderly shut-down when
// the process is told to stop.
#include "tests/support/shared_sample_data.h"
#include "tools/sample_data/sample_data.h"
#include "game_child.h"
#include "core/data_folders.h"
#include "core/file_index.h"
#include "race/demo_playback.h"
#include "tests/net/server_peer.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_list.h"
#include "demo_file.h"
#include "log_capture.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static const int FRAMES_TO_SEE = 3;

static int count_frames(const std::string& video) {
    int frames = 0;
    for (size_t at = video.find("P6\n"); at != std::string::npos; at = video.find("P6\n", at + 3)) frames++;
    return frames;
}

class game_run : public ::testing::Test {
protected:
    std::string root;
    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
        if (find_game_program().empty()) GTEST_SKIP() << "the game program is not built";
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root = make_test_folder("game-run-" + name);
        if (root.back() != '/') root += "/";
    }
};

// On a machine whose sound card does not open (ALSA asked for a card that
// is not there), and that says so in one line of its own.
TEST_F(game_run, runs_frames_of_a_race_and_shuts_down_in_order_when_told_to_stop) {
    ASSERT_TRUE(copy_sample_data((root + "data").c_str()));
    // Every drawn frame of a race is a picture on standard output: the loop
    // is known to run once a few have come out. Only a track asked for
    // gives a race at start; without one the title and the menu show.
    game_child child = start_game_child(root, root + "data/", {"--record-video", "--track", SAMPLE_TRACK_FOLDER},
                                        {"SDL_AUDIODRIVER=alsa", "AUDIODEV=hw:97,0"});
    ASSERT_GT(child.pid, 0);
    game_child_guard guard = {&child};
    int frames = 0;
    for (int poll = 0; poll < GAME_CHILD_POLLS && frames < FRAMES_TO_SEE; poll++) {
        int status;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) break;   // ended by itself: a fault
        frames = count_frames(read_whole_file(child.out));
        if (frames < FRAMES_TO_SEE) usleep(50000);
    }
    ASSERT_GE(frames, FRAMES_TO_SEE) << read_whole_file(child.err) << read_whole_file(child.log);
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_for_child(child.pid), 0) << read_whole_file(child.err);
    child.pid = -1;
    // Standard error holds that line first and once, and none of the sound library's own.
    const std::string err = read_whole_file(child.err), silent = "No sound device could be opened: playing without sound\n";
    EXPECT_EQ(err.substr(0, silent.size()), silent) << err;
    EXPECT_EQ(err.find(silent, 1), std::string::npos) << err;
    EXPECT_EQ(err.find("ALSA"), std::string::npos) << err;
    // Everything the start and the race took was given back.
    EXPECT_EQ(get_allocation_report(err), "");

    std::string log = read_log_lines(child.log);
    EXPECT_EQ(find_missing_line(log, {"Skarvo version 2019-11-17-1519 snapshot", "GL_VENDOR: ", "Loading terrain",
                                      "Deallocating bikes", "Finished deallocating bikes", "Freeing memory (1)",
                                      "Closing input devices", "Closing audio", "Writing config files",
                                      "Freeing memory (2)", "Freeing memory (3)", "Freeing file list",
                                      "Freeing memory (4)", "Deleting textures", "Deleting models"}),
              nullptr)
        << log;

    // A first run has no configuration file: what it writes back at the end
    // are the built-in values it ran with (a zero field of view drew only the
    // sky), and the race it showed was on a track the data holds, not on the
    // built-in track name.
    std::string config = read_whole_file(root + "home/Skarvo/config");
    for (const char* line : {"\nfov=110.000000\n", "\nfirst_person_height=0.000000\n", "\nlaps=5.000000\n",
                             "\ntrack=rabbithill\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(config.find(line), std::string::npos) << config;
    }
}

TEST_F(game_run, refuses_to_start_without_tracks_or_with_a_bad_option) {
    struct start_case {
        const char*              name;
        bool                     with_track;
        std::vector<std::string> arguments;
        const char*              message;
    };
    const start_case cases[] = {
        {"no tracks", false, {"--nosound"}, "No tracks found\n"},
        {"bad option", true, {"--no-such-option"}, "--no-such-option"},
    };
    ASSERT_TRUE(copy_sample_data((root + "data").c_str()));
    write_whole_file(root + "empty/readme.txt", "no tracks here\n");
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.name);
        game_child child = start_game_child(root, c.with_track ? root + "data/" : root + "empty/", c.arguments);
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(wait_for_child(child.pid), 1);
        EXPECT_NE(read_whole_file(child.err).find(c.message), std::string::npos) << read_whole_file(child.err);
    }
}

// The first bytes of a file, at most count: a video file grows by frames
// for as long as the child runs and is never read whole.
static std::string read_file_head(const std::string& path, size_t count) {
    std::string head(count, '\0');
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "";
    head.resize(fread(&head[0], 1, count, f));
    fclose(f);
    return head;
}

// Polls until the first count bytes of the file hold the text or the child
// ends; whether they do.
static bool wait_for_text(const game_child& child, const std::string& path, const std::string& text,
                          size_t count = 65536) {
    for (int poll = 0; poll < GAME_CHILD_POLLS; poll++) {
        std::string head = read_file_head(path, count);
        if (head.find(text) != std::string::npos) return true;
        if (head.size() >= count) return false;   // the place for it has passed
        int status;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) return read_file_head(path, count).find(text) != std::string::npos;
        usleep(50000);
    }
    return false;
}

// A start that cannot show the race asked for says why, on standard error.
TEST_F(game_run, says_why_it_cannot_show_what_was_asked) {
    ASSERT_TRUE(copy_sample_data((root + "data").c_str()));
    {
        SCOPED_TRACE("a track the list does not hold");
        game_child child = start_game_child(root, root + "data/", {"--nosound", "--track", "nosuchtrack"});
        ASSERT_GT(child.pid, 0);
        EXPECT_TRUE(wait_for_text(child, child.err, "No track 'nosuchtrack' in the track list"))
            << read_whole_file(child.err);
        kill(child.pid, SIGTERM);
        EXPECT_EQ(wait_for_child(child.pid), 0) << read_whole_file(child.err);
        EXPECT_NE(read_whole_file(child.log).find("No track 'nosuchtrack' in the track list"), std::string::npos);
    }
    {
        SCOPED_TRACE("no display");
        game_child child = start_game_child(root, root + "data/", {"--nosound"}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(wait_for_child(child.pid), 1);
        EXPECT_NE(read_whole_file(child.err).find("Can't open a window"), std::string::npos) << read_whole_file(child.err);
    }
}

// Window sizes that cannot be opened give the nearest that can, and the
// configuration keeps the size the window really had.
TEST_F(game_run, a_window_size_that_cannot_be_opened_becomes_the_nearest_that_can) {
    ASSERT_TRUE(copy_sample_data((root + "data").c_str()));
    write_whole_file(root + "home/Skarvo/config", "video_mode=Windowed\n");
    game_child child = start_game_child(root, root + "data/", {"--record-video", "--nosound", "--track", SAMPLE_TRACK_FOLDER, "--width", "0", "--height", "-5"});
    ASSERT_GT(child.pid, 0);
    // The first frame's header: P6, its width and height.
    EXPECT_TRUE(wait_for_text(child, child.out, "P6\n320 240\n", 16)) << read_file_head(child.out, 16);
    kill(child.pid, SIGTERM);
    EXPECT_EQ(wait_for_child(child.pid), 0) << read_whole_file(child.err);
    std::string config = "\n" + read_whole_file(root + "home/Skarvo/config");
    EXPECT_NE(config.find("\nxres=320\n"), std::string::npos) << config;
    EXPECT_NE(config.find("\nyres=240\n"), std::string::npos) << config;
}

// Pixels of a corner quarter of a frame near a colour, each channel within
// the tolerance.
static int count_pixels_near(const video_frame& frame, bool right, const int colour[3], int tolerance) {
    int count = 0;
    for (int y = frame.height / 2; y < frame.height; y++)
        for (int x = right ? frame.width / 2 : 0; x < (right ? frame.width : frame.width / 2); x++) {
            const unsigned char* p = frame.at(x, y);
            if (abs(p[0] - colour[0]) <= tolerance && abs(p[1] - colour[1]) <= tolerance &&
                abs(p[2] - colour[2]) <= tolerance)
                count++;
        }
    return count;
}

// A first race on the sample data as the player meets it: the robot's
// engine is mixed into the sound, and the pit board and the rev counter are
// drawn from their pictures (the board's cream face, the counter's dark
// dial with its red band), not as plain boxes.
TEST_F(game_run, the_sample_race_is_heard_and_its_pit_board_and_rev_counter_show_their_pictures) {
    ASSERT_TRUE(copy_sample_data((root + "data").c_str()));
    write_whole_file(root + "home/Skarvo/config", "video_mode=Windowed\n");
    const std::string sound = root + "sound.raw";
    game_child child = start_game_child(root, root + "data/",
                                        {"--track", SAMPLE_TRACK_FOLDER, "--width", "640", "--height", "480",
                                         "--lock-fps", "30", "--record-video", "--record-audio", sound},
                                        {}, true);
    ASSERT_GT(child.pid, 0);
    game_child_guard guard = {&child};
    video_reader video(child.video_pipe);
    // Stereo 8-bit samples, 690 frames a tic: three seconds of the race.
    const long BYTES_PER_SECOND = 690L * 2 * 128, WANTED = 3 * BYTES_PER_SECOND;
    long size = 0;
    for (int poll = 0; poll < GAME_CHILD_POLLS && size < WANTED; poll++) {
        int status;
        if (waitpid(child.pid, &status, WNOHANG) == child.pid) break;
        size = (long)read_file_head(sound, WANTED).size();
        if (size < WANTED) usleep(50000);
    }
    ASSERT_GE(size, WANTED) << read_whole_file(child.err) << read_log_lines(child.log);
    ASSERT_GE(video.get_frame_count(), 1);
    const video_frame frame = video.get_latest_frame();
    stop_game_child(&child);

    const std::string samples = read_file_head(sound, WANTED);
    int moved = 0, loudest = 0;
    for (size_t i = BYTES_PER_SECOND; i < samples.size(); i++) {
        const int deviation = abs((unsigned char)samples[i] - 128);
        moved += deviation != 0;
        if (deviation > loudest) loudest = deviation;
    }
    EXPECT_GT(moved, 1000) << "the engines are not mixed";
    EXPECT_GE(loudest, 2);

    ASSERT_EQ(frame.width, 640);
    const int BOARD[3] = {245, 240, 215}, DIAL[3] = {25, 25, 30}, RED_BAND[3] = {220, 30, 20};
    EXPECT_GT(count_pixels_near(frame, false, BOARD, 10), 1000) << "the pit board's face";
    EXPECT_GT(count_pixels_near(frame, true, DIAL, 12), 300) << "the rev counter's dial";
    EXPECT_GT(count_pixels_near(frame, true, RED_BAND, 40), 50) << "the rev counter's red band";
}

// The sample track's hash and ground size as the game works them out from
// the data, for the stand-in server; the test's own data folders are gone
// again afterwards.
static bool read_sample_track(const std::string& root, unsigned char hash[20], float* extent) {
    setenv("KV_HOME", (root + "data/").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "server-home").c_str(), 1);
    free_data_folders();
    build_file_index();
    bool ok = list_tracks() != 0;
    track.track_folder = SAMPLE_TRACK_FOLDER;
    ok = ok && load_track();
    memcpy(hash, track.track_hash, 20);
    *extent = terrain_ptr->extent;
    if (track.track_folder) free_track();
    track.track_folder = nullptr;
    free_track_list();
    free_file_index();
    free_data_folders();
    unsetenv("KV_HOME");
    unsetenv("XDG_DATA_HOME");
    return ok;
}

// A one-point rut in the middle of the ground, as a server passes on.
static byte_string make_server_rut(float extent) {
    byte_string p = {1};
    for (int i = 0; i < 4; i++) {   // the step box: zero, widened by 1/16 each way
        int q = (int)((((i < 2 ? -1 : 1) / 16.0) + 1024) / 2048 * 65535 + 0.5);
        p.push_back((unsigned char)q);
        p.push_back((unsigned char)(q >> 8));
    }
    for (float v : {extent * 0.6f, extent * 0.6f}) {
        int q = (int)(v / extent * 16777215 + 0.5f);
        p.push_back((unsigned char)q);
        p.push_back((unsigned char)(q >> 8));
        p.push_back((unsigned char)(q >> 16));
    }
    p.push_back((unsigned char)(32 << 2 | 3));   // no push, level 15
    p.push_back((unsigned char)(32 << 2 | 3));
    return p;
}

// Two games join the stand-in server from the command line, race, take its
// chat and erosion into the demos they record, and say goodbye when told to
// stop; one demo then plays offline.
TEST_F(game_run, two_games_race_on_a_server_and_say_goodbye_when_they_stop) {
    ASSERT_TRUE(copy_sample_data((root + "data").c_str()));
    unsigned char hash[20];
    float extent = 0;
    ASSERT_TRUE(read_sample_track(root, hash, &extent));
    static test_server server;
    ASSERT_TRUE(open_test_server(&server, 0, SAMPLE_TRACK_FOLDER, hash));
    server.riders_to_start = 2;
    server.erode_amount = 1024;
    const std::string name = get_test_server_name(&server);
    const char* const CHAT = "hello riders";

    struct player {
        const char* folder;
        const char* config;
        std::string target;
        game_child  child;
    } players[2] = {
        {"ann/", "record=Yes\nname=Ann\nnumber=7\n", "skarvo:" + name, {}},
        {"bob/", "record=Yes\nname=Bob\nnumber=8\n", name, {}},
    };
    for (player& p : players) {
        write_whole_file(root + p.folder + "home/Skarvo/config", p.config);
        p.child = start_game_child(root + p.folder, root + "data/", {"--nosound", "--connect", p.target});
        ASSERT_GT(p.child.pid, 0);
    }
    const auto start = std::chrono::steady_clock::now();
    auto run_server_until = [&](const std::function<bool()>& done) {
        for (int poll = 0; poll < GAME_CHILD_POLLS * 50; poll++) {
            run_test_server(&server, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            if (done()) return true;
            usleep(1000);
        }
        return false;
    };
    auto states_from = [&](int slot) { return count_server_events(&server, 11, slot); };
    bool racing = run_server_until([&] { return count_racing_clients(&server) == 2 && states_from(0) > 64 && states_from(1) > 64; });
    EXPECT_TRUE(racing) << read_whole_file(players[0].child.log) << read_whole_file(players[1].child.log);
    send_server_chat(&server, -1, CHAT);
    send_server_erosion(&server, -1, make_server_rut(extent));
    EXPECT_TRUE(run_server_until([&] { return server.clients[0].outgoing.empty() && server.clients[1].outgoing.empty(); }))
        << "both games took both messages";
    for (const char* who : {"Ann", "Bob"}) {
        SCOPED_TRACE(who);
        bool told = false;
        for (const test_server_event& e : server.events)
            told = told || (e.type == 3 && e.text.find(who) != std::string::npos);
        EXPECT_TRUE(told) << "the rider text names the player";
    }

    for (player& p : players) kill(p.child.pid, SIGTERM);
    EXPECT_TRUE(run_server_until([&] { return count_test_clients(&server) == 0; })) << "both said goodbye";
    EXPECT_EQ(count_server_events(&server, 15), 2);
    close_test_server(&server);
    for (player& p : players) {
        SCOPED_TRACE(p.folder);
        EXPECT_EQ(wait_for_child(p.child.pid), 0) << read_whole_file(p.child.err);
        std::string log = read_log_lines(p.child.log);
        EXPECT_EQ(find_missing_line(log, {"Contacting server", "Sending client info", "Sending track acknowledgment",
                                          "3 laps", "hello riders", "Disconnecting", "Deallocating bikes"}),
                  nullptr)
            << log;
        // The demo holds both riders, the chat and the ground the server dug.
        std::string demo = read_whole_file(root + p.folder + "home/Skarvo/demos/default.kvdemo");
        EXPECT_EQ(get_demo_riders(demo), 2);
        std::vector<demo_file_block> blocks = read_demo_blocks(demo);
        EXPECT_EQ(count_demo_blocks(blocks, DEMO_CONSOLE_BLOCK, CHAT), 1);
        EXPECT_EQ(count_demo_blocks(blocks, DEMO_ERODE_SETTING_BLOCK, "erode 1024"), 1);
        EXPECT_EQ(count_demo_blocks(blocks, DEMO_TERRAIN_EDIT_BLOCK), 1);
        bool riders_seen[2] = {};
        for (const demo_file_block& b : blocks)
            for (size_t at = 0; b.type == DEMO_STATES_BLOCK && at + 44 <= b.payload.size(); at += 44)
                if ((unsigned char)b.payload[at] < 2) riders_seen[(unsigned char)b.payload[at]] = true;
        EXPECT_TRUE(riders_seen[0] && riders_seen[1]) << "states of the own and the other rider";
    }

    // Offline, the demo says the server's chat line again.
    std::string demo = root + "ann/home/Skarvo/demos/default.kvdemo";
    game_child playback = start_game_child(root + "playback/", root + "data/", {"--nosound", demo});
    ASSERT_GT(playback.pid, 0);
    EXPECT_TRUE(wait_for_text(playback, playback.log, CHAT)) << read_whole_file(playback.log);
    kill(playback.pid, SIGTERM);
    EXPECT_EQ(wait_for_child(playback.pid), 0) << read_whole_file(playback.err);
    EXPECT_EQ(read_whole_file(playback.log).find("Contacting server"), std::string::npos) << "it stays offline";
}
