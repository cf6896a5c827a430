// The things that stand beside a sample course: hay bales, board fences,
// course tape on stakes, banners, trees and the flaggers' pictures, each
// drawn or built here from a few numbers, and the lines of them that the
// track's table asks for.
#include "tools/sample_data/sample_course.h"
#include "tools/sample_data/sample_props.h"

#include "core/memory.h"
#include "track/track.h"
#include "track/track_objects.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <initializer_list>

namespace sample {

namespace {

const unsigned char CLEAR[4] = {0, 0, 0, 0};

// A bale lies across the line it stands in: 5 ft long, bound by two cords.
const double BALE_LENGTH = 5.0, BALE_HEIGHT = 2.5, BALE_DEPTH = 2.5;
// A fence panel runs along its line: two posts and four boards.
const double FENCE_LENGTH = 8.0, FENCE_HEIGHT = 4.5;
// Tape between two stakes, at the height of a rider's knee.
const double TAPE_LENGTH = 10.0, TAPE_HEIGHT = 2.4;
// ft that two neighbours of a run reach into each other, so that two which
// lean apart on uneven ground, as the stadium's boards do round its
// hairpins, still close.
const double PIECE_OVERLAP = 0.5;

// Every prop's files, by kind; the names made once per track folder.
struct prop_files {
    char model[NAME_SIZE], texture[NAME_SIZE], shape[NAME_SIZE];
};
prop_files bale_files, fence_files, tape_files, banner_files;
const int TREE_KINDS = 3;
char tree_pictures[TREE_KINDS][NAME_SIZE];

void name_prop(prop_files* p, const char* folder, const char* stem, const char* picture) {
    char part[64];
    snprintf(part, sizeof part, "/%s.tq", stem);
    make_data_name(p->model, folder, part);
    snprintf(part, sizeof part, "/%s.%s", stem, picture);
    make_data_name(p->texture, folder, part);
    snprintf(part, sizeof part, "/%s.shp", stem);
    make_data_name(p->shape, folder, part);
}

// The straw bale: a block with its edges taken off and two cords round it,
// striped straw, and a row of spheres that a bike bounces off.
int write_bale(sample_random* r) {
    static mesh parts[2];
    start_mesh(&parts[0], 4, 1, 1, 1);
    add_box(&parts[0], 0, BALE_HEIGHT / 2, 0, BALE_LENGTH, BALE_HEIGHT - 0.3, BALE_DEPTH - 0.3);
    add_box(&parts[0], 0, BALE_HEIGHT / 2, 0, BALE_LENGTH - 0.3, BALE_HEIGHT, BALE_DEPTH - 0.3);
    add_box(&parts[0], 0, BALE_HEIGHT / 2, 0, BALE_LENGTH - 0.3, BALE_HEIGHT - 0.3, BALE_DEPTH);
    start_mesh(&parts[1], 8, 0.45f, 0.35f, 0.2f);
    for (double x : {-1.4, 1.4}) add_box(&parts[1], x, BALE_HEIGHT / 2, 0, 0.12, BALE_HEIGHT + 0.04, BALE_DEPTH + 0.04);
    static const unsigned char STRAW[3] = {215, 190, 95};
    // Close enough along the bale, and out to its ends, that a wheel finds
    // no gap between two bales in a row to wedge in.
    sphere_spec spheres[5];
    for (int k = 0; k < 5; k++) spheres[k] = {(float)(k - 2), 1.25f, 0, 1.3f};
    return write_model(bale_files.model, parts, 2) && write_grain_ppm(bale_files.texture, STRAW, 25, 1, r) &&
           write_shape(bale_files.shape, spheres, 5);
}

// A panel of board fence along z: posts at both ends, four boards, painted
// white, as tall as a bike's bars; rows of spheres up its whole face, close
// enough that a wheel pressed into it finds no gap between them to slip
// through or wedge in.
int write_fence(sample_random* r) {
    static mesh panel;
    start_mesh(&panel, 6, 1, 1, 1);
    for (double z : {-FENCE_LENGTH / 2 + 0.2, FENCE_LENGTH / 2 - 0.2})
        add_box(&panel, 0, FENCE_HEIGHT / 2, z, 0.35, FENCE_HEIGHT, 0.35);
    for (double y : {0.9, 1.9, 2.9, 3.9}) add_box(&panel, 0, y, 0, 0.12, 0.6, FENCE_LENGTH);
    static const unsigned char PAINT[3] = {228, 228, 220};
    sphere_spec spheres[32];
    int n = 0;
    for (int k = 0; k < 6; k++) {
        const float z = (float)(-FENCE_LENGTH / 2 + FENCE_LENGTH * (k + 0.5) / 6);
        for (float y : {0.9f, 2.175f, 3.45f}) spheres[n++] = {0, y, z, 0.9f};
    }
    return write_model(fence_files.model, &panel, 1) && write_grain_ppm(fence_files.texture, PAINT, 12, 1, r) &&
           write_shape(fence_files.shape, spheres, n);
}

// Course tape: two stakes and a ribbon between them at knee height, red and
// white; low spheres catch a bike that runs into it.
int write_tape(void) {
    static mesh parts[2];
    start_mesh(&parts[0], 2, 0.55f, 0.45f, 0.3f);
    for (double z : {-TAPE_LENGTH / 2, TAPE_LENGTH / 2}) add_box(&parts[0], 0, TAPE_HEIGHT / 2 + 0.1, z, 0.15, TAPE_HEIGHT + 0.2, 0.15);
    start_mesh(&parts[1], 2, 1, 1, 1);
    add_box(&parts[1], 0, TAPE_HEIGHT - 0.1, 0, 0.03, 0.25, TAPE_LENGTH);
    canvas c;
    static const unsigned char RED[4] = {215, 30, 30, 255}, WHITE[4] = {245, 245, 245, 255};
    start_canvas(&c, 64, 16, WHITE);
    for (int x = 0; x < 64; x += 16) fill_box(&c, x, 0, x + 8, 16, RED);
    sphere_spec spheres[8];
    for (int k = 0; k < 8; k++) spheres[k] = {0, 0.9f, (float)(-TAPE_LENGTH / 2 + TAPE_LENGTH * (k + 0.5) / 8), 0.8f};
    return write_model(tape_files.model, parts, 2) && finish_canvas(tape_files.texture, &c) &&
           write_shape(tape_files.shape, spheres, 8);
}

// A banner across two poles: a cloth of the sample's own name over blue,
// facing along the course's direction (its picture on the face toward +z).
int write_banner(void) {
    const double WIDTH = 14, HEIGHT = 3.5, BOTTOM = 4.5;
    static mesh parts[2];
    start_mesh(&parts[0], 10, 1, 1, 1);
    add_box(&parts[0], 0, BOTTOM + HEIGHT / 2, 0, WIDTH, HEIGHT, 0.08);
    start_mesh(&parts[1], 20, 0.6f, 0.6f, 0.65f);
    for (double x : {-WIDTH / 2 - 0.15, WIDTH / 2 + 0.15}) add_box(&parts[1], x, (BOTTOM + HEIGHT + 0.5) / 2, 0, 0.3, BOTTOM + HEIGHT + 0.5, 0.3);
    canvas c;
    static const unsigned char BLUE[4] = {25, 60, 150, 255}, YELLOW[4] = {250, 205, 30, 255};
    static const unsigned char WHITE[4] = {250, 250, 250, 255};
    start_canvas(&c, 256, 64, BLUE);
    fill_box(&c, 0, 0, 256, 5, YELLOW);
    fill_box(&c, 0, 59, 256, 64, YELLOW);
    const char* text = "SKARVO MX";
    draw_dot_text(&c, 128 - get_dot_text_width(text, 5) / 2, 14, text, 5, WHITE);
    const sphere_spec spheres[] = {{(float)(-WIDTH / 2 - 0.15), 0.8f, 0, 0.6f}, {(float)(WIDTH / 2 + 0.15), 0.8f, 0, 0.6f}};
    return write_model(banner_files.model, parts, 2) && finish_canvas(banner_files.texture, &c) &&
           write_shape(banner_files.shape, spheres, 2);
}

// Three trees seen from the side, transparent around: a pine of layered
// tiers, a round leafy tree lit from the upper left, and a slim poplar.
int write_trees(sample_random* r) {
    const int SIDE = 128;
    static const unsigned char BARK[4] = {90, 62, 38, 255};
    for (int kind = 0; kind < TREE_KINDS; kind++) {
        canvas c;
        start_canvas(&c, SIDE, SIDE, CLEAR);
        fill_box(&c, 60, 80, 68, 128, BARK);
        for (int y = 0; y < SIDE; y++) {
            for (int x = 0; x < SIDE; x++) {
                const double dx = x + 0.5 - 64, dy = y + 0.5;
                double inside = -1, light = 0;   // > 0 within the crown; light -1..1
                if (kind == 0) {
                    // Four tiers, each a triangle wider at its foot.
                    for (int tier = 0; tier < 4; tier++) {
                        const double top = 4 + tier * 22, foot = top + 38, half = 18 + tier * 9;
                        if (dy < top || dy > foot) continue;
                        const double w = half * (dy - top) / (foot - top);
                        inside = fmax(inside, 1 - fabs(dx) / fmax(w, 1));
                    }
                    light = -dx / 50;
                } else if (kind == 1) {
                    const double blobs[4][3] = {{64, 44, 34}, {42, 58, 24}, {86, 58, 24}, {64, 26, 22}};
                    for (const auto& b : blobs) {
                        const double ex = x + 0.5 - b[0], ey = y + 0.5 - b[1];
                        inside = fmax(inside, 1 - sqrt(ex * ex + ey * ey) / b[2]);
                    }
                    light = (-(dx) - (dy - 44)) / 70;
                } else {
                    const double ey = (dy - 52) / 50, ex = dx / 20;
                    inside = 1 - sqrt(ex * ex + ey * ey);
                    light = -dx / 25;
                }
                if (inside <= 0) continue;
                const int grain = next_random(r, 40);
                const double shade = 0.75 + 0.25 * light + 0.2 * inside;
                const unsigned char leaf[4] = {clamp_byte((kind == 0 ? 25 : 45) * shade + grain / 3),
                                               clamp_byte((kind == 0 ? 85 : 115) * shade + grain),
                                               clamp_byte((kind == 0 ? 40 : 35) * shade + grain / 4), 255};
                paint_pixel(&c, x, y, leaf);
            }
        }
        if (!finish_canvas(tree_pictures[kind], &c)) return 0;
    }
    return 1;
}

// A statue of the kind's files on the ground at (x, z), facing the angle.
// The angle is kept within half a turn either way: one of 3.25 rad or more
// would stand for a piece that turns toward the viewer, and collides so,
// unturned along its run.
void add_prop(const prop_files* p, double x, double z, double angle) {
    statue s = {};
    s.x = (float)x;
    s.z = (float)z;
    s.angle = (float)remainder(angle, 2 * PI);
    s.model_name = p->model;
    s.texture_name = p->texture;
    s.shape_name = p->shape;
    append_vector(&track.statues, &s);
}

}   // namespace

int write_prop_files(const char* folder, sample_random* r) {
    name_prop(&bale_files, folder, "bale", "ppm");
    name_prop(&fence_files, folder, "fence", "ppm");
    name_prop(&tape_files, folder, "tape", "png");
    name_prop(&banner_files, folder, "banner", "png");
    static const char* const TREES[TREE_KINDS] = {"/tree.png", "/tree-round.png", "/tree-slim.png"};
    for (int k = 0; k < TREE_KINDS; k++) make_data_name(tree_pictures[k], folder, TREES[k]);
    return write_bale(r) && write_fence(r) && write_tape() && write_banner() && write_trees(r);
}

void place_fence_runs(const course* c, const course_table* table) {
    for (int f = 0; f < table->fence_count; f++) {
        const fence_run& run = table->fences[f];
        const prop_files* p = run.kind == FENCE_BOARDS ? &fence_files : run.kind == FENCE_TAPE ? &tape_files : &bale_files;
        const double piece = run.kind == FENCE_BOARDS ? FENCE_LENGTH : run.kind == FENCE_TAPE ? TAPE_LENGTH
                                                                                               : BALE_LENGTH;
        const double pitch = piece - PIECE_OVERLAP;   // ft between the ends of a piece
        double start = 0, end = c->length;
        int    only = 0;   // the one side (1 left, -1 right), or 0 for both
        if (run.corner >= 0) {
            const int last = run.corner + (run.corners > 1 ? run.corners - 1 : 0);   // the row's last corner
            start = c->turn_starts[run.corner] - 15;
            end = (last == 0 ? c->length : c->turn_ends[last]) + 15;
            const int inside = get_turn_side(c, run.corner);
            if (run.side == SIDE_INSIDE) only = inside;
            if (run.side == SIDE_OUTSIDE) only = -inside;
        }
        if (run.side == SIDE_LEFT) only = 1;
        if (run.side == SIDE_RIGHT) only = -1;
        for (int side = -1; side <= 1; side += 2) {
            if (only != 0 && only != side) continue;
            // Each piece stands between two ends, halfway between them along
            // the straight way they make, and the next end is where the line
            // beside the dirt first lies a pitch from the last one in a
            // straight line: with the pitch a little shorter than a piece,
            // neighbours reach into each other on a straight and round a turn
            // alike. The last piece runs on past the run's end to its full
            // pitch.
            double px, pz;
            get_course_offset_point(c, start, side * (get_course_sample(c, start)->half_width + run.offset), &px, &pz);
            double ex = px, ez = pz;
            for (double a = start + 0.25; a < end + c->length; a += 0.25) {
                const course_sample* s = get_course_sample(c, a);
                double x, z;
                get_course_offset_point(c, a, side * (s->half_width + run.offset), &x, &z);
                const double dx = x - px, dz = z - pz, fx = px - ex, fz = pz - ez;
                px = x;
                pz = z;
                if ((x - ex) * (x - ex) + (z - ez) * (z - ez) < pitch * pitch) continue;
                // The point of the step from the last sample (which lies within
                // a pitch of the last end) that lies a pitch from it.
                const double qa = dx * dx + dz * dz, qb = fx * dx + fz * dz, qc = fx * fx + fz * fz - pitch * pitch;
                const double t = (-qb + sqrt(qb * qb - qa * qc)) / qa;
                const double nx = x - dx + t * dx, nz = z - dz + t * dz;
                const double heading = atan2(-(nx - ex), -(nz - ez));
                add_prop(p, 0.5 * (nx + ex), 0.5 * (nz + ez), run.kind == FENCE_BALES ? heading + PI / 2 : heading);
                ex = nx;
                ez = nz;
                if (a - 0.25 * (1 - t) >= end) break;
            }
        }
    }
}

void place_banner(double x, double z, double heading) { add_prop(&banner_files, x, z, heading); }

const char* get_tree_picture(int kind) { return tree_pictures[kind % TREE_KINDS]; }

// ---- the flaggers ----

namespace {

// A flagger seen from the front: boots, trousers, an orange vest over a
// shirt, arms, a head in a cap; what the hands hold is drawn over it.
void draw_flagger_figure(canvas* c, bool arm_up) {
    static const unsigned char SKIN[4] = {225, 185, 150, 255}, VEST[4] = {250, 130, 20, 255};
    static const unsigned char STRIPE[4] = {235, 235, 200, 255}, SHIRT[4] = {60, 90, 150, 255};
    static const unsigned char TROUSERS[4] = {40, 45, 70, 255}, BOOTS[4] = {30, 25, 20, 255};
    static const unsigned char CAP[4] = {200, 30, 30, 255}, SHADE[4] = {0, 0, 0, 50};
    fill_box(c, 23, 72, 31, 118, TROUSERS);
    fill_box(c, 33, 72, 41, 118, TROUSERS);
    fill_box(c, 21, 118, 31, 126, BOOTS);
    fill_box(c, 33, 118, 43, 126, BOOTS);
    fill_box(c, 21, 30, 43, 74, SHIRT);
    fill_box(c, 22, 32, 42, 70, VEST);
    fill_box(c, 22, 52, 42, 56, STRIPE);
    fill_box(c, 33, 32, 42, 70, SHADE);   // the side away from the light
    draw_segment(c, 22, 34, 15, 62, 6, SHIRT);   // left arm down
    fill_ring(c, 15, 64, 0, 3, SKIN);
    if (arm_up) {
        draw_segment(c, 42, 34, 46, 12, 6, SHIRT);
        fill_ring(c, 46, 10, 0, 3, SKIN);
    } else {
        draw_segment(c, 42, 34, 47, 60, 6, SHIRT);
        fill_ring(c, 47, 62, 0, 3, SKIN);
    }
    fill_box(c, 29, 25, 35, 31, SKIN);   // neck
    fill_ring(c, 32, 17, 0, 9, SKIN);
    fill_box(c, 23, 7, 41, 13, CAP);
    fill_box(c, 30, 11, 46, 14, CAP);
}

}   // namespace

int write_flagger_picture(const char* name, int holds, const unsigned char colour[4], const char* board_text) {
    canvas c;
    start_canvas(&c, 64, 128, CLEAR);
    static const unsigned char POLE[4] = {90, 70, 50, 255};
    static const unsigned char BOARD[4] = {245, 245, 240, 255}, INK[4] = {15, 15, 15, 255};
    const bool arm_up = holds == HOLDS_FLAG_UP || holds == HOLDS_CHECKERED;
    draw_flagger_figure(&c, arm_up);
    switch (holds) {
    case HOLDS_BOARD:
        fill_box(&c, 4, 30, 60, 62, BOARD);
        fill_box(&c, 4, 30, 60, 32, INK);
        if (board_text) draw_dot_text(&c, 32 - get_dot_text_width(board_text, 3) / 2, 36, board_text, 3, INK);
        break;
    case HOLDS_BOARD_SIDEWAYS:
        fill_box(&c, 44, 24, 51, 70, BOARD);
        fill_box(&c, 44, 24, 45, 70, INK);
        break;
    case HOLDS_FLAG:
    case HOLDS_FLAG_UP:
    case HOLDS_CHECKERED: {
        const double top = holds == HOLDS_FLAG ? 40 : 2;
        draw_segment(&c, 46, top, 46, top + 58, 3, POLE);
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 17; x++) {
                // The cloth hangs in a slight wave.
                const int wave = (int)lround(1.5 * sin(x * 0.45));
                const unsigned char* p = colour;
                if (holds == HOLDS_CHECKERED) p = ((x / 6 + y / 6) & 1) ? INK : BOARD;
                paint_pixel(&c, 47 + x, (int)top + y + wave, p);
            }
        break;
    }
    default:
        break;
    }
    return finish_canvas(name, &c);
}

}   // namespace sample
