// The track editor in the program itself: started with --editor on the
// sample track, driven by real pointer and key input under X, and seen
// through the frames it records. The frames come through a pipe and only
// the latest is kept, so nothing of the video reaches the disk.
#include "tests/support/shared_sample_data.h"
#include "tools/sample_data/sample_data.h"
#include "game_child.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <memory>
#include <string>

namespace {

const int WIDTH = 640, HEIGHT = 480;
const int PANEL_PIXELS = 20 * HEIGHT / 64;   // the side panel's width

// Pixels that differ between two frames over the map right of the panel and
// below the message lines at the top.
long count_map_differences(const video_frame& a, const video_frame& b) {
    if (a.width != b.width || a.height != b.height || a.pixels.empty()) return -1;
    long differing = 0;
    for (int y = a.height / 4; y < a.height; y++)
        for (int x = PANEL_PIXELS + 40; x < a.width; x++) {
            const unsigned char* p = a.at(x, y);
            const unsigned char* q = b.at(x, y);
            if (p[0] != q[0] || p[1] != q[1] || p[2] != q[2]) differing++;
        }
    return differing;
}

class editor_window : public ::testing::Test {
protected:
    std::string root;
    std::unique_ptr<display_lock> lock;
    game_child child;
    std::unique_ptr<video_reader> video;
    unsigned long window = 0;

    void SetUp() override {
        if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
        if (find_game_program().empty()) GTEST_SKIP() << "the game program is not built";
        root = make_test_folder(std::string("editor-window-") +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (root.back() != '/') root += "/";
        lock = std::make_unique<display_lock>();
        ASSERT_TRUE(copy_sample_data((root + "data").c_str()));
        // A window of the size asked for, rather than the desktop's.
        write_whole_file(root + "home/Skarvo/config", "video_mode=Windowed\n");
        child = start_game_child(root, root + "data/",
                                 {"--editor", "--track", "rabbithill", "--nosound", "--width", std::to_string(WIDTH),
                                  "--height", std::to_string(HEIGHT), "--lock-fps", "30", "--record-video"},
                                 {}, true);
        ASSERT_GT(child.pid, 0);
        video = std::make_unique<video_reader>(child.video_pipe);
        window = find_child_window(child.pid);
        ASSERT_NE(window, 0ul) << read_whole_file(child.err);
        ASSERT_GE(video->wait_for_frames(0, 3, FRAME_WAIT_SECONDS), 3) << read_whole_file(child.err);
        // The main menu opens over the map at start; the map takes the
        // pointer once it is closed.
        press_key("Escape");
    }
    void TearDown() override {
        if (child.pid > 0) {
            kill(child.pid, SIGTERM);
            EXPECT_EQ(wait_for_child(child.pid), 0) << read_whole_file(child.err);
        }
        video.reset();   // the pipe has closed with the child
    }

    // A window pixel under the pointer. The pointer is put one pixel short
    // and stepped there, since a jump alone is not seen as a motion; the
    // game reads the pointer once a frame, so each move has frames of its own.
    void point_at(int x, int y) {
        ASSERT_TRUE(run_xdotool({"mousemove", "--window", std::to_string(window), std::to_string(x - 1),
                                 std::to_string(y)}));
        settle();
        ASSERT_TRUE(run_xdotool({"mousemove_relative", "1", "0"}));
        settle();
    }
    // A press held for a few frames, so that the tool runs while it is down.
    void hold_left_button() {
        ASSERT_TRUE(run_xdotool({"mousedown", "1"}));
        settle();
        ASSERT_TRUE(run_xdotool({"mouseup", "1"}));
        settle();
    }
    void press_key(const char* name) {
        ASSERT_TRUE(run_xdotool({"key", "--window", std::to_string(window), name}));
        settle();
    }
    // A few frames drawn after whatever came before: the video comes a
    // whole frame at a time, at most one behind the one being drawn, so the
    // fourth frame from now is drawn after the game's next look at its input.
    void settle() {
        long now = video->get_frame_count();
        ASSERT_GE(video->wait_for_frames(now, 4, FRAME_WAIT_SECONDS), now + 4) << read_whole_file(child.err);
    }
    // Frames until the map shows what `expected` shows, at most `frames` of
    // them (the ground is composed again over several frames); the last
    // difference.
    long wait_for_map(const video_frame& expected, int frames) {
        long differing = -1;
        for (int i = 0; i < frames; i++) {
            differing = count_map_differences(expected, video->get_latest_frame());
            if (differing == 0) break;
            settle();
        }
        return differing;
    }
};

// The map shows the sample track from above: its grass and its brown
// dirt track both lie in the frame, with the side panel darker over it.
TEST_F(editor_window, opens_the_map_of_the_sample_track_from_above) {
    video_frame frame = video->get_latest_frame();
    ASSERT_EQ(frame.width, WIDTH);
    ASSERT_EQ(frame.height, HEIGHT);
    long grass = 0, dirt = 0;
    for (int y = HEIGHT / 4; y < HEIGHT; y += 2)
        for (int x = PANEL_PIXELS + 40; x < WIDTH; x += 2) {
            const unsigned char* p = frame.at(x, y);
            if (p[1] > p[0] + 20 && p[1] > p[2] + 20) grass++;
            if (p[0] > p[1] + 15 && p[1] > p[2]) dirt++;
        }
    EXPECT_GT(grass, 1000);
    EXPECT_GT(dirt, 1000);
    // The panel's backdrop halves what lies under it.
    const unsigned char* panel = frame.at(PANEL_PIXELS / 2, HEIGHT - 10);
    EXPECT_LT(panel[0] + panel[1] + panel[2], 3 * 128);
}

// A press with the Raise brush (the mode the editor starts in) raises the
// ground under the pointer, which the map shows by its shading; the undo
// key takes it back to the picture from before.
TEST_F(editor_window, a_raise_changes_the_map_and_undo_restores_it) {
    point_at(WIDTH * 2 / 3, HEIGHT * 2 / 3);
    video_frame before = video->get_latest_frame();
    hold_left_button();
    EXPECT_GT(count_map_differences(before, video->get_latest_frame()), 200);
    press_key("BackSpace");
    EXPECT_EQ(wait_for_map(before, 40), 0);
}

// Over the editor's map the Chat key opens no console: the map stays as it
// was, and the next press still reaches the Raise brush.
TEST_F(editor_window, the_chat_key_leaves_the_map_to_the_editor) {
    point_at(WIDTH * 2 / 3, HEIGHT * 2 / 3);
    video_frame before = video->get_latest_frame();
    press_key("t");
    settle();
    EXPECT_EQ(wait_for_map(before, 10), 0) << "something was drawn over the map";
    hold_left_button();
    EXPECT_GT(count_map_differences(before, video->get_latest_frame()), 200) << "the press did not reach the map";
}

}  // namespace
