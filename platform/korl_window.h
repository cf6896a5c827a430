// The window with its OpenGL context, the display modes, the frame bracket
// the main loop draws inside, and the fetching of input events.
//
// One window exists per run. The main thread opens it, brackets each drawn
// frame with korl_begin_frame / korl_end_frame, fetches events outside the
// bracket (fetching also pumps the window system), and closes it at exit.
// Mode switches asked with korl_set_window_mode take effect at the next
// event fetch.
#pragma once

struct korl_window;

// Open flags: the low byte holds the colour bits (8, 15, 16, 24 or 32).
const int KORL_COLOUR_BITS_MASK = 0xff;
const int KORL_FIXED_WINDOW     = 0x100;   // not resizable, never switches modes
const int KORL_FULLSCREEN       = 0x200;

// What korl_begin_frame hands out. An OpenGL window has no pixels of its own.
struct korl_frame {
    void* pixels;     // always none for an OpenGL window
    int   width;      // pixels of the drawable area
    int   height;
    int   pitch;      // bytes per row; 0 for an OpenGL window
    int   reserved;   // 0
};

struct display_mode {
    int width;            // pixels
    int height;
    int bits_per_pixel;   // 8, 15, 16, 24 or 32
};

korl_window* korl_open_window(const char* title, int width, int height, int flags);   // none on failure, with a log line
korl_window* korl_open_gl_window(const char* title, int width, int height, int flags,
                                 int alpha_bits, int depth_bits, int stencil_bits,
                                 int accumulation_bits);   // with a current compatibility-profile context, or none
void korl_close_window(korl_window* window);      // none is ignored
void korl_close_gl_window(korl_window* window);   // deletes the context, then closes; none is ignored
// Makes the window's context the one GL calls go to again, after another
// window's context was current. 1, or 0 without an OpenGL context.
int  korl_make_gl_window_current(korl_window* window);

// None while the window has no OpenGL context, is minimised or hidden, or is
// switching modes; otherwise the frame, with the window mutex held until
// korl_end_frame on the same thread.
korl_frame* korl_begin_frame(korl_window* window);
int         korl_end_frame(korl_window* window);   // swaps; 1, or 0 without an OpenGL context

// Asks for fullscreen (flags hold KORL_FULLSCREEN) or windowed at the given
// client size (0 x 0: the desktop size); done at the next event fetch.
// Returns 1 at once.
int korl_set_window_mode(korl_window* window, int width, int height, int flags);

// The modes of the main display, built once and ended by an all-zero entry;
// the desktop mode comes first when its depth is accepted. None when out of
// memory; an empty list when no display can be reached.
const display_mode* korl_get_display_modes(void);

// As if the close box were clicked: a close request reaches a later event
// fetch. Safe from any thread; none is ignored.
void  korl_request_close(korl_window* window);
void* korl_get_window_handle(korl_window* window);          // the native window, for the audio side
void  korl_get_window_scale(int* x_scale, int* y_scale);    // always 1000 and 1000
void* korl_get_gl_proc_address(const char* name);           // an OpenGL entry point, or none

// Event fetches: each pumps the window system first, then pops the oldest
// event; when there is none, the input devices are polled once and the ring
// is tried again. Codes and names are in platform/korl_input.h.
int korl_get_event_until(korl_window* window, int* code, int* pressed, int seconds, int microseconds);   // 1 for an event stamped no later than the time
int korl_get_timed_event(korl_window* window, int* code, int* pressed, int* seconds, int* microseconds);  // 1 and the oldest event with its stamp
int korl_get_event(korl_window* window, int* code, int* pressed);                                        // 1 and the oldest event

// Shows a modal box with the title and the formatted text (at most 1023
// characters). The text also goes to standard error; no box is shown
// without a display or when KORL_NO_MESSAGE_BOX is set, so an automated
// run never waits for a click.
void korl_message_box(const char* title, const char* format, ...) __attribute__((format(printf, 2, 3)));
