/*
 * Checks the byte streams that the program reads and writes its files through, from finding a name
 * to closing the file. Names that start with "@" are looked up in data folder 0 (home), data
 * folder 1 (program) and the indexed archives, with .gz variants inflated on the way. Other names
 * are used as paths. The write tests look at the disk after the close, because that is when the
 * new content takes the place of the old file. Tests that use data folders set them first, build
 * an index where archive members matter, and free it at the end.
 */
#include "core/file_index.h"
#include "core/memory.h"
#include "core/stream.h"
#include "data_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

namespace {

// Everything the stream still delivers, read byte by byte.
std::string drain(stream* s) {
    std::string out;
    // The result is kept in an int because the end is a negative number, while a byte of 0x80 or
    // more is still a positive one. Narrowed to char too early, such a byte could pass for the
    // end.
    for (int c; (c = read_stream_char(s)) >= 0;)
        out += (char)c;
    return out;
}

std::string read_name(const char* name) {
    stream* s = open_stream(name, "rb");
    // The marker sets a failed open apart from an empty file, which gives an empty string.
    if (!s)
        return "<none>";
    std::string out = drain(s);
    close_stream(s);
    return out;
}

// Bytes that deflate poorly, so that a few kilobytes of them span several
// input blocks.
std::string noise(size_t length, unsigned seed = 1) {
    std::string out(length, '\0');
    for (size_t i = 0; i < length; i++) {
        // The unsigned arithmetic wraps, so a seed gives the same bytes on each run. The byte
        // comes from bits 16 to 23 because the lowest bits of such a generator repeat after very
        // few steps. Seed 1 becomes 0x41C67EA6, and the first byte is 0xC6.
        seed = seed * 1103515245u + 12345u;
        out[i] = (char)(seed >> 16);
    }
    return out;
}

}  // namespace

// Each case lays out files, builds the index and reads "@config".
struct lookup_case {
    const char* label;
    // A plain function pointer is enough because the lambdas in the table capture nothing; each
    // gets the folders as its argument.
    void (*lay_out)(const test_data_folders& f);
    const char* expect;
};

// Together the cases pin down one order. Loose files come first, folder 0 before folder 1, and
// within a folder the plain file comes before its .gz variant. Archive members follow by the rank
// of their archive, and within one archive the plain member again comes before the .gz one. So a
// .gz can beat a plain file, but only from an earlier folder or archive.
const lookup_case LOOKUP_CASES[] = {
    {"a .gz variant in folder 0 beats the plain file in folder 1",
     [](const test_data_folders& f) {
         write_whole_file(f.program + "config", "plain 1");
         write_whole_file(f.home + "config.gz", make_gzip("gzip 0"));
     },
     "gzip 0"},
    {"the plain file beats its .gz variant in the same folder",
     [](const test_data_folders& f) {
         write_whole_file(f.home + "config", "plain 0");
         write_whole_file(f.home + "config.gz", make_gzip("gzip 0"));
     },
     "plain 0"},
    {"a loose file in folder 1 beats an archive member in folder 0",
     [](const test_data_folders& f) {
         write_whole_file(f.program + "config", "loose 1");
         write_whole_file(f.home + "a.saf", make_saf_archive({{"config", "member"}}));
     },
     "loose 1"},
    {"only an archive member with .gz appended",
     [](const test_data_folders& f) {
         write_whole_file(f.home + "a.saf",
                          make_saf_archive({{"other", "xx"}, {"config.gz", make_gzip("inflated member")}}));
     },
     "inflated member"},
    {"a .gz member of a lower rank beats the plain member",
     [](const test_data_folders& f) {
         // The two folders hold ranks 0 and 1, so a.saf gets rank 2 and b.saf rank 3. The member's
         // upper-case name must match as well.
         write_whole_file(f.home + "a.saf", make_saf_archive({{"CONFIG.gz", make_gzip("rank 2 gzip")}}));
         write_whole_file(f.home + "b.saf", make_saf_archive({{"config", "rank 3 plain"}}));
     },
     "rank 2 gzip"},
    {"the plain member wins over the .gz of the same archive",
     [](const test_data_folders& f) {
         write_whole_file(f.home + "a.saf",
                          make_saf_archive({{"config", "plain member"}, {"config.gz", make_gzip("gzip member")}}));
     },
     "plain member"},
    {"a name that differs by case on disk",
     [](const test_data_folders& f) { write_whole_file(f.program + "Config", "case"); },
     "case"},
    {"a .gz variant that differs by case on disk",
     [](const test_data_folders& f) { write_whole_file(f.program + "CONFIG.GZ", make_gzip("case gzip")); },
     "case gzip"},
    {"a folder of the name is not a file",
     [](const test_data_folders& f) {
         // Writing config/inside makes "config" a folder. POSIX lets a folder be opened for
         // reading, so a successful open alone does not prove that there is a file to read.
         write_whole_file(f.home + "config/inside", "in the folder");
         write_whole_file(f.home + "config.gz", make_gzip("gzip 0"));
     },
     "gzip 0"},
    {"a .scram variant never hides a readable file",
     [](const test_data_folders& f) {
         // Both .scram files lie in folder 0, ahead of the readable file in folder 1, so a lookup
         // that counted them would stop there.
         write_whole_file(f.home + "config.scram", "enciphered");
         write_whole_file(f.home + "config.gz.scram", "enciphered");
         write_whole_file(f.program + "config", "readable");
     },
     "readable"},
    {"a .scram variant alone is not read",
     [](const test_data_folders& f) { write_whole_file(f.home + "config.scram", "enciphered"); },
     "<none>"},
};

TEST(stream, data_name_lookup_order) {
    for (const lookup_case& c : LOOKUP_CASES) {
        SCOPED_TRACE(c.label);
        test_data_folders folders = use_test_data_folders(make_test_folder("lookup"));
        // The files must be in place before the index is built, since archive members are found
        // through it. The index is freed after each case so that the next one starts from its own
        // folder.
        c.lay_out(folders);
        ASSERT_NE(build_file_index(), nullptr);
        EXPECT_EQ(read_name("@config"), c.expect);
        free_file_index();
    }
}

TEST(stream, case_retry_walks_every_folder_level) {
    test_data_folders folders = use_test_data_folders(make_test_folder("case-levels"));
    // Written after the index, so only the folder search can find it.
    ASSERT_NE(build_file_index(), nullptr);
    // The two folders differ only in case, which takes a case-sensitive file system. A name that
    // fits neither exactly is expected to reach "Hill Side", the first of the two in byte order,
    // while an exact name reaches its own folder.
    write_whole_file(folders.home + "Tracks/Hill Side/DESC", "hill");
    write_whole_file(folders.home + "Tracks/hill side/desc", "exact");
    EXPECT_EQ(read_name("@tracks/HILL SIDE/Desc"), "hill");
    EXPECT_EQ(read_name("@Tracks/hill side/desc"), "exact");
    // "hill" is only the beginning of a folder's name, and a part of the path has to match as a
    // whole.
    EXPECT_EQ(read_name("@tracks/hill/desc"), "<none>");
    free_file_index();
}

// Folders whose listing is kept between lookups (their last change long
// past) still answer every lookup as they stand: a name added, one taken
// away, each seen at the next lookup, whatever its letter case.
TEST(stream, case_retry_sees_every_change_of_a_kept_folder) {
    test_data_folders folders = use_test_data_folders(make_test_folder("case-kept"));
    ASSERT_NE(build_file_index(), nullptr);
    const std::string pictures = folders.home + "Pics";
    write_whole_file(pictures + "/Grass.PNG", "grass");
    // Changed an hour ago, so that their listings are kept.
    auto settle = [&](long age) {
        struct timespec times[2] = {{time(nullptr) - age, 0}, {time(nullptr) - age, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, pictures.c_str(), times, 0), 0);
        ASSERT_EQ(utimensat(AT_FDCWD, folders.home.c_str(), times, 0), 0);
    };
    settle(3600);
    struct step { const char* name; const char* expect; };
    // The first read lists the folders, the second asks for a name they lack, and the third shows
    // that the miss did not disturb what was kept.
    const step FIRST[] = {{"@pics/grass.png", "grass"}, {"@PICS/GRASS.png.info", "<none>"}, {"@pics/grass.png", "grass"}};
    for (const step& s : FIRST) EXPECT_EQ(read_name(s.name), s.expect) << s.name;

    // Creating a file sets the folder's modification time to now, so the folder no longer carries
    // the time it had when it was listed.
    write_whole_file(pictures + "/Grass.png.INFO", "side");
    EXPECT_EQ(read_name("@PICS/GRASS.png.info"), "side") << "a name added is seen";
    // The age differs from the 3600 seconds used before. With the same age the folder could carry
    // its old time again and look unchanged although a file was added.
    settle(1800);
    EXPECT_EQ(read_name("@pics/grass.PNG.info"), "side") << "and kept";

    // The rename keeps the bytes, so the new name must deliver "grass" while the old one, still in
    // the earlier listing, must fail.
    std::filesystem::rename(pictures + "/Grass.PNG", pictures + "/Hay.png");
    EXPECT_EQ(read_name("@pics/grass.png"), "<none>") << "a name taken away is gone";
    EXPECT_EQ(read_name("@PICS/hay.PNG"), "grass");
    free_file_index();
}

TEST(stream, failing_index_winner_is_not_passed_over) {
    test_data_folders folders = use_test_data_folders(make_test_folder("winner"));
    write_whole_file(folders.home + "a.saf", make_saf_archive({{"x", "from a"}}));
    write_whole_file(folders.home + "b.saf", make_saf_archive({{"x", "from b"}}));
    ASSERT_NE(build_file_index(), nullptr);
    // The index still names a.saf as the holder of "x" after the archive is gone. The open must
    // then fail; falling through to b.saf would silently deliver different content from what the
    // index chose.
    std::filesystem::remove(folders.home + "a.saf");
    EXPECT_EQ(read_name("@x"), "<none>");
    free_file_index();
}

TEST(stream, archive_members_stay_inside_their_bytes) {
    test_data_folders folders = use_test_data_folders(make_test_folder("members"));
    std::string packed = make_gzip("short member");
    ASSERT_LT(packed.size(), 16384u);
    write_whole_file(folders.home + "a.saf", make_saf_archive({{"g.gz", packed},
                                                               {"p", "0123456789abcdef"},
                                                               {"tail", "TAIL BYTES"}}));
    ASSERT_NE(build_file_index(), nullptr);

    stream* s = open_stream("@g", "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(drain(s), "short member");
    // Other members follow "g.gz" in the archive, so a reader that filled its input without regard
    // to the member's end would count more than the packed size here.
    EXPECT_EQ(s->compressed_read, packed.size());
    close_stream(s);

    s = open_stream("@p", "rb");
    ASSERT_NE(s, nullptr);
    char buffer[100];
    // Offsets count from the start of the member, not of the archive. Of the 16 bytes, 6 remain
    // after offset 10, and the 100-byte request must stop there instead of running on into "TAIL
    // BYTES".
    ASSERT_EQ(seek_stream(s, 10), 1);
    EXPECT_EQ(read_stream(s, buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_EQ(read_stream_char(s), -1);
    // Offset 16 is the end itself and is refused, so 15 is the last one allowed. The seek to 15
    // also shows that a stream which has reached its end can be moved back and read again.
    EXPECT_EQ(seek_stream(s, 16), 0);
    EXPECT_EQ(seek_stream(s, -1), 0);
    ASSERT_EQ(seek_stream(s, 15), 1);
    EXPECT_EQ(read_stream_char(s), 'f');
    close_stream(s);

    char* whole = file_to_string("@p");
    ASSERT_NE(whole, nullptr);
    EXPECT_STREQ(whole, "0123456789abcdef");
    // The string from file_to_string belongs to the caller and is released with free_memory, not
    // free.
    free_memory(whole);
    free_file_index();
}

TEST(stream, gzip_head_fields) {
    // The content is long enough that a wrong guess of where the head ends would spoil the data,
    // and the closing words show that the last block is delivered too.
    std::string content = noise(40000) + "the end";
    gzip_options all;
    all.extra = "xy";
    all.name = "config";
    all.comment = "made by the test";
    all.header_crc = true;
    gzip_options with_extra, with_name, with_comment, with_crc;
    with_extra.extra = "extra field";
    with_name.name = "n";
    with_comment.comment = "c";
    with_crc.header_crc = true;
    // A gzip head has ten fixed bytes: two of magic, the method, the flags and six more. The
    // changed bytes 1, 2 and 3 therefore hit the magic, the method and the flags. The cuts fall
    // inside a field: 9 bytes is one short of the fixed head, 14 leaves two of the eleven bytes of
    // the extra field after its two-byte length, and 11 leaves half of the head CRC.
    const struct {
        const char* label;
        std::string bytes;
        bool opens;
    } CASES[] = {
        {"bare head", make_gzip(content), true},
        {"extra field", make_gzip(content, with_extra), true},
        {"name", make_gzip(content, with_name), true},
        {"comment", make_gzip(content, with_comment), true},
        {"head CRC", make_gzip(content, with_crc), true},
        {"every field", make_gzip(content, all), true},
        {"a reserved flag", [&] { std::string b = make_gzip(content); b[3] = 0x20; return b; }(), false},
        {"method 7", [&] { std::string b = make_gzip(content); b[2] = 7; return b; }(), false},
        {"bad magic", [&] { std::string b = make_gzip(content); b[1] = 0x8c; return b; }(), false},
        {"head cut short", make_gzip(content).substr(0, 9), false},
        {"extra field cut short", make_gzip(content, with_extra).substr(0, 14), false},
        {"head CRC cut short", make_gzip("", with_crc).substr(0, 11), false},
    };
    std::string folder = make_test_folder("gzip-head");
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.label);
        write_whole_file(folder + "f.gz", c.bytes);
        // The file is f.gz but the name asked for is "f", so a head that is refused has to make
        // the whole open fail.
        stream* s = open_stream((folder + "f").c_str(), "rb");
        EXPECT_EQ(s != nullptr, c.opens);
        if (s) {
            EXPECT_EQ(drain(s), content);
            close_stream(s);
        }
    }
}

TEST(stream, truncated_gzip_ends_with_what_inflated) {
    std::string folder = make_test_folder("gzip-cut");
    std::string content = noise(60000);
    std::string whole = make_gzip(content);
    send_log_to(folder + "log.txt");
    // Noise hardly shrinks, so half of the packed file stands for roughly 30000 of the 60000
    // bytes. The lower bound of 20000 leaves room for a last deflate block that cannot be
    // finished.
    write_whole_file(folder + "f.gz", whole.substr(0, whole.size() / 2));
    stream* s = open_stream((folder + "f").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    std::string got = drain(s);
    EXPECT_GT(got.size(), 20000u);
    EXPECT_LT(got.size(), content.size());
    EXPECT_EQ(got, content.substr(0, got.size()));
    // The end must stay the end: asking again after the cut gives -1 and no stray bytes.
    EXPECT_EQ(read_stream_char(s), -1);
    close_stream(s);
    EXPECT_NE(read_whole_file(folder + "log.txt").find("ends early"), std::string::npos);
}

TEST(stream, gzip_trailer_is_checked_and_bytes_still_delivered) {
    std::string folder = make_test_folder("gzip-trailer");
    std::string content = "trailer test\n";
    const struct {
        const char* label;
        int flip;   // byte from the end to change, 0 for none
        const char* log_text;
    } CASES[] = {
        {"good trailer", 0, nullptr},
        {"bad CRC", 8, "fails its CRC-32 or length check"},
        {"bad length", 1, "fails its CRC-32 or length check"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.label);
        std::string bytes = make_gzip(content);
        // The last eight bytes of a gzip file are the CRC-32 and then the length, lowest byte
        // first. Eight from the end is thus the first byte of the CRC, and one from the end is the
        // top byte of the length. Flipping a single bit is sure to change the byte, whatever it
        // was.
        if (c.flip)
            bytes[bytes.size() - c.flip] ^= 0x40;
        write_whole_file(folder + "t.gz", bytes);
        send_log_to(folder + "log.txt");
        // The content is compared in the bad cases too: a failed check is logged but does not hold
        // back bytes that have already inflated.
        EXPECT_EQ(read_name((folder + "t").c_str()), content);
        std::string log = read_whole_file(folder + "log.txt");
        if (c.log_text)
            EXPECT_NE(log.find(c.log_text), std::string::npos) << log;
        else
            EXPECT_EQ(log.find("gzip"), std::string::npos) << log;
    }
}

TEST(stream, byte_line_and_block_reads) {
    std::string folder = make_test_folder("reads");
    write_whole_file(folder + "line", "abcdef\n");
    stream* s = open_stream((folder + "line").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    // Five bytes hold four characters and the terminator, so "abcdef\n" comes in two pieces. The
    // newline is kept, which is how a caller can tell the end of a line from a full buffer.
    char buffer[5];
    ASSERT_NE(read_stream_line(s, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "abcd");
    ASSERT_NE(read_stream_line(s, buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "ef\n");
    EXPECT_EQ(read_stream_line(s, buffer, sizeof buffer), nullptr);
    close_stream(s);

    write_whole_file(folder + "bytes", "xyz");
    s = open_stream((folder + "bytes").c_str(), "rb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(peek_stream_char(s), 'x');
    EXPECT_EQ(peek_stream_char(s), 'x');
    // A peek takes the byte from the input and holds it, so the position has already moved to 1
    // although the caller has consumed nothing. The block read that follows must hand out the held
    // byte first.
    EXPECT_EQ(s->position, 1u);
    char block[8];
    EXPECT_EQ(read_stream(s, block, 2), 2);
    EXPECT_EQ(std::string(block, 2), "xy");
    EXPECT_EQ(read_stream(s, block, 0), 0);
    EXPECT_EQ(read_stream_char(s), 'z');
    // There is room for one byte put back. The second is refused and must not replace the first,
    // so the next read still gives 'z'.
    EXPECT_EQ(unread_stream_char(s, 'z'), 1);
    EXPECT_EQ(unread_stream_char(s, 'q'), 0);
    EXPECT_EQ(read_stream_char(s), 'z');
    EXPECT_EQ(peek_stream_char(s), -1);
    EXPECT_EQ(read_stream_char(s), -1);
    close_stream(s);
}

TEST(stream, writes_create_folders_in_data_folder_0) {
    test_data_folders folders = use_test_data_folders(make_test_folder("writes"));
    // Neither a nor a/b exists yet; opening for writing has to make both.
    stream* s = open_stream("@a/b/c.txt", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(write_stream_char(s, 'x'), 1);
    // The calls report success differently: one for a character, a number that is not negative for
    // a string, the count of bytes for a block or a formatted print, and 0 for a flush.
    EXPECT_GE(write_stream_string(s, "yz"), 0);
    EXPECT_EQ(write_stream(s, "12", 2), 2);
    EXPECT_EQ(print_to_stream(s, "%d-%s", 7, "w"), 3);
    EXPECT_EQ(flush_stream(s), 0);
    close_stream(s);
    EXPECT_EQ(read_whole_file(folders.home + "a/b/c.txt"), "xyz127-w");
    EXPECT_FALSE(std::filesystem::exists(folders.program + "a"));

    // A write that cannot be made in the home folder fails; it never lands
    // in the program's folder instead.
    std::filesystem::create_directories(folders.home + "blocked");
    std::filesystem::create_directories(folders.program + "blocked");
    // The name is already a folder, so no file can take its place.
    EXPECT_EQ(open_stream("@blocked", "wb"), nullptr);
    write_whole_file(folders.home + "plain", "x");
    // Here "plain" is a file, so it cannot serve as a folder on the way to inside.txt.
    EXPECT_EQ(open_stream("@plain/inside.txt", "wb"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folders.program + "plain"));
    free_file_index();
}

TEST(stream, unsafe_data_names_are_refused) {
    std::string root = make_test_folder("unsafe");
    test_data_folders folders = use_test_data_folders(root);
    write_whole_file(root + "secret", "secret");
    write_whole_file(folders.home + "ok..txt", "dots in a name are fine");
    send_log_to(root + "log.txt");
    // The names cover steps to a parent at the start, in the middle and at the end, an absolute
    // path after the "@", a backslash and an empty name. The file "ok..txt" is the counterpart:
    // two dots are refused only as a whole part of the path.
    const char* NAMES[] = {"@../../secret", "@a/../../../secret", "@..", "@/etc/hostname",
                           "@a\\b", "@", "@x/.."};
    for (const char* name : NAMES) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open_stream(name, "rb"), nullptr);
        EXPECT_EQ(open_stream(name, "wb"), nullptr);
        EXPECT_EQ(rename_file(name, "@moved"), 0);
    }
    EXPECT_EQ(read_whole_file(root + "secret"), "secret");
    EXPECT_NE(read_whole_file(root + "log.txt").find("Refused data name '@../../secret'"), std::string::npos);
    EXPECT_EQ(read_name("@ok..txt"), "dots in a name are fine");
    free_file_index();
}

TEST(stream, data_path_too_long_fails_instead_of_being_cut) {
    test_data_folders folders = use_test_data_folders(make_test_folder("too-long"));
    // The name fills the path exactly, whatever the length of the folder
    // the tests run in: parts of at most 200 bytes, the last one a file.
    ASSERT_LT(folders.home.size() + 2, (size_t)MAX_DATA_PATH);
    // Each round adds 201 bytes, and only while more than 201 are left, so the subtraction cannot
    // wrap and the last part gets at least one byte. With room for 450, two rounds use 402 and the
    // file name is 48 letters long.
    size_t room = (size_t)MAX_DATA_PATH - folders.home.size();
    std::string rest;
    for (char part = 'a'; room - rest.size() > 201; part++)
        rest += std::string(200, part) + "/";
    rest += std::string(room - rest.size(), 'z');
    ASSERT_EQ(folders.home.size() + rest.size(), (size_t)MAX_DATA_PATH);
    write_whole_file(folders.home + rest, "fits");
    EXPECT_EQ(read_name(("@" + rest).c_str()), "fits");
    // One byte more must fail. Had the path been cut to fit, it would name the file just written,
    // and the read would give "fits".
    std::string longer = rest + "d";
    EXPECT_EQ(read_name(("@" + longer).c_str()), "<none>");
    EXPECT_EQ(open_stream(("@" + longer).c_str(), "wb"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(folders.home + longer));
    free_file_index();
}

// Writes "new content" to path through a stream; the close's result, or -1
// when the open failed.
static int replace_file(const std::string& path, const char* mode = "wb") {
    stream* s = open_stream(path.c_str(), mode);
    if (!s)
        return -1;
    // The result of the write is left alone because the close reports a failed write as well.
    write_stream_string(s, "new content");
    return close_stream(s);
}

// Every way a replace can fail leaves the old file whole and no new file
// behind; the one that succeeds leaves the new content with the old mode.
// So it is whether each file is synced at its close or not.
TEST(stream, replacing_keeps_the_old_file_until_the_new_one_is_whole) {
    const struct {
        const char* label;
        // Zero is a real limit here, which is why "none" has to be a negative number.
        long size_limit;    // bytes a file may grow to; -1 for none
        bool read_only;
        int expect;         // the result of replace_file
    } CASES[] = {
        {"a disk with room", -1, false, 1},
        {"a disk that takes one byte", 1, false, 0},
        {"a disk with no room", 0, false, 0},
        {"a read-only target", -1, true, -1},
    };
    for (int sync : {1, 0})
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.label) + (sync ? ", synced" : ", not synced"));
        const int synced_before = set_stream_sync(sync);
        std::string folder = make_test_folder("replace");
        std::string path = folder + "track.txt";
        write_whole_file(path, "old content");
        // A mode that a new file would not normally get, so finding it afterwards shows that it
        // was carried over from the old file.
        chmod(path.c_str(), 0640);
        if (c.read_only)
            make_read_only(path);
        int result;
        {
            // The limit is destroyed at the end of this block, so it covers the replace but not
            // the checks or the files written for the next case.
            std::unique_ptr<file_size_limit> limit;
            if (c.size_limit >= 0)
                limit = std::make_unique<file_size_limit>(c.size_limit);
            result = replace_file(path);
        }
        set_stream_sync(synced_before);
        // A read-only target fails at the open (-1), while a full disk shows only at the close
        // (0).
        EXPECT_EQ(result, c.expect);
        EXPECT_EQ(read_whole_file(path), c.expect == 1 ? "new content" : "old content");
        // With track.txt alone in the folder, the new file that was being written is known to be
        // gone after a failure too.
        EXPECT_EQ(list_folder(folder), std::vector<std::string>{"track.txt"});
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, c.read_only ? 0444u : 0640u);
    }
}

TEST(stream, a_file_system_syncs_through_any_path_on_it_but_a_missing_one) {
    std::string folder = make_test_folder("sync");
    write_whole_file(folder + "file.txt", "bytes");
    EXPECT_EQ(sync_file_system(folder.c_str()), 1);
    EXPECT_EQ(sync_file_system((folder + "file.txt").c_str()), 1);
    // errno is looked at right after the failing call, as a later library call could change it.
    EXPECT_EQ(sync_file_system((folder + "missing/").c_str()), 0);
    EXPECT_EQ(errno, ENOENT);
}

// A save killed mid-write leaves its new file behind for ever; the next
// write of the same target removes such files, and nothing else.
TEST(stream, a_write_removes_the_new_files_that_killed_saves_left_beside_its_target) {
    test_data_folders folders = use_test_data_folders(make_test_folder("stale-new-files"));
    const std::string track = folders.home + "tracks/hill/";
    write_whole_file(track + "terrain.hf", "old terrain");
    // A file is removed only when several things hold at once: its name is the target's full name,
    // ".new-" and exactly six letters or digits, and it was last written before this program
    // started. "a1B2c" has five characters, "a1B2c34" has seven and "a1_2c3" contains an
    // underscore, so these three stay.
    const struct {
        const char* name;
        bool        old;       // last written before the test program started
        bool        removed;
    } CASES[] = {
        {"terrain.hf.new-a1B2c3", true, true},
        {"terrain.hf.new-ZZ9y8x", true, true},
        {"terrain.hf.new-Q7w8E9", false, false},      // a save running now in another game
        {"edinfo.new-a1B2c3", true, false},           // another target's: gone when that is saved
        {"terrain.hf.new-a1B2c", true, false},        // not what mkstemp makes
        {"terrain.hf.new-a1B2c34", true, false},
        {"terrain.hf.new-a1_2c3", true, false},
        {"terrain.hf.new-a1B2c3.txt", true, false},
        {"my terrain.hf.new-a1B2c3", true, false},
        {"terrain.hf.old", true, false},              // the player's own
        {"terrain.hf~1~", true, false},
    };
    // An hour back is taken to be earlier than the start of the test program.
    const time_t an_hour_ago = time(nullptr) - 3600;
    for (const auto& c : CASES) {
        write_whole_file(track + c.name, "left");
        if (!c.old)
            continue;
        const struct timespec times[2] = {{an_hour_ago, 0}, {an_hour_ago, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (track + c.name).c_str(), times, 0), 0) << c.name;
    }
    // Of the naming, but a folder, a link the player made (to a file of his
    // elsewhere), or beside another file of the same name.
    std::filesystem::create_directories(track + "terrain.hf.new-f0ld3r");
    write_whole_file(folders.home + "terrain.hf.new-a1B2c3", "elsewhere");
    write_whole_file(folders.home + "my-terrain", "the player's own");
    std::filesystem::create_symlink(folders.home + "my-terrain", track + "terrain.hf.new-L1nk00");
    const struct timespec times[2] = {{an_hour_ago, 0}, {an_hour_ago, 0}};
    utimensat(AT_FDCWD, (track + "terrain.hf.new-f0ld3r").c_str(), times, 0);
    utimensat(AT_FDCWD, (folders.home + "terrain.hf.new-a1B2c3").c_str(), times, 0);
    // Without AT_SYMLINK_NOFOLLOW the time would be set on the file behind the link, and the link
    // would look new and stay for the wrong reason.
    ASSERT_EQ(utimensat(AT_FDCWD, (track + "terrain.hf.new-L1nk00").c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

    stream* s = open_stream("@tracks/hill/terrain.hf", "wb");
    ASSERT_NE(s, nullptr);
    EXPECT_GE(write_stream_string(s, "new terrain"), 0);
    EXPECT_EQ(close_stream(s), 1);

    std::vector<std::string> expect = {"terrain.hf", "terrain.hf.new-L1nk00", "terrain.hf.new-f0ld3r"};
    for (const auto& c : CASES)
        if (!c.removed)
            expect.push_back(c.name);
    // Sorted because the whole list is compared with list_folder at once, which catches a file too
    // many as well as one missing.
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(list_folder(track), expect);
    EXPECT_EQ(read_whole_file(track + "terrain.hf"), "new terrain");
    EXPECT_EQ(read_whole_file(track + "terrain.hf.old"), "left");
    EXPECT_TRUE(std::filesystem::is_directory(track + "terrain.hf.new-f0ld3r"));
    EXPECT_EQ(read_whole_file(folders.home + "terrain.hf.new-a1B2c3"), "elsewhere");
    EXPECT_TRUE(std::filesystem::is_symlink(track + "terrain.hf.new-L1nk00"));
    EXPECT_EQ(read_whole_file(folders.home + "my-terrain"), "the player's own");
    free_file_index();
}

TEST(stream, write_failures_are_logged_and_reported_by_the_close) {
    std::string folder = make_test_folder("write-log");
    send_log_to(folder + "log.txt");
    // A device is written in place; its refusal shows at the flush.
    stream* s = open_stream("/dev/full", "wb");
    ASSERT_NE(s, nullptr);
    // The print reports all 26 bytes because they only went into a buffer; the device has not
    // refused anything yet. The close flushes them and has to return the failure.
    EXPECT_EQ(print_to_stream(s, "%s", "bytes the disk will refuse"), 26);
    EXPECT_EQ(close_stream(s), 0);
    // A write that fails on the way keeps failing the close after a good flush.
    s = open_stream("/dev/full", "wb");
    ASSERT_NE(s, nullptr);
    // This block is too large to be held back in the buffer, so the write itself comes up short.
    // The close must remember that, even if nothing is left to flush.
    std::string block(100000, 'x');
    EXPECT_LT(write_stream(s, block.data(), (int)block.size()), (int)block.size());
    EXPECT_EQ(close_stream(s), 0);
    std::string log = read_whole_file(folder + "log.txt");
    EXPECT_NE(log.find("Can't write '/dev/full': No space left on device"), std::string::npos) << log;
    // A read closes with success, and so does none.
    write_whole_file(folder + "read.txt", "r");
    EXPECT_EQ(close_stream(open_stream((folder + "read.txt").c_str(), "rb")), 1);
    EXPECT_EQ(close_stream(nullptr), 1);
}

// A save of several files replaces all of them or none.
TEST(stream, files_saved_together_are_replaced_together) {
    const struct {
        const char* label;
        // An index into NAMES. The first and the last target are both tried, since a failure may
        // come before or after other files of the set are complete.
        int read_only;      // index of a read-only target, or -1
        long size_limit;    // -1 for none
        bool discard_one;   // the writer gives up on the second file instead of closing
        bool expect;
    } CASES[] = {
        {"all complete", -1, -1, false, true},
        {"the last target read-only", 2, -1, false, false},
        {"the first target read-only", 0, -1, false, false},
        {"a disk that takes one byte", -1, 1, false, false},
    };
    const char* NAMES[3] = {"terrain.hf", "terrain.png", "tilemap"};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.label);
        std::string folder = make_test_folder("together");
        for (const char* name : NAMES)
            write_whole_file(folder + name, std::string("old ") + name);
        if (c.read_only >= 0)
            make_read_only(folder + NAMES[c.read_only]);
        int result;
        {
            std::unique_ptr<file_size_limit> limit;
            if (c.size_limit >= 0)
                limit = std::make_unique<file_size_limit>(c.size_limit);
            stream* streams[3];
            for (int i = 0; i < 3; i++) {
                // A read-only target gives a null entry. It is passed on as it is and has to count
                // as a failed save. With index 2 read-only, the first two streams are complete and
                // their files must still keep the old content.
                streams[i] = open_stream((folder + NAMES[i]).c_str(), "wb");
                if (streams[i])
                    print_to_stream(streams[i], "new %s", NAMES[i]);
            }
            result = close_streams_together(streams, 3);
            for (stream* s : streams)
                EXPECT_EQ(s, nullptr);   // every record is freed and cleared
        }
        EXPECT_EQ(result, c.expect ? 1 : 0);
        for (const char* name : NAMES)
            EXPECT_EQ(read_whole_file(folder + name), std::string(c.expect ? "new " : "old ") + name);
        // Three entries mean that no half-made new file was left beside the targets.
        EXPECT_EQ(list_folder(folder).size(), 3u);
    }
    std::string folder = make_test_folder("discard");
    write_whole_file(folder + "demo.dmo", "good demo");
    stream* s = open_stream((folder + "demo.dmo").c_str(), "wb");
    ASSERT_NE(s, nullptr);
    write_stream_string(s, "half a demo");
    // Ends the stream in place of close_stream: the record is released, the bytes are dropped and
    // the old file stays.
    discard_stream(s);
    EXPECT_EQ(read_whole_file(folder + "demo.dmo"), "good demo");
    EXPECT_EQ(list_folder(folder), std::vector<std::string>{"demo.dmo"});
}

// A data name never writes or moves a file outside the home folder through
// a linked folder; links that stay inside it work as folders.
TEST(stream, data_name_writes_never_follow_links_out_of_the_home_folder) {
    std::string root = make_test_folder("links");
    test_data_folders folders = use_test_data_folders(root);
    send_log_to(root + "log.txt");
    std::string outside = root + "outside/";
    std::filesystem::create_directories(outside);
    write_whole_file(outside + "victim", "not the game's");
    std::filesystem::create_directories(folders.home + "tracks/real");
    // Three links are set up: "escape" leads to a folder outside home, "alias" to another folder
    // inside it, and "victim" is a link to a single outside file.
    std::filesystem::create_directory_symlink(outside, folders.home + "escape");
    std::filesystem::create_directory_symlink(folders.home + "tracks/real", folders.home + "tracks/alias");
    std::filesystem::create_symlink(outside + "victim", folders.home + "victim");

    EXPECT_EQ(open_stream("@escape/victim", "wb"), nullptr);
    // The refusal has to come before any folder is made. The listing of "outside" below would
    // otherwise show "new".
    EXPECT_EQ(open_stream("@escape/new/file", "wb"), nullptr);
    // A move is tried in both directions, since taking a file out through the link does as much
    // harm as putting one in.
    EXPECT_EQ(rename_file("@escape/victim", "@stolen"), 0);
    write_whole_file(folders.home + "mine", "mine");
    EXPECT_EQ(rename_file("@mine", "@escape/mine"), 0);
    EXPECT_EQ(list_folder(outside), std::vector<std::string>{"victim"});
    EXPECT_NE(read_whole_file(root + "log.txt").find("Refused data name '@escape/victim'"), std::string::npos);

    // A linked file is replaced as a link: what it points at stays.
    EXPECT_EQ(replace_file(folders.home + "victim"), 1);
    EXPECT_EQ(read_whole_file(outside + "victim"), "not the game's");
    EXPECT_EQ(read_whole_file(folders.home + "victim"), "new content");

    // A backup number held by a dangling link is taken, not written through.
    std::filesystem::create_symlink(outside + "planted", folders.home + "mine.~1~");
    stream* s = open_stream("@mine", "~wb");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(close_stream(s), 1);
    EXPECT_EQ(read_whole_file(folders.home + "mine.~2~"), "mine");
    EXPECT_FALSE(std::filesystem::exists(outside + "planted"));

    s = open_stream("@tracks/alias/gates", "wb");
    ASSERT_NE(s, nullptr);
    write_stream_string(s, "inside");
    EXPECT_EQ(close_stream(s), 1);
    EXPECT_EQ(read_whole_file(folders.home + "tracks/real/gates"), "inside");
    free_file_index();
}

TEST(stream, backup_form_keeps_numbered_copies) {
    std::string folder = make_test_folder("backups");
    std::string path = folder + "results";
    write_whole_file(path, "old results");
    // Number 1 is already used, so the old results must go to number 2 and the first backup must
    // keep its bytes.
    write_whole_file(path + ".~1~", "first backup");
    stream* s = open_stream(path.c_str(), "~wb");
    ASSERT_NE(s, nullptr);
    write_stream_string(s, "new");
    close_stream(s);
    EXPECT_EQ(read_whole_file(path), "new");
    EXPECT_EQ(read_whole_file(path + ".~1~"), "first backup");
    EXPECT_EQ(read_whole_file(path + ".~2~"), "old results");
    EXPECT_FALSE(std::filesystem::exists(path + ".~3~"));

    std::string fresh = folder + "fresh";
    // With no old file there is nothing to keep, so no backup appears.
    s = open_stream(fresh.c_str(), "~wb");
    ASSERT_NE(s, nullptr);
    close_stream(s);
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_FALSE(std::filesystem::exists(fresh + ".~1~"));

    std::string big = noise(200000);
    write_whole_file(fresh, big);
    // An append needs the old bytes in two places, so the backup has to be a copy and not a moved
    // file. It keeps the 200000 bytes, and the file itself ends with 200001.
    s = open_stream(fresh.c_str(), "~ab");
    ASSERT_NE(s, nullptr);
    write_stream_string(s, "+");
    close_stream(s);
    EXPECT_EQ(read_whole_file(fresh + ".~1~"), big);
    EXPECT_EQ(read_whole_file(fresh), big + "+");
}

TEST(stream, rename_file_never_loses_the_target) {
    test_data_folders folders = use_test_data_folders(make_test_folder("rename"));
    write_whole_file(folders.home + "config.new", "new");
    write_whole_file(folders.home + "config", "old");
    EXPECT_EQ(rename_file("@config.new", "@config"), 1);
    EXPECT_EQ(read_whole_file(folders.home + "config"), "new");
    EXPECT_FALSE(std::filesystem::exists(folders.home + "config.new"));
    // A missing source must be noticed before the target is touched.
    EXPECT_EQ(rename_file("@missing", "@config"), 0);
    EXPECT_EQ(read_whole_file(folders.home + "config"), "new");
    EXPECT_EQ(rename_file((folders.home + "config").c_str(), (folders.home + "plain").c_str()), 1);
    EXPECT_EQ(read_whole_file(folders.home + "plain"), "new");
    free_file_index();
}

TEST(stream, file_to_string_limit) {
    std::string folder = make_test_folder("to-string");
    send_log_to(folder + "log.txt");
    const struct {
        int size;
        // The limit counts the terminator, so a file of FILE_STRING_LIMIT - 1 bytes is the largest
        // that fits. An empty file gives an empty string, not null.
        bool fits;
    } CASES[] = {{0, true}, {FILE_STRING_LIMIT - 1, true}, {FILE_STRING_LIMIT, false}};
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.size);
        std::string path = folder + "f" + std::to_string(c.size);
        std::string bytes(c.size, 'q');
        // A zero byte inside the file shows that it is read by length, and that is why memcmp is
        // used below. The empty file has no second byte to change.
        if (c.size > 2)
            bytes[1] = '\0';
        write_whole_file(path, bytes);
        char* text = file_to_string(path.c_str());
        EXPECT_EQ(text != nullptr, c.fits);
        if (text) {
            EXPECT_EQ(memcmp(text, bytes.data(), bytes.size()), 0);
            EXPECT_EQ(text[c.size], '\0');
            free_memory(text);
        }
        // The size is part of the path, so a message logged for one case cannot be mistaken for
        // that of another in the shared log.
        std::string line = "File " + path + " too long for file_to_string\n";
        EXPECT_EQ(read_whole_file(folder + "log.txt").find(line) != std::string::npos, !c.fits);
        std::filesystem::remove(path);
    }
    write_whole_file(folder + "z.gz", make_gzip("inflated text"));
    char* text = file_to_string((folder + "z").c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "inflated text");
    free_memory(text);
    // A missing file gives null too, so null alone does not tell a caller whether the file was
    // absent or too long.
    EXPECT_EQ(file_to_string((folder + "missing").c_str()), nullptr);
}
