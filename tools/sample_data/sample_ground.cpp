// The ground's look beyond its tiles: the border strips along the course,
// the stadium's walls and the sun's shadows.
//
// A tile takes the material under its middle, so the edge of the dirt in
// the tile map strays from the course's true edge by up to half a tile's
// diagonal either way, in steps. A strip lies along each edge, its middle
// opaque over that whole stray and the sand beside the dirt, its sides
// fading into the tiles, which there show the same material as the strip.
// Strips follow one another every BORDER_STEP ft of the edge; each
// reaches back over the one before by a quarter of that and fades in over
// it, so that on a straight edge the two show the same ground where they
// meet (the picture repeats every BORDER_STEP ft) and on a curve the one
// blends into the other; each also reaches on under the next, which draws
// over it, so that outside a curve no wedge opens between them. The borders' waves come back to the edge's true
// line at every step, so that strips of different pictures meet.
#include "tools/sample_data/sample_ground.h"

#include "core/memory.h"
#include "core/stream.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_objects.h"
#include "tools/sample_data/sample_tracks.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace sample {

const unsigned char TILE_COLOURS[SAMPLE_TILE_COUNT][3] = {{70, 130, 45}, {125, 90, 60}, {205, 185, 135}};

namespace {

const int    TILE_GRAIN = 18;       // +- per pixel, as in the tiles' pictures
const double BORDER_STEP = 5.0;     // ft of edge from one strip to the next
const double BORDER_REACH = 0.25;   // of a step: how far a strip reaches back over the one before
const double BORDER_AHEAD = 0.25;   // and on under the next, which closes the gaps outside a curve
const int    BORDER_VARIANTS = 3;   // pictures of each kind of strip, their borders waving differently
const int    STRIP_COLUMNS = 256;   // across
const int    STRIP_ROWS = 128;      // along
const double WAVE = 0.35;           // ft: how far a drawn border strays from the true one

// How far past each border a strip stays opaque and then fades: the tiles'
// stray of half a diagonal and a little more, so that the stair is hidden
// with room to spare.
double get_strip_core(const terrain* t) { return 0.75 * t->tile_size + 1.0; }
double get_strip_fade(const terrain* t) { return 0.35 * t->tile_size + 0.5; }

// The grain of a tile's picture, fixed at every pixel of a picture so that
// any two pictures of the set drawn with the same seed agree where they
// show the same material.
int get_grain(int x, int y, int seed) {
    return (int)floor(get_lattice_value(x + 7919 * seed, y) * (2 * TILE_GRAIN + 1) - 1e-9) - TILE_GRAIN;
}

void mix_colour(double rgb[3], const unsigned char colour[3], double weight) {
    for (int k = 0; k < 3; k++) rgb[k] += (colour[k] - rgb[k]) * weight;
}

// The offset of a drawn border from the true one at p ft along a strip:
// a few waves that all come back to 0 every BORDER_STEP ft.
double get_border_wave(double p, int variant, int border) {
    double offset = 0;
    for (int j = 1; j <= 3; j++) {
        const double amplitude = (get_lattice_value(31 * variant + j, 977 + border) - 0.5) * 2 * WAVE / j;
        offset += amplitude * sin(2 * PI * j * p / BORDER_STEP);
    }
    return offset;
}

// The picture of a strip along the edge of a course of the inner material,
// u ft outward from the dirt's edge across its columns and BORDER_STEP *
// (1 + BORDER_REACH + BORDER_AHEAD) ft along its rows, the first rows
// fading in over the strip before.
int write_strip_picture(const char* name, const terrain* t, int inner, int variant) {
    const double core = get_strip_core(t), fade = get_strip_fade(t);
    const double u0 = -(core + fade), u1 = SAND_EDGE_WIDTH + core + fade;
    const double length = BORDER_STEP * (1 + BORDER_REACH + BORDER_AHEAD);
    canvas c;
    static const unsigned char CLEAR[4] = {0, 0, 0, 0};
    start_canvas(&c, STRIP_COLUMNS, STRIP_ROWS, CLEAR);
    for (int y = 0; y < STRIP_ROWS; y++) {
        const double along = (y + 0.5) / STRIP_ROWS * length;
        const double p = fmod(along, BORDER_STEP);
        const double inner_edge = get_border_wave(p, variant, 0);
        const double outer_edge = SAND_EDGE_WIDTH + get_border_wave(p, variant, 1);
        const double fade_in = smooth_step(0, BORDER_REACH * BORDER_STEP, along);
        for (int x = 0; x < STRIP_COLUMNS; x++) {
            const double u = u0 + (x + 0.5) / STRIP_COLUMNS * (u1 - u0);
            double rgb[3] = {(double)TILE_COLOURS[inner][0], (double)TILE_COLOURS[inner][1],
                             (double)TILE_COLOURS[inner][2]};
            mix_colour(rgb, TILE_COLOURS[TILE_SAND], smooth_step(inner_edge - 0.12, inner_edge + 0.12, u));
            mix_colour(rgb, TILE_COLOURS[TILE_GRASS], smooth_step(outer_edge - 0.15, outer_edge + 0.15, u));
            // The grain repeats with the borders, so that a strip over the
            // one before shows the same pixels on a straight edge.
            const int grain = get_grain(x, (int)(p / length * STRIP_ROWS), variant);
            const double across = fmin(smooth_step(u0, -core, u), 1 - smooth_step(SAND_EDGE_WIDTH + core, u1, u));
            unsigned char pixel[4];
            for (int k = 0; k < 3; k++) pixel[k] = clamp_byte(rgb[k] + grain);
            pixel[3] = clamp_byte(255 * across * fade_in);
            memcpy(c.rgba + 4 * (y * STRIP_COLUMNS + x), pixel, 4);
        }
    }
    return finish_canvas(name, &c);
}

// Where the course turns from dirt to sand as it runs (from_sand 0) or
// back: across the course, dirt behind and sand ahead, the border waving
// across; beyond the dirt's edges the sand beside the course, the edge of
// the dirt drawn as the strips draw it. u across the columns, from the
// right edge (u < 0) to the left, v along the rows.
int write_crossing_picture(const char* name, const terrain* t, double half_width, double* width, double* length) {
    const double core = get_strip_core(t), fade = get_strip_fade(t);
    *width = 2 * (half_width + core);
    *length = 2 * (core + fade);
    canvas c;
    static const unsigned char CLEAR[4] = {0, 0, 0, 0};
    start_canvas(&c, STRIP_COLUMNS, STRIP_ROWS, CLEAR);
    for (int y = 0; y < STRIP_ROWS; y++) {
        const double v = ((y + 0.5) / STRIP_ROWS - 0.5) * *length;   // ft ahead of the turn
        const double along = smooth_step(-(core + fade), -core, v) * (1 - smooth_step(core, core + fade, v));
        for (int x = 0; x < STRIP_COLUMNS; x++) {
            const double u = ((x + 0.5) / STRIP_COLUMNS - 0.5) * *width;
            const double to_edge = half_width - fabs(u);   // ft inside the dirt's edge
            double rgb[3] = {(double)TILE_COLOURS[TILE_DIRT][0], (double)TILE_COLOURS[TILE_DIRT][1],
                             (double)TILE_COLOURS[TILE_DIRT][2]};
            const double turn = WAVE * (get_value_noise(u * 0.6, 3.7) - 0.5) * 2;
            double sand = smooth_step(turn - 0.12, turn + 0.12, v);
            sand = fmax(sand, 1 - smooth_step(-0.12, 0.12, to_edge));
            mix_colour(rgb, TILE_COLOURS[TILE_SAND], sand);
            const double across = 1 - smooth_step(-core + 0.5 * fade, -core + fade, -to_edge);
            unsigned char pixel[4];
            for (int k = 0; k < 3; k++) pixel[k] = clamp_byte(rgb[k] + get_grain(x, y, BORDER_VARIANTS));
            pixel[3] = clamp_byte(255 * along * across);
            memcpy(c.rgba + 4 * (y * STRIP_COLUMNS + x), pixel, 4);
        }
    }
    return finish_canvas(name, &c);
}

void get_border_point(const course_sample& s, int side, double* x, double* z) {
    *x = s.x + side * s.half_width * s.dz;
    *z = s.z - side * s.half_width * s.dx;
}

// One strip's chord of the edge: from a to b, walking the edge.
struct edge_chord {
    double ax, az, bx, bz;
    int    sand;   // the course is sand where the chord begins
};

// Where the edge bends sharply (where the wide start meets the course),
// the strips either side leave a wedge between their ends on the side the
// bend is convex to. A patch under them fills it: outside the course the
// sand round the bend and the grass beyond, only outside both strips'
// lines; inside it the course's own material, only inside both. n1 and n2
// are the strips' outward normals.
int write_bend_picture(const char* name, const terrain* t, int inner, double n1x, double n1z, double n2x, double n2z,
                       double* side) {
    const double core = get_strip_core(t), fade = get_strip_fade(t);
    const double reach = inner < 0 ? SAND_EDGE_WIDTH + core + fade : core + fade;
    const int SIDE = 64;
    *side = 2 * reach;
    canvas c;
    static const unsigned char CLEAR[4] = {0, 0, 0, 0};
    start_canvas(&c, SIDE, SIDE, CLEAR);
    for (int y = 0; y < SIDE; y++)
        for (int x = 0; x < SIDE; x++) {
            // World offsets: columns along +x, rows along +z (the patch lies at angle 0).
            const double qx = ((x + 0.5) / SIDE - 0.5) * *side, qz = ((y + 0.5) / SIDE - 0.5) * *side;
            const double r = sqrt(qx * qx + qz * qz);
            const double out1 = qx * n1x + qz * n1z, out2 = qx * n2x + qz * n2z;
            const double beyond = inner < 0 ? fmin(out1, out2) : -fmax(out1, out2);
            const int material = inner < 0 ? TILE_SAND : inner;
            double rgb[3] = {(double)TILE_COLOURS[material][0], (double)TILE_COLOURS[material][1],
                             (double)TILE_COLOURS[material][2]};
            if (inner < 0)
                mix_colour(rgb, TILE_COLOURS[TILE_GRASS], smooth_step(SAND_EDGE_WIDTH - 0.15, SAND_EDGE_WIDTH + 0.15, r));
            const double alpha = smooth_step(-0.5, 0, beyond) * (1 - smooth_step(reach - fade, reach, r));
            unsigned char pixel[4];
            for (int k = 0; k < 3; k++) pixel[k] = clamp_byte(rgb[k] + get_grain(x, y, 2 * BORDER_VARIANTS));
            pixel[3] = clamp_byte(255 * alpha);
            memcpy(c.rgba + 4 * (y * SIDE + x), pixel, 4);
        }
    return finish_canvas(name, &c);
}

// The chords of one edge of the course, side 1 its left and -1 its right,
// every BORDER_STEP ft of it. The right edge is walked backward, so that
// on both the strips' pictures run along the walk and their columns
// outward, to the left of it. The count.
int measure_edge_chords(const course* c, int side, edge_chord* chords) {
    const int n = c->count;
    auto sample_at = [&](int k) -> const course_sample& {
        return c->samples[side > 0 ? k % n : (n - k % n) % n];
    };
    double ax, az;
    get_border_point(sample_at(0), side, &ax, &az);
    int start = 0, count = 0;
    double walked = 0, px = ax, pz = az;
    for (int k = 1; k <= n; k++) {
        double bx, bz;
        get_border_point(sample_at(k), side, &bx, &bz);
        walked += sqrt((bx - px) * (bx - px) + (bz - pz) * (bz - pz));
        px = bx, pz = bz;
        if (walked < BORDER_STEP && k < n) continue;
        if ((bx - ax) * (bx - ax) + (bz - az) * (bz - az) > 1e-12) chords[count++] = {ax, az, bx, bz, sample_at(start).sand};
        ax = bx, az = bz, start = k, walked = 0;
    }
    return count;
}

int lay_edge_strips(const course* c, const course_table* table, const terrain* t, int side,
                    const char (*pictures)[2][NAME_SIZE], int* bends, decal_lines* lines) {
    static edge_chord chords[MAX_COURSE_SAMPLES];
    const int count = measure_edge_chords(c, side, chords);
    const double core = get_strip_core(t), fade = get_strip_fade(t);
    const double u0 = -(core + fade), u1 = SAND_EDGE_WIDTH + core + fade;
    auto get_direction = [](const edge_chord& e, double* ux, double* uz) {
        const double dx = e.bx - e.ax, dz = e.bz - e.az, length = sqrt(dx * dx + dz * dz);
        *ux = dx / length, *uz = dz / length;
        return length;
    };
    // The patches at the sharp outward bends first, under the strips.
    for (int i = 0; i < count; i++) {
        double u1x, u1z, u2x, u2z;
        get_direction(chords[(i + count - 1) % count], &u1x, &u1z);
        get_direction(chords[i], &u2x, &u2z);
        // Positive turning to the walk's right, away from the outward side:
        // the wedge opens outside; negative, it opens inside the course.
        const double turn = u1x * u2z - u1z * u2x;
        if (fabs(turn) < 0.25) continue;
        const int inner = turn > 0 ? -1 : chords[i].sand ? TILE_SAND : TILE_DIRT;
        char name[NAME_SIZE], part[64];
        snprintf(part, sizeof part, "/edge-bend-%d.png", (*bends)++);
        make_data_name(name, table->folder, part);
        double size;
        if (!write_bend_picture(name, t, inner, u1z, -u1x, u2z, -u2x, &size)) return 0;
        if (!add_decal_line(lines, chords[i].ax, chords[i].az, 0, size, size, name)) return 0;
    }
    for (int i = 0; i < count; i++) {
        double ux, uz;
        const double chord = get_direction(chords[i], &ux, &uz);
        const double ox = uz, oz = -ux;   // outward: left of the walk
        const double reach = BORDER_REACH * BORDER_STEP, ahead = BORDER_AHEAD * BORDER_STEP;
        const double length = chord + reach + ahead, middle = 0.5 * (u0 + u1);
        const double cx = 0.5 * (chords[i].ax + chords[i].bx) + 0.5 * (ahead - reach) * ux + middle * ox;
        const double cz = 0.5 * (chords[i].az + chords[i].bz) + 0.5 * (ahead - reach) * uz + middle * oz;
        const int variant = (int)(get_lattice_value(i, 31 * side) * BORDER_VARIANTS) % BORDER_VARIANTS;
        if (!add_decal_line(lines, cx, cz, atan2(ux, uz), length, u1 - u0, pictures[variant][chords[i].sand]))
            return 0;
    }
    return 1;
}

// ---- the stadium's walls ----

const double WALL_PIECE = 48;      // ft of wall per decal
const int    WALL_VARIANTS = 4;    // orders of the boards' colours
const int    WALL_COLUMNS = 128;   // across the wall's depth
const int    WALL_ROWS = 256;      // along it
const double WALL_APRON = 2.5;     // ft of the bank below the wall's foot darkened by it
const double WALL_LIP = 0.5;       // ft past the ground's edge, so that the last vertex is covered

// The colour of the wall at d ft in from the ground's edge, p ft along it:
// its foot at foot (the first vertex on the bank, where the drawn wall
// stands), from the bottom boards, the concrete, the tiers of seats and the
// crowd on them, and a roof's edge at the top; below the foot the bank in
// the wall's shade. boards is -1 for a plain board colour.
void get_wall_colour(double d, double p, double foot, int boards, unsigned char out[4]) {
    static const unsigned char BOARDS[][3] = {{30, 70, 170}, {200, 40, 35}, {235, 235, 230}, {240, 190, 30},
                                              {35, 140, 60}, {20, 20, 25}};
    static const unsigned char CONCRETE[3] = {150, 148, 140}, SEATS[3] = {70, 80, 105}, ROOF[3] = {60, 62, 66};
    double rgb[3];
    double alpha = 1;
    const double f = 1 - fmin(fmax(d, 0.0), foot) / foot;   // 0 at the foot, 1 at the top
    const int cell_x = (int)floor(p / 0.8), cell_y = (int)floor(d * 9);
    const double speck = get_lattice_value(cell_x, cell_y + 5000) - 0.5;
    if (d > foot) {
        // The bank at the wall's foot, darker where the wall shades it.
        const double t = (d - foot) / WALL_APRON;
        for (int k = 0; k < 3; k++) rgb[k] = TILE_COLOURS[TILE_GRASS][k] * 0.7;
        alpha = 1 - smooth_step(0, 1, t);
    } else if (f < 0.07) {
        const int panel = (int)floor(p / 24);
        const unsigned char* colour = boards < 0 ? ROOF : BOARDS[(panel + boards) % 6];
        for (int k = 0; k < 3; k++) rgb[k] = colour[k];
        // Lettering: a light band along the board's middle, broken.
        const double q = fmod(p, 24);
        if (boards >= 0 && f > 0.025 && f < 0.05 && q > 3 && q < 21 && fmod(q, 2.2) < 1.5)
            for (int k = 0; k < 3; k++) rgb[k] = 0.5 * rgb[k] + 0.5 * 250;
    } else if (f < 0.085) {
        for (int k = 0; k < 3; k++) rgb[k] = ROOF[k];
    } else if (f < 0.28) {
        // Concrete, grimier toward its foot, with a joint every few feet.
        const double grime = 0.75 + 0.25 * smooth_step(0.085, 0.28, f);
        for (int k = 0; k < 3; k++) rgb[k] = CONCRETE[k] * grime;
        if (fmod(f - 0.085, 0.065) < 0.008 || fmod(p, 16) < 0.25)
            for (int k = 0; k < 3; k++) rgb[k] *= 0.8;
    } else if (f < 0.95) {
        // Tiers of seats, each a step of shade and a row of people on it
        // in their shirts' colours.
        const double tier = fmod(f - 0.28, 0.0515) / 0.0515;
        for (int k = 0; k < 3; k++) rgb[k] = SEATS[k];
        if (tier < 0.28) {
            for (int k = 0; k < 3; k++) rgb[k] *= 0.55;
        } else if (get_lattice_value(cell_x, cell_y) < 0.7) {
            const double hue = get_lattice_value(cell_x + 1000, cell_y);
            static const unsigned char SHIRTS[][3] = {{220, 60, 50}, {240, 240, 235}, {40, 90, 200}, {240, 200, 40},
                                                      {30, 30, 35},  {60, 160, 70},   {230, 120, 40}, {150, 60, 170}};
            const unsigned char* shirt = SHIRTS[(int)(hue * 8) % 8];
            for (int k = 0; k < 3; k++) rgb[k] = (0.7 * shirt[k] + 0.3 * SEATS[k]) * (0.85 + 0.3 * speck);
        }
    } else {
        for (int k = 0; k < 3; k++) rgb[k] = ROOF[k] * 1.2;
    }
    for (int k = 0; k < 3; k++) out[k] = clamp_byte(rgb[k] + 10 * speck);
    out[3] = clamp_byte(255 * alpha);
}

double get_wall_depth(double foot) { return WALL_LIP + foot + WALL_APRON; }

// The drawn wall stands on the first vertex of the bank past the rim.
double get_wall_foot(const terrain* t) { return ceil(RIM_WIDTH / t->spacing - 1e-9) * t->spacing; }

// Each wall by its start (in extents), the way in from it and the angle
// whose local x points that way; local z then runs along the wall from
// its start, which is the end of the wall before it.
struct stadium_wall {
    double ex, ez, nx, nz, angle;
};
const stadium_wall STADIUM_WALLS[4] = {
    {0, 0, 1, 0, 0},           // x = 0, along +z
    {1, 0, 0, 1, -PI / 2},     // z = 0, along -x
    {1, 1, -1, 0, PI},         // x = extent, along -z
    {0, 1, 0, -1, PI / 2},     // z = extent, along +x
};

// A piece of wall: d from -WALL_LIP across the columns, WALL_PIECE ft
// along the rows.
int write_wall_picture(const char* name, double foot, int boards) {
    canvas c;
    static const unsigned char CLEAR[4] = {0, 0, 0, 0};
    start_canvas(&c, WALL_COLUMNS, WALL_ROWS, CLEAR);
    const double depth = get_wall_depth(foot);
    for (int y = 0; y < WALL_ROWS; y++)
        for (int x = 0; x < WALL_COLUMNS; x++)
            get_wall_colour(-WALL_LIP + (x + 0.5) / WALL_COLUMNS * depth, (y + 0.5) / WALL_ROWS * WALL_PIECE, foot,
                            boards, c.rgba + 4 * (y * WALL_COLUMNS + x));
    return finish_canvas(name, &c);
}

// Where two walls meet: the nearer wall's face at every point, so that the
// bands turn the corner; plain boards, which no panel's edge would match.
int write_corner_picture(const char* name, double foot) {
    canvas c;
    static const unsigned char CLEAR[4] = {0, 0, 0, 0};
    start_canvas(&c, WALL_COLUMNS, WALL_COLUMNS, CLEAR);
    const double depth = get_wall_depth(foot);
    for (int y = 0; y < WALL_COLUMNS; y++)
        for (int x = 0; x < WALL_COLUMNS; x++) {
            const double du = -WALL_LIP + (x + 0.5) / WALL_COLUMNS * depth;
            const double dv = -WALL_LIP + (y + 0.5) / WALL_COLUMNS * depth;
            get_wall_colour(fmin(du, dv), fmax(du, dv), foot, -1, c.rgba + 4 * (y * WALL_COLUMNS + x));
        }
    return finish_canvas(name, &c);
}

// The face of the stands over the wall: the same bands as the wall's
// decals, rows from the foot of the wall up to its top (a model's texture
// pair of v = 1 samples the picture's first row), columns along a piece.
int write_face_picture(const char* name, double foot, double piece, int boards) {
    const int COLUMNS = 256, ROWS = 512;
    canvas c;
    static const unsigned char CLEAR[4] = {0, 0, 0, 0};
    start_canvas(&c, COLUMNS, ROWS, CLEAR);
    for (int y = 0; y < ROWS; y++)
        for (int x = 0; x < COLUMNS; x++)
            get_wall_colour((1 - (y + 0.5) / ROWS) * foot, (x + 0.5) / COLUMNS * piece, foot, boards,
                            c.rgba + 4 * (y * COLUMNS + x));
    return finish_canvas(name, &c);
}

// A piece of the stands' face: a plane from the wall's foot (x 0, y 0) up
// and back to the ground's edge (x -foot, y rise), a little proud of the
// ground, which the wall's rim bends under it; z along the piece. An end
// at a corner is cut along the corner's diagonal, where the next wall's
// face meets it: mitre -1 cuts the start, 1 the end.
int write_face_model(const char* name, double foot, double rise, double piece, int mitre) {
    static mesh face;
    start_mesh(&face, 2, 1, 1, 1);
    const double length = sqrt(foot * foot + rise * rise);
    const double n[3] = {rise / length, foot / length, 0};
    const double PROUD = 0.4, SINK = 0.5;   // ft before the ground; ft of its foot below the bank
    const double z0 = -0.5 * piece, z1 = 0.5 * piece;
    // The foot's ends come in by the wall's depth where a corner cuts them.
    const double foot_z0 = mitre < 0 ? z0 + foot : z0, foot_z1 = mitre > 0 ? z1 - foot : z1;
    const double bottom[2] = {PROUD * n[0], -SINK + PROUD * n[1]};
    const double top[2] = {-foot + PROUD * n[0], rise + PROUD * n[1]};
    const double corners[4][3] = {{bottom[0], bottom[1], foot_z0}, {bottom[0], bottom[1], foot_z1},
                                  {top[0], top[1], z1},             {top[0], top[1], z0}};
    int v[4];
    for (int i = 0; i < 4; i++) {
        const double u = (corners[i][2] - z0) / piece, up = i < 2 ? 1.0 : 0.0;
        v[i] = add_vertex(&face, corners[i], n, u, up);
    }
    add_triangle(&face, v[0], v[2], v[1]);
    add_triangle(&face, v[0], v[3], v[2]);
    return write_model(name, &face, 1);
}

}   // namespace

int add_decal_line(decal_lines* lines, double x, double z, double angle, double length, double width,
                   const char* picture) {
    const int room = lines->size - lines->length;
    const int n = snprintf(lines->text + lines->length, (size_t)room, "[%f %f] %f %f %f %s\n", x, z, angle, length,
                           width / length, picture);
    if (n < 0 || n >= room) return fail_sample("Too many decals for '%.900s'\n", picture);
    lines->length += n;
    lines->count++;
    return 1;
}

int lay_border_decals(const course* c, const course_table* table, const terrain* t, decal_lines* lines) {
    static char pictures[BORDER_VARIANTS][2][NAME_SIZE];
    for (int variant = 0; variant < BORDER_VARIANTS; variant++)
        for (int sand = 0; sand < 2; sand++) {
            char part[64];
            snprintf(part, sizeof part, "/edge-%s-%d.png", sand ? "sand" : "dirt", variant);
            make_data_name(pictures[variant][sand], table->folder, part);
            if (!write_strip_picture(pictures[variant][sand], t, sand ? TILE_SAND : TILE_DIRT, variant)) return 0;
        }
    int bends = 0;
    if (!lay_edge_strips(c, table, t, 1, pictures, &bends, lines) || !lay_edge_strips(c, table, t, -1, pictures, &bends, lines))
        return 0;
    // Across the course where a sand stretch begins or ends, over the
    // strips whose pictures change there.
    for (int i = 0, crossing = 0; i < c->count; i++) {
        const course_sample& s = c->samples[i];
        const course_sample& before = c->samples[(i + c->count - 1) % c->count];
        if (s.sand == before.sand) continue;
        char name[NAME_SIZE], part[64];
        snprintf(part, sizeof part, "/sand-crossing-%d.png", crossing++);
        make_data_name(name, table->folder, part);
        double width, length;
        if (!write_crossing_picture(name, t, s.half_width, &width, &length)) return 0;
        // Dirt behind, sand ahead: a stretch's end turns the picture round.
        const double angle = atan2(s.dx, s.dz) + (s.sand ? 0 : PI);
        if (!add_decal_line(lines, s.x, s.z, angle, length, width, name)) return 0;
    }
    return 1;
}

int is_stadium(const course_table* table) { return table == &IRONBOWL_TRACK; }

int lay_wall_decals(const course_table* table, const terrain* t, decal_lines* lines) {
    const double foot = get_wall_foot(t);
    char walls[WALL_VARIANTS][NAME_SIZE], corner[NAME_SIZE];
    for (int v = 0; v < WALL_VARIANTS; v++) {
        char part[64];
        snprintf(part, sizeof part, "/wall-%d.png", v);
        make_data_name(walls[v], table->folder, part);
        if (!write_wall_picture(walls[v], foot, 2 * v + 1)) return 0;
    }
    make_data_name(corner, table->folder, "/wall-corner.png");
    if (!write_corner_picture(corner, foot)) return 0;
    const double extent = t->extent, depth = get_wall_depth(foot), middle = -WALL_LIP + 0.5 * depth;
    const int pieces = (int)ceil(extent / WALL_PIECE);
    for (int w = 0; w < 4; w++) {
        const stadium_wall& e = STADIUM_WALLS[w];
        const double ax = sin(e.angle), az = cos(e.angle);   // along the wall
        for (int i = 0; i < pieces; i++) {
            const double along = (i + 0.5) * extent / pieces;
            const double x = e.ex * extent + e.nx * middle + ax * along, z = e.ez * extent + e.nz * middle + az * along;
            const int variant = (w * pieces + i) % WALL_VARIANTS;
            // A little longer than the step, so that no seam opens between pieces.
            if (!add_decal_line(lines, x, z, e.angle, extent / pieces + 0.5, depth, walls[variant])) return 0;
        }
    }
    // The corners last, over both walls' ends: local x in from one wall
    // and local z in from the other.
    for (int w = 0; w < 4; w++) {
        const stadium_wall& e = STADIUM_WALLS[w];
        const double ax = sin(e.angle), az = cos(e.angle);
        const double x = e.ex * extent + (e.nx + ax) * middle, z = e.ez * extent + (e.nz + az) * middle;
        if (!add_decal_line(lines, x, z, e.angle, depth, depth, corner)) return 0;
    }
    return 1;
}

int place_stand_faces(const course_table* table, const terrain* t) {
    const double foot = get_wall_foot(t), extent = t->extent;
    const int pieces = (int)ceil(extent / WALL_PIECE);
    const double piece = extent / pieces;
    // How far the wall climbs from its foot to the ground's edge, half way
    // along the first wall, where no corner lifts the bank.
    const float middle = (float)(0.5 * extent);
    const double rise = get_terrain_height(t, 0, middle) - get_terrain_height(t, (float)foot, middle);
    static char models[3][NAME_SIZE], pictures[WALL_VARIANTS][NAME_SIZE];
    static const char* const STEMS[3] = {"/stands-start.tq", "/stands.tq", "/stands-end.tq"};
    for (int m = 0; m < 3; m++) {
        make_data_name(models[m], table->folder, STEMS[m]);
        if (!write_face_model(models[m], foot, rise, piece, m - 1)) return 0;
    }
    for (int v = 0; v < WALL_VARIANTS; v++) {
        char part[64];
        snprintf(part, sizeof part, "/stands-%d.png", v);
        make_data_name(pictures[v], table->folder, part);
        if (!write_face_picture(pictures[v], foot, piece, 2 * v + 1)) return 0;
    }
    for (int w = 0; w < 4; w++) {
        const stadium_wall& e = STADIUM_WALLS[w];
        const double ax = sin(e.angle), az = cos(e.angle);
        for (int i = 0; i < pieces; i++) {
            const double along = (i + 0.5) * piece;
            statue s = {};
            s.x = (float)(e.ex * extent + e.nx * foot + ax * along);
            s.z = (float)(e.ez * extent + e.nz * foot + az * along);
            // Upright whatever the bank's slope: a heading of a whole
            // number of turns below -2 pi keeps a statue off the ground's tilt.
            s.angle = (float)(e.angle - 4 * PI);
            s.model_name = models[i == 0 ? 0 : i == pieces - 1 ? 2 : 1];
            s.texture_name = pictures[(w * pieces + i) % WALL_VARIANTS];
            if (!append_vector(&track.statues, &s)) return fail_sample("Can't add the stands of '%.900s'\n", table->folder);
        }
    }
    return 1;
}

// The shadow of the ground over itself, swept from the side toward the sun:
// the height of the shadow's upper surface over each vertex is the larger
// of the ground there and the surface one step toward the sun, lowered by
// the sun's climb over that step. The step goes one vertex along the axis
// nearer the sun's bearing and part of one along the other, read between
// two vertices. A vertex a little under the surface is in half shade.
void cast_sun_shadows(terrain* t, const float sun[3]) {
    const int n = t->grid_size;
    const double flat = sqrt((double)sun[0] * sun[0] + (double)sun[2] * sun[2]);
    memset(t->shadows, 0, (size_t)n * n);
    if (flat < 1e-6 || sun[1] <= 0) return;
    const int swap = fabs(sun[2]) > fabs(sun[0]);   // step along z
    const double major = swap ? sun[2] : sun[0], minor = swap ? sun[0] : sun[2];
    const int step = major > 0 ? 1 : -1, slant = minor > 0 ? 1 : -1;
    const double part = fabs(minor / major);
    const double drop = t->spacing * sqrt(1 + part * part) * sun[1] / flat;
    const double SOFT = 1.5;   // ft under the surface to full shade
    float* surface = (float*)xmalloc((int)((long)n * n * (long)sizeof(float)));
    auto index = [&](int a, int b) { return swap ? (long)a * n + b : (long)b * n + a; };   // a along the step
    for (int a = step > 0 ? n - 1 : 0; a >= 0 && a < n; a -= step) {
        for (int b = 0; b < n; b++) {
            const long i = index(a, b);
            const float ground = t->heights[i];
            const int next = a + step;
            if (next < 0 || next >= n) {
                surface[i] = ground;
                continue;
            }
            const int other = b + slant < 0 || b + slant >= n ? b : b + slant;
            const double above = (1 - part) * surface[index(next, b)] + part * surface[index(next, other)] - drop;
            surface[i] = (float)fmax(ground, above);
            t->shadows[i] = clamp_byte(255 * fmin(fmax((above - ground) / SOFT, 0.0), 1.0));
        }
    }
    free_memory(surface);
}

int write_shadows(const char* folder, const terrain* t) {
    char name[NAME_SIZE];
    make_data_name(name, folder, "/shadows.pgm");
    const int n = t->grid_size;
    unsigned char* light = (unsigned char*)xmalloc(n * n);
    for (long i = 0; i < (long)n * n; i++) light[i] = (unsigned char)(255 - t->shadows[i]);
    stream* s = open_stream(name, "wb");
    int ok = s != nullptr;
    if (s) {
        print_to_stream(s, "P5\n%d %d\n255\n", n, n);
        ok = write_stream(s, light, n * n) == n * n && flush_stream(s) == 0;
        ok = close_stream(s) && ok;
    }
    free_memory(light);
    return ok ? 1 : fail_file(name);
}

}   // namespace sample
