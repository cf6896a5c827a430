// The editor's map: the track from straight above in an orthographic
// projection, the current mode's overlays, then the side panel.
//
// World x runs to the right and world z downwards; the window's height
// shows extent / 2^Zoom feet, centred on the view centre.
#include "editor/editor.h"

#include "editor/gradients.h"
#include "render/view.h"
#include "track/ground_textures.h"
#include "track/terrain.h"
#include "track/terrain_lod.h"

#include <GL/gl.h>
#include <math.h>

static const int   GROUND_TEXTURE_PASSES = 8;   // ground texture updates per editor frame
static const int   CIRCLE_SEGMENTS = 64;
static const float PI = 3.14159265358979f;

static void draw_circle(float x, float z, float radius) {
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < CIRCLE_SEGMENTS; i++) {
        float a = (float)i * 2.0f * PI / CIRCLE_SEGMENTS;
        glVertex3f(x + radius * sinf(a), 0.0f, z + radius * cosf(a));
    }
    glEnd();
}

static void draw_flat_ring(float x, float z, float radius, float width) {
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i <= CIRCLE_SEGMENTS; i++) {
        float a = (float)i * PI / 32.0f;
        glVertex3f(x + (radius - width * 0.5f) * sinf(a), 0.0f, z + (radius - width * 0.5f) * cosf(a));
        glVertex3f(x + (radius + width * 0.5f) * sinf(a), 0.0f, z + (radius + width * 0.5f) * cosf(a));
    }
    glEnd();
}

// A handle as the map draws every selectable point: a wide outline under a
// narrower fill.
static void draw_ring_handle(float x, float z, int selected, float alpha) {
    float hs = get_editor_handle_size();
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
    if (a[0] < 0.0f) {
        draw_circle(m[0], m[1], radius);
        return;
    }
    float angle = atan2f(a[0] - m[0], a[1] - m[1]);
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i <= 32; i++) {
        float t = angle + PI * 0.5f + (float)i * PI / 32.0f;
        glVertex3f(m[0] + radius * sinf(t), 0.0f, m[1] + radius * cosf(t));
    }
    for (int i = 0; i <= 32; i++) {
        float t = angle - PI * 0.5f + (float)i * PI / 32.0f;
        glVertex3f(a[0] + radius * sinf(t), 0.0f, a[1] + radius * cosf(t));
    }
    glEnd();
}

static void draw_brush_outline(const float m[2]) {
    float units = get_editor_units_per_pixel();
    float radius = (float)editor_tools.radius.value * units;
    glColor4f(1, 1, 1, 1);
    if (editor_tools.focus.value > 0) draw_brush_loop(m, radius * (float)editor_tools.focus.value);
    draw_brush_loop(m, radius);
}

static void draw_snap_cell(const float m[2]) {
    float c = editor_state.edited_terrain->spacing;
    while (c < get_brush_amount()) c *= 2.0f;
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
    float alpha = selected && editor_state.editor_mode == GRADIENT_PLACEMENT_MODE ? 1.0f : 0.25f;
    float hs = get_editor_handle_size();
    glColor4f(1, 1, 1, alpha);
    glBegin(GL_LINES);
    glVertex3f(g->start[0], 0, g->start[1]);
    glVertex3f(g->end[0], 0, g->end[1]);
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
    float radius = sqrtf(dx * dx + dz * dz);
    const gradient_point* p = (const gradient_point*)get_vector_item(&g->points, editor_state.selected_point);
    if (editor_state.editor_mode == GRADIENT_EDIT_MODE && p) radius = p->distance;
    glColor4f(1, 1, 1, 0.25f);
    draw_circle(g->start[0], g->start[1], radius);
}

// The selected gradient's profile laid over the map from its start:
// distance to the right, height upwards.
static void draw_profile_plot(void) {
    const gradient* g = get_selected_gradient();
    int n = get_profile_point_count(g);
    if (n == 0) return;
    const gradient_point* points = (const gradient_point*)g->points.items;
    float first = points[0].distance, last = points[n - 1].distance;
    glPushMatrix();
    glTranslatef(g->start[0], 0, g->start[1]);
    glColor4f(1, 1, 1, 0.25f);
    glBegin(GL_QUADS);
    glVertex3f(first, 0, -100);
    glVertex3f(last, 0, -100);
    glVertex3f(last, 0, 0);
    glVertex3f(first, 0, 0);
    glEnd();
    glColor4f(0, 0, 0, 0.25f);
    glBegin(GL_LINES);
    for (int h = 0; h <= 100; h += 10) {
        glVertex3f(first, 0, (float)-h);
        glVertex3f(last, 0, (float)-h);
    }
    for (float d = first; d <= last; d += 10.0f) {
        glVertex3f(d, 0, 0);
        glVertex3f(d, 0, -100);
    }
    glEnd();
    glColor4f(0, 0, 0, 1);
    glBegin(GL_LINE_STRIP);
    glVertex3f(first, 0, 0);
    for (int i = 0; i < n; i++) {
        const unsigned char* type = (const unsigned char*)get_vector_item(&g->segment_types, i);
        if (*type == CURVE_SEGMENT && i + 1 < n) {
            float length = points[i + 1].distance - points[i].distance;
            for (float d = points[i].distance; d < points[i + 1].distance; d += 0.25f)
                glVertex3f(d, 0, -eval_profile_curve(g, i, length > 0 ? (d - points[i].distance) / length : 0));
        } else {
            glVertex3f(points[i].distance, 0, -points[i].height);
        }
    }
    glVertex3f(last, 0, 0);
    glEnd();
    for (int i = 0; i < n; i++)
        draw_ring_handle(points[i].distance, -points[i].height, i == editor_state.selected_point, 1.0f);
    glPopMatrix();
}

static void draw_mode_overlays(const float m[2]) {
    const int mode = editor_state.editor_mode;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (mode == SNAP_MODE) {
        draw_snap_cell(m);
    } else if (mode == GRADIENT_PLACEMENT_MODE || mode == GRADIENT_EDIT_MODE) {
        for (int i = 0; i < editor_state.gradients.count; i++) draw_gradient_overlay(i);
        if (mode == GRADIENT_EDIT_MODE) draw_profile_plot();
    } else if (mode <= RADIAL_ADD_MODE || mode == TILEMAP_MODE) {
        if (mode >= LINEAR_PAINT_MODE)
            for (int i = 0; i < editor_state.gradients.count; i++) draw_gradient_overlay(i);
        draw_brush_outline(m);
    }
    glDisable(GL_BLEND);
}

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

    glViewport(0, 0, editor_state.window_size[0], editor_state.window_size[1]);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-view_half_width, view_half_width, -view_half_height, view_half_height, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glRotatef(90, 1, 0, 0);
    glTranslatef(0, -1, 0);
    float scale = 2.0f * (float)exp2(editor_tools.zoom.value) * view_half_height / t->extent;
    glScalef(scale, scale, scale);
    glTranslatef(-editor_state.view_centre[0], 0, -editor_state.view_centre[1]);
    draw_terrain(t);
    glDepthFunc(GL_ALWAYS);
    draw_mode_overlays(m);
    draw_editor_panel();
}
