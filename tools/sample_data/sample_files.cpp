// The file writers of the sample data generator: pictures, ".tq" models and
// ".shp" shapes, each written through the game's streams (and, for RGB
// pictures, its PNG writer), reporting a failed write as a failure.
#include "tools/sample_data/sample_data_local.h"

#include "core/memory.h"
#include "core/stream.h"
#include "gfx/png_image.h"
#include "platform/korl_log.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

namespace sample {

int next_random(sample_random* r, int range) {
    r->state = r->state * 1664525u + 1013904223u;
    return (int)((r->state >> 8) % (unsigned)range);
}

unsigned char clamp_byte(double v) {
    return v <= 0.0 ? 0 : v >= 255.0 ? 255 : (unsigned char)(int)(v + 0.5);
}

namespace {
char failure_line[1100];   // the first failure's log line since it was last forgotten
}

int fail_sample(const char* format, ...) {
    char line[sizeof failure_line];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    korl_log("%s", line);
    keep_sample_failure(line);
    return 0;
}

void keep_sample_failure(const char* line) {
    if (!failure_line[0]) snprintf(failure_line, sizeof failure_line, "%s", line);
}

void forget_sample_failure(void) { failure_line[0] = 0; }

int fail_file(const char* name) { return fail_sample("Can't write '%.900s'\n", name); }

// "@" + the parts.
void make_data_name(char* out, const char* first, const char* second) {
    snprintf(out, NAME_SIZE, "@%s%s", first, second);
}

int write_text_file(const char* name, const char* text) {
    stream* s = open_stream(name, "wb");
    if (!s) return fail_file(name);
    int ok = write_stream_string(s, text) >= 0;
    ok = flush_stream(s) == 0 && ok;
    ok = close_stream(s) && ok;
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
    ok = close_stream(s) && ok;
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

static void put_big_endian(unsigned char* out, unsigned value) {
    out[0] = (unsigned char)(value >> 24);
    out[1] = (unsigned char)(value >> 16);
    out[2] = (unsigned char)(value >> 8);
    out[3] = (unsigned char)value;
}

static int write_png_chunk(stream* s, const char* type, const unsigned char* data, unsigned length) {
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
// rows each less the row above (PNG's "up" filter) at zlib's level 3, as
// the game's writer packs its pictures: the pictures' clear and even
// stretches then pack as small as unfiltered rows at the best level, in a
// quarter of the time.
int write_rgba_png(const char* name, const unsigned char* rgba, int width, int height) {
    const int UP_FILTER = 2;
    size_t row = 4 * (size_t)width + 1;
    size_t raw_size = row * height;
    unsigned char* raw = (unsigned char*)xmalloc((int)raw_size);
    for (int y = 0; y < height; y++) {
        unsigned char* out = raw + y * row;
        const unsigned char* in = rgba + 4 * (size_t)y * width;
        out[0] = UP_FILTER;
        if (y == 0)
            memcpy(out + 1, in, 4 * (size_t)width);
        else
            for (size_t i = 0; i < 4 * (size_t)width; i++) out[1 + i] = (unsigned char)(in[i] - in[i - 4 * (size_t)width]);
    }
    uLongf packed_size = compressBound((uLong)raw_size);
    unsigned char* packed = (unsigned char*)xmalloc((int)packed_size);
    int packed_ok = compress2(packed, &packed_size, raw, (uLong)raw_size, 3) == Z_OK;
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
    ok = close_stream(s) && ok;
    free_memory(packed);
    return ok ? 1 : fail_file(name);
}

// A square of the colour with a grain of +-grain per pixel and, when
// stripes is set, darker bands every 8 rows.
static void fill_grain(unsigned char* rgb, int side, const unsigned char colour[3], int grain, int stripes,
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


// ---- models ----

void start_mesh(mesh* m, float shininess, float red, float green, float blue) {
    m->shininess = shininess;
    m->colour[0] = red;
    m->colour[1] = green;
    m->colour[2] = blue;
    m->bone = 0;
    m->region[0] = m->region[1] = 0;
    m->region[2] = m->region[3] = 1;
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
    out[6] = (float)(m->region[0] + u * (m->region[2] - m->region[0]));
    out[7] = (float)(m->region[1] + v * (m->region[3] - m->region[1]));
    m->vertex_bones[m->vertex_count] = m->bone;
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

// A whole number in decimal at out; the end of what was put.
static char* put_decimal(char* out, long long value) {
    char digits[24];
    int count = 0;
    unsigned long long left = value < 0 ? 0ull - (unsigned long long)value : (unsigned long long)value;
    do digits[count++] = (char)('0' + left % 10);
    while (left /= 10);
    if (value < 0) *out++ = '-';
    while (count) *out++ = digits[--count];
    return out;
}

char* put_fixed4(char* out, float v) {
    // A float of 24 bits times 10000 (a 10-bit odd part) is exact in a
    // double, so the whole number nearest it, half to even as printf rounds
    // the exact value, is printf's four decimals; printf keeps the sign of
    // a negative that rounds to 0. Beyond what a long long holds, and for
    // what is no number, printf itself.
    const double scaled = fabs((double)v) * 10000.0;
    if (!(scaled < 1e18)) return out + snprintf(out, FIXED4_SIZE, "%.4f", v);
    const long long whole = (long long)nearbyint(scaled);
    if (signbit(v)) *out++ = '-';
    out = put_decimal(out, whole / 10000);
    *out++ = '.';
    const int fraction = (int)(whole % 10000);
    for (int unit = 1000; unit > 0; unit /= 10) *out++ = (char)('0' + fraction / unit % 10);
    return out;
}

// The vertex lines are put together here rather than by print_to_stream:
// the set's models hold close to a million numbers, and printf works out
// each one digit by digit from its exact value.
int write_model(const char* name, const mesh* parts, int part_count, int bone_count) {
    stream* s = open_stream(name, "wb");
    if (!s) return fail_file(name);
    if (bone_count > 0)
        print_to_stream(s, "TQ2\n%d bones\n", bone_count);
    else
        write_stream_string(s, "TQ1\n");
    for (int p = 0; p < part_count; p++) {
        const mesh* m = &parts[p];
        print_to_stream(s, "%g 1 %g %g %g %d %d\n", m->shininess, m->colour[0], m->colour[1], m->colour[2],
                        m->vertex_count, m->triangle_count);
        for (int i = 0; i < m->vertex_count; i++) {
            const float* v = m->vertices[i];
            char line[8 * FIXED4_SIZE + 64];
            char* end = line;
            for (int k = 0; k < 8; k++) {
                if (k) *end++ = ' ';
                end = put_fixed4(end, v[k]);
            }
            for (int b = 0; b < bone_count; b++) {
                if (end + 3 > line + sizeof line) {
                    write_stream(s, line, (int)(end - line));
                    end = line;
                }
                *end++ = ' ';
                *end++ = b == m->vertex_bones[i] ? '1' : '0';
            }
            *end++ = '\n';
            write_stream(s, line, (int)(end - line));
        }
        for (int i = 0; i < m->triangle_count; i++) {
            char line[3 * 24];
            char* end = line;
            for (int k = 0; k < 3; k++) {
                end = put_decimal(end, m->triangles[i][k]);
                *end++ = k < 2 ? ' ' : '\n';
            }
            write_stream(s, line, (int)(end - line));
        }
    }
    int ok = flush_stream(s) == 0;
    ok = close_stream(s) && ok;
    return ok ? 1 : fail_file(name);
}

// ---- collision shapes ----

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
    ok = close_stream(s) && ok;
    return ok ? 1 : fail_file(name);
}

}   // namespace sample

const char* get_sample_data_failure(void) { return sample::failure_line; }
