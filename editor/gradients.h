// Gradient profiles: heights over the distance from a gradient's start,
// joined by straight ("Line") or cubic ("Curve") segments, and the editing
// of gradients on the map.
//
// A curve segment is a cubic Hermite piece whose end slopes come from the
// neighbouring secants: where a curve meets a line it takes the line's
// slope, so the profile has no kink there. The four gradient brushes paint
// or add a profile along the gradient's line ("Linear": a point takes the
// height of its projection onto the line) or around its start ("Radial":
// the distance from the start in front of it, from the line behind it).
//
// In Gradient Edit the profile lies over the map with its origin at the
// start: point i is shown and picked at (start x + d_i, start z - h_i).
#pragma once

struct gradient;

// ---- evaluation of one profile (none or no points: 0)
float get_profile_slope(const gradient* g, int i);        // slope at point i for curve segments
float eval_profile_curve(const gradient* g, int i, float t);   // height on segment i at fraction t
float get_profile_height(const gradient* g, float d);     // height at distance d
float get_linear_profile_value(const gradient* g, float x, float z);
float get_radial_profile_value(const gradient* g, float x, float z);
int   get_profile_point_count(const gradient* g);
int   is_flat_profile(const gradient* g);   // at most 2 points, all at height 0

// ---- the same on the selected gradient of editor_state
gradient* get_selected_gradient(void);   // none without a valid selection
float get_gradient_point_slope(int i);
float eval_gradient_curve(int i, float t);
float gradient_profile_at(float d);
float get_linear_gradient_value(float x, float z);
float get_radial_gradient_value(float x, float z);

// ---- editing
void add_gradient(void);        // appended at the window's centre, 50 ft along +x, flat, selected
void flatten_gradient(void);    // the selected profile back to (0, 0), (length, 0)
void pick_gradient(void);       // the last gradient with an end under the mouse becomes selected
void press_gradient_placement(void);   // the press of Gradient Placement: which handle is dragged
void drag_gradient_placement(void);    // each tic while held
void edit_gradient_point(void);        // the press of Gradient Edit: pick or insert a point
void drag_gradient_point(void);        // each tic while held
void copy_gradient(void);              // a parallel copy 10 ft beside the selected one
// The selected profile from the committed ground under the gradient: sampled
// every grid spacing, straight runs of at least 2 sqrt 2 spacings joined
// into lines, the rest curves thinned where they follow their chords.
void set_gradient_from_terrain(void);
void free_gradient(gradient* g);
// Appends a point and its type; when one list cannot grow both are cut
// back to the shorter. 1 when appended.
int  append_profile_point(gradient* g, float distance, float height, unsigned char type);
