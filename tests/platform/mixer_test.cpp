// The software mixer, on small blocks made here and through the read-back
// driver, whose output is the mix byte for byte.
#include "platform/korl_audio.h"
#include "platform/korl_audio_local.h"
#include "platform/korl_log.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// What a sample byte adds at a level, worked out here from the rule: the
// distance from 128, less one, scaled by level / 32 toward zero.
int expected_contribution(int level, int sample) {
    int d = sample - 128;
    if (d == 0 || level == 0)
        return 0;
    int magnitude = ((d < 0 ? -d : d) - 1) * level / 32;
    return d < 0 ? -magnitude : magnitude;
}

// A mixer block of its own, for the cases the read-back driver (always
// stereo) cannot show.
struct test_mixer {
    mixer_block          block;
    std::vector<int32_t> left, right;
    std::vector<uint8_t> output;

    test_mixer(int stereo, int frames, int voices) : left(frames), right(frames), output(frames * (stereo ? 2 : 1)) {
        block.output = output.data();
        block.left = left.data();
        block.right = right.data();
        block.voice_limit = voices;
        block.stereo = stereo;
        block.output_rate = 22050;
        block.frames = frames;
        block.sixteen_bit = 0;
    }
    const std::vector<uint8_t>& mix() {
        mix_block(&block);
        return output;
    }
};

mixer_sound* as_mixer(korl_sound* sound) {
    return (mixer_sound*)sound;
}

// A volume that gives the level on the one channel of a mono mixer.
int volume_for_mono_level(int level) {
    return level * 1025;
}

struct readback_fixture : ::testing::Test {
    korl_audio* audio = nullptr;

    void open(const char* options, int frames) {
        if (options)
            setenv("KORL_OPTIONS", options, 1);
        else
            unsetenv("KORL_OPTIONS");
        korl_reset_log_for_test();
        audio = korl_open_audio_readback(nullptr, 22050, frames);
        ASSERT_NE(audio, nullptr);
    }
    void TearDown() override {
        if (audio)
            korl_close_audio(audio);
        unsetenv("KORL_OPTIONS");
        korl_reset_log_for_test();
    }
};

}  // namespace

TEST(mixer, volume_rows_follow_the_level_rule) {
    struct row_case { int level, sample, expect; };
    const row_case CASES[] = {
        {31, 255, 122}, {31, 0, -123}, {15, 255, 59}, {31, 128, 0}, {20, 128, 0},
        {1, 160, 0}, {1, 96, 0}, {1, 161, 1}, {1, 95, -1}, {0, 255, 0}, {0, 0, 0},
    };
    for (const row_case& c : CASES) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", sample " + std::to_string(c.sample));
        EXPECT_EQ(get_mixer_contribution(c.level, c.sample), c.expect);
    }
    for (int level = 0; level < MIXER_LEVELS; level++)
        for (int sample = 0; sample < 256; sample++)
            ASSERT_EQ(get_mixer_contribution(level, sample), expected_contribution(level, sample)) << level << " " << sample;
}

// A looping all-255 sound at full volume. It never crosses 128, so from
// silence it first walks unheard to the end of its 32 samples (31 frames at
// a step of one) and then plays from its start.
TEST_F(readback_fixture, volume_and_pan_give_levels_per_side) {
    struct pan_case { const char* name; const char* options; int pan; int left, right; };
    const pan_case CASES[] = {
        {"centred", nullptr, 0, 187, 187},
        {"hard left", nullptr, -0x8000, 250, 128},
        {"hard right", nullptr, 0x7fff, 128, 250},
        {"centred with one voice", "[sound-channels:1]", 0, 187, 128},
    };
    for (const pan_case& c : CASES) {
        SCOPED_TRACE(c.name);
        open(c.options, 64);
        std::vector<unsigned char> samples(32, 255);
        korl_sound* sound = korl_create_sound(audio, 32, samples.data(), 0);
        ASSERT_NE(sound, nullptr);
        korl_set_sound_loop(sound, 1);
        korl_set_sound_volume(sound, 0x7fff);
        korl_set_sound_pan(sound, c.pan);
        korl_play_sound(sound);
        for (int b = 0; b < 2; b++) {
            const unsigned char* block = korl_render_audio(audio);
            ASSERT_NE(block, nullptr);
            for (int i = 0; i < 64; i++) {
                bool walking = b == 0 && i < 31;
                ASSERT_EQ(block[2 * i], walking ? 128 : c.left) << "block " << b << ", frame " << i;
                ASSERT_EQ(block[2 * i + 1], walking ? 128 : c.right) << "block " << b << ", frame " << i;
            }
        }
        korl_free_sound(sound);
        korl_close_audio(audio);
        audio = nullptr;
    }
}

// At a step of one sample the last sample of the data is never played: a
// 100-byte loop plays 99 samples per pass. The first pass is the unheard
// walk from silence to a crossing, which this sound only meets at its end.
TEST_F(readback_fixture, looping_sound_plays_all_but_its_last_sample) {
    open(nullptr, 250);
    std::vector<unsigned char> samples(100);
    for (int i = 0; i < 100; i++)
        samples[i] = (unsigned char)(130 + i);   // never crosses 128
    korl_sound* sound = korl_create_sound(audio, 100, samples.data(), 0);
    korl_set_sound_loop(sound, 1);
    korl_set_sound_pan(sound, -0x8000);
    korl_play_sound(sound);
    EXPECT_EQ(korl_get_sound_position(sound), 0);   // a restart is pending
    int index = -99;   // below 0: still walking
    for (int b = 0; b < 2; b++) {
        const unsigned char* block = korl_render_audio(audio);
        for (int i = 0; i < 250; i++) {
            int expect = index < 0 ? 128 : 128 + expected_contribution(31, samples[index]);
            ASSERT_EQ(block[2 * i], expect) << "block " << b << ", frame " << i;
            ASSERT_EQ(block[2 * i + 1], 128) << "block " << b << ", frame " << i;
            if (++index == 99)
                index = 0;
        }
        EXPECT_EQ(korl_get_sound_position(sound), b == 0 ? 52 : 5);
    }
    korl_free_sound(sound);
}

TEST_F(readback_fixture, rate_at_creation_resamples_to_the_output_rate) {
    struct rate_case { const char* name; int rate; std::vector<unsigned char> in, out; };
    const rate_case CASES[] = {
        {"half the output rate", 11025, {10, 20, 30}, {10, 10, 20, 20, 30, 30}},
        {"twice the output rate", 44100, {10, 20, 30, 40, 50}, {10, 30}},
        {"the output rate", 22050, {10, 20, 30}, {10, 20, 30}},
        {"two thirds of it", 14700, {10, 20, 30, 40}, {10, 10, 20, 30, 30, 40}},
        {"rate 0: kept for later", 0, {10, 20, 30}, {10, 20, 30}},
    };
    open(nullptr, 16);
    for (const rate_case& c : CASES) {
        SCOPED_TRACE(c.name);
        korl_sound* sound = korl_create_sound(audio, (int)c.in.size(), c.in.data(), c.rate);
        ASSERT_NE(sound, nullptr);
        sound_data* data = as_mixer(sound)->data;
        EXPECT_EQ(std::vector<unsigned char>(data->samples, data->samples + data->length), c.out);
        EXPECT_EQ(as_mixer(sound)->play_rate, 22050);
        korl_free_sound(sound);
    }
}

// Writing is a ring: byte i of the source lands at (offset + i) mod the
// length, so with more bytes than the sound holds only the last ones stay.
TEST_F(readback_fixture, write_wraps_at_the_end_of_the_samples) {
    struct write_case { const char* name; int offset, length; };
    const write_case CASES[] = {
        {"10 bytes at length - 4", 6, 10},
        {"3 bytes inside", 2, 3},
        {"up to the end exactly", 7, 3},
        {"13 bytes: the last 10 stay", 2, 13},
        {"25 bytes from offset 9", 9, 25},
    };
    open(nullptr, 16);
    for (const write_case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> start(10, 0), source(c.length);
        for (int i = 0; i < c.length; i++)
            source[i] = (unsigned char)(100 + i);
        std::vector<unsigned char> expect = start;
        for (int i = 0; i < c.length; i++)
            expect[(c.offset + i) % 10] = source[i];
        korl_sound* sound = korl_create_sound(audio, 10, start.data(), 0);
        EXPECT_EQ(korl_write_sound(sound, c.length, source.data(), c.offset), 1);
        sound_data* data = as_mixer(sound)->data;
        EXPECT_EQ(std::vector<unsigned char>(data->samples, data->samples + 10), expect);
        korl_free_sound(sound);
    }
}

TEST(mixer, clones_share_the_samples_and_play_on_their_own) {
    test_mixer m(0, 8, 16);
    std::vector<unsigned char> samples(20, 200);
    korl_sound* sound = create_mixer_sound(&m.block, 20, samples.data(), 0);
    set_mixer_sound_loop(sound, 1);
    play_mixer_sound(sound);
    korl_sound* clone = clone_mixer_sound(sound);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(as_mixer(clone)->data, as_mixer(sound)->data);
    EXPECT_EQ(as_mixer(clone)->data->references, 2);
    EXPECT_FALSE(as_mixer(clone)->flags & MIXER_PLAYING);
    EXPECT_TRUE(as_mixer(clone)->flags & MIXER_LOOP);
    unsigned char byte = 60;
    write_mixer_sound(clone, 1, &byte, 3);
    EXPECT_EQ(as_mixer(sound)->data->samples[3], 60);
    free_mixer_sound(sound);
    EXPECT_EQ(as_mixer(clone)->data->references, 1);
    m.mix();   // the freed sound is out of the lists
    free_mixer_sound(clone);
}

// Inaudible entries (past the voice limit, or at level 0) add nothing but
// keep moving, so they are in place when they are heard again.
TEST(mixer, inaudible_entries_still_advance) {
    struct quiet_case { const char* name; int voices; int quiet_volume; };
    const quiet_case CASES[] = {
        {"past the voice limit", 1, volume_for_mono_level(10)},
        {"at volume 0", 16, 0},
    };
    for (const quiet_case& c : CASES) {
        SCOPED_TRACE(c.name);
        test_mixer m(0, 64, c.voices);
        std::vector<unsigned char> loud_samples(1000, 200), quiet_samples(1000, 255);
        korl_sound* loud = create_mixer_sound(&m.block, 1000, loud_samples.data(), 0);
        korl_sound* quiet = create_mixer_sound(&m.block, 1000, quiet_samples.data(), 0);
        set_mixer_sound_volume(loud, volume_for_mono_level(20));
        set_mixer_sound_volume(quiet, c.quiet_volume);
        EXPECT_EQ(as_mixer(loud)->left.level, 20);
        EXPECT_EQ(as_mixer(quiet)->left.level, c.quiet_volume ? 10 : 0);
        for (korl_sound* s : {quiet, loud}) {
            set_mixer_sound_loop(s, 1);
            play_mixer_sound(s);
        }
        m.mix();   // neither crosses 128: the walk takes the block, then both start at 0
        for (int b = 1; b <= 2; b++) {
            const std::vector<uint8_t>& out = m.mix();
            for (int i = 0; i < 64; i++)
                ASSERT_EQ(out[i], 128 + expected_contribution(20, 200)) << "block " << b << ", frame " << i;
            EXPECT_EQ(get_mixer_sound_position(quiet), 64 * b);
            EXPECT_EQ(get_mixer_sound_position(loud), 64 * b);
        }
        free_mixer_sound(loud);
        free_mixer_sound(quiet);
    }
}

// The waveform is 10 samples above 128, then 10 below, twice.
static std::vector<unsigned char> make_square_wave(void) {
    std::vector<unsigned char> samples(40);
    for (int i = 0; i < 40; i++)
        samples[i] = (i / 10) % 2 ? 60 : 200;
    return samples;
}

// A stop, a level change or a restart of a sound being heard finishes the
// old waveform at the old level up to its next zero crossing. The first
// block is the walk from silence; after the second the sound is on a 200,
// two samples before the crossing.
TEST(mixer, changes_wait_for_the_next_zero_crossing) {
    enum change { STOP, QUIETER, RESTART };
    const int loud = 128 + expected_contribution(31, 200);
    struct crossing_case { const char* name; change what; std::vector<int> frames; bool playing; int position; };
    const crossing_case CASES[] = {
        {"stop", STOP, {loud, loud, 128, 128, 128, 128, 128, 128}, false, 0},
        {"lower level", QUIETER, std::vector<int>{loud, loud}, true, 16},
        {"play again", RESTART, std::vector<int>(8, loud), true, 6},
    };
    std::vector<unsigned char> samples = make_square_wave();
    for (const crossing_case& c : CASES) {
        SCOPED_TRACE(c.name);
        test_mixer m(0, 8, 16);
        korl_sound* sound = create_mixer_sound(&m.block, 40, samples.data(), 0);
        set_mixer_sound_loop(sound, 1);
        play_mixer_sound(sound);
        m.mix();
        m.mix();
        ASSERT_EQ(get_mixer_sound_position(sound), 8);
        if (c.what == STOP)
            stop_mixer_sound(sound);
        else if (c.what == QUIETER)
            set_mixer_sound_volume(sound, volume_for_mono_level(10));
        else
            play_mixer_sound(sound);
        std::vector<int> expect = c.frames;
        while (expect.size() < 8)
            expect.push_back(128 + expected_contribution(10, 60));
        const std::vector<uint8_t>& out = m.mix();
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), expect);
        EXPECT_EQ((as_mixer(sound)->flags & MIXER_PLAYING) != 0, c.playing);
        EXPECT_EQ(get_mixer_sound_position(sound), c.position);
        if (!c.playing) {
            EXPECT_EQ(as_mixer(sound)->left.next, nullptr);
        }
        free_mixer_sound(sound);
    }
}

// A sound played from silence walks unheard (level 0's row) to its first
// zero crossing and then starts from its first sample; a one-shot sound
// that reaches its end first is asked to stop and is never heard.
TEST(mixer, a_start_from_silence_walks_to_the_first_crossing) {
    const int high = 128 + expected_contribution(31, 200), low = 128 + expected_contribution(31, 60);
    struct start_case { const char* name; std::vector<unsigned char> samples; int loop; std::vector<int> frames; bool playing; int position; };
    const start_case CASES[] = {
        {"crossing after three", {200, 200, 200, 60, 60, 60, 60, 60, 60, 60}, 1,
         {128, 128, 128, high, high, high, low, low}, true, 5},
        {"no crossing, no loop", std::vector<unsigned char>(6, 200), 0, std::vector<int>(8, 128), false, 0},
    };
    for (const start_case& c : CASES) {
        SCOPED_TRACE(c.name);
        test_mixer m(0, 8, 16);
        korl_sound* sound = create_mixer_sound(&m.block, (int)c.samples.size(), c.samples.data(), 0);
        set_mixer_sound_loop(sound, c.loop);
        play_mixer_sound(sound);
        const std::vector<uint8_t>& out = m.mix();
        EXPECT_EQ(std::vector<int>(out.begin(), out.end()), c.frames);
        EXPECT_EQ((as_mixer(sound)->flags & MIXER_PLAYING) != 0, c.playing);
        EXPECT_EQ(get_mixer_sound_position(sound), c.position);
        free_mixer_sound(sound);
    }
}

// It plays all but its last sample and is silent for the rest of the
// block, which unlinks it. The walk from silence ends at the crossing after
// the first sample, so the sound is one frame late.
TEST(mixer, sound_without_loop_ends_in_mid_block) {
    test_mixer m(0, 16, 16);
    std::vector<unsigned char> samples(10);
    samples[0] = 100;
    for (int i = 1; i < 10; i++)
        samples[i] = (unsigned char)(140 + 10 * i);
    korl_sound* sound = create_mixer_sound(&m.block, 10, samples.data(), 0);
    play_mixer_sound(sound);
    const std::vector<uint8_t>& out = m.mix();
    for (int i = 0; i < 16; i++) {
        int expect = i >= 1 && i <= 9 ? 128 + expected_contribution(31, samples[i - 1]) : 128;
        EXPECT_EQ(out[i], expect) << "frame " << i;
    }
    EXPECT_FALSE(as_mixer(sound)->flags & MIXER_PLAYING);
    const std::vector<uint8_t>& after = m.mix();
    EXPECT_EQ(after, std::vector<uint8_t>(16, 128));
    free_mixer_sound(sound);
}

// Steps in fixed point. The fraction of a half step is a hair under half a
// sample, so the first sample sounds three times; at a step of two the data
// counts as ended once a step would reach its last sample.
TEST(mixer, play_rate_steps_the_position) {
    struct step_case { const char* name; int rate; std::vector<int> indexes; };
    const step_case CASES[] = {
        {"half the output rate", 11025, {0, 0, 0, 1, 1, 2, 2, 3}},
        {"twice the output rate", 44100, {0, 2, 4, 6, 8, 0, 2, 4}},
    };
    std::vector<unsigned char> samples = {100, 60, 30, 10, 40, 90, 120, 127, 110, 100, 80, 60};   // all below 128
    for (const step_case& c : CASES) {
        SCOPED_TRACE(c.name);
        test_mixer m(0, 8, 16);
        korl_sound* sound = create_mixer_sound(&m.block, 12, samples.data(), 0);
        set_mixer_sound_loop(sound, 1);
        play_mixer_sound(sound);
        m.mix();   // the walk from silence, which leaves the sound at its start
        set_mixer_sound_rate(sound, c.rate);
        const std::vector<uint8_t>& out = m.mix();
        for (int i = 0; i < 8; i++)
            EXPECT_EQ(out[i], 128 + expected_contribution(31, samples[c.indexes[i]])) << "frame " << i;
        free_mixer_sound(sound);
    }
}

// Sounds that would divide by zero, overflow or never finish a block.
TEST(mixer, degenerate_sounds_neither_crash_nor_hang) {
    test_mixer m(1, 64, 16);
    std::vector<unsigned char> one = {255};
    EXPECT_EQ(create_mixer_sound(&m.block, 0, one.data(), 0), nullptr);
    EXPECT_EQ(create_mixer_sound(&m.block, 1, one.data(), 44100), nullptr);   // nothing left after resampling

    korl_sound* single = create_mixer_sound(&m.block, 1, one.data(), 0);
    ASSERT_NE(single, nullptr);
    set_mixer_sound_loop(single, 1);
    play_mixer_sound(single);
    m.mix();
    m.mix();
    EXPECT_EQ(get_mixer_sound_position(single), 0);
    free_mixer_sound(single);

    std::vector<unsigned char> samples(8, 200);
    korl_sound* stalled = create_mixer_sound(&m.block, 8, samples.data(), 0);
    set_mixer_sound_loop(stalled, 1);
    set_mixer_sound_rate(stalled, 0);   // clamped to the slowest rate
    EXPECT_EQ(as_mixer(stalled)->play_rate, 1);
    play_mixer_sound(stalled);
    m.mix();
    m.mix();
    set_mixer_sound_rate(stalled, 2000000);   // many samples per frame
    m.mix();
    free_mixer_sound(stalled);

    // length times output rate passes 2^32
    std::vector<unsigned char> many(200000, 150);
    korl_sound* longer = create_mixer_sound(&m.block, 200000, many.data(), 11025);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(as_mixer(longer)->data->length, 400000);
    set_mixer_sound_loop(longer, 1);
    play_mixer_sound(longer);
    m.mix();
    free_mixer_sound(longer);
}

TEST(mixer, sixteen_bit_output_clamps_to_127) {
    test_mixer m(0, 4, 16);
    std::vector<int16_t> output(4);
    m.block.output = output.data();
    m.block.sixteen_bit = 1;
    std::vector<unsigned char> high(50, 255), low(50, 0);
    korl_sound* a = create_mixer_sound(&m.block, 50, high.data(), 0);
    korl_sound* b = create_mixer_sound(&m.block, 50, high.data(), 0);
    korl_sound* c = create_mixer_sound(&m.block, 50, low.data(), 0);
    for (korl_sound* s : {a, b, c}) {
        set_mixer_sound_loop(s, 1);
        play_mixer_sound(s);
    }
    m.mix();   // the walk from silence
    m.mix();
    EXPECT_EQ(output[0], 121 * 256);   // 122 + 122 - 123
    stop_mixer_sound(c);
    m.mix();   // the low one never crosses 128: it is heard to the end of the block
    EXPECT_EQ(output[0], 121 * 256);
    m.mix();
    EXPECT_EQ(output[0], 127 * 256);
    for (korl_sound* s : {a, b, c})
        free_mixer_sound(s);
}
