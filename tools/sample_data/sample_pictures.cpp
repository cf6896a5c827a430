// The pictures every track shares: the default sky and the HUD's dial, gear
// sheet, pit board and title picture, drawn on a small canvas.
#include "tools/sample_data/sample_data_local.h"

#include "core/memory.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace sample {

void start_canvas(canvas* c, int width, int height, const unsigned char colour[4]) {
    c->width = width;
    c->height = height;
    c->rgba = (unsigned char*)xmalloc(4 * width * height);
    for (int i = 0; i < width * height; i++) memcpy(c->rgba + 4 * i, colour, 4);
}

void free_canvas(canvas* c) {
    free_memory(c->rgba);
    c->rgba = nullptr;
}

void paint_pixel(canvas* c, int x, int y, const unsigned char colour[4]) {
    if (x < 0 || y < 0 || x >= c->width || y >= c->height) return;
    unsigned char* p = c->rgba + 4 * ((size_t)y * c->width + x);
    int a = colour[3];
    for (int i = 0; i < 3; i++) p[i] = (unsigned char)((colour[i] * a + p[i] * (255 - a) + 127) / 255);
    p[3] = (unsigned char)(a + (p[3] * (255 - a) + 127) / 255);
}

void fill_box(canvas* c, double x0, double y0, double x1, double y1, const unsigned char colour[4]) {
    for (int y = (int)floor(y0); y < (int)ceil(y1); y++)
        for (int x = (int)floor(x0); x < (int)ceil(x1); x++) paint_pixel(c, x, y, colour);
}

void fill_ring(canvas* c, double cx, double cy, double inner, double outer, const unsigned char colour[4]) {
    for (int y = (int)floor(cy - outer); y <= (int)ceil(cy + outer); y++) {
        for (int x = (int)floor(cx - outer); x <= (int)ceil(cx + outer); x++) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy, d2 = dx * dx + dy * dy;
            if (d2 <= outer * outer && d2 >= inner * inner) paint_pixel(c, x, y, colour);
        }
    }
}

void draw_segment(canvas* c, double x0, double y0, double x1, double y1, double width, const unsigned char colour[4]) {
    double dx = x1 - x0, dy = y1 - y0, length2 = dx * dx + dy * dy;
    double reach = width / 2 + 1;
    for (int y = (int)floor(fmin(y0, y1) - reach); y <= (int)ceil(fmax(y0, y1) + reach); y++) {
        for (int x = (int)floor(fmin(x0, x1) - reach); x <= (int)ceil(fmax(x0, x1) + reach); x++) {
            double px = x + 0.5 - x0, py = y + 0.5 - y0;
            double t = length2 > 0 ? fmin(fmax((px * dx + py * dy) / length2, 0.0), 1.0) : 0.0;
            double ex = px - t * dx, ey = py - t * dy;
            if (ex * ex + ey * ey <= width * width / 4) paint_pixel(c, x, y, colour);
        }
    }
}

int write_canvas(const char* name, const canvas* c) { return write_rgba_png(name, c->rgba, c->width, c->height); }

int finish_canvas(const char* name, canvas* c) {
    int ok = write_canvas(name, c);
    free_canvas(c);
    return ok;
}

// A smooth value noise of the plane: random heights at the whole points,
// blended between them with a curve of no slope at its ends.
double get_lattice_value(int x, int y) {
    unsigned h = (unsigned)x * 374761393u + (unsigned)y * 668265263u + 1442695041u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return ((h ^ (h >> 16)) & 0xffff) / 65535.0;
}

double get_value_noise(double x, double y) {
    double fx = floor(x), fy = floor(y);
    int ix = (int)fx, iy = (int)fy;
    double tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    double a = get_lattice_value(ix, iy), b = get_lattice_value(ix + 1, iy);
    double c = get_lattice_value(ix, iy + 1), d = get_lattice_value(ix + 1, iy + 1);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

double smooth_step(double from, double to, double x) {
    double t = (x - from) / (to - from);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return t * t * (3 - 2 * t);
}

namespace {

// The colour of the sky seen along the unit direction: blue overhead paling
// to a hazy horizon, and below it the haze over distant ground; fair-weather
// clouds on a layer overhead, thinning toward the horizon where the layer is
// seen edge on. footprint is the angle a pixel covers (rad): the clouds'
// finer detail fades where a pixel would cover several of its lumps.
void get_sky_colour(const double d[3], double footprint, double rgb[3]) {
    const double ZENITH[3] = {58, 108, 196}, HORIZON[3] = {196, 212, 232}, GROUND_HAZE[3] = {150, 158, 160};
    double up = d[1];
    if (up >= 0) {
        double t = pow(1 - up, 3);
        for (int c = 0; c < 3; c++) rgb[c] = ZENITH[c] + (HORIZON[c] - ZENITH[c]) * t;
    } else {
        double t = smooth_step(0, 0.35, -up);
        for (int c = 0; c < 3; c++) rgb[c] = HORIZON[c] + (GROUND_HAZE[c] - HORIZON[c]) * t;
    }
    if (up <= 0.02) return;
    // The cloud layer at height 1: where the direction meets it.
    double px = d[0] / up * 1.4 + 17.3, pz = d[2] / up * 1.4 - 5.1;
    double spread = footprint / (up * up) * 1.4;   // layer units a pixel covers
    double sum = 0, weight = 0, frequency = 1, amplitude = 1;
    for (int octave = 0; octave < 5; octave++) {
        double keep = 1.5 - 3 * frequency * spread;
        keep = keep < 0 ? 0 : keep > 1 ? 1 : keep;
        sum += amplitude * (keep * get_value_noise(px * frequency, pz * frequency) + (1 - keep) * 0.5);
        weight += amplitude;
        frequency *= 2.03;
        amplitude *= 0.5;
    }
    double density = smooth_step(0.5, 0.72, sum / weight) * smooth_step(0.02, 0.3, up);
    // Sunlit tops, greyer where thick.
    double shade = 250 - 45 * smooth_step(0.6, 0.85, sum / weight);
    for (int c = 0; c < 3; c++) rgb[c] += (shade - (c == 2 ? -4 : 0) - rgb[c]) * density;
}

}   // namespace

// The sky box, five faces of 512 x 512 seen from inside and the picture the
// reflections sample: every pixel the colour of the sky along its own
// direction, so the faces meet without a seam.
int write_sky(void) {
    static const char* const NAMES[] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm"};
    // Each face's corners as the scene draws them: top left, bottom left,
    // bottom right, top right, with the picture's texture pairs 1/128 in
    // from its edges.
    static const double FACES[5][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
    };
    const double INSET = 1.0 / 128;
    const int SIDE = 512;
    static unsigned char rgb[3 * SIDE * SIDE];
    for (int face = 0; face < 5; face++) {
        const double (*corner)[3] = FACES[face];
        for (int y = 0; y < SIDE; y++) {
            double t = ((y + 0.5) / SIDE - INSET) / (1 - 2 * INSET);
            for (int x = 0; x < SIDE; x++) {
                double s = ((x + 0.5) / SIDE - INSET) / (1 - 2 * INSET);
                double d[3];
                for (int k = 0; k < 3; k++)
                    d[k] = corner[0][k] + s * (corner[3][k] - corner[0][k]) + t * (corner[1][k] - corner[0][k]);
                double length = sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (double& k : d) k /= length;
                double colour[3];
                get_sky_colour(d, 2.0 / SIDE / length, colour);
                for (int k = 0; k < 3; k++) rgb[3 * (y * SIDE + x) + k] = clamp_byte(colour[k]);
            }
        }
        if (!write_ppm(NAMES[face], rgb, SIDE, SIDE)) return 0;
    }
    // The reflections' picture maps every direction into the disc of
    // radius 1/2: straight up at the centre, the horizon at 1/4, straight
    // down on the rim; u along x and v along z.
    const int ENV = 256;
    for (int y = 0; y < ENV; y++) {
        for (int x = 0; x < ENV; x++) {
            double u = (x + 0.5) / ENV - 0.5, v = (y + 0.5) / ENV - 0.5;
            double r = sqrt(u * u + v * v);
            double angle = 2 * PI * (r < 0.5 ? r : 0.5);
            double d[3] = {0, cos(angle), 0};
            if (r > 0) {
                d[0] = sin(angle) * u / r;
                d[2] = sin(angle) * v / r;
            }
            double colour[3];
            get_sky_colour(d, 4 * PI / ENV, colour);
            for (int k = 0; k < 3; k++) rgb[3 * (y * ENV + x) + k] = clamp_byte(colour[k]);
        }
    }
    return write_ppm("@sky-env.ppm", rgb, ENV, ENV);
}

}   // namespace sample

namespace sample {

namespace {

const unsigned char CLEAR[4] = {0, 0, 0, 0};
const unsigned char WHITE[4] = {255, 255, 255, 255};
const unsigned char BLACK[4] = {0, 0, 0, 255};

// The rev counter's dial: 0 to 16000 rpm over 270 degrees, 0 rpm down to
// the left and 8000 straight up, where the needle the HUD draws points; the
// last 4000 rpm in red. The picture fills the dial's square.
int write_tach(void) {
    const int SIDE = 256;
    const double centre = SIDE / 2.0;
    canvas c;
    start_canvas(&c, SIDE, SIDE, CLEAR);
    static const unsigned char RIM[4] = {200, 200, 205, 255}, FACE[4] = {25, 25, 30, 235};
    static const unsigned char RED[4] = {220, 30, 20, 255}, TICK[4] = {240, 240, 240, 255};
    fill_ring(&c, centre, centre, 0, 127, RIM);
    fill_ring(&c, centre, centre, 0, 120, FACE);
    // The angle from straight up, clockwise, of an engine speed.
    auto angle_of = [](double rpm) { return (rpm * 4.6875e-05 - 0.375) * 2 * PI; };
    for (double rpm = 12000; rpm < 16000; rpm += 25) {
        double a = angle_of(rpm);
        draw_segment(&c, centre + 100 * sin(a), centre - 100 * cos(a), centre + 116 * sin(a), centre - 116 * cos(a),
                     4, RED);
    }
    for (int k = 0; k <= 32; k++) {
        double a = angle_of(k * 500.0), inner = k % 2 ? 106 : 96;
        draw_segment(&c, centre + inner * sin(a), centre - inner * cos(a), centre + 116 * sin(a),
                     centre - 116 * cos(a), k % 2 ? 2 : 4, TICK);
        if (k % 4) continue;
        char label[8];
        snprintf(label, sizeof label, "%d", k / 2);
        int width = get_dot_text_width(label, 3);
        draw_dot_text(&c, (int)(centre + 78 * sin(a) - width / 2.0), (int)(centre - 78 * cos(a) - 10), label, 3,
                      TICK);
    }
    draw_dot_text(&c, (int)centre - get_dot_text_width("RPM", 2) / 2, 170, "RPM", 2, TICK);
    draw_dot_text(&c, (int)centre - get_dot_text_width("x1000", 2) / 2, 188, "x1000", 2, TICK);
    return finish_canvas("@tach.png", &c);
}

// The gear sheet: three by three cells, gear index g (0 is first gear) in
// column g mod 3 of row g / 3: gears 1 to 6; the last row stays empty. The
// sheet is a power of two on a side, as every texture should be; its cells
// are a third of it.
int write_shifter(void) {
    const int SIDE = 256;
    const double CELL = SIDE / 3.0;
    canvas c;
    start_canvas(&c, SIDE, SIDE, CLEAR);
    static const char* const GEARS[6] = {"1", "2", "3", "4", "5", "6"};
    static const unsigned char PLATE[4] = {20, 20, 25, 220}, FIRST[4] = {60, 220, 60, 255};
    for (int g = 0; g < 6; g++) {
        double left = (g % 3) * CELL, top = (g / 3) * CELL;
        fill_box(&c, left + 8, top + 8, left + CELL - 8, top + CELL - 8, PLATE);
        int width = get_dot_text_width(GEARS[g], 8);
        draw_dot_text(&c, (int)(left + (CELL - width) / 2), (int)(top + (CELL - 56) / 2), GEARS[g], 8,
                      g ? WHITE : FIRST);
    }
    return finish_canvas("@shifter.png", &c);
}

// The pit board: a pale board with a dark frame on a post, in the rows the
// race board shows (from 3/16 to 7/8 of the height); its texts are drawn on
// it in black.
int write_pit_board(void) {
    const int SIDE = 256;
    canvas c;
    start_canvas(&c, SIDE, SIDE, CLEAR);
    static const unsigned char FRAME[4] = {35, 35, 40, 255}, BOARD[4] = {245, 240, 215, 255};
    static const unsigned char POST[4] = {120, 120, 125, 255};
    fill_box(&c, 120, 180, 136, 224, POST);
    fill_box(&c, 6, 50, 250, 196, FRAME);
    fill_box(&c, 14, 58, 242, 188, BOARD);
    return finish_canvas("@pitboard.png", &c);
}

// The title picture, 2:1, drawn as high as the window: a window narrower
// than 2:1 cuts its sides, down to the middle 62.5 per cent at 5:4, and the
// main menu covers the upper half of the window's left side. So the game's
// name stands in the middle of the lower half, within that band, between
// the menu and the disclaimer lines at the bottom; sky, hills and the dirt
// track fill the rest from edge to edge.
int write_title(void) {
    const int WIDTH = 1024, HEIGHT = 512;
    canvas c;
    start_canvas(&c, WIDTH, HEIGHT, BLACK);
    for (int y = 0; y < HEIGHT; y++) {
        double t = (double)y / (HEIGHT - 1);
        unsigned char sky[4] = {clamp_byte(55 + 165 * t), clamp_byte(105 + 125 * t), clamp_byte(195 + 50 * t), 255};
        fill_box(&c, 0, y, WIDTH, y + 1, sky);
    }
    // A hazy sun and a few clouds of soft discs, each fading to its rim.
    auto paint_soft_disc = [&c](double cx, double cy, double radius, const unsigned char colour[4]) {
        for (int y = (int)(cy - radius); y <= (int)(cy + radius); y++)
            for (int x = (int)(cx - radius); x <= (int)(cx + radius); x++) {
                const double d2 = ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy)) / (radius * radius);
                if (d2 >= 1) continue;
                const unsigned char faded[4] = {colour[0], colour[1], colour[2], clamp_byte(colour[3] * (1 - d2))};
                paint_pixel(&c, x, y, faded);
            }
    };
    static const unsigned char GLOW[4] = {255, 245, 200, 150}, SUN[4] = {255, 250, 225, 255};
    paint_soft_disc(790, 105, 80, GLOW);
    fill_ring(&c, 790, 105, 0, 28, SUN);
    static const double CLOUDS[][3] = {{250, 125, 38}, {300, 112, 50}, {355, 118, 44}, {405, 128, 32},
                                       {560, 72, 30}, {605, 60, 40}, {650, 70, 30}};
    static const unsigned char CLOUD[4] = {255, 255, 255, 170};
    for (const double* puff : CLOUDS) paint_soft_disc(puff[0], puff[1], puff[2], CLOUD);
    static const unsigned char FAR_HILL[4] = {110, 150, 120, 255}, HILL[4] = {70, 125, 45, 255};
    static const unsigned char DIRT[4] = {130, 92, 60, 255}, RUT[4] = {105, 72, 48, 255};
    for (int x = 0; x < WIDTH; x++) {
        const double far_top = 330 - 26 * sin(x * 0.006 + 2) - 12 * sin(x * 0.019);
        const double near_top = 385 - 30 * sin(x * 0.0085) - 12 * sin(x * 0.0215 + 1);
        // A table-top jump on the track, right of the middle.
        const double jump = fmax(0.0, fmin(1.0, fmin((x - 600) / 60.0, (840 - x) / 80.0)));
        const double dirt_top = 452 + 6 * sin(x * 0.01) - 34 * jump;
        fill_box(&c, x, far_top, x + 1, HEIGHT, FAR_HILL);
        fill_box(&c, x, near_top, x + 1, HEIGHT, HILL);
        fill_box(&c, x, dirt_top, x + 1, HEIGHT, DIRT);
        fill_box(&c, x, 488 + 3 * sin(x * 0.05), x + 1, 492 + 3 * sin(x * 0.05), RUT);
    }
    static const unsigned char SHADOW[4] = {15, 20, 30, 120}, OUTLINE[4] = {35, 25, 15, 255};
    static const unsigned char NAME[4] = {250, 200, 40, 255}, TAG[4] = {245, 245, 240, 255};
    const char* name = "SKARVO";
    const double pitch = 16, stroke = 15;
    const double left = (WIDTH - get_stroke_text_width(name, pitch, stroke)) / 2, top = 276;
    draw_stroke_text(&c, left + 7, top + 7, name, pitch, stroke, 4, SHADOW);
    draw_stroke_text(&c, left, top, name, pitch, stroke, 7, OUTLINE);
    draw_stroke_text(&c, left, top, name, pitch, stroke, 0, NAME);
    const char* tag = "MOTOCROSS";
    const double tag_pitch = 4.5, tag_stroke = 4;
    const double tag_left = (WIDTH - get_stroke_text_width(tag, tag_pitch, tag_stroke)) / 2;
    draw_stroke_text(&c, tag_left, 408, tag, tag_pitch, tag_stroke, 3, OUTLINE);
    draw_stroke_text(&c, tag_left, 408, tag, tag_pitch, tag_stroke, 0, TAG);
    return finish_canvas("@title.png", &c);
}

// The default dirt particle: a soft white clod that the roost colours tint.
int write_roost(void) {
    const int SIDE = 16;
    canvas c;
    start_canvas(&c, SIDE, SIDE, CLEAR);
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            double dx = x + 0.5 - SIDE / 2.0, dy = y + 0.5 - SIDE / 2.0;
            double f = 1 - sqrt(dx * dx + dy * dy) / (SIDE / 2.0);
            if (f <= 0) continue;
            unsigned char p[4] = {255, 255, 255, clamp_byte(255 * fmin(1.0, 2 * f))};
            paint_pixel(&c, x, y, p);
        }
    }
    return finish_canvas("@roost.png", &c);
}

}   // namespace

int write_hud_pictures(void) {
    return write_tach() && write_shifter() && write_pit_board() && write_title() && write_roost();
}

}   // namespace sample
