// Script sounds: the table and its limits, shared sample buffers, the
// conversion of 16-bit files, and what the frame update makes heard,
// through the read-back driver.
#include "render/script_sounds.h"

#include "core/run_state.h"
#include "data_fixtures.h"
#include "platform/korl_audio.h"
#include "render/engine_sound.h"
#include "render/view.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>
#include <string>

namespace {

// Frames in one rendered block. Each frame is two unsigned bytes, one per channel, so a block is
// 128 bytes.
const int FRAMES = 64;

// Each test adds sounds to the global table, calls update_engine_sounds to bring their settings to
// the voices, then reads blocks back through render(). The first block after a change is thrown
// away, so that the compared one lies wholly after it.
class script_sounds_test : public ::testing::Test {
protected:
    test_data_folders folders;

    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The folder takes the running test's name, so a crowd.raw that one test rewrites or
        // removes is not the one another test loads.
        folders = use_test_data_folders(make_test_folder(std::string("script_sounds/") + info->name()) + "/");
        // High bytes 0x7f and 0x81: an 8-bit sound of 255, 1, and a stray byte.
        write_whole_file(folders.home + "crowd.raw", std::string("\x00\x7f\x00\x81\x55", 5));
        main_audio = korl_open_audio_readback(nullptr, 44100, FRAMES);
        ASSERT_NE(main_audio, nullptr);
        // Heard from the origin, still and unturned, whatever a camera test
        // of this program left behind.
        for (float& c : eye_position) c = 0;
        listener = sound_listener{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
    }
    // The table outlives the fixture: a sound left in it would shift the numbers the next test
    // expects to start at 0. It is emptied while the driver is still open.
    void TearDown() override {
        free_script_sounds();
        korl_close_audio(main_audio);
        main_audio = nullptr;
    }
    // A looping sound at the listener, full script volume, at the output rate.
    int add_playing(const char* name) {
        int i = add_script_sound(name);
        // ASSERT_GE cannot be used in a function that returns a value. After a failed add, the -1
        // goes on into setters that ignore it.
        EXPECT_GE(i, 0);
        set_script_sound_loop(i, 1);
        set_script_sound_vol(i, 1.0f);
        // The rate the driver was opened with, so each output frame steps one sample on.
        set_script_sound_freq(i, 44100.0f);
        set_script_sound_pos(i, eye_position[0], eye_position[1], eye_position[2]);
        start_script_sound(i);
        return i;
    }
    // Returns a copy, so a test can hold one block while it renders the next. The length is given
    // because a block may hold zero bytes.
    std::string render(void) {
        const unsigned char* block = korl_render_audio(main_audio);
        return std::string((const char*)block, 2 * FRAMES);
    }
    // Silence is 128 in unsigned 8-bit sound; a single byte off it counts as heard.
    static bool is_silent(const std::string& block) { return block.find_first_not_of('\x80') == std::string::npos; }
};

TEST_F(script_sounds_test, the_table_holds_256_sounds) {
    for (int i = 0; i < MAX_SCRIPT_SOUNDS; i++)
        ASSERT_EQ(add_script_sound("@crowd.raw"), i);
    // The limit counts sounds, not files: a file that is already loaded is refused too.
    EXPECT_EQ(add_script_sound("@crowd.raw"), -1);
    EXPECT_EQ(add_script_sound("@other.raw"), -1);
    EXPECT_EQ(script_sound_count, MAX_SCRIPT_SOUNDS);
    free_script_sounds();
    EXPECT_EQ(script_sound_count, 0);
    EXPECT_EQ(add_script_sound("@crowd.raw"), 0) << "an emptied table starts again";
}

TEST_F(script_sounds_test, unreadable_files_add_nothing) {
    write_whole_file(folders.home + "empty.raw", "");
    write_whole_file(folders.home + "one.raw", "\x01");
    for (const char* name : {"@missing.raw", "@empty.raw", "@one.raw", "../crowd.raw", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(add_script_sound(name), -1);
        // A refused name takes up no slot, so the good name after the loop still gets number 0.
        EXPECT_EQ(script_sound_count, 0);
    }
    EXPECT_EQ(add_script_sound("crowd.raw"), 0) << "a name without \"@\" is a data name";
}

TEST_F(script_sounds_test, numbers_outside_the_table_do_nothing) {
    ASSERT_EQ(add_script_sound("@crowd.raw"), 0);
    // With one sound in the table, these lie just below it, just past the count though within the
    // capacity, and just past the capacity.
    for (int i : {-1, 1, 256}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(start_script_sound(i), 0);
        EXPECT_EQ(stop_script_sound(i), 0);
        EXPECT_EQ(set_script_sound_loop(i, 1), 0);
        EXPECT_EQ(set_script_sound_freq(i, 100), 0);
        EXPECT_EQ(set_script_sound_vol(i, 1), 0);
        EXPECT_EQ(set_script_sound_pos(i, 1, 2, 3), 0);
        EXPECT_EQ(set_script_sound_vel(i, 1, 2, 3), 0);
    }
    // A new sound has volume 0, so this also shows that the refused calls did not land on sound 0.
    EXPECT_EQ(script_sounds[0].volume, 0.0f);
    EXPECT_EQ(set_script_sound_vel(0, 1, 2, 3), 1);
    EXPECT_EQ(script_sounds[0].velocity[2], 3.0f);
}

TEST_F(script_sounds_test, sixteen_bit_files_play_their_high_bytes) {
    // 0x7f00 and 0x8100 become 255 and 1: as loud above silence as below.
    write_whole_file(folders.home + "crowd.raw", std::string("\x00\x7f\x00\x81\x00\x7f\x00\x81\x55", 9));
    add_playing("@crowd.raw");
    update_engine_sounds(1.0f);
    render();   // the start waits for a zero crossing
    std::string block = render();
    int above = 0, below = 0;
    // The samples lie 127 above and 127 below 128, and mixing scales both alike, so frame 0 gives
    // the distance for every frame. The cast matters where char is signed: 0x80 would read as
    // -128.
    int loudness = abs((unsigned char)block[0] - 128);
    EXPECT_GT(loudness, 10);
    for (int f = 0; f < FRAMES; f++) {
        SCOPED_TRACE(f);
        int v = (unsigned char)block[2 * f] - 128;
        EXPECT_EQ(block[2 * f], block[2 * f + 1]) << "centred";
        EXPECT_EQ(abs(v), loudness);
        above += v > 0;
        below += v < 0;
    }
    // Without these two counts, a block stuck at one level would pass.
    EXPECT_GT(above, 0);
    EXPECT_GT(below, 0);
    write_whole_file(folders.home + "one.raw", std::string("\x00\x7f\x55", 3));
    EXPECT_EQ(add_script_sound("@one.raw"), 1) << "three bytes hold one sample";
}

TEST_F(script_sounds_test, one_file_two_independent_voices) {
    int a = add_playing("@crowd.raw");
    // With the file gone, the second add can succeed only from what the first one loaded.
    std::filesystem::remove(folders.home + "crowd.raw");
    int b = add_playing("@crowd.raw");   // shares the loaded samples
    ASSERT_EQ(b, 1);
    update_engine_sounds(1.0f);
    render();
    std::string both = render();
    EXPECT_FALSE(is_silent(both));
    // No frame update follows, so the stop has to reach the voice by itself.
    stop_script_sound(a);
    render();
    std::string one = render();
    EXPECT_FALSE(is_silent(one));
    EXPECT_NE(one, both) << "one voice is quieter than two";
    stop_script_sound(b);
    render();
    EXPECT_TRUE(is_silent(render()));
}

TEST_F(script_sounds_test, the_frame_update_sets_what_is_heard) {
    struct heard_case {
        const char* name;
        float       master, volume, distance;
        bool        heard;
    };
    // Each silent case changes just one value of the first, so a failure points to that value.
    const heard_case CASES[] = {
        {"racing", 1, 1, 0, true},
        {"paused", 0, 1, 0, false},
        {"no volume set", 1, 0, 0, false},
        {"far away", 1, 1, 1e6f, false},
    };
    for (const heard_case& c : CASES) {
        SCOPED_TRACE(c.name);
        int i = add_playing("@crowd.raw");
        set_script_sound_vol(i, c.volume);
        set_script_sound_pos(i, c.distance, 0, 0);
        update_engine_sounds(c.master);
        render();
        EXPECT_EQ(!is_silent(render()), c.heard);
        free_script_sounds();
        // Lets the freed sound run out before the next case listens.
        render();
    }
    // A volume above 1 is heard as 1.
    std::string blocks[2];
    const float VOLUMES[2] = {1, 100};
    // Both rounds take the same steps from an emptied table, so the blocks can be compared byte
    // for byte.
    for (int k = 0; k < 2; k++) {
        int i = add_playing("@crowd.raw");
        set_script_sound_vol(i, VOLUMES[k]);
        update_engine_sounds(1);
        render();
        blocks[k] = render();
        free_script_sounds();
        render();
    }
    EXPECT_EQ(blocks[0], blocks[1]);
}

}  // namespace
