// The program itself, run as a child process on a data folder the test
// makes: start-up, a few frames of the loop, and the orderly shut-down when
// the process is told to stop.
#include "tools/sample_data/sample_data.h"
#include "game_child.h"
#include "log_capture.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

static const int SAFETY_LIMIT_POLLS = 2400;   // 0.05 s each: a child that never gets going fails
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
    ASSERT_TRUE(make_sample_data((root + "data").c_str()));
    // Every drawn frame of a race is a picture on standard output: the loop
    // is known to run once a few have come out. Only a track asked for
    // gives a race at start; without one the title and the menu show.
    game_child child = start_game_child(root, root + "data/", {"--record-video", "--track", SAMPLE_TRACK_FOLDER},
                                        {"SDL_AUDIODRIVER=alsa", "AUDIODEV=hw:97,0"});
    ASSERT_GT(child.pid, 0);
    game_child_guard guard = {&child};
    int frames = 0;
    for (int poll = 0; poll < SAFETY_LIMIT_POLLS && frames < FRAMES_TO_SEE; poll++) {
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
    ASSERT_TRUE(make_sample_data((root + "data").c_str()));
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
    for (int poll = 0; poll < SAFETY_LIMIT_POLLS; poll++) {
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
    ASSERT_TRUE(make_sample_data((root + "data").c_str()));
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
    ASSERT_TRUE(make_sample_data((root + "data").c_str()));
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
