// Engine sound synthesis: firings and the cells they pick, the pipe, the
// Doppler factor and placement, and whole frames through the read-back
// audio driver.
#include "render/engine_sound.h"

#include "core/run_state.h"
#include "data_fixtures.h"
#include "platform/korl_audio.h"
#include "render/engine_sound_local.h"
#include "render/view.h"
#include "rider_slot_fixture.h"
#include "sim/rider_setup.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <math.h>
#include <stdlib.h>
#include <memory>
#include <string.h>
#include <vector>

namespace {

// One firing period in phase units. The phase grows by rate / 44100 x 2^24 a sample, and a firing
// comes when it reaches this value.
const unsigned PERIOD = 1u << 24;

// A table of 2 rpm rows (1000, 2000) and 2 loads (0, 1) whose cells are 4
// cycles of 8 samples each; cell i holds the value i + 1 throughout.
struct test_table {
    float            samples[4][32];
    float            row_keys[2] = {1000, 2000};
    float            column_keys[2] = {0, 1};
    sound_table_cell cells[4];
    sound_table      table;

    // The table and its cells point into this object's own arrays, so a copy would still refer to
    // the original. Tests keep it as a local that outlives the sounds made from it.
    test_table() {
        for (int i = 0; i < 4; i++) {
            for (float& s : samples[i])
                s = (float)(i + 1);
            // Cells run row by row: cell 1 is 1000 rpm at load 1, cell 2 is 2000 rpm at load 0. A
            // sample's value therefore tells which cell it came from.
            cells[i] = {samples[i], 32, 4, nullptr, 0, row_keys[i / 2], column_keys[i % 2]};
        }
        table = {"test", 2, 2, row_keys, column_keys, cells};
    }
};

// A silent pipe, no modulation, one firing per revolution, minimum 100 rpm.
std::unique_ptr<engine_sound> make_sound(const sound_table* table) {
    // The record is filled by hand, not by a load, so the tests depend on no file or class rule.
    // What is not set here stays zero from make_unique, including the tap gains and the ring.
    std::unique_ptr<engine_sound> s = std::make_unique<engine_sound>();
    engine_sound_desc& d = s->description;
    d.table = table;
    d.firings_per_revolution = 1.0f;
    d.low_torque = 0.0f;
    d.high_torque = 1.0f;
    d.minimum_rpm = 100.0f;
    d.bias_count = 1;
    d.scale[0] = 1.0f;
    d.scale_count = 1;
    s->write_position = 100;
    s->previous_rpm = 1000.0f;
    s->firing_rate = 10.0f;
    // 10 firings a second: 10 / 44100 x 2^24 is 3804 when cut to a whole number, in step with the
    // rate above.
    s->phase_step = 3804;
    // The voices start on the first cell at weight 0, so the ring gets nothing from them until a
    // firing sets their weights.
    for (engine_voice& v : s->voices)
        v = {table->cells[0].samples, table->cells[0].count - 1, 0.0f, 0, 0};
    return s;
}

// One sample whose phase step completes a firing period, at engine speed rpm.
void fire_once(engine_sound* s, float rpm, float load) {
    // The phase is left one step short, so the single sample synthesised below fires exactly once.
    // The previous speed is set to the same rpm so that no ramp across the frame disturbs it.
    s->phase = PERIOD - s->phase_step;
    s->previous_rpm = rpm;
    synthesize_engine_sound(s, rpm, load, 1);
}

// Voices 0 and 1 are the lower and upper row at the lower load, 2 and 3 the same rows at the upper
// load. At 1250 rpm and load 0.5 the rows weigh 0.75 and 0.25, and halving gives 0.375 and 0.125.
// At or beyond the end rows both row picks meet on one row, and its weight goes to the upper
// voice.
TEST(engine_synthesis, firings_pick_the_cells_around_speed_and_load) {
    struct cell_case {
        const char* name;
        float       rpm, load;
        int         cells[4];
        float       weights[4];
    };
    const cell_case CASES[] = {
        {"below the first row, lightest load", 500, 0, {0, 0, 1, 1}, {0, 1, 0, 0}},
        {"above the last row, full load", 2500, 1, {3, 3, 3, 3}, {0, 0, 0, 1}},
        {"on the last key", 2000, 0.25f, {2, 2, 3, 3}, {0, 0.75f, 0, 0.25f}},
        {"between both", 1250, 0.5f, {0, 2, 1, 3}, {0.375f, 0.125f, 0.375f, 0.125f}},
        {"load past 1", 1500, 7, {1, 3, 1, 3}, {0, 0, 0.5f, 0.5f}},
    };
    test_table t;
    for (const cell_case& c : CASES) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<engine_sound> s = make_sound(&t.table);
        fire_once(s.get(), c.rpm, c.load);
        EXPECT_EQ(s->firing_count, 1u);
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(s->voices[i].samples, t.samples[c.cells[i]]);
            EXPECT_NEAR(s->voices[i].weight, c.weights[i], 1e-6f);
        }
    }
}

// The built-in table has a single row, so both row picks fall on it and voices 0 and 2 get no
// weight. Half load splits the sound evenly between the quiet and the loud cell.
TEST(engine_synthesis, built_in_table_at_half_load) {
    std::unique_ptr<engine_sound> s = std::make_unique<engine_sound>();
    load_engine_sound(s.get(), nullptr, nullptr);
    fire_once(s.get(), 3000, 0.5f);
    const sound_table* t = s->description.table;
    const float expected[4] = {0, 0.5f, 0, 0.5f};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(s->voices[i].weight, expected[i]) << i;
    EXPECT_EQ(s->voices[1].samples, t->cells[0].samples);
    EXPECT_EQ(s->voices[3].samples, t->cells[1].samples);
}

TEST(engine_synthesis, each_firing_plays_one_cycle_stretched_to_the_period) {
    test_table t;
    int remap[2] = {1, 3};
    t.cells[0].remap = remap;
    t.cells[0].remap_count = 2;
    std::unique_ptr<engine_sound> s = make_sound(&t.table);
    struct firing_case {
        unsigned remapped_cycle;   // cell 0: remap[(k + 1) mod 2]
        unsigned plain_cycle;      // cell 2: (k + 1) mod 4
    };
    // The firing number k starts at 0, so the first firing plays cycle 1, not 0. For the remapped
    // cell it takes remap[1] = 3, then remap[0] = 1, and so on in turn.
    const firing_case CASES[] = {{3, 1}, {1, 2}, {3, 3}, {1, 0}, {3, 1}};
    for (const firing_case& c : CASES) {
        SCOPED_TRACE(s->firing_count);
        fire_once(s.get(), 6000, 0);   // 100 firings a second; row 2 above the keys is row 1
        EXPECT_EQ(s->firing_rate, 100.0f);
        EXPECT_NEAR((double)s->phase_step, 100.0 / 44100 * PERIOD, 0.5);
        // above the last row at load 0, voice 1 plays cell 2; the remapped cell 0 comes in below 1000 rpm
        unsigned step = (unsigned)(100.0f / 44100 * 8 * 1024);
        // Positions count 1024ths of a sample. At 100 firings a second, 8 samples must last 441
        // output samples, a step of 100 / 44100 x 8192 = 18 when cut to a whole number.
        EXPECT_EQ(s->voices[1].step, step);
        EXPECT_EQ(s->voices[1].position, c.plain_cycle * 8 * 1024);
    }
    // A new record sets the firing count back to 0, so the same list of cases applies from its
    // start.
    s = make_sound(&t.table);
    for (const firing_case& c : CASES) {
        SCOPED_TRACE(s->firing_count);
        fire_once(s.get(), 600, 0);   // below the first row: cell 0
        EXPECT_EQ(s->voices[1].samples, t.samples[0]);
        EXPECT_EQ(s->voices[1].position, c.remapped_cycle * 8 * 1024);
    }
}

// Two biases and three scales repeat together after six firings, so the six cases cover each
// pairing. Firing 1 gives (3000 - 2900) x 2 = 200 rpm, firing 4 gives (3000 + 100) x 2 = 6200.
TEST(engine_synthesis, firing_speeds_follow_bias_scale_and_the_minimum) {
    test_table t;
    std::unique_ptr<engine_sound> s = make_sound(&t.table);
    engine_sound_desc& d = s->description;
    d.bias[0] = 100;
    d.bias[1] = -2900;
    d.bias_count = 2;
    d.scale[0] = 1;
    d.scale[1] = 2;
    d.scale[2] = 0.5f;
    d.scale_count = 3;
    d.minimum_rpm = 600;
    d.firings_per_revolution = 0.5f;
    // rpm 3000 every frame: (3000 + bias[k mod 2]) x scale[k mod 3], at least 600
    const float RPM[] = {3100, 200, 1550, 100, 3100 * 2, 100 * 0.5f};
    for (float rpm : RPM) {
        SCOPED_TRACE(rpm);
        fire_once(s.get(), 3000, 0);
        float expected = rpm < 600 ? 600 : rpm;
        // The minimum applies after bias and scale: 200, 100 and 50 rpm are raised to 600, which
        // at half a firing a revolution is exactly 5 a second. 1550 rpm gives 12.9.
        EXPECT_FLOAT_EQ(s->firing_rate, expected * 0.5f / 60.0f < 5 ? 5 : expected * 0.5f / 60.0f);
    }
}

TEST(engine_synthesis, speed_moves_across_the_frame) {
    test_table t;
    std::unique_ptr<engine_sound> s = make_sound(&t.table);
    s->previous_rpm = 1200;
    // Samples 0 and 1 use up two of the three steps and sample 2 completes the period. The speed
    // there is half way from 1200 to 3600, so 2400 rpm or 40 firings a second.
    s->phase = PERIOD - 3 * s->phase_step;   // the firing comes at sample 2 of 4
    synthesize_engine_sound(s.get(), 3600, 0, 4);
    EXPECT_EQ(s->firing_count, 1u);
    EXPECT_FLOAT_EQ(s->firing_rate, (1200 + 2400 * 2 / 4.0f) / 60.0f);
    EXPECT_EQ(s->previous_rpm, 3600.0f);
    EXPECT_EQ(s->write_position, 104);
}

// A tap adds its gain times the ring's value 100 samples back, and the result is held within -16
// and 16. With gain -40 the first echo is cut to -16, and its own echo, 640, to 16.
TEST(engine_synthesis, pipe_echoes_and_the_ring_limit) {
    test_table t;
    struct pipe_case {
        float gain, echo_of_one, second_echo;
    };
    const pipe_case CASES[] = {{0.5f, 0.5f, 0.25f}, {40, 16, 16}, {-40, -16, 16}};
    for (const pipe_case& c : CASES) {
        SCOPED_TRACE(c.gain);
        std::unique_ptr<engine_sound> s = make_sound(&t.table);
        s->description.tap_gains[5] = c.gain;
        // The write position 40 plus this delay, modulo 32768, is 32708: the very place where the
        // single 1 is put below.
        s->description.tap_delays[5] = 32768 - 100;
        s->write_position = 40;
        s->ring[32768 - 60] = 1.0f;   // 100 samples before the write position, across the wrap
        // 101 samples cover positions 40 to 140, so the echo of the echo at 140 is already written
        // here. The second call shows that going on past it does not alter it. No firing comes in
        // these 201 samples, and the voices stay silent.
        synthesize_engine_sound(s.get(), 1000, 0, 101);
        EXPECT_EQ(s->ring[40], c.echo_of_one);
        EXPECT_EQ(s->ring[41], 0.0f);
        synthesize_engine_sound(s.get(), 1000, 0, 100);
        EXPECT_EQ(s->ring[140], c.second_echo);
        EXPECT_EQ(s->write_position, 241);
    }
}

TEST(engine_synthesis, voices_past_the_end_of_their_cell_repeat_its_last_sample) {
    test_table t;
    t.samples[3][31] = -2.0f;
    std::unique_ptr<engine_sound> s = make_sound(&t.table);
    s->phase_step = 0;   // no firing restarts the voice
    // The voice starts at sample 30 and moves one whole sample per output sample. It plays 30 and
    // 31, then holds 31, so the first value is 4 and the rest are -2.
    s->voices[0] = {t.samples[3], 31, 1.0f, 30u << 10, 1024};
    synthesize_engine_sound(s.get(), 1000, 0, 6);
    const float expected[6] = {4, -2, -2, -2, -2, -2};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(s->ring[100 + i], expected[i]) << i;
}

// The count is play + 4410 - write, modulo 32768 and at most 8820. From 32000 to 100 across the
// wrap the lead is 868, so 3542 are due. A lead beyond 4410 wraps to a large count, which is how 0
// and 11025 come to the limit.
TEST(engine_synthesis, samples_per_frame_keep_the_lead) {
    struct count_case {
        int play, write, expected;
    };
    const count_case CASES[] = {
        {0, 11025, 8820},      // playback far behind: at most 8820
        {1000, 5000, 410},
        {600, 5010, 0},        // a full lead already
        {32000, 100, 3542},    // across the wrap
        {5000, 5000, 4410},
    };
    for (const count_case& c : CASES) {
        SCOPED_TRACE(c.play);
        EXPECT_EQ(get_engine_sample_count(c.play, c.write), c.expected);
    }
    const float ring[6] = {-16, -1, 0, 0.25f, 1, 2};
    unsigned char bytes[6];
    // The bytes are unsigned, about 127 + 127 x sample: 0.25 gives 158.75, so 159. Values outside
    // the range stop at 0 or 255 and do not wrap round.
    convert_engine_samples(ring, 0, 6, bytes);
    const unsigned char expected[6] = {0, 0, 127, 159, 254, 255};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(bytes[i], expected[i]) << i;
}

TEST(engine_synthesis, doppler_factor) {
    struct doppler_case {
        const char* name;
        float listener_velocity[3], source[3], source_velocity[3];
        float expected;
    };
    // Speeds are given as shares of the speed of sound, so a factor can be worked out by hand. A
    // source receding at 2 c gives 1 / (1 + 2), a listener approaching at half c gives 1 + 0.5,
    // and motion across the line gives 1.
    const float c = SPEED_OF_SOUND;
    const doppler_case CASES[] = {
        {"closer than 1/32 ft", {0, 0, 0}, {0.03f, 0, 0}, {-c, 0, 0}, 1.0f},
        {"source approaching at 0.9 c", {0, 0, 0}, {10, 0, 0}, {-0.9f * c, 0, 0}, 0.125f},
        {"source approaching at c", {0, 0, 0}, {10, 0, 0}, {-c, 0, 0}, 0.125f},
        {"source approaching at half c", {0, 0, 0}, {10, 0, 0}, {-0.5f * c, 0, 0}, 2.0f},
        {"source receding at 2 c", {0, 0, 0}, {10, 0, 0}, {2 * c, 0, 0}, 1.0f / 3},
        {"listener approaching at half c", {0.5f * c, 0, 0}, {10, 0, 0}, {0, 0, 0}, 1.5f},
        {"moving across the line", {0, 0, 0}, {0, 0, -10}, {c, 0, 0}, 1.0f},
    };
    const float origin[3] = {0, 0, 0};
    for (const doppler_case& d : CASES) {
        SCOPED_TRACE(d.name);
        EXPECT_NEAR(compute_doppler_factor(origin, d.listener_velocity, d.source, d.source_velocity), d.expected, 1e-5f);
    }
}

// Attenuation is 1 up to 1 ft, then grows by 1 for each further 48 ft: 49 ft gives 2 and 97 ft
// gives 3. Pan is the direction's share along the right axis, the first column of the rotation.
// Very near the listener the direction is dropped and the pan is 0.
TEST(engine_synthesis, placement_by_distance_and_right_axis) {
    struct place_case {
        const char* name;
        float rotation[9], source[3];
        float attenuation, pan;
    };
    const place_case CASES[] = {
        {"to the right", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {49, 0, 0}, 2.0f, 1.0f},
        {"ahead, near", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, -0.5f}, 1.0f, 0.0f},
        {"on top of the listener", {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0.01f, 0, 0}, 1.0f, 0.0f},
        {"turned a quarter: right is -z", {0, 0, 1, 0, 1, 0, -1, 0, 0}, {0, 0, -97}, 3.0f, 1.0f},
        {"turned a quarter, to the left", {0, 0, 1, 0, 1, 0, -1, 0, 0}, {0, 0, 3}, 1.0f + 2.0f / 48, -1.0f},
    };
    const float still[3] = {0, 0, 0};
    for (float& v : listener.velocity) v = 0;   // a still listener: no Doppler shift
    // An eye away from the origin shows that distances are taken from it. The cases give offsets,
    // which are added to the eye position below.
    eye_position[0] = 1;
    eye_position[1] = 2;
    eye_position[2] = 3;
    for (const place_case& c : CASES) {
        SCOPED_TRACE(c.name);
        memcpy(listener.rotation, c.rotation, sizeof c.rotation);
        const float source[3] = {c.source[0] + 1, c.source[1] + 2, c.source[2] + 3};
        sound_placement p = place_sound(source, still);
        EXPECT_NEAR(p.attenuation, c.attenuation, 1e-5f);
        EXPECT_NEAR(p.pan, c.pan, 1e-5f);
        EXPECT_EQ(p.doppler, 1.0f);
    }
    // The listener and the eye are globals that other tests read too, so the unturned rotation and
    // the origin are put back.
    memcpy(listener.rotation, CASES[0].rotation, sizeof CASES[0].rotation);
    eye_position[0] = eye_position[1] = eye_position[2] = 0;
}

// Pause or the editor silences everything, whatever the menu does. An open menu mutes the local
// view and leaves a quarter of the sound otherwise.
TEST(engine_synthesis, master_gain_of_the_frame) {
    struct gain_case {
        int   paused_or_editor, menu_open, local_view;
        float gain;
    };
    const gain_case CASES[] = {
        {0, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 1, 0}, {0, 1, 0, 0.25f}, {1, 0, 0, 0}, {1, 1, 0, 0},
    };
    for (const gain_case& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.paused_or_editor << c.menu_open << c.local_view);
        EXPECT_EQ(get_master_sound_gain(c.paused_or_editor, c.menu_open, c.local_view), c.gain);
    }
}

// Whole frames of one rider through the read-back driver: a block of 4410
// frames per drawn frame, as at 10 frames a second.
class engine_frames : public ::testing::Test {
protected:
    // Null until the bike is built, so TearDown, which runs even when SetUp stops at a failed
    // ASSERT, can tell whether there is a slot to free.
    rider_slot* slot = nullptr;
    const float offset[3] = {0, 0, 0};

    // The audio driver must be open before a test loads a sound, because a load without one leaves
    // the record with no voice. The eye is placed on the bike, so distance takes nothing from the
    // sound and the pan is 0.
    void SetUp() override {
        use_test_data_folders(make_test_folder("engine_frames") + "/");
        main_audio = korl_open_audio_readback(nullptr, 44100, 4410);
        ASSERT_NE(main_audio, nullptr);
        slot = build_test_rider_slot(0, "crf250(2007)", offset);
        ASSERT_NE(slot, nullptr);
        rider_slots[0] = slot;
        viewed_slot = 0;
        const dReal* p = dBodyGetPosition(get_bike_body(slot));
        for (int i = 0; i < 3; i++)
            eye_position[i] = (float)p[i];
    }
    // The sound is freed while the driver that plays its voice is still open, and the slot leaves
    // the global table before it is freed. The two volume settings go back because tests here
    // change them.
    void TearDown() override {
        free_engine_sound(&engine_sounds[0]);
        rider_slots[0] = nullptr;
        viewed_slot = NO_SLOT;
        if (slot)
            free_test_rider_slot(slot);
        korl_close_audio(main_audio);
        main_audio = nullptr;
        eye_position[0] = eye_position[1] = eye_position[2] = 0;
        volume.value = 10;
        comp_volume.value = 8;
    }
    // Whether any byte of the next block differs from silence.
    bool render_heard() {
        // Rendering also moves the play position on by one block, so call this once per drawn
        // frame even where the answer is not needed.
        const unsigned char* block = korl_render_audio(main_audio);
        // Two channels of one byte for each of the 4410 frames, with 128 as the unsigned byte for
        // silence.
        for (int i = 0; i < 2 * 4410; i++)
            if (block[i] != 128)
                return true;
        return false;
    }
};

TEST_F(engine_frames, playback_runs_a_tenth_of_a_second_behind) {
    load_engine_sound(&engine_sounds[0], slot, nullptr);
    ASSERT_NE(engine_sounds[0].voice, nullptr);
    // 9.549296 is 60 / (2 pi), so the engine speed is held in radians a second: 6000 rpm is about
    // 628.3.
    slot->engine_speed = 6000 / 9.549296f;
    // From the start position 11025 the lead is rebuilt 8820 samples a
    // frame, then stays 4410 ahead of the play position (which stands
    // still for the first block while the voice starts).
    const int WRITE[] = {19845, 28665, 4717, 13230, 17640, 22050, 26460, 30870};
    // In the third frame 28665 + 8820 = 37485 wraps to 4717. By the fourth the play position is
    // 8820, so 8513 samples reach the full lead at 13230. From then on 4410 a frame keep it.
    for (int w : WRITE) {
        update_engine_sounds(1.0f);
        EXPECT_EQ(engine_sounds[0].write_position, w);
        render_heard();
    }
    EXPECT_FLOAT_EQ(engine_sounds[0].firing_rate, 6000 * 0.5f / 60) << "a four-stroke fires every other turn";
}

TEST_F(engine_frames, silent_frames_still_synthesise) {
    struct gain_case {
        const char* name;
        float       master, audible;
        int         volume_setting;
        bool        heard;
    };
    const gain_case CASES[] = {
        {"racing", 1, 1, 10, true},
        {"paused", 0, 1, 10, false},
        {"demo rider without a state", 1, 0, 10, false},
        {"volume setting 0", 1, 1, 0, false},
        {"behind a menu", 0.25f, 1, 10, true},
    };
    for (const gain_case& c : CASES) {
        SCOPED_TRACE(c.name);
        load_engine_sound(&engine_sounds[0], slot, nullptr);
        volume.value = c.volume_setting;
        bool heard = false;
        for (int frame = 0; frame < 6; frame++) {
            // A load sets this factor back to 1, so it has to be set after the load above.
            engine_sounds[0].audible_factor = c.audible;
            update_engine_sounds(c.master);
            // The |= calls render_heard in every frame. A short-circuiting || would stop rendering
            // after the first sound, the play position would stand still and the write position
            // checked below would differ.
            heard |= render_heard();
        }
        EXPECT_EQ(heard, c.heard);
        // The same place as after six frames in the lead test above: a muted rider's record moves
        // on as if it were heard.
        EXPECT_EQ(engine_sounds[0].write_position, 22050) << "synthesis goes on";
    }
}

TEST_F(engine_frames, competitors_are_heard_at_their_own_setting) {
    struct competitor_case {
        const char* name;
        int         viewed, competitor_setting;
    };
    const competitor_case CASES[] = {
        {"the viewed rider", 0, 8},
        {"a competitor", NO_SLOT, 8},
        {"a competitor at setting 0", NO_SLOT, 0},
    };
    int peaks[3];
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(CASES[k].name);
        // The same bike counts as the viewed rider or as a competitor purely by this number, so
        // the three peaks differ by the volume setting alone.
        viewed_slot = CASES[k].viewed;
        comp_volume.value = CASES[k].competitor_setting;
        load_engine_sound(&engine_sounds[0], slot, nullptr);
        peaks[k] = 0;
        for (int frame = 0; frame < 6; frame++) {
            update_engine_sounds(1.0f);
            const unsigned char* block = korl_render_audio(main_audio);
            for (int i = 0; i < 2 * 4410; i++)
                peaks[k] = std::max(peaks[k], abs(block[i] - 128));
        }
    }
    comp_volume.value = 8;
    EXPECT_GT(peaks[0], peaks[1]);
    EXPECT_GT(peaks[1], 0);
    EXPECT_EQ(peaks[2], 0);
}

TEST_F(engine_frames, riders_without_a_voice_or_a_slot_are_skipped) {
    load_engine_sound(&engine_sounds[0], slot, nullptr);
    engine_sounds[1] = engine_sounds[0];
    // The copy above also took the voice pointer. Clearing it leaves record 0 as the one record of
    // the two that holds the voice.
    engine_sounds[1].voice = nullptr;   // no audio when it was loaded
    rider_slots[1] = slot;
    engine_sounds[2].voice = engine_sounds[0].voice;   // a voice but no rider
    update_engine_sounds(1.0f);
    rider_slots[1] = nullptr;
    // The borrowed voice is dropped again, as is the second slot entry above, so that nothing
    // outside index 0 refers to what TearDown frees.
    engine_sounds[2].voice = nullptr;
    // Record 0 moves one full step, 11025 + 8820. Record 1 stays at the start position it was
    // copied with, and record 2, which was never loaded, stays at 0.
    EXPECT_EQ(engine_sounds[0].write_position, 19845);
    EXPECT_EQ(engine_sounds[1].write_position, 11025);
    EXPECT_EQ(engine_sounds[2].write_position, 0);
}

}  // namespace
