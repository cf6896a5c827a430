/*
 * Works out the data folders on first use and keeps their paths in a static array. Both query
 * functions build the list while folder_count is -1, so callers need no setup call. Freeing the
 * list puts the -1 back, and the next query reads the environment again.
 */
#include "core/data_folders.h"

#include "core/memory.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char* folders[MAX_DATA_FOLDERS + 1];   // terminated by none
static int folder_count = -1;                 // -1 until built

// The caller owns the block. n runs on across both parts, so "/a/" and "/b" give "/a/b". Dropping
// slashes only shortens the text, so a + b + 1 bytes are enough.
char* join_path(const char* first, const char* second) {
    if (!first || !second)
        return nullptr;
    size_t a = strlen(first), b = strlen(second);
    if (a + b >= 0x7fffffff)
        return nullptr;
    char* out = (char*)alloc_memory((int)(a + b + 1));
    if (!out)
        return nullptr;
    size_t n = 0;
    const char* parts[2] = {first, second};
    for (const char* part : parts) {
        for (const char* p = part; *p; p++) {
            char c = *p == '\\' ? '/' : *p;
            if (c == '/' && n > 0 && out[n - 1] == '/')
                continue;
            out[n++] = c;
        }
    }
    out[n] = 0;
    return out;
}

static void add_folder(const char* base, const char* tail) {
    char* path = join_path(base, tail);
    if (path)
        folders[folder_count++] = path;
}

static void build_data_folders(void) {
    folder_count = 0;
    const char* data_home = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is tried instead.
    if (data_home && data_home[0] == '/') {
        add_folder(data_home, "/Skarvo/");
    } else if (home && home[0]) {
        char* share = join_path(home, "/.local/share");
        if (share) {
            add_folder(share, "/Skarvo/");
            free_memory(share);
        }
    }
    const char* kv_home = getenv("KV_HOME");
    if (kv_home) {
        add_folder(kv_home, "/");
    } else {
        char exe[PATH_MAX];
        // readlink writes no terminator, so one byte is held back for it; a result that fills the
        // rest may be cut short and is rejected.
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0 && n < (ssize_t)sizeof exe - 1) {
            exe[n] = 0;
            char* slash = strrchr(exe, '/');
            if (slash) {
                slash[1] = 0;
                add_folder(exe, "/");
            }
        }
    }
    folders[folder_count] = nullptr;
}

const char* get_data_folder(int index) {
    if (folder_count < 0)
        build_data_folders();
    if (index < 0 || index >= folder_count)
        return nullptr;
    return folders[index];
}

int count_data_folders(void) {
    if (folder_count < 0)
        build_data_folders();
    return folder_count;
}

void free_data_folders(void) {
    for (int i = 0; i < MAX_DATA_FOLDERS; i++) {
        free_memory(folders[i]);
        folders[i] = nullptr;
    }
    folder_count = -1;
}

void make_folder_path(const char* path) {
    size_t length = strlen(path);
    if (length >= MAX_FOLDER_PATH)
        return;
    char copy[MAX_FOLDER_PATH];
    memcpy(copy, path, length + 1);
    // "a/b/c" creates "a" and "a/b" but not "c", which has no slash after it. The result of mkdir
    // is unused, so a level that exists already does not stop the walk.
    for (size_t i = 1; i < length; i++) {
        if (copy[i] != '/' || copy[i - 1] == '/')
            continue;
        copy[i] = 0;
        mkdir(copy, 0755);
        copy[i] = '/';
    }
}
