// What only the platform library itself (and its tests) sees: the window
// record, the event ring, the input device list and the helpers that the
// window, event and joystick files share.
#pragma once
#include "platform/korl_input.h"
#include "platform/korl_window.h"

#include <pthread.h>
#include <stdint.h>

struct SDL_Window;

// The ring is filled by the window pump and device polls and drained by the
// game once per tic; 256 unread events is far more than one tic produces,
// so a full ring means nobody is reading and new events may be dropped.
const int      EVENT_RING_SIZE = 256;
const uint32_t RELEASED_BIT    = 0x80000000u;   // stored with a code: the event is a release

struct event_ring {
    int      head;                            // slot of the oldest event, 0..255
    int      count;                           // 0..256
    uint32_t codes[EVENT_RING_SIZE];          // code, bit 31 set when released
    int      seconds[EVENT_RING_SIZE];        // stamp of korl_get_time
    int      microseconds[EVENT_RING_SIZE];
};

// A growable array of name pointers laid out like the game's vector but
// allocated with malloc; a failed growth drops the name.
struct name_list {
    const char** items;
    int          count;
    int          capacity;
};

struct input_device;

// Device operations; the driver's own fields follow the common record.
struct input_device_ops {
    int  (*enable_buttons)(input_device* device);   // 1 when the buttons can be polled
    int  (*open_axes)(input_device* device);        // 1 or 0
    void (*close_axes)(input_device* device);
    int  (*read_axis)(input_device* device, int index);
    void (*poll)(input_device* device);             // pushes button changes as events
    void (*free)(input_device* device);             // releases the record itself
};

struct input_device {
    input_device*           next;             // newest first
    korl_window*            window;
    const char*             name;             // the driver's own text, or "cursor"
    int                     id;               // bits 16-30; unique in the list
    int                     open_axes;        // open input_axis handles on this device
    int                     buttons_in_use;   // set by the first lookup of a button name
    int                     button_count;
    int                     axis_count;
    const input_device_ops* ops;
};

struct input_axis {
    input_device* device;
    int           index;
};

const uint8_t STYLE_SWITCHABLE = 0x02;   // not a KORL_FIXED_WINDOW
const uint8_t STYLE_THREADED   = 0x04;   // the "threaded" option was on
const uint8_t STYLE_FULLSCREEN = 0x08;   // currently in a fullscreen mode

// A mode switch asked by korl_set_window_mode, done by the next pump.
struct mode_request {
    int asked;    // 1 while one waits
    int width;    // client size asked; 0 x 0 the desktop size
    int height;
    int flags;    // KORL_FULLSCREEN or 0
};

struct korl_window {
    SDL_Window*     native;           // none on the null path
    uint32_t        native_id;        // the window system's id of the window
    void*           x_display;        // the X connection the window lives on; none off X
    unsigned long   x_window;         // its X window, 0 off X
    korl_frame      frame;
    int             client_width;     // pixels, updated as the window is sized
    int             client_height;
    int             colour_bits;      // low byte of the open flags
    int             mode_width;       // fullscreen mode chosen; 0 until one is
    int             mode_height;
    const char*     title;            // the copy behind the record
    pthread_t       opening_thread;
    pthread_mutex_t window_mutex;     // client size, busy_flag; held across a frame
    input_device*   devices;
    input_device*   mouse_device;     // the mouse as a device with relative axes, or none
    name_list       axis_list;        // gathered while opening
    const char**    axis_names;       // then this, ended by a null entry
    pthread_mutex_t event_mutex;      // the ring
    event_ring      ring;
    int             close_flag;
    int             busy_flag;        // set while switching modes
    uint8_t         style;
    mode_request    pending_mode;     // asked by korl_set_window_mode, done by the next pump
    void*           gl_context;       // none for a window without OpenGL
    int             joysticks_open;   // 1 while the joystick subsystem is held for this window
    // The sticks are read between the game's fetches too, on a thread of
    // their own, so that a button change gets the window system's stamp of
    // when it happened rather than of the next fetch.
    pthread_t        stick_reader;
    int              stick_reader_running;   // 1 while the thread runs
    int              stick_reader_stop;      // set (atomically) to end it
};

// The null path: a window record with its ring, devices and aliases but no
// native window, so that events and names work without a display. Closed
// with korl_close_window.
korl_window* open_null_window(void);

// Window record set-up shared by the real and the null open.
korl_window* create_window_record(const char* title, int width, int height, int flags);   // none when out of memory
void         add_window_devices(korl_window* window);   // joysticks, the cursor, the mouse aliases, the axis names
void         destroy_window_record(korl_window* window);

// The ring itself, without locking.
int  push_ring_event(event_ring* ring, int code, int pressed, int seconds, int microseconds);   // 0 when full (dropped)
int  pop_ring_event(event_ring* ring, int* code, int* pressed, int* seconds, int* microseconds); // 0 when empty; out pointers may be none
int  pop_ring_event_until(event_ring* ring, int* code, int* pressed, int seconds, int microseconds);  // 0 when empty or not yet due

// The same under the window's event mutex.
void push_timed_event(korl_window* window, int code, int pressed, int seconds, int microseconds);
void push_event(korl_window* window, int code, int pressed);   // stamped now
int  pop_window_event(korl_window* window, int* code, int* pressed, int* seconds, int* microseconds);
int  pop_window_event_until(korl_window* window, int* code, int* pressed, int seconds, int microseconds);

// Names and devices.
int          compare_names_loosely(const char* a, const char* b);   // 0 when equal ignoring case, blank and "_" as space
const char*  intern_name(const char* text);        // one lasting copy per distinct text; none when out of memory
int          add_alias(const char* name, const char* target);   // 1, or 0 when the name has one already
const char*  find_alias(const char* name);         // the target, or the name itself
int          make_device_id(korl_window* window, const char* name);   // 0 when no free id is left
void         add_device(korl_window* window, input_device* device);
input_device* find_device(korl_window* window, const char* name);     // exact name
void         add_axis_name(korl_window* window, const char* name);   // interned, once per distinct name
void         add_cursor_device(korl_window* window);
void         poll_devices(korl_window* window);
void         close_devices(korl_window* window);
// The pointer where it is at the time of the call, in client coordinates
// (outside the window too); 0, 0 without a window.
void         get_cursor_position(korl_window* window, int* x, int* y);

// Keys: the PC scan code (with bit 8 the extended flag) of a window-system
// key, and the control character some keys type.
int get_scan_code(int sdl_scancode);    // -1 for keys the system does not know
int get_typed_control(int scan_code);   // 8, 9, 13, 27, 127, or 0

// Joysticks (and, with "dinputsticksonly" off, the mouse as a device with
// relative axes), enumerated when the window opens.
int  open_joysticks(korl_window* window);   // 1 when the joystick subsystem was opened and enumerated
void close_joysticks(korl_window* window);  // after the devices are closed
void stop_stick_reader(korl_window* window); // before the devices are closed; nothing when none runs
void note_mouse_motion(korl_window* window, int dx, int dy, int wheel);   // feeds the mouse device
void note_mouse_button(korl_window* window, int button, int down);       // 0 left, 1 right, 2 middle
// A stick's button event from the window system, with its own stamp (ms of
// the window system's clock): pushed, stamped when it happened, when it
// changes the button and the device's buttons are in use.
void note_joystick_button(korl_window* window, int instance, int button, int down, uint32_t sdl_ticks);

// Display modes, as pure functions over mode lists so that the choice can
// be checked with made-up lists.
struct found_mode {
    int width;
    int height;
    int bits_per_pixel;
    int refresh_rate;   // Hz, logged only
};
int  start_video(void);                // 1 when the video side is up; it stays up for the run
void disable_display_scaling(void);   // once per process, before the first window
int build_display_mode_list(const found_mode* current, const found_mode* modes, int count,
                            display_mode* out);   // entries written before the all-zero end; out holds count + 2
// For a fullscreen request of w x h: the mode size to use, and 1 when the
// display must change to it, 0 when it goes back to the desktop mode.
int choose_fullscreen_mode(const display_mode* list, int desktop_width, int desktop_height,
                           int width, int height, int* mode_width, int* mode_height);

// Test hooks.
int  attach_test_joystick(const char* name, int axes, int buttons);   // device index, or -1
void set_test_joystick_button(int device_index, int button, int down);
void set_test_joystick_axis(int device_index, int axis, int value);
void detach_test_joysticks(void);
unsigned long get_test_native_id(korl_window* window);   // the X window, or 0
