/*
 * Draws a line of text into an RGBA picture on the processor and turns it into a two-coloured
 * plate texture. The text is measured first, which settles the font and the centred start, then
 * each glyph is clipped and blended in. The plate builder draws in white on clear white, maps the
 * result to the two plate colours, and only then makes the smaller mip levels and clears their
 * rims.
 */
#include "gfx/number_plate.h"

#include "core/memory.h"
#include "gfx/font.h"
#include "gfx/image.h"
#include "gfx/texture_create.h"

#include <string.h>

struct glyph_rect {
    int left, top, width, height;   // pixels of the font picture
};

// Glyph boxes are fractions of the font picture. Each edge is truncated to a pixel before the
// subtraction, so two boxes that share an edge neither overlap nor leave a gap.
static glyph_rect get_glyph_rect(const font* f, unsigned char c) {
    const float* box = f->glyph_boxes[c];
    int left = int(box[0] * f->width), top = int(box[1] * f->height);
    int right = int(box[2] * f->width), bottom = int(box[3] * f->height);
    return glyph_rect{left, top, right - left, bottom - top};
}

static void measure_number(const font* f, const char* text, int* total, int* tallest) {
    *total = 0;
    *tallest = 0;
    for (const char* c = text; *c;) {
        // Byte 27 starts an escape that takes no width. The drawing loop skips it in the same way,
        // or the centring would be off.
        if (*c == 27) {
            c = skip_text_escape(c);
            continue;
        }
        // The cast keeps bytes above 127 from becoming negative indices where char is signed.
        glyph_rect r = get_glyph_rect(f, (unsigned char)*c);
        *total += r.width;
        if (r.height > *tallest)
            *tallest = r.height;
        c++;
    }
}

// Clips one axis of a glyph against the destination and the picture.
static void clip_span(int* pen, int* source, int* size, int destination_size, int picture_size) {
    // Pen -8, source 40 and size 20 become pen 0, source 48 and size 12.
    if (*pen < 0) {
        *size += *pen;
        *source -= *pen;
        *pen = 0;
    }
    if (*source < 0) {
        *pen -= *source;
        *size += *source;
        *source = 0;
    }
    // A glyph wholly past the edge gets a negative size here, so the caller must test for more
    // than 0.
    if (*pen + *size > destination_size)
        *size = destination_size - *pen;
    if (*source + *size > picture_size)
        *size = picture_size - *source;
}

static void composite_glyph(unsigned char* pixels, int width, const font* f, int x, int y,
                            const glyph_rect& r, const float colour[4]) {
    for (int row = 0; row < r.height; row++) {
        const unsigned char* src = f->pixels + 4 * (size_t(r.top + row) * f->width + r.left);
        unsigned char* dst = pixels + 4 * (size_t(y + row) * width + x);
        for (int col = 0; col < r.width; col++, src += 4, dst += 4) {
            // The font's alpha times the ink's alpha weighs the ink against what is already there.
            float s = src[3] / 255.0f * colour[3];
            for (int k = 0; k < 3; k++)
                dst[k] = (unsigned char)int((dst[k] / 255.0f * (1.0f - s) + src[k] / 255.0f * colour[k] * s) * 255.0f);
            // Alpha is weighted by s as the colours are: s = 0.5 over a clear texel gives 0.25,
            // stored as 63.
            dst[3] = (unsigned char)int((s * s + dst[3] / 255.0f * (1.0f - s)) * 255.0f);
        }
    }
}

void render_number_string(unsigned char* pixels, int width, int height, float red, float green,
                          float blue, float alpha, const char* text) {
    if (!number_font.pixels)
        return;
    const font* f = &number_font;
    int total, tallest;
    measure_number(f, text, &total, &tallest);
    // At width 128 the limit is 144: a total of 144 keeps the normal digits, starts at pen -8 and
    // loses 8 pixels on either side, while 145 asks for the condensed ones.
    if (total > 9 * width / 8 && condensed_number_font.pixels) {
        f = &condensed_number_font;
        measure_number(f, text, &total, &tallest);
    }
    const float colour[4] = {red, green, blue, alpha};
    int pen_x = width / 2 - total / 2;
    int pen_y = height / 2 - tallest / 2;
    for (const char* c = text; *c;) {
        if (*c == 27) {
            c = skip_text_escape(c);
            continue;
        }
        glyph_rect full = get_glyph_rect(f, (unsigned char)*c);
        glyph_rect r = full;
        int x = pen_x, y = pen_y;
        clip_span(&x, &r.left, &r.width, width, f->width);
        clip_span(&y, &r.top, &r.height, height, f->height);
        if (r.width > 0 && r.height > 0)
            composite_glyph(pixels, width, f, x, y, r, colour);
        // The unclipped width moves the pen, so a glyph cut at the edge does not shift those after
        // it.
        pen_x += full.width;
        c++;
    }
}

// A level no more than two texels wide or high is cleared whole.
static void clear_rim(unsigned char* level, int width, int height) {
    static const unsigned char clear[4] = {255, 255, 255, 0};
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (y == 0 || y == height - 1 || x == 0 || x == width - 1)
                memcpy(level + 4 * (size_t(y) * width + x), clear, 4);
}

unsigned char* build_number_plate(const char* text, int width, int height,
                                  const unsigned char background[3], const unsigned char foreground[3]) {
    unsigned char* pixels = alloc_mip_chain(width, height, 4);
    memset(pixels, 0, get_mip_chain_pixels(width, height) * 4);
    for (int i = 0; i < width * height; i++) {
        unsigned char* p = pixels + 4 * i;
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
    }
    render_number_string(pixels, width, height, 1.0f, 1.0f, 1.0f, 1.0f, text);
    // White ink is the background and clear ink the foreground.
    for (int i = 0; i < width * height; i++)
        for (int k = 0; k < 3; k++) {
            // With foreground 0 and background 200, a value of 255 gives 200, 128 gives 100 and 0
            // gives 0. Alpha stays as the drawing left it.
            unsigned char* p = pixels + 4 * i + k;
            // The product first: a float quotient can fall just short of a whole value.
            *p = (unsigned char)int(foreground[k] + (background[k] - foreground[k]) * *p / 255.0);
        }
    // The rims come after this step, which fills the smaller levels from level 0 and would
    // overwrite rims already cleared there.
    build_mips_rgba(pixels, width, height);
    unsigned char* level = pixels;
    for (int w = width, h = height; w >= 1 && h >= 1; w /= 2, h /= 2) {
        clear_rim(level, w, h);
        level += 4 * size_t(w) * h;
    }
    return pixels;
}
// The pixel chain is freed here; the caller receives only the texture.
unsigned create_number_texture(const char* text, int width, int height,
                               const unsigned char background[3], const unsigned char foreground[3]) {
    unsigned char* pixels = build_number_plate(text, width, height, background, foreground);
    unsigned texture = create_texture_ex(pixels, width, height, 4, 0);
    free_memory(pixels);
    return texture;
}
