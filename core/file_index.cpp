/*
 * Builds one sorted table of loose files and archive members and answers lookups by name from it.
 * build_file_index walks the data folders, sorts, opens the archives found in that order, sorts
 * again and then collects the distinct names. Lookups are binary searches, so they depend on the
 * table staying in compare_index_entries order. Entries own their text blocks, while the name list
 * and the members' archive paths only point into those blocks. free_file_index therefore ends the
 * life of every name and path handed out, and allows a fresh build.
 */
#include "core/file_index.h"

#include "core/data_folders.h"
#include "core/loading_screen.h"
#include "core/sort.h"
#include "platform/korl_log.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

// Lives for the whole run: built once after the window opens, freed at exit.
static vector file_index;
static int index_built;
static const char** unique_names;   // distinct names in index order, closed by none

// A listing follows symbolic links to folders, but never into a folder that
// is already being listed further up, and never deeper than this.
static const int MAX_FOLDER_DEPTH = 64;

// Device and inode together identify a folder whatever path led to it, which is how a symbolic
// link back to a parent is recognised.
struct folder_identity {
    dev_t device;
    ino_t inode;
};

static int lower_ascii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
}

// Returns the first difference of the lowered bytes. When d is 0 and *p is 0, both texts have
// ended, so they are equal. Unsigned bytes place non-ASCII characters after ASCII ones.
static int compare_names(const char* a, const char* b) {
    const unsigned char* p = (const unsigned char*)a;
    const unsigned char* q = (const unsigned char*)b;
    for (;; p++, q++) {
        int d = lower_ascii(*p) - lower_ascii(*q);
        if (d || !*p)
            return d;
    }
}

int compare_index_entries(const void* a, const void* b) {
    const file_index_entry* x = (const file_index_entry*)a;
    const file_index_entry* y = (const file_index_entry*)b;
    int d = compare_names(x->name, y->name);
    if (d)
        return d;
    return x->priority < y->priority ? -1 : x->priority > y->priority;
}

// Trailing slashes of the folder are dropped before one is added, so "/d/" and "a" give "/d/a".
// The 2 extra bytes are that slash and the terminator.
static char* make_child_path(const char* folder, const char* child) {
    size_t length = strlen(folder);
    while (length > 0 && folder[length - 1] == '/')
        length--;
    size_t child_length = strlen(child);
    if (length + child_length + 2 > INT_MAX)
        return nullptr;
    char* path = (char*)alloc_memory((int)(length + child_length + 2));
    if (!path)
        return nullptr;
    memcpy(path, folder, length);
    path[length] = '/';
    memcpy(path + length + 1, child, child_length + 1);
    return path;
}

// parents[0..depth] holds the identities of the folders on the way down to this one. The caller
// must have filled parents[depth]. A failure on one item is noted in the result, but the listing
// goes on with the next.
static int list_folder_below(const char* folder, int prefix_length, int priority,
                             folder_identity* parents, int depth) {
    tick_busy_screen();
    DIR* dir = opendir(folder);
    if (!dir)
        return 0;
    int result = 1;
    while (struct dirent* item = readdir(dir)) {
        if (!strcmp(item->d_name, ".") || !strcmp(item->d_name, ".."))
            continue;
        char* path = make_child_path(folder, item->d_name);
        if (!path) {
            result = 0;
            continue;
        }
        struct stat info;
        // stat follows links, so the size and type are those of the target; a dangling link fails
        // here and is skipped.
        if (stat(path, &info) != 0) {
            free_memory(path);
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // The depth test also keeps parents[depth + 1] inside the array: at depth 63 no
            // further folder is entered.
            int is_loop = depth + 1 >= MAX_FOLDER_DEPTH;
            for (int i = 0; i <= depth && !is_loop; i++)
                is_loop = parents[i].device == info.st_dev && parents[i].inode == info.st_ino;
            if (!is_loop) {
                // Siblings reuse this slot, so a folder reached twice by separate branches is
                // listed twice; only a folder among its own parents is refused.
                parents[depth + 1] = {info.st_dev, info.st_ino};
                list_folder_below(path, prefix_length, priority, parents, depth + 1);
            }
            free_memory(path);
            continue;
        }
        // Only regular files: a named pipe would block whoever opens it.
        if (!S_ISREG(info.st_mode) || info.st_size > INT_MAX || (int)strlen(path) < prefix_length) {
            free_memory(path);
            continue;
        }
        // One block serves as both path and name: with prefix length 3, "/d/data/a.png" gets the
        // name "data/a.png". The length test above keeps that pointer inside the block.
        file_index_entry entry = {path, path, path + prefix_length, 0, (int)info.st_size, priority};
        if (!append_vector(&file_index, &entry)) {
            free_memory(path);
            result = 0;
        }
    }
    closedir(dir);
    return result;
}

// The vector must already exist, since the listing appends to it. The starting folder goes into
// parents[0] so that links back to it are caught too.
int list_folder(const char* folder, int prefix_length, int priority) {
    if (!folder || !file_index.items)
        return 0;
    folder_identity parents[MAX_FOLDER_DEPTH];
    struct stat info;
    if (stat(folder, &info) != 0)
        return 0;
    parents[0] = {info.st_dev, info.st_ino};
    return list_folder_below(folder, prefix_length, priority, parents, 0);
}

static int has_suffix_ignoring_case(const char* text, const char* suffix) {
    size_t a = strlen(text), b = strlen(suffix);
    return a >= b && compare_names(text + a - b, suffix) == 0;
}

// Pops from the end, so it removes the right entries only while the newest ones are still at the
// tail, before the table is sorted again.
static void drop_entries_from(int first) {
    while (file_index.count > first) {
        file_index_entry* entry = (file_index_entry*)get_vector_item(&file_index, file_index.count - 1);
        free_memory(entry->block);
        pop_vector(&file_index);
    }
}

// A member path with every run of "/" made one; none when out of memory.
static char* copy_member_path(const char* text) {
    char* copy = (char*)alloc_memory((int)strlen(text) + 1);
    if (!copy)
        return nullptr;
    int n = 0;
    for (const char* p = text; *p; p++) {
        if (*p == '/' && n > 0 && copy[n - 1] == '/')
            continue;
        copy[n++] = *p;
    }
    copy[n] = 0;
    return copy;
}

// Reads one archive's header and appends its members; anything malformed
// drops every member added for it.
static void add_archive_members(const char* archive_path, int rank) {
    FILE* file = fopen(archive_path, "rb");
    if (!file)
        return;
    int first = file_index.count;
    long long header_length = 0;
    int complete = 0;
    char line[MAX_ARCHIVE_LINE];
    while (fgets(line, sizeof line, file)) {
        size_t length = strlen(line);
        // No line feed means the line was too long for the buffer or the file ended early; leaving
        // the loop with complete still 0 drops the archive.
        if (length == 0 || line[length - 1] != '\n')
            break;
        header_length += (long long)length;
        line[length - 1] = 0;
        if (!strcmp(line, "-")) {
            complete = 1;
            break;
        }
        char* end = nullptr;
        errno = 0;
        long size = strtol(line, &end, 10);
        // For "12 a/b" strtol stops at the space, end[0] is the separator and the name starts at
        // end + 1. "12" and "12 " are refused because no name follows.
        if (end == line || errno == ERANGE || size < 0 || size > INT_MAX || !end[0] || !end[1])
            break;
        char* name = copy_member_path(end + 1);
        if (!name)
            break;
        // The path is borrowed from the archive's own loose entry, and only name is owned. The
        // offset stays 0 until the whole header has been read, because the data starts after it.
        file_index_entry entry = {name, archive_path, name, 0, (int)size, rank};
        if (!append_vector(&file_index, &entry)) {
            free_memory(name);
            break;
        }
    }
    struct stat info;
    long long archive_size = fstat(fileno(file), &info) == 0 ? (long long)info.st_size : -1;
    fclose(file);
    long long offset = header_length;
    // The header "5 a", "7 b", "-" takes 4 + 4 + 2 = 10 bytes, so the offsets become 10 and 15 and
    // the archive must hold at least 22 bytes. The sums are long long, so they can be checked
    // against INT_MAX before being narrowed.
    for (int i = first; complete && i < file_index.count; i++) {
        file_index_entry* entry = (file_index_entry*)get_vector_item(&file_index, i);
        if (offset + entry->size > archive_size || offset + entry->size > INT_MAX) {
            complete = 0;
            break;
        }
        entry->offset = (int)offset;
        offset += entry->size;
    }
    if (!complete)
        drop_entries_from(first);
}

static void sort_file_index(void) {
    heapsort(file_index.items, file_index.count, file_index.element_size, compare_index_entries);
}

const char* const* build_file_index(void) {
    if (index_built)
        return unique_names;
    // Set before the work starts, so a build that fails is not tried again until free_file_index
    // clears it; later calls then return the empty list pointer.
    index_built = 1;
    if (!create_vector(&file_index, sizeof(file_index_entry)))
        return nullptr;

    korl_log("Listing directories\n");
    int folder_count = count_data_folders();
    for (int i = 0; i < folder_count; i++) {
        const char* folder = get_data_folder(i);
        list_folder(folder, (int)strlen(folder), i);
    }
    sort_file_index();

    // Only entries found in the folders are walked, so an archive inside an
    // archive is never opened. Ranks follow the sorted archive names.
    korl_log("Listing archives\n");
    // Ranks start above the folder indexes: with 2 folders, loose files have priority 0 or 1 and
    // the first archive 2. A loose file thus wins over a member of the same name.
    int rank = folder_count;
    int loose_count = file_index.count;
    for (int i = 0; i < loose_count; i++) {
        const file_index_entry* entry = (const file_index_entry*)get_vector_item(&file_index, i);
        if (strlen(entry->name) < 5 || !has_suffix_ignoring_case(entry->name, ".saf"))
            continue;
        tick_busy_screen();
        add_archive_members(entry->path, rank++);
    }
    // Members were appended at the end, so the table must be sorted again before names are
    // searched or compared with their neighbours.
    sort_file_index();

    korl_log("Creating file list\n");
    unique_names = (const char**)alloc_memory((file_index.count + 1) * (int)sizeof(const char*));
    if (!unique_names)
        return nullptr;
    int n = 0;
    for (int i = 0; i < file_index.count; i++) {
        const file_index_entry* entry = (const file_index_entry*)get_vector_item(&file_index, i);
        // Sorting has put equal names side by side, so comparing with the last name kept is
        // enough; the spelling kept is that of the entry with the lowest priority.
        if (n > 0 && compare_names(unique_names[n - 1], entry->name) == 0)
            continue;
        unique_names[n++] = entry->name;
    }
    unique_names[n] = nullptr;
    korl_log("File index complete\n");
    return unique_names;
}

int is_file_index_built(void) {
    return index_built && file_index.items != nullptr;
}

const vector* get_file_index(void) {
    return is_file_index_built() ? &file_index : nullptr;
}

const file_index_entry* get_index_entry(int position) {
    if (!is_file_index_built())
        return nullptr;
    return (const file_index_entry*)get_vector_item(&file_index, position);
}

// Narrows to the first entry not below name, so duplicates yield the one that wins. For "b" in a,
// b, b, c, hi goes 4, 2, 1 while lo stays 0; "b" is above "a", so the candidate is 1. The index
// must be sorted.
int find_index_entry(const vector* index, const char* name) {
    if (!index || !name || index->count <= 0)
        return -1;
    const file_index_entry* entries = (const file_index_entry*)index->items;
    int lo = 0, hi = index->count;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        if (compare_names(name, entries[mid].name) > 0)
            lo = mid;
        else
            hi = mid;
    }
    int candidate = compare_names(name, entries[lo].name) > 0 ? lo + 1 : lo;
    if (candidate < index->count && compare_names(name, entries[candidate].name) == 0)
        return candidate;
    return -1;
}

int has_data_file(const char* name) {
    return find_index_entry(get_file_index(), name) >= 0;
}

int describe_index_entry(int position, char* buffer, int buffer_size) {
    const file_index_entry* entry = get_index_entry(position);
    if (!entry || !buffer || buffer_size < 1)
        return 0;
    snprintf(buffer, (size_t)buffer_size, "%s -> %s", entry->name, entry->path);
    return 1;
}

void free_file_index(void) {
    for (int i = 0; i < file_index.count; i++)
        free_memory(((file_index_entry*)get_vector_item(&file_index, i))->block);
    if (file_index.items)
        free_vector(&file_index);
    file_index = {};
    free_memory(unique_names);
    unique_names = nullptr;
    index_built = 0;
    free_data_folders();
}
