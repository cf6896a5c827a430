// Lens flares of the lighting file, added after everything else: each only
// while the pixel of its source is bright and nothing near stands in front
// of it, fading in from the edges of the view.
#pragma once

struct lens_flare;

extern int lens_flares_enabled;   // "Enable Lens Flares", 1 = "Yes"

// With the identity modelview matrix and depth function ALWAYS.
void draw_lens_flares(const float camera_position[3], const float camera_rotation[9]);

// The linear depth 0 (near plane) .. 1 (far plane) of a depth-buffer value.
float convert_depth_to_distance(float depth);
// Brightness factor 0..1 of a flare at screen position (sx, sy) at depth 1
// in a view of half-extents hw and hh: 1 inside, falling off over the last
// 1/32 of the smaller half-extent at each edge.
float get_flare_edge_fade(float sx, float sy, float hw, float hh);
// Reads the frame buffer and sets the flare's screen position and
// brightness for this frame (0 when hidden or out of view).
void measure_lens_flare(lens_flare* flare, const float camera_position[3], const float camera_rotation[9]);
