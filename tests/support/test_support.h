// Helpers the test programs share: scratch folders and whole-file access.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A fresh, empty folder for one test, below SKARVO_TEST_TMP (or /tmp). It
// goes at the end of the program when every test passed; after a failure
// it is kept, and the program's output names it.
std::string make_test_folder(const std::string& name);
std::string read_whole_file(const std::string& path);   // empty when missing
void        write_whole_file(const std::string& path, const std::string& bytes);   // makes the folders

// Holds the process's file-size limit at bytes while it lives, with SIGXFSZ
// ignored: every write past that offset of any file fails (EFBIG), as it
// would on a full disk, through the real write calls.
struct file_size_limit {
    explicit file_size_limit(long bytes);
    ~file_size_limit();
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;
    long saved_soft, saved_hard;
    void (*saved_handler)(int);
};

// Holds the korl clock at a fake time while it lives, one that moves on by
// step ms after every read (0: it stands still). On a clock that moves a
// millisecond a read, a script's time budget is a count of the times the
// script host asked for the time: a run reaches it, or not, the same on a
// slow loaded machine and a fast one. The real clock comes back after.
//
// On that clock a built-in that asks for the time too seldom spends its
// budget only after the wall clock has run far past it, and one that never
// asks runs to its own end, if it has one. So the wall clock keeps a
// ceiling beside it: the holder may live FAKE_CLOCK_CEILING seconds, far
// more than any case on any machine takes and far less than such a
// built-in does. Past it the test fails and its program ends there, as
// whatever still runs may never return. A test of many long cases holds
// one per case, so that the ceiling bounds each.
const int FAKE_CLOCK_CEILING = 60;   // s by the wall clock
struct fake_clock {
    explicit fake_clock(long step);
    ~fake_clock();
    fake_clock(const fake_clock&) = delete;
    fake_clock& operator=(const fake_clock&) = delete;
    std::mutex              mutex;
    std::condition_variable ended_signal;
    bool                    ended = false;
    std::thread             watch;   // waits out the ceiling, unless the holder ends first
};

void make_read_only(const std::string& path);            // clears every write bit
std::vector<std::string> list_folder(const std::string& folder);   // sorted names, no folders below
