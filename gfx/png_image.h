// PNG reading and writing through libpng over our streams, so that a PNG may
// be a loose file, an archive member or a compressed variant like any other
// data file.
//
// The info text of a picture is the text of its text chunks (before the
// image data, then after it, only the texts and nothing between them)
// followed by the whole content of the side file named like the picture
// with ".info" appended. Bracketed tags in it steer loading:
// "[mip_max_alpha]" keeps the largest alpha of each 2 x 2 block in the mip
// levels; "[mip_custom]" says the picture holds its own levels: for a base
// of w x h the picture is w x 3h/2, level 0 in the top h rows, and the lower
// levels placed by a cursor that starts at column 0, row h and moves down by
// each level's height unless that reaches the bottom, in which case it moves
// right by the level's width instead.
#pragma once
#include <stddef.h>

struct png_struct_def;
struct stream;

// Pixels come back as an RGB or RGBA mip chain, the info text as an owned
// text or none when empty. 0 when the name does not open, is no PNG, is
// damaged or short, or has a side above the picture limit.
int read_png(const char* name, unsigned char** pixels, int* width, int* height, int* bytes_per_pixel,
             char** info);
int read_png_gray16(const char* name, unsigned short** samples, int* width, int* height);   // width x height samples
// The same samples a row at a time, for a reader that keeps no copy of the
// whole picture: open gives the sides (none as read_png_gray16 gives 0),
// each read the next row of width samples, top first, valid until the next
// read (none once a row fails or all are read), and close frees the reader,
// giving 1 only when every row and the picture's end read well.
struct png_gray16_rows;
png_gray16_rows*      open_png_gray16_rows(const char* name, int* width, int* height);
const unsigned short* read_png_gray16_row(png_gray16_rows* rows);
int                   close_png_gray16_rows(png_gray16_rows* rows);
// The writers replace the named file only once the whole picture reached
// the disk; 0 (the old file untouched) when it did not.
int write_png_gray16(const char* name, const unsigned short* samples, int width, int height);   // 1 written, 0 failed
int write_png_rgb(const char* name, const unsigned char* pixels, int width, int height);   // rows bottom-up; 1 or 0
// The same picture into an open stream that stays the caller's to close,
// for a save of several files; 1 when libpng wrote all of it.
int write_png_gray16_to_stream(stream* s, const unsigned short* samples, int width, int height);

// libpng's I/O callbacks over the stream given as its I/O pointer. A short
// transfer goes to libpng's error path, so the read or write fails.
void read_png_from_stream(png_struct_def* png, unsigned char* buffer, size_t length);
void write_png_to_stream(png_struct_def* png, unsigned char* data, size_t length);
void flush_png_stream(png_struct_def* png);

// Copies the levels of a custom-mip picture (width x 3/2 base height) into a
// mip chain of width x base_height.
void copy_custom_mip_levels(const unsigned char* picture, int width, int base_height, int bytes_per_pixel,
                            unsigned char* chain);
