// The screen-space frames every 2D layer draws in, in text-row units at
// depth 1 in front of the eye.
//
// A menu area is 4:3 and R rows high, centred in the window: a window wider
// than 4:3 gives it the full height, anything else the full width. A pen
// walks it in cells (one cell = one text row) from the window's top-left
// corner, y growing upward, so rows further down have more negative y; the
// pen's y is the bottom edge of the row being drawn. Because every widget
// drawn at a pen also records where it landed in window pixels, the menus
// can test the mouse against what the last frame showed.
//
// An overlay layout is N rows over the window's full height from its left
// edge; nothing drawn through it is clickable, so it has no pen.
#pragma once

#include <GL/gl.h>

#include "render/view.h"

// The window and the mouse as the frame loop last saw them, in window
// pixels from the top-left, y down.
extern int window_width, window_height;
extern int mouse_x, mouse_y;

struct rgba_colour {
    float red, green, blue, alpha;   // 0..1
};

struct ui_pen {
    float x, y;             // cells from the window's top-left corner; y up
    float cell_x, cell_y;   // pixels per cell across, and the negated pixels per cell down
};

// What begin_menu_layout sets up, worked out apart from GL.
struct menu_frame {
    float origin[3];   // the first translation (view units at depth 1)
    float scale;       // view units per row
    ui_pen pen;
};
menu_frame get_menu_frame(float half_width, float half_height, int width, int height, int rows, float start_x,
                          float start_y);

// Saves the transform and sets one for a 4:3 area of rows text rows centred
// in the window, then moves to (start_x, start_y) cells; the pen starts
// there. Paired with end_layout.
ui_pen begin_menu_layout(int rows, float start_x, float start_y);
// Moves the drawing origin and the pen together by whole or part cells.
void move_pen(ui_pen* pen, float dx, float dy);

// Saves the transform and sets one of rows text rows over the window's full
// height, the origin at the left edge one row below the top (a box from y 0
// to 1 fills the top row).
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

static inline void fill_rect(const rgba_colour& c, float x0, float y0, float x1, float y1) {
    fill_rect(c.red, c.green, c.blue, c.alpha, x0, y0, x1, y1);
}

// One blended quad over the whole window at depth 1 (the menus' backdrop,
// the console's dark cover), whatever transform is current.
static inline void fill_window(const rgba_colour& c) {
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    fill_rect(c, -view_half_width, -view_half_height, view_half_width, view_half_height);
    glPopMatrix();
}
