// What the parts of the sample data generator share: its own random
// numbers, the file writers for the formats the game only reads (PPM, RGBA
// PNG, ".tq" models, ".shp" shapes), the model builder, and the course of
// the sample track, which the track, its lines and its pictures all follow.
#pragma once

#include "core/math_helpers.h"

struct bike_model;
struct stream;
struct terrain;

namespace sample {

const int NAME_SIZE = 1024;

// A 32-bit linear congruential generator of its own, so that making the data
// never touches the game's generators.
struct sample_random {
    unsigned state;
};
int next_random(sample_random* r, int range);   // 0 .. range - 1

unsigned char clamp_byte(double v);   // rounded, 0..255
int  fail_file(const char* name);     // 0 after the log line "Can't write '...'"
// "@" + the parts.
void make_data_name(char* out, const char* first, const char* second = "");
int  write_text_file(const char* name, const char* text);   // 1, or 0 and a log line

// ---- pictures ----
int write_ppm(const char* name, const unsigned char* rgb, int width, int height);   // rows from the top
int write_rgb_png(const char* name, const unsigned char* rgb_top_down, int width, int height);
int write_rgba_png(const char* name, const unsigned char* rgba, int width, int height);   // rows from the top
// A square 64-pixel picture of the colour with a grain of +-grain and, with
// stripes, darker bands every 8 rows.
int write_grain_png(const char* name, const unsigned char colour[3], int grain, int stripes, sample_random* r);
int write_grain_ppm(const char* name, const unsigned char colour[3], int grain, int stripes, sample_random* r);

// An RGBA picture being drawn, rows from the top, x to the right; colours
// are painted over what is there by their alpha.
struct canvas {
    int            width, height;
    unsigned char* rgba;
};
void start_canvas(canvas* c, int width, int height, const unsigned char colour[4]);   // filled
void free_canvas(canvas* c);
void paint_pixel(canvas* c, int x, int y, const unsigned char colour[4]);
void fill_box(canvas* c, double x0, double y0, double x1, double y1, const unsigned char colour[4]);
// The ring between two radii; an inner radius of 0 gives a disc.
void fill_ring(canvas* c, double cx, double cy, double inner, double outer, const unsigned char colour[4]);
void draw_segment(canvas* c, double x0, double y0, double x1, double y1, double width, const unsigned char colour[4]);
// Text in the 5 x 7 dot letters, dots of side dot pixels, from the top-left
// corner; the width it took.
int  draw_dot_text(canvas* c, int x, int y, const char* text, int dot, const unsigned char colour[4]);
int  get_dot_text_width(const char* text, int dot);
// Text in the fonts' smooth strokes, the dots pitch pixels apart, from the
// top-left corner of the first letter's ink; the width it took. The strokes
// are painted grow pixels wider than they are laid out, so that an outline
// drawn first lines up with the letters drawn over it.
double draw_stroke_text(canvas* c, double x, double y, const char* text, double pitch, double stroke, double grow,
                        const unsigned char colour[4]);
double get_stroke_text_width(const char* text, double pitch, double stroke);
int  write_canvas(const char* name, const canvas* c);   // an RGBA PNG; 1, or 0 and a log line
int  finish_canvas(const char* name, canvas* c);        // written, then freed

// ---- models ----
const int MAX_MESH_VERTICES = 1024;
const int MAX_MESH_TRIANGLES = 1024;

// One part of a ".tq" model being built: vertices of position, normal and
// texture pair, and counter-clockwise triangles. A skinned part binds each
// vertex wholly to the bone that was current when it was added.
struct mesh {
    float shininess;
    float colour[3];
    int   bone;   // given to the vertices added next; 0 after start_mesh
    int   vertex_count;
    int   triangle_count;
    float vertices[MAX_MESH_VERTICES][8];
    int   vertex_bones[MAX_MESH_VERTICES];
    int   triangles[MAX_MESH_TRIANGLES][3];
};
void start_mesh(mesh* m, float shininess, float red, float green, float blue);
int  add_vertex(mesh* m, const double p[3], const double n[3], double u, double v);
void add_triangle(mesh* m, int a, int b, int c);
// A box of the given centre and sides, each face with its own normal.
void add_box(mesh* m, double cx, double cy, double cz, double sx, double sy, double sz);
// A drum about the x axis through the centre: the tread and both sides.
void add_drum(mesh* m, double cx, double cy, double cz, double radius, double width, int pieces);
// With bone_count above 0 a skinned model: every vertex weighs 1 on its bone.
int  write_model(const char* name, const mesh* parts, int part_count, int bone_count = 0);

// ---- collision shapes ----
struct sphere_spec {
    float x, y, z, radius;
};
int write_shape(const char* name, const sphere_spec* spheres, int count);

// ---- the parts of the set ----
int write_fonts(void);
int write_sky(void);
int write_hud_pictures(void);   // also the default roost particle
int write_start_gate(sample_random* r);
int write_bike_files(sample_random* r);
int write_engine_sounds(void);
int write_points_series(void);   // the series of motos on the sample tracks

}   // namespace sample
