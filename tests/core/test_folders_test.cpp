// The tests' own scratch folders: a test program whose tests all passed
// takes its folders away at its end, so that a passing run leaves nothing
// behind; one with a failure keeps them for a look and names them.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Set in the copy of this program the test runs: "pass" or "fail".
const char CHILD_SETTING[] = "SKARVO_TEST_FOLDERS_CHILD";

// This test alone, run as a child with its scratch root at tmp; its exit
// status, and its output in out.
int run_child(const std::string& outcome, const std::string& tmp, const std::string& out) {
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = 0;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv(CHILD_SETTING, outcome.c_str(), 1);
        setenv("SKARVO_TEST_TMP", tmp.c_str(), 1);
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(127);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(exe, exe, filter.c_str(), "--gtest_color=no", (char*)nullptr);
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}   // namespace

TEST(test_folders, go_when_the_program_passed_and_are_kept_and_named_when_it_failed) {
    if (const char* outcome = getenv(CHILD_SETTING)) {
        // The child: a folder of its own with a file in a folder below it
        // that the test made unwritable, as the writer tests do.
        const std::string folder = make_test_folder("made/by/the/child");
        write_whole_file(folder + "below/kept.txt", "kept\n");
        make_read_only(folder + "below");
        if (!strcmp(outcome, "fail")) ADD_FAILURE() << "failing as asked";
        return;
    }
    const std::string root = make_test_folder("test-folders");
    struct outcome_case {
        const char* outcome;
        int         status;
        bool        kept;
    };
    const outcome_case CASES[] = {{"pass", 0, false}, {"fail", 1, true}};
    for (const outcome_case& c : CASES) {
        SCOPED_TRACE(c.outcome);
        const std::string tmp = root + c.outcome, out = root + c.outcome + ".out";
        ASSERT_EQ(run_child(c.outcome, tmp, out), c.status) << read_whole_file(out);
        const std::vector<std::string> left = list_folder(tmp);
        const std::string output = read_whole_file(out);
        if (!c.kept) {
            EXPECT_TRUE(left.empty()) << left.size() << " left, the first '" << left[0] << "'";
            EXPECT_EQ(output.find("kept for a look"), std::string::npos) << output;
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].rfind("made-by-the-child-", 0), 0u) << left[0];
        const std::string kept = tmp + "/" + left[0];
        EXPECT_EQ(read_whole_file(kept + "/below/kept.txt"), "kept\n");
        EXPECT_NE(output.find("The test folders are kept for a look:\n  " + kept + "\n"), std::string::npos) << output;
    }
}
