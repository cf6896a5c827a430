/*
 * Loads animated textures from .seq streams and replaces the picture inside their GL texture as
 * the tics pass; it also resolves texture files that only name another texture.
 * load_animated_texture makes one record per animation in animated_textures, and the other calls
 * find it by texture id. update_animated_textures uploads a frame when the sequence reaches a new
 * one. A picture can also be composed from the frames: begin_texture_custom_frame, then any number
 * of pastes, then end_texture_custom_frame, which uploads it. Records live until
 * purge_animated_textures finds their texture no longer cached.
 */
#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/intern.h"
#include "core/message_log.h"
#include "core/scan_stream.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/image.h"
#include "gfx/png_image.h"
#include "gfx/texture_create.h"
#include "gfx/textures.h"
#include "gfx/textures_local.h"

// Holds pointers to separately allocated records, so a record keeps its address while the list
// grows or shrinks. texture_links holds its entries by value, and theirs can move.
vector animated_textures;
vector texture_links;

static void log_text(const char* format, const char* text) {
    char line[1024];
    snprintf(line, sizeof line, format, text);
    log_message(line);
}

static void log_number(const char* format, int number) {
    char line[256];
    snprintf(line, sizeof line, format, number);
    log_message(line);
}

// Works in place. The unsigned char casts matter because isspace is undefined for negative values,
// and memmove because the two ranges overlap. A text of blanks alone becomes empty.
static void trim_text(char* text) {
    size_t start = 0, length = strlen(text);
    while (start < length && isspace((unsigned char)text[start])) start++;
    while (length > start && isspace((unsigned char)text[length - 1])) length--;
    memmove(text, text + start, length - start);
    text[length - start] = 0;
}

// One decimal integer after blanks; 0 when there is none.
static int read_seq_int(stream* s, int* value) { return scan_stream(s, "%d", value) == 1; }

// The frame table and the sequence lie in the same block as the record, so the last call releases
// them too. frames_read is the number of frames whose pixels were read; the entries after it are
// not touched.
static void free_animation(animated_texture* a, int frames_read) {
    for (int i = 0; i < frames_read; i++) free_memory(a->frames[i].pixels);
    free_memory(a->custom_frame);
    free_memory(a);
}

// Reads one frame entry; 0 ends the frames (with the message the entry
// deserves, if any).
static int read_animation_frame(stream* s, int index, animation_frame* frame) {
    char word[16];
    if (!read_image_word(s, word)) return 0;
    if (!strcmp(word, "T7")) {
        if (!read_t6t7(word, s, &frame->pixels, &frame->width, &frame->height, 4)) return 0;
        frame->bytes_per_pixel = 4;
    } else if (!strcmp(word, "PNG")) {
        char name[MAX_LINKED_NAME + 1];
        if (!read_stream_line(s, name, sizeof name)) {
            log_message("EOF while reading .seq");
            return 0;
        }
        trim_text(name);
        char* info = 0;
        // "!" means nothing to a frame; left in front it would make the
        // name a path in the working folder.
        if (name[0] == '!' || !is_data_name_from_file(name) ||
            !read_png(name, &frame->pixels, &frame->width, &frame->height, &frame->bytes_per_pixel, &info)) {
            log_text("Can't read %.900s", name);
            return 0;
        }
        free_memory(info);
    } else {
        log_number("Error reading .seq frame %d", index);
        return 0;
    }
    // The size goes in by pointer and may change here, so load_animated_texture later compares the
    // sizes after fitting, not those in the file.
    fit_image(&frame->pixels, &frame->width, &frame->height, frame->bytes_per_pixel, ANIMATION_PIXEL_LIMIT, 0);
    return 1;
}

// The stream holds the sequence length, the frame count, the tics per step and the loop flag, then
// the sequence as frame indices, then the frames themselves. Each failure returns 0 and leaves no
// record in the list.
GLuint load_animated_texture(stream* s, int wrap_flags) {
    int length, count, ticks, loop;
    if (!read_seq_int(s, &length) || !read_seq_int(s, &count) || !read_seq_int(s, &ticks) || !read_seq_int(s, &loop))
        return 0;
    // The tic arithmetic divides by the step and indexes frames by the
    // sequence, so neither may be out of range.
    if (length < 1 || length > MAX_SEQUENCE_LENGTH || count < 1 || count > MAX_ANIMATION_FRAMES || ticks < 1) return 0;
    // One block holds the record, then count frames, then length ints. The frames come before the
    // ints because they contain pointers, which need the stricter alignment.
    size_t bytes = sizeof(animated_texture) + sizeof(animation_frame) * count + sizeof(int) * length;
    animated_texture* a = (animated_texture*)xmalloc((int)bytes);
    // The zeroes also mean a start at tic 0, not stopped and no custom frame yet.
    memset(a, 0, bytes);
    a->frames = (animation_frame*)(a + 1);
    a->sequence = (int*)(a->frames + count);
    a->sequence_length = length;
    a->frame_count = count;
    a->ticks_per_step = ticks;
    a->loop = loop;
    for (int i = 0; i < length; i++) {
        if (!read_seq_int(s, &a->sequence[i]) || a->sequence[i] < 0 || a->sequence[i] >= count) {
            free_animation(a, 0);
            return 0;
        }
    }
    int frames_read = 0;
    while (frames_read < count && read_animation_frame(s, frames_read, &a->frames[frames_read])) frames_read++;
    if (frames_read < count) {
        free_animation(a, frames_read);
        return 0;
    }
    // Every frame must match the first: upload_chain overwrites a texture of fixed size, and the
    // paste code uses the first frame's width, height and depth for all of them.
    const animation_frame* first = &a->frames[0];
    for (int i = 1; i < count; i++) {
        const animation_frame* f = &a->frames[i];
        const char* problem = 0;
        if (f->width != first->width || f->height != first->height) problem = "Width/height mismatch reading .seq";
        else if (f->bytes_per_pixel != first->bytes_per_pixel) problem = "Depth mismatch reading .seq";
        if (problem) {
            log_message(problem);
            free_animation(a, count);
            return 0;
        }
    }
    // The texture starts with the first step's picture, and shown_frame records that so the first
    // update does not upload it again.
    a->shown_frame = a->sequence[0];
    const animation_frame* shown = &a->frames[a->shown_frame];
    a->id = create_texture_ex(shown->pixels, shown->width, shown->height, shown->bytes_per_pixel, wrap_flags);
    if (!append_vector(&animated_textures, &a)) {
        // Without its record nothing would ever change or free the frames.
        glDeleteTextures(1, &a->id);
        free_animation(a, count);
        return 0;
    }
    return a->id;
}

GLuint follow_texture_link(stream* s, const char* name) {
    // The link points to the white texture from the start and keeps doing so if the target is
    // empty, refused or cannot be loaded.
    texture_link entry = {intern_string(name), WHITE_TEXTURE_NAME};
    if (!append_vector(&texture_links, &entry)) {
        close_stream(s);
        return 0;
    }
    // The entry is kept by index: loading the target may grow the list.
    int index = texture_links.count - 1;
    char target[MAX_LINKED_NAME + 1];
    int got = read_stream(s, target, MAX_LINKED_NAME);
    // This function closes the stream on every path, so the caller must not use it afterwards.
    close_stream(s);
    target[got > 0 ? got : 0] = 0;
    trim_text(target);
    if (!target[0] || !is_data_name_from_file(target)) return 0;
    GLuint id = load_texture(target);
    // Stores the name the loaded texture goes by, which may differ from the text in the link.
    if (const char* resolved = id ? get_texture_name(id) : 0)
        ((texture_link*)get_vector_item(&texture_links, index))->target = intern_string(resolved);
    return id;
}

// Null for an ordinary texture, which makes start and stop do nothing and the custom frame calls
// return 0.
static animated_texture* find_animation(GLuint id) {
    for (int i = 0; i < animated_textures.count; i++) {
        animated_texture* a = *(animated_texture**)get_vector_item(&animated_textures, i);
        if (a->id == id) return a;
    }
    return 0;
}

// With 5 tics per step, a sequence of 4 and a start at tic 100, tic 130 gives step 6: a loop shows
// step 6 % 4 = 2, while a single run stays on the last step, 3. Tics before the start show step 0.
int get_animation_frame(const animated_texture* a, int tic) {
    int elapsed = tic - a->start_tic;
    int step = (elapsed > 0 ? elapsed : 0) / a->ticks_per_step;
    if (a->loop) step %= a->sequence_length;
    else if (step > a->sequence_length - 1) step = a->sequence_length - 1;
    return a->sequence[step];
}

// pixels must hold the whole mip chain without gaps, largest level first. A 4 x 2 image of 3 bytes
// per pixel is read as 4 x 2, 2 x 1 and 1 x 1, at offsets 0, 24 and 30. Texture 0 is bound on
// return, so a caller that draws next must bind its own.
static void upload_chain(GLuint id, const unsigned char* pixels, int width, int height, int n) {
    glBindTexture(GL_TEXTURE_2D, id);
    GLint alignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // Rows are packed: a row of two RGB pixels takes 6 bytes, and an alignment of 4 would make GL
    // look for the next row at 8. The former value is put back at the end.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum format = n == 4 ? GL_RGBA : GL_RGB;
    int w = width, h = height;
    for (int level = 0;; level++) {
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, format, GL_UNSIGNED_BYTE, pixels);
        if (w * h <= 1) break;
        pixels += (size_t)w * h * n;
        w = w / 2 > 0 ? w / 2 : 1;
        h = h / 2 > 0 ? h / 2 : 1;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void update_animated_textures(int tic) {
    if (tic < 0) return;
    for (int i = 0; i < animated_textures.count; i++) {
        animated_texture* a = *(animated_texture**)get_vector_item(&animated_textures, i);
        if (a->stopped) continue;
        int frame = get_animation_frame(a, tic);
        if (frame == a->shown_frame) continue;
        const animation_frame* f = &a->frames[frame];
        upload_chain(a->id, f->pixels, f->width, f->height, f->bytes_per_pixel);
        a->shown_frame = frame;
    }
}

void start_texture_animation(GLuint id, int tic) {
    if (animated_texture* a = find_animation(id)) {
        // Starting always begins at the first step, also after a stop. The picture itself changes
        // at the next update.
        a->start_tic = tic;
        a->stopped = 0;
    }
}

void stop_texture_animation(GLuint id) {
    if (animated_texture* a = find_animation(id)) a->stopped = 1;
}

int begin_texture_custom_frame(GLuint id) {
    animated_texture* a = find_animation(id);
    if (!a) return 0;
    const animation_frame* f = &a->frames[0];
    // The buffer is made once and reused by later custom frames. Only its largest level is
    // cleared, since end_texture_custom_frame rebuilds the smaller ones from it.
    if (!a->custom_frame) a->custom_frame = alloc_mip_chain(f->width, f->height, f->bytes_per_pixel);
    memset(a->custom_frame, 0, (size_t)f->width * f->height * f->bytes_per_pixel);
    return 1;
}

// Puts s over d with straight, not premultiplied, alpha. A fully transparent source leaves a
// visible pixel alone but hands its colour to one that is transparent as well.
void composite_pixel_over(unsigned char d[4], const unsigned char s[4]) {
    int sa = s[3];
    if (sa == 0) {
        if (d[3] == 0) memcpy(d, s, 4);
        return;
    }
    int da = d[3];
    if (sa == 255 || da == 0) {
        memcpy(d, s, 4);
        return;
    }
    int j = 255 - sa;
    if (da == 255) {
        for (int c = 0; c < 3; c++) d[c] = (unsigned char)((d[c] * j + s[c] * sa) / 255);
        d[3] = 255;
        return;
    }
    // Reached only with sa above 0, so the divisor is never zero. With both alphas 128, colour 200
    // over 100 gives 8153600 / 48896 = 166, and the alpha becomes 128 + 63 = 191.
    int divisor = sa * 255 + j * da;
    for (int c = 0; c < 3; c++) d[c] = (unsigned char)((d[c] * da * j + s[c] * sa * 255) / divisor);
    d[3] = (unsigned char)(sa + (j * da) / 255);
}

// Halves go down: 1.5 gives 1, -0.5 gives -1.
static long long round_half_down(double v) { return (long long)ceil(v - 0.5); }

// The fractions come from track scripts, so the rectangle is worked out in
// 64 bits: a start far outside the frame still lines up with a long width
// as the formulas say, and a fraction beyond 2^31 frame sizes either way
// pastes as if it were 2^31.
static const double MAX_PASTE_FRACTION = 2147483648.0;

// Infinities are bounded here, but NaN fails both comparisons and comes out unchanged, so the
// caller has to refuse it first.
static double bound_fraction(float v) {
    return v < -MAX_PASTE_FRACTION ? -MAX_PASTE_FRACTION : v > MAX_PASTE_FRACTION ? MAX_PASTE_FRACTION : v;
}

// Clips a source and destination start against one side of the frame,
// shortening the length; 0 when nothing is left.
static int clip_start(long long* start, long long* other, long long* length, int side) {
    // A start of -3 with the other at 5 and a length of 10 becomes 0, 8 and 7: both rectangles
    // lose the same three pixels.
    if (*start < 0) {
        *length += *start;
        if (*length < 0) return 0;
        *other -= *start;
        *start = 0;
    } else if (*start >= side) {
        return 0;
    }
    return 1;
}

int paste_texture_custom_frame(GLuint id, int frame, float source_x, float source_y, float destination_x,
                               float destination_y, float width, float height) {
    animated_texture* a = find_animation(id);
    if (!a || frame < 0 || frame >= a->frame_count || !a->custom_frame) return 0;
    const float fractions[6] = {source_x, source_y, destination_x, destination_y, width, height};
    for (float f : fractions)
        if (isnan(f)) return 0;
    int W = a->frames[0].width, H = a->frames[0].height, n = a->frames[0].bytes_per_pixel;
    long long x0 = round_half_down(bound_fraction(source_x) * W), y0 = round_half_down(bound_fraction(source_y) * H);
    long long x1 = round_half_down(bound_fraction(destination_x) * W);
    long long y1 = round_half_down(bound_fraction(destination_y) * H);
    long long w = (long long)(bound_fraction(width) * W), h = (long long)(bound_fraction(height) * H);
    // The rectangle with the larger start reaches the far side first, so it limits the length for
    // both. In a frame 64 wide, starts of 32 and 16 with a width of 64 leave 32.
    long long right = x0 > x1 ? x0 : x1, bottom = y0 > y1 ? y0 : y1;
    if (w > W - right) w = W - right;
    if (h > H - bottom) h = H - bottom;
    // Each clip adds to both starts what it takes from the length, so the ends stay where the
    // limits above put them and only the starts need a test.
    if (!clip_start(&x0, &x1, &w, W) || !clip_start(&y0, &y1, &h, H) || !clip_start(&x1, &x0, &w, W) ||
        !clip_start(&y1, &y0, &h, H))
        return 0;
    if (w <= 0 || h <= 0) return 0;
    const unsigned char* source = a->frames[frame].pixels;
    unsigned char* destination = a->custom_frame;
    for (int y = 0; y < h; y++) {
        const unsigned char* s = source + ((size_t)(y0 + y) * W + x0) * n;
        unsigned char* d = destination + ((size_t)(y1 + y) * W + x1) * n;
        // Three-byte pixels have no alpha to blend, so the rows are copied.
        if (n == 3) {
            memcpy(d, s, (size_t)w * 3);
            continue;
        }
        for (int x = 0; x < w; x++) composite_pixel_over(d + x * 4, s + x * 4);
    }
    return 1;
}

int end_texture_custom_frame(GLuint id) {
    animated_texture* a = find_animation(id);
    if (!a || !a->custom_frame) return 0;
    const animation_frame* f = &a->frames[0];
    // The smaller levels must be rebuilt before the upload, which sends all of them. shown_frame
    // stays as it was, so a running animation replaces this picture at its next frame change; a
    // stopped one keeps it.
    build_mips(a->custom_frame, f->width, f->height, f->bytes_per_pixel, 0);
    upload_chain(a->id, a->custom_frame, f->width, f->height, f->bytes_per_pixel);
    return 1;
}

void purge_animated_textures(void) {
    // Walks backwards so that removing an item does not shift those still to be visited.
    for (int i = animated_textures.count - 1; i >= 0; i--) {
        animated_texture* a = *(animated_texture**)get_vector_item(&animated_textures, i);
        if (is_texture_cached(a->id)) continue;
        if (options.debug_level) {
            char line[128];
            snprintf(line, sizeof line, "deleting anim %d for tid %d", i, (int)a->id);
            log_message(line);
        }
        free_animation(a, a->frame_count);
        remove_vector_item(&animated_textures, i);
    }
}

// Empties the lists but does not free the records they point to; that is the purge's work, and it
// needs the list, so it has to come first. The zeroed lists are in the state they have at program
// start.
void free_animation_caches(void) {
    free_vector(&animated_textures);
    free_vector(&texture_links);
    memset(&animated_textures, 0, sizeof animated_textures);
    memset(&texture_links, 0, sizeof texture_links);
}
