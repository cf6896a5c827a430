#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <algorithm>
#include <chrono>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/korl_time.h"

namespace {

// The folders this process's tests made, in the order they were first made.
std::vector<std::string> made_folders;

// Removes folder and everything below it, giving back the owner's rights
// on its folders first where a test took them away (make_read_only, a
// blocked writer), as a user who is not root could not remove it otherwise.
bool remove_test_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    if (!error) return true;
    error.clear();
    chmod(folder.c_str(), 0700);
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error)) chmod(it->path().c_str(), 0700);
    }
    error.clear();
    std::filesystem::remove_all(folder, error);
    return !error;
}

// At the end of the program: when every test passed, the folders its tests
// made go, so that a run that passes leaves nothing behind. After a failure
// they are kept for a look, and the output says where. A program that
// crashed or was stopped never gets here and keeps them too.
class test_folder_sweeper : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        if (made_folders.empty()) return;
        if (!unit.Passed()) {
            printf("The test folders are kept for a look:\n");
            for (const std::string& folder : made_folders) printf("  %s\n", folder.c_str());
            fflush(stdout);
            return;
        }
        for (const std::string& folder : made_folders)
            if (!remove_test_folder(folder)) printf("Can't remove the test folder '%s'\n", folder.c_str());
        made_folders.clear();
    }
};

[[maybe_unused]] const bool sweeper_listening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new test_folder_sweeper);
    return true;
}();

}   // namespace

std::string make_test_folder(const std::string& name) {
    const char* base = getenv("SKARVO_TEST_TMP");
    std::filesystem::path root = base && base[0] ? base : "/tmp/skarvo-tests";
    // Right below the root, whatever the name holds, so that it goes whole
    // and leaves no folder behind that other tests share.
    std::string leaf = name + "-" + std::to_string(getpid());
    std::replace(leaf.begin(), leaf.end(), '/', '-');
    std::filesystem::path folder = root / leaf;
    std::error_code error;
    remove_test_folder(folder.string());
    std::filesystem::create_directories(folder, error);
    EXPECT_FALSE(error) << "cannot make " << folder;
    if (std::find(made_folders.begin(), made_folders.end(), folder.string()) == made_folders.end())
        made_folders.push_back(folder.string());
    return folder.string() + "/";
}

std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_whole_file(const std::string& path, const std::string& bytes) {
    std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

file_size_limit::file_size_limit(long bytes) {
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    saved_soft = (long)old.rlim_cur;
    saved_hard = (long)old.rlim_max;
    saved_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit lower = old;
    lower.rlim_cur = (rlim_t)bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
}

file_size_limit::~file_size_limit() {
    rlimit old;
    old.rlim_cur = (rlim_t)saved_soft;
    old.rlim_max = (rlim_t)saved_hard;
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, saved_handler);
}

// From the real time, so that log stamps read as they would. The ceiling
// is waited out on the standard library's steady clock, which no korl
// hook moves.
fake_clock::fake_clock(long step) {
    korl_set_fake_milliseconds(korl_get_milliseconds());
    korl_set_fake_clock_step(step);
    watch = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex);
        if (ended_signal.wait_for(lock, std::chrono::seconds(FAKE_CLOCK_CEILING), [this] { return ended; }))
            return;
        ADD_FAILURE() << "still running after " << FAKE_CLOCK_CEILING
                      << " s by the wall clock: something on the fake clock asks for the time too seldom, or never";
        fflush(stdout);
        fflush(stderr);
        _exit(EXIT_FAILURE);
    });
}

fake_clock::~fake_clock() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
    }
    ended_signal.notify_one();
    watch.join();
    korl_set_fake_milliseconds(-1);
}

void make_read_only(const std::string& path) {
    EXPECT_EQ(chmod(path.c_str(), 0444), 0) << path;
}

std::vector<std::string> list_folder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
