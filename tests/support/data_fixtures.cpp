/*
 * Builds the inputs that file tests need: empty data folders found through environment variables,
 * archives and gzip files made in memory, and a log sent to a chosen file. Folders and log depend
 * on process-wide state, so the old index or log is dropped as part of each switch.
 */
#include "data_fixtures.h"

#include "core/file_index.h"
#include "platform/korl_log.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include <stdlib.h>
#include <string.h>

test_data_folders use_test_data_folders(const std::string& root) {
    free_file_index();
    // Paths are joined by plain concatenation, so root must end in "/".
    test_data_folders folders = {root + "home/Skarvo/", root + "program/"};
    std::filesystem::create_directories(folders.home);
    std::filesystem::create_directories(folders.program);
    setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
    setenv("KV_HOME", (root + "program").c_str(), 1);
    return folders;
}

std::string make_saf_archive(const std::vector<std::pair<std::string, std::string>>& members) {
    std::string header, data;
    for (const auto& [path, bytes] : members) {
        // A member "a.txt" holding "hi" gives "2 a.txt\n-\nhi". The bytes follow in header order
        // with nothing between them, so the sizes alone separate them.
        header += std::to_string(bytes.size()) + " " + path + "\n";
        data += bytes;
    }
    return header + "-\n" + data;
}

static void put_le32(std::string& out, unsigned value) {
    // Lowest byte first: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; i++)
        out += (char)(value >> (8 * i) & 0xff);
}

std::string make_gzip(const std::string& content, const gzip_options& options) {
    // Index 3 is the flags byte, left 0 until the optional fields are known. Those fields must
    // follow in the order used below.
    std::string out = {'\x1f', '\x8b', '\x08', 0, 0, 0, 0, 0, 0, '\x03'};
    int flags = 0;
    if (options.extra) {
        flags |= 4;
        // Measured with strlen, so the extra field ends at its first zero byte.
        size_t length = strlen(options.extra);
        out += (char)(length & 0xff);
        out += (char)(length >> 8);
        out += options.extra;
    }
    if (options.name) {
        flags |= 8;
        out += options.name;
        out += '\0';
    }
    if (options.comment) {
        flags |= 16;
        out += options.comment;
        out += '\0';
    }
    if (options.header_crc) {
        flags |= 2;
        // The head CRC covers the flags byte, so the flags must be final before it is computed;
        // only its low 16 bits are stored.
        out[3] = (char)flags;
        unsigned crc = (unsigned)crc32(0, (const Bytef*)out.data(), (uInt)out.size());
        out += (char)(crc & 0xff);
        out += (char)(crc >> 8 & 0xff);
    }
    out[3] = (char)flags;

    z_stream z = {};
    // Negative window bits ask zlib for raw deflate data, since the gzip head and tail are written
    // here by hand.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Room for the worst case, so that a single deflate call can finish the stream.
    std::string packed(deflateBound(&z, (uLong)content.size()) + 16, '\0');
    z.next_in = (Bytef*)content.data();
    z.avail_in = (uInt)content.size();
    z.next_out = (Bytef*)packed.data();
    z.avail_out = (uInt)packed.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    out += packed;
    put_le32(out, (unsigned)crc32(0, (const Bytef*)content.data(), (uInt)content.size()));
    put_le32(out, (unsigned)content.size());
    return out;
}

void send_log_to(const std::string& path) {
    korl_close_log();
    setenv("KORL_LOGFILE", path.c_str(), 1);
    korl_reset_log_for_test();
}
