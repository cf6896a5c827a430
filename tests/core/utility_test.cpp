/*
 * Checks the core helpers by their results: random sequences, heapsort, interned strings, the ring
 * of logged messages and the cleaning of outside text. The ring, its settings and the clock
 * total_time are globals, so the tests that log run on a fixture that first puts them back to
 * known values. Time passes by assigning total_time, so no test waits. The last test follows
 * messages on into a log file, under a faked clock, and compares what was written entry by entry.
 */
#include "core/intern.h"
#include "core/message_log.h"
#include "core/random.h"
#include "core/run_state.h"
#include "core/sort.h"

#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(random, mt19937_reference_sequence) {
    seed_random(5489);
    EXPECT_EQ(get_random(), 3499211612u);
    // One value is already drawn, so this makes draws 2 to 9999 and the check below sees the
    // 10000th, the value the C++ standard gives for mt19937 with its default seed 5489.
    for (int i = 2; i < 10000; i++)
        get_random();
    EXPECT_EQ(get_random(), 4123659995u);
}

TEST(random, small_generator_stays_in_15_bits) {
    seed_small_random(1);
    int highest = 0;
    // The fixed seed makes the highest value the same on every run, so the lower bound below
    // cannot fail by chance.
    for (int i = 0; i < 100000; i++)
        highest = std::max(highest, get_small_random());
    EXPECT_LE(highest, SMALL_RANDOM_MAX);
    EXPECT_GT(highest, SMALL_RANDOM_MAX - 100);
    seed_small_random(1);
    EXPECT_EQ(get_small_random(), 41);   // the classic first value after seeding with 1
}

// The tag holds the element's index before sorting, which tells records with equal keys apart.
struct record { int key; int tag; };

// The difference gives the order only while it fits an int, which holds for the keys 0 to 9 used
// here.
int compare_records(const void* a, const void* b) {
    return ((const record*)a)->key - ((const record*)b)->key;
}

TEST(heapsort, sorts_tables_with_duplicates) {
    const std::vector<std::vector<int>> TABLES = {
        {}, {5}, {2, 1}, {3, 3, 3, 3}, {5, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0},
    };
    for (const std::vector<int>& keys : TABLES) {
        SCOPED_TRACE(keys.size());
        std::vector<record> table;
        for (size_t i = 0; i < keys.size(); i++)
            table.push_back({keys[i], (int)i});
        heapsort(table.data(), (int)table.size(), sizeof(record), compare_records);
        std::vector<int> sorted = keys;
        std::sort(sorted.begin(), sorted.end());
        // Heapsort may reorder equal keys, so the tags are not compared in place, only as a set:
        // sorted, they must be 0, 1, 2 and so on.
        std::vector<int> tags;
        for (size_t i = 0; i < table.size(); i++) {
            EXPECT_EQ(table[i].key, sorted[i]);
            tags.push_back(table[i].tag);
        }
        std::sort(tags.begin(), tags.end());   // every element is still there once
        for (size_t i = 0; i < tags.size(); i++)
            EXPECT_EQ(tags[i], (int)i);
    }
}

TEST(intern_string, equal_texts_share_one_copy) {
    std::string a = "wheel", b = "wheel";
    // The two strings have equal text in separate buffers, so one shared pointer shows that the
    // text is compared and not the address. The result also differs from the caller's buffer, so
    // it outlives that buffer's changes.
    const char* first = intern_string(a.c_str());
    EXPECT_EQ(intern_string(b.c_str()), first);
    EXPECT_NE(first, a.c_str());
    EXPECT_NE(intern_string("Wheel"), first);
    for (int i = 0; i < 100; i++)   // growth past the first capacity keeps the old copies
        intern_string(("name" + std::to_string(i)).c_str());
    EXPECT_EQ(intern_string("wheel"), first);
}

// Clears the ring before each test, as lines left by an earlier one would shift write_index and
// recent_count.
struct message_fixture : ::testing::Test {
    void SetUp() override {
        clear_message_ring();
        hide_spam = 1;
        message_lines = 5;
        total_time = 0;
    }
};

TEST_F(message_fixture, ring_wraps_and_keeps_255_characters) {
    std::string long_text(300, 'x');
    log_message(long_text.c_str());
    EXPECT_EQ(std::string(messages.lines[0]), std::string(255, 'x'));
    // The long text took slot 0, so these 999 lines fill slots 1 to 999 and write_index wraps from
    // 999 to 0. The next message then replaces the oldest.
    for (int i = 1; i < 1000; i++)
        log_message(("line " + std::to_string(i) + "\n").c_str());
    EXPECT_EQ(messages.write_index, 0);
    EXPECT_STREQ(messages.lines[999], "line 999\n");   // the line feed stays in the line
    log_message("the 1001st");
    EXPECT_STREQ(messages.lines[0], "the 1001st");
    EXPECT_EQ(messages.write_index, 1);
    // Counts back from the newest line: with write_index at 1, message 0 is slot 0 and message 1
    // is slot 999, across the wrap.
    EXPECT_STREQ(get_recent_message(0), "the 1001st");
    EXPECT_STREQ(get_recent_message(1), "line 999\n");
}

TEST_F(message_fixture, recent_lines_follow_the_setting_and_age) {
    for (int i = 0; i < 6; i++)
        log_message("m");
    EXPECT_EQ(messages.recent_count, 5);
    message_lines = 2;
    log_message("n");
    EXPECT_EQ(messages.recent_count, 5);   // never raised above, but not cut either
    EXPECT_DOUBLE_EQ(messages.show_until, 2.0);
    // At 1.5 the limit of 2.0 is not reached and no line goes. At 2.5 one goes and the limit moves
    // to 7.0, so a second call at the same time takes no more.
    total_time = 1.5;
    age_message_ring();
    EXPECT_EQ(messages.recent_count, 5);
    total_time = 2.5;
    age_message_ring();
    EXPECT_EQ(messages.recent_count, 4);
    EXPECT_DOUBLE_EQ(messages.show_until, 7.0);
    age_message_ring();
    EXPECT_EQ(messages.recent_count, 4);
    // Four recent lines have the indices 0 to 3; past them the result is null, though the ring
    // still holds older lines.
    EXPECT_EQ(get_recent_message(4), nullptr);
}

TEST_F(message_fixture, spam_is_dropped_only_while_hidden) {
    log_message("tuning [SPAM] changed");
    // A dropped line takes no slot, so neither the index nor the count moves.
    EXPECT_EQ(messages.write_index, 0);
    EXPECT_EQ(messages.recent_count, 0);
    hide_spam = 0;
    log_message("tuning [SPAM] changed");
    EXPECT_EQ(messages.write_index, 1);
    EXPECT_STREQ(get_recent_message(0), "tuning [SPAM] changed");
}

// A limit lets so many lines through, drops and counts the rest, and ends
// with the count; the lines after it are logged again.
TEST_F(message_fixture, a_line_limit_counts_what_it_leaves_out) {
    limit_logged_lines(2);
    for (int i = 0; i < 7; i++)
        log_message(("from outside " + std::to_string(i)).c_str());
    EXPECT_EQ(end_logged_line_limit(), 5);
    log_message("after");
    EXPECT_EQ(messages.write_index, 3);
    EXPECT_STREQ(messages.lines[1], "from outside 1");
    EXPECT_STREQ(messages.lines[2], "after");
    EXPECT_EQ(end_logged_line_limit(), 0) << "no limit, nothing counted";

    limit_logged_lines(0);
    log_message("dropped");
    EXPECT_EQ(end_logged_line_limit(), 1);
    EXPECT_EQ(messages.write_index, 3);
}

// What the font cannot draw (it has the printable ASCII characters only)
// becomes one "?" per character: a well-formed UTF-8 sequence is one, any
// other high byte is one, and colour escapes stay.
TEST(clean_outside_text, one_question_mark_per_character_the_font_cannot_draw) {
    struct clean_case {
        const char* name;
        const char* text;
        const char* clean;
    };
    const clean_case CLEAN_CASES[] = {
        {"printable ASCII stays", "Ann ~ [x] {}", "Ann ~ [x] {}"},
        {"controls and a line end", "a\tb\x7f\x01" "c\r\n", "a?b??c"},
        {"colour escapes stay", "\033[1;31mred\033[0m", "\033[1;31mred\033[0m"},
        {"other escapes do not", "\033[2Jx", "?[2Jx"},
        {"two-byte UTF-8", "Zo\xc3\xab!", "Zo?!"},
        {"three-byte UTF-8", "\xe2\x82\xac" "5", "?5"},
        {"four-byte UTF-8", "\xf0\x9f\x8f\x81 go", "? go"},
        {"Latin-1 letters", "Jos\xe9 M\xfcller", "Jos? M?ller"},
        {"C1 controls, among them 0x9b that terminals read as ESC [", "\x9b" "2J\x85x", "?2J?x"},
        {"overlong two-byte form", "\xc0\xafx", "??x"},
        {"overlong three-byte form", "\xe0\x80\xafx", "???x"},
        {"surrogate half", "\xed\xa0\x80x", "???x"},
        {"past U+10FFFF", "\xf4\x90\x80\x80x", "????x"},
        {"lone continuation bytes", "\x80\xbfx", "??x"},
        {"sequence cut by the end", "ab\xe2\x82", "ab??"},
        {"sequence cut by a line end", "ab\xc3\n", "ab?"},
        {"lead byte before ASCII", "\xc3(", "?("},
        {"escape right after UTF-8", "\xc3\xa9\033[32mg", "?\033[32mg"},
    };
    for (const clean_case& c : CLEAN_CASES) {
        SCOPED_TRACE(c.name);
        // The text is cleaned in place, so each literal is first copied into a writable buffer.
        char text[64];
        snprintf(text, sizeof text, "%s", c.text);
        clean_outside_text(text);
        EXPECT_STREQ(text, c.clean);
    }
}

}  // namespace

#include "platform/korl_log.h"
#include "platform/korl_time.h"
#include "test_support.h"

namespace {

TEST_F(message_fixture, log_lines_end_once_and_reset_colours) {
    std::string path = make_test_folder("message-log") + "log.txt";
    setenv("KORL_LOGFILE", path.c_str(), 1);
    // The path is set before the reset, so that the log opened by the first message goes to this
    // test's file.
    korl_reset_log_for_test();
    korl_set_fake_milliseconds(0);
    log_message("plain");
    log_message("ends\n");
    log_message("\033[31mred");
    log_message("\033[31mred\n");
    log_message("");
    korl_close_log();
    std::string text = read_whole_file(path);
    // Comes before the checks, because a failed ASSERT_EQ leaves the test at once and would keep
    // the clock at 0 for later tests.
    korl_set_fake_milliseconds(-1);
    const std::string STAMP = "[0:00:00.00] ";
    std::vector<std::string> bodies;
    size_t start = 0;
    while (start < text.size()) {
        ASSERT_EQ(text.compare(start, STAMP.size(), STAMP), 0);
        // Splits at the stamps and not at line feeds, since an entry can go on after its line
        // feed, as the red one with its colour reset does. The last entry runs to the end of the
        // text.
        size_t next = text.find(STAMP, start + STAMP.size());
        next = next == std::string::npos ? text.size() : next;
        bodies.push_back(text.substr(start + STAMP.size(), next - start - STAMP.size()));
        start = next;
    }
    const std::vector<std::string> EXPECT = {
        "Logfile \"" + path + "\" opened\n", "KORL 0.31\n",
        "plain\n", "ends\n", "\033[31mred\033[0m\n", "\033[31mred\n\033[0m", "\n",
    };
    EXPECT_EQ(bodies, EXPECT);
}

}  // namespace
