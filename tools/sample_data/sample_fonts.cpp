// The letter shapes of the sample data and the three font pictures made from
// them: "@font.png" (every printable character) and the two digit fonts of
// the number plates, "@numbers.png" and the narrower "@numbers-condensed.png".
//
// A glyph is a 5-column grid of dots, 7 rows down to the baseline and 2 more
// for descenders. The picture draws it as strokes joining neighbouring dots
// (across, down, and diagonally where no corner joins them already), smoothed
// by sampling each pixel 4 x 4 times, so diagonals and curves stay clean at
// any size the text is drawn. Each cell is only as wide as its glyph, so the
// font is proportional: an "i" takes little more than a third of an "m".
#include "tools/sample_data/sample_data_local.h"

#include "core/memory.h"

#include <math.h>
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

const int GLYPH_ROWS = 9;   // 7 to the baseline, 2 below it

// Shapes that differ on the 9-row grid: descenders below the baseline,
// lighter punctuation than the block letters use (one dot for a stop), and
// the narrow letters of a proportional font.
struct glyph_override {
    char          character;
    unsigned char rows[GLYPH_ROWS];
};
const glyph_override GLYPH_OVERRIDES[] = {
    {'g', {0, 0, 15, 17, 17, 17, 15, 1, 14}}, {'j', {2, 0, 6, 2, 2, 2, 2, 18, 12}},
    {'p', {0, 0, 30, 17, 17, 17, 30, 16, 16}}, {'q', {0, 0, 15, 17, 17, 17, 15, 1, 1}},
    {'y', {0, 0, 17, 17, 17, 17, 15, 1, 14}}, {',', {0, 0, 0, 0, 0, 0, 8, 8, 16}},
    {';', {0, 0, 0, 8, 0, 0, 8, 8, 16}},      {'.', {0, 0, 0, 0, 0, 0, 16, 0, 0}},
    {':', {0, 0, 0, 16, 0, 0, 16, 0, 0}},     {'-', {0, 0, 0, 14, 0, 0, 0, 0, 0}},
    {'\'', {16, 16, 16, 0, 0, 0, 0, 0, 0}},   {'`', {16, 8, 0, 0, 0, 0, 0, 0, 0}},
    {'!', {16, 16, 16, 16, 16, 0, 16, 0, 0}}, {'|', {16, 16, 16, 16, 16, 16, 16, 16, 16}},
    {'_', {0, 0, 0, 0, 0, 0, 0, 0, 31}},      {'i', {16, 0, 16, 16, 16, 16, 16, 0, 0}},
    {'l', {16, 16, 16, 16, 16, 16, 8, 0, 0}}, {'r', {0, 0, 22, 24, 16, 16, 16, 0, 0}},
};

// The dot rows of a printable character on the 9-row grid; all clear for
// any other.
void get_glyph_rows(unsigned char c, unsigned char rows[GLYPH_ROWS]) {
    memset(rows, 0, GLYPH_ROWS);
    if (c <= ' ' || c > '~') return;
    for (const glyph_override& o : GLYPH_OVERRIDES)
        if ((unsigned char)o.character == c) {
            memcpy(rows, o.rows, GLYPH_ROWS);
            return;
        }
    memcpy(rows, FONT_DOTS[c - '!'], 7);
}

int is_dot(const unsigned char rows[GLYPH_ROWS], int column, int row) {
    return column >= 0 && column < 5 && row >= 0 && row < GLYPH_ROWS && (rows[row] >> (4 - column) & 1);
}

// How one font's glyphs sit in their cells (pixels).
struct font_layout {
    int    cell_height;
    double top;              // from the cell's top to the top of the first dot row's stroke
    double pitch_x, pitch_y; // between dot centres
    double stroke;           // stroke width
    double lead, gap;        // clear pixels before the ink (after the mark column) and after it
    int    width;            // the picture's width, a power of two
    int    plate;            // 1: dark digits on an opaque white cell, for the number plates
};

// The main font: a cell of 32 pixels holds the capitals' 7 rows in its
// upper 20 and the descenders below them, with room over and under for the
// borders of the boxes the text is drawn in.
const font_layout MAIN_LAYOUT = {32, 5.0, 2.8, 2.8, 3.0, 1.5, 2.0, 512, 0};
// The digit fonts fill most of a 64-pixel cell (digits have no descenders);
// the condensed digits are drawn on a narrower grid. The plate builder
// turns white into the plate's background colour and black into its
// number colour, keeping the font's alpha: white ink on a clear cell would
// give a plate of thin background-coloured digits and nothing else, lost on
// a jersey of about that colour and at any distance.
const font_layout NUMBER_LAYOUT = {64, 4.0, 8.1667, 8.1667, 7.0, 3.0, 5.0, 512, 1};
const font_layout CONDENSED_LAYOUT = {64, 4.0, 5.0, 8.1667, 6.0, 2.0, 3.0, 512, 1};

struct ink_columns {
    int first, last;   // dot columns with ink, first > last when none
};

ink_columns get_ink_columns(const unsigned char rows[GLYPH_ROWS]) {
    ink_columns ink = {5, -1};
    for (int row = 0; row < GLYPH_ROWS; row++)
        for (int column = 0; column < 5; column++)
            if (is_dot(rows, column, row)) {
                if (column < ink.first) ink.first = column;
                if (column > ink.last) ink.last = column;
            }
    return ink;
}

int get_cell_width(const font_layout& f, const unsigned char rows[GLYPH_ROWS]) {
    ink_columns ink = get_ink_columns(rows);
    double ink_width = ink.last >= ink.first ? (ink.last - ink.first) * f.pitch_x + f.stroke : 0.0;
    return 1 + (int)ceil(f.lead + ink_width + f.gap);
}

struct stroke_segment {
    double x0, y0, x1, y1;
};
const int MAX_GLYPH_SEGMENTS = 5 * GLYPH_ROWS * 5;   // a dot of its own and at most four joins per dot

// The strokes of a glyph whose ink starts at x ink_left, its first dot row's
// stroke at y ink_top.
int get_glyph_strokes(const unsigned char rows[GLYPH_ROWS], double ink_left, double ink_top, double pitch_x,
                      double pitch_y, double stroke, stroke_segment* out) {
    ink_columns ink = get_ink_columns(rows);
    auto x_of = [&](int column) { return ink_left + stroke / 2 + (column - ink.first) * pitch_x; };
    auto y_of = [&](int row) { return ink_top + stroke / 2 + row * pitch_y; };
    int count = 0;
    for (int row = 0; row < GLYPH_ROWS; row++) {
        for (int column = 0; column < 5; column++) {
            if (!is_dot(rows, column, row)) continue;
            const double x = x_of(column), y = y_of(row);
            out[count++] = {x, y, x, y};
            if (is_dot(rows, column + 1, row)) out[count++] = {x, y, x_of(column + 1), y};
            if (is_dot(rows, column, row + 1)) out[count++] = {x, y, x, y_of(row + 1)};
            // A diagonal only where no corner dot already joins the two.
            if (is_dot(rows, column + 1, row + 1) && !is_dot(rows, column + 1, row) && !is_dot(rows, column, row + 1))
                out[count++] = {x, y, x_of(column + 1), y_of(row + 1)};
            if (is_dot(rows, column - 1, row + 1) && !is_dot(rows, column - 1, row) && !is_dot(rows, column, row + 1))
                out[count++] = {x, y, x_of(column - 1), y_of(row + 1)};
        }
    }
    return count;
}

double get_squared_distance(const stroke_segment& s, double px, double py) {
    const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? fmin(fmax(((px - s.x0) * dx + (py - s.y0) * dy) / length2, 0.0), 1.0) : 0.0;
    const double ex = px - s.x0 - t * dx, ey = py - s.y0 - t * dy;
    return ex * ex + ey * ey;
}

// Paints the strokes in the colour, each pixel by the share of its 4 x 4
// samples that they cover. A sample is tested only against the strokes whose
// reach, the stroke's bounds grown by half its width and a hair more, meets
// the pixel: no other can cover it, and a title line of many letters would
// otherwise test each of its samples against every stroke of the line.
void paint_strokes(canvas* c, const stroke_segment* strokes, int count, double stroke, const unsigned char colour[4]) {
    const int SAMPLES = 4;
    if (count == 0) return;
    double x0 = strokes[0].x0, x1 = x0, y0 = strokes[0].y0, y1 = y0;
    for (int i = 0; i < count; i++) {
        x0 = fmin(x0, fmin(strokes[i].x0, strokes[i].x1));
        x1 = fmax(x1, fmax(strokes[i].x0, strokes[i].x1));
        y0 = fmin(y0, fmin(strokes[i].y0, strokes[i].y1));
        y1 = fmax(y1, fmax(strokes[i].y0, strokes[i].y1));
    }
    const double reach2 = stroke * stroke / 4;
    // The hair is far more than the rounding of a distance and far less than a sample's spacing.
    const double reach = stroke / 2 + 1.0 / 64;
    stroke_segment bounds[MAX_GLYPH_SEGMENTS];   // each stroke's reach
    for (int i = 0; i < count; i++)
        bounds[i] = {fmin(strokes[i].x0, strokes[i].x1) - reach, fmin(strokes[i].y0, strokes[i].y1) - reach,
                     fmax(strokes[i].x0, strokes[i].x1) + reach, fmax(strokes[i].y0, strokes[i].y1) + reach};
    int in_row[MAX_GLYPH_SEGMENTS], in_pixel[MAX_GLYPH_SEGMENTS];
    for (int y = (int)floor(y0 - stroke / 2); y < (int)ceil(y1 + stroke / 2); y++) {
        int row_count = 0;
        for (int i = 0; i < count; i++)
            if (bounds[i].y0 <= y + 1 && bounds[i].y1 >= y) in_row[row_count++] = i;
        if (!row_count) continue;
        for (int x = (int)floor(x0 - stroke / 2); x < (int)ceil(x1 + stroke / 2); x++) {
            int pixel_count = 0;
            for (int k = 0; k < row_count; k++)
                if (bounds[in_row[k]].x0 <= x + 1 && bounds[in_row[k]].x1 >= x) in_pixel[pixel_count++] = in_row[k];
            if (!pixel_count) continue;
            int inside = 0;
            for (int sy = 0; sy < SAMPLES; sy++)
                for (int sx = 0; sx < SAMPLES; sx++) {
                    const double px = x + (sx + 0.5) / SAMPLES, py = y + (sy + 0.5) / SAMPLES;
                    for (int k = 0; k < pixel_count; k++)
                        if (get_squared_distance(strokes[in_pixel[k]], px, py) <= reach2) {
                            inside++;
                            break;
                        }
                }
            if (!inside) continue;
            const unsigned char covered[4] = {colour[0], colour[1], colour[2],
                                              (unsigned char)((colour[3] * inside + 8) / 16)};
            paint_pixel(c, x, y, covered);
        }
    }
}

const unsigned char FONT_SEPARATOR[4] = {255, 0, 255, 255};

void put_mark(canvas* c, int x, int y) { memcpy(c->rgba + 4 * ((size_t)y * c->width + x), FONT_SEPARATOR, 4); }

// A font picture in the layout: cells packed left to right into rows of
// the picture's width, each cell marked in its top-left pixel and each row
// closed by a mark after its last cell. The picture's height is the next
// power of two of its rows; a mark at the start of the row after the last
// keeps that row as high as the others. The glyphs are white, their
// coverage in the alpha, on transparent white; a plate font's are black on
// opaque white.
int write_font(const char* name, const char* characters, const font_layout& f) {
    static const unsigned char CLEAR_WHITE[4] = {255, 255, 255, 0}, WHITE[4] = {255, 255, 255, 255};
    static const unsigned char BLACK[4] = {0, 0, 0, 255};
    const int count = (int)strlen(characters);
    int lefts[256], tops[256], widths[256];
    int x = 0, y = 0;
    for (int i = 0; i < count && i < 256; i++) {
        unsigned char rows[GLYPH_ROWS];
        get_glyph_rows((unsigned char)characters[i], rows);
        widths[i] = get_cell_width(f, rows);
        if (x + widths[i] + 1 > f.width) {
            x = 0;
            y += f.cell_height;
        }
        lefts[i] = x;
        tops[i] = y;
        x += widths[i];
    }
    const int used_height = y + f.cell_height;
    int height = 1;
    while (height < used_height) height *= 2;
    canvas c;
    start_canvas(&c, f.width, height, CLEAR_WHITE);
    for (int i = 0; i < count && i < 256; i++) {
        unsigned char rows[GLYPH_ROWS];
        get_glyph_rows((unsigned char)characters[i], rows);
        stroke_segment strokes[MAX_GLYPH_SEGMENTS];
        const int n = get_glyph_strokes(rows, lefts[i] + 1 + f.lead, tops[i] + f.top, f.pitch_x, f.pitch_y, f.stroke,
                                        strokes);
        if (f.plate) fill_box(&c, lefts[i], tops[i], lefts[i] + widths[i], tops[i] + f.cell_height, WHITE);
        paint_strokes(&c, strokes, n, f.stroke, f.plate ? BLACK : WHITE);
        put_mark(&c, lefts[i], tops[i]);
        if (i == count - 1 || tops[i + 1] != tops[i]) put_mark(&c, lefts[i] + widths[i], tops[i]);
    }
    if (used_height < height) put_mark(&c, 0, used_height);
    return finish_canvas(name, &c);
}

}   // namespace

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

double get_stroke_text_width(const char* text, double pitch, double stroke) {
    double width = 0, gap = 0;
    for (const char* ch = text; *ch; ch++) {
        unsigned char rows[GLYPH_ROWS];
        get_glyph_rows((unsigned char)*ch, rows);
        ink_columns ink = get_ink_columns(rows);
        width += gap + (ink.last >= ink.first ? (ink.last - ink.first) * pitch + stroke : 2 * pitch);
        gap = pitch;
    }
    return width;
}

double draw_stroke_text(canvas* c, double x, double y, const char* text, double pitch, double stroke, double grow,
                        const unsigned char colour[4]) {
    double left = x;
    for (const char* ch = text; *ch; ch++) {
        unsigned char rows[GLYPH_ROWS];
        get_glyph_rows((unsigned char)*ch, rows);
        ink_columns ink = get_ink_columns(rows);
        if (ch != text) left += pitch;
        if (ink.last < ink.first) {
            left += 2 * pitch;
            continue;
        }
        stroke_segment strokes[MAX_GLYPH_SEGMENTS];
        paint_strokes(c, strokes, get_glyph_strokes(rows, left, y, pitch, pitch, stroke, strokes), stroke + grow, colour);
        left += (ink.last - ink.first) * pitch + stroke;
    }
    return left - x;
}

int write_fonts(void) {
    static const char MAIN[] =
        "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
    return write_font("@font.png", MAIN, MAIN_LAYOUT) && write_font("@numbers.png", "0123456789", NUMBER_LAYOUT) &&
           write_font("@numbers-condensed.png", "0123456789", CONDENSED_LAYOUT);
}

}   // namespace sample
