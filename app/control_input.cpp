#include "app/control_input.h"

#include "app/settings.h"
#include "core/run_state.h"
#include "platform/korl_input.h"
#include "render/race_board.h"
#include "sim/rider_setup.h"

#include <math.h>

struct control_map_row {
    int   binding;   // control_index of the binding
    int   control;   // control_value it feeds
    float scale;
    float value;     // 0..1, the binding's present state
};

static const int CONTROL_MAP_ROW_COUNT = 12;

static control_map_row control_map[CONTROL_MAP_ROW_COUNT] = {
    {LEFT_CONTROL, STEER_VALUE, +1, 0},
    {RIGHT_CONTROL, STEER_VALUE, -1, 0},
    {THROTTLE_CONTROL, THROTTLE_VALUE, +1, 0},
    {FRONT_BRAKE_CONTROL, FRONT_BRAKE_VALUE, +1, 0},
    {REAR_BRAKE_CONTROL, REAR_BRAKE_VALUE, +1, 0},
    {UPSHIFT_CONTROL, SHIFT_VALUE, +1, 0},
    {DOWNSHIFT_CONTROL, SHIFT_VALUE, -1, 0},
    {CLUTCH_CONTROL, CLUTCH_VALUE, +1, 0},
    {DAB_CONTROL, SIT_DAB_VALUE, +1, 0},
    {BACK_UP_CONTROL, BACK_UP_VALUE, +1, 0},
    {LEAN_FORWARD_CONTROL, LEAN_VALUE, -1, 0},
    {LEAN_BACKWARD_CONTROL, LEAN_VALUE, +1, 0},
};

// The toggled state while Sticky Sit/Dab is on is the race board's
// sticky_sit_dab_on, which shows it as "Dabbing!".
static float previous_sit_dab;        // the control's value of the tic before, while the setting is on

void bind_controls(korl_window* window) {
    for (int i = 0; i < BINDING_COUNT; i++) {
        control_binding& b = settings.bindings[i];
        int code = 0;
        b.key_code = b.key_name && korl_get_key_code(window, &code, b.key_name) ? code : 0;
        korl_close_axis(b.axis);
        b.axis = window && b.axis_name ? korl_open_axis(window, b.axis_name) : nullptr;
    }
}

void unbind_controls(void) {
    for (int i = 0; i < BINDING_COUNT; i++) {
        korl_close_axis(settings.bindings[i].axis);
        settings.bindings[i].axis = nullptr;
    }
}

void clear_control_map(void) {
    for (control_map_row& row : control_map)
        row.value = 0.0f;
}

void handle_control_key(int code, int pressed) {
    for (control_map_row& row : control_map) {
        const control_binding& b = settings.bindings[row.binding];
        // An unbound key has code 0, which no key event carries.
        if (b.key_name && b.key_code && b.key_code == code)
            row.value = pressed ? 1.0f : 0.0f;
    }
}

float get_axis_control_value(int raw, float minimum, float maximum) {
    float position = float(raw) / 32768.0f;
    float width = maximum - minimum;
    // A range of no width (or a reversed one read from a hand-edited file)
    // still gives a value in 0..1 rather than infinities.
    if (!(fabsf(width) > 0.0f))
        return position >= minimum ? 1.0f : 0.0f;
    float value = (position - minimum) / width;
    if (!(value > 0.0f))
        return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

void read_control_axes(void) {
    for (control_map_row& row : control_map) {
        const control_binding& b = settings.bindings[row.binding];
        if (b.axis)
            row.value = get_axis_control_value(korl_read_axis(b.axis), b.range_minimum, b.range_maximum);
    }
}

void sum_control_input(control_input* controls) {
    for (float& value : controls->values)
        value = 0.0f;
    for (const control_map_row& row : control_map)
        controls->values[row.control] += row.scale * row.value;
}

static float get_sit_dab(float control) {
    if (settings.sticky_dab.selected != 1)
        return control;
    if (previous_sit_dab < 0.5f && control >= 0.5f)
        sticky_sit_dab_on = !sticky_sit_dab_on;
    previous_sit_dab = control;
    return sticky_sit_dab_on ? 1.0f : 0.0f;
}

void apply_rider_input(rider_slot* slot, const control_input* controls) {
    const float* v = controls->values;
    // The control's steer is positive to the left, the bike's to the right:
    // Reversed Steering (the default) makes the Left key turn left.
    float steer = v[STEER_VALUE];
    set_rider_steer(slot, settings.reverse_steering.selected == 1 ? -steer : steer);
    set_rider_front_brake(slot, v[FRONT_BRAKE_VALUE]);
    set_rider_rear_brake(slot, v[REAR_BRAKE_VALUE]);
    set_rider_throttle(slot, v[THROTTLE_VALUE]);
    set_rider_sit_dab(slot, get_sit_dab(v[SIT_DAB_VALUE]));
    set_rider_back_up(slot, v[BACK_UP_VALUE]);
    set_rider_lean(slot, v[LEAN_VALUE]);

    // The lever is fully in a little before the end of its travel; letting
    // it out engages at 4 per second, pulling it is taken at once.
    float target = 1.0f - v[CLUTCH_VALUE] * 8.0f / 7.0f;
    target = target < 0.0f ? 0.0f : target > 1.0f ? 1.0f : target;
    float clutch = get_rider_clutch(slot);
    set_rider_clutch(slot, target <= clutch ? target : clutch + 4.0f * float(seconds_per_tic));

    float shift = v[SHIFT_VALUE];
    shift_rider_gear(slot, shift > 0.5f ? 1 : shift < -0.5f ? -1 : 0);
}
