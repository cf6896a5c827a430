// Capturing a control binding ("watching pots"): the player presses the key
// or moves the axis he wants, and the binding takes it.
//
// A capture opens every analogue axis of the window and remembers where
// each rests. The first named key pressed is held back for a quarter of a
// second; an axis that has travelled more than half its range from where
// it rested and then stays still for a quarter of a second wins over the
// key (its movement keeps putting the key off). Esc gives up and leaves the
// binding as it was.
//
// The binding is only ever replaced by a complete new one, when the
// capture ends with a key or an axis: until then it keeps working as it
// was, and a cancelled capture leaves no trace in it.
//
// The tic loop offers every pressed event to the capture while it runs
// (the menus get none meanwhile) and polls the axes once per tic.
#pragma once

struct control_binding;
struct input_axis;
struct korl_window;

static const double CAPTURE_SETTLE_SECONDS = 0.25;   // of total_time, still before a key or axis is taken
static const float  CAPTURE_AXIS_TRAVEL = 0.5f;      // of the full deflection an axis must travel
static const float  AXIS_FULL_SCALE = 32768.0f;      // raw reading of a full deflection

struct watched_axis {
    input_axis* axis;       // none when the axis would not open
    float       start;      // where it rested when the capture began
    float       farthest;   // the reading seen farthest from the start
};

struct binding_capture_state {
    control_binding* binding;       // being captured; none when no capture runs
    const char*      key_name;      // the key pressed, none until one is
    int              key_code;
    double           last_change;   // total_time of the capture's start, the key or the last axis move
    const char**     axis_names;    // the window's, null-ended; parallel to watched
    watched_axis*    watched;       // none when the window has no axes
    int              watched_count;
};

extern binding_capture_state binding_capture;

// The platform calls a capture makes, so that a test can move axes of its
// own. The defaults are the platform's.
struct capture_device_calls {
    const char** (*get_axis_names)(korl_window* window);
    input_axis* (*open_axis)(korl_window* window, const char* name);
    int (*read_axis)(input_axis* axis);
    void (*close_axis)(input_axis* axis);
    const char* (*get_key_name)(korl_window* window, int code);
};
extern capture_device_calls capture_devices;

int  is_capturing_binding(void);
// Begins capturing binding from the window's devices (none: keys only).
void start_watching_pots(control_binding* binding, korl_window* window);
// A pressed event during a capture. Esc cancels; the first key with a name
// is held as the captured key; every other event is taken and ignored.
void offer_key_to_capture(int code, int is_esc);
// Once per tic while a capture runs: an axis or the held key that has been
// still long enough becomes the binding, and the capture ends.
void poll_watched_pots(void);
// Ends a capture without touching its binding.
void cancel_binding_capture(void);

// What a binding row shows: "<<PRESS A KEY>>" while it is captured, else its
// key name, else its axis name with "(Positive)" or "(Negative)" for the
// direction of its travel, else "None".
void format_binding_value(const control_binding* binding, char* out, int size);
