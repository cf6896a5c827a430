#include "shared_sample_data.h"

#include "core/data_folders.h"
#include "tools/sample_data/sample_data.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

std::filesystem::path get_cache_root(void) {
    const char* base = getenv("SKARVO_TEST_TMP");
    return base && base[0] ? base : "/tmp/skarvo-tests";
}

// The sets of every build of this program begin with the prefix; the set of
// this very program file goes on with its inode, size and time, so that a
// rebuilt program makes its own. 0 when the program file cannot be found.
int name_program_set(std::string* prefix, std::string* name) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    struct stat s;
    if (error || stat(program.c_str(), &s) != 0) return 0;
    *prefix = "sample-data-" + program.filename().string() + "-";
    *name = *prefix + std::to_string((long long)s.st_ino) + "-" + std::to_string((long long)s.st_size) + "-" +
            std::to_string((long long)s.st_mtim.tv_sec) + "." + std::to_string((long long)s.st_mtim.tv_nsec);
    return 1;
}

void remove_older_sets(const std::filesystem::path& root, const std::string& prefix, const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const std::string other = entry.path().filename().string();
        if (other.compare(0, prefix.size(), prefix) == 0 && other.compare(0, name.size(), name) != 0)
            std::filesystem::remove_all(entry.path(), error);
    }
}

// The set of this program, made under a lock the first time: tests of the
// program running side by side wait for the first to finish it, and the set
// appears whole, by a rename, or not at all.
bool make_program_set(const std::filesystem::path& root, const std::string& prefix, const std::string& name) {
    std::error_code error;
    std::filesystem::create_directories(root, error);
    const std::filesystem::path set = root / name;
    const std::string lock_name = set.string() + ".lock";
    const int lock = open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock < 0) return false;
    int locked;
    while ((locked = flock(lock, LOCK_EX)) != 0 && errno == EINTR) continue;
    bool ok = locked == 0 && std::filesystem::is_directory(set, error);
    if (locked == 0 && !ok) {
        remove_older_sets(root, prefix, name);
        const std::filesystem::path making = set.string() + ".making";
        std::filesystem::remove_all(making, error);
        ok = make_sample_data((making.string() + "/").c_str()) == 1;
        if (ok) {
            std::filesystem::rename(making, set, error);
            ok = !error;
        }
    }
    close(lock);
    return ok;
}

}   // namespace

int copy_sample_data(const char* folder) {
    std::string prefix, name;
    if (!folder || !folder[0] || !name_program_set(&prefix, &name)) return make_sample_data(folder);
    const std::filesystem::path root = get_cache_root();
    if (!make_program_set(root, prefix, name)) return 0;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    std::filesystem::copy(root / name, folder,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          error);
    free_data_folders();
    return !error;
}
