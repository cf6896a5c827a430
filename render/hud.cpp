/*
 * Draws the overlay on top of the scene for one viewed slot: tachometer and gear, suspension
 * graphs, race board, rider name, lean arc, track map and start text. draw_hud switches off depth
 * testing and lighting and then calls the parts in turn, so what is drawn later covers what came
 * before. The small functions near the top turn race and bike values into angles, cells, text and
 * points, and the drawing functions send the results to OpenGL. Most parts save the matrix, place
 * themselves at a screen edge or the centre at depth 1, and restore it.
 */
#include "render/hud.h"

#include <GL/gl.h>
#include <math.h>
#include <ode/ode.h>
#include <stdio.h>
#include <string.h>

#include "core/run_state.h"
#include "core/setting_rows.h"
#include "gfx/font.h"
#include "gfx/textures.h"
#include "race/classification.h"
#include "race/gate_progress.h"
#include "race/points_series.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "render/ui_layout.h"
#include "render/race_board.h"
#include "render/view.h"
#include "sim/drivetrain.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"
#include "track/terrain.h"
#include "track/track.h"

const setting_choice* lean_indicator_setting;
unsigned tach_texture;
unsigned shifter_texture;

static const double TWO_PI = 6.283185307179586;
static const float  HALF_PI = 1.5707963267948966f;
// 16000 rpm is three quarters of a turn.
static const float  RPM_TO_TURNS = 4.6875e-05f;   // turns of the needle per rpm
static const float  MARKER_SIZE = 0.015625f;       // half-size of a rider's black square at map_scale 1
static const float  ARROW_SIZE = 0.0234375f;
static const float  ARROW_BORDER = 0.01171875f;

void load_hud_pictures(void) {
    tach_texture = load_texture("!@tach.png");
    shifter_texture = load_texture("!@shifter.png");
    pit_board_texture = load_texture("!@pitboard.png");
}

// Degrees clockwise from straight up: 0 rpm is -135, 8000 is 0 and 16000 is 135.
float get_needle_angle(float rpm) {
    return (rpm * RPM_TO_TURNS - 0.375f) * 360.0f;
}

// The shifter picture is a grid of 3 by 3 cells read row by row, so gear 4 is the middle one.
// Negative gears use cell 0, and the row wraps so that the cell stays inside the picture.
void get_gear_cell(int gear, int* column, int* row) {
    if (gear < 0) gear = 0;
    *column = gear % 3;
    *row = gear / 3 % 3;
}

// Angles count clockwise from straight up, so the arc grows upward from the right horizontal for a
// negative lean and from the left for a positive one. A lean of -0.5 runs from 1.571 to 1.071. In
// both cases end lies below start by the size of the lean, which keeps the quads' winding the
// same. Returns nonzero past the warning angle.
int get_lean_arc(float a, float* start, float* end) {
    if (a < 0.0f) {
        *start = HALF_PI;
        *end = HALF_PI + a;
    } else {
        *start = -HALF_PI + a;
        *end = -HALF_PI;
    }
    return fabsf(a) > LEAN_WARNING_ANGLE;
}

int count_arc_band_segments(float start, float end) {
    // Rounded down, so a short arc gives 0; draw_arc_band adds one, so it always has a quad to
    // draw.
    return (int)(fabs((double)end - start) * ARC_SEGMENTS_PER_TURN / TWO_PI);
}

float get_start_text_alpha(float seconds) {
    // Stays at full strength until one second is left, then fades: half a second before the end it
    // is 0.5.
    const float alpha = START_TEXT_SECONDS - seconds;
    return alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
}

void format_start_text(char* title, char* length, int size) {
    // Both start empty because the series branch returns without writing a length, and may leave
    // the title empty too. draw_start_text skips an empty length.
    title[0] = length[0] = 0;
    if (entered_series >= 0 && entered_series < series_count) {
        const points_series* series = &all_series[entered_series];
        if (entered_event >= 0 && entered_event < series->event_count && series->events[entered_event].name)
            snprintf(title, (size_t)size, "%s", series->events[entered_event].name);
        return;
    }
    snprintf(title, (size_t)size, "%s", track.track_long_name ? track.track_long_name : "");
    if (race_state.time_limit > 0) {
        // The limit is held in tics; adding 0.5 rounds to the nearest minute.
        const int minutes = (int)(race_state.time_limit * seconds_per_tic / 60.0 + 0.5);
        if (race_state.laps > 0)
            snprintf(length, (size_t)size, "%d minutes + %d laps", minutes, race_state.laps);
        else
            snprintf(length, (size_t)size, "%d minutes", minutes);
    } else {
        snprintf(length, (size_t)size, "%d laps", race_state.laps);
    }
}

void get_graph_point(const float* samples, int n, int start, float scale, int i, float* x, float* y) {
    int k = start + i;
    // One subtraction is enough only while start and i are both below n.
    if (k >= n) k -= n;
    float value = scale * samples[k];
    *x = 2.0f * (float)i / (float)n - 1.0f;
    *y = value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value;
}

void draw_arc_band(float start, float end, float inner_radius, float outer_radius, const float inner[4],
                   const float outer[4]) {
    const int n = count_arc_band_segments(start, end);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= n + 1; i++) {
        // The loop makes n + 2 pairs of points for n + 1 quads, and i / (n + 1) lands exactly on
        // both ends. Sine goes to x and cosine to y, so angle 0 points up.
        const float angle = start + (end - start) * (float)i / (float)(n + 1);
        const float s = sinf(angle), c = cosf(angle);
        glColor4fv(inner);
        glVertex2f(inner_radius * s, inner_radius * c);
        glColor4fv(outer);
        glVertex2f(outer_radius * s, outer_radius * c);
    }
    glEnd();
}

void draw_graph_frame(void) {
    glBegin(GL_LINE_LOOP);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
    glBegin(GL_LINES);
    glVertex2f(1.0f, 0.0f);
    glVertex2f(-1.0f, 0.0f);
    glEnd();
}

// Only sends vertices: the caller opens and closes the line strip. Without colour samples the
// current colour is kept.
void draw_graph_line(const float* samples, const float* colour_samples, const float a[4], const float b[4],
                     int n, int start, float scale) {
    if (n <= 0) return;
    // A start outside the ring would make both k and get_graph_point read past the samples.
    if (start < 0 || start >= n) start = 0;
    int k = start;
    for (int i = 0; i < n; i++) {
        if (colour_samples) {
            // 0 gives colour a and 1 gives colour b. k follows the same wrapped index that
            // get_graph_point works out, so colour and height come from the same moment.
            const float t = colour_samples[k];
            glColor4f(a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t,
                      a[3] + (b[3] - a[3]) * t);
        }
        float x, y;
        get_graph_point(samples, n, start, scale, i, &x, &y);
        glVertex2f(x, y);
        if (++k == n) k = 0;
    }
}

static const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};
static const float GREEN[4] = {0.0f, 1.0f, 0.0f, 1.0f};
static const float RED[4] = {1.0f, 0.0f, 0.0f, 1.0f};

// One unit's graph: travel in white, speed coloured by the damping ratio,
// and the legend at the box's top-right corner.
static void draw_suspension_graph(float x, float y, int travel_ring, int speed_ring, int damping_ring,
                                  float speed_scale, const char* const legend[3]) {
    // The ring is drawn from telemetry_index onward and wraps, so the entry at that index appears
    // at the left edge.
    const int start = telemetry_index >= 0 && telemetry_index < TELEMETRY_LENGTH ? telemetry_index : 0;
    glPushMatrix();
    glTranslatef(x, y, 0.0f);
    glColor4fv(WHITE);
    draw_graph_frame();
    glBegin(GL_LINE_STRIP);
    draw_graph_line(telemetry[travel_ring], nullptr, WHITE, WHITE, TELEMETRY_LENGTH, start, 1.0f);
    glEnd();
    glBegin(GL_LINE_STRIP);
    draw_graph_line(telemetry[speed_ring], telemetry[damping_ring], GREEN, RED, TELEMETRY_LENGTH, start,
                    speed_scale);
    glEnd();
    const float* colours[3] = {WHITE, GREEN, RED};
    for (int i = 0; i < 3; i++) {
        glPushMatrix();
        // The box is 2 high and split into twelve rows; the three legend lines take the first
        // three, starting at the right edge and running out beyond the box.
        glTranslatef(1.0f, 1.0f - 2.0f * (float)(i + 1) / 12.0f, 0.0f);
        glScalef(1.0f / 12.0f, 1.0f / 12.0f, 1.0f);
        draw_text_rgba(colours[i][0], colours[i][1], colours[i][2], colours[i][3], legend[i]);
        glPopMatrix();
    }
    glPopMatrix();
}

static void draw_suspension_graphs(float unit) {
    static const char* const shock_legend[3] = {" Swingarm Position", " Shock Speed (High)", " Shock Speed (Low)"};
    static const char* const fork_legend[3] = {" Fork Position", " Fork Speed (High)", " Fork Speed (Low)"};
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    glPushMatrix();
    glLoadIdentity();
    // Puts the origin at the bottom right corner of the view.
    glTranslatef(view_half_width, -view_half_height, -1.0f);
    glScalef(unit, unit, 1.0f);
    // The boxes reach 1 unit either side of their centres, so these cover -5 to -3 and -8 to -6.
    // The gap right of each holds its legend, and the tachometer takes -2 to 0. The negative speed
    // scales turn the curves over: a shock speed of 1 or a fork speed of 4 reaches the bottom
    // edge.
    draw_suspension_graph(-4.0f, 1.0f, SHOCK_TRAVEL_RING, SHOCK_SPEED_RING, SHOCK_DAMPING_RING, -1.0f, shock_legend);
    draw_suspension_graph(-7.0f, 1.0f, FORK_TRAVEL_RING, FORK_SPEED_RING, FORK_DAMPING_RING, -0.25f, fork_legend);
    glPopMatrix();
    glDisable(GL_BLEND);
}

static void draw_textured_square(float left, float bottom, float right, float top, float u0, float v0, float u1,
                                 float v1) {
    glBegin(GL_QUADS);
    // The larger v goes to the bottom corners, so v0 is the top edge of the picture part.
    glTexCoord2f(u0, v1);
    glVertex2f(left, bottom);
    glTexCoord2f(u1, v1);
    glVertex2f(right, bottom);
    glTexCoord2f(u1, v0);
    glVertex2f(right, top);
    glTexCoord2f(u0, v0);
    glVertex2f(left, top);
    glEnd();
}

static void draw_tachometer(const rider_slot* rider, float unit) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(view_half_width, -view_half_height, -1.0f);
    glScalef(unit, unit, 1.0f);
    // The dial has radius 1, so this makes it touch the right and bottom edges.
    glTranslatef(-1.0f, 1.0f, 0.0f);
    glBindTexture(GL_TEXTURE_2D, tach_texture);
    glColor4fv(WHITE);
    draw_textured_square(-1.0f, -1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f);

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    // A matrix of its own, so that the needle's rotation does not turn the gear picture drawn
    // next.
    glPushMatrix();
    // OpenGL turns counterclockwise for positive angles, while the needle angle is clockwise,
    // hence the minus.
    glRotatef(-get_needle_angle(get_engine_rpm(rider)), 0.0f, 0.0f, 1.0f);
    glColor4f(0.75f, 0.0f, 0.0f, 1.0f);
    glBegin(GL_TRIANGLES);
    glVertex2f(0.0f, 0.75f);
    glVertex2f(-0.1f, 0.25f);
    glVertex2f(0.1f, 0.25f);
    glEnd();
    glPopMatrix();

    glEnable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, shifter_texture);
    glColor4fv(WHITE);
    int column, row;
    get_gear_cell(get_rider_gear(rider), &column, &row);
    const float third = 1.0f / 3.0f;
    draw_textured_square(-third, -third, third, third, column * third, row * third, (column + 1) * third,
                         (row + 1) * third);
    glPopMatrix();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
}

static void draw_rider_name(int slot) {
    static const int NAME_ROWS = 30;
    // Must return before the layout is begun, as begin_overlay_layout and end_layout go together.
    if (rider_slot_kinds[slot] != HISTORY_RIDER || !rider_names[slot]) return;
    begin_overlay_layout(NAME_ROWS);
    glTranslatef(0.0f, -(float)(NAME_ROWS - 2), 0.0f);
    draw_text_shadowed_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, NAME_ROWS * view_half_width / view_half_height,
                                rider_names[slot]);
    end_layout();
}

static void draw_lean_indicator(const rider_slot* rider, float unit) {
    dBodyID frame = rider->bodies[FRAME_BODY];
    // The lean is measured against the ground, so both a bike frame and a loaded terrain are
    // needed.
    if (!frame || terrain_ptr->grid_size <= 0) return;
    const dReal* p = dBodyGetPosition(frame);
    const dReal* r = dBodyGetRotation(frame);   // rows of 4, body to world
    float n[3];
    get_terrain_normal(terrain_ptr, (float)p[0], (float)p[2], n);
    // The ground normal along the bike's own first and second axes, the columns of the rotation.
    // If the second axis lies along the normal, x is 0 and so is the lean, even on a banked slope.
    // The part along the third axis is left out, so pitch alone does not count as lean.
    const float x = (float)(r[0] * n[0] + r[4] * n[1] + r[8] * n[2]);
    const float y = (float)(r[1] * n[0] + r[5] * n[1] + r[9] * n[2]);
    float start, end;
    const int red = get_lean_arc(atan2f(x, y), &start, &end);
    const float shade = red ? 1.0f : 0.0f;
    // Alpha goes from 0 at the inner edge to 0.25 at the outer, so the band fades toward the
    // centre. It is black normally and red past the warning angle.
    const float inner[4] = {shade, 0.0f, 0.0f, 0.0f};
    const float outer[4] = {shade, 0.0f, 0.0f, 0.25f};
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glScalef(4.0f * unit, 4.0f * unit, 1.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    draw_arc_band(start, end, 0.5f, 1.0f, inner, outer);
    glDisable(GL_BLEND);
    glPopMatrix();
}

// A square of half-size h round the map position (x, z).
static void draw_map_square(float x, float z, float h) {
    glBegin(GL_QUADS);
    glVertex3f(x - h, 0.0f, z - h);
    glVertex3f(x - h, 0.0f, z + h);
    glVertex3f(x + h, 0.0f, z + h);
    glVertex3f(x + h, 0.0f, z - h);
    glEnd();
}

// Gives the position as a fraction of the terrain's extent, the units of the map square. x and z
// are written only when it returns 1.
static int get_map_position(int slot, float* x, float* z) {
    const rider_slot* rider = get_rider_slot(slot);
    if (!rider || !rider->bodies[FRAME_BODY] || rider_hidden(slot) || terrain_ptr->extent <= 0.0f) return 0;
    const dReal* p = dBodyGetPosition(rider->bodies[FRAME_BODY]);
    *x = (float)p[0] / terrain_ptr->extent;
    *z = (float)p[2] / terrain_ptr->extent;
    return 1;
}

// The viewed rider's arrow: a black outline under a red one, the point
// along the bike's forward direction on the ground.
static void draw_map_arrow(const rider_slot* rider, float x, float z) {
    const dReal* r = dBodyGetRotation(rider->bodies[FRAME_BODY]);
    float fx = (float)r[2], fz = (float)r[10];
    const float length = sqrtf(fx * fx + fz * fz);
    // A bike standing exactly on end has no direction on the ground, and dividing by 0 would spoil
    // the matrix.
    if (length <= 0.0f) return;
    fx /= length;
    fz /= length;
    // The arrow's frame: its z is the bike's, so that the point (toward -z)
    // runs the way the bike faces.
    const float matrix[16] = {fz, 0.0f, -fx, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, fx, 0.0f, fz, 0.0f, x, 0.0f, z, 1.0f};
    // Dividing by map_scale cancels the scaling of the map, so the arrow keeps its size on screen.
    const float u = ARROW_SIZE / map_scale, k = ARROW_BORDER / map_scale;
    glPushMatrix();
    glMultMatrixf(matrix);
    glBegin(GL_TRIANGLES);
    // The larger black layer has to come first: without depth testing, the red one then covers all
    // but its border.
    for (int layer = 0; layer < 2; layer++) {
        const float b = layer == 0 ? k : 0.0f;
        if (layer == 0)
            glColor3f(0.0f, 0.0f, 0.0f);
        else
            glColor3f(1.0f, 0.0f, 0.0f);
        glVertex3f(0.0f, 0.0f, -(u + b));
        glVertex3f(-(u + b), 0.0f, u + b);
        glVertex3f(u + b, 0.0f, u + b);
        // The second triangle shares the tip but is half as wide at its base and reaches twice as
        // far back, forming the tail.
        glVertex3f(0.0f, 0.0f, -(u + b));
        glVertex3f(-(u / 2 + b), 0.0f, 2 * u + b);
        glVertex3f(u / 2 + b, 0.0f, 2 * u + b);
    }
    glEnd();
    glPopMatrix();
}

static void draw_track_map(int slot) {
    if (!track.map_texture || map_scale <= 0.0f) return;
    const float scale = MAP_UNIT * view_half_height * map_scale;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(view_half_width, view_half_height, -1.0f);
    glScalef(scale, scale, scale);
    // Moves the map left by its own width so that it ends at the right edge. The rotation then
    // turns map z into screen down, so the square hangs from the top right corner.
    glTranslatef(-1.0f, 0.0f, 0.0f);
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, track.map_texture);
    glColor4fv(WHITE);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(0.0f, 0.0f, 0.0f);
    glTexCoord2f(0.0f, 1.0f);
    glVertex3f(0.0f, 0.0f, 1.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex3f(1.0f, 0.0f, 1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex3f(1.0f, 0.0f, 0.0f);
    glEnd();
    // The markers carry no texture coordinates and would otherwise be tinted by the map picture.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);

    float x, z;
    glColor3f(0.0f, 0.0f, 0.0f);
    // Black squares first for the slots that can be shown; the coloured ones of half the size then
    // leave them as a border. A rider who is not in the running order stays plain black.
    for (int s = 0; s < RIDER_SLOT_COUNT; s++)
        if (get_map_position(s, &x, &z)) draw_map_square(x, z, MARKER_SIZE / map_scale);
    // Runs from last to first so that the leader's square ends up on top where riders overlap.
    for (int i = running_count - 1; i >= 0; i--) {
        const int s = running_order[i].slot;
        if (!get_map_position(s, &x, &z)) continue;
        // Tested before the leader, so a leader who has finished turns grey instead of green.
        if (rider_finished(get_rider_slot(s)))
            glColor3f(0.25f, 0.25f, 0.25f);
        else if (i == 0)
            glColor3f(0.0f, 1.0f, 0.0f);
        else
            glColor3f(1.0f, 1.0f, 1.0f);
        draw_map_square(x, z, MARKER_SIZE / 2 / map_scale);
    }
    const rider_slot* viewed = get_rider_slot(slot);
    if (viewed && viewed->bodies[FRAME_BODY]) {
        const dReal* p = dBodyGetPosition(viewed->bodies[FRAME_BODY]);
        // Checked here because this path does not go through get_map_position; the arrow is
        // therefore drawn even for a hidden rider.
        if (terrain_ptr->extent > 0.0f)
            draw_map_arrow(viewed, (float)p[0] / terrain_ptr->extent, (float)p[2] / terrain_ptr->extent);
    }
    glPopMatrix();
}

static void draw_start_text(void) {
    const float seconds = (float)(race_state.current_tic * seconds_per_tic);
    // Counts from tic 0; afterwards the text would be fully transparent anyway.
    if (seconds >= START_TEXT_SECONDS) return;
    char title[START_TEXT_SIZE], length[START_TEXT_SIZE];
    format_start_text(title, length, START_TEXT_SIZE);
    const float alpha = get_start_text_alpha(seconds);
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glScalef(0.1f, 0.1f, 1.0f);
    draw_text_shadowed_centered(1.0f, 1.0f, 1.0f, alpha, -10.0f, 10.0f, title);
    if (length[0]) {
        glTranslatef(0.0f, -1.0f, 0.0f);
        draw_text_shadowed_centered(1.0f, 1.0f, 1.0f, alpha, -10.0f, 10.0f, length);
    }
    glPopMatrix();
}

// Depth testing and lighting are left off on return, so the caller must switch them on again for a
// 3D scene. Without a rider in the slot only the map and the start text are drawn.
void draw_hud(int slot) {
    const float unit = TACH_UNIT * view_half_height;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    const rider_slot* rider = get_rider_slot(slot);
    if (rider) {
        if (suspension_graph_on) draw_suspension_graphs(unit);
        draw_tachometer(rider, unit);
        // The board gets a cleared matrix, and the caller's is put back afterwards.
        glPushMatrix();
        glLoadIdentity();
        draw_race_board(slot);
        glPopMatrix();
        draw_rider_name(slot);
        // With no setting registered the indicator is shown; otherwise only choice 1 shows it.
        if (!lean_indicator_setting || lean_indicator_setting->selected == 1) draw_lean_indicator(rider, unit);
    }
    draw_track_map(slot);
    draw_start_text();
}
