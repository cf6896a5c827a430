/*
 * Draws an animated waiting picture straight into the current projection, at depth 1 where the
 * view's half extents span the window. Its motion comes from the clock, so it advances only as
 * often as it is redrawn.
 */
#include "render/view.h"

#include "core/math_helpers.h"
#include "platform/korl_time.h"

#include <GL/gl.h>
#include <math.h>

static const int BUSY_DISC_SEGMENTS = 16;
static const int BUSY_BLOCKS = 32;

static double get_seconds(void) {
    int seconds = 0, microseconds = 0;
    korl_get_time(&seconds, &microseconds);
    return seconds + microseconds * 1e-6;
}

static void draw_square(float x, float y, float half_size) {
    glVertex3f(x - half_size, y - half_size, -1.0f);
    glVertex3f(x + half_size, y - half_size, -1.0f);
    glVertex3f(x + half_size, y + half_size, -1.0f);
    glVertex3f(x - half_size, y + half_size, -1.0f);
}

void draw_busy_screen(unsigned counter) {
    // Kept between calls, so the fade runs once per process and a later busy screen shows its
    // blocks at once.
    static double first_time = -1.0;
    double now = get_seconds();
    if (first_time < 0.0)
        first_time = now;
    float hx = view_half_width, hy = view_half_height;

    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    glBegin(GL_QUADS);
    glColor4f(0.25f, 0.25f, 0.25f, 1.0f);
    glVertex3f(-hx, -hy, -1.0f);
    glVertex3f(hx, -hy, -1.0f);
    glVertex3f(hx, hy, -1.0f);
    glVertex3f(-hx, hy, -1.0f);
    glEnd();

    glBegin(GL_TRIANGLE_FAN);
    glColor4f(0.5f, 0.5f, 0.5f, 1.0f);
    glVertex3f(0.0f, 0.0f, -1.0f);
    glColor4f(0.25f, 0.25f, 0.25f, 1.0f);
    // Sixteen steps of PI / 8 make a full turn; the extra vertex closes the fan.
    for (int k = 0; k <= BUSY_DISC_SEGMENTS; k++) {
        double angle = k * PI / 8.0;
        glVertex3f(float(2.0 * hy * sin(angle)), float(2.0 * hy * cos(angle)), -1.0f);
    }
    glEnd();

    // 0 until 0.25 s, 1 from 0.5 s on.
    double fade = (now - first_time - 0.25) * 4.0;
    float u = float(fade < 0.0 ? 0.0 : fade > 1.0 ? 1.0 : fade);
    double half_turns = now / 2.0;
    int phase = int((half_turns - floor(half_turns)) * 64.0);
    glBegin(GL_QUADS);
    for (int i = 0; i < BUSY_BLOCKS; i++) {
        float x = hy * (1.0f - i / 16.0f);
        // Over two seconds phase runs through 0..63, and the larger size travels along the row.
        float half_size = ((phase + i) & 32) ? 3.0f / 128.0f * hy : 9.0f / 512.0f * hy;
        glColor4f(0.0f, 0.0f, 0.0f, 0.1f * u);
        draw_square(x, 0.0f, half_size);
        // Block 0 is rightmost, so a counter of 5 lights the first and third blocks from the
        // right.
        float grey = (counter >> i) & 1 ? 0.875f : 0.75f;
        glColor4f(grey, grey, grey, u);
        draw_square(x, 0.0f, 0.75f * half_size);
    }
    glEnd();
}
