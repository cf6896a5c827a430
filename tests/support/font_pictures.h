// Font pictures made by the tests: cells marked in a separator colour along
// the top row of each cell row, each cell's ink a block inside it, and a
// closing mark after a row's last cell.
#pragma once
#include <string>
#include <vector>

struct font_cell {
    int left, right, top;   // pixels: the cell spans columns left..right-1 from row top
};

struct font_picture {
    int width = 0, height = 0, cell_height = 0;
    std::vector<unsigned char> pixels;   // RGBA, rows from the top
    std::vector<font_cell> cells;        // in reading order
};

static const unsigned char FONT_SEPARATOR[4] = {255, 0, 255, 255};

// Cells of 4 to 10 pixels (every cell fixed_width wide when that is above 0),
// cells_per_row to a row; the ink is opaque ink_rgb on a transparent ground.
font_picture make_font_picture(const char* characters, int cells_per_row, int cell_height,
                               int fixed_width = 0, const unsigned char* ink_rgb = nullptr);

// The picture as a "T7" file (the raw predictive RGBA form), which every
// RGBA picture reader takes whatever the file's name.
std::string encode_t7(const font_picture& picture);
