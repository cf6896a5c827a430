/*
 * Turns a field of view into half-extents at depth 1 and those into the GL frustum, keeping the
 * extents in shared globals beside the camera, listener and lighting state; the clipping depths
 * come from scene_lighting, so a change there reaches the projection at the next set_projection.
 */
#include "gfx/view.h"

#include "core/math_helpers.h"

#include <GL/gl.h>
#include <math.h>

view_lighting  scene_lighting = {{0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.25f, 5000.0f};
sound_listener listener = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}};
float eye_position[3];
float view_half_width = 1.0f;
float view_half_height = 0.75f;
int   view_width = 640;
int   view_height = 480;

void reset_scene_lighting(void) {
    // Repeats the initial values of scene_lighting above; the two must be changed together.
    scene_lighting = view_lighting{{0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}, 0.25f, 5000.0f};
}

void get_projection_extents(float width, float height, float field_of_view,
                            float* half_width, float* half_height) {
    // Dividing by 360 halves the angle while converting to radians. At 90 degrees t is 1: 1600x900
    // gives half-extents 1.333 by 0.75, 1000x1000 gives 1 by 1.
    double half_angle = field_of_view * PI / 360.0;
    double t = tan(half_angle);
    if (width / height > 4.0f / 3.0f) {
        *half_height = float(t * 0.75);
        *half_width = float(t * 0.75 * width / height);
    } else {
        *half_width = float(t);
        *half_height = float(t * height / width);
    }
}

void set_projection(float width, float height, float field_of_view) {
    get_projection_extents(width, height, field_of_view, &view_half_width, &view_half_height);
    float near_plane = scene_lighting.near_plane;
    glViewport(0, 0, GLsizei(width), GLsizei(height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // glFrustum wants the edges on the near plane, so the depth 1 extents are scaled by its depth.
    glFrustum(-view_half_width * near_plane, view_half_width * near_plane,
              -view_half_height * near_plane, view_half_height * near_plane,
              near_plane, scene_lighting.far_plane);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
