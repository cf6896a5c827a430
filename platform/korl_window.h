// The window with its OpenGL context, frames and event fetching.
#pragma once

struct korl_window;

void korl_close_gl_window(korl_window* window);   // none is ignored

// Shows a modal box with the title and the formatted text (at most 1023
// characters). The text also goes to standard error; no box is shown
// without a display or when KORL_NO_MESSAGE_BOX is set, so an automated
// run never waits for a click.
void korl_message_box(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
