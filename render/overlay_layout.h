// The screen-space frames the HUD and the overlays draw in: an overlay
// layout of a number of text rows over the window's full height, and a
// blended rectangle. The menus' own layout code is the shell's; these are
// the little of it the race layers and the title screen's status line need.
#pragma once

#include <GL/gl.h>

#include "render/view.h"

// Saves the transform and sets one of rows text rows over the window's
// full height, the origin at the left edge one row below the top (a box
// from y 0 to 1 fills the top row).
static inline void begin_overlay_layout(int rows) {
    const float s = 2.0f * view_half_height / (float)rows;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(-view_half_width, view_half_height - s, -1.0f);
    glScalef(s, s, 1.0f);
}

static inline void end_layout(void) {
    glPopMatrix();
}

// One blended quad, texturing off; blending off afterwards.
static inline void fill_rect(float red, float green, float blue, float alpha, float x0, float y0, float x1,
                             float y1) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glColor4f(red, green, blue, alpha);
    glBegin(GL_QUADS);
    glVertex2f(x0, y0);
    glVertex2f(x1, y0);
    glVertex2f(x1, y1);
    glVertex2f(x0, y1);
    glEnd();
    glDisable(GL_BLEND);
}
