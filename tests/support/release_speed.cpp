/*
 * Hands the current gtest test to another program of the same file name, found under the
 * SKARVO_RELEASE_TESTS prefix. The parent builds a filter for that one test, forks, lets the child
 * write stdout and stderr into a file, and judges the run from the exit status together with the
 * text of that file. Without SKARVO_RELEASE_TESTS the function returns false, and the test body
 * goes on in place.
 */
#include "release_speed.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

#ifdef SKARVO_RELEASE_TESTS

namespace {

const size_t SHOWN_OUTPUT = 30000;   // characters of the twin's output a failure shows, its end

std::string get_twin_program(void) {
    char exe[PATH_MAX];
    // readlink adds no terminating zero, so one byte is held back for it.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "";
    exe[n] = 0;
    const char* name = strrchr(exe, '/');
    // The prefix and the name are joined as they are, so the prefix has to end in "/".
    return std::string(SKARVO_RELEASE_TESTS) + (name ? name + 1 : exe);
}

std::string describe_status(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

}   // namespace

bool run_in_release_twin(void) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    const std::string program = get_twin_program();
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        ADD_FAILURE() << "no release-speed twin '" << program << "' to run " << name << " in";
        return true;
    }
    std::string folder_name = "release-twin-" + name;
    // Parameterised tests have slashes in their names: "A/B.c/0" gives the single folder
    // "release-twin-A-B.c-0" instead of nested ones.
    for (char& c : folder_name)
        if (c == '/') c = '-';
    const std::string output = make_test_folder(folder_name) + "output";
    const std::string filter = "--gtest_filter=" + name;
    std::vector<char*> argv = {(char*)program.c_str(), (char*)filter.c_str(), (char*)"--gtest_color=no", nullptr};
    fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // A test stopped at its time-out takes its twin with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, its death signal would not come any more; a
        // changed parent id shows that.
        if (getppid() != parent) _exit(127);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) _exit(127);
        // The copies made by dup2 lack the close-on-exec flag, so 1 and 2 stay open in the twin
        // while out itself closes.
        dup2(out, 1);
        dup2(out, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) {
        ADD_FAILURE() << "can't start the release-speed twin '" << program << "'";
        return true;
    }
    int status = 0;
    pid_t waited;
    do waited = waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    std::string text = read_whole_file(output);
    // gtest also exits with 0 after a skip, so this is looked for first. The " (" after the name
    // keeps "A.b" from matching a line about "A.bc".
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && text.find("[  SKIPPED ] " + name + " (") != std::string::npos) {
        // GTEST_SKIP returns from the function it stands in; the lambda takes that return, so that
        // true can still be returned below.
        [&] { GTEST_SKIP() << "skipped at release speed:\n" << text; }();
        return true;
    }
    // A filter that matched nothing passes too: the twin must have run it.
    const bool ran = text.find("[       OK ] " + name + " (") != std::string::npos;
    if (waited != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !ran) {
        if (text.size() > SHOWN_OUTPUT) text = "...\n" + text.substr(text.size() - SHOWN_OUTPUT);
        ADD_FAILURE() << name << " at release speed, in '" << program << "', "
                      << (waited == pid ? describe_status(status) : "not waited for")
                      << (ran ? "" : ", the test not passed") << ":\n" << text;
    } else {
        printf("%s passed at release speed in '%s'\n", name.c_str(), program.c_str());
    }
    return true;
}

#else

bool run_in_release_twin(void) { return false; }

#endif
