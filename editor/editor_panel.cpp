// The side panel along the map's left edge: the sixteen mode buttons, the
// tool settings of the current mode, read-outs and the status line.
//
// Rows are laid out in units of 1/64 of the window's height from its top
// left corner, 1.5 units apart, 20 units wide; drawing a row stores its hit
// rectangle in window pixels, and the presses of the next tics are tested
// against those. The last entry is the panel's background, so a press
// anywhere on the panel never reaches the map below it.
#include "editor/editor.h"

#include "editor/gradients.h"
#include "editor/object_editing.h"
#include "gfx/textures.h"
#include "track/track.h"
#include "gfx/font.h"
#include "platform/korl_input.h"
#include "render/ui_layout.h"
#include "render/view.h"
#include "track/terrain.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>

static const int   PANEL_ROWS = 64;            // rows over the window's height
static const float ROW_STEP = 1.5f;
static const float ROW_WIDTH = 20.0f;
static const float PANEL_LEFT = 0.5f;
static const float VALUE_SPLIT = 0.6f;         // where a setting's value starts, as part of the row
static const int   ENTER_SCAN_CODE = 0x1c;
static const int   KEYPAD_ENTER_SCAN_CODE = 0x11c;
static const int   PANEL_DRAG_KEY = 16;

static const char* const MODE_LABELS[EDITOR_MODE_COUNT] = {
    "Raise", "Lower", "Smooth", "Smudge", "Snap", "Gradient Linear Paint", "Gradient Linear Add",
    "Gradient Radial Paint", "Gradient Radial Add", "Gradient Placement", "Gradient Edit", "Timing Gate",
    "Billboards", "Statues", "Tilemap Edit", "Decals"};

// The panel's widgets by their place in the hit list.
enum panel_widget {
    SUB_MODE_WIDGET = 16, SAVE_WIDGET, ZOOM_WIDGET, STRENGTH_WIDGET, FOCUS_WIDGET, RADIUS_WIDGET,
    BILLBOARD_SPACING_WIDGET, HEIGHT_WIDGET, NEW_GRADIENT_WIDGET, COPY_GRADIENT_WIDGET, SEGMENT_TYPE_WIDGET,
    GRANULARITY_WIDGET, SET_FROM_TERRAIN_WIDGET, FLATTEN_WIDGET, SET_SWITCH_WIDGET, CLEAR_SWITCH_WIDGET,
    TILE_WIDGET, SHOW_COLLIDABLE_WIDGET, SNAP_TO_GRADIENT_WIDGET, DECAL_SPACING_WIDGET, ORIENTATION_WIDGET,
    HIDE_DIFFERENT_WIDGET, LEVEL_WIDGET, BACKGROUND_WIDGET
};
static_assert(BACKGROUND_WIDGET == EDITOR_PANEL_WIDGETS - 1, "the background is the last hit rectangle");

static editor_slider* get_widget_slider(int widget) {
    switch (widget) {
    case ZOOM_WIDGET: return &editor_tools.zoom;
    case STRENGTH_WIDGET: return &editor_tools.strength;
    case FOCUS_WIDGET: return &editor_tools.focus;
    case RADIUS_WIDGET: return &editor_tools.radius;
    case BILLBOARD_SPACING_WIDGET: return &editor_tools.billboard_spacing;
    case HEIGHT_WIDGET: return &editor_tools.billboard_height;
    case GRANULARITY_WIDGET: return &editor_tools.granularity;
    case TILE_WIDGET: return &editor_tools.tile;
    case DECAL_SPACING_WIDGET: return &editor_tools.decal_spacing;
    default: return nullptr;
    }
}

static editor_choice* get_widget_choice(int widget) {
    switch (widget) {
    case SUB_MODE_WIDGET: return &editor_tools.sub_mode;
    case SEGMENT_TYPE_WIDGET: return &editor_tools.segment_type;
    case SHOW_COLLIDABLE_WIDGET: return &editor_tools.show_collidable;
    case ORIENTATION_WIDGET: return &editor_tools.orientation;
    case HIDE_DIFFERENT_WIDGET: return &editor_tools.hide_different;
    case LEVEL_WIDGET: return &editor_tools.level;
    default: return nullptr;
    }
}

// ---- drawing

struct panel_pen {
    float y;      // units below the top of the row being laid out
    float cell;   // pixels per unit
};

static float get_cell_pixels(void) { return (float)editor_state.window_size[1] / PANEL_ROWS; }

static void store_row_rect(int widget, const panel_pen& pen) {
    panel_rect& r = editor_state.panel_rects[widget];
    r.x0 = (int)(PANEL_LEFT * pen.cell);
    r.x1 = (int)((PANEL_LEFT + ROW_WIDTH) * pen.cell);
    r.y0 = (int)((pen.y - 1.0f) * pen.cell);
    r.y1 = (int)(pen.y * pen.cell);
}

static void fill_box(float x0, float y0, float x1, float y1, float grey, float alpha) {
    fill_rect(grey, grey, grey, alpha, x0, y0, x1, y1);
}

static void draw_text_at(float x, float y, const char* text, float grey) {
    glPushMatrix();
    glTranslatef(x, y, 0);
    draw_text_rgba(grey, grey, grey, 1.0f, text);
    glPopMatrix();
}

// One row: a box, the label, and the value behind the split when given.
static void draw_row(int widget, panel_pen* pen, const char* label, const char* value, int highlighted) {
    pen->y += ROW_STEP;
    if (widget >= 0) store_row_rect(widget, *pen);
    float top = -(pen->y - 1.0f), bottom = -pen->y;
    fill_box(PANEL_LEFT, bottom, PANEL_LEFT + ROW_WIDTH, top, highlighted ? 0.6f : 0.15f, 0.75f);
    draw_text_at(PANEL_LEFT + 0.25f, bottom, label, 1.0f);
    if (value) draw_text_at(PANEL_LEFT + ROW_WIDTH * VALUE_SPLIT, bottom, value, 1.0f);
}

static void draw_text_row(panel_pen* pen, const char* text) { draw_row(-1, pen, text, nullptr, 0); }

static int is_hovered(int widget) { return editor_state.hovered_widget == widget; }

static void draw_slider_row(int widget, panel_pen* pen) {
    const editor_slider* s = get_widget_slider(widget);
    char value[32];
    snprintf(value, sizeof value, "%g", s->value);
    draw_row(widget, pen, s->label, value, is_hovered(widget));
}

static void draw_choice_row(int widget, panel_pen* pen) {
    const editor_choice* c = get_widget_choice(widget);
    const char* value = c->selected >= 0 && c->selected < c->option_count ? c->options[c->selected] : "";
    draw_row(widget, pen, c->label, value, is_hovered(widget));
}

static const char* get_button_label(int widget) {
    switch (widget) {
    case SAVE_WIDGET: return "Save";
    case NEW_GRADIENT_WIDGET: return "New Gradient";
    case COPY_GRADIENT_WIDGET: return "Copy Gradient";
    case SET_FROM_TERRAIN_WIDGET: return "Set From Terrain";
    case FLATTEN_WIDGET: return "Flatten";
    case SET_SWITCH_WIDGET: return "Set AI Switch Point";
    case CLEAR_SWITCH_WIDGET: return "Clear AI Switch Point";
    case SNAP_TO_GRADIENT_WIDGET: return "Snap to Gradient";
    default: return widget < EDITOR_MODE_COUNT ? MODE_LABELS[widget] : "";
    }
}

// Any widget of the panel by its index: a slider, a choice or a button.
static void draw_widget_row(int widget, panel_pen* pen) {
    if (get_widget_slider(widget))
        draw_slider_row(widget, pen);
    else if (get_widget_choice(widget))
        draw_choice_row(widget, pen);
    else
        draw_row(widget, pen, get_button_label(widget), nullptr, is_hovered(widget));
}

// The texture a tile is drawn with on the map, under a 4 x 4-cell square
// with its lower left corner at the pen.
static void draw_tile_picture(const panel_pen& pen, int tile) {
    const terrain* t = editor_state.edited_terrain;
    unsigned int texture = tile >= 0 && tile < t->tile_count ? t->tile_textures[tile] : 0;
    if (!texture) return;
    float left = PANEL_LEFT + 0.5f, bottom = -pen.y;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(left, bottom);
    glTexCoord2f(1, 0);
    glVertex2f(left + 4, bottom);
    glTexCoord2f(1, 1);
    glVertex2f(left + 4, bottom + 4);
    glTexCoord2f(0, 1);
    glVertex2f(left, bottom + 4);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
}

static const char* get_billboard_texture_line(void) {
    const billboard* b = (const billboard*)get_vector_item(&track.billboards, editor_state.selected_billboard);
    const char* name = b && b->texture ? get_texture_name(b->texture) : nullptr;
    return name ? name : "[none]";
}

static void draw_mode_rows(panel_pen* pen) {
    const int mode = editor_state.editor_mode;
    char line[96];
    if (mode == BILLBOARDS_MODE) {
        draw_widget_row(BILLBOARD_SPACING_WIDGET, pen);
        draw_widget_row(HEIGHT_WIDGET, pen);
        draw_text_row(pen, get_billboard_texture_line());
    } else if (mode == GRADIENT_PLACEMENT_MODE) {
        draw_widget_row(NEW_GRADIENT_WIDGET, pen);
        draw_widget_row(COPY_GRADIENT_WIDGET, pen);
        if (const gradient* g = get_selected_gradient()) {
            float dx = g->end[0] - g->start[0], dz = g->end[1] - g->start[1];
            snprintf(line, sizeof line, "Length: %.2f", sqrtf(dx * dx + dz * dz));
            draw_text_row(pen, line);
        }
    } else if (mode == GRADIENT_EDIT_MODE) {
        draw_widget_row(SEGMENT_TYPE_WIDGET, pen);
        draw_widget_row(GRANULARITY_WIDGET, pen);
        pen->y += 3.0f - ROW_STEP;   // a gap before the buttons that rewrite the profile
        draw_widget_row(SET_FROM_TERRAIN_WIDGET, pen);
        draw_widget_row(FLATTEN_WIDGET, pen);
        const gradient* g = get_selected_gradient();
        int i = editor_state.selected_point, n = get_profile_point_count(g);
        if (g && i >= 0 && i < n) {
            const unsigned char type = *(const unsigned char*)get_vector_item(&g->segment_types, i);
            snprintf(line, sizeof line, "Slope: %.3f", get_gradient_point_slope(type == CURVE_SEGMENT ? i : i + 1));
            draw_text_row(pen, line);
            snprintf(line, sizeof line, "Height: %.2f", ((const gradient_point*)g->points.items)[i].height);
            draw_text_row(pen, line);
        }
    } else if (mode == TIMING_GATE_MODE) {
        draw_text_row(pen, get_switch_point_text(editor_state.selected_gate));
        draw_widget_row(SET_SWITCH_WIDGET, pen);
        draw_widget_row(CLEAR_SWITCH_WIDGET, pen);
    } else if (mode == TILEMAP_MODE) {
        draw_widget_row(TILE_WIDGET, pen);
        int tile = (int)editor_tools.tile.value;
        tile = tile < 0 ? 0 : tile > 255 ? 255 : tile;
        const terrain* t = editor_state.edited_terrain;
        draw_text_row(pen, tile < t->tile_count ? t->tile_names[tile] : "");
        pen->y += 4.5f;
        draw_tile_picture(*pen, tile);
    } else if (mode == STATUES_MODE) {
        draw_widget_row(SHOW_COLLIDABLE_WIDGET, pen);
        draw_widget_row(SNAP_TO_GRADIENT_WIDGET, pen);
    } else if (mode == DECALS_MODE) {
        for (int widget = DECAL_SPACING_WIDGET; widget <= LEVEL_WIDGET; widget++) draw_widget_row(widget, pen);
    }
}

void draw_editor_panel(void) {
    editor_state_record& e = editor_state;
    // Widgets the current mode does not show can never be hovered.
    for (panel_rect& r : e.panel_rects) r = panel_rect{-1, -1, -1, -1};
    panel_pen pen = {0.0f, get_cell_pixels()};
    e.panel_rects[BACKGROUND_WIDGET] = {0, 0, (int)(ROW_WIDTH * pen.cell), e.window_size[1]};

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(-view_half_width, view_half_height, -1);
    float unit = 2.0f * view_half_height / PANEL_ROWS;
    glScalef(unit, unit, unit);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    fill_box(0, -PANEL_ROWS, ROW_WIDTH + 1.0f, 0, 0.0f, 0.5f);

    for (int mode = 0; mode < EDITOR_MODE_COUNT; mode++)
        draw_row(mode, &pen, MODE_LABELS[mode], nullptr, is_hovered(mode) || e.editor_mode == mode);
    for (int widget = SUB_MODE_WIDGET; widget <= RADIUS_WIDGET; widget++) draw_widget_row(widget, &pen);
    char line[96];
    float units = get_editor_units_per_pixel();
    snprintf(line, sizeof line, "Actual Radius: %.2f (%.2f)", editor_tools.radius.value * units,
             editor_tools.radius.value * editor_tools.focus.value * units);
    draw_text_row(&pen, line);
    snprintf(line, sizeof line, "Actual Strength: %.3f", get_brush_amount());
    draw_text_row(&pen, line);
    draw_mode_rows(&pen);
    float m[2];
    get_editor_mouse_world(m);
    snprintf(line, sizeof line, "%.2f %.2f %.2f", m[0], get_terrain_height(e.edited_terrain, m[0], m[1]), m[1]);
    draw_text_row(&pen, line);
    draw_text_row(&pen, e.editor_status ? e.editor_status : "");
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
}

// ---- presses and keys

static int is_activated(int widget, int key) {
    const panel_rect& r = editor_state.panel_rects[widget];
    int x = editor_state.mouse_pixel[0], y = editor_state.mouse_pixel[1];
    if (key == KORL_MOUSE_LEFT) return r.x0 < x && x < r.x1 && r.y0 < y && y < r.y1;
    return key == ' ' || key == 13 || key == KORL_KEY_BASE + ENTER_SCAN_CODE || key == KORL_KEY_BASE + KEYPAD_ENTER_SCAN_CODE;
}

// A slider follows the mouse across the value part of its row, in whole
// steps; a click or drag sets it there.
static void set_slider_from_mouse(int widget, editor_slider* s) {
    const panel_rect& r = editor_state.panel_rects[widget];
    float start = (float)r.x0 + (float)(r.x1 - r.x0) * VALUE_SPLIT;
    if (r.x1 <= start) return;
    double fraction = ((double)editor_state.mouse_pixel[0] - start) / ((double)r.x1 - start);
    fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    double value = s->minimum + fraction * (s->maximum - s->minimum);
    if (s->step > 0) value = s->minimum + floor((value - s->minimum) / s->step + 0.5) * s->step;
    s->value = value < s->minimum ? s->minimum : value > s->maximum ? s->maximum : value;
}

// The arrow keys step sliders and choices; found by name once.
struct panel_arrows {
    int found, left, right;
};
static panel_arrows arrows;

static void find_panel_arrows(void) {
    if (arrows.found) return;
    arrows.found = 1;
    if (!korl_get_key_code(editor_state.window, &arrows.left, "left")) arrows.left = -1;
    if (!korl_get_key_code(editor_state.window, &arrows.right, "right")) arrows.right = -1;
}

static void handle_slider(int widget, editor_slider* s, int key) {
    if (key == arrows.left || key == arrows.right) {
        double v = s->value + (key == arrows.left ? -s->step : s->step);
        s->value = v < s->minimum ? s->minimum : v > s->maximum ? s->maximum : v;
    } else if (key == KORL_MOUSE_LEFT || key == PANEL_DRAG_KEY) {
        set_slider_from_mouse(widget, s);
    }
}

static void handle_choice(int widget, editor_choice* c, int key) {
    if (c->option_count <= 0) return;
    if (key == arrows.left)
        c->selected = (c->selected + c->option_count - 1) % c->option_count;
    else if (key == arrows.right || is_activated(widget, key))
        c->selected = (c->selected + 1) % c->option_count;
}

// The selected profile point takes the "Segment Type" shown.
static void apply_segment_type(void) {
    gradient* g = get_selected_gradient();
    unsigned char* type = g ? (unsigned char*)get_vector_item(&g->segment_types, editor_state.selected_point) : nullptr;
    if (!type) return;
    *type = (unsigned char)editor_tools.segment_type.selected;
    editor_state.edited_terrain->change_flags = 7;
}

void click_editor_panel(int key) {
    const int widget = editor_state.hovered_widget;
    if (widget < 0 || widget >= BACKGROUND_WIDGET) return;
    find_panel_arrows();
    if (widget < EDITOR_MODE_COUNT) {
        if (is_activated(widget, key)) set_editor_mode(widget);
        return;
    }
    if (editor_slider* s = get_widget_slider(widget)) {
        handle_slider(widget, s, key);
        if (widget == HEIGHT_WIDGET) apply_billboard_height();
        return;
    }
    if (editor_choice* c = get_widget_choice(widget)) {
        handle_choice(widget, c, key);
        if (widget == SEGMENT_TYPE_WIDGET) apply_segment_type();
        return;
    }
    if (!is_activated(widget, key)) return;
    switch (widget) {
    case SAVE_WIDGET: save_track_edits(); break;
    case NEW_GRADIENT_WIDGET: add_gradient(); break;
    case COPY_GRADIENT_WIDGET: copy_gradient(); break;
    case SET_FROM_TERRAIN_WIDGET: set_gradient_from_terrain(); break;
    case FLATTEN_WIDGET: flatten_gradient(); break;
    case SET_SWITCH_WIDGET: set_switch_point(editor_state.selected_gate, 1); break;
    case CLEAR_SWITCH_WIDGET: set_switch_point(editor_state.selected_gate, 0); break;
    case SNAP_TO_GRADIENT_WIDGET: snap_statue_to_gradient(); break;
    default: break;
    }
}
