/*
 * Turns pixels held as mip chains into GL textures, shrinking them on the way. A chain stores its
 * levels one after another, largest first, so any lower level starts a complete chain of its own
 * and dropping levels is just a matter of moving the start. create_texture_reduced resamples sides
 * that are no power of two, lets plan_texture_reduction choose the starting level and hands that
 * to create_texture_ex for upload. fit_image does a similar reduction in memory, by a pixel limit,
 * and replaces the caller's buffer.
 */
#include "gfx/texture_create.h"

#include <stdio.h>
#include <string.h>

#include "core/memory.h"
#include "core/message_log.h"
#include "gfx/gl_caps.h"
#include "gfx/image.h"

// Running total in bytes of the levels create_texture_ex has uploaded.
unsigned texture_memory = 0;

int is_power_of_two(int side) { return side > 0 && (side & (side - 1)) == 0; }

// Largest power of two not above side: 300 gives 256, 256 stays, and 0 or 1 gives 1. Comparing
// with side / 2 keeps p from overflowing.
int get_fitted_side(int side) {
    int p = 1;
    while (p <= side / 2) p *= 2;
    return p;
}

// Makes a side smaller unless it is already 1: 512 gives 256 and 300 also gives 256.
int get_reduced_side(int side) {
    if (side <= 2) return 1;
    if (is_power_of_two(side)) return side / 2;
    return get_fitted_side(side);
}

// Reads only level 0 of the input, takes the nearest texel without blending, and builds the lower
// levels anew. The caller owns the returned chain.
unsigned char* resample_mip_chain(const unsigned char* pixels, int width, int height, int n, int new_width,
                                  int new_height) {
    unsigned char* chain = alloc_mip_chain(new_width, new_height, n);
    for (int y = 0; y < new_height; y++) {
        // The product is formed in 64 bits so that large sides do not overflow. From 300 rows to
        // 256, row 255 reads row 298.
        int sy = (int)((long long)y * height / new_height);
        for (int x = 0; x < new_width; x++) {
            int sx = (int)((long long)x * width / new_width);
            memcpy(chain + ((size_t)y * new_width + x) * n, pixels + ((size_t)sy * width + sx) * n, (size_t)n);
        }
    }
    build_mips(chain, new_width, new_height, n, 0);
    return chain;
}

// Tells whether the level can be dropped without visible loss: it is rebuilt from the next level
// by bilinear enlargement and compared channel by channel. The next level must follow directly in
// memory.
int is_level_predicted(const unsigned char* level, int width, int height, int n) {
    int w2 = width / 2 > 0 ? width / 2 : 1;
    int h2 = height / 2 > 0 ? height / 2 : 1;
    const unsigned char* next = level + (size_t)width * height * n;
    for (int y = 0; y < height; y++) {
        int ya = (y + 1) / 2 - 1 > 0 ? (y + 1) / 2 - 1 : 0;
        int yb = (y + 1) / 2 < h2 - 1 ? (y + 1) / 2 : h2 - 1;
        for (int x = 0; x < width; x++) {
            // Texel 5 lies a quarter of the way from texel 2 to texel 3 of the next level, so 2
            // weighs three quarters; texel 4 lies between 1 and 2, and 2 weighs three quarters
            // again. At the borders both indices are clamped to the same texel.
            int xa = (x + 1) / 2 - 1 > 0 ? (x + 1) / 2 - 1 : 0;
            int xb = (x + 1) / 2 < w2 - 1 ? (x + 1) / 2 : w2 - 1;
            const unsigned char* s_aa = next + ((size_t)ya * w2 + xa) * n;
            const unsigned char* s_ba = next + ((size_t)ya * w2 + xb) * n;
            const unsigned char* s_ab = next + ((size_t)yb * w2 + xa) * n;
            const unsigned char* s_bb = next + ((size_t)yb * w2 + xb) * n;
            const unsigned char* actual = level + ((size_t)y * width + x) * n;
            for (int c = 0; c < n; c++) {
                int top, bottom;
                if (x & 1) {
                    top = (3 * s_aa[c] + s_ba[c]) >> 2;
                    bottom = (3 * s_ab[c] + s_bb[c]) >> 2;
                } else {
                    top = (s_aa[c] + 3 * s_ba[c]) >> 2;
                    bottom = (s_ab[c] + 3 * s_bb[c]) >> 2;
                }
                int predicted = (y & 1) ? (3 * top + bottom) >> 2 : (top + 3 * bottom) >> 2;
                int difference = predicted - actual[c];
                if (difference < -PREDICTION_TOLERANCE || difference > PREDICTION_TOLERANCE) return 0;
            }
        }
    }
    return 1;
}

// Keeps each side at 1 or more, so 4 x 1 becomes 2 x 1 and then 1 x 1.
static void step_level(int* level, int* width, int* height) {
    (*level)++;
    *width = *width / 2 > 0 ? *width / 2 : 1;
    *height = *height / 2 > 0 ? *height / 2 : 1;
}

texture_reduction plan_texture_reduction(const unsigned char* chain, int width, int height, int n,
                                         int forced_levels) {
    texture_reduction plan = {0, width, height, 0};
    // Forced levels stop as soon as either side is down to the limit, while the predicted ones
    // below go on as long as either side is above theirs.
    for (int i = 0; i < forced_levels && plan.width > FORCED_REDUCTION_SIDE && plan.height > FORCED_REDUCTION_SIDE;
         i++)
        step_level(&plan.level, &plan.width, &plan.height);
    while (plan.width > PREDICTED_REDUCTION_SIDE || plan.height > PREDICTED_REDUCTION_SIDE) {
        // The offset counts pixels from the start of the full chain, hence the original sides and
        // the factor n.
        const unsigned char* level = chain + get_mip_level_offset(width, height, plan.level) * n;
        if (!is_level_predicted(level, plan.width, plan.height, n)) break;
        step_level(&plan.level, &plan.width, &plan.height);
        plan.predicted_levels++;
    }
    return plan;
}

static const int BORDER_BINS = 8;

// Finds the most frequent colour along the four edges, with each channel cut to 3 bits. Expects 3
// bytes per pixel.
void get_border_colour(const unsigned char* pixels, int width, int height, float colour[4]) {
    int counts[BORDER_BINS * BORDER_BINS * BORDER_BINS] = {};
    auto count_pixel = [&](int x, int y) {
        const unsigned char* p = pixels + ((size_t)y * width + x) * 3;
        // Maps 0..255 to 0..7: 200 gives 5, which comes back as 5/7, and only 255 itself reaches
        // 7.
        int r = p[0] * 7 / 255, g = p[1] * 7 / 255, b = p[2] * 7 / 255;
        counts[(b * BORDER_BINS + g) * BORDER_BINS + r]++;
    };
    for (int x = 0; x < width; x++) {
        count_pixel(x, 0);
        count_pixel(x, height - 1);
    }
    for (int y = 0; y < height; y++) {
        count_pixel(0, y);
        count_pixel(width - 1, y);
    }
    // On a tie the lowest bin wins, because a later one must have a strictly higher count.
    int best = 0;
    for (int i = 1; i < BORDER_BINS * BORDER_BINS * BORDER_BINS; i++)
        if (counts[i] > counts[best]) best = i;
    colour[0] = (float)(best % BORDER_BINS) / 7.0f;
    colour[1] = (float)(best / BORDER_BINS % BORDER_BINS) / 7.0f;
    colour[2] = (float)(best / (BORDER_BINS * BORDER_BINS)) / 7.0f;
    colour[3] = 0.0f;
}

// Needs the whole chain down to 1 x 1 in pixels unless TEXTURE_LEVEL0_ONLY is set. Leaves no
// texture bound.
GLuint create_texture_ex(const unsigned char* pixels, int width, int height, int n, int flags) {
    int compressed = (flags & TEXTURE_COMPRESS) && gl_caps.major_version >= 2;
    GLenum format = n == 4 ? GL_RGBA : GL_RGB;
    GLint internal_format = (GLint)format;
    if (compressed) internal_format = n == 4 ? GL_COMPRESSED_RGBA_ARB : GL_COMPRESSED_RGB_ARB;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (flags & TEXTURE_REPEAT_H) ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (flags & TEXTURE_REPEAT_V) ? GL_REPEAT : GL_CLAMP);
    // Old errors are cleared so that the check below sees only a refused GL_CLAMP_TO_EDGE.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Old drivers without edge clamping refuse GL_CLAMP_TO_EDGE; they get
    // nearest filtering so that the border colour does not bleed in.
    if (!(flags & TEXTURE_REPEAT_H)) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    if (!(flags & TEXTURE_REPEAT_V)) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // With one level the filter must not use mipmaps, or GL treats the texture as incomplete.
    int level0_only = (flags & TEXTURE_LEVEL0_ONLY) != 0;
    GLint min_filter;
    if (glGetError() != GL_NO_ERROR) min_filter = level0_only ? GL_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    else min_filter = level0_only ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    float border[4] = {0, 0, 0, 0};
    if (n == 3) get_border_colour(pixels, width, height, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    // Rows of RGB levels are not padded to 4 bytes.
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // An RGB row of 2 pixels has 6 bytes; with an alignment of 4, GL would step 8. The former
    // value is put back after the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    int w = width, h = height;
    const unsigned char* level = pixels;
    for (int l = 0;; l++) {
        glTexImage2D(GL_TEXTURE_2D, l, internal_format, w, h, 0, format, GL_UNSIGNED_BYTE, level);
        if (compressed) {
            GLint size = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_2D, l, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
            texture_memory += (unsigned)size;
        } else {
            texture_memory += (unsigned)(w * h * n);
        }
        // An 8 x 2 picture uploads 8 x 2, 4 x 1, 2 x 1 and 1 x 1.
        if (level0_only || w * h <= 1) break;
        level += (size_t)w * h * n;
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

GLuint create_texture(const unsigned char* pixels, int width, int height, int n) {
    return create_texture_ex(pixels, width, height, n, 0);
}

GLuint create_texture_no_mips(const unsigned char* pixels, int width, int height, int n) {
    return create_texture_ex(pixels, width, height, n, TEXTURE_LEVEL0_ONLY);
}

// Takes over *pixels and may free and replace it, so the caller must drop other pointers to it.
// With sides that are powers of two the buffer must already hold a full chain.
void fit_image(unsigned char** pixels, int* width, int* height, int n, int pixel_limit, int forced_levels) {
    int w = *width, h = *height;
    if (!is_power_of_two(w) || !is_power_of_two(h)) {
        int nw = get_fitted_side(w), nh = get_fitted_side(h);
        unsigned char* chain = resample_mip_chain(*pixels, w, h, n, nw, nh);
        free_memory(*pixels);
        *pixels = chain;
        w = nw;
        h = nh;
    }
    int level = 0, lw = w, lh = h;
    // Forced levels go first, even when the picture is within the limit. With none forced and a
    // limit of 131072, 1024 x 512 becomes 512 x 256, provided the smallest size is lower.
    while ((long long)lw * lh > SMALLEST_REDUCED_PIXELS && (forced_levels > 0 || (long long)lw * lh > pixel_limit)) {
        if (forced_levels > 0) forced_levels--;
        step_level(&level, &lw, &lh);
    }
    if (level > 0) {
        size_t offset = get_mip_level_offset(w, h, level) * n;
        size_t bytes = get_mip_chain_pixels(lw, lh) * n;
        unsigned char* chain = (unsigned char*)xmalloc((int)bytes);
        memcpy(chain, *pixels + offset, bytes);
        free_memory(*pixels);
        *pixels = chain;
    }
    *width = lw;
    *height = lh;
}

// The caller keeps pixels, which must hold a full chain when both sides are powers of two.
GLuint create_texture_reduced(const unsigned char* pixels, int width, int height, int n, int forced_levels,
                              int flags, const char* name) {
    if (!is_power_of_two(width) || !is_power_of_two(height)) {
        int nw = get_reduced_side(width), nh = get_reduced_side(height);
        unsigned char* chain = resample_mip_chain(pixels, width, height, n, nw, nh);
        // The new sides are powers of two, so the call goes only one level deep.
        GLuint id = create_texture_reduced(chain, nw, nh, n, forced_levels, flags, name);
        free_memory(chain);
        return id;
    }
    texture_reduction plan = plan_texture_reduction(pixels, width, height, n, forced_levels);
    if (plan.predicted_levels > 0 && name) {
        char line[256];
        snprintf(line, sizeof line, "%.64s reduced to %dx%d (originally %dx%d)", name, plan.width, plan.height, width,
                 height);
        log_message(line);
    }
    const unsigned char* level = pixels + get_mip_level_offset(width, height, plan.level) * n;
    return create_texture_ex(level, plan.width, plan.height, n, flags);
}
