/*
 * Runs one capture at a time in a single shared state. Starting opens the axes and notes their
 * rest positions; key events and polls then update that state and one common time of last change,
 * and a poll that finds it old enough writes the binding. Each way out, by axis, key or cancel,
 * passes through end_capture, which closes the handles, frees the list and clears the state. Only
 * the handle of a newly bound axis stays open, and it belongs to the binding from then on.
 */
#include "app/binding_capture.h"

#include "core/run_state.h"
#include "core/start_options.h"
#include "app/settings.h"
#include "core/intern.h"
#include "core/memory.h"
#include "platform/korl_input.h"
#include "platform/korl_log.h"

#include <math.h>
#include <stdio.h>

binding_capture_state binding_capture;
capture_device_calls  capture_devices = {korl_get_axis_names, korl_open_axis, korl_read_axis, korl_close_axis,
                                         korl_get_key_name};

static korl_window* capture_window;   // where the captured key's name comes from

int is_capturing_binding(void) {
    return binding_capture.binding != nullptr;
}

static void log_debug(const char* text) {
    if (options.debug_level > 0)
        korl_log("%s", text);
}

// Raw readings become fractions of full deflection: 16384 gives 0.5 and -32768 gives -1.
static float read_axis_position(input_axis* axis) {
    return float(capture_devices.read_axis(axis)) / AXIS_FULL_SCALE;
}

void start_watching_pots(control_binding* binding, korl_window* window) {
    // Ends a capture still running, since overwriting its state would lose its open handles and
    // its list.
    cancel_binding_capture();
    binding_capture_state& c = binding_capture;
    c.binding = binding;
    c.key_name = nullptr;
    c.key_code = 0;
    c.last_change = total_time;
    capture_window = window;
    c.axis_names = window ? capture_devices.get_axis_names(window) : nullptr;
    log_debug("Watching pots\n");
    int count = 0;
    while (c.axis_names && c.axis_names[count])
        count++;
    c.watched_count = count;
    c.watched = nullptr;
    if (count == 0)
        return;
    c.watched = (watched_axis*)xmalloc(size_t(count) * sizeof *c.watched);
    for (int i = 0; i < count; i++) {
        watched_axis& w = c.watched[i];
        // An axis that fails to open keeps its entry with a null handle, so that index i still
        // matches axis_names[i].
        w.axis = capture_devices.open_axis(window, c.axis_names[i]);
        w.start = w.farthest = w.axis ? read_axis_position(w.axis) : 0.0f;
        if (options.debug_level > 0)
            korl_log("\t%s %s\n", c.axis_names[i], w.axis ? "Ok" : "Failed");
    }
}

// Closes every watched axis but the one whose handle moved into the binding.
static void end_capture(const input_axis* kept) {
    binding_capture_state& c = binding_capture;
    for (int i = 0; i < c.watched_count && c.watched; i++)
        if (c.watched[i].axis && c.watched[i].axis != kept)
            capture_devices.close_axis(c.watched[i].axis);
    free_memory(c.watched);
    c = binding_capture_state{};
    capture_window = nullptr;
    log_debug("Done watching pots\n");
}

void cancel_binding_capture(void) {
    if (is_capturing_binding())
        end_capture(nullptr);
}

void offer_key_to_capture(int code, int is_esc) {
    binding_capture_state& c = binding_capture;
    if (!c.binding)
        return;
    if (is_esc) {
        cancel_binding_capture();
        return;
    }
    // Later keys neither replace the held one nor restart its wait.
    if (c.key_name)
        return;
    const char* name = capture_devices.get_key_name(capture_window, code);
    if (!name)
        return;
    c.key_name = name;
    c.key_code = code;
    c.last_change = total_time;
}

// The binding becomes the axis as a whole; its own old axis, if any, is
// closed unless it is the one now bound.
static void bind_axis(const char* name, watched_axis* w) {
    control_binding* b = binding_capture.binding;
    control_binding bound = *b;
    bound.key_name = nullptr;
    bound.key_code = 0;
    bound.axis_name = intern_string(name);
    bound.axis = w->axis;
    // Resting at 0 and pushed to 0.8, the axis gets the range 0.05 to 0.75; pushed to -0.8 it gets
    // -0.05 to -0.75.
    const float travel = w->farthest - w->start;
    // The middle fourteen sixteenths of the travel shown give 0..1; a travel
    // toward negative readings gives a maximum below the minimum.
    bound.range_minimum = w->start + travel / 16.0f;
    bound.range_maximum = w->start + 15.0f * travel / 16.0f;
    if (b->axis && b->axis != w->axis)
        capture_devices.close_axis(b->axis);
    *b = bound;
    // Comes last, because it frees the array that w points into.
    end_capture(w->axis);
}

static void bind_key(void) {
    binding_capture_state& c = binding_capture;
    control_binding* b = c.binding;
    control_binding bound = *b;
    bound.key_name = intern_string(c.key_name);
    bound.key_code = c.key_code;
    bound.axis_name = nullptr;
    bound.axis = nullptr;
    if (b->axis)
        capture_devices.close_axis(b->axis);
    *b = bound;
    end_capture(nullptr);
}

void poll_watched_pots(void) {
    binding_capture_state& c = binding_capture;
    if (!c.binding)
        return;
    const double now = total_time;
    for (int i = 0; i < c.watched_count; i++) {
        watched_axis& w = c.watched[i];
        if (!w.axis)
            continue;
        const float v = read_axis_position(w.axis);
        // Taken before farthest is updated. Only a reading beyond the farthest so far restarts the
        // wait; swinging back toward rest does not, so the axis may be let go before it is bound.
        const float travelled = fabsf(w.start - w.farthest);
        if (fabsf(w.start - v) > travelled) {
            w.farthest = v;
            c.last_change = now;
        }
        if (now - c.last_change > CAPTURE_SETTLE_SECONDS && travelled > CAPTURE_AXIS_TRAVEL) {
            bind_axis(c.axis_names[i], &w);
            // The watched list is gone after binding, so the loop must not go on.
            return;
        }
    }
    // Comes after the loop, so an axis that is ready in the same poll beats the held key.
    if (c.key_name && now - c.last_change > CAPTURE_SETTLE_SECONDS)
        bind_key();
}

// The sign of the range maximum picks the word for an axis: 0.75 shows (Positive), -0.75 shows
// (Negative). Long names are cut, at 1023 characters for a key and 1000 for an axis.
void format_binding_value(const control_binding* b, char* out, int size) {
    if (b == binding_capture.binding)
        snprintf(out, size_t(size), "<<PRESS A KEY>>");
    else if (b->key_name)
        snprintf(out, size_t(size), "%.1023s", b->key_name);
    else if (b->axis_name)
        snprintf(out, size_t(size), "%.1000s %s", b->axis_name, b->range_maximum >= 0.0f ? "(Positive)" : "(Negative)");
    else
        snprintf(out, size_t(size), "None");
}
