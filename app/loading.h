// The loading and busy screens the lower folders call while they work.
#pragma once

void show_loading_message(const char* text);   // shows the text at once
void begin_loading_step(const char* text);     // shows it, logs it, resets the spinner
void show_loading_progress(const char* text);  // at most every 0.125 s, with a spinner
void show_loading_done(const char* text);      // "<text>...done"
void tick_busy_screen(void);                   // keeps the window responsive in long scans
