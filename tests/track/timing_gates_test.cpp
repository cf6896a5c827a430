/*
 * Exercises the reading and writing of a track's timing gates file: the start grid, the
 * checkpoints and the two laps through them. A typical test writes a short text to disk, has it
 * parsed, and then inspects the globals track, race_state and line_library that the reader fills.
 * Two kinds of count are kept apart: what was read from the file, and what is usable, which stays
 * zero until the gates and both laps suffice. The writing tests compare whole files as strings, so
 * their texts must match the writer's format exactly. As the results live in globals, the fixture
 * clears them after a test.
 */
#include "track/timing_gates.h"

#include "core/message_log.h"
#include "core/start_options.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_support.h"
#include "tests/support/track_files_fixture.h"
#include "track/race_clock.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

namespace {

const float PI_F = 3.14159265358979f;

struct gates_test : track_files_test {
    // The line tables and race_state outlive the fixture object, so grid counts, statue indices
    // and line memory would otherwise carry over into the next test. The base class clean-up comes
    // last, after this fixture's own state is gone.
    void TearDown() override {
        free_line_library();
        memset(&race_state, 0, sizeof race_state);
        track_files_test::TearDown();
    }
    // Replaces the file on disk and parses it at once. The path given to put has no leading @,
    // while the reader takes a data name that starts with one.
    void read(const std::string& text) {
        put("t/timing_gates", text);
        read_timing_gates("@t/timing_gates");
    }
    std::string written(void) { return read_whole_file(folder + "timing_gates"); }
};

// The index is a position in track.statues, as stored in race_state.start_gate_objects, not a grid
// slot number.
const statue& get_statue(int index) { return *(const statue*)get_vector_item(&track.statues, index); }
// Building a std::string from a null pointer is undefined, so a missing name becomes a visible
// text that a failed comparison can print.
std::string name_of(const char* name) { return name ? name : "(none)"; }

// A checkpoint line holds a radius, a position and a direction. The four gates are the corners of
// a 10 by 10 square, and the radius is the gate's index plus one, so a mixed-up order shows. The
// text ends in a newline so that lap sections can be appended directly.
const char FOUR_GATES[] =
    "checkpoints:\n"
    "1 [0 0 0] [1 0 0]\n"
    "2 [10 0 0] [0 0 1]\n"
    "3 [10 0 10] [-1 0 0]\n"
    "4 [0 0 10] [0 0 -1]\n";

TEST(timing_gates, lap_entries_keep_to_the_gates_read) {
    struct entry_case { int v, gates, expect; };
    // An entry of 100000 or more carries a flag, and the rest is the gate index, which is clamped
    // to the gates read. 250007 over 10 gates leaves 150007 after the flag, clamps to 9 and gives
    // 100009. The upper limit wins over the lower one: with no gates the index becomes -1, so
    // 100003 gives 100000 - 1 = 99999.
    const entry_case CASES[] = {
        {100007, 10, 100007}, {250007, 10, 100009}, {12, 10, 9}, {-5, 10, 0},
        {99999, 10, 9},       {100000, 10, 100000}, {3, 0, -1}, {100003, 0, 99999},
        // Gate n of n gates read is past the last one, flagged or not.
        {10, 10, 9},          {100010, 10, 100009}, {9, 10, 9},
    };
    for (const entry_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.v) + " over " + std::to_string(c.gates));
        EXPECT_EQ(make_lap_entry(c.v, c.gates), c.expect);
    }
}

TEST(timing_gates, grid_angles_wrap_into_a_half_turn_either_way) {
    struct angle_case { float angle, expect; };
    // Both ends of the range, pi and -pi, stay as they are. 10.0 needs two full turns taken off,
    // 10 - 12.566 = -2.566, so a single correction would not be enough.
    const angle_case CASES[] = {
        {3.5f, 3.5f - 2.0f * PI_F},
        {-3.5f, -3.5f + 2.0f * PI_F},
        {PI_F, PI_F},
        {-PI_F, -PI_F},
        {0.25f, 0.25f},
        {10.0f, 10.0f - 4.0f * PI_F},
    };
    for (const angle_case& c : CASES) {
        SCOPED_TRACE(c.angle);
        EXPECT_NEAR(wrap_grid_angle(c.angle), c.expect, 2e-6f);
    }
}

TEST_F(gates_test, laps_are_usable_only_with_gates_and_three_sections_each) {
    struct lap_case {
        const char* name;
        const char* laps;
        int gate_count, first_length, normal_length, first_sections, normal_sections;
    };
    // Flagged entries add to a lap's length but not to its sections: 0 100001 1 2 3 has five
    // entries and four sections. In the second row 3 100001 2 has three entries but two sections,
    // which is one too few, and that makes the first lap unusable as well.
    const lap_case CASES[] = {
        {"both laps of four sections", "firstlap: 0 1 2 3 normallap: 0 1 2 3", 4, 4, 4, 4, 4},
        {"entries that end no section do not count",
         "firstlap: 0 1 2 3 normallap: 3 100001 2", 0, 0, 0, 0, 0},
        {"a first lap of two entries", "firstlap: 0 1 normallap: 0 1 2", 0, 0, 0, 0, 0},
        {"no first lap", "normallap: 0 1 2 3", 0, 0, 0, 0, 0},
        {"sections counted apart from entries", "firstlap: 0 100001 1 2 3\nnormallap: 3 2 1 100000", 4, 5, 4, 4, 3},
    };
    for (const lap_case& c : CASES) {
        SCOPED_TRACE(c.name);
        read(std::string(FOUR_GATES) + c.laps + "\n");
        EXPECT_EQ(track.gate_count, c.gate_count);
        EXPECT_EQ(track.first_lap_length, c.first_length);
        EXPECT_EQ(track.normal_lap_length, c.normal_length);
        EXPECT_EQ(track.first_lap_sections, c.first_sections);
        EXPECT_EQ(track.normal_lap_sections, c.normal_sections);
        EXPECT_EQ(line_library.lines != nullptr, c.gate_count > 0);
        // The count of gates read stays at four even in the rows where the usable gate count is
        // zero.
        EXPECT_EQ(track.gates_read, 4);
        free_line_library();
    }
}

TEST_F(gates_test, gates_and_laps_are_read_in_order) {
    read(std::string(FOUR_GATES) + "firstlap:\n3 2 1 0\nnormallap:\n100002 250007 12 -5 1\n");
    ASSERT_EQ(track.gate_count, 4);
    const checkpoint& g = track.checkpoints[2];
    EXPECT_EQ(g.radius, 3.0f);
    EXPECT_EQ(g.position[0], 10.0f);
    EXPECT_EQ(g.position[2], 10.0f);
    EXPECT_EQ(g.direction[0], -1.0f);
    EXPECT_EQ(g.flagged, 0);
    // Both laps share one table, the normal lap starting right after the first lap's four entries.
    // With four gates, 250007 becomes 100003, 12 becomes 3 and -5 becomes 0. Three of the five
    // normal entries are unflagged, hence three sections.
    const int EXPECT_LAPS[] = {3, 2, 1, 0, 100002, 100003, 3, 0, 1};
    for (int i = 0; i < 9; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(track.lap_gates[i], EXPECT_LAPS[i]);
    }
    EXPECT_EQ(track.normal_lap_sections, 3);
}

TEST_F(gates_test, verbose_logging_reports_usable_laps) {
    // The report on usable laps is looked for with the debug level raised, and capture must begin
    // before the read that logs it. The message counts entries, so the flagged 100000 makes the
    // first lap five gates long although it has four sections.
    options.debug_level = 1;
    start_log_capture("verbose_logging_reports_usable_laps");
    read(std::string(FOUR_GATES) + "firstlap: 0 1 2 3 100000\nnormallap: 1 2 3\n");
    std::string log = stop_log_capture();
    EXPECT_EQ(find_missing_line(log, {"Found 4 timing gates, first lap has 5 gates, normal lap has 3"}), nullptr);
}

TEST_F(gates_test, a_long_first_lap_fills_the_table_and_leaves_no_normal_lap) {
    std::string text = std::string(FOUR_GATES) + "firstlap:\n";
    // Entry i holds i % 4, so the value in the last place tells which entry landed there: 255 % 4
    // = 3. With the table full there is no room for the normal lap, and without one the gates are
    // not usable.
    for (int i = 0; i < 300; i++)
        text += std::to_string(i % 4) + " ";
    read(text + "\nnormallap: 0 1 2 3\n");
    EXPECT_EQ(track.first_lap_read, LAP_ENTRIES);
    EXPECT_EQ(track.normal_lap_read, 0);
    EXPECT_EQ(track.gate_count, 0);
    EXPECT_EQ(track.lap_gates[LAP_ENTRIES - 1], 255 % 4);
}

TEST_F(gates_test, line_tables_start_every_section_line_without_a_time) {
    read(std::string(FOUR_GATES) + "firstlap: 0 1 2 3\nnormallap: 1 2 3\n");
    ASSERT_NE(line_library.lines, nullptr);
    ASSERT_NE(line_library.pairs, nullptr);
    EXPECT_EQ(line_library.running_line_id, 0);
    // (4 + 3) sections of 45 lines are set up; the rest of the 4 x 3 pairs'
    // lines are left to the line library.
    const int SET_UP = 7 * LINES_PER_SECTION_PAIR;
    // Samples the first record, the last one set up and the first one after it: 0, 314 and 315
    // with 45 lines per pair. The last of these is still inside the table, since 4 x 3 pairs make
    // 540 lines.
    for (int record : {0, SET_UP - 1, SET_UP}) {
        SCOPED_TRACE(record);
        int words[12];
        // The record number is scaled by the record size in bytes, and the copy lets the leading
        // words be compared as plain integers. Times not yet driven are 1000000 in a record that
        // was set up and 0 beyond.
        memcpy(words, line_library.lines + record * LEARNED_LINE_BYTES, sizeof words);
        int no_time = record < SET_UP ? 1000000 : 0;
        for (int w : {2, 3, 5, 6})
            EXPECT_EQ(words[w], no_time);
        for (int w : {0, 1, 4, 7, 8, 9, 11})
            EXPECT_EQ(words[w], 0);
    }
    free_line_library();
    EXPECT_EQ(line_library.lines, nullptr);
    EXPECT_EQ(line_library.pairs, nullptr);
}

TEST_F(gates_test, grid_slots_place_their_start_gates_in_front) {
    read("startinggate:\n"
         "[10 1 20] 0\n"
         "[30 2 40] 3.5 @gate.tq\n"
         "[50 3 60] -1 @gate.tq @gate.ppm\n"
         "[70 4 80] 1 @a.tq null @a.shp\n"
         "checkpoints:\n"
         "5 [1 2 3] [0 0 1]\n");
    ASSERT_EQ(race_state.grid_count, 4);
    EXPECT_EQ(track.gates_read, 1);
    struct slot_case { const char* model; const char* texture; const char* shape; };
    // Names are filled in from the left as model, texture and shape, and those left out take the
    // defaults. The word null is kept as a name of its own, which differs from an absent name.
    const slot_case NAMES[] = {
        {"@startgate.tq", "@startgate.ppm", "@startgate.shp"},
        {"@gate.tq", "@startgate.ppm", "@startgate.shp"},
        {"@gate.tq", "@gate.ppm", "@startgate.shp"},
        {"@a.tq", "null", "@a.shp"},
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const grid_slot& g = track.grid_slots[i];
        const statue& s = get_statue(race_state.start_gate_objects[i]);
        EXPECT_EQ(name_of(s.model_name), NAMES[i].model);
        EXPECT_EQ(name_of(s.texture_name), NAMES[i].texture);
        EXPECT_EQ(name_of(s.shape_name), NAMES[i].shape);
        EXPECT_EQ(s.angle, g.angle);
        // The start gate stands three units back along the slot's direction, (sin, cos) of its
        // angle. Slot 0 at x 10, z 20 with angle 0 therefore gets its gate at x 10, z 17.
        EXPECT_NEAR(s.x, g.x - 3.0f * sinf(g.angle), 1e-4f);
        EXPECT_NEAR(s.z, g.z - 3.0f * cosf(g.angle), 1e-4f);
        EXPECT_EQ(s.y_offset, g.y);
    }
    EXPECT_EQ(track.grid_slots[0].x, 10.0f);
    EXPECT_EQ(track.grid_slots[0].z, 20.0f);
    // The statue is compared with the slot's stored angle above, so the wrapping itself is checked
    // here: 3.5 lies beyond pi and loses a full turn, while -1 is in range and stays exact.
    EXPECT_NEAR(track.grid_slots[1].angle, 3.5f - 2.0f * PI_F, 2e-6f);
    EXPECT_EQ(track.grid_slots[2].angle, -1.0f);
}

TEST_F(gates_test, the_grid_ends_at_a_line_that_is_no_slot) {
    struct grid_case { const char* name; const char* text; int slots, gates; };
    // A line that is not a complete slot is next tried as a keyword. If it is not one either,
    // reading stops there, which is why the checkpoints after [2 0 2] give no gates.
    const grid_case CASES[] = {
        {"a file without checkpoints keeps the grid", "startinggate:\n[1 0 1] 0\n[2 0 2] 0\n", 2, 0},
        {"a line of three numbers ends grid and file",
         "startinggate:\n[1 0 1] 0\n[2 0 2]\ncheckpoints:\n1 [0 0 0] [1 0 0]\n", 1, 0},
        {"checkpoints after leading blanks", "startinggate:\n[1 0 1] 0\n   checkpoints:\n1 [0 0 0] [1 0 0]\n", 1, 1},
        {"a gate without its direction ends the gates", "checkpoints:\n1 [0 0 0] [1 0 0]\n2 [0 0 0]\n", 0, 1},
        {"a longer word is no keyword", "checkpoints:x\n1 [0 0 0] [1 0 0]\n", 0, 0},
    };
    for (const grid_case& c : CASES) {
        SCOPED_TRACE(c.name);
        read(c.text);
        EXPECT_EQ(race_state.grid_count, c.slots);
        EXPECT_EQ(track.gates_read, c.gates);
        // Drops the statues and slots of this case so that the next one starts from an empty
        // record.
        clear_track_record();
    }
}

TEST_F(gates_test, a_grid_longer_than_the_table_keeps_its_first_places_and_its_gates) {
    std::string text = "startinggate:\n";
    // The x of a slot is its line number, so the last slot kept must have x GRID_SLOTS - 1. The
    // five surplus lines have to be consumed without ending the read, or the checkpoints behind
    // them would be lost.
    for (int i = 0; i < GRID_SLOTS + 5; i++)
        text += "[" + std::to_string(i) + " 0 0] 0\n";
    read(text + FOUR_GATES + "firstlap: 0 1 2 3\nnormallap: 0 1 2 3\n");
    EXPECT_EQ(race_state.grid_count, GRID_SLOTS);
    EXPECT_EQ(track.statues.count, GRID_SLOTS);
    EXPECT_EQ(track.grid_slots[GRID_SLOTS - 1].x, GRID_SLOTS - 1.0f);
    EXPECT_EQ(track.gate_count, 4);
}

TEST_F(gates_test, a_missing_file_empties_what_an_earlier_file_gave) {
    read("startinggate:\n[1 0 1] 0\n" + std::string(FOUR_GATES) + "firstlap: 0 1 2 3\nnormallap: 0 1 2 3\n");
    ASSERT_EQ(track.gate_count, 4);
    // A failed open must still reset the grid, laps and line tables, otherwise the previous
    // track's data would seem to belong to this one.
    read_timing_gates("@t/no_such_file");
    EXPECT_EQ(race_state.grid_count, 0);
    EXPECT_EQ(track.gate_count, 0);
    EXPECT_EQ(track.first_lap_length, 0);
    EXPECT_EQ(track.normal_lap_sections, 0);
    EXPECT_EQ(line_library.lines, nullptr);
}

TEST_F(gates_test, writing_gives_the_file_that_was_read) {
    // Numbers carry six decimals and a lap entry is followed by a blank, even the last. The first
    // slot uses the default names, which are left out on writing, while the second keeps its
    // three.
    const char TEXT[] =
        "startinggate:\n"
        "[1.000000 2.000000 3.000000] 0.500000\n"
        "[4.000000 0.000000 6.000000] -1.000000 @a.tq null @a.shp\n"
        "checkpoints:\n"
        "1.500000 [0.000000 0.000000 0.000000] [1.000000 0.000000 0.000000]\n"
        "2.000000 [10.000000 0.000000 0.000000] [0.000000 0.000000 1.000000]\n"
        "3.000000 [10.000000 0.000000 10.000000] [-1.000000 0.000000 0.000000]\n"
        "firstlap:\n0 1 2 100001 \n"
        "normallap:\n2 1 0 \n";
    read(TEXT);
    ASSERT_EQ(track.gate_count, 3);
    ASSERT_EQ(write_timing_gates(), 1);
    EXPECT_EQ(written(), TEXT);
}

TEST_F(gates_test, saving_keeps_gates_and_laps_that_are_not_usable_yet) {
    // One gate with laps of two and one entries is too little to drive, so gate_count is 0. The
    // file still comes back whole, so the writer must go by what was read and not by the usable
    // counts.
    const char TEXT[] =
        "checkpoints:\n"
        "1.000000 [0.000000 0.000000 0.000000] [1.000000 0.000000 0.000000]\n"
        "firstlap:\n0 0 \n"
        "normallap:\n0 \n";
    read(TEXT);
    ASSERT_EQ(track.gate_count, 0);
    ASSERT_EQ(write_timing_gates(), 1);
    EXPECT_EQ(written(), TEXT);
}

TEST_F(gates_test, a_start_gate_missing_from_the_statues_is_written_with_the_default_names) {
    read("startinggate:\n[1 2 3] 0 @a.tq @b.ppm @c.shp\n");
    // With one slot read there is one statue, so index 5 points past the list. The slot's own
    // position and angle are still written, but the three names can no longer be looked up.
    race_state.start_gate_objects[0] = 5;
    ASSERT_EQ(write_timing_gates(), 1);
    EXPECT_EQ(written(), "startinggate:\n[1.000000 2.000000 3.000000] 0.000000\n");
}

TEST_F(gates_test, a_file_that_cannot_be_written_is_reported) {
    // A file where the folder should be, in the home and the program data
    // folders: the writer falls back from one to the other.
    put("t", "a file");
    put("../../program/t", "a file");
    // Empties the earlier messages so that the count below speaks for this write alone. One line
    // is expected for the whole attempt, not one per folder tried.
    clear_message_ring();
    EXPECT_EQ(write_timing_gates(), 0);
    EXPECT_EQ(count_logged_lines("Can't open 'timing_gates'"), 1);
}

}  // namespace
