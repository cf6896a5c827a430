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
// A fixed random value 0..1 at each whole point of the plane, and the
// smooth value noise blended between them.
double get_lattice_value(int x, int y);
double get_value_noise(double x, double y);
// 0 below from, 1 above to, and between them a curve of no slope at its ends.
double smooth_step(double from, double to, double x);
// 0 after the log line, which is kept as the failure make_sample_data
// reports when no failure came before it.
int  fail_sample(const char* format, ...) __attribute__((format(printf, 1, 2)));
void keep_sample_failure(const char* line);   // a failure logged elsewhere: a child's
void forget_sample_failure(void);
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
const int MAX_MESH_VERTICES = 4096;
const int MAX_MESH_TRIANGLES = 4096;

// One part of a ".tq" model being built: vertices of position, normal and
// texture pair, and counter-clockwise triangles. A skinned part binds each
// vertex wholly to the bone that was current when it was added.
struct mesh {
    float shininess;
    float colour[3];
    int   bone;        // given to the vertices added next; 0 after start_mesh
    float region[4];   // u0 v0 u1 v1: where a texture pair of 0..1 lands in the picture; all of it after start_mesh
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
// What printf's "%.4f" makes of v, put at out without a terminating 0;
// the end of what was put. FIXED4_SIZE holds any float's.
const int FIXED4_SIZE = 56;
char* put_fixed4(char* out, float v);
// With bone_count above 0 a skinned model: every vertex weighs 1 on its bone.
int  write_model(const char* name, const mesh* parts, int part_count, int bone_count = 0);

// The shaped builders. A skin is a picture of SKIN_BANDS bands one above the
// other, each a material (paint, rubber, steel); a part picks its band before
// it adds the vertices that wear it, and -1 gives the whole picture again.
const int SKIN_BANDS = 8;
void set_mesh_band(mesh* m, int band);
// A place and three unit axes, right-handed (x cross y = z).
struct mesh_frame {
    double origin[3];
    double axes[3][3];   // x, y, z
};
// The frame at origin whose y axis runs along axis.
mesh_frame make_axis_frame(const double origin[3], const double axis[3]);
// A surface of revolution about the frame's y axis: profile points of
// (radius, height), walked from the bottom up, so that the surface faces
// out; radii stretched by sx along the frame's x and sz along its z. Two
// equal points in a row make a crease; a radius of 0 closes the surface.
void add_lathe(mesh* m, const mesh_frame* f, const double (*profile)[2], int count, int pieces, double sx, double sz);
// A round tube from a to b, of radius ra at a and rb at b, with flat ends
// where caps says (an end that goes into another part needs none).
const int CAP_START = 1, CAP_END = 2, CAP_BOTH = 3;
void add_tube(mesh* m, const double a[3], const double b[3], double ra, double rb, int pieces, int caps);
// A tube along the points, its two ends capped as caps says.
void add_tube_path(mesh* m, const double (*points)[3], int count, double radius, int pieces, int caps);
// A box about the frame's origin, sides along its axes; without_bottom
// leaves out the face toward -y (a face that lies on something).
void add_frame_box(mesh* m, const mesh_frame* f, double sx, double sy, double sz, int without_bottom);
// A bent plank: a path of (y, z) points at x, the plank thickness across
// the path and width along x, its top toward the path's left as it runs.
void add_strip(mesh* m, const double (*path)[2], int count, double x, double width, double thickness);
// A flat piece: the convex outline of (z, y) points, thickness along x
// about x; the sides facing -x and +x each show the whole band upright and
// the right way round, fitted to the outline's bounds.
void add_slab(mesh* m, const double (*outline)[2], int count, double x, double thickness);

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
