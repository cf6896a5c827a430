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

std::string make_test_folder(const std::string& name) {
    const char* base = getenv("SKARVO_TEST_TMP");
    std::filesystem::path root = base && base[0] ? base : "/tmp/skarvo-tests";
    std::filesystem::path folder = root / (name + "-" + std::to_string(getpid()));
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    EXPECT_FALSE(error) << "cannot make " << folder;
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
