// Bitmap fonts and text drawing.
//
// A font picture is an RGBA image whose top-left pixel gives the separator
// colour. Cell rows begin at pixel row 0 and at every row whose column-0
// pixel has that colour; in the first pixel row of a cell row, each pixel of
// that colour marks the left edge of a cell, which reaches to the next mark.
// A row's last mark closes its last cell (the strip from the last mark to
// the right edge is not a cell), and the characters take the cells in
// reading order, starting again at the top when there are more of them. The
// marks become transparent white once the font is cut, so every glyph box
// carries a transparent left column and top row.
//
// Text is measured in line heights: a character is as wide as its cell's
// width over its height. Text may hold ANSI colour escapes ("\033[31m"),
// which choose from the 16 colours of text_palette.
#pragma once

static const int FONT_CODES            = 256;   // glyph boxes and advances per character code
static const int TEXT_PALETTE_COLOURS  = 16;
static const int TEXT_BATCH_QUADS      = 256;   // quads per indexed draw
static const int MAX_ESCAPE_PARAMETERS = 64;
static const int TAB_SPACES            = 8;     // tab stops every 8 space advances

// Drawing flags: the low 4 bits are a palette index.
static const int TEXT_PALETTE_MASK = 15;
static const int TEXT_BRIGHT       = 8;    // bright palette half; 0.25 lighter with a given colour
static const int TEXT_GIVEN_COLOUR = 16;   // the colour arguments instead of the palette
static const int TEXT_SHADOW_PASS  = 32;   // the shadow of the shadowed wrappers: 40-47 colour it

struct font {
    unsigned       texture;                    // GL texture (main font only), else 0
    unsigned char* pixels;                     // owned RGBA mip chain of the cleaned picture, or none
    int            width, height;              // picture size in pixels
    float          glyph_boxes[FONT_CODES][4]; // left, top, right, bottom as fractions, from the top-left
    float          advances[FONT_CODES];       // line heights; 2/3 for characters without a cell
};

extern font main_font;               // "@font.png", "!" to "~"
extern font number_font;             // "@numbers.png", the digits
extern font condensed_number_font;   // "@numbers-condensed.png", narrower digits
extern const float text_palette[TEXT_PALETTE_COLOURS][3];

void load_fonts(void);   // once the GL window is open
void free_fonts(void);
int  load_font(font* f, const char* picture_name, const char* characters);   // 1, or 0 and "Can't open font"
void clear_font(font* f);   // no texture, no pixels, empty boxes, advances 2/3
// Cuts the characters' cells from level 0 of the picture and cleans the
// marks; the font takes no ownership of the pixels.
void cut_font_glyphs(font* f, unsigned char* pixels, int width, int height, const char* characters);

// The byte after the escape sequence that starts at text (an ESC): an
// optional "[", then everything up to and including the next byte from "@"
// to "~"; the end of the text when there is no such byte.
const char* skip_text_escape(const char* text);
// The flags after the colour escape at text, given the flags before it.
int   apply_text_escape(const char* text, int flags);
void  get_text_colour(int flags, float red, float green, float blue, float alpha, float out[4]);
float get_text_width(const char* text);   // the widest line, in line heights of main_font
float get_next_tab_stop(float x);          // strictly beyond x

// Quads of one batch: per corner a position (3), a texture pair (2) and a
// colour (4); six indices per quad.
struct text_batch {
    int      count;
    float    vertices[TEXT_BATCH_QUADS * 4 * 3];
    float    texcoords[TEXT_BATCH_QUADS * 4 * 2];
    float    colours[TEXT_BATCH_QUADS * 4 * 4];
    unsigned indices[TEXT_BATCH_QUADS * 6];
};
typedef void text_batch_sink(const text_batch* batch, void* context);
// Lays the text out from the origin, lines going down by 1, handing every
// full batch and the last one to the sink.
void layout_text(const font* f, float red, float green, float blue, float alpha, const char* text,
                 int flags, text_batch_sink* sink, void* context);

void draw_text(float red, float green, float blue, float alpha, const char* text, int flags);
void draw_quad_arrays(int count, const float* vertices, const float* texcoords,
                      const unsigned* indices, const float* colours);

void draw_text_rgba(float red, float green, float blue, float alpha, const char* text);
void draw_text_white(const char* text);
void draw_text_shadowed(float red, float green, float blue, float alpha, const char* text);
void draw_text_shadowed_grey(const char* text);
void draw_text_centered(float red, float green, float blue, float alpha, float left, float right,
                        const char* text);
void draw_text_shadowed_centered(float red, float green, float blue, float alpha, float left,
                                 float right, const char* text);
void draw_text_shadowed_right(float red, float green, float blue, float alpha, float right,
                              const char* text);
