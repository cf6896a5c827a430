// Placing the track's objects on the map: timing gates (mode "Timing
// Gate"), billboards ("Billboards") and statues ("Statues").
//
// Every pick measures on the ground plane (x and z only) from the mouse's
// world position m, with the pick radius r = editor_handle_size / 2. A
// gate has two handles, its position and its radius handle at position +
// radius * the unit horizontal direction; a statue has its position and a
// rotation handle 4 handle sizes behind its heading, at (x - sin(angle) 4h,
// z - cos(angle) 4h), so that dragging the handle turns the statue to face
// away from the mouse. Every accepted edit sets the terrain's change flags
// to 7, so that the track counts as modified and the quit page warns.
//
// A locked terrain (a server's track) refuses gate and statue edits;
// billboards only dress the scene and are not protected by the lock.
// Objects before first_editable_billboard and first_editable_statue are made
// by the track loader itself (dirt particles, flaggers, the start gate):
// they are never deleted here.
#pragma once

// ---- timing gates
void pick_timing_gate(void);    // the press: a handle, else the gate whose front half holds m, else none
void drag_timing_gate(void);    // each tic while held: the position, or the radius and direction
int  get_edited_gate_count(void);
// The switch-point state of a gate over both lap sequences: "Switch Point:
// Yes", "No", "Mixed" or "Gate not referenced".
const char* get_switch_point_text(int gate);
void set_switch_point(int gate, int is_switch_point);   // every lap entry of the gate in the one form

// ---- billboards
void press_billboard(void);     // picks the billboard under m, else places a copy of the selected one
void stroke_billboards(void);   // each tic while held: a trail at the "Spacing" of the quad width
void delete_billboard(void);    // the editable billboard under m
// The selected billboard's height above the ground from the "Height" slider.
void apply_billboard_height(void);

// ---- statues
void pick_statue(void);
void drag_statue(void);          // each tic while held: move, or turn by the rotation handle
void delete_statue(void);        // the first editable statue within r of m
void duplicate_statue(void);     // a copy of the selected statue at m
void interpolate_statues(void);  // the statues after the selected one evenly between it and the last
// The selected statue onto the selected gradient's line or onto the circle
// round its start at the nearest profile distance, whichever is the shorter
// move, heading along it.
void snap_statue_to_gradient(void);

// A heading stored as turning a statue stores it: statues that do not turn
// (angle 3.25 or more) keep theirs, upright ones (-2 pi or less) stay so.
void set_statue_heading(int statue_index, float heading);
float wrap_editor_angle(float a);   // into -pi .. pi
void get_statue_handle(int statue_index, float handle[2]);
