// The loading and busy screens. While the program loads or frees things it
// cannot run the frame loop, so these draw their own frames: the title
// screen with a status line, and the grey busy animation of long scans.
#pragma once
#include <GL/gl.h>

static const int    LOADING_TEXT_SIZE = 80;             // 79 characters and the end
static const double LOADING_PROGRESS_INTERVAL = 0.125;  // s between progress lines
static const double BUSY_SCREEN_INTERVAL = 1.0 / 16.0;  // s between busy drawings
static const char   BUILD_LABEL[] = "2019-11-17-1519 snapshot";

// How long status texts stayed up. Race reset clears longest_delay when it
// begins and logs it with its text when it ends.
struct loading_timing {
    double previous_time;                       // s of the previous shown message
    char   previous_text[LOADING_TEXT_SIZE];
    double longest_delay;                       // s
    char   longest_text[LOADING_TEXT_SIZE];
};

extern loading_timing loading_times;
extern GLuint         title_texture;       // "!@title.png", loaded at start-up
extern unsigned       busy_counter;        // raised at every busy tick
extern int            mouse_left_down;     // the left button as the loop last saw it

void draw_textured_quad(GLuint texture, float x0, float y0, float x1, float y1);
void draw_title_screen(const char* text);        // in the current frame

void show_loading_message(const char* text);          // shows the text at once
void show_loading_message_logged(const char* text);   // and logs "%s\n" when not empty
void begin_loading_step(const char* text);            // logged, and the spinner starts again
void show_loading_progress(const char* text);         // at most every 0.125 s, with a spinner
void show_loading_done(const char* text);             // "<text>...done"
void tick_busy_screen(void);                          // keeps the window responsive in long scans

// Reads and drops every pending input event of the main window.
void drop_pending_events(void);
// Forgets the spinner, the progress time and the message times; for tests.
void reset_loading_screens(void);
