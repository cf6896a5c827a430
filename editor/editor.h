// The track editor: it works on the loaded track from a top-down map.
//
// All of its state is one static record, editor_state, filled by
// start_editor when the track loader loads a track with the editor enabled
// and emptied by stop_editor before the track is freed. Between the two the
// record belongs to that track. Every brush works from height_backup, the
// heights as of the last commit, so that a stroke reaches its full effect
// at once and going over the same spot again only extends it along the
// mouse's path; a commit makes the result the new reference and takes an
// undo snapshot.
//
// The track loader starts and stops it through its hooks, which
// install_editor_hooks points here at start-up. The shell drives the editor
// in its view: handle_editor_key for every input event the menus did not
// take, apply_editor_tool once per tic, draw_editor once per frame. The
// editor reads the window's size and the mouse where every screen layer
// reads them, in the frame loop's window_width, window_height, mouse_x and
// mouse_y (window pixels, origin top left), and the interface keys from
// ui_keys.
//
// The track folder's "edinfo" keeps the gradients from one load to the next:
//   "add_gradient %f %f %f %f\n"  start x, start z, end x, end z
//   "add_point %d %f %f\n"        segment type (1 Curve, 0 Line), distance, height
// each gradient's line followed by its profile points in order.
#pragma once

#include "core/memory.h"
#include "core/setting_rows.h"

struct korl_window;
struct terrain;
struct stream;
struct widget_rect;

enum editor_mode_value {
    RAISE_MODE, LOWER_MODE, SMOOTH_MODE, SMUDGE_MODE, SNAP_MODE,
    LINEAR_PAINT_MODE, LINEAR_ADD_MODE, RADIAL_PAINT_MODE, RADIAL_ADD_MODE,
    GRADIENT_PLACEMENT_MODE, GRADIENT_EDIT_MODE, TIMING_GATE_MODE, BILLBOARDS_MODE,
    STATUES_MODE, TILEMAP_MODE, DECALS_MODE, EDITOR_MODE_COUNT
};

// Modes whose presses draw strokes: 'l' sets a line anchor there, and a
// release clears it.
static const int LINE_MODE_MASK = 0x47EF;
inline int is_line_mode(int mode) { return mode >= 0 && mode < EDITOR_MODE_COUNT && (LINE_MODE_MASK >> mode & 1); }

static const int UNDO_LEVELS        = 8;
static const int PANEL_PRESS        = 0x10000;   // press_state of a press on panel widget i: PANEL_PRESS + i
static const int KEY_MESSAGE_SIZE   = 112;
static const int EDINFO_LINE_SIZE   = 1000;      // 999 characters and the NUL
static const int EDITOR_PANEL_WIDGETS = 40;      // hit rectangles of the side panel
static const int CURVE_SEGMENT      = 1;         // segment type of a Curve; any other value is a Line

// Change flags of the terrain that the editor reads one by one.
static const int TERRAIN_UNSAVED           = 1;   // modified since the last save
static const int TERRAIN_CHANGED_SINCE_COMMIT = 2;

// One level of undo: the terrain as it stood at a commit.
struct undo_snapshot {
    unsigned char* shading;          // 3 per vertex
    unsigned char* packed_normals;   // 3 per vertex; none when the terrain has none
    float*         heights;          // N*N ft
};

struct gradient_point {
    float distance;   // ft along the gradient from its start
    float height;     // ft
};

// A straight line on the map carrying a height profile. The two lists
// always hold the same count.
struct gradient {
    float  start[2];        // world x, z
    float  end[2];
    vector points;          // gradient_point, increasing distance
    vector segment_types;   // one byte per point: CURVE_SEGMENT for a curve to the next point, else a line
};

// The tool settings keep their values for the whole run and live in the
// widget kit's setting records, which the panel's widgets draw and change
// in place; the tools read the values from them directly. They are not
// kept in the configuration: each run starts from the defaults.
enum sub_mode_value { ASSIGN_HEIGHTS, RAISE_ONLY, LOWER_ONLY };

struct editor_tool_settings {
    setting_choice sub_mode;            // sub_mode_value: limit of a brush result
    setting_slider zoom;                // the map shows extent / 2^zoom ft over the window height
    setting_slider strength;            // brush_amount = 2^strength
    setting_slider focus;               // part of the brush radius at full weight, 0..1
    setting_slider radius;              // brush radius in map pixels
    setting_slider billboard_spacing;
    setting_slider billboard_height;
    setting_choice segment_type;        // of the selected profile point: 0 Line, 1 Curve
    setting_slider granularity;         // dragged profile points snap to multiples of it; 0 off
    setting_slider tile;                // tile painted; its maximum follows the track's base materials
    setting_choice show_collidable;
    setting_slider decal_spacing;
    setting_choice orientation;
    setting_choice hide_different;
    setting_choice level;
};

extern editor_tool_settings editor_tools;
void reset_editor_tools(void);   // every setting to its default

struct editor_state_record {
    korl_window*  window;
    terrain*      edited_terrain;
    float*        height_backup;      // N*N ft: the heights as of the last commit
    int           edited_flag;        // the terrain changed since the last commit
    float         view_centre[2];     // world x, z at the window's centre
    int           press_state;        // 0 nothing held, 1 the map tool runs, PANEL_PRESS + widget
    int           right_drag;         // the right button is held: the map pans
    unsigned int  press_tics;         // tics since the left button went down
    int           right_drag_pixel[2];
    float         line_anchor[2];     // world x, z where the next stroke starts; x below 0: none
    int           editor_mode;        // editor_mode_value
    int           selected_gate;      // -1 none
    int           drag_state;         // 0 nothing, 1 the object or start point, 2 the second handle
    float         smudge_trail[2];    // world point one foot behind the mouse in a Smudge stroke
    vector        gradients;          // gradient, in file order
    int           selected_point;     // of the selected gradient; -1 none
    int           selected_gradient;  // -1 none
    int           selected_billboard;
    int           placed_billboard;
    int           selected_statue;
    int           current_decal;
    vector        decal_selection;    // int decal indices
    undo_snapshot undo_ring[UNDO_LEVELS];
    int           undo_position;      // the slot the next snapshot fills
    int           undo_count;         // valid snapshots, 0..8
    const char*   editor_status;      // a constant text or key_message
    char          key_message[KEY_MESSAGE_SIZE];
    int           hovered_widget;     // panel widget under the mouse; -1 none
    int           hover_pixel[2];     // the mouse pixel hovered_widget was found for
};

extern editor_state_record editor_state;

// ---- start, stop, commit and undo
void start_editor(korl_window* window, terrain* t);
void stop_editor(void);
void commit_editor_edits(void);   // when edited: the backup follows the heights and a snapshot is taken
void push_undo_snapshot(void);
void undo_editor_edit(void);      // status "Undo!", or why nothing was undone
int  is_editor_running(void);     // between start_editor and stop_editor

// ---- the map's scale and the mouse
float get_editor_units_per_pixel(void);   // ft per map pixel
float get_editor_handle_size(void);       // ft, at least 1
float get_brush_amount(void);             // 2^Strength
void  editor_pixel_to_world(int pixel_x, int pixel_y, float world[2]);
void  get_editor_mouse_world(float world[2]);
void  update_hovered_widget(void);        // when the mouse pixel moved since the last look

// The panel's hit rectangles in the order of its widgets (the sixteen mode
// buttons first, the background last), ended by none. Drawing the panel
// writes the rectangles of the widgets shown and clears the others, so a
// press in the next tics finds what the last frame showed.
extern widget_rect* const editor_panel_hit_list[EDITOR_PANEL_WIDGETS + 1];

// ---- keys, presses, the tic and saving
int  handle_editor_key(int code, int pressed);   // 1 when used; 0 passes it on (Tab always)
void apply_editor_tool(void);                     // once per tic in the editor's view
void set_editor_mode(int mode);                   // a change commits first
int  save_track_edits(void);                      // 1 when every file of the track was replaced
void click_editor_panel(int key);                 // a key or press on hovered_widget
void draw_editor(void);                           // the map, the overlays and the panel
void draw_editor_panel(void);                     // the panel alone; stores its hit rectangles
void clear_editor_panel(void);                    // no widget can be hit until the panel is drawn

// ---- "edinfo"
void read_edinfo(void);
int  print_edinfo(stream* s);   // the gradients' lines; 1
stream* open_edinfo_file(void); // the new "edinfo" for a save; none and "Can't open 'edinfo'" logged

// Points the track loader's hooks at the editor.
void install_editor_hooks(void);
