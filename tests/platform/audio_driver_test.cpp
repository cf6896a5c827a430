// The audio drivers: the choice between them, the decibel table, the
// buffers' writes, and what the device drivers send to SDL's disk output.
#include "platform/korl_audio.h"
#include "platform/korl_audio_local.h"
#include "platform/korl_dsound_local.h"
#include "platform/korl_log.h"
#include "platform/korl_time.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each test names its SDL audio back end and options before a driver opens
// (SDL reads them when its audio starts), logs to a file of its own, and
// closes whatever it opened, which also stops SDL's audio.
struct audio_fixture : ::testing::Test {
    // The open driver, kept here rather than in each test so that TearDown still closes it when an
    // ASSERT leaves a test early. It is null whenever nothing is open.
    korl_audio* audio = nullptr;
    std::string folder, log_path;

    // The folder is named after the running test, so logs of different tests do not mix.
    // use_options comes last because it needs log_path.
    void SetUp() override {
        folder = make_test_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        log_path = folder + "log.txt";
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        use_options(nullptr);
    }
    // The driver is closed while the log settings still stand, since closing writes log lines of
    // its own. The log is reset only after the variables are gone, so the next test starts without
    // them.
    void TearDown() override {
        close();
        unsetenv("KORL_OPTIONS");
        unsetenv("KORL_LOGFILE");
        korl_reset_log_for_test();
    }
    // Options are read afresh after the log restarts, into a new log file.
    void use_options(const char* options) {
        // Null removes the variable, while an empty string leaves it set but empty; the driver
        // tests use both.
        if (options)
            setenv("KORL_OPTIONS", options, 1);
        else
            unsetenv("KORL_OPTIONS");
        setenv("KORL_LOGFILE", log_path.c_str(), 1);
        korl_reset_log_for_test();
    }
    // Clearing the pointer makes a second call harmless, so a test may close in its loop and
    // TearDown can still call this.
    void close() {
        if (audio)
            korl_close_audio(audio);
        audio = nullptr;
    }
    std::string read_log() { return read_whole_file(log_path); }
};

}  // namespace

// Each halving of the value takes about 602 off: 0x4000 gives -602 and 0x2000 gives -1204. Zero
// and negative values get the floor of -10000, and 0x8000, one above the largest value, is held at
// 0.
TEST(audio_db, linear_values_become_hundredths_of_a_decibel) {
    struct db_case { int linear, expect; };
    const db_case CASES[] = {
        {0x7fff, 0}, {0x4000, -602}, {0x2000, -1204}, {1, -9876}, {0, -10000},
        {-1, -10000}, {0x8000, 0}, {0x3fff, -603}, {0x7ffe, 0},
    };
    for (const db_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.linear));
        EXPECT_EQ(get_db_value(c.linear), c.expect);
    }
}

TEST_F(audio_fixture, options_choose_the_driver) {
    struct choice_case { const char* options; const char* driver; };
    // With both drivers allowed dsnd wins, and waveout is used only once dsnd is turned off. "no"
    // turns a driver off just as "off" does. With both off the open fails, which a null driver
    // name stands for here.
    const choice_case CASES[] = {
        {"", "dsnd"},
        {"[dsnd:off]", "waveout"},
        {"[waveout:off]", "dsnd"},
        {"[dsnd:no][waveout:no]", nullptr},
    };
    for (const choice_case& c : CASES) {
        SCOPED_TRACE(c.options);
        use_options(c.options);
        audio = korl_open_audio(nullptr);
        EXPECT_EQ(audio != nullptr, c.driver != nullptr);
        // EXPECT_STREQ accepts two null pointers as equal, so the case without a driver needs no
        // branch of its own.
        EXPECT_STREQ(korl_get_audio_driver_name(), c.driver);
        close();
        EXPECT_EQ(korl_get_audio_driver_name(), nullptr);
    }
}

TEST_F(audio_fixture, a_second_open_keeps_the_open_driver) {
    struct second_case { const char* options; const char* driver; };
    const second_case CASES[] = {
        {"", "dsnd"},
        {"[dsnd:off]", "waveout"},
    };
    for (const second_case& c : CASES) {
        SCOPED_TRACE(c.driver);
        use_options(c.options);
        audio = korl_open_audio(nullptr);
        ASSERT_NE(audio, nullptr);
        // Only one driver can be open at a time. A refused open must return null and leave the
        // first one's name and sounds as they were, which the rest of the loop checks. The results
        // are not stored in audio, so the fixture still holds the driver it has to close.
        EXPECT_EQ(korl_open_audio(nullptr), nullptr);
        EXPECT_EQ(korl_open_audio_readback(nullptr, 22050, 172), nullptr);
        EXPECT_STREQ(korl_get_audio_driver_name(), c.driver);
        std::vector<unsigned char> samples(100, 200);
        korl_sound* sound = korl_create_sound(audio, 100, samples.data(), 0);
        ASSERT_NE(sound, nullptr);   // the first driver still works
        EXPECT_EQ(korl_play_sound(sound), 1);
        korl_free_sound(sound);
        // Closed inside the loop, or the next case's open would be refused as a second one.
        close();
    }
    // The same rule with the readback driver opened first. TearDown closes this one.
    audio = korl_open_audio_readback(nullptr, 22050, 172);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(korl_open_audio(nullptr), nullptr);
    EXPECT_STREQ(korl_get_audio_driver_name(), "readback");
    EXPECT_NE(korl_render_audio(audio), nullptr);
}

TEST_F(audio_fixture, mixahead_is_counted_in_fragments_of_a_64th_second) {
    struct mixahead_case { const char* options; const char* logged; };
    // A fragment lasts 1000 / 64 = 15.625 ms and the log shows whole milliseconds: 8 fragments are
    // 125, 1 is 15.625 cut to 15, and 32 are 500.
    const mixahead_case CASES[] = {
        {"[dsnd:off]", "Waveout mixahead: 125\n"},                         // 8 fragments
        {"[dsnd:off][sound-mixahead:1]", "Waveout mixahead: 15\n"},        // at least 1
        {"[dsnd:off][sound-mixahead:10000]", "Waveout mixahead: 500\n"},   // at most 32
    };
    for (const mixahead_case& c : CASES) {
        SCOPED_TRACE(c.options);
        use_options(c.options);
        audio = korl_open_audio(nullptr);
        ASSERT_NE(audio, nullptr);
        // Closed before the log is read, because two of the lines looked for below are written
        // while closing.
        close();
        std::string log = read_log();
        EXPECT_NE(log.find("Opening waveOut audio...\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Waveout rate: 22050\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Waveout channels: 16\n"), std::string::npos) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find("Audio opened!\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Closing audio\n"), std::string::npos) << log;
        EXPECT_NE(log.find("Audio thread end\n"), std::string::npos) << log;
    }
}

TEST_F(audio_fixture, no_usable_device_opens_nothing) {
    // SDL finds no back end of this name, so its audio cannot start. No options are set, so the
    // log lines below also show that the open went on as far as waveOut before it gave up.
    setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
    audio = korl_open_audio(nullptr);
    EXPECT_EQ(audio, nullptr);
    EXPECT_EQ(korl_get_audio_driver_name(), nullptr);
    std::string log = read_log();
    EXPECT_NE(log.find("Opening waveOut audio...\n"), std::string::npos) << log;
    EXPECT_NE(log.find("No audio device\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("Audio opened!\n"), std::string::npos) << log;
    // without a driver the sound calls fail instead of crashing
    EXPECT_EQ(korl_create_sound(audio, 10, nullptr, 0), nullptr);
    EXPECT_EQ(korl_update_audio(audio), 0);
    // and a later open with a device works
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The failed open must leave nothing behind that would make this one count as a second open.
    audio = korl_open_audio(nullptr);
    EXPECT_NE(audio, nullptr);
}

// ALSA with a card that does not exist prints its complaints on standard
// error itself; none of them gets through, and standard error works again after.
TEST_F(audio_fixture, a_device_that_will_not_open_says_nothing_on_standard_error) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "hw:97,0", 1);
    const std::string captured = folder + "stderr.txt";
    // Flushed before the switch, so text already buffered goes to the real standard error and not
    // into the captured file.
    fflush(stderr);
    // A duplicate of the real descriptor, needed to put it back after the test.
    int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    FILE* file = fopen(captured.c_str(), "w");
    ASSERT_NE(file, nullptr);
    // The switch is made on the descriptor, not on the stream, so output that a library writes to
    // descriptor 2 directly is captured too.
    dup2(fileno(file), STDERR_FILENO);
    audio = korl_open_audio(nullptr);
    // This line has to reach the captured file. If the driver had muted standard error for the
    // open and not restored it, the file would be empty.
    fputs("after\n", stderr);
    // Flushed while descriptor 2 still leads to the file; later the text would go to the real
    // standard error. The call after the restore is written ::close because plain close would be
    // the fixture's own method.
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    ::close(saved);
    fclose(file);
    unsetenv("AUDIODEV");
    EXPECT_EQ(audio, nullptr);
    EXPECT_EQ(read_whole_file(captured), "after\n");
    EXPECT_NE(read_log().find("Can't open waveOut\n"), std::string::npos) << read_log();
}

TEST_F(audio_fixture, readback_refuses_a_format_it_cannot_mix) {
    struct format_case { int rate, frames; };
    // A rate of zero, a frame count of zero and a negative rate. Each refusal must also leave no
    // driver name behind, so nothing needs closing between the cases.
    const format_case CASES[] = {{0, 172}, {22050, 0}, {-5, 10}};
    for (const format_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.frames));
        EXPECT_EQ(korl_open_audio_readback(nullptr, c.rate, c.frames), nullptr);
        EXPECT_EQ(korl_get_audio_driver_name(), nullptr);
    }
}

// The buffers' data copy and the buffer itself take the same ring write.
TEST_F(audio_fixture, dsound_write_wraps_at_the_end_of_the_buffer) {
    audio = korl_open_audio(nullptr);
    ASSERT_STREQ(korl_get_audio_driver_name(), "dsnd");
    struct write_case { const char* name; int offset, length, result; };
    // In the first case bytes 100 to 103 land at 6 to 9 and bytes 104 to 109 wrap round to 0 to 5,
    // so the whole buffer is replaced. The last two cases are refused: 11 bytes do not fit in 10,
    // and offset 10 is one past the last valid one.
    const write_case CASES[] = {
        {"10 bytes at length - 4", 6, 10, 1},
        {"3 bytes inside", 2, 3, 1},
        {"more than the buffer", 0, 11, 0},
        {"offset past the end", 10, 1, 0},
    };
    for (const write_case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> start(10, 0), source(c.length);
        for (int i = 0; i < c.length; i++)
            source[i] = (unsigned char)(100 + i);
        // A refused write must change nothing, so the expectation then stays all zeros.
        std::vector<unsigned char> expect = start;
        if (c.result)
            for (int i = 0; i < c.length; i++)
                expect[(c.offset + i) % 10] = source[i];
        korl_sound* sound = korl_create_sound(audio, 10, start.data(), 0);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(korl_write_sound(sound, c.length, source.data(), c.offset), c.result);
        // The cast holds because the driver was asserted to be dsnd above.
        dsound_sound* s = (dsound_sound*)sound;
        EXPECT_EQ(std::vector<unsigned char>(s->data->samples, s->data->samples + 10), expect);
        unsigned char *region1, *region2;
        int length1, length2;
        // Locking all 10 bytes from offset 0 does not cross the end, so the first region alone
        // must hold the whole buffer; a shorter one would fail the comparison.
        ASSERT_EQ(ds_lock_buffer(s->buffer, 0, 10, &region1, &length1, &region2, &length2), 1);
        EXPECT_EQ(std::vector<unsigned char>(region1, region1 + length1), expect);
        ds_unlock_buffer(s->buffer);
        korl_free_sound(sound);
    }
}

namespace {

// Reads SDL's disk output as it grows, keeping the frames that are not
// silent: where the device ran dry, silence stands between the frames of
// the sound.
struct disk_output {
    std::string            path;
    int                    bytes_per_value;   // 1: unsigned 8-bit, 2: signed 16-bit
    // The value a silent channel has: 128 for unsigned 8-bit, 0 for signed 16-bit.
    int                    silent;
    size_t                 read = 0;          // bytes taken so far
    std::vector<std::array<int, 2>> frames;

    // Opens the file anew on each call and goes on from the bytes already taken. A file that does
    // not exist yet simply yields nothing, and a later call tries again.
    void read_more() {
        std::ifstream in(path, std::ios::binary);
        in.seekg((std::streamoff)read);
        std::vector<char> chunk(1 << 16);
        size_t frame_size = 2 * (size_t)bytes_per_value;
        // The last read usually comes up short and sets the fail state, but its bytes still count,
        // hence the test of gcount.
        while (in.read(chunk.data(), (std::streamsize)(chunk.size() - chunk.size() % frame_size)) || in.gcount() > 0) {
            // Rounded down to whole frames: with 4-byte frames, 10 bytes give 8, and the 2 left
            // over are read again next time because read advances by 8 only.
            size_t got = (size_t)in.gcount() / frame_size * frame_size;
            for (size_t at = 0; at < got; at += frame_size) {
                std::array<int, 2> frame;
                for (int c = 0; c < 2; c++) {
                    const unsigned char* p = (const unsigned char*)chunk.data() + at + c * bytes_per_value;
                    // The low byte comes first, and the cast restores the sign: bytes 0x00 0xE4
                    // make 0xE400, which is -7168.
                    frame[c] = bytes_per_value == 1 ? p[0] : (int)(int16_t)(p[0] | p[1] << 8);
                }
                // A frame is dropped only when both sides are silent; a sound panned to one side
                // keeps its frames.
                if (frame[0] != silent || frame[1] != silent)
                    frames.push_back(frame);
            }
            read += got;
            if (got < (size_t)in.gcount())
                break;   // a partial frame: read it with the rest next time
        }
    }
    // The part has to appear as one unbroken run, so a lost, repeated or swapped frame makes the
    // search fail.
    bool contains(const std::vector<std::array<int, 2>>& part) const {
        return std::search(frames.begin(), frames.end(), part.begin(), part.end()) != frames.end();
    }
};

// The 8-bit value the mixing thread is expected to send for one sample. The distance from the
// middle, less one, is scaled by level / 32 and cut to a whole number, alike on both sides of 128.
// At level 31, sample 100 is 28 below: 27 * 31 / 32 = 26, giving 102. Sample 160 is 32 above: 31 *
// 31 / 32 = 30, giving 158.
int mixed_value(int level, int sample) {
    int d = sample - 128;
    if (d == 0 || level == 0)
        return 128;
    int magnitude = ((d < 0 ? -d : d) - 1) * level / 32;
    return 128 + (d < 0 ? -magnitude : magnitude);
}

}  // namespace

// One sound, played once to one side, must reach the device whole. The
// buffers play every sample at its 16-bit value, unattenuated at a hard pan;
// the mixing thread sends the mixer's 8-bit bytes at level 31, which leave
// out the last sample.
TEST_F(audio_fixture, device_drivers_play_a_sound_into_the_disk_output) {
    // side is the index within a frame of the channel that carries the sound: 0 left, 1 right.
    struct disk_case { const char* name; const char* options; int pan; int side; };
    const disk_case CASES[] = {
        {"buffers, left", "", -0x7fff, 0},
        {"buffers, right", "", 0x7fff, 1},
        {"mixing thread, left", "[dsnd:off]", -0x8000, 0},
        {"mixing thread, right", "[dsnd:off]", 0x7fff, 1},
    };
    // One sample below the middle, then 160 up to 222. None is 128 or mixes down to it, so no
    // expected frame is wholly silent and dropped by the reader.
    std::vector<unsigned char> samples(64);
    samples[0] = 100;
    for (int i = 1; i < 64; i++)
        samples[i] = (unsigned char)(159 + i);
    for (const disk_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // A file for each case, so frames from an earlier case cannot satisfy this one.
        std::string output = folder + std::to_string(&c - CASES) + ".raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);
        use_options(c.options);
        audio = korl_open_audio(nullptr);
        ASSERT_NE(audio, nullptr);
        bool buffers = std::string(korl_get_audio_driver_name()) == "dsnd";

        std::vector<std::array<int, 2>> expect;
        for (int i = 0; i < (buffers ? 64 : 63); i++) {
            // Sample 100 becomes (100 - 128) * 256 = -7168 in the buffers, and 102 from the mixing
            // thread.
            int value = buffers ? (samples[i] - 128) * 256 : mixed_value(31, samples[i]);
            int quiet = buffers ? 0 : 128;
            expect.push_back(c.side ? std::array<int, 2>{quiet, value} : std::array<int, 2>{value, quiet});
        }
        korl_sound* sound = korl_create_sound(audio, 64, samples.data(), 0);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(korl_set_sound_volume(sound, 0x7fff), 1);
        EXPECT_EQ(korl_set_sound_pan(sound, c.pan), 1);
        EXPECT_EQ(korl_play_sound(sound), 1);
        disk_output disk = {output, buffers ? 2 : 1, buffers ? 0 : 128, 0, {}};
        bool found = false;
        // The device writes on its own time, so the file is polled, up to 250 times, until the
        // sound has arrived whole.
        for (int tries = 0; tries < 250 && !found; tries++) {
            korl_sleep(0, 20000);
            disk.read_more();
            found = disk.contains(expect);
        }
        EXPECT_TRUE(found);
        korl_free_sound(sound);
        close();
    }
    // The fixture does not clear these two, so they are removed here to keep them from later
    // tests.
    unsetenv("SDL_DISKAUDIOFILE");
    unsetenv("SDL_DISKAUDIODELAY");
}

// The game changes sounds while the mixing thread mixes them; under the
// sanitizers a record seen half-changed or freed shows up here.
TEST_F(audio_fixture, sound_calls_run_beside_the_mixing_thread) {
    use_options("[dsnd:off][sound-mixahead:1][sound-channels:2]");
    audio = korl_open_audio(nullptr);
    ASSERT_STREQ(korl_get_audio_driver_name(), "waveout");
    std::vector<unsigned char> samples(500);
    for (int i = 0; i < 500; i++)
        samples[i] = (unsigned char)(i * 7);
    korl_sound* base = korl_create_sound(audio, 500, samples.data(), 0);
    ASSERT_NE(base, nullptr);
    // The base loops so that it does not run out while it is being written to and cloned.
    korl_set_sound_loop(base, 1);
    for (int round = 0; round < 200; round++) {
        korl_sound* clone = korl_clone_sound(base);
        ASSERT_NE(clone, nullptr);
        // The settings sweep with the round: volume from 0 to 29850, pan from -32768 to 26932,
        // rate from 8000 to 27900.
        EXPECT_EQ(korl_set_sound_volume(clone, round * 150), 1);
        EXPECT_EQ(korl_set_sound_pan(clone, round * 300 - 0x8000), 1);
        EXPECT_EQ(korl_set_sound_rate(clone, 8000 + round * 100), 1);
        EXPECT_EQ(korl_play_sound(clone), 1);
        EXPECT_EQ(korl_play_sound(base), 1);
        // Rewrites part of a sound that may be mixing at that moment. The last round ends at 199 +
        // 40 = 239, within the 500 bytes.
        EXPECT_EQ(korl_write_sound(base, 40, samples.data(), round), 1);
        int position = korl_get_sound_position(clone);
        EXPECT_TRUE(position >= 0 && position < 500) << position;
        // Every third round skips the stop, so the clone is freed without having been stopped
        // first.
        if (round % 3)
            korl_stop_sound(clone);
        // A pause now and then gives the mixing thread time to run between the calls.
        if (round % 10 == 0)
            korl_sleep(0, 2000);
        korl_free_sound(clone);
    }
    // Freed without a stop although it loops, and before TearDown closes the driver.
    korl_free_sound(base);
}

// Only a sound made for variable-rate playback takes a rate later; 0 gives
// its own rate back, and the buffers refuse rates they cannot step.
TEST_F(audio_fixture, dsound_rate_changes_need_a_variable_rate_sound) {
    audio = korl_open_audio(nullptr);
    ASSERT_STREQ(korl_get_audio_driver_name(), "dsnd");
    struct rate_case { const char* name; int made_at, set_to, result; };
    // made_at is the rate given at creation, where 0 asks for a variable-rate sound. A sound made
    // at 22050 refuses even 11025, a rate the variable one accepts.
    const rate_case CASES[] = {
        {"variable, 11025", 0, 11025, 1},
        {"variable, back to its own", 0, 0, 1},
        {"variable, too slow", 0, 50, 0},
        {"made at 22050", 22050, 11025, 0},
    };
    std::vector<unsigned char> samples(100, 200);
    for (const rate_case& c : CASES) {
        SCOPED_TRACE(c.name);
        korl_sound* sound = korl_create_sound(audio, 100, samples.data(), c.made_at);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(korl_set_sound_rate(sound, c.set_to), c.result);
        korl_free_sound(sound);
    }
    // Creation has limits of its own: a sound without any bytes is refused, and so is a fixed rate
    // as low as 10.
    EXPECT_EQ(korl_create_sound(audio, 0, samples.data(), 0), nullptr);
    EXPECT_EQ(korl_create_sound(audio, 100, samples.data(), 10), nullptr);
}
