/*
 * Cuts a font sheet into glyphs and draws text with them as textured quads. cut_font_glyphs fills
 * the boxes and advances, layout_text turns a string into batches of quads for a sink, and
 * draw_text supplies a sink that draws them with GL. All measures are in text heights: a line is 1
 * high, and the caller's matrix sets place and size. Escape sequences inside the text change its
 * colour on the way. The shadowed and aligned variants wrap draw_text in a translated matrix.
 */
#include "gfx/font.h"

#include <GL/gl.h>
#include <ctype.h>
#include <math.h>
#include <string.h>

static const unsigned char ESCAPE = 27;
static const float MISSING_ADVANCE = 2.0f / 3.0f;
static const float SHADOW_OFFSET = 1.0f / 16.0f;

font main_font;
font number_font;
font condensed_number_font;

// In the index, 1 adds red, 2 green and 4 blue, so 3 is yellow. Entries 8 to 15 repeat 0 to 7 with
// 1 in place of 0.75.
const float text_palette[TEXT_PALETTE_COLOURS][3] = {
    {0, 0, 0},          {0.75f, 0, 0},     {0, 0.75f, 0},     {0.75f, 0.75f, 0},
    {0, 0, 0.75f},      {0.75f, 0, 0.75f}, {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f},
    {0, 0, 0},          {1, 0, 0},         {0, 1, 0},         {1, 1, 0},
    {0, 0, 1},          {1, 0, 1},         {0, 1, 1},         {1, 1, 1},
};

// Call this before cut_font_glyphs, which sets only the characters it is given: the other codes
// keep an empty box and the advance set here, so they still take up room. The GL texture is only
// forgotten, not deleted.
void clear_font(font* f) {
    f->texture = 0;
    f->pixels = 0;
    f->width = 0;
    f->height = 0;
    memset(f->glyph_boxes, 0, sizeof f->glyph_boxes);
    for (int c = 0; c < FONT_CODES; c++)
        f->advances[c] = MISSING_ADVANCE;
}

static int is_separator(const unsigned char* pixels, int width, int x, int y, const unsigned char* sep) {
    return memcmp(pixels + 4 * (size_t(y) * width + x), sep, 4) == 0;
}

// The first mark column from `from` on in row y, or the width.
static int find_mark_column(const unsigned char* pixels, int width, int y, int from,
                            const unsigned char* sep) {
    int x = from;
    while (x < width && !is_separator(pixels, width, x, y, sep))
        x++;
    return x;
}

// The first row from `from` on whose column-0 pixel is a mark, or the height.
static int find_mark_row(const unsigned char* pixels, int width, int height, int from,
                         const unsigned char* sep) {
    int y = from;
    while (y < height && !is_separator(pixels, width, 0, y, sep))
        y++;
    return y;
}

// The colour of the top left pixel is the mark. Marks in column 0 begin the rows of glyphs, and
// marks in the top pixel line of a row separate its glyphs. The pixels are changed too, so upload
// them after this call.
void cut_font_glyphs(font* f, unsigned char* pixels, int width, int height, const char* characters) {
    unsigned char sep[4];
    // A copy is needed because the cleaning below overwrites the pixel it comes from.
    memcpy(sep, pixels, 4);
    int x = find_mark_column(pixels, width, 0, 1, sep);
    int y1 = find_mark_row(pixels, width, height, 1, sep);
    int x0 = 0, y0 = 0;
    for (const unsigned char* c = (const unsigned char*)characters; *c; c++) {
        // The last mark of a row closes its last glyph, and what lies to its right is not used:
        // marks at 0, 10 and 30 in a sheet 100 wide give two glyphs, 0 to 10 and 10 to 30. After
        // the bottom row the search starts again at the top.
        if (x == width) {
            y0 = y1 == height ? 0 : y1;
            x0 = 0;
            x = find_mark_column(pixels, width, y0, 1, sep);
            y1 = find_mark_row(pixels, width, height, y0 + 1, sep);
        }
        float* box = f->glyph_boxes[*c];
        box[0] = float(x0) / width;
        box[1] = float(y0) / height;
        box[2] = float(x) / width;
        box[3] = float(y1) / height;
        // A cell 12 wide and 16 high advances by 0.75. y1 is at least y0 + 1, so the division is
        // never by zero.
        f->advances[*c] = float(x - x0) / float(y1 - y0);
        x0 = x;
        // The test keeps x at exactly width once a row is used up; a search from width + 1 would
        // return that value and miss the row change above.
        x = x < width ? find_mark_column(pixels, width, y0, x + 1, sep) : width;
    }
    // The space takes the hyphen's width, even when the sheet has a cell for it.
    f->advances[(unsigned char)' '] = f->advances[(unsigned char)'-'];

    // Transparent white keeps the marks invisible and, under texture filtering, from darkening the
    // glyph edges beside them. This has to follow the cutting, which reads the marks.
    static const unsigned char clean[4] = {255, 255, 255, 0};
    for (int y = 0; y < height; y++) {
        if (y != 0 && !is_separator(pixels, width, 0, y, sep))
            continue;
        for (int cx = 0; cx < width; cx++)
            if (is_separator(pixels, width, cx, y, sep))
                memcpy(pixels + 4 * (size_t(y) * width + cx), clean, 4);
    }
    f->width = width;
    f->height = height;
}

const char* skip_text_escape(const char* text) {
    const char* c = text + 1;
    // The bracket lies in the range '@' to '~' itself and would be taken for the final byte if it
    // were not passed first. From the escape in ESC[1;31mHi the result points at H; a sequence cut
    // short ends at the terminating zero.
    if (*c == '[')
        c++;
    while (*c && !(*c >= '@' && *c <= '~'))
        c++;
    return *c ? c + 1 : c;
}

int apply_text_escape(const char* text, int flags) {
    if (text[1] != '[')
        return flags;
    int parameters[MAX_ESCAPE_PARAMETERS];
    int count = 0;
    const char* c = text + 2;
    int value = 0, has_digits = 0;
    while ((*c >= '0' && *c <= '9') || *c == ';') {
        // An empty parameter before a semicolon counts as 0, so ESC[;31m resets and then sets red.
        // One after the last semicolon is not counted.
        if (*c == ';') {
            if (count < MAX_ESCAPE_PARAMETERS)
                parameters[count++] = value;
            value = 0;
            has_digits = 0;
        } else {
            value = value * 10 + (*c - '0');
            has_digits = 1;
            // The cap keeps long runs of digits from overflowing the int and is far above every
            // code tested below.
            if (value > 100000)
                value = 100000;
        }
        c++;
    }
    if (has_digits && count < MAX_ESCAPE_PARAMETERS)
        parameters[count++] = value;
    while (*c && !(*c >= '@' && *c <= '~'))
        c++;
    if (*c != 'm')
        return flags;
    if (count == 0)
        return TEXT_GIVEN_COLOUR;
    // Parameters act from left to right. 1;31 sets bright and then palette colour 1, which keeps
    // the bright bit but drops the given colour. 30 to 37 count without the shadow flag and 40 to
    // 47 with it, so one string can carry a colour for each.
    for (int i = 0; i < count; i++) {
        int p = parameters[i];
        if (p == 0)
            flags = TEXT_GIVEN_COLOUR;
        else if (p == 1)
            flags |= TEXT_BRIGHT;
        else if (p == 22)
            flags &= ~TEXT_BRIGHT;
        else if (p >= 30 && p <= 37 && !(flags & TEXT_SHADOW_PASS))
            flags = (p - 30) | (flags & TEXT_BRIGHT);
        else if (p >= 40 && p <= 47 && (flags & TEXT_SHADOW_PASS))
            flags = (p - 40) | (flags & TEXT_BRIGHT);
    }
    return flags;
}

// Palette colours carry brightness in their index; a given colour is raised by 0.25 and held at 1,
// so 0.9 becomes 1. Alpha is the caller's in every case.
void get_text_colour(int flags, float red, float green, float blue, float alpha, float out[4]) {
    if (!(flags & TEXT_GIVEN_COLOUR)) {
        const float* p = text_palette[flags & TEXT_PALETTE_MASK];
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
    } else if (flags & TEXT_BRIGHT) {
        out[0] = fminf(red + 0.25f, 1.0f);
        out[1] = fminf(green + 0.25f, 1.0f);
        out[2] = fminf(blue + 0.25f, 1.0f);
    } else {
        out[0] = red;
        out[1] = green;
        out[2] = blue;
    }
    out[3] = alpha;
}

// The result lies beyond x even when x is on a stop: with stops every 4, both 4 and 5 give 8.
// Without a positive space advance there are no stops and x stays.
static float next_tab_stop(const font* f, float x) {
    float stop = TAB_SPACES * f->advances[(unsigned char)' '];
    if (!(stop > 0.0f))
        return x;
    return stop + floorf(x / stop) * stop;
}

float get_next_tab_stop(float x) { return next_tab_stop(&main_font, x); }

// Gives the widest line, not the sum. It has to advance exactly as layout_text does, or centred
// and right-aligned text would be misplaced. It measures with main_font, the font draw_text uses.
float get_text_width(const char* text) {
    float w = 0.0f, widest = 0.0f;
    const unsigned char* c = (const unsigned char*)text;
    while (*c) {
        if (*c == ESCAPE) {
            c = (const unsigned char*)skip_text_escape((const char*)c);
            continue;
        }
        if (*c == '\r' || *c == '\n') {
            w = 0.0f;
        } else {
            w = *c == '\t' ? get_next_tab_stop(w) : w + main_font.advances[*c];
            if (w > widest)
                widest = w;
        }
        c++;
    }
    return widest;
}

// The caller must leave room for one more quad. y points up while the sheet's rows run down, so
// the upper corners at y + 1 take the box's smaller v.
static void add_text_quad(text_batch* batch, const float* box, float x, float y, float advance,
                          const float colour[4]) {
    int q = batch->count++;
    float* v = batch->vertices + q * 12;
    float corners[4][2] = {{x, y + 1}, {x + advance, y + 1}, {x, y}, {x + advance, y}};
    float uv[4][2] = {{box[0], box[1]}, {box[2], box[1]}, {box[0], box[3]}, {box[2], box[3]}};
    for (int k = 0; k < 4; k++) {
        v[3 * k] = corners[k][0];
        v[3 * k + 1] = corners[k][1];
        v[3 * k + 2] = 0.0f;
        batch->texcoords[q * 8 + 2 * k] = uv[k][0];
        batch->texcoords[q * 8 + 2 * k + 1] = uv[k][1];
        memcpy(batch->colours + q * 16 + 4 * k, colour, sizeof(float) * 4);
    }
    // Corners: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    static const unsigned ORDER[6] = {2, 1, 0, 2, 3, 1};
    // Both triangles run counter-clockwise, so face culling treats them alike. Each quad has four
    // vertices of its own: quad 2 uses 8 to 11.
    for (int k = 0; k < 6; k++)
        batch->indices[q * 6 + k] = unsigned(4 * q) + ORDER[k];
}

static int is_blank_text(const char* text) {
    for (const unsigned char* c = (const unsigned char*)text; *c; c++)
        if (!isspace(*c))
            return 0;
    return 1;
}

// The batch lives on the stack and is refilled after each call of the sink, so the sink must use
// or copy the data before it returns. Flags carry on across lines and batches until another escape
// changes them.
void layout_text(const font* f, float red, float green, float blue, float alpha, const char* text,
                 int flags, text_batch_sink* sink, void* context) {
    text_batch batch;
    batch.count = 0;
    float x = 0.0f, y = 0.0f;
    const unsigned char* c = (const unsigned char*)text;
    while (*c) {
        if (*c == ESCAPE) {
            flags = apply_text_escape((const char*)c, flags);
            c = (const unsigned char*)skip_text_escape((const char*)c);
            continue;
        }
        if (*c == ' ') {
            x += f->advances[(unsigned char)' '];
        } else if (*c == '\r') {
            x = 0.0f;
        } else if (*c == '\n') {
            y -= 1.0f;
            x = 0.0f;
        } else if (*c == '\t') {
            x = next_tab_stop(f, x);
        } else {
            float colour[4];
            get_text_colour(flags, red, green, blue, alpha, colour);
            add_text_quad(&batch, f->glyph_boxes[*c], x, y, f->advances[*c], colour);
            x += f->advances[*c];
            // Flushing as soon as the batch is full means the next glyph always finds room.
            if (batch.count == TEXT_BATCH_QUADS) {
                sink(&batch, context);
                batch.count = 0;
            }
        }
        c++;
    }
    if (batch.count > 0)
        sink(&batch, context);
}

// The arrays are read from the caller's memory during the draw call and need not outlive it. The
// current GL colour is undefined afterwards, so later drawing must set its own.
void draw_quad_arrays(int count, const float* vertices, const float* texcoords,
                      const unsigned* indices, const float* colours) {
    glVertexPointer(3, GL_FLOAT, 0, vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    glColorPointer(4, GL_FLOAT, 0, colours);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDrawElements(GL_TRIANGLES, 6 * count, GL_UNSIGNED_INT, indices);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_COLOR_ARRAY);
}

static void draw_text_batch(const text_batch* batch, void*) {
    draw_quad_arrays(batch->count, batch->vertices, batch->texcoords, batch->indices, batch->colours);
}

// Returns before touching GL when there is nothing to show. Otherwise blending and texturing stay
// on and the font stays bound. Modulation multiplies the glyph by the vertex colour, so white
// glyphs take the text's colour.
void draw_text(float red, float green, float blue, float alpha, const char* text, int flags) {
    if (is_blank_text(text) || !main_font.texture)
        return;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, main_font.texture);
    layout_text(&main_font, red, green, blue, alpha, text, flags, draw_text_batch, 0);
}

// Must be drawn before the text so that the text covers it. The matrix is restored, so the text
// lands at the unshifted place.
static void draw_text_shadow(float alpha, const char* text) {
    glPushMatrix();
    glTranslatef(SHADOW_OFFSET, -SHADOW_OFFSET, 0.0f);
    draw_text(0.0f, 0.0f, 0.0f, alpha * 0.5f, text, TEXT_GIVEN_COLOUR | TEXT_SHADOW_PASS);
    glPopMatrix();
}

void draw_text_rgba(float red, float green, float blue, float alpha, const char* text) {
    draw_text(red, green, blue, alpha, text, TEXT_GIVEN_COLOUR);
}

void draw_text_white(const char* text) { draw_text(1.0f, 1.0f, 1.0f, 1.0f, text, TEXT_GIVEN_COLOUR); }

void draw_text_shadowed(float red, float green, float blue, float alpha, const char* text) {
    draw_text_shadow(alpha, text);
    draw_text(red, green, blue, alpha, text, TEXT_GIVEN_COLOUR);
}

void draw_text_shadowed_grey(const char* text) {
    // The shadow halves this alpha again and ends at 0.25.
    draw_text_shadow(0.5f, text);
    draw_text(0.75f, 0.75f, 0.75f, 1.0f, text, TEXT_GIVEN_COLOUR);
}

void draw_text_centered(float red, float green, float blue, float alpha, float left, float right,
                        const char* text) {
    glPushMatrix();
    // Between 0 and 10, a text 4 wide starts at 3; one 12 wide starts at -1 and sticks out equally
    // on both sides. Several lines move as one block, placed by the widest.
    glTranslatef(left + ((right - left) - get_text_width(text)) / 2.0f, 0.0f, 0.0f);
    draw_text(red, green, blue, alpha, text, TEXT_GIVEN_COLOUR);
    glPopMatrix();
}

void draw_text_shadowed_centered(float red, float green, float blue, float alpha, float left,
                                 float right, const char* text) {
    glPushMatrix();
    glTranslatef(left + ((right - left) - get_text_width(text)) / 2.0f, 0.0f, 0.0f);
    draw_text_shadowed(red, green, blue, alpha, text);
    glPopMatrix();
}

void draw_text_shadowed_right(float red, float green, float blue, float alpha, float right,
                              const char* text) {
    glPushMatrix();
    // The text's widest line ends at right; its shadow reaches 1/16 further.
    glTranslatef(right - get_text_width(text), 0.0f, 0.0f);
    draw_text_shadowed(red, green, blue, alpha, text);
    glPopMatrix();
}
