/*
 * Checks the log file, the option lookup and the clock by their visible results: the text of files
 * in test folders, returned values and elapsed time. The first message settles whether there is a
 * log and where it goes, so a test sets its variables before logging, closes the log and then
 * reads the file. That decision, the environment and the fake clock are shared by the whole
 * process; the fixture resets them around each of its tests, and a test that needs a second
 * decision resets the log itself.
 */
#include "platform/korl_log.h"
#include "platform/korl_time.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

namespace {

const char STAMP[] = "[1:02:05.50] ";   // every line's stamp at the fake clock below

// A log file's lines without their stamps; a line without the stamp or
// without its line feed fails the test that reads it.
std::vector<std::string> read_log_lines(const std::string& path) {
    std::string text = read_whole_file(path);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "unended line: " << text.substr(start);
            break;
        }
        std::string line = text.substr(start, end - start);
        if (line.rfind(STAMP, 0) != 0)
            ADD_FAILURE() << "unstamped line: " << line;
        else
            lines.push_back(line.substr(sizeof STAMP - 1));
        start = end + 1;
    }
    return lines;
}

// The two lines that open every log file.
std::vector<std::string> opening_lines(const std::string& path) {
    return {"Logfile \"" + path + "\" opened", "KORL 0.31"};
}

// Each test starts with no log decided and the log variables unset.
struct korl_log_fixture : ::testing::Test {
    void SetUp() override {
        unsetenv("KORL_LOGFILE");
        unsetenv("KORL_LOGFILE_FLAGS");
        unsetenv("KORL_OPTIONS");
        korl_reset_log_for_test();
        // 3725500 ms is 1 hour (3600000), 2 minutes (120000) and 5.5 seconds, which gives the
        // stamp "[1:02:05.50] ".
        korl_set_fake_milliseconds(3725500);
    }
    void TearDown() override {
        korl_reset_log_for_test();
        korl_set_fake_milliseconds(-1);
    }
};

// The last row is 25 hours, 1 minute and 1 second: 90000000 + 60000 + 1000 ms.
TEST(korl_log_stamp, hours_minutes_seconds_hundredths) {
    struct stamp_case { long long ms; const char* expect; };
    const stamp_case CASES[] = {
        {0, "[0:00:00.00] "},
        {3725500, "[1:02:05.50] "},
        {59999, "[0:00:59.99] "},
        {90061000, "[25:01:01.00] "},   // hours are not wrapped at 24
    };
    for (const stamp_case& c : CASES) {
        SCOPED_TRACE(c.expect);
        char buffer[48];
        format_log_stamp(buffer, sizeof buffer, c.ms);
        EXPECT_STREQ(buffer, c.expect);
    }
}

TEST_F(korl_log_fixture, directive_names_the_file_and_is_not_logged) {
    std::string path = make_test_folder("log-directive") + "lastlog.txt";
    // Passed as an argument, so that a percent sign in the path is not read as a format.
    korl_log("%s", ("KORL_LOGFILE=" + path).c_str());
    korl_log("hello %d\n", 7);
    korl_close_log();
    EXPECT_EQ(read_whole_file(path),
              "[1:02:05.50] Logfile \"" + path + "\" opened\n"
              "[1:02:05.50] KORL 0.31\n"
              "[1:02:05.50] hello 7\n");
}

// The ">>" is taken off the path and keeps the old text. The directive is still swallowed,
// although the environment has already chosen the file, so it appears in neither file.
TEST_F(korl_log_fixture, environment_wins_over_the_directive_and_appends) {
    std::string folder = make_test_folder("log-append");
    std::string path = folder + "env.txt";
    write_whole_file(path, "old\n");
    setenv("KORL_LOGFILE", (">>" + path).c_str(), 1);
    korl_log("%s", ("KORL_LOGFILE=" + folder + "other.txt").c_str());
    korl_log("line\n");
    korl_close_log();
    EXPECT_EQ(read_whole_file(path),
              "old\n[1:02:05.50] Logfile \"" + path + "\" opened\n"
              "[1:02:05.50] KORL 0.31\n[1:02:05.50] line\n");
    EXPECT_EQ(read_whole_file(folder + "other.txt"), "");
}

TEST_F(korl_log_fixture, single_angle_truncates_and_flags_replace_the_mode) {
    std::string folder = make_test_folder("log-modes");
    std::string path = folder + "a.txt";
    write_whole_file(path, "old\n");
    setenv("KORL_LOGFILE", (">" + path).c_str(), 1);
    korl_log("first\n");
    korl_close_log();
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the file still begins with the old text.
    EXPECT_EQ(read_whole_file(path).rfind("old", 0), std::string::npos);
    EXPECT_NE(read_whole_file(path).find("first\n"), std::string::npos);

    // Without the reset the earlier decision would stand and the new variables would go unread.
    // The path now has no angle bracket, so keeping "first" is the work of the "a" flag.
    korl_reset_log_for_test();
    setenv("KORL_LOGFILE", path.c_str(), 1);
    setenv("KORL_LOGFILE_FLAGS", "a", 1);
    korl_log("second\n");
    korl_close_log();
    std::string text = read_whole_file(path);
    EXPECT_NE(text.find("first\n"), std::string::npos);
    EXPECT_NE(text.find("second\n"), std::string::npos);
}

TEST_F(korl_log_fixture, no_log_when_the_first_message_is_not_a_directive) {
    std::string path = make_test_folder("log-none") + "lastlog.txt";
    // This message uses up the one chance to name a file: the directive that follows comes too
    // late, and "later" is written nowhere.
    EXPECT_EQ(korl_log("not a directive\n"), 0);
    korl_log("%s", ("KORL_LOGFILE=" + path).c_str());
    korl_log("later\n");
    korl_close_log();
    EXPECT_EQ(read_whole_file(path), "");
}

TEST_F(korl_log_fixture, messages_starting_with_0x13_are_not_written) {
    std::string path = make_test_folder("log-13") + "log.txt";
    setenv("KORL_LOGFILE", path.c_str(), 1);
    // A hex escape takes in every hex digit after it, so the word behind \x13 must not begin with
    // a digit or with a to f; "q" and "h" end it.
    korl_log("\x13quiet\n");
    korl_log("%s", "\x13hushed\n");   // the formatted message counts, as log_message passes it
    korl_log("loud\n");
    korl_close_log();
    std::vector<std::string> expect = opening_lines(path);
    expect.push_back("loud");
    EXPECT_EQ(read_log_lines(path), expect);
}

TEST_F(korl_log_fixture, error_text_is_logged_and_remembered) {
    EXPECT_STREQ(korl_get_last_error(), "Unknown");
    std::string path = make_test_folder("log-error") + "log.txt";
    setenv("KORL_LOGFILE", path.c_str(), 1);
    korl_log_error("no device");
    korl_close_log();
    // Asked after closing, to show that the remembered text outlives the open log.
    EXPECT_STREQ(korl_get_last_error(), "no device");
    EXPECT_NE(read_whole_file(path).find("] Error: no device\n"), std::string::npos);
}

// Three threads logging at once: every line is whole, stamp and text together.
TEST_F(korl_log_fixture, lines_from_three_threads_never_interleave) {
    std::string path = make_test_folder("log-threads") + "log.txt";
    setenv("KORL_LOGFILE", path.c_str(), 1);
    // Logged before any thread starts, so that the opening lines and this one have fixed places at
    // the top of the file.
    korl_log("start\n");
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; t++)
        threads.emplace_back([t] {
            // 200 copies of one letter make a piece of another thread's line visible wherever it
            // lands.
            std::string body(200, (char)('a' + t));
            for (int i = 0; i < 500; i++)
                korl_log("%s\n", body.c_str());
        });
    for (std::thread& thread : threads)
        thread.join();
    korl_close_log();
    std::vector<std::string> lines = read_log_lines(path);
    std::vector<std::string> opening = opening_lines(path);
    opening.push_back("start");
    // Two opening lines, "start" and 3 * 500 bodies make 1503. This must hold before the loops
    // below index the lines.
    ASSERT_EQ(lines.size(), opening.size() + 3 * 500);
    for (size_t i = 0; i < opening.size(); i++)
        EXPECT_EQ(lines[i], opening[i]);
    // Whatever the order of the threads' lines, each is one thread's whole.
    int per_thread[3] = {};
    for (size_t i = opening.size(); i < lines.size(); i++) {
        const std::string& body = lines[i];
        int t = body.empty() ? -1 : body[0] - 'a';
        if (t < 0 || t > 2 || body != std::string(200, body[0])) {
            ADD_FAILURE() << "not one thread's line: " << body;
            continue;
        }
        per_thread[t]++;
    }
    // The total alone would not notice one thread's line lost and another's written twice.
    for (int t = 0; t < 3; t++)
        EXPECT_EQ(per_thread[t], 500) << t;
}

struct option_case {
    const char* options;   // KORL_OPTIONS, or none for unset
    const char* name;
    bool is_bool;
    int default_value;
    int expect;
    bool logs_unrecognized;
};
// Each default differs from what a wrong reading would give: "YES" has default 0, so accepting
// capitals would show up as 1. A setting that cannot be read falls back to the default and is
// reported, while an absent one falls back silently.
const option_case OPTION_CASES[] = {
    {nullptr, "dsnd", true, 1, 1, false},
    {"[threaded:yes]", "threaded", true, 0, 1, false},
    {"[threaded:on]", "threaded", true, 0, 1, false},
    {"[dinput:no]", "dinput", true, 1, 0, false},
    {"[dinput:off]", "dinput", true, 1, 0, false},
    {"[dinput:offf]", "dinput", true, 1, 1, true},
    {"[dinput:YES]", "dinput", true, 0, 0, true},
    {"[dsnd:off] junk [dsnd:on]", "dsnd", true, 1, 0, false},   // the first occurrence counts
    {"[waveout:no]", "dsnd", true, 1, 1, false},
    {"[sound-rate:44100]", "sound-rate", false, 22050, 44100, false},
    {"[sound-rate:fast]", "sound-rate", false, 22050, 22050, true},
    {"[sound-rate: -7]", "sound-rate", false, 22050, -7, false},
    {"[sound-channels:8", "sound-channels", false, 16, 8, false},   // no closing bracket needed
    {"[sound-mixahead:]", "sound-mixahead", false, 125, 125, true},
    {"xx[fullscreen:yes]xx", "fullscreen", true, 0, 1, false},
};

TEST_F(korl_log_fixture, options_table) {
    std::string folder = make_test_folder("log-options");
    int n = 0;
    for (const option_case& c : OPTION_CASES) {
        SCOPED_TRACE(std::string(c.options ? c.options : "(unset)") + " " + c.name);
        // SetUp runs once for the whole table, so each row resets the log itself. It also gets its
        // own file, where no earlier row's complaint can be found.
        korl_reset_log_for_test();
        std::string path = folder + std::to_string(n++) + ".txt";
        setenv("KORL_LOGFILE", path.c_str(), 1);
        if (c.options)
            setenv("KORL_OPTIONS", c.options, 1);
        else
            unsetenv("KORL_OPTIONS");
        // Opens the log before the option is read, so that a complaint about the setting has a
        // file to go to.
        korl_log("options\n");
        int got = c.is_bool ? korl_get_option_bool(c.name, c.default_value)
                            : korl_get_option_int(c.name, c.default_value);
        korl_close_log();
        EXPECT_EQ(got, c.expect);
        std::string message = std::string("unrecognized setting for ") + c.name + "\n";
        // Compares found with expected, so an unwanted complaint fails the row just as a missing
        // one does.
        EXPECT_EQ(read_whole_file(path).find(message) != std::string::npos, c.logs_unrecognized);
    }
}

TEST(korl_clock, sleep_reports_how_late_it_woke) {
    // The lateness comes split into seconds and a rest below one million microseconds, neither of
    // them negative.
    korl_time_value late = korl_sleep(0, 0);
    EXPECT_GE(late.seconds, 0);
    EXPECT_GE(late.microseconds, 0);
    EXPECT_LT(late.microseconds, 1000000);
    int s0, us0, s1, us1;
    korl_get_time(&s0, &us0);
    korl_sleep(0, 20000);
    korl_get_time(&s1, &us1);
    // Both parts are combined because the second may turn over during the sleep: from 5 s 990000
    // to 6 s 10000 is 1000000 - 980000 = 20000. There is no upper limit, as a busy machine may
    // wake the thread late.
    EXPECT_GE((long long)(s1 - s0) * 1000000 + (us1 - us0), 20000);
}

TEST(korl_clock, splits_a_64_bit_count_past_the_32_bit_wrap) {
    // 25 days of milliseconds would wrap a signed 32-bit count.
    korl_set_fake_milliseconds(25LL * 24 * 3600 * 1000 + 1234);
    int seconds, microseconds;
    EXPECT_EQ(korl_get_time(&seconds, &microseconds), 1);
    korl_set_fake_milliseconds(-1);
    EXPECT_EQ(seconds, 25 * 24 * 3600 + 1);
    EXPECT_EQ(microseconds, 234000);
}

}  // namespace
