#include "app/loading.h"

#include "app/control_input.h"
#include "app/globals.h"
#include "app/settings.h"
#include "gfx/font.h"
#include "platform/korl_log.h"
#include "platform/korl_time.h"
#include "platform/korl_window.h"
#include "render/ui_layout.h"
#include "render/view.h"

#include <stdio.h>
#include <string.h>

static const int   SPINNER_STATES = 4;
static const int   TITLE_ROWS = 25;           // status rows of the title screen
static const float BUILD_LABEL_GREY = 0.75f;

loading_timing loading_times;
GLuint         title_texture;
unsigned       busy_counter;
int            mouse_left_down;

static int    spinner_state;          // 0..3
static double last_progress_time;     // s; 0 = none yet
static double last_busy_time;         // s

static double get_now(void) {
    return double(korl_get_milliseconds()) / 1000.0;
}

static void copy_text(char* out, const char* text) {
    snprintf(out, LOADING_TEXT_SIZE, "%s", text);
}

void reset_loading_screens(void) {
    memset(&loading_times, 0, sizeof loading_times);
    spinner_state = 0;
    last_progress_time = 0.0;
    last_busy_time = 0.0;
}

void drop_pending_events(void) {
    int code, pressed;
    if (!main_window)
        return;
    while (korl_get_event(main_window, &code, &pressed)) {
    }
}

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
    glBegin(GL_QUADS);
    glVertex2f(-hx, hy);
    glVertex2f(-hx, -hy);
    glVertex2f(hx, -hy);
    glVertex2f(hx, hy);
    glEnd();
    // The 2:1 picture always fills the view, cut where the view is narrower.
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

void show_loading_message(const char* text) {
    // Keys pressed while loading are lost, so that nothing stays held.
    drop_pending_events();
    mouse_left_down = 0;
    clear_control_map();
    korl_frame* frame = korl_begin_frame(main_window);
    if (!frame)
        return;
    set_projection(float(frame->width), float(frame->height), float(settings.fov.value));
    draw_title_screen(text);
    korl_end_frame(main_window);

    double now = get_now();
    if (now - loading_times.previous_time > loading_times.longest_delay) {
        loading_times.longest_delay = now - loading_times.previous_time;
        copy_text(loading_times.longest_text, loading_times.previous_text);
    }
    loading_times.previous_time = now;
    copy_text(loading_times.previous_text, text);
}

void show_loading_message_logged(const char* text) {
    show_loading_message(text);
    if (text[0])
        korl_log("%s\n", text);
}

void begin_loading_step(const char* text) {
    show_loading_message_logged(text);
    spinner_state = 0;
}

void show_loading_progress(const char* text) {
    static const char* const SPINNER[SPINNER_STATES] = {"", ".", "..", "..."};
    double now = get_now();
    if (last_progress_time != 0.0 && now - last_progress_time < LOADING_PROGRESS_INTERVAL)
        return;
    char line[LOADING_TEXT_SIZE];
    snprintf(line, sizeof line, "%.64s%s", text, SPINNER[spinner_state]);
    show_loading_message(line);
    spinner_state = (spinner_state + 1) % SPINNER_STATES;
    last_progress_time = now;
}

void show_loading_done(const char* text) {
    char line[LOADING_TEXT_SIZE];
    snprintf(line, sizeof line, "%.64s...done", text);
    show_loading_message(line);
}

void tick_busy_screen(void) {
    busy_counter++;
    drop_pending_events();
    double now = get_now();
    if (now - last_busy_time < BUSY_SCREEN_INTERVAL)
        return;
    last_busy_time = now;
    korl_frame* frame = korl_begin_frame(main_window);
    if (!frame)
        return;
    set_projection(float(frame->width), float(frame->height), float(settings.fov.value));
    draw_busy_screen(busy_counter);
    korl_end_frame(main_window);
}
