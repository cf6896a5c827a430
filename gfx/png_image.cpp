#include "gfx/png_image.h"

#include <png.h>
#include <stdio.h>
#include <string.h>

#include "core/memory.h"
#include "core/message_log.h"
#include "core/stream.h"
#include "gfx/image.h"

void read_png_from_stream(png_structp png, unsigned char* buffer, size_t length) {
    stream* s = (stream*)png_get_io_ptr(png);
    if (length > 0x7fffffff || read_stream(s, buffer, (int)length) != (int)length) png_error(png, "short read");
}

void write_png_to_stream(png_structp png, unsigned char* data, size_t length) {
    stream* s = (stream*)png_get_io_ptr(png);
    if (length > 0x7fffffff || write_stream(s, data, (int)length) != (int)length) png_error(png, "short write");
}

void flush_png_stream(png_structp png) {
    stream* s = (stream*)png_get_io_ptr(png);
    if (flush_stream(s) != 0) png_error(png, "flush failed");
}

// What a read or write has made so far, kept outside the locals of the
// function that arms libpng's error return so that the error path sees it.
struct png_job {
    stream*        s;
    png_structp    png;
    png_infop      info;
    png_infop      end_info;
    unsigned char* pixels;
    png_bytep*     rows;
    char*          text;
    int            text_length;
};

static void free_png_job(png_job* job, int reading) {
    if (job->png) {
        if (reading) png_destroy_read_struct(&job->png, job->info ? &job->info : 0, job->end_info ? &job->end_info : 0);
        else png_destroy_write_struct(&job->png, job->info ? &job->info : 0);
    }
    free_memory(job->rows);
    job->rows = 0;
    if (job->s) close_stream(job->s);
    job->s = 0;
}

static void fail_png_job(png_job* job, int reading) {
    free_png_job(job, reading);
    free_memory(job->pixels);
    free_memory(job->text);
    job->pixels = 0;
    job->text = 0;
}

// Steps common to both readers up to the header: 1 with the job ready for
// png_read_info's results, 0 when nothing was kept.
static int begin_png_read(png_job* job, const char* name) {
    memset(job, 0, sizeof *job);
    job->s = open_stream(name, "rb");
    if (!job->s) return 0;
    unsigned char signature[8];
    if (read_stream(job->s, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        close_stream(job->s);
        job->s = 0;
        return 0;
    }
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
    if (job->png) job->info = png_create_info_struct(job->png);
    if (job->info) job->end_info = png_create_info_struct(job->png);
    if (!job->end_info) {
        free_png_job(job, 1);
        return 0;
    }
    return 1;
}

static void append_text(png_job* job, const char* text, int length) {
    if (length <= 0) return;
    char* grown = (char*)realloc_memory(job->text, job->text_length + length + 1);
    if (!grown) fatal_out_of_memory();
    memcpy(grown + job->text_length, text, (size_t)length);
    job->text_length += length;
    grown[job->text_length] = 0;
    job->text = grown;
}

static void append_text_chunks(png_job* job, png_infop info) {
    png_textp chunks = 0;
    int count = 0;
    png_get_text(job->png, info, &chunks, &count);
    // An international text chunk keeps its length apart from text_length,
    // so the length is taken from the text itself.
    for (int i = 0; i < count; i++)
        if (chunks[i].text) append_text(job, chunks[i].text, (int)strlen(chunks[i].text));
}

static void append_side_file(png_job* job, const char* name) {
    size_t length = strlen(name);
    char* side_name = (char*)xmalloc((int)length + 6);
    memcpy(side_name, name, length);
    memcpy(side_name + length, ".info", 6);
    stream* side = open_stream(side_name, "rb");
    free_memory(side_name);
    if (!side) return;
    char piece[4096];
    int got;
    while ((got = read_stream(side, piece, sizeof piece)) > 0) append_text(job, piece, got);
    close_stream(side);
}

static int is_tag_present(const char* text, const char* tag) { return text && strstr(text, tag) != 0; }

void copy_custom_mip_levels(const unsigned char* picture, int width, int base_height, int n, unsigned char* chain) {
    int picture_height = base_height * 3 / 2;
    size_t picture_row = (size_t)width * n;
    memcpy(chain, picture, picture_row * base_height);
    int cx = 0, cy = base_height;
    int w = width, h = base_height;
    unsigned char* level = chain;
    while (w * h > 1) {
        unsigned char* next = level + (size_t)w * h * n;
        int nw = w / 2 > 0 ? w / 2 : 1, nh = h / 2 > 0 ? h / 2 : 1;
        if (cx + nw <= width && cy + nh <= picture_height) {
            for (int y = 0; y < nh; y++)
                memcpy(next + (size_t)y * nw * n, picture + (size_t)(cy + y) * picture_row + (size_t)cx * n,
                       (size_t)nw * n);
        } else {
            // A layout that runs off the picture (a one-pixel-wide base) has
            // no room for this level: compute it instead of reading outside.
            downsample_mip(level, w, h, n, 0);
        }
        if (cy + nh >= picture_height) cx += nw;
        else cy += nh;
        level = next;
        w = nw;
        h = nh;
    }
}

// Reads the header after the signature; 0 when the picture's sides are out of
// range. Called after the caller's setjmp, so libpng's errors land there.
static int read_png_header(png_job* job, png_uint_32* w, png_uint_32* h, int* depth, int* colour) {
    png_set_read_fn(job->png, job->s, read_png_from_stream);
    png_set_sig_bytes(job->png, 8);
    png_read_info(job->png, job->info);
    int interlace;
    png_get_IHDR(job->png, job->info, w, h, depth, colour, &interlace, 0, 0);
    return *w >= 1 && *h >= 1 && *w <= (png_uint_32)MAX_IMAGE_SIDE && *h <= (png_uint_32)MAX_IMAGE_SIDE;
}

static int read_png_job(png_job* job, const char* name, int* width, int* height, int* bytes_per_pixel) {
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_uint_32 w, h;
    int depth, colour;
    if (!read_png_header(job, &w, &h, &depth, &colour)) return 0;
    int n = (colour & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    if (png_get_valid(job->png, job->info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(job->png);
        n = 4;
    }
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
    if ((colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) && depth < 8)
        png_set_expand_gray_1_2_4_to_8(job->png);
    if (depth == 16) png_set_strip_16(job->png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(job->png);
    png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    // The rows below are sized by our own count of bytes per pixel; a
    // transformation that delivered anything else would write past them.
    if (png_get_rowbytes(job->png, job->info) != (size_t)w * n) png_error(job->png, "unexpected row size");
    job->pixels = alloc_mip_chain((int)w, (int)h, n);
    job->rows = (png_bytep*)xmalloc((int)(h * sizeof(png_bytep)));
    for (png_uint_32 r = 0; r < h; r++) job->rows[r] = job->pixels + (size_t)r * w * n;
    png_read_image(job->png, job->rows);
    png_read_end(job->png, job->end_info);
    append_text_chunks(job, job->info);
    append_text_chunks(job, job->end_info);
    append_side_file(job, name);
    *width = (int)w;
    *height = (int)h;
    *bytes_per_pixel = n;
    return 1;
}

int read_png(const char* name, unsigned char** pixels, int* width, int* height, int* bytes_per_pixel, char** info) {
    png_job job;
    if (!begin_png_read(&job, name)) return 0;
    int w, h, n;
    if (!read_png_job(&job, name, &w, &h, &n)) {
        fail_png_job(&job, 1);
        return 0;
    }
    free_png_job(&job, 1);
    unsigned char* chain = job.pixels;
    int flags = is_tag_present(job.text, "[mip_max_alpha]") ? MIP_MAX_ALPHA : 0;
    if (!is_tag_present(job.text, "[mip_custom]")) {
        build_mips(chain, w, h, n, flags);
    } else if ((2 * h) % 3 != 0) {
        char line[1024];
        snprintf(line, sizeof line, "Warning: Invalid height for custom MIP map in '%.950s'", name);
        log_message(line);
        // Its own levels cannot be found, so they are computed as for any picture.
        build_mips(chain, w, h, n, flags);
    } else {
        int base_height = 2 * h / 3;
        unsigned char* custom = alloc_mip_chain(w, base_height, n);
        copy_custom_mip_levels(chain, w, base_height, n, custom);
        free_memory(chain);
        chain = custom;
        h = base_height;
    }
    *pixels = chain;
    *width = w;
    *height = h;
    *bytes_per_pixel = n;
    *info = job.text;
    return 1;
}

// A picture being read as 16-bit grey samples, one row at a time. An
// interlaced picture only has whole rows once its last pass is in: it is
// read whole at the start and its rows handed out from there.
struct png_gray16_rows {
    png_job        job;
    png_uint_32    width, height;
    png_uint_32    next_row;       // rows handed out so far
    int            sample_bytes;   // 1 or 2 in the file
    int            failed;         // libpng gave up on the picture
    unsigned char* row;            // the row being handed out, 2 bytes a sample
};

// Every 8-bit sample s of a row turned into s * 257, widening in place from
// the last, so that no byte is overwritten before it is read.
static void widen_gray8_row(unsigned char* row, png_uint_32 width) {
    for (png_uint_32 x = width; x-- > 0;) {
        unsigned short value = (unsigned short)(row[x] * 257);
        memcpy(row + x * 2, &value, 2);
    }
}

static int start_png_gray16_rows(png_gray16_rows* r) {
    png_job* job = &r->job;
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_uint_32 w, h;
    int depth, colour;
    if (!read_png_header(job, &w, &h, &depth, &colour)) return 0;
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(job->png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
    if (depth == 16) png_set_swap(job->png);
    // Palette expansion turns a transparency chunk into alpha as well.
    if ((colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(job->png, job->info, PNG_INFO_tRNS))
        png_set_strip_alpha(job->png);
    if (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGB_ALPHA || colour == PNG_COLOR_TYPE_PALETTE)
        png_set_rgb_to_gray_fixed(job->png, 1, -1, -1);
    int passes = png_set_interlace_handling(job->png);
    png_read_update_info(job->png, job->info);
    int sample_bytes = depth == 16 ? 2 : 1;
    if (png_get_rowbytes(job->png, job->info) != (size_t)w * sample_bytes) png_error(job->png, "unexpected row size");
    r->width = w;
    r->height = h;
    r->sample_bytes = sample_bytes;
    if (passes == 1) {
        r->row = (unsigned char*)xmalloc((int)((size_t)w * 2));
        return 1;
    }
    job->pixels = (unsigned char*)xmalloc((int)((size_t)w * h * 2));
    job->rows = (png_bytep*)xmalloc((int)(h * sizeof(png_bytep)));
    for (png_uint_32 y = 0; y < h; y++) job->rows[y] = job->pixels + (size_t)y * w * 2;
    png_read_image(job->png, job->rows);
    png_read_end(job->png, job->end_info);
    if (sample_bytes == 1)
        for (png_uint_32 y = 0; y < h; y++) widen_gray8_row(job->rows[y], w);
    return 1;
}

png_gray16_rows* open_png_gray16_rows(const char* name, int* width, int* height) {
    png_gray16_rows* r = (png_gray16_rows*)xmalloc((int)sizeof(png_gray16_rows));
    memset(r, 0, sizeof *r);
    if (!begin_png_read(&r->job, name)) {
        free_memory(r);
        return 0;
    }
    if (!start_png_gray16_rows(r)) {
        fail_png_job(&r->job, 1);
        free_memory(r->row);
        free_memory(r);
        return 0;
    }
    *width = (int)r->width;
    *height = (int)r->height;
    return r;
}

static int read_next_png_row(png_gray16_rows* r) {
    if (setjmp(png_jmpbuf(r->job.png))) return 0;
    png_read_row(r->job.png, r->row, 0);
    return 1;
}

const unsigned short* read_png_gray16_row(png_gray16_rows* r) {
    if (r->failed || r->next_row >= r->height) return 0;
    png_uint_32 y = r->next_row++;
    if (r->job.pixels) return (const unsigned short*)r->job.rows[y];
    if (!read_next_png_row(r)) {
        r->failed = 1;
        return 0;
    }
    if (r->sample_bytes == 1) widen_gray8_row(r->row, r->width);
    return (const unsigned short*)r->row;
}

static int finish_png_rows(png_job* job) {
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_read_end(job->png, job->end_info);
    return 1;
}

int close_png_gray16_rows(png_gray16_rows* r) {
    if (!r) return 0;
    int whole = !r->failed && r->next_row == r->height;
    // An interlaced picture was read to its end at the start.
    if (whole && !r->job.pixels) whole = finish_png_rows(&r->job);
    // Nothing of the job is handed on: all of it goes, as after a failure.
    fail_png_job(&r->job, 1);
    free_memory(r->row);
    free_memory(r);
    return whole;
}

int read_png_gray16(const char* name, unsigned short** samples, int* width, int* height) {
    int w = 0, h = 0;
    png_gray16_rows* r = open_png_gray16_rows(name, &w, &h);
    if (!r) return 0;
    unsigned short* all = (unsigned short*)xmalloc((int)((size_t)w * h * 2));
    for (int y = 0; y < h; y++) {
        const unsigned short* row = read_png_gray16_row(r);
        if (!row) break;
        memcpy(all + (size_t)y * w, row, (size_t)w * 2);
    }
    if (!close_png_gray16_rows(r)) {
        free_memory(all);
        return 0;
    }
    *samples = all;
    *width = w;
    *height = h;
    return 1;
}

static int begin_png_write(png_job* job, stream* s) {
    memset(job, 0, sizeof *job);
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, 0, 0, 0);
    if (job->png) job->info = png_create_info_struct(job->png);
    if (!job->info) {
        free_png_job(job, 0);
        return 0;
    }
    job->s = s;
    return 1;
}

static int write_png_job(png_job* job, int width, int height, int depth, int colour, int transforms) {
    if (setjmp(png_jmpbuf(job->png))) return 0;
    png_set_write_fn(job->png, job->s, write_png_to_stream, flush_png_stream);
    png_set_IHDR(job->png, job->info, (png_uint_32)width, (png_uint_32)height, depth, colour, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Each row less the row above, packed at zlib's level 3: a terrain's
    // heights and the ground's pictures come out no larger than with
    // libpng's trial of every filter on every row at level 6, in about a
    // quarter of the time, which a terrain of four million heights feels.
    png_set_filter(job->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_compression_level(job->png, 3);
    png_set_rows(job->png, job->info, job->rows);
    png_write_png(job->png, job->info, transforms, 0);
    // Buffered bytes that the file system refuses show up only here.
    flush_png_stream(job->png);
    return 1;
}

static int is_png_size(int width, int height) {
    return width >= 1 && height >= 1 && width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE;
}

// The picture into a stream that stays open and the caller's.
static int write_png_rows(stream* s, const unsigned char* pixels, int width, int height, int row_bytes,
                          int bottom_up, int depth, int colour, int transforms) {
    if (!is_png_size(width, height)) return 0;
    png_job job;
    if (!begin_png_write(&job, s)) return 0;
    job.rows = (png_bytep*)xmalloc((int)(height * sizeof(png_bytep)));
    for (int r = 0; r < height; r++) {
        int source_row = bottom_up ? height - 1 - r : r;
        job.rows[r] = (png_bytep)(pixels + (size_t)source_row * row_bytes);
    }
    int ok = write_png_job(&job, width, height, depth, colour, transforms);
    job.s = 0;
    free_png_job(&job, 0);
    return ok;
}

// A new file replaces the named one only when the whole picture reached the disk.
static int write_png_file(const char* name, const unsigned char* pixels, int width, int height, int row_bytes,
                          int bottom_up, int depth, int colour, int transforms) {
    if (!is_png_size(width, height)) return 0;
    stream* s = open_stream(name, "wb");
    if (!s) return 0;
    if (!write_png_rows(s, pixels, width, height, row_bytes, bottom_up, depth, colour, transforms)) {
        discard_stream(s);
        return 0;
    }
    return close_stream(s);
}

int write_png_gray16_to_stream(stream* s, const unsigned short* samples, int width, int height) {
    return write_png_rows(s, (const unsigned char*)samples, width, height, width * 2, 0, 16, PNG_COLOR_TYPE_GRAY,
                          PNG_TRANSFORM_SWAP_ENDIAN);
}

int write_png_gray16(const char* name, const unsigned short* samples, int width, int height) {
    return write_png_file(name, (const unsigned char*)samples, width, height, width * 2, 0, 16, PNG_COLOR_TYPE_GRAY,
                          PNG_TRANSFORM_SWAP_ENDIAN);
}

int write_png_rgb(const char* name, const unsigned char* pixels, int width, int height) {
    return write_png_file(name, pixels, width, height, width * 3, 1, 8, PNG_COLOR_TYPE_RGB, PNG_TRANSFORM_IDENTITY);
}
