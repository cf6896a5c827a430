/*
 * Builds a small RGBA font sheet and turns it into a file text in memory. The cells are laid out
 * first, since the sheet's width is known once the widest row is done; then the pixels are
 * allocated and the marks and ink drawn. The encoder reads just the width, height and pixels of
 * the result.
 */
#include "font_pictures.h"

#include <string.h>

font_picture make_font_picture(const char* characters, int cells_per_row, int cell_height,
                               int fixed_width, const unsigned char* ink_rgb) {
    static const unsigned char WHITE[3] = {255, 255, 255};
    if (!ink_rgb)
        ink_rgb = WHITE;
    font_picture p;
    p.cell_height = cell_height;
    int count = int(strlen(characters));
    // Rounds up so that a part-filled last row counts: 10 characters at 4 to a row give 13 / 4 = 3
    // rows.
    int rows = (count + cells_per_row - 1) / cells_per_row;
    int x = 0;
    for (int i = 0; i < count; i++) {
        if (i % cells_per_row == 0)
            x = 0;
        // Widths run 4, 9, 7, 5, 10, 8, 6 and then repeat.
        int w = fixed_width > 0 ? fixed_width : 4 + (i * 5) % 7;
        p.cells.push_back(font_cell{x, x + w, (i / cells_per_row) * cell_height});
        x += w;
        // The extra column holds the closing mark, which is drawn at the last cell's right edge,
        // one past the cell.
        if (x + 1 > p.width)
            p.width = x + 1;
    }
    p.height = rows * cell_height;
    p.pixels.assign(size_t(p.width) * p.height * 4, 0);
    auto set = [&](int px, int py, const unsigned char* rgb, unsigned char alpha) {
        unsigned char* d = p.pixels.data() + 4 * (size_t(py) * p.width + px);
        memcpy(d, rgb, 3);
        d[3] = alpha;
    };
    for (size_t i = 0; i < p.cells.size(); i++) {
        const font_cell& c = p.cells[i];
        set(c.left, c.top, FONT_SEPARATOR, FONT_SEPARATOR[3]);
        bool last_in_row = (i + 1) % cells_per_row == 0 || i + 1 == p.cells.size();
        if (last_in_row)
            set(c.right, c.top, FONT_SEPARATOR, FONT_SEPARATOR[3]);
        for (int y = c.top + 2; y < c.top + cell_height - 1; y++)
            for (int ix = c.left + 1; ix < c.right - 1; ix++)
                set(ix, y, ink_rgb, 255);
    }
    return p;
}

std::string encode_t7(const font_picture& picture) {
    std::string out = "T7\n" + std::to_string(picture.width) + " " + std::to_string(picture.height) + "\n";
    int w = picture.width;
    auto at = [&](int x, int y, int k) { return int(picture.pixels[4 * (size_t(y) * w + x) + k]); };
    for (int y = 0; y < picture.height; y++)
        for (int x = 0; x < w; x++)
            for (int k = 0; k < 4; k++) {
                int predicted;
                if (x == 0 && y == 0)
                    predicted = 0;
                else if (y == 0)
                    predicted = at(x - 1, y, k);
                else if (x == 0)
                    predicted = at(x, y - 1, k);
                else {
                    predicted = at(x - 1, y, k) + at(x, y - 1, k) - at(x - 1, y - 1, k);
                    // The clamp must match the reader's. With left 200, above 180 and corner 90
                    // the sum 290 becomes 255; a value of 10 is stored as (10 - 255) & 255 = 11,
                    // and 255 + 11 wraps back to 10.
                    predicted = predicted < 0 ? 0 : predicted > 255 ? 255 : predicted;
                }
                out.push_back(char((at(x, y, k) - predicted) & 255));
            }
    return out;
}
