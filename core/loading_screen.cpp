/*
 * Sends loading messages and busy frames through loading_hooks, limits how often they are drawn,
 * and records which message was followed by the longest wait. The step, progress and done
 * functions all end in show_loading_message, where the timing is kept. The hooks must be set
 * before any of these are called, as they are called unchecked.
 */
#include "core/loading_screen.h"

#include "core/run_state.h"
#include "platform/korl_log.h"
#include "platform/korl_time.h"
#include "platform/korl_window.h"

#include <stdio.h>
#include <string.h>

static const int SPINNER_STATES = 4;

loading_hook_table loading_hooks;
loading_timing     loading_times;
unsigned           busy_counter;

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

void show_loading_message(const char* text) {
    if (!loading_hooks.show_status_frame(text))
        return;
    double now = get_now();
    // The wait is charged to the earlier message, whose work filled it: "A" at 2 s and "B" at 5 s
    // record 3 s for "A". A frame the hook refused leaves the timing untouched.
    if (now - loading_times.previous_time > loading_times.longest_delay) {
        loading_times.longest_delay = now - loading_times.previous_time;
        copy_text(loading_times.longest_text, loading_times.previous_text);
    }
    loading_times.previous_time = now;
    copy_text(loading_times.previous_text, text);
}

void show_loading_message_logged(const char* text) {
    show_loading_message(text);
    // An empty text is still shown but leaves no blank line in the log.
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
    // The first call passes at once because 0 means none yet. Returning here also holds the dots
    // still, so they advance only with lines that are sent on.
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
    // Counting and draining events happen on each tick, even when the interval below suppresses
    // the frame, so the counter passed on can jump by more than one.
    busy_counter++;
    drop_pending_events();
    double now = get_now();
    if (now - last_busy_time < BUSY_SCREEN_INTERVAL)
        return;
    last_busy_time = now;
    loading_hooks.show_busy_frame(busy_counter);
}
