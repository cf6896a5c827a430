// The bike, wheel and rider parts of every row of the bike model table, the
// shared collision shapes, the skins, and the default start gate.
#include "tools/sample_data/sample_data_local.h"

#include "race/auto_pilot.h"
#include "render/bike_draw.h"
#include "sim/bike_model.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace sample {

namespace {

// How finely a level of detail is built. The base model is the one drawn
// up close; each coarser level is its own file, "_lod" and the number n in
// its name, drawn from 2^n ft away (at the default model detail), so a
// full field far down the course costs a fraction of the triangles.
struct part_detail {
    int lod;      // the file's "_lod" number; 0 for the base model
    int round;    // pieces round a large lathed shape (tank, torso, helmet)
    int thin;     // pieces round a tube
    int tyre;     // pieces round a tyre
    int knobs;    // knobs round a tyre, staggered left and right; 0 for none
    int spokes;   // per wheel; 0 leaves the wheel a rim and a hub
    int fine;     // 1: the small parts too (pegs, levers, caps, fins)
};
const part_detail PART_DETAILS[] = {
    {0, 10, 5, 14, 14, 10, 1},
    {4, 7, 4, 10, 0, 0, 0},
    {6, 4, 3, 6, 0, 0, 0},
};
const int PART_DETAIL_COUNT = sizeof PART_DETAILS / sizeof PART_DETAILS[0];

// The bands of each skin, the materials the parts wear.
enum bike_band { PLASTIC_BAND, GRAPHIC_BAND, FRAME_BAND, SEAT_BAND, ENGINE_BAND, FORK_BAND, EXHAUST_BAND, GRIP_BAND };
enum wheel_band { TYRE_BAND, KNOB_BAND, RIM_BAND, HUB_BAND, SPOKE_BAND, DISC_BAND };
enum rider_band { JERSEY_BAND, SLEEVE_BAND, PANTS_BAND, GLOVE_BAND, BOOT_BAND, SOLE_BAND };
enum helmet_band { SHELL_BAND, ACCENT_BAND, STRAP_BAND, LENS_BAND, VENT_BAND };

// Moves everything built so far by the offset: parts are laid out in the
// bike's start pose and then taken to their own body's centre.
void shift_mesh(mesh* m, const float* from) {
    for (int i = 0; i < m->vertex_count; i++)
        for (int k = 0; k < 3; k++) m->vertices[i][k] -= from[k];
}

// A box along the direction from a to b, as thick as sx across and sz deep.
void add_beam(mesh* m, const double a[3], const double b[3], double sx, double sz) {
    double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double centre[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
    mesh_frame f = make_axis_frame(centre, d);
    add_frame_box(m, &f, sx, sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), sz, 0);
}

// The same points on both sides of the bike: the left one first (-x).
void add_tube_pair(mesh* m, const double (*points)[3], int count, double radius, int pieces, int caps) {
    double mirrored[8][3];
    for (int i = 0; i < count && i < 8; i++) {
        mirrored[i][0] = -points[i][0];
        mirrored[i][1] = points[i][1];
        mirrored[i][2] = points[i][2];
    }
    add_tube_path(m, points, count, radius, pieces, caps);
    add_tube_path(m, mirrored, count, radius, pieces, caps);
}

// A ball of the radius about the point, its poles along y.
void add_ball(mesh* m, double x, double y, double z, double radius, int pieces) {
    const double origin[3] = {x, y, z}, up[3] = {0, 1, 0};
    mesh_frame f = make_axis_frame(origin, up);
    const double r = radius;
    const double profile[5][2] = {{0, -r}, {0.7 * r, -0.7 * r}, {r, 0}, {0.7 * r, 0.7 * r}, {0, r}};
    add_lathe(m, &f, profile, 5, pieces, 1, 1);
}

// The frame, engine, tank, shrouds, seat, rear fender, exhaust and pegs: all
// of the bike that rides on the frame body. The coarsest level keeps the
// outline: spars, engine block, tank, seat, fender, silencer.
void build_frame(mesh* m, const bike_model* b, const part_detail* d) {
    const int caps = d->fine ? CAP_BOTH : 0;
    set_mesh_band(m, FRAME_BAND);
    const double head_top[3] = {0, 2.86, 2.14}, head_bottom[3] = {0, 2.30, 1.86};
    add_tube(m, head_top, head_bottom, 0.11, 0.11, d->thin, caps);
    const double spar[4][3] = {{-0.12, 2.72, 2.15}, {-0.36, 2.6, 2.7}, {-0.38, 2.45, 3.7}, {-0.36, 1.7, 4.05}};
    if (d->fine) {
        add_tube_pair(m, spar, 4, 0.08, d->thin, CAP_END);
    } else {
        const double straight[2][3] = {{-0.12, 2.72, 2.15}, {-0.38, 2.45, 3.7}};
        add_tube_pair(m, straight, 2, 0.08, d->thin, 0);
    }
    const double down[3][3] = {{0, 2.3, 1.95}, {0, 1.0, 2.4}, {0, 0.82, 3.6}};
    add_tube_path(m, down, d->fine ? 3 : 2, 0.075, d->thin, 0);
    if (d->fine) {
        const double cradle[3][3] = {{0, 0.82, 3.6}, {-0.25, 0.85, 3.8}, {-0.34, 1.5, 4.1}};
        add_tube_pair(m, cradle, 3, 0.06, d->thin, 0);
        const double upper_rail[2][3] = {{-0.36, 2.55, 3.85}, {-0.24, 3.08, 5.55}};
        const double lower_rail[2][3] = {{-0.36, 1.85, 4.1}, {-0.24, 3.0, 5.2}};
        add_tube_pair(m, upper_rail, 2, 0.045, d->thin - 1, 0);
        add_tube_pair(m, lower_rail, 2, 0.045, d->thin - 1, 0);
    }

    // The engine: crankcase, gearbox and a cylinder leaning forward.
    set_mesh_band(m, ENGINE_BAND);
    if (d->fine) {
        const double case_left[3] = {-0.27, 1.22, 3.28}, case_right[3] = {0.27, 1.22, 3.28};
        add_tube(m, case_left, case_right, 0.45, 0.45, d->round, CAP_BOTH);
        add_box(m, 0, 1.15, 3.72, 0.46, 0.55, 0.6);
        const double barrel_bottom[3] = {0, 1.5, 3.05}, barrel_top[3] = {0, 2.2, 2.82};
        add_tube(m, barrel_bottom, barrel_top, 0.25, 0.25, d->round, 0);
        const double head_low[3] = {0, 2.18, 2.83}, head_high[3] = {0, 2.42, 2.75};
        add_tube(m, head_low, head_high, 0.3, 0.24, d->round, CAP_BOTH);
    } else {
        add_box(m, 0, 1.4, 3.25, 0.5, 1.2, 1.0);
    }

    // The exhaust: a header round the front of the engine into a silencer
    // along the right of the rear fender.
    set_mesh_band(m, EXHAUST_BAND);
    if (d->fine) {
        const double header[6][3] = {{0.1, 2.2, 2.6}, {0.28, 1.82, 2.36}, {0.42, 1.28, 2.6},
                                     {0.45, 1.3, 3.6}, {0.42, 1.95, 4.45}, {0.38, 2.5, 4.9}};
        add_tube_path(m, header, 6, 0.085, d->thin, 0);
    }
    const double silencer_front[3] = {0.38, 2.45, 4.8}, silencer_back[3] = {0.42, 2.98, 6.3};
    add_tube(m, silencer_front, silencer_back, 0.17, 0.15, d->thin + 1, caps);

    // The tank, lathed front to back, and the radiator shrouds beside it.
    set_mesh_band(m, PLASTIC_BAND);
    const double tank_front[3] = {0, 3.0, 2.05}, backward[3] = {0, 0, 1};
    mesh_frame tank = make_axis_frame(tank_front, backward);
    const double tank_profile[6][2] = {{0, 0}, {0.3, 0.05}, {0.38, 0.35}, {0.4, 0.8}, {0.33, 1.2}, {0, 1.32}};
    add_lathe(m, &tank, tank_profile, 6, d->round, 0.95, 0.75);
    set_mesh_band(m, GRAPHIC_BAND);
    const double shroud[5][2] = {{1.9, 3.28}, {2.95, 3.22}, {3.2, 2.62}, {2.4, 2.02}, {1.85, 2.45}};
    add_slab(m, shroud, 5, -0.43, 0.05);
    add_slab(m, shroud, 5, 0.43, 0.05);

    // The seat from the tank to the tail, and the rear fender under it.
    set_mesh_band(m, SEAT_BAND);
    const double seat_top = b->rider_seat[1] - 1.1;
    const double seat[5][2] = {{seat_top - 0.12, 3.1}, {seat_top - 0.02, 3.5}, {seat_top, 4.3}, {seat_top + 0.03, 5.2},
                               {seat_top + 0.06, 5.75}};
    if (d->fine) {
        add_strip(m, seat, 5, 0, 0.62, 0.28);
    } else {
        const double straight[2][2] = {{seat[0][0], seat[0][1]}, {seat[4][0], seat[4][1]}};
        add_strip(m, straight, 2, 0, 0.62, 0.28);
    }
    set_mesh_band(m, PLASTIC_BAND);
    const double fender[4][2] = {{seat_top - 0.18, 4.9}, {seat_top - 0.12, 5.8}, {seat_top - 0.12, 6.5}, {seat_top - 0.3, 7.05}};
    add_strip(m, fender + (d->fine ? 0 : 1), d->fine ? 4 : 3, 0, 0.55, 0.04);

    if (d->fine) {
        set_mesh_band(m, ENGINE_BAND);
        const float* peg = b->pose_points + POSE_LEFT_PEG;
        for (int side = -1; side <= 1; side += 2)
            add_box(m, side * fabsf(peg[0]), peg[1] + b->frame_pos[1], peg[2] + b->frame_pos[2], 0.3, 0.06, 0.14);
    }
    shift_mesh(m, b->frame_pos);
}

// The steering axis, from the fork's lower body up to its upper one.
void get_steering_axis(const bike_model* b, double axis[3]) {
    double length = 0;
    for (int k = 0; k < 3; k++) {
        axis[k] = b->fork_upper_pos[k] - b->fork_lower_pos[k];
        length += axis[k] * axis[k];
    }
    length = sqrt(length);
    for (int k = 0; k < 3; k++) axis[k] /= length;
}

// The triple clamps, the fork's outer tubes and the bars with their grips
// and levers: what turns with the bars.
void build_fork_upper(mesh* m, const bike_model* b, const part_detail* d) {
    double a[3];
    get_steering_axis(b, a);
    const float* top = b->fork_upper_pos;
    const double half = b->fork_leg_spacing / 2;
    auto along = [&](double t, double x, double out[3]) {
        out[0] = x;
        out[1] = top[1] + t * a[1];
        out[2] = top[2] + t * a[2];
    };
    set_mesh_band(m, FRAME_BAND);
    static const double CLAMPS[2] = {0.04, -0.72};   // ft along the axis from the fork's top
    for (int i = 0; i < (d->fine ? 2 : 1); i++) {
        double c[3];
        along(CLAMPS[i], 0, c);
        mesh_frame clamp = make_axis_frame(c, a);
        add_frame_box(m, &clamp, 0.18, 0.13, 2 * half + 0.3, 0);
    }
    set_mesh_band(m, ENGINE_BAND);
    for (int side = -1; side <= 1; side += 2) {
        double upper[3], lower[3];
        along(0.12, side * half, upper);
        along(-1.55, side * half, lower);
        add_tube(m, upper, lower, 0.1, 0.1, d->thin, d->fine ? CAP_START : 0);
    }
    // The bars rise from their clamps and sweep out and back to the grips
    // where the rider's hands are.
    const float* grip = b->pose_points + POSE_LEFT_GRIP;
    const double gx = fabsf(grip[0]), gy = top[1] + grip[1], gz = top[2] + grip[2];
    set_mesh_band(m, EXHAUST_BAND);
    if (d->fine) {
        const double bar[4][3] = {{-0.14, top[1] + 0.1, top[2] + 0.05}, {-0.3, gy - 0.18, gz - 0.2},
                                  {-0.7, gy - 0.02, gz - 0.03}, {-(gx - 0.2), gy, gz}};
        add_tube_pair(m, bar, 4, 0.045, d->thin - 1, 0);
    } else {
        const double bar[2][3] = {{-0.3, gy - 0.18, gz - 0.2}, {0.3, gy - 0.18, gz - 0.2}};
        add_tube_path(m, bar, 2, 0.05, d->thin, 0);
        const double rise[2][3] = {{-0.3, gy - 0.18, gz - 0.2}, {-(gx - 0.2), gy, gz}};
        add_tube_pair(m, rise, 2, 0.05, d->thin, 0);
    }
    set_mesh_band(m, GRIP_BAND);
    for (int side = -1; side <= 1; side += 2) {
        const double inner[3] = {side * (gx - 0.28), gy, gz}, outer[3] = {side * (gx + 0.1), gy, gz};
        add_tube(m, inner, outer, 0.07, 0.07, d->thin, d->fine ? CAP_END : 0);
    }
    if (d->fine) {
        const double pad_left[3] = {-0.3, gy - 0.16, gz - 0.2}, pad_right[3] = {0.3, gy - 0.16, gz - 0.2};
        add_tube(m, pad_left, pad_right, 0.07, 0.07, d->thin, CAP_BOTH);
        set_mesh_band(m, EXHAUST_BAND);
        for (int side = -1; side <= 1; side += 2) {
            const double pivot[3] = {side * (gx - 0.32), gy + 0.02, gz - 0.06};
            const double tip[3] = {side * (gx - 0.02), gy - 0.05, gz - 0.3};
            add_tube(m, pivot, tip, 0.025, 0.02, 3, 0);
        }
    }
    shift_mesh(m, b->fork_upper_pos);
}

// The fork's sliding legs down to the axle, and the front fender that rides
// with the wheel above the tyre.
void build_fork_lower(mesh* m, const bike_model* b, const part_detail* d) {
    double a[3];
    get_steering_axis(b, a);
    const float* axle = b->front_wheel_pos;
    const double half = b->fork_leg_spacing / 2;
    set_mesh_band(m, FORK_BAND);
    for (int side = -1; side <= 1; side += 2) {
        const double foot[3] = {side * half, axle[1] - 0.05, axle[2] + 0.1};
        const double top[3] = {foot[0], foot[1] + 1.5 * a[1], foot[2] + 1.5 * a[2]};
        add_tube(m, foot, top, 0.07, 0.07, d->thin, 0);
    }
    if (d->fine) {
        set_mesh_band(m, ENGINE_BAND);
        for (int side = -1; side <= 1; side += 2) add_box(m, side * half, axle[1] + 0.02, axle[2] + 0.08, 0.16, 0.32, 0.22);
        const double left[3] = {-half - 0.05, axle[1], axle[2]}, right[3] = {half + 0.05, axle[1], axle[2]};
        add_tube(m, left, right, 0.045, 0.045, d->thin, CAP_BOTH);
    }
    set_mesh_band(m, PLASTIC_BAND);
    const double radius = b->front_radius + b->front_tube_radius + 0.12;
    double arc[7][2];
    for (int i = 0; i < 7; i++) {
        double angle = (-25 + 80.0 * i / 6) * PI / 180;   // from straight up, forward
        arc[i][0] = axle[1] + radius * cos(angle);
        arc[i][1] = axle[2] - radius * sin(angle);
    }
    add_strip(m, arc, d->fine ? 7 : 4, 0, 0.5, 0.04);
    shift_mesh(m, b->fork_lower_pos);
}

// The two arms from the pivot to the rear axle, the pivot tube, the
// brace in front of the tyre and the sprocket.
void build_swingarm(mesh* m, const bike_model* b, const part_detail* d) {
    const float* pivot = b->swingarm_pivot;
    const float* axle = b->rear_wheel_pos;
    const double half = b->frame_size[0] / 2;
    set_mesh_band(m, FRAME_BAND);
    for (int side = -1; side <= 1; side += 2) {
        const double from[3] = {side * half, pivot[1], pivot[2] - 0.1}, to[3] = {side * half, axle[1], axle[2] + 0.12};
        add_beam(m, from, to, 0.11, 0.22);
    }
    const double left[3] = {-half - 0.06, pivot[1], pivot[2]}, right[3] = {half + 0.06, pivot[1], pivot[2]};
    add_tube(m, left, right, 0.08, 0.08, d->thin, d->fine ? CAP_BOTH : 0);
    if (!d->fine) {
        shift_mesh(m, b->swingarm_pos);
        return;
    }
    const double brace_left[3] = {-half, pivot[1] - 0.12, pivot[2] + 0.45};
    const double brace_right[3] = {half, pivot[1] - 0.12, pivot[2] + 0.45};
    add_tube(m, brace_left, brace_right, 0.06, 0.06, d->thin, 0);
    set_mesh_band(m, ENGINE_BAND);
    const double sprocket_out[3] = {-half + 0.1, axle[1], axle[2]}, sprocket_in[3] = {-half + 0.14, axle[1], axle[2]};
    add_tube(m, sprocket_out, sprocket_in, 0.5, 0.5, d->round, CAP_BOTH);
    shift_mesh(m, b->swingarm_pos);
}

// A spoked wheel about its axle (the x axis): a knobbed tyre on a rim, the
// hub, the spokes between them and, in front, the brake disc.
void build_wheel(mesh* m, float radius, float tube, int front, const part_detail* d) {
    const double outer = radius + tube;            // the knobs' tops: where the tyre meets the ground
    const double knob = d->knobs ? 0.05 : 0;       // ft the knobs stand off the carcass
    const double height = front ? 0.27 : 0.3;      // ft from the rim to the tread
    const double w = front ? 0.19 : 0.23;          // ft, half the tyre's width
    const double rim = outer - height;
    const double origin[3] = {0, 0, 0}, axle[3] = {1, 0, 0};
    mesh_frame f = make_axis_frame(origin, axle);

    set_mesh_band(m, TYRE_BAND);
    const double tread = outer - knob;
    if (d->fine) {
        const double carcass[6][2] = {{rim - 0.02, -0.6 * w}, {rim + 0.45 * height, -w}, {tread, -0.6 * w},
                                      {tread, 0.6 * w},       {rim + 0.45 * height, w},  {rim - 0.02, 0.6 * w}};
        add_lathe(m, &f, carcass, 6, d->tyre, 1, 1);
    } else {
        const double carcass[4][2] = {{rim - 0.02, -0.7 * w}, {tread, -0.85 * w}, {tread, 0.85 * w}, {rim - 0.02, 0.7 * w}};
        add_lathe(m, &f, carcass, 4, d->tyre, 1, 1);
    }
    if (d->knobs) {
        set_mesh_band(m, KNOB_BAND);
        for (int k = 0; k < d->knobs; k++) {
            // Staggered: every other knob toward the other side.
            double angle = 2 * PI * (k + 0.5) / d->knobs, c = cos(angle), s = sin(angle);
            double x = (k & 1 ? 0.38 : -0.38) * w;
            double centre[3] = {x, (outer - knob / 2 - 0.01) * c, (outer - knob / 2 - 0.01) * s};
            mesh_frame kf;
            memcpy(kf.origin, centre, sizeof centre);
            const double axes[3][3] = {{1, 0, 0}, {0, c, s}, {0, -s, c}};
            memcpy(kf.axes, axes, sizeof axes);
            add_frame_box(m, &kf, 0.85 * w, knob + 0.02, 0.2, 1);
        }
    }
    if (d->fine) {
        set_mesh_band(m, RIM_BAND);
        const double rim_profile[4][2] = {{rim - 0.09, -0.5 * w}, {rim, -0.62 * w}, {rim, 0.62 * w}, {rim - 0.09, 0.5 * w}};
        add_lathe(m, &f, rim_profile, 4, d->tyre - 4, 1, 1);
    }
    set_mesh_band(m, HUB_BAND);
    const double hub_left[3] = {-0.75 * w, 0, 0}, hub_right[3] = {0.75 * w, 0, 0};
    add_tube(m, hub_left, hub_right, 0.15, 0.15, d->thin + 1, d->fine ? CAP_BOTH : 0);
    if (d->spokes) {
        set_mesh_band(m, SPOKE_BAND);
        for (int k = 0; k < d->spokes; k++) {
            // Alternate flanges, each spoke leaving its flange at a tangent.
            double side = k & 1 ? 1 : -1;
            double a0 = 2 * PI * k / d->spokes, a1 = a0 + side * 0.5;
            const double from[3] = {side * 0.6 * w, 0.17 * cos(a0), 0.17 * sin(a0)};
            const double to[3] = {side * 0.3 * w, (rim - 0.08) * cos(a1), (rim - 0.08) * sin(a1)};
            add_tube(m, from, to, 0.014, 0.014, 3, 0);
        }
        if (front) {
            set_mesh_band(m, DISC_BAND);
            const double disc_out[3] = {-0.85 * w, 0, 0}, disc_in[3] = {-0.85 * w + 0.025, 0, 0};
            add_tube(m, disc_out, disc_in, 0.45, 0.45, d->tyre - 4, CAP_BOTH);
        }
    } else {
        // A far wheel: the spokes' blur as a disc.
        set_mesh_band(m, SPOKE_BAND);
        const double disc_left[3] = {-0.02, 0, 0}, disc_right[3] = {0.02, 0, 0};
        add_tube(m, disc_left, disc_right, rim - 0.04, rim - 0.04, d->tyre, CAP_BOTH);
    }
}

// The helmet about the head point, in the head's own axes (+z back): the
// shell, the chin guard, the peak and the goggles.
void build_helmet(mesh* m, const part_detail* d) {
    set_mesh_band(m, SHELL_BAND);
    const double origin[3] = {0, 0.02, 0.03}, up[3] = {0, 1, 0};
    mesh_frame f = make_axis_frame(origin, up);
    const double shell[7][2] = {{0, -0.36}, {0.3, -0.34}, {0.42, -0.1}, {0.44, 0.1}, {0.38, 0.32}, {0.22, 0.44}, {0, 0.47}};
    const double coarse[5][2] = {{0, -0.36}, {0.36, -0.3}, {0.44, 0.05}, {0.32, 0.38}, {0, 0.47}};
    if (d->fine)
        add_lathe(m, &f, shell, 7, d->round, 0.88, 1.05);
    else
        add_lathe(m, &f, coarse, 5, d->round, 0.88, 1.05);
    set_mesh_band(m, ACCENT_BAND);
    const double chin_top[3] = {0, -0.1, -0.36}, chin_front[3] = {0, -0.26, -0.52};
    if (d->fine) add_beam(m, chin_top, chin_front, 0.5, 0.22);
    const double peak[3][2] = {{0.3, -0.28}, {0.35, -0.52}, {0.33, -0.72}};
    if (d->fine) add_strip(m, peak, 3, 0, 0.58, 0.03);
    set_mesh_band(m, LENS_BAND);
    add_box(m, 0, 0.06, -0.38, 0.58, 0.17, 0.14);
    if (d->fine) {
        set_mesh_band(m, VENT_BAND);
        add_box(m, 0, -0.27, -0.6, 0.18, 0.1, 0.06);
    }
}

// The rider's limbs and torso, skinned: the game poses each bone from the
// bike, so every piece is laid out in the skeleton's rest pose (upright, arms
// stretched sideways, legs hanging straight down), starting at its bone's
// rest origin and running the bone's length along its own axis. A piece that
// does not follow its bone from that origin is drawn somewhere off the
// rider, or not at all.
void build_rider(mesh* m, const bike_model* b, int with_torso, const part_detail* d) {
    const float* p = b->pose_points;
    const float* rest = p + POSE_FOOT_POINTS;
    const float* hips = rest + 3 * TORSO_BONE;
    const float* shoulder = rest + 3 * RIGHT_UPPER_ARM_BONE;
    const int fine = d->fine, pieces = d->thin + (fine ? 1 : 0);
    if (with_torso) {
        m->bone = TORSO_BONE;
        const double origin[3] = {0, hips[1], hips[2]}, up[3] = {0, 1, 0};
        mesh_frame f = make_axis_frame(origin, up);
        // Heights from the hips, up to the shoulders' line and the collar.
        const double top = shoulder[1] - hips[1];
        set_mesh_band(m, JERSEY_BAND);
        const double jersey[6][2] = {{0.37, 0.3},       {0.45, 0.45 * top + 0.4}, {0.5, top - 0.15},
                                     {0.42, top + 0.08}, {0.17, top + 0.18},      {0, top + 0.22}};
        const double coarse_jersey[4][2] = {{0.37, -0.3}, {0.5, top - 0.15}, {0.3, top + 0.15}, {0, top + 0.22}};
        if (fine)
            add_lathe(m, &f, jersey, 6, d->round, 1, 0.62);
        else
            add_lathe(m, &f, coarse_jersey, 4, d->round, 1, 0.62);
        set_mesh_band(m, PANTS_BAND);
        const double pants[5][2] = {{0, -0.34}, {0.3, -0.3}, {0.43, -0.1}, {0.42, 0.15}, {0.37, 0.45}};
        const double coarse_pants[3][2] = {{0, -0.34}, {0.43, -0.2}, {0.38, -0.29}};
        if (fine)
            add_lathe(m, &f, pants, 5, d->round, 1, 0.62);
        else
            add_lathe(m, &f, coarse_pants, 2, d->round, 1, 0.62);
    }
    for (int side = 0; side < 2; side++) {
        const double out = side ? 1 : -1;   // left is -x
        const int upper_bone = side ? RIGHT_UPPER_ARM_BONE : LEFT_UPPER_ARM_BONE;
        const int fore_bone = side ? RIGHT_FOREARM_BONE : LEFT_FOREARM_BONE;
        const int thigh_bone = side ? RIGHT_THIGH_BONE : LEFT_THIGH_BONE;
        const int shin_bone = side ? RIGHT_SHIN_BONE : LEFT_SHIN_BONE;
        const float* upper = rest + 3 * upper_bone;
        const float* fore = rest + 3 * fore_bone;
        const float* thigh = rest + 3 * thigh_bone;
        const float* shin = rest + 3 * shin_bone;
        const double upper_arm = p[POSE_UPPER_ARM], forearm = p[POSE_FOREARM];

        // Each limb runs from inside its parent's piece, so the joints show
        // no gap however the bones turn; the elbows and knees are balls.
        m->bone = upper_bone;
        set_mesh_band(m, JERSEY_BAND);
        const double shoulder_at[3] = {upper[0] - out * 0.1, upper[1], upper[2]};
        const double elbow_at[3] = {upper[0] + out * (upper_arm + 0.04), upper[1], upper[2]};
        add_tube(m, shoulder_at, elbow_at, 0.18, 0.14, pieces, 0);

        m->bone = fore_bone;
        set_mesh_band(m, SLEEVE_BAND);
        if (fine) add_ball(m, fore[0], fore[1], fore[2], 0.14, pieces);
        const double elbow[3] = {fore[0], fore[1], fore[2]};
        const double cuff[3] = {fore[0] + out * (forearm - 0.22), fore[1], fore[2]};
        add_tube(m, elbow, cuff, 0.14, 0.115, pieces, 0);
        set_mesh_band(m, GLOVE_BAND);
        const double wrist[3] = {fore[0] + out * (forearm - 0.3), fore[1], fore[2]};
        const double fist[3] = {fore[0] + out * (forearm + 0.06), fore[1], fore[2]};
        add_tube(m, wrist, fist, 0.125, 0.13, pieces, fine ? CAP_END : 0);

        m->bone = thigh_bone;
        set_mesh_band(m, PANTS_BAND);
        const double hip_at[3] = {thigh[0], thigh[1] + 0.1, thigh[2]};
        const double knee_at[3] = {thigh[0], thigh[1] - p[POSE_THIGH] - 0.05, thigh[2]};
        add_tube(m, hip_at, knee_at, 0.27, 0.2, pieces, 0);

        m->bone = shin_bone;
        const double foot = shin[1] - p[POSE_SHIN];
        if (fine) add_ball(m, shin[0], shin[1], shin[2] - 0.03, 0.21, pieces);
        const double below_knee[3] = {shin[0], shin[1], shin[2]};
        const double boot_top[3] = {shin[0], shin[1] - 0.45, shin[2]};
        if (fine) add_tube(m, below_knee, boot_top, 0.2, 0.18, pieces, 0);
        set_mesh_band(m, BOOT_BAND);
        const double ankle[3] = {shin[0], foot + 0.2, shin[2]};
        const double boot_high[3] = {shin[0], fine ? shin[1] - 0.35 : shin[1], shin[2]};
        add_tube(m, ankle, boot_high, 0.18, 0.21, pieces, fine ? CAP_END : 0);
        set_mesh_band(m, SOLE_BAND);
        add_box(m, shin[0], foot + 0.12, shin[2] - 0.17, 0.32, 0.24, 0.72);   // the boot on the peg
    }
}

// The name of a level: "@name.tq" for the base, "@name_lodN.tq" for the
// coarser ones.
void get_level_name(const char* name, int lod, char* out) {
    if (!lod) {
        snprintf(out, NAME_SIZE, "%s", name);
        return;
    }
    const char* dot = strrchr(name, '.');
    int stem = dot ? (int)(dot - name) : (int)strlen(name);
    snprintf(out, NAME_SIZE, "%.*s_lod%d%s", stem, name, lod, dot ? dot : "");
}

// Every part file is drawn about its own body's centre in the start pose
// (the bike faces -z, +y is up), the positions the bike model table gives.
int write_bike_part(const bike_model* b, int file, const char* name) {
    static mesh part;
    int levels = PART_DETAIL_COUNT, bones = 0;
    if (file == RIDER_PLATE_MODEL_FILE || file == SIDE_PLATES_MODEL_FILE || file == FRONT_PLATE_MODEL_FILE ||
        file == FIRST_PERSON_BODY_MODEL_FILE)
        levels = 1;   // small, or only ever seen from inside
    for (int level = 0; level < levels; level++) {
        const part_detail* d = &PART_DETAILS[level];
        mesh* m = &part;
        start_mesh(m, 24, 1, 1, 1);
        switch (file) {
        case FRAME_MODEL_FILE: build_frame(m, b, d); break;
        case FORK_UPPER_MODEL_FILE: build_fork_upper(m, b, d); break;
        case FORK_LOWER_MODEL_FILE: build_fork_lower(m, b, d); break;
        case SWINGARM_MODEL_FILE: build_swingarm(m, b, d); break;
        case FRONT_WHEEL_MODEL_FILE:
            start_mesh(m, 8, 0.4f, 0.4f, 0.4f);
            build_wheel(m, b->front_radius, b->front_tube_radius, 1, d);
            break;
        case REAR_WHEEL_MODEL_FILE:
            start_mesh(m, 8, 0.4f, 0.4f, 0.4f);
            build_wheel(m, b->rear_radius, b->rear_tube_radius, 0, d);
            break;
        case HEAD_MODEL_FILE:
            start_mesh(m, 48, 1, 1, 1);
            build_helmet(m, d);
            break;
        // The rider's own eyes see his arms and legs, never the inside of his chest.
        case BODY_MODEL_FILE:
        case FIRST_PERSON_BODY_MODEL_FILE:
            start_mesh(m, 8, 0.5f, 0.5f, 0.5f);
            build_rider(m, b, file == BODY_MODEL_FILE, d);
            bones = RIDER_BONE_COUNT;
            break;
        case SIDE_PLATES_MODEL_FILE: {
            // Under the seat on both sides, the number on each.
            const double plate[4][2] = {{4.55, 3.22}, {5.75, 3.32}, {5.8, 2.72}, {4.8, 2.32}};
            add_slab(m, plate, 4, -0.4, 0.04);
            add_slab(m, plate, 4, 0.4, 0.04);
            shift_mesh(m, b->frame_pos);
            break;
        }
        case FRONT_PLATE_MODEL_FILE: {
            // Across the front of the bars, leaning with the fork.
            double a[3];
            get_steering_axis(b, a);
            const double centre[3] = {0, 0.3, -0.3};
            mesh_frame f = make_axis_frame(centre, a);
            const double axes[3][3] = {{1, 0, 0}, {0, a[1], a[2]}, {0, -a[2], a[1]}};
            memcpy(f.axes, axes, sizeof axes);
            add_frame_box(m, &f, 0.8, 0.68, 0.04, 0);
            break;
        }
        case RIDER_PLATE_MODEL_FILE: {
            // On his back, skinned to the torso like the body under it.
            const float* hips = b->pose_points + POSE_FOOT_POINTS + 3 * TORSO_BONE;
            m->bone = TORSO_BONE;
            add_box(m, 0, hips[1] + 1.2, hips[2] + 0.32, 0.6, 0.45, 0.03);
            bones = RIDER_BONE_COUNT;
            break;
        }
        default:
            return 0;
        }
        char level_name[NAME_SIZE];
        get_level_name(name, d->lod, level_name);
        if (!write_model(level_name, m, 1, bones)) return 0;
    }
    return 1;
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
        // A ring of balls round the tyre in the wheel's plane, each as thick
        // as the tyre: a wheel lying on its side lies flat.
        float radius = file == FRONT_WHEEL_SHAPE_FILE ? b->front_radius : b->rear_radius;
        float tube = file == FRONT_WHEEL_SHAPE_FILE ? b->front_tube_radius : b->rear_tube_radius;
        const int BALLS = 12;
        sphere_spec s[BALLS];
        for (int i = 0; i < BALLS; i++) {
            double a = 2 * PI * i / BALLS;
            s[i] = {0, (float)(radius * cos(a)), (float)(radius * sin(a)), tube};
        }
        return write_shape(name, s, BALLS);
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

// The skin file a name is, by the part of the set it is painted for.
int get_skin_file_of(const char* name) {
    if (strstr(name, "wheels")) return WHEEL_SKIN_FILE;
    if (strstr(name, "rider_head")) return HELMET_SKIN_FILE;
    if (strstr(name, "rider_body")) return RIDER_SKIN_FILE;
    return BIKE_SKIN_FILE;
}

// A skin: SKIN_BANDS bands of material, each a colour with a grain; the
// paint colour fills the bands that carry the maker's or the rider's
// colours, the others are rubber, steel and black whatever the colour.
int write_skin(const char* name, int file, const unsigned char colour[3], sample_random* r) {
    const int SIDE = 128, BAND = SIDE / SKIN_BANDS;
    struct band_paint {
        unsigned char rgb[3];
        int           paint;   // 0 the colour given; 1 the paint mixed half with white; 2 with black; 3 fixed
        int           grain;
        int           stripes;   // 1: two white stripes across the band
    };
    static const band_paint BIKE[SKIN_BANDS] = {
        {{0, 0, 0}, 0, 6, 0},        {{0, 0, 0}, 0, 6, 1},          {{185, 185, 192}, 3, 10, 0},
        {{32, 32, 34}, 3, 8, 0},     {{70, 70, 76}, 3, 10, 0},      {{215, 180, 90}, 3, 8, 0},
        {{175, 175, 182}, 3, 8, 0},  {{28, 28, 28}, 3, 6, 0},
    };
    static const band_paint WHEEL[SKIN_BANDS] = {
        {{34, 34, 34}, 3, 8, 0},     {{46, 46, 46}, 3, 10, 0},      {{165, 165, 172}, 3, 8, 0},
        {{120, 120, 128}, 3, 8, 0},  {{205, 205, 210}, 3, 6, 0},    {{150, 150, 156}, 3, 12, 0},
        {{40, 40, 40}, 3, 8, 0},     {{40, 40, 40}, 3, 8, 0},
    };
    static const band_paint RIDER[SKIN_BANDS] = {
        {{0, 0, 0}, 0, 8, 1},        {{0, 0, 0}, 1, 8, 0},          {{0, 0, 0}, 2, 8, 0},
        {{0, 0, 0}, 2, 10, 0},       {{228, 228, 228}, 3, 8, 0},    {{36, 36, 38}, 3, 8, 0},
        {{40, 40, 40}, 3, 8, 0},     {{40, 40, 40}, 3, 8, 0},
    };
    static const band_paint HELMET[SKIN_BANDS] = {
        {{0, 0, 0}, 0, 5, 1},        {{0, 0, 0}, 2, 6, 0},          {{30, 30, 30}, 3, 6, 0},
        {{60, 70, 95}, 3, 4, 0},     {{40, 40, 40}, 3, 6, 0},       {{40, 40, 40}, 3, 6, 0},
        {{40, 40, 40}, 3, 6, 0},     {{40, 40, 40}, 3, 6, 0},
    };
    const band_paint* bands = file == WHEEL_SKIN_FILE ? WHEEL : file == RIDER_SKIN_FILE ? RIDER
                            : file == HELMET_SKIN_FILE ? HELMET : BIKE;
    static unsigned char rgb[3 * SIDE * SIDE];
    for (int y = 0; y < SIDE; y++) {
        const band_paint* b = &bands[y / BAND];
        unsigned char base[3];
        for (int c = 0; c < 3; c++) {
            int v = b->paint == 0 ? colour[c] : b->paint == 1 ? (colour[c] + 255) / 2
                  : b->paint == 2 ? colour[c] / 3 + 20 : b->rgb[c];
            base[c] = (unsigned char)v;
        }
        for (int x = 0; x < SIDE; x++) {
            int shade = next_random(r, 2 * b->grain + 1) - b->grain;
            int stripe = b->stripes && ((x + (y % BAND) * 2) % 64 < 10);
            for (int c = 0; c < 3; c++)
                rgb[3 * (y * SIDE + x) + c] = clamp_byte(stripe ? 240 + shade / 2 : base[c] + shade);
        }
    }
    return write_rgb_png(name, rgb, SIDE, SIDE);
}

int is_skin_file(int file) {
    return file == BIKE_SKIN_FILE || file == WHEEL_SKIN_FILE || file == HELMET_SKIN_FILE || file == RIDER_SKIN_FILE;
}

int is_shape_file(int file) {
    return file == FRAME_SHAPE_FILE || file == FORK_UPPER_SHAPE_FILE || file == FORK_LOWER_SHAPE_FILE ||
           file == SWINGARM_SHAPE_FILE || file == FRONT_WHEEL_SHAPE_FILE || file == REAR_WHEEL_SHAPE_FILE ||
           file == RIDER_SHAPE_FILE;
}

// The skins of the robot roster that the table's own files do not hold:
// each "-altN" variant a shade of its base colour.
int write_roster_skins(sample_random* r, const char** written, int written_count) {
    for (int i = 0; i < ROBOT_ROSTER_SIZE; i++) {
        const robot_roster_entry* e = get_robot_roster_entry(i);
        const char* skins[] = {e->rider_skin, e->helmet_skin, e->bike_skin, e->wheel_skin};
        for (const char* name : skins) {
            if (!name) continue;
            int seen = 0;
            for (int k = 0; k < written_count && !seen; k++) seen = !strcmp(written[k], name);
            if (seen) continue;
            written[written_count++] = name;
            unsigned char colour[3];
            get_skin_colour(name, colour);
            const char* alt = strstr(name, "-alt");
            int shade = alt ? alt[4] - '0' : 0;
            static const int SHIFTS[4][3] = {{0, 0, 0}, {60, -30, 40}, {-40, 50, -20}, {30, 30, -60}};
            for (int c = 0; c < 3; c++) colour[c] = clamp_byte(colour[c] + SHIFTS[shade & 3][c]);
            if (!write_skin(name, get_skin_file_of(name), colour, r)) return 0;
        }
    }
    return 1;
}

}   // namespace

// Every distinct file every row of the table names, each written once, the
// first row that names it deciding its geometry.
int write_bike_files(sample_random* r) {
    static const char* written[BIKE_MODEL_COUNT * BIKE_FILE_COUNT + 4 * ROBOT_ROSTER_SIZE];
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
                ok = write_skin(name, file, colour, r);
            } else if (is_shape_file(file)) {
                ok = write_bike_shape(b, file, name);
            } else {
                ok = write_bike_part(b, file, name);
            }
            if (!ok) return 0;
        }
    }
    return write_roster_skins(r, written, written_count);
}

// The start gate of one grid place: a bar hinged on the ground, drawn and
// shaped lying flat toward the rider behind it. The world tic tilts it up
// about the hinge by 3 pi / 16 while it stands and lets it fall back to
// flat at the drop, so the bar, its picture and its spheres move as one;
// once down, every sphere lies in the ground but for a sliver, and the bikes
// ride over it.
const double GATE_LENGTH = 3.0;   // ft from the hinge toward the rider
const double GATE_WIDTH = 3.6;    // ft across the course

// The gate's picture: bands of steel grating, the yellow and black lip,
// dark steel for the hinge and braces, white paint for the frame.
enum gate_band { GRATING_BAND, LIP_BAND, HINGE_BAND, GATE_FRAME_BAND };

int write_start_gate_picture(sample_random* r) {
    const int SIDE = 128, BAND = SIDE / SKIN_BANDS;
    static unsigned char rgb[3 * SIDE * SIDE];
    for (int y = 0; y < SIDE; y++) {
        for (int x = 0; x < SIDE; x++) {
            int band = y / BAND, shade = next_random(r, 13) - 6;
            int value[3];
            switch (band) {
            case GRATING_BAND: {
                // Bars across the plate with dark gaps between them.
                int gap = x % 16 < 3;
                for (int& v : value) v = gap ? 60 : 172;
                value[2] += 8;
                break;
            }
            case LIP_BAND: {
                int yellow = (x + y % BAND) % 32 < 16;
                value[0] = yellow ? 235 : 30;
                value[1] = yellow ? 195 : 30;
                value[2] = yellow ? 20 : 30;
                break;
            }
            case HINGE_BAND: value[0] = value[1] = value[2] = 80; break;
            default: value[0] = value[1] = value[2] = 230; break;
            }
            for (int c = 0; c < 3; c++) rgb[3 * (y * SIDE + x) + c] = clamp_byte(value[c] + shade);
        }
    }
    return write_ppm("@startgate.ppm", rgb, SIDE, SIDE);
}

int write_start_gate(sample_random* r) {
    static mesh gate;
    // The base model: a grating plate in a white frame on braces, the
    // hinge tube and the striped lip the front wheel meets; from 32 ft the
    // coarse one of three boxes.
    start_mesh(&gate, 16, 1, 1, 1);
    set_mesh_band(&gate, GRATING_BAND);
    add_box(&gate, 0, 0.06, GATE_LENGTH / 2, GATE_WIDTH - 0.1, 0.06, GATE_LENGTH - 0.1);
    set_mesh_band(&gate, GATE_FRAME_BAND);
    for (int side = -1; side <= 1; side += 2) {
        const double near_end[3] = {side * (GATE_WIDTH / 2 - 0.05), 0.08, 0.1};
        const double far_end[3] = {near_end[0], 0.08, GATE_LENGTH - 0.05};
        add_tube(&gate, near_end, far_end, 0.06, 0.06, 6, CAP_END);
    }
    set_mesh_band(&gate, HINGE_BAND);
    const double hinge_left[3] = {-GATE_WIDTH / 2 - 0.1, 0.1, 0.05}, hinge_right[3] = {GATE_WIDTH / 2 + 0.1, 0.1, 0.05};
    add_tube(&gate, hinge_left, hinge_right, 0.1, 0.1, 8, CAP_BOTH);
    static const double BRACES[2] = {1.0, 2.0};   // ft from the hinge
    for (double along : BRACES) {
        const double left[3] = {-GATE_WIDTH / 2 + 0.05, 0.02, along}, right[3] = {GATE_WIDTH / 2 - 0.05, 0.02, along};
        add_tube(&gate, left, right, 0.04, 0.04, 4, 0);
    }
    set_mesh_band(&gate, LIP_BAND);
    add_box(&gate, 0, 0.16, GATE_LENGTH - 0.15, GATE_WIDTH, 0.12, 0.3);
    if (!write_model("@startgate.tq", &gate, 1)) return 0;

    start_mesh(&gate, 16, 1, 1, 1);
    set_mesh_band(&gate, GRATING_BAND);
    add_box(&gate, 0, 0.06, GATE_LENGTH / 2, GATE_WIDTH, 0.12, GATE_LENGTH);
    set_mesh_band(&gate, HINGE_BAND);
    add_box(&gate, 0, 0.1, 0.05, GATE_WIDTH + 0.2, 0.2, 0.2);
    set_mesh_band(&gate, LIP_BAND);
    add_box(&gate, 0, 0.16, GATE_LENGTH - 0.15, GATE_WIDTH, 0.08, 0.3);
    if (!write_model("@startgate_lod5.tq", &gate, 1)) return 0;

    const float RADIUS = 0.35f;
    const float DEPTH = -0.3f;   // the sphere's top 0.05 ft above the ground when the bar is down
    sphere_spec spheres[12];
    int n = 0;
    for (int row = 0; row < 4; row++)
        for (int column = -1; column <= 1; column++)
            spheres[n++] = {(float)(column * 1.2), DEPTH, (float)(0.35 + row * 0.75), RADIUS};
    return write_start_gate_picture(r) && write_shape("@startgate.shp", spheres, n);
}

}   // namespace sample
