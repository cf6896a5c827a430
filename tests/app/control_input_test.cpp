/*
 * Tests the way from a key press to the bike. handle_control_key notes which bound keys are held,
 * sum_control_input turns them into signed control values, and apply_rider_input writes those to a
 * rider slot, adding the rules that depend on a setting, a crash or the tic before. Key names come
 * from the settings through bind_controls, which the tests call again after changing a binding.
 * Held keys, settings and the sticky dab flag are globals, so the fixture resets them. Axis
 * readings are tested apart, as a plain function of raw value and range.
 */
#include "app/control_input.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "app/shell.h"
#include "platform/korl_input.h"
#include "render/race_board.h"
#include "sim/bike_model.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"

#include <math.h>
#include <string.h>

namespace {

int key(const char* name) {
    // An unknown name is reported under that name, but the test goes on with the code left here.
    int code = 0;
    EXPECT_TRUE(korl_get_key_code(nullptr, &code, name)) << name;
    return code;
}

rider_slot standing_slot(void) {
    // Zeroed first, so the gear and the crash timer start at 0 for the tests that count shifts or
    // compare riding with crashed.
    rider_slot slot{};
    slot.model_index = get_bike_model_index(find_bike_model("cr125"));
    apply_default_setup(&slot);
    return slot;
}

class control_input_test : public ::testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        // Takes the key names from the settings, so it follows the reset. Otherwise a key rebound
        // by an earlier test would stay bound.
        bind_controls(nullptr);
        clear_control_map();
        // The flag lives outside the slot, so a new slot alone would not let go of a dab held by
        // an earlier test.
        sticky_sit_dab_on = 0;
    }
    void TearDown() override {
        clear_control_map();
        reset_settings();
    }
    control_input sum(void) {
        // Not initialised here: sum_control_input has to fill in the values, zeros included.
        control_input controls;
        sum_control_input(&controls);
        return controls;
    }
};

struct key_event {
    const char* name;
    int         pressed;
};

// The first count entries of events are played in order, and control names the one value that may
// end up nonzero.
struct key_case {
    const char* what;
    key_event   events[4];
    int         count;
    int         control;
    float       expected;
};

TEST_F(control_input_test, key_sequences_give_control_values) {
    // The rows fix the signs: left, upshift and leaning back are positive. Opposite keys add up,
    // so left and right give 0, and letting go of left brings back the -1 of the right key still
    // held. A repeated press counts once, since a key is either held or not.
    const key_case cases[] = {
        {"left", {{"left", 1}}, 1, STEER_VALUE, 1},
        {"right", {{"right", 1}}, 1, STEER_VALUE, -1},
        {"left and right cancel", {{"left", 1}, {"right", 1}}, 2, STEER_VALUE, 0},
        {"left released", {{"left", 1}, {"left", 0}}, 2, STEER_VALUE, 0},
        {"right left, left let go", {{"right", 1}, {"left", 1}, {"left", 0}}, 3, STEER_VALUE, -1},
        {"throttle", {{"x", 1}}, 1, THROTTLE_VALUE, 1},
        {"front brake", {{"c", 1}}, 1, FRONT_BRAKE_VALUE, 1},
        {"rear brake", {{"v", 1}}, 1, REAR_BRAKE_VALUE, 1},
        {"upshift", {{"up", 1}}, 1, SHIFT_VALUE, 1},
        {"downshift", {{"down", 1}}, 1, SHIFT_VALUE, -1},
        {"clutch", {{"z", 1}}, 1, CLUTCH_VALUE, 1},
        {"sit/dab", {{"right ctrl", 1}}, 1, SIT_DAB_VALUE, 1},
        {"back up", {{"b", 1}}, 1, BACK_UP_VALUE, 1},
        {"lean forward", {{"n", 1}}, 1, LEAN_VALUE, -1},
        {"lean backward", {{"m", 1}}, 1, LEAN_VALUE, 1},
        {"both leans", {{"n", 1}, {"m", 1}}, 2, LEAN_VALUE, 0},
        {"a repeated press stays one", {{"x", 1}, {"x", 1}}, 2, THROTTLE_VALUE, 1},
        {"an action key feeds no control", {{"s", 1}, {"pause", 1}}, 2, THROTTLE_VALUE, 0},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.what);
        clear_control_map();
        for (int i = 0; i < c.count; i++)
            handle_control_key(key(c.events[i].name), c.events[i].pressed);
        control_input controls = sum();
        // Goes through the other controls as well, so a key that leaked into a second value would
        // fail.
        for (int v = 0; v < CONTROL_VALUE_COUNT; v++) {
            SCOPED_TRACE(v);
            EXPECT_FLOAT_EQ(controls.values[v], v == c.control ? c.expected : 0.0f);
        }
    }
}

TEST_F(control_input_test, rebinding_moves_the_control_to_the_new_key) {
    settings.bindings[THROTTLE_CONTROL].key_name = "q";
    bind_controls(nullptr);
    handle_control_key(key("x"), 1);
    EXPECT_FLOAT_EQ(sum().values[THROTTLE_VALUE], 0);
    handle_control_key(key("q"), 1);
    EXPECT_FLOAT_EQ(sum().values[THROTTLE_VALUE], 1);

    // A binding without a key takes no event, not even code 0.
    settings.bindings[THROTTLE_CONTROL].key_name = nullptr;
    bind_controls(nullptr);
    // Releases q, which is still held from the check before.
    clear_control_map();
    handle_control_key(0, 1);
    handle_control_key(key("q"), 1);
    EXPECT_FLOAT_EQ(sum().values[THROTTLE_VALUE], 0);
}

TEST_F(control_input_test, clearing_the_map_releases_held_keys) {
    handle_control_key(key("x"), 1);
    handle_control_key(key("left"), 1);
    clear_control_map();
    control_input controls = sum();
    EXPECT_FLOAT_EQ(controls.values[THROTTLE_VALUE], 0);
    EXPECT_FLOAT_EQ(controls.values[STEER_VALUE], 0);
}

struct steer_case {
    const char* reversed;
    const char* key;
    float       expected_bike_steer;
};

TEST_F(control_input_test, reversed_steering_turns_the_left_key_left) {
    EXPECT_EQ(settings.reverse_steering.selected, 1) << "on by default";
    // In the key table left sums to +1 although reversing is on by default, so the sign is turned
    // in apply_rider_input and not in the sum.
    const steer_case cases[] = {
        {"Yes", "left", -1}, {"Yes", "right", 1}, {"No", "left", 1}, {"No", "right", -1},
    };
    for (const steer_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.reversed << " " << c.key);
        ASSERT_TRUE(select_choice_by_name(&settings.reverse_steering, c.reversed));
        clear_control_map();
        handle_control_key(key(c.key), 1);
        rider_slot slot = standing_slot();
        control_input controls = sum();
        apply_rider_input(&slot, &controls);
        EXPECT_FLOAT_EQ(slot.steer, c.expected_bike_steer);
    }
}

TEST_F(control_input_test, controls_reach_the_bike_and_a_crash_zeroes_what_it_takes) {
    const char* keys[] = {"x", "c", "v", "right ctrl", "b", "m", "up"};
    for (const char* k : keys)
        handle_control_key(key(k), 1);
    // Summed once and applied to both slots, so the differences checked in the loop come from
    // crash_timer alone.
    control_input controls = sum();
    for (int crashed = 0; crashed < 2; crashed++) {
        SCOPED_TRACE(crashed ? "crashed" : "riding");
        rider_slot slot = standing_slot();
        // A nonzero timer means crashed. The brakes still get through, while throttle, dab, back
        // up, lean and the upshift are dropped.
        slot.crash_timer = crashed ? 100 : 0;
        apply_rider_input(&slot, &controls);
        EXPECT_FLOAT_EQ(slot.front_brake, 1);
        EXPECT_FLOAT_EQ(slot.rear_brake, 1);
        EXPECT_FLOAT_EQ(slot.throttle, crashed ? 0 : 1);
        EXPECT_FLOAT_EQ(slot.sit_dab, crashed ? 0 : 1);
        EXPECT_FLOAT_EQ(slot.back_up, crashed ? 0 : 1);
        EXPECT_FLOAT_EQ(slot.lean, crashed ? 0 : 1);
        EXPECT_EQ(slot.gear, crashed ? 0 : 1);
    }
}

TEST_F(control_input_test, holding_a_shift_key_shifts_once) {
    rider_slot slot = standing_slot();
    // A shift happens on the change from released to held. The second press comes without a
    // release and leaves gear 1; gear 2 needs the key let go and pressed again.
    const key_event steps[] = {{"up", 1}, {"up", 1}, {"up", 0}, {"up", 1}, {"up", 0}, {"down", 1}};
    const int gears[] = {1, 1, 1, 2, 2, 1};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        handle_control_key(key(steps[i].name), steps[i].pressed);
        control_input controls = sum();
        apply_rider_input(&slot, &controls);
        apply_rider_input(&slot, &controls);   // a second tic of the same hold
        EXPECT_EQ(slot.gear, gears[i]);
    }
}

TEST_F(control_input_test, sticky_sit_dab_toggles_on_each_press) {
    rider_slot slot = standing_slot();
    // One tic: key event, sum, apply. The slot is shared between the calls because a toggle
    // depends on what was held the tic before.
    auto tic = [&](int pressed) {
        handle_control_key(key("right ctrl"), pressed);
        control_input controls = sum();
        apply_rider_input(&slot, &controls);
        return slot.sit_dab;
    };
    EXPECT_FLOAT_EQ(tic(1), 1) << "plain: follows the key";
    EXPECT_FLOAT_EQ(tic(0), 0);

    ASSERT_TRUE(select_choice_by_name(&settings.sticky_dab, "Yes"));
    // The first press turns the dab on, and holding or releasing the key leaves it on. The next
    // new press, at i = 4, turns it off, and the release after it changes nothing.
    const int presses[] = {1, 1, 0, 0, 1, 0};
    const float held[] = {1, 1, 1, 1, 0, 0};
    for (int i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(tic(presses[i]), held[i]);
    }
}

// The race board's notice follows the held dab the rider input gives the
// bike, and the setting as the frame hands it to the renderer.
TEST_F(control_input_test, the_race_board_says_dabbing_while_the_sticky_dab_holds) {
    rider_slot slot = standing_slot();
    auto shows_dabbing = [&](int pressed) {
        handle_control_key(key("right ctrl"), pressed);
        control_input controls = sum();
        apply_rider_input(&slot, &controls);
        // The renderer goes by the settings handed over here, so without this call the notice
        // would follow the old sticky_dab choice.
        share_settings_with_renderer();
        char lines[MAX_OVERLAY_LINES][OVERLAY_TEXT_SIZE];
        // n is the number of lines written. The array is not initialised, so entries from n on
        // must not be read.
        const int n = format_overlay_lines(NO_SLOT, lines, MAX_OVERLAY_LINES);
        for (int i = 0; i < n; i++)
            if (strcmp(lines[i], "Dabbing!") == 0) return true;
        return false;
    };
    EXPECT_FALSE(shows_dabbing(1)) << "a plain dab is only held while the key is";
    EXPECT_FALSE(shows_dabbing(0));

    ASSERT_TRUE(select_choice_by_name(&settings.sticky_dab, "Yes"));
    EXPECT_TRUE(shows_dabbing(1));
    EXPECT_TRUE(shows_dabbing(0)) << "held after the key is let go";
    EXPECT_FLOAT_EQ(slot.sit_dab, 1);
    // Turned off on the page while held: the notice goes with the next frame.
    ASSERT_TRUE(select_choice_by_name(&settings.sticky_dab, "No"));
    EXPECT_FALSE(shows_dabbing(0));
    ASSERT_TRUE(select_choice_by_name(&settings.sticky_dab, "Yes"));
    // The flag outlived the time the setting was off, so the dab returns without a new press.
    EXPECT_TRUE(shows_dabbing(0));
    EXPECT_FALSE(shows_dabbing(1)) << "the next press lets the dab go";
    EXPECT_FLOAT_EQ(slot.sit_dab, 0);
    EXPECT_FALSE(shows_dabbing(0));
}

TEST_F(control_input_test, clutch_is_pulled_at_once_and_engages_over_a_quarter_second) {
    rider_slot slot = standing_slot();
    // 1 is fully engaged and 0 is pulled in.
    slot.clutch = 1;
    handle_control_key(key("z"), 1);
    control_input controls = sum();
    apply_rider_input(&slot, &controls);
    EXPECT_FLOAT_EQ(slot.clutch, 0);

    handle_control_key(key("z"), 0);
    controls = sum();
    // Engaging adds 1/32 a tic: 16 tics give 0.5, 31 stay below 1 and 32 reach it, a quarter
    // second at 128 tics a second.
    for (int tic = 1; tic <= 32; tic++) {
        apply_rider_input(&slot, &controls);
        if (tic == 16) {
            EXPECT_FLOAT_EQ(slot.clutch, 0.5f);
        }
        if (tic == 31) {
            EXPECT_LT(slot.clutch, 1.0f);
        }
    }
    EXPECT_FLOAT_EQ(slot.clutch, 1);

    // An analog lever is fully in at 7/8 of its travel; before that the
    // clutch follows the lever's 8/7 times its travel out.
    struct lever_case { float travel, clutch; };
    // The clutch is 1 - travel * 8/7, held at 0: travel 0.5 gives 1 - 4/7 = 3/7, 0.25 gives 5/7,
    // and both 7/8 and 1 give 0.
    const lever_case LEVERS[] = {{7.0f / 8, 0}, {1, 0}, {0.5f, 3.0f / 7}, {0.25f, 5.0f / 7}, {0, 1}};
    for (const lever_case& c : LEVERS) {
        SCOPED_TRACE(c.travel);
        // Starts engaged because the clutch drops at once but rises slowly. From 0, one tic would
        // not reach the lever's value.
        slot.clutch = 1;
        controls = sum();
        // Written over the sum, since a key can give only 0 or 1 here.
        controls.values[CLUTCH_VALUE] = c.travel;
        apply_rider_input(&slot, &controls);
        EXPECT_NEAR(slot.clutch, c.clutch, 1e-6f);
    }
}

TEST(control_axes, raw_readings_map_through_the_binding_range) {
    struct axis_case {
        int   raw;
        float minimum, maximum;
        float expected;
    };
    // The reading is divided by 32768 and placed between minimum and maximum, with 0 as the floor:
    // 24576 is 0.75, and (0.75 - 0.5) / 0.5 = 0.5. A maximum below the minimum turns the axis
    // round, so -16384 in 0..-1 gives 0.5. With both ends equal there is no width to divide by,
    // and the binding acts as a switch: 0 gives 0 and 32768 gives 1.
    const axis_case cases[] = {
        {0, 0.5f, 1, 0},        {16384, 0.5f, 1, 0}, {24576, 0.5f, 1, 0.5f}, {32768, 0.5f, 1, 1},
        {-32768, 0, 1, 0},      {32767, 0, 1, 32767.0f / 32768.0f},         {-16384, 0, -1, 0.5f},
        {16384, -1, 1, 0.75f},  {0, 0.5f, 0.5f, 0},  {32768, 0.5f, 0.5f, 1},
    };
    for (const axis_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.raw << " in " << c.minimum << ".." << c.maximum);
        float value = get_axis_control_value(c.raw, c.minimum, c.maximum);
        EXPECT_FLOAT_EQ(value, c.expected);
    }
}

}   // namespace
