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

TEST_F(game_run, runs_frames_of_a_race_and_shuts_down_in_order_when_told_to_stop) {
    ASSERT_TRUE(make_sample_data((root + "data").c_str()));
    // Every drawn frame of a race is a picture on standard output: the loop
    // is known to run once a few have come out. Only a track asked for
    // gives a race at start; without one the title and the menu show.
    game_child child =
        start_game_child(root, root + "data/", {"--record-video", "--nosound", "--track", "dustyhollow"});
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
