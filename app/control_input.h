// The player's hands on the bike: key events and analogue axes turned into
// the nine control values of a tic through the control bindings of the
// settings, and those values handed to the viewed local rider.
//
// Each tic: events go to handle_control_key, then read_control_axes, then
// sum_control_input gives the tic's values (cleared first, so opposite
// bindings of one control cancel), then apply_rider_input.
#pragma once

struct korl_window;
struct rider_slot;

enum control_value {
    STEER_VALUE,        // positive = left
    THROTTLE_VALUE,
    FRONT_BRAKE_VALUE,
    REAR_BRAKE_VALUE,
    SHIFT_VALUE,        // positive = up
    CLUTCH_VALUE,       // 1 = lever pulled fully
    SIT_DAB_VALUE,
    BACK_UP_VALUE,
    LEAN_VALUE,         // positive = backward
    CONTROL_VALUE_COUNT
};

struct control_input {
    float values[CONTROL_VALUE_COUNT];   // by control_value
};

// Looks up the key codes of all bindings from their key names and opens the
// axes of those bound to one (closing any opened before). Without a window
// only the built-in key names resolve and no axis opens.
void bind_controls(korl_window* window);
// Closes every axis bind_controls opened.
void unbind_controls(void);

// Every binding's value back to 0 (start-up, and while loading, so a key
// released meanwhile does not stay held).
void clear_control_map(void);
// A key event: every binding of that code takes 1 while pressed, 0 released.
void handle_control_key(int code, int pressed);
// Reads every bound axis once into its bindings' values.
void read_control_axes(void);
// The 0..1 value of a raw axis reading -32768..32768 for a binding whose
// travel from minimum to maximum (fractions of the full deflection) maps to 0..1.
float get_axis_control_value(int raw, float minimum, float maximum);
// The tic's control values from the bindings' present values.
void sum_control_input(control_input* controls);

// Gives one tic's controls to a locally controlled bike, following the
// Reversed Steering and Sticky Sit/Dab settings.
void apply_rider_input(rider_slot* slot, const control_input* controls);
