/*
 * Builds the input files of the graphics tests at run time and looks up what the code under test
 * has logged. PNG files go through libpng from a png_fixture description, with write_rgb_png as
 * the short way for plain 8-bit pictures. T6 and T7 bodies are put together in memory, so that
 * they can be written to a file or embedded in a larger one. Noise comes from a fixed generator,
 * which makes a picture the same on each run.
 */
#include "gfx_fixtures.h"

#include <png.h>
#include <stdio.h>
#include <string.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "core/message_log.h"

void write_png_fixture(const std::string& path, const png_fixture& p) {
    std::error_code error;
    // A failure here is not checked, since the fopen below would then fail and report the path.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_TRUE(file) << path;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_IHDR(png, info, p.width, p.height, p.bit_depth, p.colour_type,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // libpng counts palette entries, not bytes, hence the division by 3.
    if (!p.palette.empty()) png_set_PLTE(png, info, (png_colorp)p.palette.data(), (int)p.palette.size() / 3);
    if (!p.transparency.empty())
        png_set_tRNS(png, info, (png_bytep)p.transparency.data(), (int)p.transparency.size(), 0);
    // Zero is a valid transparent gray, so -1 stands for none.
    if (p.gray_transparent >= 0) {
        png_color_16 value = {};
        value.gray = (png_uint_16)p.gray_transparent;
        png_set_tRNS(png, info, 0, 0, &value);
    }
    std::vector<png_text> before(p.texts_before.size());
    for (size_t i = 0; i < before.size(); i++) {
        before[i].compression = p.international_texts ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
        before[i].key = (png_charp) "Comment";
        before[i].text = (png_charp)p.texts_before[i].c_str();
    }
    // Texts set before png_write_info go ahead of the image data; those set after the rows are
    // written by png_write_end.
    if (!before.empty()) png_set_text(png, info, before.data(), (int)before.size());
    png_write_info(png, info);
    int passes = p.interlaced ? png_set_interlace_handling(png) : 1;
    // Taking the stride from the data covers packed depths too: 8 rows in 8 bytes gives 1 byte per
    // row. The height must not be 0, and rows must hold exactly height rows.
    size_t row_bytes = p.rows.size() / p.height;
    // An interlaced picture is handed over whole in each pass, and libpng picks the pixels that
    // belong to it.
    for (int pass = 0; pass < passes; pass++)
        for (int r = 0; r < p.height; r++) png_write_row(png, (png_const_bytep)p.rows.data() + r * row_bytes);
    std::vector<png_text> after(p.texts_after.size());
    for (size_t i = 0; i < after.size(); i++) {
        after[i].compression = p.international_texts ? PNG_ITXT_COMPRESSION_NONE : PNG_TEXT_COMPRESSION_NONE;
        after[i].key = (png_charp) "Comment";
        after[i].text = (png_charp)p.texts_after[i].c_str();
    }
    if (!after.empty()) png_set_text(png, info, after.data(), (int)after.size());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    fclose(file);
}

std::vector<unsigned char> make_noise(size_t count, unsigned seed) {
    std::vector<unsigned char> bytes(count);
    // Unsigned arithmetic wraps, so the sequence depends on the seed alone.
    unsigned state = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; i++) {
        state = state * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short period, so the byte is taken from
        // bits 16 to 23.
        bytes[i] = (unsigned char)(state >> 16);
    }
    return bytes;
}

void write_rgb_png(const std::string& path, int width, int height, int n, const std::vector<unsigned char>& pixels) {
    png_fixture p;
    p.width = width;
    p.height = height;
    p.colour_type = n == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    // Takes just the first width * height * n bytes, so a buffer with a whole mip chain can be
    // passed; a shorter one is not allowed.
    p.rows.assign(pixels.begin(), pixels.begin() + (size_t)width * height * n);
    write_png_fixture(path, p);
}

std::string make_t6t7(const char* magic, int width, int height, const std::vector<unsigned char>& residuals) {
    std::string text = std::string(magic) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
    // Appended by length, because residuals may contain zero bytes.
    text.append((const char*)residuals.data(), residuals.size());
    return text;
}

int has_logged(const std::string& text) {
    // Finds text anywhere within a line. Older lines count as well, so a test that expects a
    // message to be absent clears the ring first.
    for (int i = 0; i < MESSAGE_RING_LINES; i++)
        if (strstr(messages.lines[i], text.c_str())) return 1;
    return 0;
}
