// Making the sample data set. Every picture, model and shape is drawn here
// from a few numbers and one fixed-seed generator, so the set is the same
// byte for byte on every run and every machine. Where the game has a writer
// of its own (terrain, timing gates, statues, billboards, PNG pictures) that
// writer makes the file, so the files are exactly what the track editor
// would save; the rest follows the layouts their readers document.
//
// The game writes data names into data folder 0 only. While the set is
// made, data folder 0 is a link, in a scratch folder, to the folder asked
// for: XDG_DATA_HOME points at the scratch folder, whose "Skarvo" entry is
// that link.
#include "app/sample_data.h"

#include "core/data_folders.h"
#include "core/memory.h"
#include "core/stream.h"
#include "gfx/png_image.h"
#include "platform/korl_log.h"
#include "race/race_state.h"
#include "sim/bike_model.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/timing_gates.h"
#include "track/track.h"
#include "track/track_objects.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

namespace {

const int NAME_SIZE = 1024;
const double PI = 3.14159265358979323846;

// ---- the generator and small helpers ----

// A 32-bit linear congruential generator of its own, so that making the data
// never touches the game's generators.
struct sample_random {
    unsigned state;
};

int next_random(sample_random* r, int range) {
    r->state = r->state * 1664525u + 1013904223u;
    return (int)((r->state >> 8) % (unsigned)range);
}

unsigned char clamp_byte(double v) {
    return v <= 0.0 ? 0 : v >= 255.0 ? 255 : (unsigned char)(int)(v + 0.5);
}

int fail_file(const char* name) {
    korl_log("Can't write '%.900s'\n", name);
    return 0;
}

// "@" + the parts.
void make_data_name(char* out, const char* first, const char* second = "") {
    snprintf(out, NAME_SIZE, "@%s%s", first, second);
}

int write_text_file(const char* name, const char* text) {
    stream* s = open_stream(name, "wb");
    if (!s) return fail_file(name);
    int ok = write_stream_string(s, text) >= 0;
    ok = flush_stream(s) == 0 && ok;
    close_stream(s);
    return ok ? 1 : fail_file(name);
}

// ---- pictures ----

// Binary PPM ("P6"), rows from the top.
int write_ppm(const char* name, const unsigned char* rgb, int width, int height) {
    stream* s = open_stream(name, "wb");
    if (!s) return fail_file(name);
    print_to_stream(s, "P6\n%d %d\n255\n", width, height);
    int bytes = 3 * width * height;
    int ok = write_stream(s, rgb, bytes) == bytes && flush_stream(s) == 0;
    close_stream(s);
    return ok ? 1 : fail_file(name);
}

// RGB through the game's PNG writer, which takes rows from the bottom.
int write_rgb_png(const char* name, const unsigned char* rgb_top_down, int width, int height) {
    unsigned char* flipped = (unsigned char*)xmalloc(3 * width * height);
    for (int y = 0; y < height; y++)
        memcpy(flipped + 3 * (size_t)(height - 1 - y) * width, rgb_top_down + 3 * (size_t)y * width, 3 * (size_t)width);
    int ok = write_png_rgb(name, flipped, width, height);
    free_memory(flipped);
    return ok ? 1 : fail_file(name);
}

void put_big_endian(unsigned char* out, unsigned value) {
    out[0] = (unsigned char)(value >> 24);
    out[1] = (unsigned char)(value >> 16);
    out[2] = (unsigned char)(value >> 8);
    out[3] = (unsigned char)value;
}

int write_png_chunk(stream* s, const char* type, const unsigned char* data, unsigned length) {
    unsigned char head[8];
    put_big_endian(head, length);
    memcpy(head + 4, type, 4);
    uLong crc = crc32(0, head + 4, 4);
    if (length) crc = crc32(crc, data, length);
    unsigned char tail[4];
    put_big_endian(tail, (unsigned)crc);
    return write_stream(s, head, 8) == 8 && (!length || write_stream(s, data, (int)length) == (int)length) &&
           write_stream(s, tail, 4) == 4;
}

// An 8-bit RGBA PNG, rows from the top: the game's PNG writer makes RGB and
// gray only, and fonts and billboards need their alpha. One IDAT chunk of
// unfiltered rows at zlib's best compression.
int write_rgba_png(const char* name, const unsigned char* rgba, int width, int height) {
    size_t row = 4 * (size_t)width + 1;
    size_t raw_size = row * height;
    unsigned char* raw = (unsigned char*)xmalloc((int)raw_size);
    for (int y = 0; y < height; y++) {
        raw[y * row] = 0;
        memcpy(raw + y * row + 1, rgba + 4 * (size_t)y * width, 4 * (size_t)width);
    }
    uLongf packed_size = compressBound((uLong)raw_size);
    unsigned char* packed = (unsigned char*)xmalloc((int)packed_size);
    int packed_ok = compress2(packed, &packed_size, raw, (uLong)raw_size, 9) == Z_OK;
    free_memory(raw);
    stream* s = packed_ok ? open_stream(name, "wb") : nullptr;
    if (!s) {
        free_memory(packed);
        return fail_file(name);
    }
    static const unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    unsigned char header[13];
    put_big_endian(header, (unsigned)width);
    put_big_endian(header + 4, (unsigned)height);
    header[8] = 8;    // bits per channel
    header[9] = 6;    // RGBA
    header[10] = header[11] = header[12] = 0;
    int ok = write_stream(s, SIGNATURE, 8) == 8 && write_png_chunk(s, "IHDR", header, 13) &&
             write_png_chunk(s, "IDAT", packed, (unsigned)packed_size) && write_png_chunk(s, "IEND", nullptr, 0) &&
             flush_stream(s) == 0;
    close_stream(s);
    free_memory(packed);
    return ok ? 1 : fail_file(name);
}

// A square of the colour with a grain of +-grain per pixel and, when
// stripes is set, darker bands every 8 rows.
void fill_grain(unsigned char* rgb, int side, const unsigned char colour[3], int grain, int stripes,
                sample_random* r) {
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            int shade = next_random(r, 2 * grain + 1) - grain;
            if (stripes && (y & 7) < 2) shade -= 40;
            for (int c = 0; c < 3; c++) rgb[3 * (y * side + x) + c] = clamp_byte(colour[c] + shade);
        }
    }
}

int write_grain_png(const char* name, const unsigned char colour[3], int grain, int stripes, sample_random* r) {
    const int SIDE = 64;
    unsigned char rgb[3 * SIDE * SIDE];
    fill_grain(rgb, SIDE, colour, grain, stripes, r);
    return write_rgb_png(name, rgb, SIDE, SIDE);
}

int write_grain_ppm(const char* name, const unsigned char colour[3], int grain, int stripes, sample_random* r) {
    const int SIDE = 64;
    unsigned char rgb[3 * SIDE * SIDE];
    fill_grain(rgb, SIDE, colour, grain, stripes, r);
    return write_ppm(name, rgb, SIDE, SIDE);
}

// ---- fonts ----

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

// A font picture of `per_row` cells to a row, each cell_height pixels high:
// a separator mark in the cell's top-left pixel, a blank top row and left
// column, then the glyph's dots, each dot_width columns wide and as many rows
// high as the cell allows; a mark after a row's last cell closes it. The
// picture is exactly as high as its rows, so that the last row's cells are
// no taller than the others, and as wide as the next power of two.
int write_font(const char* name, const char* characters, int per_row, int cell_height, int dot_width) {
    int count = (int)strlen(characters);
    int cell_width = 1 + 6 * dot_width;   // mark column, five dots, one blank dot
    int dot_height = (cell_height - 2) / 7;
    int rows = (count + per_row - 1) / per_row;
    int width = 1, height = rows * cell_height;
    while (width < per_row * cell_width + 1) width *= 2;
    unsigned char* rgba = (unsigned char*)alloc_zeroed_memory(4 * width * height, 1);
    if (!rgba) fatal_out_of_memory();
    for (int i = 0; i < count; i++) {
        int left = (i % per_row) * cell_width, top = (i / per_row) * cell_height;
        memcpy(rgba + 4 * ((size_t)top * width + left), FONT_SEPARATOR, 4);
        if (i % per_row == per_row - 1 || i == count - 1)
            memcpy(rgba + 4 * ((size_t)top * width + left + cell_width), FONT_SEPARATOR, 4);
        const unsigned char* dots = FONT_DOTS[(unsigned char)characters[i] - '!'];
        for (int y = 0; y < 7 * dot_height; y++) {
            for (int x = 0; x < 5 * dot_width; x++) {
                if (!(dots[y / dot_height] >> (4 - x / dot_width) & 1)) continue;
                unsigned char* p = rgba + 4 * ((size_t)(top + 1 + y) * width + left + 1 + x);
                p[0] = p[1] = p[2] = p[3] = 255;
            }
        }
    }
    int ok = write_rgba_png(name, rgba, width, height);
    free_memory(rgba);
    return ok;
}

// ---- models ----

const int MAX_MESH_VERTICES = 1024;
const int MAX_MESH_TRIANGLES = 1024;

// One part of a ".tq" model being built: vertices of position, normal and
// texture pair, and counter-clockwise triangles.
struct mesh {
    float shininess;
    float colour[3];
    int   vertex_count;
    int   triangle_count;
    float vertices[MAX_MESH_VERTICES][8];
    int   triangles[MAX_MESH_TRIANGLES][3];
};

void start_mesh(mesh* m, float shininess, float red, float green, float blue) {
    m->shininess = shininess;
    m->colour[0] = red;
    m->colour[1] = green;
    m->colour[2] = blue;
    m->vertex_count = 0;
    m->triangle_count = 0;
}

int add_vertex(mesh* m, const double p[3], const double n[3], double u, double v) {
    if (m->vertex_count == MAX_MESH_VERTICES) return m->vertex_count - 1;
    float* out = m->vertices[m->vertex_count];
    for (int i = 0; i < 3; i++) {
        out[i] = (float)p[i];
        out[3 + i] = (float)n[i];
    }
    out[6] = (float)u;
    out[7] = (float)v;
    return m->vertex_count++;
}

void add_triangle(mesh* m, int a, int b, int c) {
    if (m->triangle_count == MAX_MESH_TRIANGLES) return;
    int* t = m->triangles[m->triangle_count++];
    t[0] = a;
    t[1] = b;
    t[2] = c;
}

// A box of the given centre and sides, four vertices per face so that each
// face has its own normal; the texture spans every face once.
void add_box(mesh* m, double cx, double cy, double cz, double sx, double sy, double sz) {
    const double centre[3] = {cx, cy, cz}, half[3] = {sx / 2, sy / 2, sz / 2};
    for (int axis = 0; axis < 3; axis++) {
        for (int sign = -1; sign <= 1; sign += 2) {
            // u x v points out of the face.
            int u = (axis + 1) % 3, v = (axis + 2) % 3;
            if (sign < 0) {
                int swap = u;
                u = v;
                v = swap;
            }
            double n[3] = {0, 0, 0};
            n[axis] = sign;
            static const int CORNERS[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            int first = m->vertex_count;
            for (const auto& corner : CORNERS) {
                double p[3];
                for (int i = 0; i < 3; i++) p[i] = centre[i];
                p[axis] += sign * half[axis];
                p[u] += corner[0] * half[u];
                p[v] += corner[1] * half[v];
                add_vertex(m, p, n, (corner[0] + 1) / 2.0, (corner[1] + 1) / 2.0);
            }
            add_triangle(m, first, first + 1, first + 2);
            add_triangle(m, first, first + 2, first + 3);
        }
    }
}

// A drum about the x axis through (cx, cy, cz): the tread and both sides.
void add_drum(mesh* m, double cx, double cy, double cz, double radius, double width, int pieces) {
    for (int i = 0; i < pieces; i++) {
        double a0 = 2 * PI * i / pieces, a1 = 2 * PI * (i + 1) / pieces;
        double n0[3] = {0, cos(a0), sin(a0)}, n1[3] = {0, cos(a1), sin(a1)};
        double p[4][3] = {{cx - width / 2, cy + radius * n0[1], cz + radius * n0[2]},
                          {cx - width / 2, cy + radius * n1[1], cz + radius * n1[2]},
                          {cx + width / 2, cy + radius * n1[1], cz + radius * n1[2]},
                          {cx + width / 2, cy + radius * n0[1], cz + radius * n0[2]}};
        double u0 = (double)i / pieces, u1 = (double)(i + 1) / pieces;
        int a = add_vertex(m, p[0], n0, u0, 0), b = add_vertex(m, p[1], n1, u1, 0);
        int c = add_vertex(m, p[2], n1, u1, 0.5), d = add_vertex(m, p[3], n0, u0, 0.5);
        add_triangle(m, a, b, c);
        add_triangle(m, a, c, d);
        for (int side = -1; side <= 1; side += 2) {
            double n[3] = {(double)side, 0, 0};
            double centre[3] = {cx + side * width / 2, cy, cz};
            double q0[3] = {centre[0], p[0][1], p[0][2]}, q1[3] = {centre[0], p[1][1], p[1][2]};
            int o = add_vertex(m, centre, n, 0.5, 0.75);
            int e = add_vertex(m, q0, n, 0.5 + 0.5 * n0[1], 0.75 + 0.25 * n0[2]);
            int f = add_vertex(m, q1, n, 0.5 + 0.5 * n1[1], 0.75 + 0.25 * n1[2]);
            if (side > 0)
                add_triangle(m, o, e, f);
            else
                add_triangle(m, o, f, e);
        }
    }
}

int write_model(const char* name, const mesh* parts, int part_count) {
    stream* s = open_stream(name, "wb");
    if (!s) return fail_file(name);
    write_stream_string(s, "TQ1\n");
    for (int p = 0; p < part_count; p++) {
        const mesh* m = &parts[p];
        print_to_stream(s, "%g 1 %g %g %g %d %d\n", m->shininess, m->colour[0], m->colour[1], m->colour[2],
                        m->vertex_count, m->triangle_count);
        for (int i = 0; i < m->vertex_count; i++) {
            const float* v = m->vertices[i];
            print_to_stream(s, "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f\n", v[0], v[1], v[2], v[3], v[4], v[5],
                            v[6], v[7]);
        }
        for (int i = 0; i < m->triangle_count; i++)
            print_to_stream(s, "%d %d %d\n", m->triangles[i][0], m->triangles[i][1], m->triangles[i][2]);
    }
    int ok = flush_stream(s) == 0;
    close_stream(s);
    return ok ? 1 : fail_file(name);
}

// ---- collision shapes ----

struct sphere_spec {
    float x, y, z, radius;
};

const float SHAPE_FRICTION = 0.6f;
const float SHAPE_STIFFNESS = 20000.0f;   // lbf/ft
const float SHAPE_DAMPING = 200.0f;       // lbf*s/ft

int write_shape(const char* name, const sphere_spec* spheres, int count) {
    stream* s = open_stream(name, "wb");
    if (!s) return fail_file(name);
    print_to_stream(s, "%d\n", count);
    for (int i = 0; i < count; i++)
        print_to_stream(s, "%g %g %g %g %g %g %g\n", spheres[i].x, spheres[i].y, spheres[i].z, spheres[i].radius,
                        SHAPE_FRICTION, SHAPE_STIFFNESS, SHAPE_DAMPING);
    int ok = flush_stream(s) == 0;
    close_stream(s);
    return ok ? 1 : fail_file(name);
}

// ---- bike, wheel and rider parts ----

// Every part file is drawn about its own body's centre in the start pose
// (the bike faces -z, +y is up), the positions the bike model table gives.
int write_bike_part(const bike_model* b, int file, const char* name) {
    static mesh parts[2];
    mesh* m = &parts[0];
    start_mesh(m, 24, 1, 1, 1);
    int part_count = 1;
    const float* frame = b->frame_pos;
    switch (file) {
    case FRAME_MODEL_FILE:
        add_box(m, 0, 0, 0, 0.5, 0.6, 2.4);                                     // the spine
        add_box(m, 0, 0.55, -0.6, 0.9, 0.5, 1.2);                               // the tank
        add_box(m, 0, b->rider_seat[1] - frame[1] - 1.9, 0.6, 0.7, 0.2, 2.0);   // the seat
        add_box(m, 0, -0.55, -0.2, 0.6, 0.6, 0.9);                              // the engine
        break;
    case SIDE_PLATES_MODEL_FILE:
        add_box(m, -0.42, 0.35, 1.1, 0.04, 0.6, 0.8);
        add_box(m, 0.42, 0.35, 1.1, 0.04, 0.6, 0.8);
        break;
    case FORK_UPPER_MODEL_FILE: {
        const float* grip = b->pose_points + POSE_LEFT_GRIP;
        add_box(m, 0, 0, 0, b->fork_leg_spacing + 0.2, 0.15, 0.3);                      // the triple clamp
        add_box(m, 0, grip[1] - 0.25, grip[2] - 0.3, 2 * fabsf(grip[0]), 0.1, 0.1);     // the bar
        add_box(m, 0, grip[1] - 0.6, grip[2] - 0.6, 0.12, 0.7, 0.12);                   // the stem
        break;
    }
    case FRONT_PLATE_MODEL_FILE:
        add_box(m, 0, 0.4, -0.3, 0.8, 0.6, 0.04);
        break;
    case FORK_LOWER_MODEL_FILE: {
        double to_axle_y = b->front_wheel_pos[1] - b->fork_lower_pos[1];
        double to_axle_z = b->front_wheel_pos[2] - b->fork_lower_pos[2];
        for (int side = -1; side <= 1; side += 2)
            add_box(m, side * b->fork_leg_spacing / 2, to_axle_y / 2 + 0.3, to_axle_z / 2, 0.15, -to_axle_y + 0.8, 0.15);
        break;
    }
    case SWINGARM_MODEL_FILE: {
        double pivot_y = b->swingarm_pivot[1] - b->swingarm_pos[1], pivot_z = b->swingarm_pivot[2] - b->swingarm_pos[2];
        double axle_y = b->rear_wheel_pos[1] - b->swingarm_pos[1], axle_z = b->rear_wheel_pos[2] - b->swingarm_pos[2];
        for (int side = -1; side <= 1; side += 2)
            add_box(m, side * b->frame_size[0] / 2, (pivot_y + axle_y) / 2, (pivot_z + axle_z) / 2, 0.12, 0.2,
                    axle_z - pivot_z);
        break;
    }
    case FRONT_WHEEL_MODEL_FILE:
    case REAR_WHEEL_MODEL_FILE: {
        float radius = file == FRONT_WHEEL_MODEL_FILE ? b->front_radius : b->rear_radius;
        float tube = file == FRONT_WHEEL_MODEL_FILE ? b->front_tube_radius : b->rear_tube_radius;
        start_mesh(m, 4, 0.25f, 0.25f, 0.25f);
        add_drum(m, 0, 0, 0, radius + tube, 2 * tube, 24);   // the tyre
        start_mesh(&parts[1], 64, 0.8f, 0.8f, 0.85f);
        add_drum(&parts[1], 0, 0, 0, 0.35, 0.3, 12);           // the hub
        part_count = 2;
        break;
    }
    case HEAD_MODEL_FILE: {
        const float* head = b->pose_points + POSE_HEAD;
        add_box(m, head[0], head[1], head[2], 0.75, 0.8, 0.85);
        break;
    }
    case BODY_MODEL_FILE:
    case FIRST_PERSON_BODY_MODEL_FILE: {
        const float* p = b->pose_points;
        add_box(m, 0, 0, -0.15, 1.0, 1.3, 0.6);   // the torso
        if (file == BODY_MODEL_FILE) {
            for (int side = 0; side < 2; side++) {
                const float* shoulder = p + POSE_LEFT_SHOULDER + 3 * side;
                const float* hip = p + POSE_LEFT_HIP + 3 * side;
                add_box(m, shoulder[0], shoulder[1] - 0.3, shoulder[2] - 0.3, 0.3, 0.3, 0.9);   // an arm
                add_box(m, hip[0], hip[1] - 0.4, hip[2] - 0.5, 0.35, 0.35, 1.1);                // a thigh
            }
        }
        break;
    }
    case RIDER_PLATE_MODEL_FILE:
        add_box(m, 0, 0.2, 0.17, 0.6, 0.45, 0.03);
        break;
    default:
        return 0;
    }
    return write_model(name, parts, part_count);
}

int write_bike_shape(const bike_model* b, int file, const char* name) {
    switch (file) {
    case FRAME_SHAPE_FILE: {
        const sphere_spec s[] = {{0, 0.3f, -1.0f, 0.5f}, {0, 0.2f, 0, 0.55f}, {0, 0.3f, 1.0f, 0.5f},
                                 {0, -0.5f, -0.2f, 0.45f}};
        return write_shape(name, s, 4);
    }
    case FORK_UPPER_SHAPE_FILE: {
        const float* grip = b->pose_points + POSE_LEFT_GRIP;
        const sphere_spec s[] = {{grip[0], grip[1] - 0.25f, grip[2] - 0.3f, 0.2f},
                                 {-grip[0], grip[1] - 0.25f, grip[2] - 0.3f, 0.2f}, {0, 0, 0, 0.3f}};
        return write_shape(name, s, 3);
    }
    case FORK_LOWER_SHAPE_FILE: {
        float half = b->fork_leg_spacing / 2;
        const sphere_spec s[] = {{-half, -0.2f, 0, 0.15f}, {half, -0.2f, 0, 0.15f}};
        return write_shape(name, s, 2);
    }
    case SWINGARM_SHAPE_FILE: {
        const sphere_spec s[] = {{0, 0, -0.4f, 0.25f}, {0, -0.1f, 0.4f, 0.25f}};
        return write_shape(name, s, 2);
    }
    case FRONT_WHEEL_SHAPE_FILE:
    case REAR_WHEEL_SHAPE_FILE: {
        float outer = file == FRONT_WHEEL_SHAPE_FILE ? b->front_radius + b->front_tube_radius
                                                     : b->rear_radius + b->rear_tube_radius;
        const sphere_spec s[] = {{0, 0, 0, outer}};
        return write_shape(name, s, 1);
    }
    case RIDER_SHAPE_FILE: {
        const float* head = b->pose_points + POSE_HEAD;
        const sphere_spec s[] = {{head[0], head[1], head[2], 0.45f}, {0, 0.1f, -0.2f, 0.55f}, {0, -0.5f, 0.3f, 0.5f}};
        return write_shape(name, s, 3);
    }
    default:
        return 0;
    }
}

// The colour a skin is painted in, by the maker the part name starts with.
void get_skin_colour(const char* skin, unsigned char colour[3]) {
    struct maker_colour {
        const char*   prefix;
        unsigned char rgb[3];
    };
    static const maker_colour MAKERS[] = {
        {"@cr", {200, 30, 30}},    {"@kx", {60, 170, 40}},     {"@rm", {230, 200, 20}},  {"@yz", {30, 60, 190}},
        {"@fc", {235, 235, 235}},  {"@wheels", {40, 40, 40}},  {"@rider_head", {240, 240, 240}},
        {"@rider_body", {40, 80, 160}},
    };
    for (const maker_colour& maker : MAKERS) {
        if (!strncmp(skin, maker.prefix, strlen(maker.prefix))) {
            memcpy(colour, maker.rgb, 3);
            return;
        }
    }
    static const unsigned char ORANGE[3] = {240, 110, 10};   // the numbered models
    memcpy(colour, ORANGE, 3);
}

int is_skin_file(int file) {
    return file == BIKE_SKIN_FILE || file == WHEEL_SKIN_FILE || file == HELMET_SKIN_FILE || file == RIDER_SKIN_FILE;
}

int is_shape_file(int file) {
    return file == FRAME_SHAPE_FILE || file == FORK_UPPER_SHAPE_FILE || file == FORK_LOWER_SHAPE_FILE ||
           file == SWINGARM_SHAPE_FILE || file == FRONT_WHEEL_SHAPE_FILE || file == REAR_WHEEL_SHAPE_FILE ||
           file == RIDER_SHAPE_FILE;
}

// Every distinct file every row of the table names, each written once, the
// first row that names it deciding its geometry.
int write_bike_files(sample_random* r) {
    static const char* written[BIKE_MODEL_COUNT * BIKE_FILE_COUNT];
    int written_count = 0;
    for (int row = 0; row < BIKE_MODEL_COUNT; row++) {
        const bike_model* b = &bike_models[row];
        for (int file = 0; file < BIKE_FILE_COUNT; file++) {
            const char* name = b->file_names[file];
            int seen = 0;
            for (int i = 0; i < written_count && !seen; i++) seen = !strcmp(written[i], name);
            if (seen) continue;
            written[written_count++] = name;
            int ok;
            if (is_skin_file(file)) {
                unsigned char colour[3];
                get_skin_colour(name, colour);
                ok = write_grain_png(name, colour, 12, file == WHEEL_SKIN_FILE, r);
            } else if (is_shape_file(file)) {
                ok = write_bike_shape(b, file, name);
            } else {
                ok = write_bike_part(b, file, name);
            }
            if (!ok) return 0;
        }
    }
    return 1;
}

// ---- the start gate, the sky and the fonts ----

int write_start_gate(sample_random* r) {
    static mesh gate;
    start_mesh(&gate, 16, 1, 1, 1);
    add_box(&gate, 0, 1.0, 0, 3.0, 2.0, 0.2);      // the gate
    add_box(&gate, -1.6, 1.2, 0, 0.2, 2.4, 0.2);   // the posts
    add_box(&gate, 1.6, 1.2, 0, 0.2, 2.4, 0.2);
    static const unsigned char STEEL[3] = {170, 170, 180};
    const sphere_spec spheres[] = {{-1.0f, 1.0f, 0, 0.5f}, {0, 1.0f, 0, 0.5f}, {1.0f, 1.0f, 0, 0.5f}};
    return write_model("@startgate.tq", &gate, 1) && write_grain_ppm("@startgate.ppm", STEEL, 10, 1, r) &&
           write_shape("@startgate.shp", spheres, 3);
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
    // 8 rows of 16 pixels: a 256 x 128 texture.
    return write_font("@font.png", MAIN, 12, 16, 2) && write_font("@numbers.png", "0123456789", 10, 64, 8) &&
           write_font("@numbers-condensed.png", "0123456789", 10, 64, 5);
}

// ---- the track ----

const int TRACK_DEPTH = MIN_GRID_DEPTH;   // 129 x 129 vertices, 64 x 64 tiles
const float TRACK_SPACING = 4.0f;         // ft: a 512 ft square
const double COURSE_X = 256, COURSE_Z = 256;           // ft, centre of the oval
const double COURSE_RADIUS_X = 170, COURSE_RADIUS_Z = 120;
const double COURSE_HALF_WIDTH = 18;      // ft of dirt either side of the centre line
const double GRID_ANGLE = 0.12;           // rad along the oval: the start grid, past the finish gate

struct course_point {
    double x, z;       // ft
    double dx, dz;     // unit direction of travel
};

course_point get_course_point(double angle) {
    course_point p;
    p.x = COURSE_X + COURSE_RADIUS_X * cos(angle);
    p.z = COURSE_Z + COURSE_RADIUS_Z * sin(angle);
    double dx = -COURSE_RADIUS_X * sin(angle), dz = COURSE_RADIUS_Z * cos(angle);
    double length = sqrt(dx * dx + dz * dz);
    p.dx = dx / length;
    p.dz = dz / length;
    return p;
}

// The angle of the oval nearest (x, z) and the distance from its centre line.
double get_course_distance(double x, double z, double* angle) {
    double ux = (x - COURSE_X) / COURSE_RADIUS_X, uz = (z - COURSE_Z) / COURSE_RADIUS_Z;
    double r = sqrt(ux * ux + uz * uz);
    *angle = atan2(uz, ux);
    if (*angle < 0) *angle += 2 * PI;
    // Measured along the ray from the centre: near enough to the true
    // distance on an oval this round.
    double radius = sqrt(COURSE_RADIUS_X * cos(*angle) * COURSE_RADIUS_X * cos(*angle) +
                         COURSE_RADIUS_Z * sin(*angle) * COURSE_RADIUS_Z * sin(*angle));
    return fabs(r - 1.0) * radius;
}

// The heading that faces the direction of travel: the bike faces -z at 0.
float get_heading(const course_point& p) {
    return (float)atan2(-p.dx, -p.dz);
}

// Rolling hills everywhere; on the course the ground is calmer and carries
// four jumps and a few rollers.
double get_sample_height(double x, double z) {
    double hills = 9 * sin(x * 0.019 + 0.4) * cos(z * 0.016) + 4 * sin(x * 0.047 + 1.3) * sin(z * 0.041 + 0.2) +
                   0.0002 * ((x - 256) * (x - 256) + (z - 256) * (z - 256));
    double angle;
    double distance = get_course_distance(x, z, &angle);
    double blend = distance < COURSE_HALF_WIDTH ? 1.0 : distance < 2 * COURSE_HALF_WIDTH
                                                          ? 1.0 - (distance - COURSE_HALF_WIDTH) / COURSE_HALF_WIDTH
                                                          : 0.0;
    blend = blend * blend * (3 - 2 * blend);
    double course = 0.35 * hills + 1.2 * sin(angle * 9);
    static const double JUMPS[] = {1.1, 2.4, 3.9, 5.3};
    for (double jump : JUMPS) {
        // A ramp up to a lip, then a steep drop to the landing.
        double along = (angle - jump) * COURSE_RADIUS_Z;
        if (along > -30 && along <= 0) course += 6 * (1 + along / 30);
        if (along > 0 && along < 6) course += 6 * (1 - along / 6);
    }
    if (fabs(angle - 0) < 0.35 || fabs(angle - 2 * PI) < 0.35) course = 0.35 * hills;   // a level start
    return hills * (1 - blend) + course * blend;
}

enum sample_tile { TILE_GRASS, TILE_DIRT, TILE_SAND, SAMPLE_TILE_COUNT };

int get_sample_tile(double x, double z) {
    double angle;
    double distance = get_course_distance(x, z, &angle);
    if (distance < COURSE_HALF_WIDTH) return TILE_DIRT;
    if (distance < COURSE_HALF_WIDTH + 6) return TILE_SAND;
    return TILE_GRASS;
}

terrain* build_sample_terrain(void) {
    terrain* t = (terrain*)alloc_memory((int)sizeof(terrain));
    if (!t) fatal_out_of_memory();
    reset_terrain_record(t);
    int n = (1 << (TRACK_DEPTH + 1)) + 1;
    t->grid_depth = TRACK_DEPTH;
    t->grid_size = n;
    t->spacing = TRACK_SPACING;
    t->tile_size = 2 * TRACK_SPACING;
    t->extent = (float)(n - 1) * TRACK_SPACING;
    long vertices = (long)n * n;
    t->heights = (float*)xmalloc((int)(2 * vertices * (long)sizeof(float)));
    t->loaded_heights = t->heights + vertices;
    for (int z = 0; z < n; z++)
        for (int x = 0; x < n; x++)
            t->heights[(long)z * n + x] = (float)get_sample_height(x * TRACK_SPACING, z * TRACK_SPACING);
    memcpy(t->loaded_heights, t->heights, sizeof(float) * vertices);
    int tiles = 1 << TRACK_DEPTH;
    t->tile_map = (unsigned char*)xmalloc(tiles * tiles);
    for (int z = 0; z < tiles; z++)
        for (int x = 0; x < tiles; x++)
            t->tile_map[z * tiles + x] =
                (unsigned char)get_sample_tile((x + 0.5) * t->tile_size, (z + 0.5) * t->tile_size);
    t->tile_count = SAMPLE_TILE_COUNT;
    // Shading is made by the saver from the sun of track.lighting: every
    // vertex starts stale, in the open.
    t->shading = (unsigned char*)xmalloc((int)(3 * vertices));
    t->shadows = (unsigned char*)alloc_zeroed_memory((int)vertices, 1);
    if (!t->shadows) fatal_out_of_memory();
    allocate_terrain_normals(t);
    memset(t->vertex_dirty_bits, 0xff, (size_t)((vertices + 7) / 8));
    return t;
}

const float SUN_VECTOR[3] = {0.4f, 0.8f, 0.3f};
const float SUN_COLOUR[3] = {0.75f, 0.72f, 0.65f};
const float AMBIENT[3] = {0.35f, 0.36f, 0.42f};

int write_lighting(const char* folder) {
    char name[NAME_SIZE], text[1024];
    make_data_name(name, folder, "/lighting");
    snprintf(text, sizeof text,
             "sun_vector [ %g %g %g ]\nsun_color [ %g %g %g ]\nambient [ %g %g %g ]\nglobal_ambient [ 0.2 0.2 0.2 ]\n"
             "fog [ 0.75 0.82 0.9 ] 0.0008\nnear_plane 0.5\nfar_plane 3000\ndynamic_lighting 0\n",
             SUN_VECTOR[0], SUN_VECTOR[1], SUN_VECTOR[2], SUN_COLOUR[0], SUN_COLOUR[1], SUN_COLOUR[2], AMBIENT[0],
             AMBIENT[1], AMBIENT[2]);
    return write_text_file(name, text);
}

// The tile pictures and the list that names them, friction and rolling
// resistance first.
int write_tiles(const char* folder, sample_random* r) {
    struct tile_spec {
        const char*   file;
        const char*   numbers;
        unsigned char colour[3];
    };
    static const tile_spec TILES[SAMPLE_TILE_COUNT] = {
        {"grass.png", "0.8 8 20", {70, 130, 45}},
        {"dirt.png", "1.0 5 15", {125, 90, 60}},
        {"sand.png", "0.7 12 30", {205, 185, 135}},
    };
    char name[NAME_SIZE], list[1024];
    int length = 0;
    for (const tile_spec& tile : TILES) {
        snprintf(name, sizeof name, "@%s/%s", folder, tile.file);
        if (!write_grain_png(name, tile.colour, 18, 0, r)) return 0;
        length += snprintf(list + length, sizeof list - (size_t)length, "%s %s/%s\n", tile.numbers, folder, tile.file);
    }
    make_data_name(name, folder, "/texturelist");
    return write_text_file(name, list);
}

// The grid abreast across the course, its gates 3 ft ahead; eight timing
// gates round the oval, gate 0 the finish line; every lap passes gates 1 to
// 7 and ends at gate 0.
void fill_timing_gates(const terrain* t) {
    course_point start = get_course_point(GRID_ANGLE);
    float heading = get_heading(start);
    for (int i = 0; i < SAMPLE_GRID_SLOTS; i++) {
        double across = (i - (SAMPLE_GRID_SLOTS - 1) / 2.0) * 4.0;
        grid_slot& slot = track.grid_slots[i];
        slot.x = (float)(start.x + across * start.dz);
        slot.z = (float)(start.z - across * start.dx);
        slot.y = get_terrain_height(t, slot.x, slot.z);
        slot.angle = heading;
        race_state.start_gate_objects[i] = -1;   // the default gate, written as no names
    }
    race_state.grid_count = SAMPLE_GRID_SLOTS;
    for (int i = 0; i < SAMPLE_GATES; i++) {
        course_point p = get_course_point(2 * PI * i / SAMPLE_GATES);
        checkpoint& c = track.checkpoints[i];
        c = checkpoint{};
        c.position[0] = (float)p.x;
        c.position[2] = (float)p.z;
        c.position[1] = get_terrain_height(t, c.position[0], c.position[2]) + 4.0f;
        // Rounded as the file shows them, so that no "-0.000000" appears.
        c.direction[0] = (float)(round(p.dx * 1e6) / 1e6) + 0.0f;
        c.direction[2] = (float)(round(p.dz * 1e6) / 1e6) + 0.0f;
        c.radius = (float)(COURSE_HALF_WIDTH + 6);
    }
    track.gate_count = SAMPLE_GATES;
    for (int lap = 0; lap < 2; lap++)
        for (int i = 0; i < SAMPLE_GATES; i++) track.lap_gates[lap * SAMPLE_GATES + i] = (i + 1) % SAMPLE_GATES;
    track.first_lap_length = SAMPLE_GATES;
    track.normal_lap_length = SAMPLE_GATES;
}

// Hay bales round the infield and trees outside the oval, placed from the
// generator but never on the dirt.
int write_track_objects(const char* folder, sample_random* r) {
    char bale_model[NAME_SIZE], bale_texture[NAME_SIZE], bale_shape[NAME_SIZE], tree[NAME_SIZE];
    make_data_name(bale_model, folder, "/bale.tq");
    make_data_name(bale_texture, folder, "/bale.ppm");
    make_data_name(bale_shape, folder, "/bale.shp");
    make_data_name(tree, folder, "/tree.png");

    static mesh bale;
    start_mesh(&bale, 8, 1, 1, 1);
    add_box(&bale, 0, 1.25, 0, 5.0, 2.5, 2.5);
    static const unsigned char STRAW[3] = {215, 190, 95};
    const sphere_spec bale_spheres[] = {{-1.5f, 1.25f, 0, 1.3f}, {0, 1.25f, 0, 1.3f}, {1.5f, 1.25f, 0, 1.3f}};
    if (!write_model(bale_model, &bale, 1) || !write_grain_ppm(bale_texture, STRAW, 25, 1, r) ||
        !write_shape(bale_shape, bale_spheres, 3))
        return 0;

    // A tree: a brown trunk under a round green crown, transparent around.
    const int SIDE = 64;
    static unsigned char rgba[4 * SIDE * SIDE];
    memset(rgba, 0, sizeof rgba);
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            unsigned char* p = rgba + 4 * (y * SIDE + x);
            double dx = x - 31.5, dy = y - 24.0;
            if (dx * dx + dy * dy < 22.0 * 22.0) {
                int shade = next_random(r, 50);
                p[0] = (unsigned char)(30 + shade / 2);
                p[1] = (unsigned char)(95 + shade);
                p[2] = (unsigned char)(30 + shade / 3);
                p[3] = 255;
            } else if (y >= 40 && fabs(dx) < 4) {
                p[0] = 95;
                p[1] = 65;
                p[2] = 35;
                p[3] = 255;
            }
        }
    }
    if (!write_rgba_png(tree, rgba, SIDE, SIDE)) return 0;

    create_vector(&track.statues, sizeof(statue));
    create_vector(&track.billboards, sizeof(billboard));
    track.first_editable_statue = 0;
    track.first_editable_billboard = 0;
    for (int i = 0; i < 6; i++) {
        statue s = {};
        double angle = 2 * PI * (i + 0.5) / 6;
        s.x = (float)(COURSE_X + 0.6 * COURSE_RADIUS_X * cos(angle));
        s.z = (float)(COURSE_Z + 0.6 * COURSE_RADIUS_Z * sin(angle));
        s.angle = (float)(next_random(r, 628) / 100.0 - PI);
        s.model_name = bale_model;
        s.texture_name = bale_texture;
        s.shape_name = bale_shape;
        append_vector(&track.statues, &s);
    }
    for (int i = 0; i < 16; i++) {
        billboard b = {};
        double angle = 2 * PI * i / 16 + next_random(r, 20) / 100.0;
        double out = 1.35 + next_random(r, 20) / 100.0;
        b.x = (float)(COURSE_X + out * COURSE_RADIUS_X * cos(angle));
        b.z = (float)(COURSE_Z + out * COURSE_RADIUS_Z * sin(angle));
        b.width = 16.0f + (float)next_random(r, 8);
        b.height = b.width * 1.2f;
        b.y_offset = b.height / 2;
        b.tint[0] = b.tint[1] = b.tint[2] = b.tint[3] = 255;
        b.texture_name = tree;
        append_vector(&track.billboards, &b);
    }
    int ok = write_statues() && write_billboards();
    free_vector(&track.statues);
    free_vector(&track.billboards);
    return ok ? 1 : fail_file("statues");
}

// The overhead map: the ground's colour by tile, lighter with height, one
// pixel per 4 ft, x to the right and z downward.
int write_map(const char* folder, const terrain* t) {
    const int SIDE = 128;
    static unsigned char rgb[3 * SIDE * SIDE];
    static const unsigned char COLOURS[SAMPLE_TILE_COUNT][3] = {{70, 130, 45}, {125, 90, 60}, {205, 185, 135}};
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            double wx = (x + 0.5) * t->extent / SIDE, wz = (y + 0.5) * t->extent / SIDE;
            double lift = 2.0 * get_terrain_height(t, (float)wx, (float)wz);
            const unsigned char* c = COLOURS[get_sample_tile(wx, wz)];
            for (int k = 0; k < 3; k++) rgb[3 * (y * SIDE + x) + k] = clamp_byte(c[k] + lift);
        }
    }
    char name[NAME_SIZE];
    make_data_name(name, folder, "/map.png");
    return write_rgb_png(name, rgb, SIDE, SIDE);
}

int write_track(const char* folder, sample_random* r) {
    char name[NAME_SIZE], text[256];
    make_data_name(name, folder, "/desc");
    snprintf(text, sizeof text, "%s\nA small oval with four jumps among rolling hills.\n", SAMPLE_TRACK_NAME);
    if (!write_text_file(name, text) || !write_lighting(folder) || !write_tiles(folder, r)) return 0;

    reset_track_lighting(&track.lighting);
    memcpy(track.lighting.sun_vector, SUN_VECTOR, sizeof SUN_VECTOR);
    double length = sqrt(SUN_VECTOR[0] * SUN_VECTOR[0] + SUN_VECTOR[1] * SUN_VECTOR[1] + SUN_VECTOR[2] * SUN_VECTOR[2]);
    for (float& v : track.lighting.sun_vector) v = (float)(v / length);
    memcpy(track.lighting.sun_color, SUN_COLOUR, sizeof SUN_COLOUR);
    memcpy(track.lighting.ambient, AMBIENT, sizeof AMBIENT);

    terrain* t = build_sample_terrain();
    int ok = save_terrain(t);
    if (ok) {
        fill_timing_gates(t);
        ok = write_timing_gates();
    }
    ok = ok && write_track_objects(folder, r) && write_map(folder, t);
    free_terrain(t);
    free_memory(t);
    return ok;
}

// ---- data folder 0 standing for the output folder ----

struct write_redirect {
    char  scratch[PATH_MAX];
    char  link[PATH_MAX + 16];
    char* old_data_home;   // copy of XDG_DATA_HOME, none when it was not set
};

int begin_redirect(write_redirect* w, const char* folder) {
    memset(w, 0, sizeof *w);
    char with_slash[PATH_MAX];
    if (snprintf(with_slash, sizeof with_slash, "%s/", folder) >= (int)sizeof with_slash) return 0;
    make_folder_path(with_slash);
    char target[PATH_MAX];
    if (!realpath(folder, target)) {
        korl_log("Can't make folder '%.900s'\n", folder);
        return 0;
    }
    const char* tmp = getenv("TMPDIR");
    if (!tmp || tmp[0] != '/') tmp = "/tmp";
    if (snprintf(w->scratch, sizeof w->scratch, "%s/skarvo-sample-XXXXXX", tmp) >= (int)sizeof w->scratch ||
        !mkdtemp(w->scratch)) {
        korl_log("Can't make a scratch folder in '%.900s'\n", tmp);
        return 0;
    }
    snprintf(w->link, sizeof w->link, "%s/Skarvo", w->scratch);
    if (symlink(target, w->link) != 0) {
        korl_log("Can't link '%.900s'\n", w->link);
        rmdir(w->scratch);
        return 0;
    }
    const char* old = getenv("XDG_DATA_HOME");
    if (old) {
        w->old_data_home = (char*)xmalloc((int)strlen(old) + 1);
        strcpy(w->old_data_home, old);
    }
    setenv("XDG_DATA_HOME", w->scratch, 1);
    free_data_folders();
    return 1;
}

void end_redirect(write_redirect* w) {
    unlink(w->link);
    rmdir(w->scratch);
    if (w->old_data_home)
        setenv("XDG_DATA_HOME", w->old_data_home, 1);
    else
        unsetenv("XDG_DATA_HOME");
    free_memory(w->old_data_home);
    w->old_data_home = nullptr;
    free_data_folders();
}

}   // namespace

int make_sample_data(const char* folder) {
    static write_redirect redirect;
    if (!folder || !folder[0] || !begin_redirect(&redirect, folder)) return 0;

    // The writers read the track record and the grid; what they find there
    // is put back afterwards.
    static track_record saved_track;
    saved_track = track;
    int saved_grid_count = race_state.grid_count;
    static int saved_gate_objects[MAX_RIDER_SLOTS];
    memcpy(saved_gate_objects, race_state.start_gate_objects, sizeof saved_gate_objects);
    track.track_folder = SAMPLE_TRACK_FOLDER;

    sample_random r = {20061001u};
    int ok = write_fonts() && write_sky() && write_start_gate(&r) && write_bike_files(&r) &&
             write_track(SAMPLE_TRACK_FOLDER, &r);

    track = saved_track;
    race_state.grid_count = saved_grid_count;
    memcpy(race_state.start_gate_objects, saved_gate_objects, sizeof saved_gate_objects);
    end_redirect(&redirect);
    return ok;
}
