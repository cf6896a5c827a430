// The editor's input: every event of its view through handle_editor_key,
// the held button once per tic through apply_editor_tool, and the save.
#include "editor/editor.h"

#include "core/stream.h"
#include "editor/brushes.h"
#include "editor/decal_editing.h"
#include "editor/object_editing.h"
#include "editor/pov_export.h"
#include "editor/gradients.h"
#include "editor/tile_painting.h"
#include "render/widgets.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/timing_gates.h"
#include "track/track_objects.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>

// Routes input to the tool of the current mode. A left press stores in press_state whether it hit
// the map or a panel widget and does the tool's first step; apply_editor_tool repeats the held
// tool from that state each tic, and the release ends the stroke and clears it. Height brushes
// commit at both ends of a stroke, so each stroke starts from fresh reference heights. Other keys
// go to the panel when the mouse is over it, else to panning, the character keys and the object
// modes. Saving opens and fills every file before any is replaced.
static const int TAB_CODE = 9;
static const int BACKSPACE_CODE = 8;
static const int DELETE_CODE = 127;
static const unsigned BRUSH_TIC_DIVIDER = 32;  // a stroke step every 32nd tic of a press
static const unsigned SNAP_TIC_DIVIDER = 16;
static const float PAN_FRACTION = 0.25f;       // of the shown extent per arrow key
static const double ZOOM_KEY_STEP = 0.5;
static const double STRENGTH_KEY_STEP = 0.25;
static const float SPREAD_SCALE = 1.0666667f;   // '}': the float nearest 16/15
static const float GATHER_SCALE = 0.9375f;      // '{': 15/16, so that '}' then '{' gives the spread back

// Modes by the digit keys '1' .. '9'.
static const int DIGIT_MODES[9] = {SMOOTH_MODE, SNAP_MODE, LINEAR_PAINT_MODE, LINEAR_ADD_MODE, RADIAL_PAINT_MODE,
                                   RADIAL_ADD_MODE, GRADIENT_PLACEMENT_MODE, GRADIENT_EDIT_MODE, TIMING_GATE_MODE};

// The status is set before the commit, so a text set during the commit would stay on show.
static void commit_with_status(void) {
    editor_state.editor_status = "OK";
    commit_editor_edits();
}

void set_editor_mode(int mode) {
    if (mode < 0 || mode >= EDITOR_MODE_COUNT) return;
    // The commit runs while editor_mode still holds the old mode. Choosing the mode already active
    // commits nothing.
    if (mode != editor_state.editor_mode) commit_with_status();
    editor_state.editor_mode = mode;
}

// The code must lie in 0..255, the range isprint accepts, and the caller checks that. 'a' gives
// "Pressed 0x61 ('a')". The status points at the record's own buffer, so the text lasts until the
// next key overwrites it.
static void put_key_message(int code) {
    editor_state_record& e = editor_state;
    if (isprint(code))
        snprintf(e.key_message, sizeof e.key_message, "Pressed 0x%02x ('%c')", code, code);
    else
        snprintf(e.key_message, sizeof e.key_message, "Pressed 0x%02x", code);
    e.editor_status = e.key_message;
}

// The 'l' key tests x alone for being negative to tell that no anchor is set.
static void clear_line_anchor(void) {
    editor_state.line_anchor[0] = editor_state.line_anchor[1] = -1.0f;
}

// Runs once per press, ahead of the tics. The modes that fall to the default need no preparation;
// their work starts in run_held_tool.
static void press_map_tool(void) {
    editor_state_record& e = editor_state;
    switch (e.editor_mode) {
    case SMUDGE_MODE:
        get_editor_mouse_world(e.smudge_trail);
        commit_with_status();
        break;
    case RAISE_MODE:
    case LOWER_MODE:
    case SMOOTH_MODE:
    case SNAP_MODE: commit_with_status(); break;
    case GRADIENT_PLACEMENT_MODE: press_gradient_placement(); break;
    case GRADIENT_EDIT_MODE: edit_gradient_point(); break;
    case TIMING_GATE_MODE: pick_timing_gate(); break;
    case BILLBOARDS_MODE: press_billboard(); break;
    case STATUES_MODE: pick_statue(); break;
    case DECALS_MODE: click_decal(); break;
    default: break;
    }
}

static void release_left_button(void) {
    editor_state_record& e = editor_state;
    // Only a press on the map has a stroke to finish; letting go of a panel widget just clears the
    // state.
    if (e.press_state == 1) {
        if (is_line_mode(e.editor_mode)) clear_line_anchor();
        // Relies on the order of editor_mode_value: Raise, Lower, Smooth, Smudge and Snap are its
        // first five values. A height mode added after SNAP_MODE would not be committed here.
        if (e.editor_mode <= SNAP_MODE) commit_with_status();
        if (e.editor_mode == GRADIENT_PLACEMENT_MODE && e.drag_state != 0 && is_flat_profile(get_selected_gradient()) &&
            get_selected_gradient())
            flatten_gradient();
    }
    e.press_state = 0;
}

static void pan_by_arrow(int code) {
    // A quarter of the shown extent, so a key press feels the same at any zoom. With an extent of
    // 4096 ft and zoom 2 the map shows 1024 ft and moves by 256.
    float step = editor_state.edited_terrain->extent / (float)exp2(editor_tools.zoom.value) * PAN_FRACTION;
    if (code == ui_keys.left) editor_state.view_centre[0] -= step;
    if (code == ui_keys.right) editor_state.view_centre[0] += step;
    if (code == ui_keys.up) editor_state.view_centre[1] -= step;
    if (code == ui_keys.down) editor_state.view_centre[1] += step;
}

// Each key passes only the limits it needs. '=' has none and may take the zoom past the slider's
// maximum; '-' checks just the minimum, so from there it steps back evenly. If the maximum were 5,
// a zoom of 6 would go to 5.5, where an upper limit would make it jump to 5.
static void step_slider(setting_slider* s, double step, int limit_low, int limit_high) {
    double v = s->value + step;
    if (limit_high && v > s->maximum) v = s->maximum;
    if (limit_low && v < s->minimum) v = s->minimum;
    s->value = v;
}

// The slider counts map pixels, so the brush keeps its size on screen: 40 pixels at 2 ft per pixel
// are 80 ft.
static float get_brush_radius(void) { return (float)editor_tools.radius.value * get_editor_units_per_pixel(); }

// The edit keys of the object modes; 1 when the key does something in the
// current mode.
static int handle_object_key(int code) {
    // A key without a meaning in the current mode returns 0, and handle_editor_key passes it on.
    const int mode = editor_state.editor_mode;
    switch (code) {
    case DELETE_CODE:
    case 'x':
        if (mode == BILLBOARDS_MODE) delete_billboard();
        else if (mode == STATUES_MODE) delete_statue();
        else if (mode == DECALS_MODE) delete_decals_in_radius(0.0f);
        else return 0;
        return 1;
    case 'X':
        if (mode != DECALS_MODE) return 0;
        delete_decals_in_radius(get_brush_radius());
        return 1;
    case 'd':
        if (mode == STATUES_MODE) duplicate_statue();
        else if (mode == DECALS_MODE) place_decal(1);
        else return 0;
        return 1;
    case 'm':
    case 'M':
        if (mode != DECALS_MODE) return 0;
        // 'm' toggles what lies under the mouse, since select_decals raises a radius of 0 to the
        // pick radius. 'M' only adds, over the whole brush.
        select_decals(code == 'm', code == 'm' ? 0.0f : get_brush_radius());
        return 1;
    case '{':
    case '}':
        if (mode != DECALS_MODE) return 0;
        scale_decal_selection(code == '{' ? GATHER_SCALE : SPREAD_SCALE);
        return 1;
    default: return 0;
    }
}

// The status after an export says what became of the file.
static void export_with_status(void) {
    editor_state.editor_status = export_track_pov() ? "Pov!" : "Pov failed! See the log";
}

// The character keys; 1 when used.
static int handle_character(int code) {
    editor_state_record& e = editor_state;
    switch (code) {
    case '=': step_slider(&editor_tools.zoom, ZOOM_KEY_STEP, 0, 0); return 1;   // deeper than the slider goes
    case '-': step_slider(&editor_tools.zoom, -ZOOM_KEY_STEP, 1, 0); return 1;
    case ']': step_slider(&editor_tools.strength, STRENGTH_KEY_STEP, 0, 1); return 1;
    case '[': step_slider(&editor_tools.strength, -STRENGTH_KEY_STEP, 1, 0); return 1;
    case 'i':
        if (e.editor_mode == STATUES_MODE) interpolate_statues();
        return 1;
    case 'l':
        if (is_line_mode(e.editor_mode)) {
            if (e.line_anchor[0] < 0.0f)
                get_editor_mouse_world(e.line_anchor);
            else
                clear_line_anchor();
        }
        return 1;
    case 's': save_track_edits(); return 1;
    case 'p': export_with_status(); return 1;
    case 'u': commit_with_status(); return 1;
    case BACKSPACE_CODE: undo_editor_edit(); return 1;
    case 'f': flatten_gradient(); return 1;
    default: break;
    }
    // '3' gives index 2, LINEAR_PAINT_MODE. The digits are taken before the object keys, so no
    // object mode can use them.
    if (code >= '1' && code <= '9') {
        set_editor_mode(DIGIT_MODES[code - '1']);
        return 1;
    }
    return handle_object_key(code);
}

int handle_editor_key(int code, int pressed) {
    editor_state_record& e = editor_state;
    if (code == TAB_CODE || !is_editor_running()) return 0;
    // Shown before the key is handled, so a status such as "Saved!" replaces it. The range check
    // keeps codes that isprint does not accept away from it.
    if (pressed && code >= 0 && code < 256) put_key_message(code);
    // Refreshed before any test below, so a press is judged by the widget now under the mouse.
    update_hovered_widget();
    // The button comes before the panel test, so a release ends the stroke even when the mouse has
    // moved onto the panel.
    if (code == ui_keys.cursor_left) {
        if (!pressed) {
            release_left_button();
            return 1;
        }
        // A count of 0 is divisible by both dividers, so the first tic of a press applies a step
        // at once. A brush then works at tics 0, 32, 64 and so on.
        e.press_tics = 0;
        if (e.hovered_widget >= 0) {
            e.press_state = PANEL_PRESS + e.hovered_widget;
            click_editor_panel(code);
            return 0;
        }
        e.press_state = 1;
        press_map_tool();
        return 1;
    }
    if (code == ui_keys.cursor_right) {
        e.right_drag = pressed;
        if (pressed) {
            e.right_drag_pixel[0] = mouse_x;
            e.right_drag_pixel[1] = mouse_y;
        }
        return 1;
    }
    // Over the panel each remaining key belongs to the hovered widget and is used up, releases
    // included, so 's' does not save there.
    if (e.hovered_widget >= 0) {
        if (pressed) click_editor_panel(code);
        return 1;
    }
    if (code == ui_keys.left || code == ui_keys.right || code == ui_keys.up || code == ui_keys.down) {
        if (pressed) pan_by_arrow(code);
        return 1;
    }
    if (code < 0 || code >= 256) return 0;
    return handle_character(code);
}

// ---- the tic

static void run_held_tool(void) {
    editor_state_record& e = editor_state;
    const unsigned tics = e.press_tics;
    // Brushes, Snap and tiles count tics to space out their steps. The other modes follow the
    // mouse and run every tic, leaving press_tics alone.
    switch (e.editor_mode) {
    case SNAP_MODE:
        if (tics % SNAP_TIC_DIVIDER == 0) apply_snap_step();
        e.press_tics++;
        break;
    case GRADIENT_PLACEMENT_MODE: drag_gradient_placement(); break;
    case GRADIENT_EDIT_MODE: drag_gradient_point(); break;
    case TILEMAP_MODE:
        if (tics % BRUSH_TIC_DIVIDER == 0) apply_tile_stroke();
        e.press_tics++;
        break;
    case TIMING_GATE_MODE: drag_timing_gate(); break;
    case BILLBOARDS_MODE: stroke_billboards(); break;
    case STATUES_MODE: drag_statue(); break;
    case DECALS_MODE: drag_decal(); break;
    default:
        if (tics % BRUSH_TIC_DIVIDER == 0) apply_brush_stroke();
        e.press_tics++;
        break;
    }
}

void apply_editor_tool(void) {
    editor_state_record& e = editor_state;
    if (!is_editor_running()) return;
    // Tools such as the decal ones only set the terrain's change flags. This turns them into
    // edited_flag, which tells the next commit that there is something to take; testing it first
    // shows the message once.
    if ((e.edited_terrain->change_flags & TERRAIN_CHANGED_SINCE_COMMIT) && !e.edited_flag) {
        e.edited_flag = 1;
        e.editor_status = "Update needed!";
    }
    update_hovered_widget();
    if (e.right_drag) {
        float units = get_editor_units_per_pixel();
        // The ground follows the mouse: 10 pixels to the right at 2 ft per pixel move the centre
        // 20 ft to the left. The stored pixel then advances, so the next tic adds only new
        // movement.
        e.view_centre[0] += (float)(e.right_drag_pixel[0] - mouse_x) * units;
        e.view_centre[1] += (float)(e.right_drag_pixel[1] - mouse_y) * units;
        e.right_drag_pixel[0] = mouse_x;
        e.right_drag_pixel[1] = mouse_y;
    }
    if (e.press_state == 0) return;
    if (e.press_state >= PANEL_PRESS) {
        // A widget keeps receiving the drag while the mouse is on it: widget 3 is held as 0x10003
        // and reacts only while hovered_widget is 3. Leaving it pauses the drag, and coming back
        // resumes it.
        if (e.press_state - PANEL_PRESS == e.hovered_widget) click_editor_panel(MOUSE_DRAG_KEY);
        return;
    }
    run_held_tool();
}

// ---- saving

// Every file of the track is written beside its old copy first; only when
// all of them are whole on disk do they replace the old ones, so a full
// disk or a refused folder leaves the whole track as it was.
int save_track_edits(void) {
    editor_state_record& e = editor_state;
    if (!is_editor_running()) return 0;
    // Room for billboards, timing gates, statues and "edinfo" besides the terrain's files. The
    // slots start as null, so one that write_terrain_files leaves unfilled is seen as a failed
    // file.
    stream* files[4 + TERRAIN_SAVE_FILES] = {};
    int count = 0;
    if ((files[count++] = open_billboards_file())) print_billboards(files[count - 1]);
    if ((files[count++] = open_timing_gates_file())) print_timing_gates(files[count - 1]);
    int terrain_files = write_terrain_files(e.edited_terrain, files + count);
    count += terrain_files > 0 ? terrain_files : 1;   // a none in the list fails the save
    if ((files[count++] = open_statues_file())) print_statues(files[count - 1]);
    if ((files[count++] = open_edinfo_file())) print_edinfo(files[count - 1]);
    if (!close_streams_together(files, count)) {
        e.editor_status = "Save failed! The track is as it was";
        return 0;
    }
    // Cleared only after the replacement succeeded, so a failed save leaves the track marked as
    // unsaved. The other bits stay: flags of 7 become 6, and an uncommitted change is still known.
    e.edited_terrain->change_flags &= ~TERRAIN_UNSAVED;
    e.editor_status = "Saved!";
    return 1;
}
