// Reading a version 6 demo file in a test: its blocks, past the text header.
#pragma once

#include <string>
#include <vector>

struct demo_file_block {
    int         type;
    int         tic;
    std::string payload;
};

// The blocks in file order; none when the header is not a version 6 one.
// A block cut short by the end of the file is left out.
std::vector<demo_file_block> read_demo_blocks(const std::string& demo);
// How many blocks of the type there are (with that payload, when given).
int count_demo_blocks(const std::vector<demo_file_block>& blocks, int type, const std::string& payload = "");
// The riders of the header line; -1 when it is not a version 6 demo.
int get_demo_riders(const std::string& demo);
