/*
 * Checks the sums and folder work done as the program starts: a memory range computed from the
 * size of physical memory, the two data folders, the log file in the home folder, and showing that
 * folder through an outside opener. The folder tests are steered by environment variables, which
 * are set before the kept folder paths are dropped, so that the next lookup reads them afresh. The
 * path helpers are checked on their own at the end.
 */
#include "core/data_folders.h"
#include "core/startup.h"
#include "platform/korl_log.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <string>

namespace {

TEST(startup, working_set_range_by_physical_memory) {
    // The expected figures are in bytes. For 512 MB both ends are 480 MB, which is 32 MB less than
    // the machine has. For 4 GB the maximum is 2016 MB, again 32 MB below the 2 GB cap, and the
    // minimum is 1 GB.
    struct range_case { const char* name; uint64_t physical; int ok; uint32_t minimum, maximum; };
    const range_case CASES[] = {
        {"48 MB is left alone", 48ull << 20, 0, 0, 0},
        {"just under 64 MB", (64ull << 20) - 1, 0, 0, 0},
        {"512 MB", 512ull << 20, 1, 503316480u, 503316480u},
        {"4 GB is capped at 2 GB", 4ull << 30, 1, 1073741824u, 2113929216u},
    };
    for (const range_case& c : CASES) {
        SCOPED_TRACE(c.name);
        uint32_t minimum = 0, maximum = 0;
        EXPECT_EQ(compute_working_set_range(c.physical, &minimum, &maximum), c.ok);
        if (c.ok) {
            EXPECT_EQ(minimum, c.minimum);
            EXPECT_EQ(maximum, c.maximum);
        }
    }
}

struct home_fixture : ::testing::Test {
    std::string data_home;
    void SetUp() override {
        data_home = make_test_folder("home");
        // The path has a doubled slash and names folders that nothing has made yet, so the result
        // must come out with single slashes and the home folder must be created along with its
        // parents.
        setenv("XDG_DATA_HOME", (data_home + "deep//er").c_str(), 1);
        setenv("KV_HOME", "/opt/skarvo-data", 1);
        unsetenv("KORL_LOGFILE");
        unsetenv("KORL_LOGFILE_FLAGS");
        free_data_folders();
        korl_reset_log_for_test();
    }
    void TearDown() override {
        korl_reset_log_for_test();
        free_data_folders();
    }
};

TEST_F(home_fixture, data_folders_are_clean_paths) {
    EXPECT_EQ(std::string(get_data_folder(0)), data_home + "deep/er/Skarvo/");
    EXPECT_STREQ(get_data_folder(1), "/opt/skarvo-data/");
    EXPECT_EQ(get_data_folder(2), nullptr);
    EXPECT_EQ(get_data_folder(-1), nullptr);
    // With KV_HOME gone, folder 1 falls back to the folder of the running program, so the test
    // binary core_tests must be found there. The paths are kept between calls, hence the free
    // before asking again.
    unsetenv("KV_HOME");
    free_data_folders();
    std::string program = get_data_folder(1);
    EXPECT_EQ(program.back(), '/');
    struct stat info;
    EXPECT_EQ(stat((program + "core_tests").c_str(), &info), 0) << program;
}

TEST_F(home_fixture, first_log_message_points_at_lastlog_in_the_created_home) {
    init_home_folder();
    korl_log("after\n");
    korl_close_log();
    std::string home = data_home + "deep/er/Skarvo/";
    struct stat info;
    ASSERT_EQ(stat(home.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    std::string text = read_whole_file(home + "lastlog.txt");
    EXPECT_NE(text.find("Logfile \"" + home + "lastlog.txt\" opened\n"), std::string::npos) << text;
    EXPECT_NE(text.find("] after\n"), std::string::npos);
    EXPECT_EQ(text.find("KORL_LOGFILE="), std::string::npos);
}

TEST_F(home_fixture, open_home_runs_the_opener_with_one_argument_and_no_shell) {
    // A stand-in opener on PATH records the arguments it was given.
    std::string bin = make_test_folder("home-bin");
    std::string record = bin + "args.txt";
    // Each argument is recorded in its own pair of angle brackets, so a path split at its space
    // would show as two pairs.
    write_whole_file(bin + "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done > '" + record + "'\n");
    chmod((bin + "xdg-open").c_str(), 0755);
    std::string old_path = getenv("PATH") ? getenv("PATH") : "";
    setenv("XDG_DATA_HOME", (data_home + "a b;$(touch x)").c_str(), 1);
    free_data_folders();
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    int started = open_home_folder();
    setenv("PATH", old_path.c_str(), 1);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(read_whole_file(record), "<" + data_home + "a b;$(touch x)/Skarvo>");
}

// Without an opener, or with one that fails, the player is told why.
TEST_F(home_fixture, open_home_says_why_it_failed) {
    const struct {
        const char* label;
        const char* opener;   // the stand-in's script, or none for no opener on PATH
        const char* reason;
    } CASES[] = {
        {"no opener at all", nullptr, "xdg-open could not be started"},
        {"an opener that fails", "#!/bin/sh\nexit 4\n", "ended with status 4"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.label);
        std::string bin = make_test_folder("home-bin");
        if (c.opener) {
            write_whole_file(bin + "xdg-open", c.opener);
            chmod((bin + "xdg-open").c_str(), 0755);
        }
        std::string old_path = getenv("PATH") ? getenv("PATH") : "";
        // PATH holds nothing but this folder, so no installed xdg-open can answer. The first case
        // counts on make_test_folder handing out an empty folder, as the test above writes an
        // xdg-open into one of the same name.
        setenv("PATH", bin.c_str(), 1);
        testing::internal::CaptureStderr();
        int started = open_home_folder();
        std::string said = testing::internal::GetCapturedStderr();
        setenv("PATH", old_path.c_str(), 1);
        EXPECT_EQ(started, 0);
        EXPECT_NE(said.find("Can't open the folder '"), std::string::npos) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    }
}

TEST(data_folders, join_path_and_make_folder_path) {
    // Backslashes count as slashes and a run of either shrinks to one slash, within each part and
    // across the join.
    char* joined = join_path("a\\b//", "/c\\\\d");
    EXPECT_STREQ(joined, "a/b/c/d");
    free(joined);
    EXPECT_EQ(join_path(nullptr, "x"), nullptr);

    std::string root = make_test_folder("folders");
    // Only the parts before the last slash are made, so file.txt does not become a folder.
    make_folder_path((root + "one//two/three/file.txt").c_str());
    struct stat info;
    EXPECT_EQ(stat((root + "one/two/three").c_str(), &info), 0);
    EXPECT_NE(stat((root + "one/two/three/file.txt").c_str(), &info), 0);
    std::string too_long = root + std::string(1100, 'x') + "/";
    make_folder_path(too_long.c_str());
    EXPECT_NE(stat(too_long.c_str(), &info), 0);
}

}  // namespace
