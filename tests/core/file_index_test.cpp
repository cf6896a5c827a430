/*
 * Builds the file index over small temporary data folders and checks what it lists: which archive
 * members it accepts, how entries of one name are ranked, how lookups answer and how folder links
 * are followed. Each test points the data folders at a root of its own and writes its files before
 * building. The index is shared global state, and building again returns the names already made,
 * so a test has to free it before the next one builds.
 */
#include "core/file_index.h"
#include "data_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <string.h>
#include <unistd.h>

namespace {

struct expected_entry {
    const char* name;
    int offset;
    int size;
};

// Collects the members listed from one archive, in index order. The archive is itself listed as a
// plain file under the same path, so the offset test separates the two: a member's bytes start
// after a header, never at 0.
std::vector<expected_entry> members_of(const std::string& archive_path) {
    std::vector<expected_entry> found;
    const vector* index = get_file_index();
    for (int i = 0; index && i < index->count; i++) {
        const file_index_entry* e = get_index_entry(i);
        if (archive_path == e->path && e->offset > 0)
            found.push_back({e->name, e->offset, e->size});
    }
    return found;
}

// Every archive case sits beside a good archive that must survive it.
struct archive_case {
    const char* label;
    std::string bytes;
    std::vector<expected_entry> expect;   // empty: dropped whole
};

}  // namespace

// Offsets count from the start of the archive, header included. For "2 p\n3 q\n-\n" the header
// takes 4 + 4 + 2 = 10 bytes, so p starts at 10 and q at 10 + 2 = 12. One bad line drops the whole
// archive, along with the sound members before it.
TEST(file_index, archive_headers) {
    const archive_case CASES[] = {
        {"one member after a 13-byte header", "12 a/b.txt\n-\n" + std::string(12, 'x'), {{"a/b.txt", 13, 12}}},
        {"tab separator, doubled slash", "5\tx//y\n-\nhello", {{"x/y", 9, 5}}},
        {"offsets follow the sizes", "2 p\n3 q\n-\nabcde", {{"p", 10, 2}, {"q", 12, 3}}},
        {"an empty member", "0 e\n1 f\n-\nz", {{"e", 10, 0}, {"f", 10, 1}}},
        {"no end line", "3 a\nabc", {}},
        {"a line without a number", "3 a\nx b\n-\nabc", {}},
        {"a negative size", "-3 a\n-\nabc", {}},
        {"members past the end", "3 a\n4 b\n-\nabcdef", {}},
        {"carriage returns", "3 a\r\n-\r\nabc", {}},
        {"no member path", "3\n-\nabc", {}},
        {"a size beyond 32 bits", "99999999999 a\n-\nabc", {}},
        {"a header line of 1024 bytes", "1 " + std::string(1021, 'n') + "\n-\nq", {}},
    };
    for (const archive_case& c : CASES) {
        SCOPED_TRACE(c.label);
        std::string root = make_test_folder("archive-headers");
        test_data_folders folders = use_test_data_folders(root);
        write_whole_file(folders.home + "case.saf", c.bytes);
        write_whole_file(folders.home + "good.saf", make_saf_archive({{"kept.txt", "kept"}}));
        ASSERT_NE(build_file_index(), nullptr);
        std::vector<expected_entry> found = members_of(folders.home + "case.saf");
        ASSERT_EQ(found.size(), c.expect.size());
        for (size_t i = 0; i < found.size(); i++) {
            EXPECT_STREQ(found[i].name, c.expect[i].name);
            EXPECT_EQ(found[i].offset, c.expect[i].offset);
            EXPECT_EQ(found[i].size, c.expect[i].size);
        }
        EXPECT_TRUE(has_data_file("kept.txt"));
        // Without this the next case would get the names built for this one.
        free_file_index();
    }
}

// Four files share one name in different case. Loose files rank ahead of archive members, and home
// ahead of program, which gives priorities 0 to 3.
TEST(file_index, priorities_follow_folders_then_archive_names) {
    std::string root = make_test_folder("index-priority");
    test_data_folders folders = use_test_data_folders(root);
    write_whole_file(folders.home + "Same.txt", "home");
    write_whole_file(folders.program + "same.TXT", "program");
    // Ranks follow the archive names ignoring case: A.saf before b.saf,
    // wherever the folders put them.
    write_whole_file(folders.home + "b.saf", make_saf_archive({{"same.txt", "from b"}}));
    // An archive inside an archive is listed as a member, but its own members are not.
    std::string inner = make_saf_archive({{"hidden.txt", "never listed"}});
    write_whole_file(folders.program + "A.saf", make_saf_archive({{"SAME.txt", "from A"}, {"inner.saf", inner}}));
    send_log_to(root + "log.txt");
    const char* const* names = build_file_index();
    ASSERT_NE(names, nullptr);
    std::string log = read_whole_file(root + "log.txt");
    size_t at = 0;
    // Each search starts from the previous match, so the lines have to appear in this order. A
    // missing one leaves at as npos, and the later searches fail too.
    for (const char* line : {"] Listing directories\n", "] Listing archives\n", "] Creating file list\n",
                             "] File index complete\n"}) {
        at = log.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << log;
    }

    const vector* index = get_file_index();
    // A lookup gives the first of the equal names; the others follow it directly in priority
    // order, so first + k reaches rank k.
    int first = find_index_entry(index, "same.txt");
    ASSERT_GE(first, 0);
    const char* expect_paths[] = {"Same.txt", "same.TXT", "A.saf", "b.saf"};
    const std::string expect_folders[] = {folders.home, folders.program, folders.program, folders.home};
    const int expect_priorities[] = {0, 1, 2, 3};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        const file_index_entry* e = get_index_entry(first + k);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(std::string(e->path), expect_folders[k] + expect_paths[k]);
        EXPECT_EQ(e->priority, expect_priorities[k]);
    }
    EXPECT_EQ(find_index_entry(index, "SAME.TXT"), first);

    EXPECT_TRUE(has_data_file("inner.saf"));
    EXPECT_FALSE(has_data_file("hidden.txt"));

    int same_count = 0, total = 0;
    for (const char* const* n = names; *n; n++, total++)
        same_count += strcasecmp(*n, "same.txt") == 0;
    // The name list folds the four spellings into one entry, although the index keeps all four.
    EXPECT_EQ(same_count, 1);
    // same.txt, b.saf, A.saf, inner.saf
    EXPECT_EQ(total, 4);
    EXPECT_EQ(build_file_index(), names);
    free_file_index();
}

TEST(file_index, lookup_edges) {
    std::string root = make_test_folder("index-lookup");
    test_data_folders folders = use_test_data_folders(root);
    EXPECT_EQ(find_index_entry(nullptr, "x"), -1);
    char buffer[1024];
    EXPECT_EQ(describe_index_entry(0, buffer, sizeof buffer), 0);
    write_whole_file(folders.home + "abc", "1");
    write_whole_file(folders.home + "b", "1");
    write_whole_file(folders.home + "d", "1");
    ASSERT_NE(build_file_index(), nullptr);
    const vector* index = get_file_index();
    // Sorted, the files are abc at 0, b at 1 and d at 2. The other names probe the gaps: a prefix
    // and an extension of abc, c between two entries, e past the last.
    const struct {
        const char* name;
        int expect;
    } CASES[] = {{"", -1}, {"a", -1}, {"ABC", 0}, {"abcd", -1}, {"B", 1}, {"c", -1}, {"d", 2}, {"e", -1}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(find_index_entry(index, c.name), c.expect);
    }

    int at = find_index_entry(index, "abc");
    // Seven characters and the NUL fill the 8 bytes exactly; the z filling would show a missing
    // terminator. A cut text still returns 1.
    char small[8];
    memset(small, 'z', sizeof small);
    EXPECT_EQ(describe_index_entry(at, small, sizeof small), 1);
    EXPECT_STREQ(small, "abc -> ");
    EXPECT_EQ(describe_index_entry(at, buffer, sizeof buffer), 1);
    EXPECT_EQ(std::string(buffer), "abc -> " + folders.home + "abc");
    EXPECT_EQ(describe_index_entry(3, buffer, sizeof buffer), 0);
    EXPECT_EQ(describe_index_entry(-1, buffer, sizeof buffer), 0);
    free_file_index();
}

TEST(file_index, listing_survives_symbolic_link_loops) {
    std::string root = make_test_folder("index-links");
    test_data_folders folders = use_test_data_folders(root);
    write_whole_file(folders.home + "tracks/one/desc", "d");
    write_whole_file(root + "outside/two/desc", "d");
    // The link up leads back to tracks, and the next one back to the data folder itself: following
    // either would list the same files again without end.
    ASSERT_EQ(symlink("..", (folders.home + "tracks/one/up").c_str()), 0);
    ASSERT_EQ(symlink(folders.home.c_str(), (folders.home + "tracks/home").c_str()), 0);
    // This link leaves the data folder without forming a loop, so its files are listed under the
    // link's name.
    ASSERT_EQ(symlink((root + "outside").c_str(), (folders.home + "linked").c_str()), 0);
    ASSERT_NE(build_file_index(), nullptr);
    EXPECT_TRUE(has_data_file("tracks/one/desc"));
    EXPECT_TRUE(has_data_file("linked/two/desc"));
    EXPECT_FALSE(has_data_file("tracks/one/up/one/desc"));
    EXPECT_FALSE(has_data_file("tracks/home/tracks/one/desc"));
    free_file_index();
}
