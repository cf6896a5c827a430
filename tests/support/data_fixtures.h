// Fixture builders for data folders, ".saf" archives and gzip files.
#pragma once
#include <string>
#include <utility>
#include <vector>

// Points data folder 0 at <root>home/Skarvo/ and folder 1 at <root>program/
// (both made empty), forgetting any index and folder list built before.
struct test_data_folders {
    std::string home;      // data folder 0, ends in "/"
    std::string program;   // data folder 1, ends in "/"
};
test_data_folders use_test_data_folders(const std::string& root);

// A ".saf" archive: one "<size> <path>\n" line per member, "-\n", the bytes.
std::string make_saf_archive(const std::vector<std::pair<std::string, std::string>>& members);

// A one-member gzip file of content. The optional head fields are written
// when given; with header_crc the two-byte head CRC is added.
struct gzip_options {
    const char* extra = nullptr;     // the extra field's bytes
    const char* name = nullptr;      // the original file name
    const char* comment = nullptr;
    bool        header_crc = false;
};
std::string make_gzip(const std::string& content, const gzip_options& options = {});

// Sends the platform log to path from the next line on; the test reads it
// back with read_whole_file.
void send_log_to(const std::string& path);
