// The editor's record through a track's life: start, the commits that
// make the terrain the brushes' new reference, the undo ring, the map's
// scale, and the "edinfo" file.
#include "editor/editor.h"

#include "core/memory.h"
#include "core/message_log.h"
#include "core/stream.h"
#include "editor/gradients.h"
#include "editor/tile_painting.h"
#include "render/widgets.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"
#include "track/track.h"
#include "track/track_hooks.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Everything here works on this one record and on the terrain it points to. Starting sets the
// record up, allocates the height backup and the undo slots, then commits once so that the
// unedited terrain is the first snapshot. A commit copies the heights into the backup and pushes a
// snapshot; undo commits first, then steps back one snapshot and restores it into terrain and
// backup alike. Gradients are read from "edinfo" at the start, as the last lines there need the
// vectors to exist, and stopping frees it all.
editor_state_record editor_state = {};

static const char* const SUB_MODE_OPTIONS[] = {"Assign", "Raise Only", "Lower Only"};
static const char* const SEGMENT_TYPE_OPTIONS[] = {"Line", "Curve"};
static const char* const NO_YES_OPTIONS[] = {"No", "Yes"};
static const char* const ORIENTATION_OPTIONS[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char* const LEVEL_OPTIONS[] = {"Top", "Under Current", "Over Current", "Bottom"};
static const double TILE_SLIDER_MAXIMUM = 255;

// Filled by position, so the entries must keep the order of the record's fields. Zoom and strength
// are exponents of two: zoom 1 shows half the terrain's extent over the window's height, strength
// 3 means an amount of 8.
static const editor_tool_settings DEFAULT_TOOLS = {
    {"SubMode", SUB_MODE_OPTIONS, 3, 0},
    {"Zoom", 1, -3, 8, 0.125},
    {"Strength", 3, -5, 5, 0.25},
    {"Focus", 0.5, 0, 1, 0.03125},
    {"Radius", 64, 1, 128, 1},
    {"Spacing", 1, 0.25, 1000, 0.25},
    {"Height", 0, -50, 50, 0.25},
    {"Segment Type", SEGMENT_TYPE_OPTIONS, 2, 0},
    {"Granularity", 0, 0, 1, 0.0625},
    {"Tile", 0, 0, TILE_SLIDER_MAXIMUM, 1},
    {"Show Collidable", NO_YES_OPTIONS, 2, 0},
    {"Spacing", 0.75, 0.25, 4, 0.0625},
    {"Orientation", ORIENTATION_OPTIONS, 5, 2},
    {"Hide different", NO_YES_OPTIONS, 2, 0},
    {"Level", LEVEL_OPTIONS, 4, 2},
};

editor_tool_settings editor_tools = DEFAULT_TOOLS;

// Copies the whole record, limits included, so the tile slider's maximum is 255 again until
// limit_tile_slider next runs.
void reset_editor_tools(void) { editor_tools = DEFAULT_TOOLS; }

// The height backup doubles as the running flag: start_editor allocates it and stop_editor sets it
// back to null.
int is_editor_running(void) { return editor_state.height_backup != nullptr; }

static long get_vertex_count(const terrain* t) { return (long)t->grid_size * t->grid_size; }

// ---- the map's scale

float get_editor_units_per_pixel(void) {
    const terrain* t = editor_state.edited_terrain;
    int height = window_height > 0 ? window_height : 1;
    // An extent of 1024 at zoom 1 in a window 512 pixels high gives 1024 / (2 * 512) = 1 unit per
    // pixel.
    return t ? t->extent / (float)(exp2(editor_tools.zoom.value) * height) : 0.0f;
}

// A hundredth of the map height shown, but at least one unit: with an extent of 1024, zoom 1 gives
// 5.12, while zoom 4 would give 0.64 and returns 1.
float get_editor_handle_size(void) {
    const terrain* t = editor_state.edited_terrain;
    float size = t ? t->extent / (float)exp2(editor_tools.zoom.value) * 0.01f : 0.0f;
    return size > 1.0f ? size : 1.0f;
}

float get_brush_amount(void) { return (float)exp2(editor_tools.strength.value); }

void editor_pixel_to_world(int pixel_x, int pixel_y, float world[2]) {
    const terrain* t = editor_state.edited_terrain;
    int w = window_width, h = window_height > 0 ? window_height : 1;
    float shown = t ? t->extent / (float)exp2(editor_tools.zoom.value) : 0.0f;
    // Both axes are divided by the window's height, which keeps the scale equal in a window that
    // is not square. In an 800 by 600 window showing 600 units, pixel x 700 lies (700 - 400) / 600
    // * 600 = 300 units from the view's centre. Without a terrain every pixel maps to the centre.
    world[0] = (float)(pixel_x - w / 2) / (float)h * shown + editor_state.view_centre[0];
    world[1] = (float)(pixel_y - h / 2) / (float)h * shown + editor_state.view_centre[1];
}

void get_editor_mouse_world(float world[2]) {
    editor_pixel_to_world(mouse_x, mouse_y, world);
}

void update_hovered_widget(void) {
    // The hit list is searched only after the mouse has moved; otherwise the last result stands.
    if (mouse_x == editor_state.hover_pixel[0] && mouse_y == editor_state.hover_pixel[1]) return;
    editor_state.hover_pixel[0] = mouse_x;
    editor_state.hover_pixel[1] = mouse_y;
    editor_state.hovered_widget = find_widget_under_mouse(editor_panel_hit_list);
}

// ---- start and stop

// Base materials stand first in the tile table: the tiles whose two
// materials are both the tile itself. Only they can be painted.
static void limit_tile_slider(const terrain* t) {
    int count = 0;
    while (count < t->tile_count && is_base_tile(t, count)) count++;
    // The slider holds an index, so five base tiles give a maximum of 4. The value is pulled down
    // too, because the tool settings outlive a track and may name a tile this one lacks.
    editor_tools.tile.maximum = count > 0 ? count - 1 : 0;
    if (editor_tools.tile.value > editor_tools.tile.maximum) editor_tools.tile.value = editor_tools.tile.maximum;
}

// Each slot holds a full copy of the grid, so the grid's size must not change while the editor
// runs. A 512 by 512 terrain takes 1 MiB of heights and 768 KiB of shading per slot. Packed
// normals get a buffer only if the terrain has them, hence the null tests when copying.
static void allocate_undo_ring(const terrain* t) {
    long vertices = get_vertex_count(t);
    for (undo_snapshot& u : editor_state.undo_ring) {
        u.heights = (float*)xmalloc((int)(vertices * (long)sizeof(float)));
        u.shading = (unsigned char*)xmalloc((int)(vertices * 3));
        u.packed_normals = t->packed_normals ? (unsigned char*)xmalloc((int)(vertices * 3)) : nullptr;
    }
}

void start_editor(korl_window* window, terrain* t) {
    editor_state_record& e = editor_state;
    e.window = window;
    e.edited_terrain = t;
    e.view_centre[0] = e.view_centre[1] = t->extent * 0.5f;
    e.press_state = 0;
    e.right_drag = 0;
    e.press_tics = 0;
    e.line_anchor[0] = e.line_anchor[1] = -1.0f;
    e.editor_mode = RAISE_MODE;
    e.selected_gate = -1;
    e.selected_point = -1;
    e.selected_gradient = -1;
    e.selected_billboard = 0;
    e.placed_billboard = -1;
    e.selected_statue = 0;
    e.current_decal = 0;
    e.hovered_widget = -1;
    // A pixel the mouse is never at, so that the first hover update does search the hit list.
    e.hover_pixel[0] = e.hover_pixel[1] = -1000000;
    clear_editor_panel();
    if (!create_vector(&e.gradients, (int)sizeof(gradient)) || !create_vector(&e.decal_selection, (int)sizeof(int)))
        fatal_out_of_memory();
    allocate_undo_ring(t);
    e.undo_position = 0;
    e.undo_count = 0;
    e.height_backup = (float*)xmalloc((int)(get_vertex_count(t) * (long)sizeof(float)));
    // Forces the commit below to run, which needs the ring and the backup allocated above. It
    // fills the backup and pushes the snapshot that the first undo returns to.
    e.edited_flag = 1;
    commit_editor_edits();
    limit_tile_slider(t);
    read_edinfo();
    e.editor_status = "OK";
    // Cleared last, so that nothing done during the start counts as a change to the terrain.
    t->change_flags = 0;
}

void stop_editor(void) {
    editor_state_record& e = editor_state;
    free_memory(e.height_backup);
    e.height_backup = nullptr;
    for (undo_snapshot& u : e.undo_ring) {
        free_memory(u.heights);
        free_memory(u.shading);
        free_memory(u.packed_normals);
        u = undo_snapshot{};
    }
    e.undo_count = 0;
    e.undo_position = 0;
    // Each gradient owns its point vectors, so they are freed before the vector that holds the
    // gradients.
    for (int i = 0; i < e.gradients.count; i++) free_gradient((gradient*)get_vector_item(&e.gradients, i));
    free_vector(&e.gradients);
    free_vector(&e.decal_selection);
    e.selected_gradient = -1;
    e.selected_point = -1;
    e.press_state = 0;
    // The terrain was handed in by the caller, so it is only forgotten here, not freed.
    e.edited_terrain = nullptr;
}

// ---- commits and undo

void commit_editor_edits(void) {
    editor_state_record& e = editor_state;
    // Without a pending edit this does nothing, so repeated calls do not fill the ring with equal
    // snapshots.
    if (!e.edited_flag || !e.edited_terrain || !e.height_backup) return;
    memcpy(e.height_backup, e.edited_terrain->heights, sizeof(float) * (size_t)get_vertex_count(e.edited_terrain));
    e.edited_flag = 0;
    e.edited_terrain->change_flags &= ~TERRAIN_CHANGED_SINCE_COMMIT;
    push_undo_snapshot();
}

void push_undo_snapshot(void) {
    editor_state_record& e = editor_state;
    terrain* t = e.edited_terrain;
    undo_snapshot& u = e.undo_ring[e.undo_position];
    size_t vertices = (size_t)get_vertex_count(t);
    memcpy(u.heights, t->heights, sizeof(float) * vertices);
    // Brings the shading up to date with the heights first, as undo restores both together and
    // marks the shading as current.
    refresh_terrain_shading(t);
    if (t->shading) memcpy(u.shading, t->shading, 3 * vertices);
    if (t->packed_normals && u.packed_normals) memcpy(u.packed_normals, t->packed_normals, 3 * vertices);
    // The position names the next slot to write. Once the ring is full, that is the oldest
    // snapshot, which is overwritten while the count stays at UNDO_LEVELS.
    e.undo_position = (e.undo_position + 1) % UNDO_LEVELS;
    if (e.undo_count < UNDO_LEVELS) e.undo_count++;
}

void undo_editor_edit(void) {
    editor_state_record& e = editor_state;
    terrain* t = e.edited_terrain;
    e.editor_status = "OK";
    // Turns a pending edit into the newest snapshot, so that this undo takes back that edit and
    // not the one before it.
    commit_editor_edits();
    // The newest snapshot equals the terrain as it stands, so going back needs a second one
    // beneath it.
    if (e.undo_count < 2) {
        e.editor_status = "No more undo levels!";
        return;
    }
    // A locked terrain (a server's track) takes no height from anyone but
    // the server: undo would write past the lock that every brush obeys.
    if (t->locked) {
        e.editor_status = "Terrain locked!";
        return;
    }
    e.undo_count--;
    e.undo_position = (e.undo_position + UNDO_LEVELS - 1) % UNDO_LEVELS;
    // The position steps back onto the newest snapshot, which the next commit will overwrite, and
    // the one before it is restored. With slots 0 to 2 filled and the position at 3, it becomes 2
    // and slot 1 is read. Adding UNDO_LEVELS keeps the remainder from going negative at slot 0.
    const undo_snapshot& u = e.undo_ring[(e.undo_position + UNDO_LEVELS - 1) % UNDO_LEVELS];
    long vertices = get_vertex_count(t);
    int bitmap_bytes = (int)((vertices + 7) / 8);
    e.edited_flag = 0;
    memcpy(e.height_backup, u.heights, sizeof(float) * (size_t)vertices);
    memcpy(t->heights, u.heights, sizeof(float) * (size_t)vertices);
    // The height bounds are only widened: they still enclose all heights, though perhaps not
    // tightly.
    for (long i = 0; i < vertices; i++) {
        if (u.heights[i] > t->max_height) t->max_height = u.heights[i];
        if (u.heights[i] < t->min_height) t->min_height = u.heights[i];
    }
    if (t->shading) {
        memcpy(t->shading, u.shading, 3 * (size_t)vertices);
        // The restored shading already matches the restored heights, so no vertex is left waiting
        // for a refresh. The bitmap has one bit per vertex, rounded up to whole bytes: 9 vertices
        // take 2.
        if (t->vertex_dirty_bits) memset(t->vertex_dirty_bits, 0, (size_t)bitmap_bytes);
    }
    if (t->packed_normals && u.packed_normals) {
        memcpy(t->packed_normals, u.packed_normals, 3 * (size_t)vertices);
        if (t->normal_dirty_bits) memset(t->normal_dirty_bits, 0, (size_t)bitmap_bytes);
    }
    // The triangle normals still describe the heights before the undo;
    // the next shading near an edit would read them.
    if (t->triangle_dirty_bits) {
        // Two triangles per grid cell: a grid of 3 by 3 vertices has (6 - 2) * 2 = 8.
        long triangles = (long)(2 * t->grid_size - 2) * (t->grid_size - 1);
        memset(t->triangle_dirty_bits, 0xff, (size_t)((triangles + 7) / 8));
    }
    t->height_stamp++;
    mark_terrain_dirty(t, 0, 0, t->grid_size, t->grid_size);
    e.editor_status = "Undo!";
}

// ---- "edinfo"

static int make_edinfo_name(char* name, int size) {
    if (!track.track_folder) return 0;
    int n = snprintf(name, (size_t)size, "@%s/edinfo", track.track_folder);
    // snprintf returns the length the full name needs, so a name that was cut short is refused
    // here.
    return n > 0 && n < size;
}

// The text after a keyword that stands alone at the line's start, with the
// white space behind it skipped; none when the line holds another word.
static const char* match_keyword(const char* line, const char* keyword) {
    size_t n = strlen(keyword);
    if (strncmp(line, keyword, n) != 0) return nullptr;
    const char* rest = line + n;
    // "add_point 0 1 2" yields "0 1 2", while "add_points 0 1 2" is no match, since a letter
    // follows the keyword.
    if (*rest && *rest != ' ' && *rest != '\t' && *rest != '\r' && *rest != '\n') return nullptr;
    while (*rest == ' ' || *rest == '\t') rest++;
    return rest;
}

static void read_gradient_line(const char* values) {
    float v[4];
    if (sscanf(values, "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]) < 4) return;
    // A hand-edited "nan" or "inf" would spread through every height the
    // gradient paints: such a line is skipped like a short one.
    for (float f : v)
        if (!isfinite(f)) return;
    int before = editor_state.gradients.count;
    add_gradient();
    // If nothing was added, the selected gradient is an older one, whose profile must not be
    // cleared below.
    if (editor_state.gradients.count == before) return;
    gradient* g = get_selected_gradient();
    // The profile starts empty, because the add_point lines that follow supply its points.
    g->points.count = 0;
    g->segment_types.count = 0;
    g->start[0] = v[0];
    g->start[1] = v[1];
    g->end[0] = v[2];
    g->end[1] = v[3];
}

static void read_point_line(const char* values) {
    int type;
    float distance, height;
    if (sscanf(values, "%d %f %f", &type, &distance, &height) < 3) return;
    if (!isfinite(distance) || !isfinite(height)) return;
    gradient* g = get_selected_gradient();
    // The point goes to the selected gradient, which is why a gradient's points must follow its
    // own line in the file. Any type other than a curve is stored as 0.
    if (g) append_profile_point(g, distance, height, type == CURVE_SEGMENT ? CURVE_SEGMENT : 0);
}

void read_edinfo(void) {
    char name[MAX_DATA_PATH + 1];
    if (!make_edinfo_name(name, sizeof name)) return;
    stream* s = open_stream(name, "rb");
    if (!s) return;
    char line[EDINFO_LINE_SIZE];
    // Lines that start with neither keyword are passed over.
    while (read_stream_line(s, line, sizeof line)) {
        const char* text = line;
        while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') text++;
        if (const char* values = match_keyword(text, "add_gradient"))
            read_gradient_line(values);
        else if (const char* values = match_keyword(text, "add_point"))
            read_point_line(values);
    }
    close_stream(s);
}

// Writes the format read_edinfo reads, each gradient directly followed by its points in profile
// order, since the reader attaches points by position alone.
int print_edinfo(stream* s) {
    for (int i = 0; i < editor_state.gradients.count; i++) {
        const gradient* g = (const gradient*)get_vector_item(&editor_state.gradients, i);
        print_to_stream(s, "add_gradient %f %f %f %f\n", g->start[0], g->start[1], g->end[0], g->end[1]);
        int n = get_profile_point_count(g);
        for (int j = 0; j < n; j++) {
            const gradient_point* p = (const gradient_point*)get_vector_item(&g->points, j);
            const unsigned char* type = (const unsigned char*)get_vector_item(&g->segment_types, j);
            print_to_stream(s, "add_point %d %f %f\n", *type, p->distance, p->height);
        }
    }
    return 1;
}

// Returns null, after logging, if the track has no folder, the name is too long or the file can't
// be opened. Otherwise the stream is handed to the caller still open.
stream* open_edinfo_file(void) {
    char name[MAX_DATA_PATH + 1];
    stream* s = make_edinfo_name(name, sizeof name) ? open_stream(name, "wb") : nullptr;
    if (!s) log_message("Can't open 'edinfo'\n");
    return s;
}

void install_editor_hooks(void) {
    track_hooks.start_editor = start_editor;
    track_hooks.stop_editor = stop_editor;
}
