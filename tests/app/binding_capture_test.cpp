// Capturing a binding from keys and analogue axes of our own making: the
// devices are a table of fake axes whose readings a test moves tic by tic.
#include "app/binding_capture.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "core/run_state.h"
#include "core/start_options.h"
#include "app/menus.h"
#include "app/menus_local.h"
#include "app/control_input.h"
#include "app/settings.h"
#include "platform/korl_input.h"
#include "platform/korl_local.h"
#include "platform/korl_window.h"

#include <string.h>

#include <string>

namespace {

// What a fake axis handle points at.
struct fake_axis {
    int raw;      // the reading, -32768 .. 32768
    int closed;   // times closed
};

input_axis* as_handle(fake_axis* axis) {
    return reinterpret_cast<input_axis*>(axis);
}
fake_axis* as_fake(input_axis* axis) {
    return reinterpret_cast<fake_axis*>(axis);
}

const int KEY_Q = 0x1010, KEY_W = 0x1011, KEY_ESC = 0x1001;

struct fake_devices {
    const char* names[5] = {"pedal", "stick", "broken", "wheel", nullptr};
    fake_axis   axes[4] = {};
    int         opened[4] = {};
};
fake_devices devices;

const char** fake_axis_names(korl_window*) {
    return devices.names;
}
input_axis* fake_open(korl_window*, const char* name) {
    for (int i = 0; i < 4; i++) {
        if (strcmp(devices.names[i], name) != 0 || i == 2)
            continue;
        devices.opened[i]++;
        return as_handle(&devices.axes[i]);
    }
    return nullptr;   // "broken" never opens
}
int fake_read(input_axis* axis) {
    return as_fake(axis)->raw;
}
void fake_close(input_axis* axis) {
    as_fake(axis)->closed++;
}
const char* fake_key_name(korl_window*, int code) {
    switch (code) {
    case KEY_Q: return "q";
    case KEY_W: return "w";
    case KEY_ESC: return "esc";
    default: return nullptr;   // typed characters have no name
    }
}

korl_window* const SOME_WINDOW = (korl_window*)&devices;

class capture : public ::testing::Test {
  protected:
    capture_device_calls saved_calls;
    control_binding*     binding = nullptr;
    void SetUp() override {
        saved_calls = capture_devices;
        capture_devices = {fake_axis_names, fake_open, fake_read, fake_close, fake_key_name};
        devices = fake_devices{};
        reset_settings();
        binding = &settings.bindings[THROTTLE_CONTROL];
        binding->key_code = 0x102d;   // "x" as the window would resolve it
        total_time = 10;
    }
    void TearDown() override {
        cancel_binding_capture();
        capture_devices = saved_calls;
        reset_settings();
    }
    void start() {
        start_watching_pots(binding, SOME_WINDOW);
        ASSERT_TRUE(is_capturing_binding());
    }
    // One tic later by seconds, the axes read as they stand now.
    void tic(double seconds) {
        total_time += seconds;
        poll_watched_pots();
    }
    void expect_old_key(void) {
        EXPECT_STREQ(binding->key_name, "x");
        EXPECT_EQ(binding->key_code, 0x102d);
    }
    void expect_all_closed_but(int kept) {
        for (int i = 0; i < 4; i++) {
            SCOPED_TRACE(devices.names[i]);
            EXPECT_EQ(devices.axes[i].closed, devices.opened[i] && i != kept ? 1 : 0);
        }
    }
};

TEST_F(capture, a_pressed_key_binds_a_quarter_second_later_and_a_second_key_changes_nothing) {
    devices.axes[0].raw = -32768;
    start();
    offer_key_to_capture('q', 0);   // the typed character has no name
    EXPECT_EQ(binding_capture.key_name, nullptr);
    offer_key_to_capture(KEY_Q, 0);
    tic(0.125);
    offer_key_to_capture(KEY_W, 0);
    tic(0.1);
    // Until the new key is known for good the control keeps its old one.
    EXPECT_TRUE(is_capturing_binding());
    expect_old_key();
    tic(0.05);
    EXPECT_FALSE(is_capturing_binding());
    EXPECT_STREQ(binding->key_name, "q");
    EXPECT_EQ(binding->key_code, KEY_Q);
    EXPECT_EQ(binding->axis_name, nullptr);
    EXPECT_EQ(binding->axis, nullptr);
    EXPECT_STREQ(binding->label, "Throttle");
    expect_all_closed_but(-1);
}

TEST_F(capture, esc_gives_up_and_leaves_the_old_binding) {
    start();
    offer_key_to_capture(KEY_Q, 0);
    offer_key_to_capture(KEY_ESC, 1);
    EXPECT_FALSE(is_capturing_binding());
    tic(1);
    expect_old_key();
    expect_all_closed_but(-1);
    // A capture that watched no axis ends the same way.
    devices.names[0] = nullptr;
    start();
    EXPECT_EQ(binding_capture.watched, nullptr);
    offer_key_to_capture(KEY_ESC, 1);
    EXPECT_FALSE(is_capturing_binding());
    expect_old_key();
}

struct axis_case {
    const char* name;
    int         axis;          // which fake axis moves
    int         rest, moved;   // raw readings
    int         bound;
    float       minimum, maximum;
    const char* shown;
};

TEST_F(capture, an_axis_that_travelled_and_rested_is_bound_over_the_middle_of_its_travel) {
    const axis_case CASES[] = {
        {"pedal from -1 to +1", 0, -32768, 32768, 1, -0.875f, 0.875f, "pedal (Positive)"},
        {"stick from 0 to -1", 1, 0, -32768, 1, -0.0625f, -0.9375f, "stick (Negative)"},
        {"stick moved by one half only", 1, 0, 16384, 0, 0, 0, nullptr},
        {"stick moved by just over one half", 3, 0, -16400, 1, -16400 / 32768.0f / 16,
         -16400 / 32768.0f * 15 / 16, "wheel (Negative)"},
    };
    for (const axis_case& c : CASES) {
        SCOPED_TRACE(c.name);
        reset_settings();
        devices = fake_devices{};
        devices.axes[c.axis].raw = c.rest;
        start();
        tic(0.01);
        devices.axes[c.axis].raw = c.moved;
        tic(0.01);
        tic(0.2);
        EXPECT_TRUE(is_capturing_binding()) << "still moving a moment ago";
        tic(0.1);
        if (!c.bound) {
            EXPECT_TRUE(is_capturing_binding());
            tic(5);
            EXPECT_TRUE(is_capturing_binding()) << "never bound";
            EXPECT_STREQ(binding->key_name, "x");
            cancel_binding_capture();
            continue;
        }
        ASSERT_FALSE(is_capturing_binding());
        EXPECT_EQ(binding->key_name, nullptr);
        EXPECT_EQ(binding->key_code, 0);
        EXPECT_STREQ(binding->axis_name, devices.names[c.axis]);
        EXPECT_EQ(binding->axis, as_handle(&devices.axes[c.axis])) << "the watched handle moves into the binding";
        EXPECT_NEAR(binding->range_minimum, c.minimum, 1e-6);
        EXPECT_NEAR(binding->range_maximum, c.maximum, 1e-6);
        expect_all_closed_but(c.axis);
        char shown[64];
        format_binding_value(binding, shown, sizeof shown);
        EXPECT_STREQ(shown, c.shown);
    }
}

TEST_F(capture, an_axis_wins_over_a_key_and_its_movement_holds_the_key_back) {
    start();
    offer_key_to_capture(KEY_Q, 0);
    // The stick creeps on: every new farthest reading puts the key off.
    for (int step = 1; step <= 4; step++) {
        devices.axes[1].raw = -3000 * step;
        tic(0.2);
        EXPECT_TRUE(is_capturing_binding()) << step;
    }
    // It ends far enough out and rests: the axis is bound, not the key.
    devices.axes[1].raw = -30000;
    tic(0.2);
    tic(0.3);
    ASSERT_FALSE(is_capturing_binding());
    EXPECT_STREQ(binding->axis_name, "stick");
    EXPECT_EQ(binding->key_name, nullptr);
}

TEST_F(capture, a_key_that_replaces_an_axis_closes_the_old_handle) {
    fake_axis old_axis = {};
    binding->key_name = nullptr;
    binding->axis_name = "pedal";
    binding->axis = as_handle(&old_axis);
    char shown[64];
    format_binding_value(binding, shown, sizeof shown);
    EXPECT_STREQ(shown, "pedal (Positive)");
    start();
    format_binding_value(binding, shown, sizeof shown);
    EXPECT_STREQ(shown, "<<PRESS A KEY>>");
    offer_key_to_capture(KEY_W, 0);
    tic(0.3);
    EXPECT_STREQ(binding->key_name, "w");
    EXPECT_EQ(binding->axis_name, nullptr);
    EXPECT_EQ(binding->axis, nullptr);
    EXPECT_EQ(old_axis.closed, 1);
    // A binding with nothing at all.
    control_binding none = {};
    format_binding_value(&none, shown, sizeof shown);
    EXPECT_STREQ(shown, "None");
}

// The page starts a capture only on its own keys.
TEST_F(capture, enter_or_a_click_inside_a_row_starts_its_capture) {
    bind_ui_keys(nullptr);
    menu_screen = CONTROLS_MENU;
    struct start_case {
        const char* name;
        int         item, key, mouse_x, mouse_y;
        int         starts;
    };
    // Row 1's rectangle as the last frame drew it.
    *controls_hits[1] = widget_rect{10, 100, 300, 115};
    const start_case CASES[] = {
        {"enter", 1, ui_keys.enter, 0, 0, 1},
        {"keypad enter", 1, ui_keys.keypad_enter, 0, 0, 1},
        {"space", 1, ' ', 0, 0, 0},
        {"a letter", 1, 'a', 0, 0, 0},
        {"click inside", 1, ui_keys.cursor_left, 50, 107, 1},
        {"click outside", 1, ui_keys.cursor_left, 50, 130, 0},
        {"click on the edge", 1, ui_keys.cursor_left, 10, 107, 0},
    };
    for (const start_case& c : CASES) {
        SCOPED_TRACE(c.name);
        menu_item = c.item;
        mouse_x = c.mouse_x;
        mouse_y = c.mouse_y;
        menu_screen_changed = 0;
        handle_menu_key(c.key, 1);
        EXPECT_EQ(is_capturing_binding(), c.starts);
        if (c.starts) {
            EXPECT_EQ(binding_capture.binding, &settings.bindings[THROTTLE_CONTROL]);
        }
        cancel_binding_capture();
    }
    menu_screen = MAIN_MENU;
}

// A pedal on a joystick of the window system, watched through the
// platform's own axes: pushed from its rest to the far end, it becomes the
// Throttle's axis, and the control then reads its travel.
TEST(capture_on_a_joystick, a_pushed_pedal_is_bound_and_drives_its_control) {
    // Another test's window, open and unfocused in this program, would make
    // the window system drop the stick's moves as background input.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    const int pedal = attach_test_joystick("Skarvo Test.Pedal", 1, 0);
    ASSERT_GE(pedal, 0);
    set_test_joystick_axis(pedal, 0, -32768);
    korl_window* window = open_null_window();
    ASSERT_NE(window, nullptr);
    reset_settings();
    control_binding* throttle = &settings.bindings[THROTTLE_CONTROL];
    total_time = 10;
    start_watching_pots(throttle, window);
    ASSERT_TRUE(is_capturing_binding());
    ASSERT_GT(binding_capture.watched_count, 0);
    set_test_joystick_axis(pedal, 0, 32767);
    for (int tic = 0; tic < 128 && is_capturing_binding(); tic++) {
        total_time += 1.0 / 128;
        poll_watched_pots();
    }
    ASSERT_FALSE(is_capturing_binding());
    EXPECT_STREQ(throttle->axis_name, "SkarvoTestPedal axis 0");
    EXPECT_EQ(throttle->key_name, nullptr);
    ASSERT_NE(throttle->axis, nullptr);
    // The platform reads a stick's ends as -32767 and 32767: the middle
    // fourteen sixteenths of that travel.
    const float end = 32767 / 32768.0f;
    EXPECT_NEAR(throttle->range_minimum, -end + 2 * end / 16, 1e-5);
    EXPECT_NEAR(throttle->range_maximum, -end + 15 * 2 * end / 16, 1e-5);

    // The control map reads the bound axis: at rest nothing, pushed full.
    set_test_joystick_axis(pedal, 0, -32768);
    read_control_axes();
    control_input controls;
    sum_control_input(&controls);
    EXPECT_FLOAT_EQ(controls.values[THROTTLE_VALUE], 0);
    set_test_joystick_axis(pedal, 0, 32767);
    read_control_axes();
    sum_control_input(&controls);
    EXPECT_FLOAT_EQ(controls.values[THROTTLE_VALUE], 1);

    korl_close_axis(throttle->axis);
    throttle->axis = nullptr;
    clear_control_map();
    reset_settings();
    korl_close_window(window);
    detach_test_joysticks();
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "0");
}

}   // namespace
