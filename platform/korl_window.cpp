#include "platform/korl_window.h"

// Placeholder until the window layer lands: there is never a window to close.
void korl_close_gl_window(korl_window* window) {
    (void)window;
}
