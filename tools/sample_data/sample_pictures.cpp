// The pictures every track shares: the fonts, the default sky and the
// HUD's dial, gear sheet, pit board and title picture.
#include "tools/sample_data/sample_data_local.h"

#include "core/memory.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace sample {

namespace {

// Glyph shapes: 5 x 7 dots per character from '!' to '~', one byte per row,
// bit 4 the leftmost dot. Plain block letters: legible, not pretty.
const unsigned char FONT_DOTS[94][7] = {
    {4, 4, 4, 4, 4, 0, 4},         {10, 10, 0, 0, 0, 0, 0},      {10, 31, 10, 10, 31, 10, 0},   // ! " #
    {4, 15, 20, 14, 5, 30, 4},     {25, 26, 2, 4, 11, 19, 0},    {12, 18, 12, 21, 18, 13, 0},   // $ % &
    {4, 4, 0, 0, 0, 0, 0},         {2, 4, 8, 8, 8, 4, 2},        {8, 4, 2, 2, 2, 4, 8},         // ' ( )
    {0, 21, 14, 31, 14, 21, 0},    {0, 4, 4, 31, 4, 4, 0},       {0, 0, 0, 0, 6, 4, 8},         // * + ,
    {0, 0, 0, 31, 0, 0, 0},        {0, 0, 0, 0, 0, 12, 12},      {1, 2, 2, 4, 8, 8, 16},        // - . /
    {14, 17, 19, 21, 25, 17, 14},  {4, 12, 4, 4, 4, 4, 14},      {14, 17, 1, 6, 8, 16, 31},     // 0 1 2
    {31, 1, 2, 6, 1, 17, 14},      {2, 6, 10, 18, 31, 2, 2},     {31, 16, 30, 1, 1, 17, 14},    // 3 4 5
    {6, 8, 16, 30, 17, 17, 14},    {31, 1, 2, 4, 8, 8, 8},       {14, 17, 17, 14, 17, 17, 14},  // 6 7 8
    {14, 17, 17, 15, 1, 2, 12},    {0, 12, 12, 0, 12, 12, 0},    {0, 12, 12, 0, 12, 4, 8},      // 9 : ;
    {2, 4, 8, 16, 8, 4, 2},        {0, 0, 31, 0, 31, 0, 0},      {8, 4, 2, 1, 2, 4, 8},         // < = >
    {14, 17, 1, 2, 4, 0, 4},       {14, 17, 23, 21, 23, 16, 14}, {14, 17, 17, 31, 17, 17, 17},  // ? @ A
    {30, 17, 17, 30, 17, 17, 30},  {14, 17, 16, 16, 16, 17, 14}, {28, 18, 17, 17, 17, 18, 28},  // B C D
    {31, 16, 16, 30, 16, 16, 31},  {31, 16, 16, 30, 16, 16, 16}, {14, 17, 16, 23, 17, 17, 15},  // E F G
    {17, 17, 17, 31, 17, 17, 17},  {14, 4, 4, 4, 4, 4, 14},      {7, 2, 2, 2, 2, 18, 12},       // H I J
    {17, 18, 20, 24, 20, 18, 17},  {16, 16, 16, 16, 16, 16, 31}, {17, 27, 21, 21, 17, 17, 17},  // K L M
    {17, 17, 25, 21, 19, 17, 17},  {14, 17, 17, 17, 17, 17, 14}, {30, 17, 17, 30, 16, 16, 16},  // N O P
    {14, 17, 17, 17, 21, 18, 13},  {30, 17, 17, 30, 20, 18, 17}, {15, 16, 16, 14, 1, 1, 30},    // Q R S
    {31, 4, 4, 4, 4, 4, 4},        {17, 17, 17, 17, 17, 17, 14}, {17, 17, 17, 17, 17, 10, 4},   // T U V
    {17, 17, 17, 21, 21, 21, 10},  {17, 17, 10, 4, 10, 17, 17},  {17, 17, 17, 10, 4, 4, 4},     // W X Y
    {31, 1, 2, 4, 8, 16, 31},      {14, 8, 8, 8, 8, 8, 14},      {16, 8, 8, 4, 2, 2, 1},        // Z [ backslash
    {14, 2, 2, 2, 2, 2, 14},       {4, 10, 17, 0, 0, 0, 0},      {0, 0, 0, 0, 0, 0, 31},        // ] ^ _
    {8, 4, 0, 0, 0, 0, 0},         {0, 0, 14, 1, 15, 17, 15},    {16, 16, 22, 25, 17, 17, 30},  // ` a b
    {0, 0, 14, 16, 16, 17, 14},    {1, 1, 13, 19, 17, 17, 15},   {0, 0, 14, 17, 31, 16, 14},    // c d e
    {6, 9, 8, 28, 8, 8, 8},        {0, 15, 17, 17, 15, 1, 14},   {16, 16, 22, 25, 17, 17, 17},  // f g h
    {4, 0, 12, 4, 4, 4, 14},       {2, 0, 6, 2, 2, 18, 12},      {16, 16, 18, 20, 24, 20, 18},  // i j k
    {12, 4, 4, 4, 4, 4, 14},       {0, 0, 26, 21, 21, 17, 17},   {0, 0, 22, 25, 17, 17, 17},    // l m n
    {0, 0, 14, 17, 17, 17, 14},    {0, 0, 30, 17, 30, 16, 16},   {0, 0, 13, 19, 15, 1, 1},      // o p q
    {0, 0, 22, 25, 16, 16, 16},    {0, 0, 14, 16, 14, 1, 30},    {8, 8, 28, 8, 8, 9, 6},        // r s t
    {0, 0, 17, 17, 17, 19, 13},    {0, 0, 17, 17, 17, 10, 4},    {0, 0, 17, 17, 21, 21, 10},    // u v w
    {0, 0, 17, 10, 4, 10, 17},     {0, 0, 17, 17, 15, 1, 14},    {0, 0, 31, 2, 4, 8, 31},       // x y z
    {2, 4, 4, 8, 4, 4, 2},         {4, 4, 4, 4, 4, 4, 4},        {8, 4, 4, 2, 4, 4, 8},         // { | }
    {0, 0, 8, 21, 2, 0, 0},                                                                     // ~
};

const unsigned char FONT_SEPARATOR[4] = {255, 0, 255, 255};

// Where a font's glyphs stand in their cells, in pixels of the picture.
struct font_cell {
    int height;                   // pixels of a cell, and so of a text row
    int dot_width, dot_height;    // pixels of one dot
    int left, top;                // the first dot's column and row in the cell; column and row 0 hold the mark
    int right;                    // blank columns after the dots
};

// A font picture of `per_row` cells to a row: a separator mark in each
// cell's top-left pixel, the glyph's 5 x 7 dots where the cell puts them,
// and a mark after a row's last cell to close it. The picture is as wide
// and as high as the next powers of two; below the last row a mark in the
// first column closes that row, so that its cells are no taller than the
// others.
int write_font(const char* name, const char* characters, int per_row, const font_cell& cell) {
    int count = (int)strlen(characters);
    int cell_width = cell.left + 5 * cell.dot_width + cell.right;
    int rows = (count + per_row - 1) / per_row;
    int width = 1, height = 1;
    while (width < per_row * cell_width + 1) width *= 2;
    while (height < rows * cell.height) height *= 2;
    unsigned char* rgba = (unsigned char*)alloc_zeroed_memory(4 * width * height, 1);
    if (!rgba) fatal_out_of_memory();
    if (height > rows * cell.height) memcpy(rgba + 4 * ((size_t)rows * cell.height * width), FONT_SEPARATOR, 4);
    for (int i = 0; i < count; i++) {
        int left = (i % per_row) * cell_width, top = (i / per_row) * cell.height;
        memcpy(rgba + 4 * ((size_t)top * width + left), FONT_SEPARATOR, 4);
        if (i % per_row == per_row - 1 || i == count - 1)
            memcpy(rgba + 4 * ((size_t)top * width + left + cell_width), FONT_SEPARATOR, 4);
        const unsigned char* dots = FONT_DOTS[(unsigned char)characters[i] - '!'];
        for (int y = 0; y < 7 * cell.dot_height; y++) {
            for (int x = 0; x < 5 * cell.dot_width; x++) {
                if (!(dots[y / cell.dot_height] >> (4 - x / cell.dot_width) & 1)) continue;
                unsigned char* p = rgba + 4 * ((size_t)(top + cell.top + y) * width + left + cell.left + x);
                p[0] = p[1] = p[2] = p[3] = 255;
            }
        }
    }
    int ok = write_rgba_png(name, rgba, width, height);
    free_memory(rgba);
    return ok;
}

}   // namespace

void start_canvas(canvas* c, int width, int height, const unsigned char colour[4]) {
    c->width = width;
    c->height = height;
    c->rgba = (unsigned char*)xmalloc(4 * width * height);
    for (int i = 0; i < width * height; i++) memcpy(c->rgba + 4 * i, colour, 4);
}

void free_canvas(canvas* c) {
    free_memory(c->rgba);
    c->rgba = nullptr;
}

void paint_pixel(canvas* c, int x, int y, const unsigned char colour[4]) {
    if (x < 0 || y < 0 || x >= c->width || y >= c->height) return;
    unsigned char* p = c->rgba + 4 * ((size_t)y * c->width + x);
    int a = colour[3];
    for (int i = 0; i < 3; i++) p[i] = (unsigned char)((colour[i] * a + p[i] * (255 - a) + 127) / 255);
    p[3] = (unsigned char)(a + (p[3] * (255 - a) + 127) / 255);
}

void fill_box(canvas* c, double x0, double y0, double x1, double y1, const unsigned char colour[4]) {
    for (int y = (int)floor(y0); y < (int)ceil(y1); y++)
        for (int x = (int)floor(x0); x < (int)ceil(x1); x++) paint_pixel(c, x, y, colour);
}

void fill_ring(canvas* c, double cx, double cy, double inner, double outer, const unsigned char colour[4]) {
    for (int y = (int)floor(cy - outer); y <= (int)ceil(cy + outer); y++) {
        for (int x = (int)floor(cx - outer); x <= (int)ceil(cx + outer); x++) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d2 = dx * dx + dy * dy;
            if (d2 <= outer * outer && d2 >= inner * inner) paint_pixel(c, x, y, colour);
        }
    }
}

void draw_segment(canvas* c, double x0, double y0, double x1, double y1, double width, const unsigned char colour[4]) {
    double dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    double reach = width / 2 + 1;
    for (int y = (int)floor(fmin(y0, y1) - reach); y <= (int)ceil(fmax(y0, y1) + reach); y++) {
        for (int x = (int)floor(fmin(x0, x1) - reach); x <= (int)ceil(fmax(x0, x1) + reach); x++) {
            double px = x + 0.5 - x0, py = y + 0.5 - y0;
            double t = length2 > 0 ? fmin(fmax((px * dx + py * dy) / length2, 0.0), 1.0) : 0.0;
            double ex = px - t * dx, ey = py - t * dy;
            if (ex * ex + ey * ey <= width * width / 4) paint_pixel(c, x, y, colour);
        }
    }
}

int get_dot_text_width(const char* text, int dot) { return (int)strlen(text) * 6 * dot - dot; }

int draw_dot_text(canvas* c, int x, int y, const char* text, int dot, const unsigned char colour[4]) {
    int left = x;
    for (const char* ch = text; *ch; ch++, left += 6 * dot) {
        unsigned char k = (unsigned char)*ch;
        if (k <= ' ' || k > '~') continue;
        const unsigned char* dots = FONT_DOTS[k - '!'];
        for (int row = 0; row < 7; row++)
            for (int column = 0; column < 5; column++)
                if (dots[row] >> (4 - column) & 1)
                    fill_box(c, left + column * dot, y + row * dot, left + (column + 1) * dot, y + (row + 1) * dot,
                             colour);
    }
    return left - x - dot;
}

int write_canvas(const char* name, const canvas* c) { return write_rgba_png(name, c->rgba, c->width, c->height); }

int finish_canvas(const char* name, canvas* c) {
    int ok = write_canvas(name, c);
    free_canvas(c);
    return ok;
}

// A sky from blue overhead to a pale horizon; the side pictures grade from
// the top row down, the upward one is the overhead colour.
int write_sky(void) {
    static const char* const SIDES[] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-env.ppm"};
    const int SIDE = 64;
    static unsigned char rgb[3 * SIDE * SIDE];
    for (int y = 0; y < SIDE; y++) {
        double t = (double)y / (SIDE - 1);
        for (int x = 0; x < SIDE; x++) {
            unsigned char* p = rgb + 3 * (y * SIDE + x);
            p[0] = clamp_byte(70 + 150 * t);
            p[1] = clamp_byte(120 + 105 * t);
            p[2] = clamp_byte(210 + 35 * t);
        }
    }
    for (const char* side : SIDES)
        if (!write_ppm(side, rgb, SIDE, SIDE)) return 0;
    for (int i = 0; i < SIDE * SIDE; i++) {
        rgb[3 * i] = 70;
        rgb[3 * i + 1] = 120;
        rgb[3 * i + 2] = 210;
    }
    return write_ppm("@sky-u.ppm", rgb, SIDE, SIDE);
}

int write_fonts(void) {
    static const char MAIN[] =
        "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    // Text: glyphs half a row wide and seven twelfths of it high, in the
    // middle of the row, as the menus and panels are laid out for. Cells and
    // dots start on even pixels and dots are 2 x 2, so that the picture
    // halved for small rows still holds every dot whole. 8 rows of 24 pixels
    // in a 256 x 256 texture.
    static const font_cell TEXT_CELL = {24, 2, 2, 2, 6, 0};
    // The HUD's big digits fill their cells.
    static const font_cell DIGIT_CELL = {64, 8, 8, 1, 1, 8};
    static const font_cell CONDENSED_DIGIT_CELL = {64, 5, 8, 1, 1, 5};
    return write_font("@font.png", MAIN, 12, TEXT_CELL) && write_font("@numbers.png", "0123456789", 10, DIGIT_CELL) &&
           write_font("@numbers-condensed.png", "0123456789", 10, CONDENSED_DIGIT_CELL);
}

}   // namespace sample

namespace sample {

namespace {

const unsigned char CLEAR[4] = {0, 0, 0, 0};
const unsigned char WHITE[4] = {255, 255, 255, 255};
const unsigned char BLACK[4] = {0, 0, 0, 255};

// The rev counter's dial: 0 to 16000 rpm over 270 degrees, 0 rpm down to
// the left and 8000 straight up, where the needle the HUD draws points; the
// last 4000 rpm in red. The picture fills the dial's square.
int write_tach(void) {
    const int SIDE = 256;
    const double centre = SIDE / 2.0;
    canvas c;
    start_canvas(&c, SIDE, SIDE, CLEAR);
    static const unsigned char RIM[4] = {200, 200, 205, 255}, FACE[4] = {25, 25, 30, 235};
    static const unsigned char RED[4] = {220, 30, 20, 255}, TICK[4] = {240, 240, 240, 255};
    fill_ring(&c, centre, centre, 0, 127, RIM);
    fill_ring(&c, centre, centre, 0, 120, FACE);
    // The angle from straight up, clockwise, of an engine speed.
    auto angle_of = [](double rpm) { return (rpm * 4.6875e-05 - 0.375) * 2 * PI; };
    for (double rpm = 12000; rpm < 16000; rpm += 25) {
        double a = angle_of(rpm);
        draw_segment(&c, centre + 100 * sin(a), centre - 100 * cos(a), centre + 116 * sin(a), centre - 116 * cos(a),
                     4, RED);
    }
    for (int k = 0; k <= 32; k++) {
        double a = angle_of(k * 500.0), inner = k % 2 ? 106 : 96;
        draw_segment(&c, centre + inner * sin(a), centre - inner * cos(a), centre + 116 * sin(a),
                     centre - 116 * cos(a), k % 2 ? 2 : 4, TICK);
        if (k % 4) continue;
        char label[8];
        snprintf(label, sizeof label, "%d", k / 2);
        int width = get_dot_text_width(label, 3);
        draw_dot_text(&c, (int)(centre + 78 * sin(a) - width / 2.0), (int)(centre - 78 * cos(a) - 10), label, 3,
                      TICK);
    }
    draw_dot_text(&c, (int)centre - get_dot_text_width("RPM", 2) / 2, 170, "RPM", 2, TICK);
    draw_dot_text(&c, (int)centre - get_dot_text_width("x1000", 2) / 2, 188, "x1000", 2, TICK);
    return finish_canvas("@tach.png", &c);
}

// The gear sheet: three by three cells, gear index g (0 is first gear) in
// column g mod 3 of row g / 3: gears 1 to 6; the last row stays empty. The
// sheet is a power of two on a side, as every texture should be; its cells
// are a third of it.
int write_shifter(void) {
    const int SIDE = 256;
    const double CELL = SIDE / 3.0;
    canvas c;
    start_canvas(&c, SIDE, SIDE, CLEAR);
    static const char* const GEARS[6] = {"1", "2", "3", "4", "5", "6"};
    static const unsigned char PLATE[4] = {20, 20, 25, 220}, FIRST[4] = {60, 220, 60, 255};
    for (int g = 0; g < 6; g++) {
        double left = (g % 3) * CELL, top = (g / 3) * CELL;
        fill_box(&c, left + 8, top + 8, left + CELL - 8, top + CELL - 8, PLATE);
        int width = get_dot_text_width(GEARS[g], 8);
        draw_dot_text(&c, (int)(left + (CELL - width) / 2), (int)(top + (CELL - 56) / 2), GEARS[g], 8,
                      g ? WHITE : FIRST);
    }
    return finish_canvas("@shifter.png", &c);
}

// The pit board: a pale board with a dark frame on a post, in the rows the
// race board shows (from 3/16 to 7/8 of the height); its texts are drawn on
// it in black.
int write_pit_board(void) {
    const int SIDE = 256;
    canvas c;
    start_canvas(&c, SIDE, SIDE, CLEAR);
    static const unsigned char FRAME[4] = {35, 35, 40, 255}, BOARD[4] = {245, 240, 215, 255};
    static const unsigned char POST[4] = {120, 120, 125, 255};
    fill_box(&c, 120, 180, 136, 224, POST);
    fill_box(&c, 6, 50, 250, 196, FRAME);
    fill_box(&c, 14, 58, 242, 188, BOARD);
    return finish_canvas("@pitboard.png", &c);
}

// The title picture: the game's name over a sky and a line of hills.
int write_title(void) {
    const int WIDTH = 512, HEIGHT = 256;
    canvas c;
    start_canvas(&c, WIDTH, HEIGHT, BLACK);
    for (int y = 0; y < HEIGHT; y++) {
        double t = (double)y / (HEIGHT - 1);
        unsigned char sky[4] = {clamp_byte(60 + 150 * t), clamp_byte(110 + 110 * t), clamp_byte(200 + 40 * t), 255};
        fill_box(&c, 0, y, WIDTH, y + 1, sky);
    }
    static const unsigned char HILL[4] = {70, 120, 45, 255}, DIRT[4] = {125, 90, 60, 255};
    for (int x = 0; x < WIDTH; x++) {
        double top = 190 - 22 * sin(x * 0.017) - 10 * sin(x * 0.043 + 1);
        fill_box(&c, x, top, x + 1, HEIGHT, HILL);
        fill_box(&c, x, 228 + 6 * sin(x * 0.02), x + 1, HEIGHT, DIRT);
    }
    static const unsigned char SHADOW[4] = {20, 20, 30, 160}, NAME[4] = {250, 200, 40, 255};
    const char* title = "SKARVO";
    int width = get_dot_text_width(title, 12);
    draw_dot_text(&c, (WIDTH - width) / 2 + 5, 45, title, 12, SHADOW);
    draw_dot_text(&c, (WIDTH - width) / 2, 40, title, 12, NAME);
    return finish_canvas("@title.png", &c);
}

// The default dirt particle: a soft white clod that the roost colours tint.
int write_roost(void) {
    const int SIDE = 16;
    canvas c;
    start_canvas(&c, SIDE, SIDE, CLEAR);
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            double dx = x + 0.5 - SIDE / 2.0, dy = y + 0.5 - SIDE / 2.0;
            double f = 1 - sqrt(dx * dx + dy * dy) / (SIDE / 2.0);
            if (f <= 0) continue;
            unsigned char p[4] = {255, 255, 255, clamp_byte(255 * fmin(1.0, 2 * f))};
            paint_pixel(&c, x, y, p);
        }
    }
    return finish_canvas("@roost.png", &c);
}

}   // namespace

int write_hud_pictures(void) {
    return write_tach() && write_shifter() && write_pit_board() && write_title() && write_roost();
}

}   // namespace sample
