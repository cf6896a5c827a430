#include "app/loading.h"

#include "app/control_input.h"
#include "app/settings.h"
#include "core/run_state.h"
#include "gfx/font.h"
#include "platform/korl_window.h"
#include "render/ui_layout.h"
#include "render/view.h"

static const int   TITLE_ROWS = 25;           // status rows of the title screen
static const float BUILD_LABEL_GREY = 0.75f;

GLuint title_texture;
int    mouse_left_down;

void draw_textured_quad(GLuint texture, float x0, float y0, float x1, float y1) {
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, texture);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(x0, y0);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(x0, y1);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(x1, y1);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(x1, y0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

void draw_title_screen(const char* text) {
    float hx = view_half_width, hy = view_half_height;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, -1.0f);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    // The 2:1 picture always fills the view, cut where the view is narrower,
    // and is drawn without blending: the black under it would never show,
    // and on a software renderer filling the window costs a third of the
    // screen. Without the picture the screen is black.
    if (!title_texture) {
        glBegin(GL_QUADS);
        glVertex2f(-hx, hy);
        glVertex2f(-hx, -hy);
        glVertex2f(hx, -hy);
        glVertex2f(hx, hy);
        glEnd();
    }
    if (title_texture) {
        if (hx > 2.0f * hy)
            draw_textured_quad(title_texture, -hx, hx / 2.0f, hx, -hx / 2.0f);
        else
            draw_textured_quad(title_texture, -2.0f * hy, hy, 2.0f * hy, -hy);
    }
    glPopMatrix();

    if (text && text[0]) {
        begin_overlay_layout(TITLE_ROWS);
        draw_text_rgba(1.0f, 1.0f, 1.0f, 1.0f, text);
        end_layout();
    }
    glLoadIdentity();
    glTranslatef(hx, -hy, -1.0f);
    glScalef(hy / 16.0f, hy / 16.0f, 1.0f);
    draw_text_shadowed_right(BUILD_LABEL_GREY, BUILD_LABEL_GREY, BUILD_LABEL_GREY, 1.0f, 0.0f, BUILD_LABEL);
    glLoadIdentity();
}

// Keys pressed while loading are lost, so that nothing stays held.
static int show_status_frame(const char* text) {
    drop_pending_events();
    mouse_left_down = 0;
    clear_control_map();
    korl_frame* frame = korl_begin_frame(main_window);
    if (!frame)
        return 0;
    set_projection(float(frame->width), float(frame->height), float(settings.fov.value));
    draw_title_screen(text);
    korl_end_frame(main_window);
    return 1;
}

static void show_busy_frame(unsigned counter) {
    korl_frame* frame = korl_begin_frame(main_window);
    if (!frame)
        return;
    set_projection(float(frame->width), float(frame->height), float(settings.fov.value));
    draw_busy_screen(counter);
    korl_end_frame(main_window);
}

void install_loading_hooks(void) {
    loading_hooks.show_status_frame = show_status_frame;
    loading_hooks.show_busy_frame = show_busy_frame;
}
