// The player's start as a New Race from the menu gives it, without a window:
// the built-in settings (the player at gate 20 among robots), the page's
// Start button, the start-up's hooks (so the reset puts the menus' bike
// setup on the player's bike), the throttle key through the control
// bindings, and the real world tic on the sample track with its terrain
// contacts, tyres and start gate.
#include "app/control_input.h"
#include "app/menus.h"
#include "app/menus_local.h"
#include "app/settings.h"
#include "app/shell.h"
#include "core/file_index.h"
#include "core/memory.h"
#include "core/setting_rows.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "track/track.h"
#include "track/track_list.h"
#include "track/track_objects.h"

#include <gtest/gtest.h>
#include <math.h>
#include <ode/ode.h>

namespace {

const int RIDDEN_TICS = 4 * 128;   // after the drop
const double RIDDEN_FEET = 60;     // from the grid spot by then: the bars stand 21 ft ahead of gate 20
const double AFTER_DROP_FEET = 40;

double get_ground_distance(const double a[3], const dReal* b) {
    return sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace

// A player opens the throttle either once the gate is down or already
// behind it, riding up to the bar and holding the revs through the drop as
// racers do. Either way the bar falls and he is clear of the gate and well
// down the course a few seconds later.
TEST(new_race_start, the_player_rides_away_from_the_grid_on_the_throttle) {
    struct start_case {
        const char* name;
        bool        held_before_drop;
    };
    const start_case CASES[] = {
        {"throttle opened after the drop", false},
        {"throttle held through the drop", true},
    };
    ASSERT_TRUE(prepare_sample_race_data(make_test_folder("new-race-start").c_str()));
    install_game_hooks();
    settings.track.options = track_list.track_names;
    settings.track.option_count = track_list.track_count;
    bind_ui_keys(nullptr);
    bind_controls(nullptr);
    const int throttle_key = settings.bindings[THROTTLE_CONTROL].key_code;
    ASSERT_NE(throttle_key, 0);
    for (const start_case& c : CASES) {
        SCOPED_TRACE(c.name);
        create_physics_world();
        clear_control_map();
        menu_screen = NEW_RACE_MENU;
        menu_item = 1;   // Start
        menu_screen_changed = 0;
        handle_menu_key(ui_keys.enter, 1);
        ASSERT_EQ(menu_screen, NO_MENU);
        rider_slot* player = get_rider_slot(viewed_slot);
        ASSERT_NE(player, nullptr);
        ASSERT_EQ(rider_slot_kinds[viewed_slot], LOCAL_RIDER);
        EXPECT_EQ(viewed_slot, 19) << "gate 20";
        const dReal* p = dBodyGetPosition(get_bike_body(player));
        const double spot[3] = {p[0], p[1], p[2]};
        const int drop = race_state.race_start_tic;
        double at_drop[3] = {};
        // The frame loop's order each tic: key events, the bindings summed,
        // the controls handed to the viewed local rider, then the world tic.
        while (race_state.current_tic < drop + RIDDEN_TICS) {
            if (race_state.current_tic == (c.held_before_drop ? 0 : drop)) handle_control_key(throttle_key, 1);
            control_input controls;
            sum_control_input(&controls);
            apply_rider_input(player, &controls);
            step_world();
            if (race_state.current_tic == drop)
                for (int i = 0; i < 3; i++) at_drop[i] = dBodyGetPosition(get_bike_body(player))[i];
        }
        const dReal* end = dBodyGetPosition(get_bike_body(player));
        EXPECT_GT(get_ground_distance(spot, end), RIDDEN_FEET);
        EXPECT_GT(get_ground_distance(at_drop, end), AFTER_DROP_FEET) << "the bike left the gate late or not at all";
        EXPECT_GT(dBodyGetRotation(get_bike_body(player))[5], 0.7) << "the bike is not upright";
        for (int g = 0; g < race_state.grid_count; g++) {
            SCOPED_TRACE(g);
            EXPECT_EQ(marker_fall[g], 0.0f) << "a bar still stands across the course";
        }
        stop_sample_race();
    }
    clear_control_map();
    unbind_controls();
    menu_screen = MAIN_MENU;
    menu_item = 0;
    free_file_index();
}

// What the player chose on the Bike Setup pages is on his bike when the
// race he starts from the menu stands on the grid: the reset hands the
// viewed local rider the setup before the first tic.
TEST(new_race_start, the_players_bike_stands_on_the_grid_with_the_menus_setup) {
    const float DEGREES = 3.14159265358979f / 180;
    ASSERT_TRUE(prepare_sample_race_data(make_test_folder("new-race-setup").c_str()));
    install_game_hooks();
    settings.track.options = track_list.track_names;
    settings.track.option_count = track_list.track_count;
    bind_ui_keys(nullptr);
    create_physics_world();
    settings.advanced[ROLL_LIMIT_ANGLE].value = 37;
    settings.advanced[RESTRICTED_LOCK].value = 7;
    settings.max_dab_speed.value = 9;
    ASSERT_TRUE(select_choice_by_name(&settings.stop_wheelies, "Front Only"));
    menu_screen = NEW_RACE_MENU;
    menu_item = 1;   // Start
    menu_screen_changed = 0;
    handle_menu_key(ui_keys.enter, 1);
    ASSERT_EQ(menu_screen, NO_MENU);
    rider_slot* player = get_rider_slot(viewed_slot);
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(rider_slot_kinds[viewed_slot], LOCAL_RIDER);
    EXPECT_FLOAT_EQ(get_rider_roll_limit_angle(player), 37 * DEGREES);
    EXPECT_FLOAT_EQ(player->restricted_lock_angle, 7 * DEGREES);
    EXPECT_NEAR(player->max_dab_speed, 9 * 5280.0f / 3600, 1e-4f);
    EXPECT_EQ(get_rider_stop_wheelies(player), 2) << "front only";
    stop_sample_race();
    reset_settings();
    menu_screen = MAIN_MENU;
    menu_item = 0;
    free_file_index();
}
