/*
 * Reads the regular files directly inside one folder, decodes those named ".png", and adds file
 * bytes and decoded pixel bytes into one total.
 */
#include "bench/track_reading.h"

#include <png.h>

#include <filesystem>
#include <vector>

#include <stdio.h>
#include <string.h>

namespace {

// A search that starts at 0 can match only at the very beginning, so "lines_a" is left out while
// "my_lines_a" is read.
int is_read_by_the_load(const std::string& name) { return name.rfind("lines_", 0) != 0; }

int ends_with(const std::string& name, const char* tail) {
    size_t n = strlen(tail);
    return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
}

}  // namespace

long read_and_inflate(const std::string& folder) {
    long bytes = 0;
    std::vector<unsigned char> data, pixels;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().filename().string();
        if (!is_read_by_the_load(name)) continue;
        FILE* f = fopen(entry.path().c_str(), "rb");
        if (!f) continue;
        data.resize((size_t)entry.file_size());
        size_t got = fread(data.data(), 1, data.size(), f);
        fclose(f);
        // Counts what fread delivered; the decoder gets the same length and so stays within the
        // bytes read.
        bytes += (long)got;
        if (!ends_with(name, ".png")) continue;
        png_image image;
        // libpng's simplified reader expects a zeroed structure with the version set.
        memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, data.data(), got)) continue;
        pixels.resize(PNG_IMAGE_SIZE(image));
        if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) bytes += (long)pixels.size();
        png_image_free(&image);
    }
    return bytes;
}
