// Small pictures and files that the graphics tests build for themselves.
#pragma once
#include <string>
#include <vector>

struct png_fixture {
    int width = 1, height = 1;
    int colour_type = 2;                 // libpng's PNG_COLOR_TYPE_*
    int bit_depth = 8;
    std::vector<unsigned char> rows;     // top-down, packed as libpng expects
    std::vector<unsigned char> palette;  // RGB triples for palette pictures
    std::vector<unsigned char> transparency;   // tRNS bytes (palette) or empty
    int gray_transparent = -1;           // a tRNS gray value, or -1
    std::vector<std::string> texts_before;     // text chunks before the image data
    std::vector<std::string> texts_after;      // and after it
    int international_texts = 0;               // 1: the texts go in iTXt chunks
    int interlaced = 0;                        // 1: the rows go in the seven passes of Adam7
};

void write_png_fixture(const std::string& path, const png_fixture& picture);

// Pseudo-random bytes that no mip level predicts.
std::vector<unsigned char> make_noise(size_t count, unsigned seed);

// An 8-bit RGB or RGBA PNG of the given pixels (level 0, top-down).
void write_rgb_png(const std::string& path, int width, int height, int bytes_per_pixel,
                   const std::vector<unsigned char>& pixels);

// A "T6"/"T7" file body: header text then residual bytes.
std::string make_t6t7(const char* magic, int width, int height, const std::vector<unsigned char>& residuals);

// 1 when a line of the message ring holds text.
int has_logged(const std::string& text);
