// The editor's map: the track from straight above in an orthographic
// projection, the current mode's overlays, then the side panel.
//
// World x runs to the right and world z downwards; the window's height
// shows extent / 2^Zoom feet, centred on the view centre.
#include "editor/editor.h"
#include "core/math_helpers.h"

#include "core/start_options.h"
#include "editor/gradients.h"
#include "editor/object_editing.h"
#include "gfx/font.h"
#include "gfx/model_draw.h"
#include "gfx/shader_programs.h"
#include "render/scene.h"
#include "render/statues.h"
#include "render/ui_layout.h"
#include "render/view.h"
#include "track/collision_shape.h"
#include "track/ground_compose.h"
#include "track/track.h"
#include "track/ground_textures.h"
#include "track/terrain.h"
#include "track/terrain_lod.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>

static const int   GROUND_TEXTURE_PASSES = 8;   // ground texture updates per editor frame
static const int   CIRCLE_SEGMENTS = 64;

// Points start at +z and turn towards +x. GL_LINE_LOOP joins the last to the first, so the loop
// stops one short of a full turn. The colour is whatever the caller has set.
static void draw_circle(float x, float z, float radius) {
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < CIRCLE_SEGMENTS; i++) {
        float a = (float)i * 2.0f * PI_F / CIRCLE_SEGMENTS;
        glVertex3f(x + radius * sinf(a), 0.0f, z + radius * cosf(a));
    }
    glEnd();
}

// The band straddles the radius, half its width on either side. A quad strip does not close
// itself, so the loop runs to i = CIRCLE_SEGMENTS inclusive and repeats the first pair of points.
static void draw_flat_ring(float x, float z, float radius, float width) {
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= CIRCLE_SEGMENTS; i++) {
        // PI / 32 is one 64th of a turn, so this step fits CIRCLE_SEGMENTS = 64 and has to change
        // along with it.
        float a = (float)i * PI_F / 32.0f;
        glVertex3f(x + (radius - width * 0.5f) * sinf(a), 0.0f, z + (radius - width * 0.5f) * cosf(a));
        glVertex3f(x + (radius + width * 0.5f) * sinf(a), 0.0f, z + (radius + width * 0.5f) * cosf(a));
    }
    glEnd();
}

// A handle as the map draws every selectable point: a wide outline under a
// narrower fill.
static void draw_ring_handle(float x, float z, int selected, float alpha) {
    float hs = get_editor_handle_size();
    // A selected handle is white inside black, any other black inside grey. The outline band spans
    // 0.3125 to 0.6875 handle sizes and the fill 0.375 to 0.625, which leaves a rim of 0.0625 on
    // both edges. The fill has to be drawn second to lie on top.
    float outline = selected ? 0.0f : 0.5f, fill = selected ? 1.0f : 0.0f;
    glColor4f(outline, outline, outline, alpha);
    draw_flat_ring(x, z, 0.5f * hs, 0.375f * hs);
    glColor4f(fill, fill, fill, alpha);
    draw_flat_ring(x, z, 0.5f * hs, 0.25f * hs);
}

// Around one radius: a circle without an anchor, else the capsule of the
// stroke from the anchor to the mouse.
static void draw_brush_loop(const float m[2], float radius) {
    const float* a = editor_state.line_anchor;
    // A negative x in line_anchor means that no stroke has been anchored.
    if (a[0] < 0.0f) {
        draw_circle(m[0], m[1], radius);
        return;
    }
    // The heading from the mouse to the anchor, measured from +z towards +x to match the sin for x
    // and cos for z below.
    float angle = atan2f(a[0] - m[0], a[1] - m[1]);
    glBegin(GL_LINE_LOOP);
    // The half circle round the mouse that faces away from the anchor, from 90 to 270 degrees past
    // the heading.
    for (int i = 0; i <= 32; i++) {
        float t = angle + PI_F * 0.5f + (float)i * PI_F / 32.0f;
        glVertex3f(m[0] + radius * sinf(t), 0.0f, m[1] + radius * cosf(t));
    }
    // The half circle round the anchor that faces away from the mouse. It starts at the same
    // offset from its centre as the first one ended, so the loop's two joining lines run parallel
    // at the brush's width. With the mouse right on the anchor the two halves make one full
    // circle.
    for (int i = 0; i <= 32; i++) {
        float t = angle - PI_F * 0.5f + (float)i * PI_F / 32.0f;
        glVertex3f(a[0] + radius * sinf(t), 0.0f, a[1] + radius * cosf(t));
    }
    glEnd();
}

static void draw_brush_outline(const float m[2]) {
    // The radius setting counts window pixels, so the brush keeps its size on screen at any zoom
    // while its reach in feet changes.
    float units = get_editor_units_per_pixel();
    float radius = (float)editor_tools.radius.value * units;
    glColor4f(1, 1, 1, 1);
    // A focus above 0 adds a second loop at that multiple of the radius: a radius of 20 ft with a
    // focus of 2 gives loops at 40 ft and 20 ft.
    if (editor_tools.focus.value > 0) draw_brush_loop(m, radius * (float)editor_tools.focus.value);
    draw_brush_loop(m, radius);
}

static void draw_snap_cell(const float m[2]) {
    // The cell is the grid spacing doubled until it is no smaller than the brush amount: spacing 1
    // and amount 5 give 1, 2, 4, 8. The spacing must be above 0, or doubling gets nowhere.
    float c = editor_state.edited_terrain->spacing;
    while (c < get_brush_amount()) c *= 2.0f;
    // Rounding down, for negative positions too, picks the cell that holds the mouse: with c = 8,
    // a mouse at x = 13 gives the cell from 8 to 16.
    float x0 = floorf(m[0] / c) * c, z0 = floorf(m[1] / c) * c;
    glColor4f(1, 1, 1, 1);
    glBegin(GL_LINE_LOOP);
    glVertex3f(x0, 0, z0);
    glVertex3f(x0, 0, z0 + c);
    glVertex3f(x0 + c, 0, z0 + c);
    glVertex3f(x0 + c, 0, z0);
    glEnd();
}

static void draw_gradient_overlay(int index) {
    const gradient* g = (const gradient*)get_vector_item(&editor_state.gradients, index);
    if (!g) return;
    int selected = index == editor_state.selected_gradient;
    // Full strength is kept for the selected gradient while it is being placed. In the other modes
    // even that one is faint, so it does not hide the ground or the profile plot.
    float alpha = selected && editor_state.editor_mode == GRADIENT_PLACEMENT_MODE ? 1.0f : 0.25f;
    float hs = get_editor_handle_size();
    glColor4f(1, 1, 1, alpha);
    glBegin(GL_LINES);
    glVertex3f(g->start[0], 0, g->start[1]);
    glVertex3f(g->end[0], 0, g->end[1]);
    // A cross through the start, two handle sizes each way, tells it from the end, whose ring is
    // otherwise the same.
    glVertex3f(g->start[0] - 2 * hs, 0, g->start[1]);
    glVertex3f(g->start[0] + 2 * hs, 0, g->start[1]);
    glVertex3f(g->start[0], 0, g->start[1] - 2 * hs);
    glVertex3f(g->start[0], 0, g->start[1] + 2 * hs);
    glEnd();
    glColor4f(0, 0, 0, alpha);
    draw_flat_ring(g->start[0], g->start[1], 0.5f * hs, 0.375f * hs);
    draw_flat_ring(g->end[0], g->end[1], 0.5f * hs, 0.375f * hs);
    glColor4f(1, 1, 1, alpha);
    draw_flat_ring(g->start[0], g->start[1], 0.5f * hs, 0.25f * hs);
    draw_flat_ring(g->end[0], g->end[1], 0.5f * hs, 0.25f * hs);
    if (!selected) return;
    float dx = g->end[0] - g->start[0], dz = g->end[1] - g->start[1];
    // The circle shows how far the gradient reaches from its start. While the profile is edited it
    // moves to the selected point's distance, which is where a radial gradient takes on that
    // point's height ahead of the start.
    float radius = sqrtf(dx * dx + dz * dz);
    const gradient_point* p = (const gradient_point*)get_vector_item(&g->points, editor_state.selected_point);
    if (editor_state.editor_mode == GRADIENT_EDIT_MODE && p) radius = p->distance;
    glColor4f(1, 1, 1, 0.25f);
    draw_circle(g->start[0], g->start[1], radius);
}

// The distances of the profile plot that lie across the window, as
// offsets from the gradient's start. Drawing loops run only over these: a
// hand-made "edinfo" may hold distances no loop could count through.
struct plot_range {
    float low, high;
};

// Turns the window's left and right edges into distances from the start and clips them to the
// profile. With the start at x = 100, a window from 80 to 130 and a profile of 0 to 50, the result
// is 0 to 30. A profile wholly outside the window comes back with low above high, which the caller
// must test.
static plot_range get_visible_plot_range(float start_x, float first, float last) {
    float left[2], right[2];
    editor_pixel_to_world(0, 0, left);
    editor_pixel_to_world(window_width, 0, right);
    plot_range r = {left[0] - start_x, right[0] - start_x};
    if (r.low < first) r.low = first;
    if (r.high > last) r.high = last;
    return r;
}

// The multiples of `step` counted from `from` that lie within the shown
// range low .. high: the first one's count and how many follow it (-1 when
// none lies there). The counts stay as small as the window is wide,
// however far `from` lies from it.
struct step_run {
    double first;   // steps from `from` to the first multiple shown
    int    more;    // multiples shown after the first; -1 none shown
};

// For from = 0, low = 7, high = 20 and step = 2.5, first is ceil(2.8) = 3, so the run starts at
// 7.5, and more is floor(12.5 / 2.5) = 5, which ends it at 20. The work is done in double because
// first can be too large for an int or for a float's precision.
static step_run find_steps_shown(float from, float low, float high, float step) {
    step_run r;
    r.first = low > from ? ceil(((double)low - from) / step) : 0.0;
    const double start = from + r.first * step;
    r.more = high < start ? -1 : (int)floor((high - start) / step);
    return r;
}

// Lines across the profile's panel every `step` of height (0 to 100) and
// of distance from its first point on, in black of the given alpha.
static void draw_profile_grid(float first, float last, plot_range shown, float step, float alpha) {
    glColor4f(0, 0, 0, alpha);
    glBegin(GL_LINES);
    // Heights are drawn at negative z, since z grows downwards on the map. A step of 10 gives 11
    // lines and one of 2.5 gives 41.
    for (int k = 0; k * step <= 100.0f; k++) {
        glVertex3f(shown.low, 0, -k * step);
        glVertex3f(shown.high, 0, -k * step);
    }
    const step_run lines = find_steps_shown(first, shown.low, last < shown.high ? last : shown.high, step);
    for (int k = 0; k <= lines.more; k++) {
        // Each distance is worked out afresh from its count, so rounding errors do not add up from
        // line to line.
        const float d = (float)(first + (lines.first + k) * step);
        glVertex3f(d, 0, 0);
        glVertex3f(d, 0, -100);
    }
    glEnd();
}

static const float CURVE_SAMPLE_STEP = 0.25f;   // ft of distance between the drawn samples of a curve

// The selected gradient's profile laid over the map from its start:
// distance to the right, height upwards.
static void draw_profile_plot(void) {
    const gradient* g = get_selected_gradient();
    // The count is 0 for a null gradient as well, so this test also covers having none selected,
    // before g is read below.
    int n = get_profile_point_count(g);
    if (n == 0) return;
    const gradient_point* points = (const gradient_point*)g->points.items;
    float first = points[0].distance, last = points[n - 1].distance;
    const plot_range shown = get_visible_plot_range(g->start[0], first, last);
    // From here on x is a distance along the profile and z is minus the height. The plot runs to
    // the right whichever way the gradient itself points.
    glPushMatrix();
    glTranslatef(g->start[0], 0, g->start[1]);
    glColor4f(1, 1, 1, 0.25f);
    glBegin(GL_QUADS);
    glVertex3f(first, 0, -100);
    glVertex3f(last, 0, -100);
    glVertex3f(last, 0, 0);
    glVertex3f(first, 0, 0);
    glEnd();
    // Low above high means that no part of the profile lies across the window, so there are no
    // grid lines to draw.
    if (shown.low <= shown.high) {
        draw_profile_grid(first, last, shown, 10.0f, 0.25f);
        // Every fourth line of the fine grid falls on one of the coarse grid, which makes the tens
        // stand out further.
        draw_profile_grid(first, last, shown, 2.5f, 0.0625f);
    }
    glColor4f(0, 0, 0, 1);
    glBegin(GL_LINE_STRIP);
    // The strip rises from the base line at the first point and drops back to it after the last,
    // so the profile is outlined as a closed shape together with the panel's lower edge.
    glVertex3f(first, 0, 0);
    for (int i = 0; i < n; i++) {
        const unsigned char* type = (const unsigned char*)get_vector_item(&g->segment_types, i);
        // The last point has no segment after it, so whatever its type says it gets a single
        // vertex.
        if (*type == CURVE_SEGMENT && i + 1 < n) {
            // Samples every quarter foot from the point on, of the part of
            // the segment that lies across the window.
            const float from = points[i].distance, to = points[i + 1].distance, length = to - from;
            // Samples are limited to the part of this segment inside the window. If none of it
            // shows, find_steps_shown gives -1 and the loop below is skipped.
            const float low = shown.low > from ? shown.low : from, high = shown.high < to ? shown.high : to;
            const step_run samples = find_steps_shown(from, low, high, CURVE_SAMPLE_STEP);
            // The segment's own first point is drawn even when it lies outside the window, which
            // keeps the strip joined from segment to segment.
            glVertex3f(from, 0, -points[i].height);
            for (int k = 0; k <= samples.more; k++) {
                const float d = (float)(from + (samples.first + k) * CURVE_SAMPLE_STEP);
                // The segment's end is left to the next pass of the outer loop, which draws that
                // point at its exact height.
                if (d >= to) break;
                glVertex3f(d, 0, -eval_profile_curve(g, i, length > 0 ? (d - from) / length : 0));
            }
        } else {
            glVertex3f(points[i].distance, 0, -points[i].height);
        }
    }
    glVertex3f(last, 0, 0);
    glEnd();
    // Handles come after the curve so that they lie over it. They use the same mapping that
    // edit_gradient_point applies when it looks for a point under the mouse.
    for (int i = 0; i < n; i++)
        draw_ring_handle(points[i].distance, -points[i].height, i == editor_state.selected_point, 1.0f);
    glPopMatrix();
}

// A statue-style arrow in its own frame: rings at (0, 0) and (0, -length)
// joined by a shaft with two barbs at the far end.
static void draw_gate_arrow(float r, float length, float w) {
    draw_flat_ring(0, 0, r, w);
    draw_flat_ring(0, -length, r, w);
    // The barbs run at 45 degrees, because both their reach sideways and their run back are a
    // quarter of the length. For r = 0.5 and length = 4 they go from (0, -3.5) to (1, -2.5) and
    // (-1, -2.5). An offset of w / sqrt 2 along the axes makes a slanting stroke exactly w wide
    // with a square end.
    const float k = w / sqrtf(2.0f), tip = r - length, barb_z = r - 0.75f * length, barb_x = 0.25f * length;
    glBegin(GL_QUADS);
    glVertex3f(-w * 0.5f, 0, -r);
    // The shaft spans only the gap between the two rings, from -r to the near edge of the far
    // ring, so both rings stay open.
    glVertex3f(w * 0.5f, 0, -r);
    glVertex3f(w * 0.5f, 0, tip);
    glVertex3f(-w * 0.5f, 0, tip);
    for (float side = -1.0f; side <= 1.0f; side += 2.0f) {
        glVertex3f(0, 0, tip - k);
        glVertex3f(0, 0, tip + k);
        glVertex3f(side * barb_x, 0, barb_z + k);
        glVertex3f(side * (barb_x + k), 0, barb_z);
    }
    glEnd();
}

// An arrow marker at (x, z) turned by the heading, scaled by the handle size.
static void draw_arrow_marker(float x, float z, float angle, float outline, float fill) {
    glPushMatrix();
    glTranslatef(x, 0, z);
    // The angle is in radians and OpenGL wants degrees. At angle 0 the arrow points to -z, up the
    // map.
    glRotatef(angle * 57.2957795f, 0, 1, 0);
    float hs = get_editor_handle_size();
    // The scale is applied to the vertices before the turn and the move, so draw_gate_arrow works
    // in handle sizes: the arrow is 4 handles long at any zoom.
    glScalef(hs, hs, hs);
    glColor4f(outline, outline, outline, 1);
    draw_gate_arrow(0.5f, 4.0f, 0.375f);
    glColor4f(fill, fill, fill, 1);
    draw_gate_arrow(0.5f, 4.0f, 0.25f);
    glPopMatrix();
}

static void draw_timing_gates(void) {
    const int n = get_edited_gate_count();
    for (int i = 0; i < n; i++) {
        const checkpoint& c = track.checkpoints[i];
        const float* p = c.position;
        float a = atan2f(c.direction[0], c.direction[2]);
        float grey = i == editor_state.selected_gate ? 1.0f : 0.0f;
        glColor4f(grey, grey, grey, 1);
        glBegin(GL_LINE_STRIP);
        // A half circle on the side the gate faces, from 90 degrees before its heading to 90
        // degrees after. The extra vertex at the centre adds one radius, at the end of the sweep
        // only, so the two sides of the gate can be told apart.
        for (int k = 0; k <= 32; k++) {
            float t = a - PI_F * 0.5f + (float)k * PI_F / 32.0f;
            glVertex3f(p[0] + c.radius * sinf(t), 0, p[2] + c.radius * cosf(t));
        }
        glVertex3f(p[0], 0, p[2]);
        glEnd();
        float length = sqrtf(c.direction[0] * c.direction[0] + c.direction[2] * c.direction[2]);
        // The second handle sits on the arc, at the direction stretched to the gate's radius. The
        // height part of the direction is left out, and a direction with no length on the map puts
        // both handles on the centre.
        float scale = length > 0.0f ? c.radius / length : 0.0f;
        int selected = i == editor_state.selected_gate;
        draw_ring_handle(p[0], p[2], selected, 1.0f);
        draw_ring_handle(p[0] + c.direction[0] * scale, p[2] + c.direction[2] * scale, selected, 1.0f);
    }
    char number[16];
    // The numbers get a loop of their own so that no later gate's lines are drawn across them.
    for (int i = 0; i < n; i++) {
        const float* p = track.checkpoints[i].position;
        glPushMatrix();
        glTranslatef(p[0], 0, p[2]);
        // Text is laid out in the x-y plane. Turning it by -90 degrees about x lays it flat, with
        // its upward direction along -z, which is up on the map.
        glRotatef(-90, 1, 0, 0);
        glScalef(25, 25, 25);
        snprintf(number, sizeof number, "%d", i);
        draw_text_white(number);
        glPopMatrix();
        // Texturing goes off again after each number, because the shapes drawn next carry no
        // texture coordinates.
        glDisable(GL_TEXTURE_2D);
    }
}

// The value a colours the width circle and the inner ring, b_grey the outline beneath that ring.
static void draw_billboard_marker(const billboard* b, float a, float b_grey) {
    glColor4f(a, a, a, 1);
    draw_circle(b->x, b->z, 0.5f * b->width);
    float hs = get_editor_handle_size();
    glColor4f(b_grey, b_grey, b_grey, 1);
    draw_flat_ring(b->x, b->z, 0.5f * hs, 0.375f * hs);
    glColor4f(a, a, a, 1);
    draw_flat_ring(b->x, b->z, 0.5f * hs, 0.25f * hs);
}

static void draw_billboard_markers(void) {
    // Billboards before first_editable_billboard get no marker from this loop.
    for (int i = track.first_editable_billboard; i < track.billboards.count; i++)
        draw_billboard_marker((const billboard*)get_vector_item(&track.billboards, i), 0.0f, 0.5f);
    // The selected billboard is drawn over its own plain marker, after the others, so a neighbour
    // cannot cover it.
    if (const billboard* b = (const billboard*)get_vector_item(&track.billboards, editor_state.selected_billboard))
        draw_billboard_marker(b, 1.0f, 0.0f);
}

static void draw_statue_markers(void) {
    for (int i = 0; i < track.statues.count; i++) {
        const statue* s = (const statue*)get_vector_item(&track.statues, i);
        int selected = i == editor_state.selected_statue;
        draw_arrow_marker(s->x, s->z, s->angle, selected ? 0.0f : 0.5f, selected ? 1.0f : 0.0f);
    }
}

static const float DECAL_MARKER_REACH = 100.0f;   // ft round the cursor where decals get markers

static void draw_decal_markers(const float m[2]) {
    terrain* t = editor_state.edited_terrain;
    if (!has_decal_list(t)) return;
    const decal* current = (const decal*)get_vector_item(&t->decals, editor_state.current_decal);
    const int hide_different = editor_tools.hide_different.selected != 0;
    // The search covers a square round the mouse and yields indices into the decal list. The
    // distance test below trims the square to a circle, dropping decals in its corners.
    const vector* found = find_decals_in_rect(t, m[0] - DECAL_MARKER_REACH, m[1] - DECAL_MARKER_REACH,
                                              m[0] + DECAL_MARKER_REACH, m[1] + DECAL_MARKER_REACH);
    for (int k = 0; k < found->count; k++) {
        int i = ((const int*)found->items)[k];
        const decal* d = (const decal*)get_vector_item(&t->decals, i);
        if (!d) continue;
        float dx = d->x - m[0], dz = d->z - m[1];
        if (dx * dx + dz * dz > DECAL_MARKER_REACH * DECAL_MARKER_REACH) continue;
        // With the option on, only decals that share both image and texture with the current one
        // stay. Without a current decal there is nothing to match, so none is shown.
        if (hide_different && (!current || d->image != current->image || d->texture != current->texture)) continue;
        int selected = 0;
        // A plain search of the selection for each decal. It is run only for those that passed the
        // tests above, so its cost stays near the cursor.
        for (int j = 0; j < editor_state.decal_selection.count; j++)
            if (((const int*)editor_state.decal_selection.items)[j] == i) selected = 1;
        // The current decal is tested first, so it keeps its white fill even when it is part of
        // the selection. Other selected decals are filled grey, the rest black with a grey
        // outline.
        if (i == editor_state.current_decal)
            draw_arrow_marker(d->x, d->z, d->angle, 0.0f, 1.0f);
        else if (selected)
            draw_arrow_marker(d->x, d->z, d->angle, 0.0f, 0.5f);
        else
            draw_arrow_marker(d->x, d->z, d->angle, 0.5f, 0.0f);
    }
}

// Every statue as a black wireframe of its model, then the statues and
// objects as the scene draws them.
static void draw_statues_flat(void) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor4f(0, 0, 0, 1);
    for (int i = 0; i < track.statues.count; i++) {
        const statue* s = (const statue*)get_vector_item(&track.statues, i);
        if (!s->model) continue;
        const float (*r)[3] = s->rotation;
        // OpenGL reads matrices column by column, so each group of four holds a column of the
        // rotation, and the position comes last.
        const GLfloat matrix[16] = {r[0][0], r[1][0], r[2][0], 0, r[0][1], r[1][1], r[2][1], 0,
                                    r[0][2], r[1][2], r[2][2], 0, s->x,    s->y,    s->z,    1};
        glPushMatrix();
        glMultMatrixf(matrix);
        draw_model_wireframe(s->model);
        glPopMatrix();
    }
}

static void draw_collidable_spheres(void) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glColor4f(0, 0, 0, 1);
    for (int i = 0; i < track.statues.count; i++) {
        const statue* s = (const statue*)get_vector_item(&track.statues, i);
        if (!s->shape) continue;
        // Where a shape names a source, the spheres are read from that source. Their centres are
        // then turned and moved by the statue's own rotation and position just below.
        const collision_shape* shape = s->shape->source ? s->shape->source : s->shape;
        float c[3], radius;
        // The spheres are numbered from 0, and the loop ends at the first number for which
        // get_shape_sphere returns 0.
        for (int k = 0; get_shape_sphere(shape, k, c, &radius); k++) {
            const float (*r)[3] = s->rotation;
            float x = s->x + r[0][0] * c[0] + r[0][1] * c[1] + r[0][2] * c[2];
            float y = s->y + r[1][0] * c[0] + r[1][1] * c[1] + r[1][2] * c[2];
            float z = s->z + r[2][0] * c[0] + r[2][1] * c[1] + r[2][2] * c[2];
            glBegin(GL_LINE_LOOP);
            // A level circle at the height of the centre: seen from straight above, it is the
            // sphere's full outline.
            for (int j = 0; j < CIRCLE_SEGMENTS; j++) {
                float a = (float)j * 2.0f * PI_F / CIRCLE_SEGMENTS;
                glVertex3f(x + radius * sinf(a), y, z + radius * cosf(a));
            }
            glEnd();
        }
    }
}

static void draw_objects(const float m[2]) {
    set_scene_lights();
    // Objects hide one another by depth here, unlike the terrain and the overlays, which are drawn
    // with GL_ALWAYS and simply cover what came before.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Fragments with an alpha below 0.75 are dropped whole, so they leave no depth behind to block
    // objects drawn later.
    glAlphaFunc(GL_GEQUAL, 0.75f);
    draw_statues_flat();
    // The point under the mouse, at height 0, stands in for the camera position.
    const float camera[3] = {m[0], 0.0f, m[1]};
    draw_track_objects(camera);
    glDisable(GL_LIGHTING);
    if (editor_state.editor_mode == STATUES_MODE && editor_tools.show_collidable.selected) draw_collidable_spheres();
    glDisable(GL_ALPHA_TEST);
    glDepthFunc(GL_ALWAYS);
}

static void draw_mode_overlays(const float m[2]) {
    const int mode = editor_state.editor_mode;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    // The overlays lie flat on the map and are wound either way: the
    // scene's face culling would drop half of them (one barb of every
    // arrow, the profile's panel).
    glDisable(GL_CULL_FACE);
    // Blending is what makes the alpha values of the handles, grids and panels take effect.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (mode == SNAP_MODE) {
        draw_snap_cell(m);
    } else if (mode == GRADIENT_PLACEMENT_MODE || mode == GRADIENT_EDIT_MODE) {
        for (int i = 0; i < editor_state.gradients.count; i++) draw_gradient_overlay(i);
        // The plot follows every gradient's lines and rings, so it lies on top of them.
        if (mode == GRADIENT_EDIT_MODE) draw_profile_plot();
    } else if (mode == TIMING_GATE_MODE) {
        draw_timing_gates();
    } else if (mode == BILLBOARDS_MODE) {
        draw_billboard_markers();
    } else if (mode == STATUES_MODE) {
        draw_statue_markers();
    } else if (mode == DECALS_MODE) {
        draw_decal_markers(m);
    } else if (mode <= RADIAL_ADD_MODE || mode == TILEMAP_MODE) {
        // These tests rely on the numeric order of the mode constants. Modes up to RADIAL_ADD_MODE
        // that no branch above has taken show the brush, and those from LINEAR_PAINT_MODE on show
        // the gradients as well. A new mode has to be placed in the enum with that in mind.
        if (mode >= LINEAR_PAINT_MODE && mode <= RADIAL_ADD_MODE)
            for (int i = 0; i < editor_state.gradients.count; i++) draw_gradient_overlay(i);
        draw_brush_outline(m);
    }
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
}

// Draws one frame. The order counts: the terrain view point is set before the textures are
// updated, and then ground, objects, overlays and panel are laid over one another.
void draw_editor(void) {
    terrain* t = editor_state.edited_terrain;
    if (!t || !t->heights) return;
    float m[2];
    get_editor_mouse_world(m);
    // Terrain detail follows the cursor.
    t->view_point[0] = m[0];
    t->view_point[1] = 0.0f;
    t->view_point[2] = m[1];
    t->view_direction[0] = t->view_direction[1] = t->view_direction[2] = 0.0f;
    for (int i = 0; i < GROUND_TEXTURE_PASSES; i++) update_ground_textures(t);

    glViewport(0, 0, window_width, window_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-view_half_width, view_half_width, -view_half_height, view_half_height, -1000, 1000);
    if (options.use_shader_programs) {
        static const float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        set_shader_envmat(IDENTITY);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    // The terrain is drawn whatever the depth buffer holds but still writes its depth, which
    // draw_objects then tests against.
    glDepthFunc(GL_ALWAYS);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // After this turn world z runs down the screen and height points at the viewer.
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    // The projection is 2 * view_half_height high, and this scale fits extent / 2^Zoom feet into
    // it. With a half height of 1, an extent of 1024 and a zoom of 1 it is 4 / 1024, so the
    // window's height of 2 shows 512 ft.
    float scale = 2.0f * (float)exp2(editor_tools.zoom.value) * view_half_height / t->extent;
    glScalef(scale, scale, scale);
    // Written last, so it is applied to the vertices first: the view centre moves to the origin
    // and the zoom then works about it.
    glTranslatef(-editor_state.view_centre[0], 0, -editor_state.view_centre[1]);
    draw_terrain(t);
    draw_objects(m);
    glDepthFunc(GL_ALWAYS);
    draw_mode_overlays(m);
    draw_editor_panel();
}
