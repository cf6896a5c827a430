/*
 * Checks the library that holds up to 45 learned lines for each track section: what a line costs,
 * which one gives way when a section is full, how the library is written and read back, and how it
 * is thinned. Cost is the common thread, since eviction and thinning weigh lines by it, so the
 * numbers of the cost test carry over to the later ones. The file tests put text into the
 * fixture's track folder and read it with read_learned_lines, whose argument is the skill: 0 for
 * lines_novice, 1 for lines_amateur, 2 for lines_expert.
 */
#include "core/start_options.h"
#include <gtest/gtest.h>

#include "lines_fixture.h"
#include "race/line_library.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_support.h"
#include "track/track.h"

#include <string>

namespace {

learned_line make_stats(int pair_time, int tested, int failures, int pair_sum) {
    learned_line l = {};
    l.pair_time = pair_time;
    l.tested_count = tested;
    l.failures = failures;
    l.pair_time_sum = pair_sum;
    return l;
}

TEST(line_library, cost_weighs_tests_and_failures) {
    struct cost_case { const char* name; learned_line line; int expect; };
    // 5 s are 640 tics, and failures / (tests + failures) of them are added: 640 * 1 / 4 = 160 for
    // one failure beside three tests, the full 640 when there are failures and no test. Five
    // quarters of 0x7fffffff do not fit an int, so the cost stops at that value.
    const cost_case CASES[] = {
        {"untested: five quarters of the ride", make_stats(1000, 0, 0, 0), 1250},
        {"untested with a failure: 5 s more", make_stats(1000, 0, 3, 0), 1250 + 640},
        {"tested: the mean pair time", make_stats(1000, 4, 0, 3000), 750},
        {"tested with failures: their share of 5 s", make_stats(1000, 3, 1, 3000), 1000 + 160},
        {"huge recorded time stays an int", make_stats(0x7fffffff, 0, 0, 0), 0x7fffffff},
    };
    for (const cost_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_cost(&c.line), c.expect);
    }
}

TEST(line_library, segments_straddle_only_across_the_line) {
    path_point p = {0, 0, 0, 0, 0}, q = {10, 0, 0, 0, 0};
    struct straddle_case { const char* name; path_point r, s; int expect; };
    // Only x and z decide. A point on the line itself has z = 0 and goes with the positive side
    // here, so the pair 0 and 1 does not straddle.
    const straddle_case CASES[] = {
        {"opposite sides", {5, 0, -1, 0, 0}, {5, 0, 1, 0, 0}, 1},
        {"same side", {5, 0, 1, 0, 0}, {6, 0, 2, 0, 0}, 0},
        {"touching counts as not below", {5, 0, 0, 0, 0}, {5, 0, 1, 0, 0}, 0},
        {"heights play no part", {5, -50, -1, 0, 0}, {5, 50, -2, 0, 0}, 0},
    };
    for (const straddle_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(points_straddle_line(&p, &q, &c.r, &c.s), c.expect);
    }
}

struct library_test : lines_test {};

TEST_F(library_test, sections_map_first_lap_then_repeat_the_normal_lap) {
    // Sections 0 to 2 are the first lap. From 3 on the result is 3 + (s - 3) % 3, so section 9
    // comes back to 3.
    const int EXPECT[] = {0, 1, 2, 3, 4, 5, 3, 4, 5, 3};
    for (int s = 0; s < 10; s++) EXPECT_EQ(library_section(s), EXPECT[s]) << s;
    EXPECT_EQ(get_library_section(6), nullptr);
    EXPECT_EQ(get_library_section(-1), nullptr);
}

TEST_F(library_test, eviction_spares_proven_lines_until_more_than_22_are_proven) {
    learned_line* section = get_library_section(3);
    // Every line starts at the same place, so none gets the lone-start discount.
    for (int i = 0; i < LINES_PER_SECTION; i++) fill_test_line(&section[i], 3, 0, 0, 20);
    for (int i = 0; i < LINES_PER_SECTION; i++) section[i].pair_time = 1000;
    // Line 7 is the slowest but proven; line 9 the slowest unproven one.
    section[7].pair_time = 9000, section[7].tested_count = 2, section[7].pair_time_sum = 18000;
    section[9].pair_time = 5000;
    EXPECT_EQ(choose_line_to_evict(section), 9);
    for (int i = 20; i < 41; i++) section[i].tested_count = 1, section[i].pair_time_sum = 800;
    EXPECT_EQ(choose_line_to_evict(section), 9) << "22 proven lines are still spared";
    section[41].tested_count = 1, section[41].pair_time_sum = 800;
    EXPECT_EQ(choose_line_to_evict(section), 7) << "with 23 proven any line may go";
    // A line alone at its start, 2 ft or more from every other start,
    // counts a quarter less; the rest start at (0, 0.5, 0).
    struct lone_case { const char* name; float start, side; int pair_time, evicted; };
    const lone_case LONE_CASES[] = {
        {"alone, 8750 less a quarter is below 9000", 50, 50, 7000, 7},
        {"alone, 11750 less a quarter is 8812: below 9000", 50, 50, 9400, 7},
        {"alone, 13000 less a quarter is 9750: above 9000", 50, 50, 10400, 9},
        {"1.9 ft from the others: 11750 in full", 1.9f, 0, 9400, 9},
        {"exactly 2 ft from the others: alone", 2, 0, 9400, 7},
    };
    for (const lone_case& c : LONE_CASES) {
        SCOPED_TRACE(c.name);
        clear_learned_line(&section[9]);
        fill_test_line(&section[9], 3, c.start, c.side, 20);
        section[9].pair_time = c.pair_time;
        EXPECT_EQ(choose_line_to_evict(section), c.evicted);
    }
    for (int i = 0; i < LINES_PER_SECTION; i++) clear_learned_line(&section[i]);
    // An empty section has no line to give up, and callers have to expect -1 as an index.
    EXPECT_EQ(choose_line_to_evict(section), -1);
}

TEST_F(library_test, lines_round_trip_through_the_file) {
    learned_line* s0 = get_library_section(0);
    learned_line* s5 = get_library_section(5);
    fill_test_line(&s0[2], 3, 1.5f, -2.25f, 30);
    s0[2].section_time = 300, s0[2].pair_time = 700, s0[2].tested_count = 2, s0[2].best_section_time = 290;
    s0[2].best_pair_time = 680, s0[2].section_time_sum = 600, s0[2].pair_time_sum = 1400, s0[2].failures = 1;
    fill_test_line(&s5[0], 2, -4, 8, -12.5f);
    s5[0].section_time = 100, s5[0].pair_time = 250;
    // With this option off write_learned_lines leaves the file alone.
    options.learn_lines = 1;
    write_learned_lines("lines_expert");
    std::string text = read_whole_file(folder + "lines_expert");
    // The header carries the number of sections. Then come the line count of section 0 and the
    // first record: 3 points, section time 300 and the first two digits of the pair time 700.
    EXPECT_EQ(text.substr(0, 17), "ct03 6\n1\n3 300 70");
    // Copied before the clear empties the slot. Only its numbers are compared later; the points
    // are checked against worked-out values.
    const learned_line before = s0[2];
    clear_line_library();
    read_learned_lines(2);

    // Records land in slot order from slot 0; ids are handed out afresh.
    const learned_line& a = get_library_section(0)[0];
    ASSERT_EQ(a.point_count, 3);
    EXPECT_EQ(a.section_time, before.section_time);
    EXPECT_EQ(a.pair_time, before.pair_time);
    EXPECT_EQ(a.tested_count, before.tested_count);
    EXPECT_EQ(a.best_section_time, before.best_section_time);
    EXPECT_EQ(a.best_pair_time, before.best_pair_time);
    EXPECT_EQ(a.section_time_sum, before.section_time_sum);
    EXPECT_EQ(a.pair_time_sum, before.pair_time_sum);
    EXPECT_EQ(a.failures, before.failures);
    EXPECT_NE(a.id, 0);
    const path_point* p = get_line_points(&a);
    // The last of three points 2.5 ft apart: 1.5 + 2 * 2.5 = 6.5.
    EXPECT_FLOAT_EQ(p[2].x, 6.5f);
    EXPECT_FLOAT_EQ(p[2].z, -2.25f);
    EXPECT_FLOAT_EQ(p[2].lean, 0.02f);
    const learned_line& b = get_library_section(5)[0];
    ASSERT_EQ(b.point_count, 2);
    EXPECT_FLOAT_EQ(get_line_points(&b)[1].speed, -12.5f);
    EXPECT_NE(b.id, a.id);
    EXPECT_EQ(get_library_section(0)[2].point_count, 0);
}

TEST_F(library_test, only_the_file_of_the_skill_read_is_written_and_only_while_learning) {
    fill_test_line(&get_library_section(0)[0], 3, 0, 0, 10);
    write_learned_lines("lines_novice");
    EXPECT_EQ(read_whole_file(folder + "lines_novice"), "");
    options.learn_lines = 1;
    save_learned_lines();
    EXPECT_EQ(read_whole_file(folder + "lines_novice"), "") << "nothing was read yet";
    // Set by hand in place of reading a file. 1 is the amateur skill, so the save goes to
    // lines_amateur and not to the novice file.
    loaded_lines_skill = 1;
    save_learned_lines();
    EXPECT_EQ(read_whole_file(folder + "lines_amateur").substr(0, 9), "ct03 6\n1\n");
}

// One line record as the file holds it: point count, section and pair time, number of tests, two
// best times, two sums and the failures, then a row per point with position, speed and lean. A
// negative point count is written as it is, with no rows after it.
std::string record(int points, const char* stats = "100 200 0 1000000 1000000 0 0 0") {
    std::string r = std::to_string(points) + " " + stats + "\n";
    for (int i = 0; i < points; i++) r += "[1 2 3] 4 0\n";
    return r;
}

TEST_F(library_test, files_from_outside_are_read_within_bounds) {
    std::string sixty = "60\n";
    for (int i = 0; i < 60; i++) sixty += record(2);
    struct file_case { const char* name; std::string text; int lines_in_0; int lines_in_1; bool broken; };
    // Two kinds of damage are told apart. Text that stops early or is not a number ends the
    // reading and keeps the lines already complete. A number that cannot be right, such as a
    // negative count, discards the whole file, including good lines read before it, and is logged
    // as broken.
    const file_case CASES[] = {
        {"another section count is ignored whole", "ct03 5\n1\n" + record(2), 0, 0, false},
        {"no header", "ct02 6\n1\n" + record(2), 0, 0, false},
        {"records past 45 are read and dropped", "ct03 6\n" + sixty + "1\n" + record(3), 45, 1, false},
        {"a bad section count ends the reading", "ct03 6\n1\n" + record(2) + "x\n1\n" + record(2), 1, 0, false},
        {"a record cut short leaves its slot empty", "ct03 6\n2\n" + record(2) + "2 100 200 [1 2 3]", 1, 0, false},
        {"points cut short", "ct03 6\n1\n2 100 200 0 1000000 1000000 0 0 0\n[1 2 3] 4 0\n[1 2", 0, 0, false},
        {"a negative point count breaks the file", "ct03 6\n1\n" + record(2) + "1\n" + record(-1), 0, 0, true},
        {"a huge point count breaks the file", "ct03 6\n1\n99999999 1 2 0 1 1 0 0 0\n", 0, 0, true},
        {"negative tests break the file", "ct03 6\n1\n" + record(1, "1 2 -4 1 1 0 0 4"), 0, 0, true},
        {"a negative line count breaks the file", "ct03 6\n1\n" + record(2) + "-3\n", 0, 0, true},
        {"a huge line count ends with the file", "ct03 6\n2000000000\n" + record(2), 1, 0, false},
    };
    for (const file_case& c : CASES) {
        SCOPED_TRACE(c.name);
        clear_line_library();
        write_whole_file(folder + "lines_amateur", c.text);
        start_log_capture(std::string("lines-") + c.name);
        read_learned_lines(1);
        std::string log = stop_log_capture();
        int counts[2] = {0, 0};
        for (int k = 0; k < 2; k++)
            for (int i = 0; i < LINES_PER_SECTION; i++) counts[k] += get_library_section(k)[i].point_count > 0;
        EXPECT_EQ(counts[0], c.lines_in_0);
        EXPECT_EQ(counts[1], c.lines_in_1);
        // Compared both ways, so the message also has to be missing for files that are merely cut
        // short.
        EXPECT_EQ(log.find("Lines file '@t/lines_amateur' is broken") != std::string::npos, c.broken) << log;
    }
}

TEST_F(library_test, oversized_statistics_keep_their_mean) {
    struct scale_case { const char* stats; int tested; int pair_sum; int section_sum; int failures; };
    // Counts and sums are halved together so that the mean stays: three halvings take 400000 tests
    // to 50000 and 400000000 tics to 50000000, still 1000 each, while 10 failures go to 5, 2 and
    // 1. 2000000000 failures need fifteen halvings to reach 61035. The small last row is left as
    // it is.
    const scale_case CASES[] = {
        // 400000 tests of 1000 tics each: halved until the sum fits.
        {"1 2 400000 1 1 400000000 400000000 10", 50000, 50000000, 50000000, 1},
        {"1 2 70000 1 1 70000 70000 70000", 35000, 35000, 35000, 35000},
        {"1 2 0 1 1 0 0 2000000000", 0, 0, 0, 61035},
        {"1 2 3 1 1 0 0 4", 3, 0, 0, 4},
    };
    for (const scale_case& c : CASES) {
        SCOPED_TRACE(c.stats);
        clear_line_library();
        write_whole_file(folder + "lines_novice", "ct03 6\n1\n" + record(1, c.stats));
        read_learned_lines(0);
        const learned_line& l = get_library_section(0)[0];
        EXPECT_EQ(l.tested_count, c.tested);
        EXPECT_EQ(l.pair_time_sum, c.pair_sum);
        EXPECT_EQ(l.section_time_sum, c.section_sum);
        EXPECT_EQ(l.failures, c.failures);
    }
}

TEST_F(library_test, thinning_drops_the_most_crossed_line_and_one_more) {
    for (int k : {0, 3}) {
        learned_line* section = get_library_section(k);
        for (int i = 0; i < 44; i++) fill_test_line(&section[i], 3, 0, (float)i, 20);
        for (int i = 0; i < 44; i++) section[i].pair_time = 1000 + i;
        // Line 44 runs across all the others.
        path_point across[2] = {{2, 0, -10, 20, 0}, {3, 0, 60, 20, 0}};
        set_line_points(&section[44], across, 2);
        // At 125 tics it is the cheapest line of the section, so its cost cannot be what gets it
        // dropped; crossing the other 44 is.
        section[44].pair_time = 100;
    }
    thin_learned_lines();
    const learned_line* first = get_library_section(0);
    EXPECT_EQ(first[44].point_count, 0) << "crossed by every other line";
    EXPECT_EQ(first[43].point_count, 0) << "then the costliest";
    int left = 0;
    for (int i = 0; i < LINES_PER_SECTION; i++) left += first[i].point_count > 0;
    EXPECT_EQ(left, 43);
    EXPECT_EQ(get_library_section(3)[44].point_count, 2) << "normal-lap sections are never thinned";
}

}   // namespace
