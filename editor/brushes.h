// The terrain brushes of the modes Raise, Lower, Smooth, Smudge, Snap and
// the four gradient modes.
//
// A stroke step works on the segment from the line anchor (or the mouse)
// to the mouse: every vertex within the brush radius R of it gets a target
// height by the mode, weighted 1 inside the focus radius F and falling off
// smoothly (1 - 3t^2 + 2t^3) to 0 at R. Targets and weights are taken from
// the height backup, never from heights the stroke already changed, and a
// vertex only ever moves further from its backup height: holding the
// button still changes nothing after the first application.
#pragma once

struct terrain;

inline int clamp_vertex(int v, int last) { return v < 0 ? 0 : v > last ? last : v; }

// Distance from v to the segment s..m, measured from m when the segment
// has no length.
float get_segment_distance(const float v[2], const float s[2], const float m[2]);

// The backup grid coarsened to cells of 2^(k - level) vertices, split into
// triangles by the terrain's own rule on the coarse grid; planar between
// the corners of the triangle that holds the point. Indices clamp to the grid.
float get_backup_height_coarse(int level, int x, int z);
float get_backup_height_at(int level, float world_x, float world_z);

void apply_brush_stroke(void);   // one application of the mode's brush under the mouse
void apply_snap_step(void);      // one application of Snap under the mouse
