// The view of the frame being drawn: the camera position that every model
// measures its level of detail from, the projection's half-extents at depth
// 1 that the 2D overlays lay themselves out in, the lighting values the
// renderer and the model drawing restore after special passes, and the
// camera as the sounds (and the track script) hear it.
#pragma once

// The track's lighting as the renderer uses it; the track loader copies the
// lighting file's values in, and these are the file's defaults.
struct view_lighting {
    float ambient[3];          // light 0's ambient colour, 0..1
    float global_ambient[3];   // the light model's ambient colour, 0..1
    float near_plane;          // ft, depth of the near clipping plane
    float far_plane;           // ft
};

// Where the sounds are heard from: the camera's rotation (nine floats,
// row-major, columns right, up and back) and velocity; its position is the
// eye_position of the view. The scene and the cameras set them per frame.
struct sound_listener {
    float rotation[9];
    float velocity[3];   // ft/s
};

extern view_lighting  scene_lighting;
extern sound_listener listener;
extern float eye_position[3];     // world ft, the camera of the frame being drawn
extern float view_half_width;     // horizontal half-extent of the view at depth 1
extern float view_half_height;    // vertical half-extent at depth 1
extern int   view_width;          // pixels the scene is drawn at; the frame loop sets them per frame
extern int   view_height;

void reset_scene_lighting(void);   // the defaults: ambient 0.5, global 0.2, planes 0.25 and 5000

// The field of view is the horizontal angle of a 4:3 frame; a wider window
// keeps that frame's vertical extent. Sets the viewport, the frustum and an
// identity modelview matrix.
void set_projection(float width, float height, float field_of_view);
void get_projection_extents(float width, float height, float field_of_view,
                            float* half_width, float* half_height);
