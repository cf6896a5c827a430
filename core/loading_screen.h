// The loading and busy screens as every layer calls them. While the program
// loads or frees things it cannot run the frame loop, so these show their
// own frames: the title screen with a status line, and the busy animation of
// long scans. The texts, the spinner and the timing are kept here; drawing
// the frames is the shell's, which sets loading_hooks at start-up. Until
// then (and in tests that set nothing) no frame is shown and nothing timed.
#pragma once

static const int    LOADING_TEXT_SIZE = 80;             // 79 characters and the end
static const double LOADING_PROGRESS_INTERVAL = 0.125;  // s between progress lines
static const double BUSY_SCREEN_INTERVAL = 1.0 / 16.0;  // s between busy drawings

// How long status texts stayed up. Race reset clears longest_delay when it
// begins and logs it with its text when it ends.
struct loading_timing {
    double previous_time;                       // s of the previous shown message
    char   previous_text[LOADING_TEXT_SIZE];
    double longest_delay;                       // s
    char   longest_text[LOADING_TEXT_SIZE];
};

// The frames themselves. A status frame lets go of every held control first
// (keys released meanwhile are never seen); it answers 1 when a frame was
// drawn, 0 when the window gave none.
struct loading_hook_table {
    int  (*show_status_frame)(const char* text) = [](const char*) { return 0; };
    void (*show_busy_frame)(unsigned counter) = [](unsigned) {};
};

extern loading_hook_table loading_hooks;
extern loading_timing     loading_times;
extern unsigned           busy_counter;        // raised at every busy tick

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
