// Engine sound descriptions: the ".braap" lines, the search from a skin
// name to a file, the class defaults, sound tables and raw samples, all
// from files the tests write into their own data folders.
#include "render/engine_sound.h"

#include "core/message_log.h"
#include "data_fixtures.h"
#include "message_capture.h"
#include "sim/bike_model.h"
#include "sim/rider_slot.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <math.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Packs the values as little-endian 16-bit samples, low byte first: 16384 becomes 00 40 and -32768
// becomes 00 80. Bits above the low 16 are dropped.
std::string raw16(const std::vector<int>& values) {
    std::string bytes;
    for (int v : values) {
        bytes += (char)(v & 0xff);
        bytes += (char)((v >> 8) & 0xff);
    }
    return bytes;
}

// The sound travels the pipe there and back, so the distance counts twice, at 1140.63 ft/s and
// 44100 samples a second. The result is kept as 32768 less the samples, so that adding it modulo
// 32768 steps back in the ring: 4 ft is 309 samples, stored as 32459.
int expected_delay(float distance) {
    return 32768 - (int)(2.0 * distance / 1140.63 * 44100.0);
}

// A slot whose bike is the first model of the class, for the class rules.
rider_slot make_class_slot(const char* bike_class) {
    rider_slot slot{};
    // -1 stays when no model has the class, and the check below then reports it. That check is an
    // EXPECT because the ASSERT macros cannot be used in a function that returns a value.
    slot.model_index = -1;
    for (int i = 0; i < BIKE_MODEL_COUNT; i++)
        if (std::string(bike_models[i].class_name) == bike_class) {
            slot.model_index = i;
            break;
        }
    EXPECT_GE(slot.model_index, 0) << bike_class;
    return slot;
}

// Gives each test its own data folder and an empty message ring. A test writes its files first and
// then calls load, which reads them into the one record the fixture owns.
class engine_sound_files : public ::testing::Test {
protected:
    std::unique_ptr<engine_sound> sound = std::make_unique<engine_sound>();
    test_data_folders folders;

    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folders = use_test_data_folders(make_test_folder(std::string("engine_sound_files/") + info->name()) + "/");
        clear_message_ring();
    }
    // Loaded tables are shared by name and outlive the files they came from. Several tests here
    // write a different "@t.table", so a table left loaded could be handed to the next test in
    // place of its own.
    void TearDown() override { free_sound_tables(); }

    // The name is appended to the home folder as it stands, so it is written here without the "@"
    // that the same file carries inside a description.
    void write_data(const std::string& name, const std::string& bytes) { write_whole_file(folders.home + name, bytes); }
    // The reference points into the fixture's record, not to a copy. A second load in the same
    // test changes what an earlier reference shows, so check the first result before loading
    // again.
    const engine_sound_desc& load(const char* name, const rider_slot* slot = nullptr) {
        load_engine_sound(sound.get(), slot, name);
        return sound->description;
    }
};

// The numbers after the word are length, spread, total gain, first tap and last tap. The gain is
// shared out: 0.8 over taps 4 to 7 gives 0.2 each. Tap numbers are brought into range, so "20 2"
// becomes the single tap 15.
TEST_F(engine_sound_files, pipe_lines_spread_their_taps) {
    struct pipe_case {
        const char* line;
        int         first, last;          // taps given the pipe
        float       gain;                 // each of them
        float       first_distance, last_distance;
    };
    const pipe_case CASES[] = {
        {"pipe 4\n", 0, 15, -0.85f / 16, 4.0f, 4.0f - 0.918207f},
        {"pipe 2 5 1 3 3\n", 3, 3, 1.0f, 2.0f, 2.0f},   // the spread is cut to the length; one tap
        {"pipe 3 1 0.5 20 2\n", 15, 15, 0.5f, 3.0f, 3.0f},
        {"pipe 6 2 0.8 4 7 # four taps\n", 4, 7, 0.2f, 6.0f, 4.0f},
    };
    for (const pipe_case& c : CASES) {
        SCOPED_TRACE(c.line);
        write_data("bike.braap", c.line);
        const engine_sound_desc& d = load("@bike.png");
        for (int i = 0; i < PIPE_TAP_COUNT; i++) {
            SCOPED_TRACE(i);
            bool in_pipe = i >= c.first && i <= c.last;
            // taps outside the line keep the reset's silent pipe
            EXPECT_NEAR(d.tap_gains[i], in_pipe ? c.gain : 0.0f, 1e-6f);
        }
        // The first tap lies at the full length and the last at the length less the spread: 6 ft
        // with a spread of 2 runs from 6 to 4. One sample of tolerance covers rounding in the
        // conversion.
        EXPECT_NEAR(d.tap_delays[c.first], expected_delay(c.first_distance), 1);
        EXPECT_NEAR(d.tap_delays[c.last], expected_delay(c.last_distance), 1);
    }
}

// The squared share makes the gaps grow from tap to tap. With length 10 and spread 4 the five taps
// lie at 10, 9.15, 8.2, 7.15 and 6 ft, so they stand closest at the full length.
TEST_F(engine_sound_files, middle_taps_crowd_toward_the_open_end) {
    engine_sound_desc d{};
    set_pipe_taps(&d, 10.0f, 4.0f, 1.0f, 0, 4);   // n = 5
    for (int k = 0; k < 5; k++) {
        SCOPED_TRACE(k);
        float share = k / 4.0f;
        EXPECT_NEAR(d.tap_delays[k], expected_delay(10.0f - 4.0f * (k + share * share) / 5.0f), 1);
    }
}

TEST_F(engine_sound_files, settings_lines_and_modulation_lists) {
    // The list is indented on purpose: a bias line is read with leading spaces, while the indented
    // minrpm line below is not. Its 150 numbers overrun the room for 100.
    std::string bias150 = "  bias";
    for (int i = 0; i < 150; i++)
        bias150 += " " + std::to_string(i);
    write_data("bike.braap",
               "minrpm 1800\n"
               "lowtorque -7 # closed throttle\n"
               "hightorque 9\n"
               " minrpm 5000\n"          // a keyword line must start with the keyword
               "# minrpm 6000\n"
               "biased 4 5\n"            // not the word bias
               + bias150 + "\n"
               "scale 1.5\t0.5 x 7\n");  // numbers up to the first that fails
    const engine_sound_desc& d = load("@bike.png");
    EXPECT_EQ(d.minimum_rpm, 1800.0f);
    EXPECT_EQ(d.low_torque, -7.0f);
    EXPECT_EQ(d.high_torque, 9.0f);
    // The list is cut at 100 entries, and since entry k holds k, the last one kept is 99. The
    // count is asserted first because the next line indexes by it.
    ASSERT_EQ(d.bias_count, 100);
    EXPECT_EQ(d.bias[99], 99.0f);
    // The tab separates numbers like a space does, and reading stops at the "x", so the 7 behind
    // it is not taken.
    ASSERT_EQ(d.scale_count, 2);
    EXPECT_EQ(d.scale[0], 1.5f);
    EXPECT_EQ(d.scale[1], 0.5f);
    for (int i = 0; i < PIPE_TAP_COUNT; i++)
        EXPECT_EQ(d.tap_gains[i], 0.0f) << "a file without a pipe line has no pipe";
}

// A list without numbers becomes one entry that changes nothing: 0 to add, 1 to multiply by. The
// synthesis picks entries by firing number modulo the count, so a count of 0 must not reach it.
TEST_F(engine_sound_files, empty_modulation_lists_become_neutral) {
    write_data("bike.braap", "bias\nscale # none\n");
    const engine_sound_desc& d = load("@bike.png");
    ASSERT_EQ(d.bias_count, 1);
    EXPECT_EQ(d.bias[0], 0.0f);
    ASSERT_EQ(d.scale_count, 1);
    EXPECT_EQ(d.scale[0], 1.0f);
}

// The extension goes first, then the name is shortened at its last "-" until a file fits:
// bike-red-2005, bike-red, bike. Parts are cut from the end alone, so red.braap is not found for
// bike-red-2005.
TEST_F(engine_sound_files, skin_names_are_cut_back_to_a_file) {
    struct search_case {
        const char* skin;
        const char* present;   // the one ".braap" in the folder
        bool        found;
    };
    const search_case CASES[] = {
        {"@skins/bike-red-2005.png", "skins/bike-red-2005.braap", true},
        {"@skins/bike-red-2005.png", "skins/bike-red.braap", true},
        {"@skins/bike-red-2005.png", "skins/bike.braap", true},
        {"@skins/bike-red-2005.png", "skins/red.braap", false},
        {"@skins/bike-red.v2.png", "skins/bike-red.v2.braap", true},
        {"@skins.v2/bike", "skins.braap", false},   // no "." in the last component
        {"skins/bike.png", "skins/bike.braap", true},   // looked up as a data name
        {"../bike.png", "bike.braap", false},           // refused
    };
    for (const search_case& c : CASES) {
        SCOPED_TRACE(std::string(c.skin) + " with " + c.present);
        // The folder is named after the file it holds, so a file written for another name cannot
        // satisfy this search.
        folders = use_test_data_folders(make_test_folder(std::string("engine_sound_files/search/") + c.present) + "/");
        write_data(c.present, "minrpm 4321\n");
        rider_slot slot = make_class_slot("125");
        // 4321 marks the file as the source. With no skin file and no default125.braap in the
        // folder, the built-in description answers with its 1000.
        EXPECT_EQ(load(c.skin, &slot).minimum_rpm, c.found ? 4321.0f : 1000.0f);
    }
}

// The three classes without an "f" fire once a revolution, the two with it every second
// revolution. The class also sets the torque range and the name of the default file.
TEST_F(engine_sound_files, classes_choose_default_files_and_built_in_descriptions) {
    struct class_case {
        const char* bike_class;
        const char* default_file;
        float       firings, low, high;
    };
    const class_case CASES[] = {
        {"50", "default50.braap", 1.0f, -3.5f, 1.5f},
        {"125", "default125.braap", 1.0f, -3.5f, 3.5f},
        {"250", "default250.braap", 1.0f, -3.5f, 3.5f},
        {"250f", "default250f.braap", 0.5f, -2.5f, 2.5f},
        {"450f", "default450f.braap", 0.5f, -2.5f, 2.5f},
    };
    for (const class_case& c : CASES) {
        SCOPED_TRACE(c.bike_class);
        rider_slot slot = make_class_slot(c.bike_class);
        folders = use_test_data_folders(make_test_folder(std::string("engine_sound_files/class/") + c.bike_class) + "/");
        // The folder is still empty, so this shows the built-in description. It must be checked in
        // full before the load below, which refills the same record.
        const engine_sound_desc& built_in = load(nullptr, &slot);   // no skin texture: straight to the default
        EXPECT_EQ(built_in.firings_per_revolution, c.firings);
        EXPECT_EQ(built_in.low_torque, c.low);
        EXPECT_EQ(built_in.high_torque, c.high);
        EXPECT_EQ(built_in.minimum_rpm, 1000.0f);
        EXPECT_STREQ(built_in.table->name, c.firings == 0.5f ? "default_four_stroke" : "default_two_stroke");
        EXPECT_NE(built_in.tap_gains[0], 0.0f) << "the built-in pipe";

        write_data(c.default_file, "lowtorque -1\n");
        // Neither skin-blue.braap nor skin.braap exists, so the search ends at the class's default
        // file. That file is laid over the built-in values, which is why the high torque and
        // firing rate stay.
        const engine_sound_desc& from_file = load("@skin-blue.png", &slot);
        EXPECT_EQ(from_file.low_torque, -1.0f);
        EXPECT_EQ(from_file.high_torque, c.high) << "the file changes only what it names";
        EXPECT_EQ(from_file.firings_per_revolution, c.firings);
    }
    EXPECT_EQ(open_default_braap(nullptr), nullptr);
    EXPECT_EQ(load(nullptr).firings_per_revolution, 0.5f) << "no slot: four-stroke";
}

TEST_F(engine_sound_files, built_in_waveforms) {
    const engine_sound_desc& d = load(nullptr);
    const sound_table* t = d.table;
    ASSERT_EQ(t->rows, 1);
    ASSERT_EQ(t->columns, 2);
    EXPECT_EQ(t->column_keys[1], 1.0f);
    const sound_table_cell& quiet = t->cells[0];
    const sound_table_cell& loud = t->cells[1];
    ASSERT_EQ(loud.count, 1024);
    EXPECT_EQ(loud.cycles, 1);
    // 255 and 256 straddle the end of the opening burst: 255/1023 is just under a quarter and
    // 256/1023 just over.
    for (int i : {0, 100, 255, 256, 700, 1023}) {
        SCOPED_TRACE(i);
        float x = i / 1023.0f;
        // The four-stroke wave is a low hum between -0.25 and 0.25 with a burst on top. The burst
        // makes two full turns over the first quarter of the cell and fades from 1 to 0. The quiet
        // cell is the same wave at a quarter of the height.
        float w = (fabsf(sinf(3 * (float)M_PI * x + 0.5246f)) - 0.5f) * 0.5f;
        if (x < 0.25f)
            w += sinf(16 * (float)M_PI * x) * (1 - 4 * x);
        EXPECT_NEAR(loud.samples[i], w, 1e-5f);
        EXPECT_NEAR(quiet.samples[i], w * 0.25f, 1e-5f);
    }
    rider_slot slot = make_class_slot("125");
    const sound_table_cell& two = load(nullptr, &slot).table->cells[1];
    // The two-stroke wave is the burst alone, one turn in the first quarter. Sample 64 is near its
    // crest, about 0.75, and sample 512 lies past the burst, so it is exactly 0.
    EXPECT_NEAR(two.samples[64], sinf(8 * (float)M_PI * (64 / 1023.0f)) * (1 - 4 * (64 / 1023.0f)), 1e-5f);
    EXPECT_EQ(two.samples[512], 0.0f);
}

// A table lists its row and column counts, the row keys, the column keys, then the cells row by
// row. A cell is a remap list closed by -1, a cycle count and a sample file. The count 4.9 is cut
// to 4, so the remap entry 5 becomes 5 mod 4 = 1.
TEST_F(engine_sound_files, sound_tables_and_samples) {
    write_data("s/a.raw", raw16({16384, -32768, 1, 0x7fff}) + "\x01");   // an odd last byte is dropped
    write_data("s/b.raw", raw16({-16384}) + "\x55");                     // 3 bytes: one sample
    write_data("s/t.table",
               "SOUNDTABLE 2 1\n"
               "1000 6000\n"
               "0.5\n"
               "5 2 -1 4.9 @s/a.raw\n"    // remap entries reduced by the 4 cycles
               "-1 1 s/b.raw\n");
    write_data("bike.braap", "soundtable   @s/t.table  \n");
    const sound_table* t = load("@bike.png").table;
    ASSERT_STREQ(t->name, "@s/t.table");
    ASSERT_EQ(t->rows, 2);
    EXPECT_EQ(t->row_keys[1], 6000.0f);
    EXPECT_EQ(t->column_keys[0], 0.5f);
    const sound_table_cell& a = t->cells[0];
    ASSERT_EQ(a.count, 4);
    // Samples are divided by 32768, so 16384 reads as 0.5 and -32768 as exactly -1, while the
    // largest positive value stays just below 1.
    EXPECT_EQ(a.samples[0], 0.5f);
    EXPECT_EQ(a.samples[1], -1.0f);
    EXPECT_EQ(a.samples[3], 32767.0f / 32768.0f);
    EXPECT_EQ(a.cycles, 4);
    ASSERT_EQ(a.remap_count, 2);
    EXPECT_EQ(a.remap[0], 1);
    EXPECT_EQ(a.remap[1], 2);
    const sound_table_cell& b = t->cells[1];
    ASSERT_EQ(b.count, 1);
    EXPECT_EQ(b.samples[0], -0.5f);
    EXPECT_EQ(b.remap, nullptr);
    EXPECT_EQ(b.row_key, 6000.0f);

    // A second rider naming the table shares the loaded copy, even once the
    // files are gone.
    write_data("s/t.table", "");
    std::unique_ptr<engine_sound> other = std::make_unique<engine_sound>();
    load_engine_sound(other.get(), nullptr, "@bike.png");
    EXPECT_EQ(other->description.table, t);
    EXPECT_EQ(sound->voices[2].samples, t->cells[0].samples) << "voices start on the first cell";
}

// Both cells point at one array, so a cell does not own its samples alone. The cycle count belongs
// to the cell: the same two samples are one cycle in the first and two in the second.
TEST_F(engine_sound_files, cells_naming_one_sample_file_share_it) {
    write_data("s.raw", raw16({100, 200}));
    write_data("t.table", "SOUNDTABLE 1 2 0 0 1 -1 1 @s.raw -1 2 @s.raw\n");
    write_data("bike.braap", "soundtable @t.table\n");
    const sound_table* t = load("@bike.png").table;
    EXPECT_EQ(t->cells[0].samples, t->cells[1].samples);
    EXPECT_EQ(t->cells[1].cycles, 2);
}

TEST_F(engine_sound_files, bad_tables_keep_the_previous_one) {
    struct bad_case {
        const char* table;
        const char* first_line;   // logged before "Error reading '@t.table'", or none
    };
    // The pair in a message is row, then column, both from 0. Failures in the header or the keys
    // log no cell line, just the closing error.
    const bad_case CASES[] = {
        {"", nullptr},
        {"SOUNDTABLE 1\n", nullptr},
        {"SOUNDTABLE 0 1\n", nullptr},
        {"SOUNDTABLE 100000 100000\n", nullptr},
        {"SOUNDTABLE 1 1 1000\n", nullptr},                       // a missing key
        {"SOUNDTABLE 1 1 1000 0 3 x 1 @s.raw\n", "(0, 0) Bad remap entry"},
        {"SOUNDTABLE 1 1 1000 0 -2 -1 1 @s.raw\n", "(0, 0) Bad remap entry"},
        {"SOUNDTABLE 1 2 1000 0 1 -1 1 @s.raw 0 -1 0.5 @s.raw\n", "(0, 1) Error reading '@s.raw'"},   // no whole cycle
        {"SOUNDTABLE 1 1 1000 0 -1 1\n", "(0, 0) Error reading ''"},
        {"SOUNDTABLE 2 1 1000 2000 0 -1 1 @s.raw -1 1 @none.raw\n", "(1, 0) Error reading '@none.raw'"},
        {"SOUNDTABLE 1 1 1000 0 -1 1 @one.raw\n", "(0, 0) Error reading '@one.raw'"},   // one byte: no sample
        {"SOUNDTABLE 1 1 1000 0 -1 1 ../s.raw\n", "(0, 0) Error reading '../s.raw'"},
    };
    write_data("s.raw", raw16({1, 2, 3, 4}));
    write_data("one.raw", "\x01");
    for (const bad_case& c : CASES) {
        SCOPED_TRACE(c.table);
        // Every case logs the same closing line, so without this the counts would add up from one
        // case to the next.
        clear_message_ring();
        write_data("t.table", c.table);
        // The bad table stands between two good lines, so the case shows that reading goes on
        // behind it.
        write_data("bike.braap", "minrpm 1500\nsoundtable @t.table\nlowtorque -6\n");
        const engine_sound_desc& d = load("@bike.png");
        EXPECT_STREQ(d.table->name, "default_four_stroke");
        EXPECT_EQ(d.low_torque, -6.0f) << "the lines after a bad table still count";
        EXPECT_EQ(count_logged_lines("Error reading '@t.table'"), 1);
        if (c.first_line) {
            EXPECT_EQ(count_logged_lines(c.first_line), 1);
        }
    }
    // Nothing of a failed table was kept: once mended, it is read.
    write_data("t.table", "SOUNDTABLE 1 1 1000 0 -1 1 @s.raw\n");
    EXPECT_STREQ(load("@bike.png").table->name, "@t.table");
}

// A file that is absent, an absolute path and a path that climbs out of the folder end alike: one
// error naming the path as written, and the built-in table kept.
TEST_F(engine_sound_files, a_missing_or_refused_table_is_an_error) {
    for (const char* name : {"@missing.table", "/etc/passwd", "a/../../b"}) {
        SCOPED_TRACE(name);
        clear_message_ring();
        write_data("bike.braap", std::string("soundtable ") + name + "\n");
        EXPECT_STREQ(load("@bike.png").table->name, "default_four_stroke");
        EXPECT_EQ(count_logged_lines(std::string("Error reading '") + name + "'"), 1);
    }
}

// The fields are dirtied first, so the values checked below must come from the load and not from a
// new record's zeros.
TEST_F(engine_sound_files, a_fresh_record_starts_from_the_documented_state) {
    sound->write_position = 5;
    sound->firing_count = 77;
    sound->ring[123] = 3.0f;
    sound->audible_factor = 0.0f;
    load(nullptr);
    EXPECT_EQ(sound->voice, nullptr) << "no audio driver: no voice";
    EXPECT_EQ(sound->write_position, 11025);
    EXPECT_EQ(sound->firing_count, 0u);
    EXPECT_EQ(sound->ring[123], 0.0f);
    EXPECT_EQ(sound->audible_factor, 1.0f);
    EXPECT_EQ(sound->previous_rpm, 1000.0f);
    // This is a starting value: 1000 rpm on a four-stroke would give 1000 x 0.5 / 60 = 8.33. The
    // first firing works the rate out anew.
    EXPECT_EQ(sound->firing_rate, 10.0f);
    EXPECT_EQ(sound->phase, 0u);
}

}  // namespace
