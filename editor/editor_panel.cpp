// The side panel along the map's left edge: the sixteen mode buttons, the
// tool settings of the current mode, read-outs and the status line.
//
// It is drawn with the widget kit in 64 rows over the window's height from
// the top-left corner, one widget or text line every 1.5 rows, each 20
// rows wide; drawing a widget stores its hit rectangle, and the presses of
// the next tics are tested against those through the kit's hit list. The
// last entry is the panel's background, so a press anywhere on the panel
// never reaches the map below it.
#include "editor/editor.h"

#include "editor/gradients.h"
#include "editor/object_editing.h"
#include "gfx/textures.h"
#include "render/widgets.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>

static const int   PANEL_ROWS = 64;            // rows over the window's height
static const float ROW_STEP = 1.5f;            // rows from one widget or line to the next
static const float PANEL_WIDTH = 20.0f;        // rows: every widget and line, and the background
static const float PANEL_LEFT = 0.5f;          // rows between the window's edge and the widgets
static const float VALUE_SPLIT = 0.5f;         // the part of a choice or slider its caption takes
static const float BACKDROP_WIDTH = 21.0f;     // rows of the dark backdrop, fading out over a quarter more
static const float FADE_WIDTH = 0.25f;
static const float BUTTON_GAP = 3.0f;          // rows before the buttons that rewrite a profile
static const float TILE_PICTURE = 4.0f;        // rows: the side of the painted tile's picture

// The panel's widgets by their place in the hit list.
enum panel_widget {
    SUB_MODE_WIDGET = EDITOR_MODE_COUNT, SAVE_WIDGET, ZOOM_WIDGET, STRENGTH_WIDGET, FOCUS_WIDGET, RADIUS_WIDGET,
    BILLBOARD_SPACING_WIDGET, HEIGHT_WIDGET, NEW_GRADIENT_WIDGET, COPY_GRADIENT_WIDGET, SEGMENT_TYPE_WIDGET,
    GRANULARITY_WIDGET, SET_FROM_TERRAIN_WIDGET, FLATTEN_WIDGET, SET_SWITCH_WIDGET, CLEAR_SWITCH_WIDGET,
    TILE_WIDGET, SHOW_COLLIDABLE_WIDGET, SNAP_TO_GRADIENT_WIDGET, DECAL_SPACING_WIDGET, ORIENTATION_WIDGET,
    HIDE_DIFFERENT_WIDGET, LEVEL_WIDGET, BACKGROUND_WIDGET
};
static_assert(BACKGROUND_WIDGET == EDITOR_PANEL_WIDGETS - 1, "the background is the last hit rectangle");

// ---- the widget records

static button_widget mode_buttons[EDITOR_MODE_COUNT] = {
    {"Raise", {}}, {"Lower", {}}, {"Smooth", {}}, {"Smudge", {}}, {"Snap", {}},
    {"Gradient Linear Paint", {}}, {"Gradient Linear Add", {}}, {"Gradient Radial Paint", {}},
    {"Gradient Radial Add", {}}, {"Gradient Placement", {}}, {"Gradient Edit", {}}, {"Timing Gate", {}},
    {"Billboards", {}}, {"Statues", {}}, {"Tilemap Edit", {}}, {"Decals", {}}};
static_assert(sizeof mode_buttons / sizeof mode_buttons[0] == EDITOR_MODE_COUNT, "one button per mode");

static choice_widget sub_mode_widget = {&editor_tools.sub_mode, {}};
static button_widget save_button = {"Save", {}};
static slider_widget zoom_widget = {&editor_tools.zoom, {}, 0, 0};
static slider_widget strength_widget = {&editor_tools.strength, {}, 0, 0};
static slider_widget focus_widget = {&editor_tools.focus, {}, 0, 0};
static slider_widget radius_widget = {&editor_tools.radius, {}, 0, 0};
static slider_widget billboard_spacing_widget = {&editor_tools.billboard_spacing, {}, 0, 0};
static slider_widget height_widget = {&editor_tools.billboard_height, {}, 0, 0};
static button_widget new_gradient_button = {"New Gradient", {}};
static button_widget copy_gradient_button = {"Copy Gradient", {}};
static choice_widget segment_type_widget = {&editor_tools.segment_type, {}};
static slider_widget granularity_widget = {&editor_tools.granularity, {}, 0, 0};
static button_widget set_from_terrain_button = {"Set From Terrain", {}};
static button_widget flatten_button = {"Flatten", {}};
static button_widget set_switch_button = {"Set AI Switch Point", {}};
static button_widget clear_switch_button = {"Clear AI Switch Point", {}};
static slider_widget tile_widget = {&editor_tools.tile, {}, 0, 0};
static choice_widget show_collidable_widget = {&editor_tools.show_collidable, {}};
static button_widget snap_to_gradient_button = {"Snap to Gradient", {}};
static slider_widget decal_spacing_widget = {&editor_tools.decal_spacing, {}, 0, 0};
static choice_widget orientation_widget = {&editor_tools.orientation, {}};
static choice_widget hide_different_widget = {&editor_tools.hide_different, {}};
static choice_widget level_widget = {&editor_tools.level, {}};
static button_widget background_button = {"dummy", {}};   // never drawn: the panel's whole area

widget_rect* const editor_panel_hit_list[EDITOR_PANEL_WIDGETS + 1] = {
    &mode_buttons[0].rect, &mode_buttons[1].rect, &mode_buttons[2].rect, &mode_buttons[3].rect,
    &mode_buttons[4].rect, &mode_buttons[5].rect, &mode_buttons[6].rect, &mode_buttons[7].rect,
    &mode_buttons[8].rect, &mode_buttons[9].rect, &mode_buttons[10].rect, &mode_buttons[11].rect,
    &mode_buttons[12].rect, &mode_buttons[13].rect, &mode_buttons[14].rect, &mode_buttons[15].rect,
    &sub_mode_widget.rect, &save_button.rect, &zoom_widget.rect, &strength_widget.rect, &focus_widget.rect,
    &radius_widget.rect, &billboard_spacing_widget.rect, &height_widget.rect, &new_gradient_button.rect,
    &copy_gradient_button.rect, &segment_type_widget.rect, &granularity_widget.rect,
    &set_from_terrain_button.rect, &flatten_button.rect, &set_switch_button.rect, &clear_switch_button.rect,
    &tile_widget.rect, &show_collidable_widget.rect, &snap_to_gradient_button.rect, &decal_spacing_widget.rect,
    &orientation_widget.rect, &hide_different_widget.rect, &level_widget.rect, &background_button.rect,
    nullptr};

static slider_widget* get_panel_slider(int widget) {
    switch (widget) {
    case ZOOM_WIDGET: return &zoom_widget;
    case STRENGTH_WIDGET: return &strength_widget;
    case FOCUS_WIDGET: return &focus_widget;
    case RADIUS_WIDGET: return &radius_widget;
    case BILLBOARD_SPACING_WIDGET: return &billboard_spacing_widget;
    case HEIGHT_WIDGET: return &height_widget;
    case GRANULARITY_WIDGET: return &granularity_widget;
    case TILE_WIDGET: return &tile_widget;
    case DECAL_SPACING_WIDGET: return &decal_spacing_widget;
    default: return nullptr;
    }
}

static choice_widget* get_panel_choice(int widget) {
    switch (widget) {
    case SUB_MODE_WIDGET: return &sub_mode_widget;
    case SEGMENT_TYPE_WIDGET: return &segment_type_widget;
    case SHOW_COLLIDABLE_WIDGET: return &show_collidable_widget;
    case ORIENTATION_WIDGET: return &orientation_widget;
    case HIDE_DIFFERENT_WIDGET: return &hide_different_widget;
    case LEVEL_WIDGET: return &level_widget;
    default: return nullptr;
    }
}

static button_widget* get_panel_button(int widget) {
    if (widget >= 0 && widget < EDITOR_MODE_COUNT) return &mode_buttons[widget];
    switch (widget) {
    case SAVE_WIDGET: return &save_button;
    case NEW_GRADIENT_WIDGET: return &new_gradient_button;
    case COPY_GRADIENT_WIDGET: return &copy_gradient_button;
    case SET_FROM_TERRAIN_WIDGET: return &set_from_terrain_button;
    case FLATTEN_WIDGET: return &flatten_button;
    case SET_SWITCH_WIDGET: return &set_switch_button;
    case CLEAR_SWITCH_WIDGET: return &clear_switch_button;
    case SNAP_TO_GRADIENT_WIDGET: return &snap_to_gradient_button;
    case BACKGROUND_WIDGET: return &background_button;
    default: return nullptr;
    }
}

void clear_editor_panel(void) {
    for (int i = 0; i < EDITOR_PANEL_WIDGETS; i++) clear_widget_rect(editor_panel_hit_list[i]);
}

// ---- drawing

static int is_hovered(int widget) { return editor_state.hovered_widget == widget; }

// One widget of the panel by its place in the hit list, a row below the
// last; a mode button also shows as highlighted while its mode is on.
static void draw_panel_widget(int widget, ui_pen* pen) {
    move_pen(pen, 0.0f, -ROW_STEP);
    const int highlighted = is_hovered(widget) || (widget < EDITOR_MODE_COUNT && editor_state.editor_mode == widget);
    if (slider_widget* s = get_panel_slider(widget))
        draw_slider(s, highlighted, pen, PANEL_WIDTH, 0.0f, VALUE_SPLIT);
    else if (choice_widget* c = get_panel_choice(widget))
        draw_choice(c, highlighted, pen, PANEL_WIDTH, 0.0f, VALUE_SPLIT);
    else if (button_widget* b = get_panel_button(widget))
        draw_button(b, highlighted, pen, PANEL_WIDTH, 0.0f);
}

static void draw_panel_line(ui_pen* pen, const char* text) {
    move_pen(pen, 0.0f, -ROW_STEP);
    draw_text_box(text, caption_text_colour, caption_box_colour, PANEL_WIDTH, 0.0f);
}

// The dark backdrop under the panel, its right edge fading into the map.
static void draw_backdrop(void) {
    fill_rect(0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, BACKDROP_WIDTH, -(float)PANEL_ROWS);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBegin(GL_QUADS);
    glColor4f(0.0f, 0.0f, 0.0f, 0.5f);
    glVertex2f(BACKDROP_WIDTH, 0.0f);
    glVertex2f(BACKDROP_WIDTH, -(float)PANEL_ROWS);
    glColor4f(0.0f, 0.0f, 0.0f, 0.0f);
    glVertex2f(BACKDROP_WIDTH + FADE_WIDTH, -(float)PANEL_ROWS);
    glVertex2f(BACKDROP_WIDTH + FADE_WIDTH, 0.0f);
    glEnd();
    glDisable(GL_BLEND);
}

// A texture over the unit square, the picture's top at y = 1, as the map
// lays a decal: unlit and unblended.
static void draw_texture_quad(unsigned int texture) {
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(1.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(1.0f, 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 1.0f);
    glEnd();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_TEXTURE_2D);
}

static const char* get_billboard_texture_line(void) {
    const billboard* b = (const billboard*)get_vector_item(&track.billboards, editor_state.selected_billboard);
    const char* name = b && b->texture ? get_texture_name(b->texture) : nullptr;
    return name ? name : "[none]";
}

static void draw_gradient_edit_rows(ui_pen* pen) {
    char line[96];
    draw_panel_widget(SEGMENT_TYPE_WIDGET, pen);
    draw_panel_widget(GRANULARITY_WIDGET, pen);
    move_pen(pen, 0.0f, ROW_STEP - BUTTON_GAP);   // a gap before the buttons that rewrite the profile
    draw_panel_widget(SET_FROM_TERRAIN_WIDGET, pen);
    draw_panel_widget(FLATTEN_WIDGET, pen);
    const gradient* g = get_selected_gradient();
    int i = editor_state.selected_point, n = get_profile_point_count(g);
    if (!g || i < 0 || i >= n) return;
    const unsigned char type = *(const unsigned char*)get_vector_item(&g->segment_types, i);
    // A straight segment shows its own slope, which the next point holds.
    snprintf(line, sizeof line, "Slope: %.3f", get_gradient_point_slope(type == CURVE_SEGMENT ? i : i + 1));
    draw_panel_line(pen, line);
    snprintf(line, sizeof line, "Height: %.2f", ((const gradient_point*)g->points.items)[i].height);
    draw_panel_line(pen, line);
}

// The picture of a tile as a texture. The software ground renderer keeps
// its tiles as images only; the panel then takes the texture of the same
// picture from the cache, which drops it with the track's other textures.
static unsigned int get_tile_picture(const terrain* t, int tile) {
    if (t->tile_textures[tile]) return t->tile_textures[tile];
    const char* name = t->tile_images[tile] ? get_image_name(t->tile_images[tile]) : nullptr;
    return name ? load_texture(name) : 0;
}

// The painted tile's name and, below it, its picture four rows square.
static void draw_tile_rows(ui_pen* pen) {
    draw_panel_widget(TILE_WIDGET, pen);
    int tile = (int)editor_tools.tile.value;
    tile = tile < 0 ? 0 : tile > 255 ? 255 : tile;
    const terrain* t = editor_state.edited_terrain;
    draw_panel_line(pen, tile < t->tile_count ? t->tile_names[tile] : "");
    move_pen(pen, PANEL_LEFT, -(TILE_PICTURE + 0.5f));
    unsigned int texture = tile < t->tile_count ? get_tile_picture(t, tile) : 0;
    if (texture) {
        glPushMatrix();
        glScalef(TILE_PICTURE, TILE_PICTURE, 1.0f);
        draw_texture_quad(texture);
        glPopMatrix();
    }
    move_pen(pen, -PANEL_LEFT, 0.0f);
}

static void draw_mode_rows(ui_pen* pen) {
    char line[96];
    switch (editor_state.editor_mode) {
    case BILLBOARDS_MODE:
        draw_panel_widget(BILLBOARD_SPACING_WIDGET, pen);
        draw_panel_widget(HEIGHT_WIDGET, pen);
        draw_panel_line(pen, get_billboard_texture_line());
        break;
    case GRADIENT_PLACEMENT_MODE:
        draw_panel_widget(NEW_GRADIENT_WIDGET, pen);
        draw_panel_widget(COPY_GRADIENT_WIDGET, pen);
        if (const gradient* g = get_selected_gradient()) {
            float dx = g->end[0] - g->start[0], dz = g->end[1] - g->start[1];
            snprintf(line, sizeof line, "Length: %.2f", sqrtf(dx * dx + dz * dz));
            draw_panel_line(pen, line);
        }
        break;
    case GRADIENT_EDIT_MODE: draw_gradient_edit_rows(pen); break;
    case TIMING_GATE_MODE:
        draw_panel_line(pen, get_switch_point_text(editor_state.selected_gate));
        draw_panel_widget(SET_SWITCH_WIDGET, pen);
        draw_panel_widget(CLEAR_SWITCH_WIDGET, pen);
        break;
    case TILEMAP_MODE: draw_tile_rows(pen); break;
    case STATUES_MODE:
        draw_panel_widget(SHOW_COLLIDABLE_WIDGET, pen);
        draw_panel_widget(SNAP_TO_GRADIENT_WIDGET, pen);
        break;
    case DECALS_MODE:
        for (int widget = DECAL_SPACING_WIDGET; widget <= LEVEL_WIDGET; widget++) draw_panel_widget(widget, pen);
        break;
    default: break;
    }
}

void draw_editor_panel(void) {
    editor_state_record& e = editor_state;
    // Widgets the current mode does not show can never be hovered.
    clear_editor_panel();
    const float cell = (float)window_height / PANEL_ROWS;
    ui_pen pen = {0.0f, 0.0f, cell, -cell};
    background_button.rect = {0, 0, (int)(PANEL_WIDTH * cell), window_height};

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(-view_half_width, view_half_height, -1.0f);
    const float unit = 2.0f * view_half_height / PANEL_ROWS;
    glScalef(unit, unit, unit);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    // The panel's quads are wound either way (its rows run down the
    // window): the scene's face culling would drop the backdrop.
    glDisable(GL_CULL_FACE);
    draw_backdrop();
    move_pen(&pen, PANEL_LEFT, 0.0f);

    for (int widget = 0; widget <= RADIUS_WIDGET; widget++) draw_panel_widget(widget, &pen);
    char line[96];
    float units = get_editor_units_per_pixel();
    snprintf(line, sizeof line, "Actual Radius: %.2f (%.2f)", editor_tools.radius.value * units,
             editor_tools.radius.value * editor_tools.focus.value * units);
    draw_panel_line(&pen, line);
    snprintf(line, sizeof line, "Actual Strength: %.3f", get_brush_amount());
    draw_panel_line(&pen, line);
    draw_mode_rows(&pen);
    float m[2];
    get_editor_mouse_world(m);
    snprintf(line, sizeof line, "%.2f %.2f %.2f", m[0], get_terrain_height(e.edited_terrain, m[0], m[1]), m[1]);
    draw_panel_line(&pen, line);
    draw_panel_line(&pen, e.editor_status ? e.editor_status : "");
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
}

// ---- presses and keys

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
    if (slider_widget* s = get_panel_slider(widget)) {
        handle_slider_key(s, key);
        if (widget == HEIGHT_WIDGET) apply_billboard_height();
        return;
    }
    if (choice_widget* c = get_panel_choice(widget)) {
        handle_choice_key(c, key);
        if (widget == SEGMENT_TYPE_WIDGET) apply_segment_type();
        return;
    }
    button_widget* button = get_panel_button(widget);
    if (!button || !is_widget_activated(&button->rect, key)) return;
    if (widget < EDITOR_MODE_COUNT) {
        set_editor_mode(widget);
        return;
    }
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
