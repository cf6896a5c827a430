// The setup pages through their own key routines: what each item is, its
// range, step and built-in value, and what its keys write into the
// settings, the presets, the bike and the server history.
#include "app/setup_menus.h"

#include <gtest/gtest.h>

#include "app/bike_setup.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "app/graphics_presets.h"
#include "app/list_popup.h"
#include "app/menus.h"
#include "app/server_history.h"
#include "app/settings.h"
#include "app/shell.h"
#include "core/message_log.h"
#include "gfx/gl_caps.h"
#include "net/client_state.h"
#include "net/connection.h"
#include "race/race_reset.h"
#include "render/engine_sound.h"
#include "render/scene.h"
#include "rider_slot_fixture.h"
#include "sim/bike_model.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"

#include <math.h>
#include <ode/ode.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

// count_messages looks for this text with strstr, so it must match the logged wording exactly,
// including the two spaces after the first full stop.
const char* const REFUSAL = "Settings not applied.  Mechanic can't keep up error.";

int count_messages(const char* text) {
    int count = 0;
    for (int i = 0; i < messages.write_index; i++)
        count += strstr(messages.lines[i], text) != nullptr;
    return count;
}

// Every test starts from the built-in settings on a page of its own.
class setup_pages : public ::testing::Test {
  protected:
    // With viewed_slot at NO_SLOT an edit has no bike to reach, so these tests see the settings
    // alone. The two times put the last refused setup 120 seconds in the past, which makes the
    // first refusal of a test count as a fresh one and not as a repeat.
    void SetUp() override {
        bind_ui_keys(nullptr);
        reset_settings();
        clear_message_ring();
        viewed_slot = NO_SLOT;
        rider_info_changed = 0;
        total_time = 100;
        last_refused_setup_time = -20;
    }
    // The menu position, the connect target and the settings are globals that outlive the fixture.
    // They are put back here so that a page left open or a server name handed on cannot reach the
    // next test.
    void TearDown() override {
        menu_screen = MAIN_MENU;
        menu_item = 0;
        connect_target = nullptr;
        reset_settings();
    }
    // Places the menu on an item by writing the globals, with no key involved, so a test can start
    // on a page without going through the buttons that lead there.
    void open(int page, int item) {
        menu_screen = page;
        menu_item = item;
    }
    // Sends the key through the same routine for whichever page is open, so a press may change the
    // page and the next one then acts there. The changed flag is cleared before each key so that
    // one press cannot influence the following one through it.
    void press(int key, int times = 1) {
        for (int i = 0; i < times; i++) {
            menu_screen_changed = 0;
            handle_menu_key(key, 1);
        }
    }
    // Each character goes in as a key of its own. The cast keeps characters above 127 from turning
    // into negative key codes where char is signed.
    void type(const char* text) {
        for (const char* c = text; *c; c++)
            press((unsigned char)*c);
    }
};

// ---- what every item is ----

struct item_case {
    int             page, item;
    const char*     label;
    // Exactly one of the three pointers is set in a row. The test tries slider, then choice, and
    // otherwise dereferences text, so a row with none of them would crash it.
    setting_slider* slider;
    setting_choice* choice;
    setting_text*   text;
    double          minimum, maximum, step, initial;   // sliders
    const char*     initial_text;                      // choices and texts
    int             count;                             // choice options, text length
};

// The field is written without its owner, since the macro puts settings. in front of it. The
// unused text and count members become null and 0.
#define SL(page, item, field, label, lo, hi, step, initial) \
    {page, item, label, &settings.field, nullptr, nullptr, lo, hi, step, initial, nullptr, 0}
#define CH(page, item, field, label, initial, count) \
    {page, item, label, nullptr, &settings.field, nullptr, 0, 0, 0, 0, initial, count}
// Settings whose reader is the renderer live there under their own names.
#define SL_AT(page, item, record, label, lo, hi, step, initial) \
    {page, item, label, &record, nullptr, nullptr, lo, hi, step, initial, nullptr, 0}
#define CH_AT(page, item, record, label, initial, count) \
    {page, item, label, nullptr, &record, nullptr, 0, 0, 0, 0, initial, count}
// Unlike SL and CH this takes the whole expression, because server_field is not a member of
// settings. That is why the name and number rows spell out settings.name and settings.number.
#define TX(page, item, field, label, initial, length) \
    {page, item, label, nullptr, nullptr, &field, 0, 0, 0, 0, initial, length}

// The item number is the row's position on its page. Bike Setup starts at 3 because items 0 to 2
// are buttons, which have a test of their own. The four skin choices have a count of 1, as no
// skins beyond the default are listed in these tests.
const item_case ITEMS[] = {
    CH(BIKE_SETUP_MENU, 3, bike, "Bike", "yz250f(2017)", BIKE_MODEL_COUNT),
    TX(BIKE_SETUP_MENU, 4, settings.name, "Name", "Joe Motocross", 63),
    TX(BIKE_SETUP_MENU, 5, settings.number, "Number", "999", 3),
    CH(BIKE_SETUP_MENU, 6, skins[RIDER_SKIN], "Riding Gear", "default", 1),
    CH(BIKE_SETUP_MENU, 7, skins[HELMET_SKIN], "Helmet", "default", 1),
    CH(BIKE_SETUP_MENU, 8, skins[BIKE_SKIN], "Bike Graphics", "default", 1),
    CH(BIKE_SETUP_MENU, 9, skins[WHEEL_SKIN], "Wheel Graphics", "default", 1),
    SL(BIKE_SETUP_MENU, 10, stability, "Stability", 0, 100, 1, 100),
    SL(BIKE_SETUP_MENU, 11, auto_clutch_rpms, "Auto Clutch RPMs", 0, 5000, 100, 5000),
    SL(BIKE_SETUP_MENU, 12, brake_torque, "Braking Torque (Front)", 0, 500, 10, 500),
    SL(BIKE_SETUP_MENU, 13, rear_brake_torque, "Braking Torque (Rear)", 0, 500, 10, 250),
    SL(BIKE_SETUP_MENU, 14, max_dab_speed, "Max Dab Speed (MPH)", 5, 60, 1, 60),
    CH(BIKE_SETUP_MENU, 15, arcade, "Arcade Physics", "Yes", 2),
    CH(BIKE_SETUP_MENU, 16, front_brake, "Front Brake", "Antilock", 2),
    CH(BIKE_SETUP_MENU, 17, rear_brake, "Rear Brake", "Normal", 2),
    CH(BIKE_SETUP_MENU, 18, stop_wheelies, "Stop Wheelies", "Yes", 3),
    CH(BIKE_SETUP_MENU, 19, auto_shift, "Automatic Shifting", "Yes", 2),
    CH(BIKE_SETUP_MENU, 20, auto_dab, "Dab When Stopped", "Yes", 2),
    CH(BIKE_SETUP_MENU, 21, sticky_dab, "Sticky Sit/Dab", "No", 2),
    CH(BIKE_SETUP_MENU, 22, auto_align, "Realign After Fall", "Yes", 2),
    CH(BIKE_SETUP_MENU, 23, reverse_steering, "Reversed Steering", "Yes", 2),
    CH(BIKE_SETUP_MENU, 24, lean_indicator, "Lean Indicator", "Yes", 2),

    SL(SUSPENSION_MENU, 1, fork_compression, "Fork High Speed Compression Damping", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 2, fork_slow_compression, "Fork Low Speed Compression Damping", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 3, fork_rebound, "Fork High Speed Rebound Damping", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 4, fork_slow_rebound, "Fork Low Speed Rebound Damping", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 5, fork_spring_rate, "Fork Spring Rate", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 6, fork_preload, "Fork Preload", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 7, fork_oil_level, "Fork Oil Level", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 8, shock_compression, "Shock High Speed Compression Damping", 0, 100, 1, 75),
    SL(SUSPENSION_MENU, 9, shock_slow_compression, "Shock Low Speed Compression Damping", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 10, shock_rebound, "Shock High Speed Rebound Damping", 0, 100, 1, 75),
    SL(SUSPENSION_MENU, 11, shock_slow_rebound, "Shock Low Speed Rebound Damping", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 12, shock_spring_rate, "Shock Spring Rate", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 13, shock_preload, "Shock Preload", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 14, front_sprocket, "Countershaft Sprocket", -2, 2, 1, 0),
    SL(SUSPENSION_MENU, 15, rear_sprocket, "Rear Sprocket", -2, 2, 1, 0),
    SL(SUSPENSION_MENU, 16, rider_yspring, "Rider Vertical Spring", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 17, rider_ydamping, "Rider Vertical Damping", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 18, rider_zspring, "Rider Forward Spring", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 19, rider_zdamping, "Rider Forward Damping", 0, 100, 1, 50),
    SL(SUSPENSION_MENU, 20, rider_mass_distribution, "Rider Mass Distribution", 0.33, 0.5, 0.01, 0.33),

    // The built-in values are what Stability 100 derives.
    SL(STABILITY_MENU, 1, advanced[LEVELING], "Leveling", 0, 100, 1, 20),
    SL(STABILITY_MENU, 2, advanced[ROLL_DAMPING], "Roll Damping", 0, 100, 1, 80),
    SL(STABILITY_MENU, 3, advanced[ROLL_LIMIT_ANGLE], "Roll Limit Angle", 0, 180, 1, 45),
    SL(STABILITY_MENU, 4, advanced[ROLL_LIMIT_FACTOR], "Roll Limit Factor", 0, 64, 1, 32),
    SL(STABILITY_MENU, 5, advanced[STEERING_DAMPING], "Steering Damping", 0, 100, 1, 60),
    SL(STABILITY_MENU, 6, advanced[STEERING_STRENGTH], "Steering Strength", 0, 100, 1, 75),
    SL(STABILITY_MENU, 7, advanced[MAX_STEERING_FORCE], "Max Steering Force", 0, 1000, 5, 400),
    SL(STABILITY_MENU, 8, advanced[DIRECT_STEERING], "Direct Steering", 0, 1, 0.125, 0.125),
    SL(STABILITY_MENU, 9, advanced[SLOW_DAMPING_SPEED], "Slow Damping Speed", 0, 100, 1, 40),
    SL(STABILITY_MENU, 10, advanced[SLOW_DAMPING_FACTOR], "Slow Damping Factor", 1, 10, 0.25, 2),
    SL(STABILITY_MENU, 11, advanced[LAND_DAMPING_FALLOFF], "Landing Damping Falloff", 0, 0.5, 0.0625, 0.25),
    SL(STABILITY_MENU, 12, advanced[LAND_DAMPING_FACTOR], "Landing Damping Factor", 1, 3, 0.25, 2),
    SL(STABILITY_MENU, 13, advanced[FULL_LOCK_SPEED], "Full Lock Speed", 1, 100, 1, 10),
    SL(STABILITY_MENU, 14, advanced[RESTRICTED_LOCK_SPEED], "Restricted Lock Speed", 1, 100, 1, 50),
    SL(STABILITY_MENU, 15, advanced[RESTRICTED_LOCK], "Restricted Lock Angle", 0, 45, 0.125, 1),

    CH_AT(GRAPHICS_MENU, 8, hide_first_person_rider, "Hide 1st Person Rider", "No", 2),
    CH(GRAPHICS_MENU, 9, rigid_camera, "Rigid 3rd person camera", "No", 2),
    SL(GRAPHICS_MENU, 10, fov, "Field Of View", 10, 170, 1, 110),
    SL(GRAPHICS_MENU, 11, first_person_height, "1st Person Height", 0, 1, 0.03125, 0),
    SL(GRAPHICS_MENU, 12, first_person_angle, "1st Person Angle", 0, 40, 1, 0),
    SL(GRAPHICS_MENU, 13, first_person_gimbal, "1st Person Gimbal", 0, 100, 1, 0),
    SL(GRAPHICS_MENU, 14, third_person_height, "3rd Person Height", 0, 20, 1, 5),
    SL(GRAPHICS_MENU, 15, third_person_distance, "3rd Person Distance", 5, 40, 1, 10),
    SL_AT(GRAPHICS_MENU, 16, volume, "Volume", 0, 10, 1, 10),
    SL_AT(GRAPHICS_MENU, 17, comp_volume, "Competitor Volume", 0, 10, 1, 8),

    // The built-in values are the Compatibility preset's.
    SL(ADVANCED_GRAPHICS_MENU, 1, ground_detail, "Ground Geometric Detail", 0, 100, 1, 70),
    SL(ADVANCED_GRAPHICS_MENU, 2, ground_texture_detail, "Ground Texture Levels", 0, 10, 1, 9),
    CH(ADVANCED_GRAPHICS_MENU, 3, ground_texture_dim, "Ground Texture Resolution", "64x64", 6),
    CH(ADVANCED_GRAPHICS_MENU, 4, ground_mipmaps, "Enable Ground Mipmaps", "Yes", 2),
    CH(ADVANCED_GRAPHICS_MENU, 5, texture_compress, "Compress Textures", "No", 3),
    CH(ADVANCED_GRAPHICS_MENU, 6, render_texture, "Terrain Rendering Method", "Software", 5),
    CH(ADVANCED_GRAPHICS_MENU, 7, use_shader, "Use Shader Programs", "Yes", 2),
    SL(ADVANCED_GRAPHICS_MENU, 8, model_detail, "Model Geometric Detail", 0, 100, 1, 50),
    SL(ADVANCED_GRAPHICS_MENU, 9, model_texture_detail, "Model Texture Detail", 0, 10, 1, 9),
    SL(ADVANCED_GRAPHICS_MENU, 10, roost_density, "Roost Density", 0, 1000, 10, 1000),
    SL(ADVANCED_GRAPHICS_MENU, 11, reshade_delay, "Reshade Delay", 0, 20, 1, 8),
    CH(ADVANCED_GRAPHICS_MENU, 12, lens_flare, "Enable Lens Flares", "Yes", 2),
    CH(ADVANCED_GRAPHICS_MENU, 13, reflections, "Enable Reflections", "Yes", 2),

    TX(MULTIPLAYER_MENU, 3, server_field, "Server", "", 127),
};
#undef SL
#undef CH
#undef TX
#undef SL_AT
#undef CH_AT

// The value checks come before any key, as the presses below change the setting. The expected
// figures are written out in ITEMS and not read from the settings, so a changed range, step or
// default must be changed there too.
TEST_F(setup_pages, every_item_shows_its_setting_with_its_range_step_and_built_in_value) {
    for (const item_case& c : ITEMS) {
        SCOPED_TRACE(std::to_string(c.page) + " item " + std::to_string(c.item) + " " + c.label);
        // The reset is needed for each row, not just once, because one item can move others: the
        // presses on Stability re-derive the advanced sliders that later rows expect at their
        // built-in values.
        reset_settings();
        open(c.page, c.item);
        if (c.slider) {
            setting_slider& s = *c.slider;
            EXPECT_STREQ(s.label, c.label);
            EXPECT_DOUBLE_EQ(s.minimum, c.minimum);
            EXPECT_DOUBLE_EQ(s.maximum, c.maximum);
            EXPECT_DOUBLE_EQ(s.step, c.step);
            EXPECT_NEAR(s.value, c.initial, 1e-6);
            // The item's keys move its own setting, by its step, within its range.
            const int steps = int(lround((c.maximum - c.minimum) / c.step));
            // Two presses more than the whole range needs, so the minimum is reached from any
            // start and the extra ones have to be held there. Roost Density has 1000 / 10 = 100
            // steps and gets 102 presses. Rounding matters for 0.17 / 0.01, which may come out
            // just under 17.
            press(ui_keys.left, steps + 2);
            EXPECT_NEAR(s.value, c.minimum, 1e-6);
            press(ui_keys.right);
            EXPECT_NEAR(s.value, c.minimum + c.step, 1e-6);
            press(ui_keys.right, steps + 2);
            EXPECT_NEAR(s.value, c.maximum, 1e-6);
        } else if (c.choice) {
            setting_choice& ch = *c.choice;
            EXPECT_STREQ(ch.label, c.label);
            EXPECT_EQ(ch.option_count, c.count);
            EXPECT_STREQ(get_choice_text(&ch), c.initial_text);
            const int before = ch.selected;
            press(ui_keys.right);
            // Right wraps from the last option to the first: a two-option choice standing at 1
            // goes to 0. A choice with a single option gives (0 + 1) % 1 = 0 and stays where it
            // is.
            EXPECT_EQ(ch.selected, (before + 1) % c.count);
        } else {
            setting_text& t = *c.text;
            EXPECT_STREQ(t.label, c.label);
            EXPECT_EQ(t.max_length, c.count);
            EXPECT_STREQ(t.text, c.initial_text);
            // No field is longer than 127 characters, so 200 presses bring the text cursor to the
            // front from anywhere. The Q then goes in before the old text, and a full field loses
            // its last character: 999 with a limit of 3 becomes Q99.
            press(ui_keys.left, 200);
            type("Q");
            EXPECT_EQ(std::string(t.text), ("Q" + std::string(c.initial_text)).substr(0, size_t(c.count)));
        }
        EXPECT_EQ(menu_screen, c.page) << "a value item never leaves its page";
    }
}

// The buttons of each page and where they lead.
TEST_F(setup_pages, the_page_buttons_lead_where_their_labels_say) {
    struct button_case {
        int page, item, leads_to;
    };
    // Item 0 is the way back on each page listed, and it leads to the parent page, not always to
    // the main menu: Suspension and Stability return to Bike Setup, Advanced Graphics to Graphics.
    const button_case CASES[] = {
        {BIKE_SETUP_MENU, 0, MAIN_MENU},         {BIKE_SETUP_MENU, 1, SUSPENSION_MENU},
        {BIKE_SETUP_MENU, 2, STABILITY_MENU},    {SUSPENSION_MENU, 0, BIKE_SETUP_MENU},
        {STABILITY_MENU, 0, BIKE_SETUP_MENU},    {CONTROLS_MENU, 0, MAIN_MENU},
        {GRAPHICS_MENU, 0, MAIN_MENU},           {GRAPHICS_MENU, 1, ADVANCED_GRAPHICS_MENU},
        {ADVANCED_GRAPHICS_MENU, 0, GRAPHICS_MENU}, {MULTIPLAYER_MENU, 0, MAIN_MENU},
    };
    for (const button_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.page) + " item " + std::to_string(c.item));
        open(c.page, c.item);
        press(ui_keys.enter);
        EXPECT_EQ(menu_screen, c.leads_to);
        // A page is entered at its first item even when going back, so the button that was used to
        // leave it is not selected again.
        EXPECT_EQ(menu_item, 0);
    }
}

// ---- graphics presets ----

// The values each preset gives, as the page shows them (sliders "%g").
struct preset_expectation {
    setting_slider* slider;
    setting_choice* choice;
    // The columns follow the preset numbers: Compatibility, High FPS, Normal, High Detail. A
    // preset number indexes this array directly, so reordering the presets means reordering every
    // row.
    const char*     values[GRAPHICS_PRESET_COUNT];
};

// Compatibility and Normal agree in ten of the thirteen rows and differ only in ground texture
// resolution, compression and terrain method. A slip in one of those three is enough to confuse
// them. Ground mipmaps are on in all four.
const preset_expectation PRESET_VALUES[] = {
    {&settings.ground_detail, nullptr, {"70", "50", "70", "90"}},
    {&settings.ground_texture_detail, nullptr, {"9", "7", "9", "10"}},
    {nullptr, &settings.ground_texture_dim, {"64x64", "64x64", "128x128", "256x256"}},
    {nullptr, &settings.ground_mipmaps, {"Yes", "Yes", "Yes", "Yes"}},
    {nullptr, &settings.texture_compress, {"No", "Yes", "Yes", "No"}},
    {nullptr, &settings.render_texture, {"Software", "Hardware/Direct", "Shaders/Direct", "Shaders/Direct"}},
    {nullptr, &settings.use_shader, {"Yes", "No", "Yes", "Yes"}},
    {&settings.model_detail, nullptr, {"50", "25", "50", "75"}},
    {&settings.model_texture_detail, nullptr, {"9", "7", "9", "10"}},
    {&settings.roost_density, nullptr, {"1000", "0", "1000", "1000"}},
    {&settings.reshade_delay, nullptr, {"8", "10", "8", "0"}},
    {nullptr, &settings.lens_flare, {"Yes", "No", "Yes", "Yes"}},
    {nullptr, &settings.reflections, {"Yes", "No", "Yes", "Yes"}},
};

// Sliders and choices are both turned into text so that one table can hold either kind. The result
// is a std::string, which copies the local buffer before it goes away.
std::string shown_value(const preset_expectation& e) {
    if (e.choice)
        return get_choice_text(e.choice);
    char text[32];
    // The %g format drops trailing zeros, so a value of 70 reads 70 and not 70.000000, as the
    // table has it.
    snprintf(text, sizeof text, "%g", e.slider->value);
    return text;
}

void expect_preset_values(int preset) {
    for (const preset_expectation& e : PRESET_VALUES) {
        SCOPED_TRACE(e.slider ? e.slider->label : e.choice->label);
        EXPECT_EQ(shown_value(e), e.values[preset]);
    }
}

// No key is pressed here, so the reset in SetUp alone has to leave the widgets, the preset's name
// and the renderer's copies in agreement.
TEST_F(setup_pages, a_fresh_configuration_is_the_compatibility_preset) {
    expect_preset_values(COMPATIBILITY_PRESET);
    EXPECT_STREQ(get_current_settings_text(), "Current Settings: Compatibility");
    EXPECT_EQ(options.roost_frequency, 1000);
    EXPECT_EQ(options.reflections, 1);
}

TEST_F(setup_pages, each_preset_button_sets_exactly_the_values_of_its_column) {
    const char* const NAMES[] = {"Current Settings: Compatibility", "Current Settings: High FPS",
                                 "Current Settings: Normal", "Current Settings: High Detail"};
    // From every preset to every other one, so that no value of the one
    // before can survive unnoticed.
    for (int from = 0; from < GRAPHICS_PRESET_COUNT; from++) {
        for (int to = 0; to < GRAPHICS_PRESET_COUNT; to++) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            // The starting preset is set by a direct call and only the second one by its button,
            // which is what is under test. Texture compression shows why all pairs are needed: it
            // is Yes in both High FPS and Normal, so a Normal button that forgot it would pass
            // after High FPS and fail only after Compatibility or High Detail.
            apply_graphics_preset(from);
            // The preset buttons are items 2 to 5 in the order of the preset numbers, so High
            // Detail, number 3, is item 5.
            open(GRAPHICS_MENU, 2 + to);
            press(ui_keys.enter);
            EXPECT_EQ(menu_screen, GRAPHICS_MENU) << "the page stays open";
            expect_preset_values(to);
            EXPECT_STREQ(get_current_settings_text(), NAMES[to]);
            // The renderer's copies follow at once.
            EXPECT_EQ(options.roost_frequency, int(settings.roost_density.value));
            // The copy is a plain 0 or 1, and Yes is option 1 of the choice, so the comparison
            // gives the value it must hold.
            EXPECT_EQ(options.reflections, settings.reflections.selected == 1);
        }
    }
}

// The name has to come from comparing the current values with the columns, not from remembering
// the last button. Stepping two values away gives Custom, and stepping the same two back by hand
// gives High FPS again without its button being used.
TEST_F(setup_pages, a_value_off_every_preset_reads_custom_and_its_copy_follows_its_widget) {
    apply_graphics_preset(HIGH_FPS_PRESET);
    open(ADVANCED_GRAPHICS_MENU, 10);
    press(ui_keys.right);   // Roost Density 0 -> 10
    EXPECT_STREQ(get_current_settings_text(), "Current Settings: Custom");
    EXPECT_EQ(options.roost_frequency, 10);
    open(ADVANCED_GRAPHICS_MENU, 13);
    press(ui_keys.right);   // Enable Reflections No -> Yes
    EXPECT_EQ(options.reflections, 1);
    // Back to the column's own value: named again.
    open(ADVANCED_GRAPHICS_MENU, 10);
    press(ui_keys.left);
    open(ADVANCED_GRAPHICS_MENU, 13);
    press(ui_keys.left);
    EXPECT_STREQ(get_current_settings_text(), "Current Settings: High FPS");
}

TEST_F(setup_pages, the_terrain_method_is_unavailable_only_for_hardware_direct_without_framebuffers) {
    // gl_caps is shared by the whole program, so the real capability is kept here and put back
    // after the last case.
    const int saved = gl_caps.has_framebuffer_object;
    struct method_case {
        int method, framebuffers, available;
    };
    // The four other methods are tried without framebuffers, the condition that could rule them
    // out. Only method 2 is tried both ways, as its answer is the one that changes.
    const method_case CASES[] = {
        {2, 0, 0}, {2, 1, 1}, {0, 0, 1}, {1, 0, 1}, {3, 0, 1}, {4, 0, 1},
    };
    for (const method_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.method) + " with framebuffers " + std::to_string(c.framebuffers));
        gl_caps.has_framebuffer_object = c.framebuffers;
        EXPECT_EQ(is_terrain_method_available(c.method), c.available);
    }
    gl_caps.has_framebuffer_object = saved;
}

TEST_F(setup_pages, switching_the_video_mode_takes_the_configured_size_only_when_windowed) {
    // The texts and sizes are static because the shell and the settings keep pointers to them,
    // which must not point into this function's stack once it returns.
    static const char* TEXTS[] = {"Default Fullscreen", "Windowed", "800x600"};
    static int SIZES[][2] = {{0, 0}, {0, 0}, {800, 600}};
    const video_mode_list saved_modes = shell.video_modes;
    shell.video_modes = video_mode_list{3, TEXTS, SIZES, nullptr};
    settings.video_mode.options = TEXTS;
    settings.video_mode.option_count = 3;
    options.xres = 1024;
    options.yres = 700;
    struct mode_case {
        int index, width, height, flags;
    };
    // Only the windowed row takes 1024 by 700 from the options, and it is the only one with flags
    // of 0. The default row passes on its 0 by 0, and the last row takes the size from SIZES.
    const mode_case CASES[] = {{0, 0, 0, 0x200}, {1, 1024, 700, 0}, {2, 800, 600, 0x200}};
    for (const mode_case& c : CASES) {
        SCOPED_TRACE(TEXTS[c.index]);
        settings.video_mode.selected = c.index;
        // The outputs start at -1, a value no case expects, so one that the call leaves unwritten
        // fails the check.
        int width = -1, height = -1, flags = -1;
        EXPECT_EQ(get_selected_video_mode(&width, &height, &flags), c.index);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(flags, c.flags);
        // Choosing a mode and switching to it are separate steps. Setting selected above only
        // picks the mode; Enter on item 7 makes it the shell's current one.
        open(GRAPHICS_MENU, 7);
        press(ui_keys.enter);
        EXPECT_EQ(shell.video_mode, c.index);
    }
    // The list in the shell is replaced for this test only, so the saved one goes back, with the
    // mode index at 0 because the indexes used here belong to the test's own list.
    shell.video_modes = saved_modes;
    shell.video_mode = 0;
}

// ---- bike setup ----

TEST_F(setup_pages, moving_stability_re_derives_the_advanced_sliders_and_star_opens_them) {
    open(BIKE_SETUP_MENU, 10);
    press(ui_keys.left);   // 100 -> 99
    EXPECT_DOUBLE_EQ(settings.stability.value, 99);
    // The first point down from 100 moves the sliders by different amounts and not all the same
    // way: Roll Damping drops 0.25 from 80, Steering Damping 0.5 from 60, while the Restricted
    // Lock Angle rises 0.075 from 1.
    EXPECT_NEAR(settings.advanced[ROLL_DAMPING].value, 79.75, 1e-4);
    EXPECT_NEAR(settings.advanced[STEERING_DAMPING].value, 59.5, 1e-4);
    EXPECT_NEAR(settings.advanced[RESTRICTED_LOCK].value, 1.075, 1e-4);

    // A hand-edited advanced value stays while Stability does not change.
    settings.advanced[ROLL_DAMPING].value = 3;
    // Star on the Stability item opens the page without deriving again. If it did derive, the 3
    // would be overwritten with the 79.75 that belongs to Stability 99.
    press('*');
    EXPECT_EQ(menu_screen, STABILITY_MENU);
    EXPECT_DOUBLE_EQ(settings.stability.value, 99);
    EXPECT_DOUBLE_EQ(settings.advanced[ROLL_DAMPING].value, 3);
}

TEST_F(setup_pages, the_bike_choice_lists_every_model_newest_first_each_with_its_graphics) {
    // An assertion and not an expectation, because the loop below uses BIKE_MODEL_COUNT to index
    // the options and would run past a shorter list.
    ASSERT_EQ(settings.bike.option_count, BIKE_MODEL_COUNT);
    EXPECT_STREQ(settings.bike.options[0], "450sxf(2018)");
    EXPECT_STREQ(settings.bike.options[BIKE_MODEL_COUNT - 1], "rs50yz");
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        SCOPED_TRACE(i);
        // The choice holds only names, and both the model and its graphics are looked up by them.
        // A name missing from either table would leave a bike that can be chosen but not set up or
        // drawn with its own graphics.
        ASSERT_NE(settings.bike.options[i], nullptr);
        EXPECT_NE(find_bike_model(settings.bike.options[i]), nullptr);
        EXPECT_NE(get_bike_graphics_prefix(settings.bike.options[i]), nullptr);
    }
}

TEST_F(setup_pages, a_new_bike_starts_from_default_graphics_even_with_the_same_prefix) {
    static const char* const GRAPHICS[] = {"default", "red", "blue"};
    ASSERT_TRUE(select_choice_by_name(&settings.bike, "450sxf(2018)"));
    // This is the premise of the test: both years share their graphics prefix, so the old pick
    // would still fit the new bike. It must go back to the default all the same.
    ASSERT_STREQ(get_bike_graphics_prefix("450sxf(2018)"), get_bike_graphics_prefix("450sxf(2017)"));
    // A list with more than one entry is needed so that there is a pick other than the default to
    // lose. The prefix check comes first so that these values are set only when the case is
    // meaningful.
    settings.skins[BIKE_SKIN].options = GRAPHICS;
    settings.skins[BIKE_SKIN].option_count = 3;
    settings.skins[BIKE_SKIN].selected = 2;
    open(BIKE_SETUP_MENU, 3);
    type("(2017");   // the type-ahead steps to the next model holding the text
    ASSERT_STREQ(get_choice_text(&settings.bike), "450sxf(2017)");
    EXPECT_EQ(settings.skins[BIKE_SKIN].selected, 0);
    EXPECT_EQ(rider_info_changed, 1);
    free_skin_lists();
}

TEST_F(setup_pages, the_bike_popup_keeps_the_graphics_for_the_same_bike) {
    static const char* const GRAPHICS[] = {"default", "red", "blue"};
    open(BIKE_SETUP_MENU, 3);
    // Enter on the Bike item opens the list popup instead of changing the value, and nothing is
    // chosen until the popup's callback runs.
    press(ui_keys.enter);
    ASSERT_EQ(menu_screen, LIST_POPUP_MENU);
    EXPECT_STREQ(list_popup.title, "Choose Bike");
    EXPECT_EQ(list_popup.target, &settings.bike);
    EXPECT_EQ(list_popup.return_page, BIKE_SETUP_MENU);

    settings.skins[BIKE_SKIN].options = GRAPHICS;
    settings.skins[BIKE_SKIN].option_count = 3;
    settings.skins[BIKE_SKIN].selected = 1;
    const int same = settings.bike.selected;
    // The callback is called with a row number directly, which leaves out the popup's own keys.
    // Picking the row already selected counts as no change: the graphics stay at 1 and the rider
    // information is not marked.
    list_popup.callback(same);
    EXPECT_EQ(settings.skins[BIKE_SKIN].selected, 1);
    EXPECT_EQ(rider_info_changed, 0);
    // Row 0 is used as the other bike unless it is the current one, so the pick always differs and
    // stays inside the list.
    list_popup.callback(same == 0 ? 1 : 0);
    EXPECT_NE(settings.bike.selected, same);
    EXPECT_EQ(settings.skins[BIKE_SKIN].selected, 0);
    EXPECT_EQ(rider_info_changed, 1);
    free_skin_lists();
}

TEST_F(setup_pages, editing_the_rider_marks_the_rider_information_and_keeps_the_chosen_skin) {
    static const char* const GEAR[] = {"default", "red", "blue"};
    struct rider_case {
        int         item;
        const char* keys;
    };
    // Item 4 is the name and item 5 the number. The flag is cleared before each, so the second
    // cannot pass on the mark left by the first.
    const rider_case CASES[] = {{4, "J"}, {5, "7"}};
    for (const rider_case& c : CASES) {
        SCOPED_TRACE(c.item);
        rider_info_changed = 0;
        open(BIKE_SETUP_MENU, c.item);
        type(c.keys);
        EXPECT_EQ(rider_info_changed, 1);
    }
    // Right needs somewhere to go, and the built-in list has one entry, so three are supplied
    // here. The step then lands on red, the second.
    settings.skins[RIDER_SKIN].options = GEAR;
    settings.skins[RIDER_SKIN].option_count = 3;
    rider_info_changed = 0;
    open(BIKE_SETUP_MENU, 6);
    press(ui_keys.right);
    EXPECT_EQ(rider_info_changed, 1);
    // The configuration keeps the pick by its name.
    EXPECT_STREQ(settings.wanted_skins[RIDER_SKIN], "red");
    press(ui_keys.left);
    // Going back to the first entry clears the kept name; the word default is not stored.
    EXPECT_STREQ(settings.wanted_skins[RIDER_SKIN], "");

    // A slider is no rider information.
    rider_info_changed = 0;
    open(BIKE_SETUP_MENU, 12);
    press(ui_keys.left);
    EXPECT_EQ(rider_info_changed, 0);
    // The choice is cut back to one entry with the first selected. It still points at GEAR, which
    // is static and so outlives the test.
    settings.skins[RIDER_SKIN] = setting_choice{"Riding Gear", GEAR, 1, 0};
}

TEST_F(setup_pages, the_unit_lines_convert_with_the_chosen_model) {
    ASSERT_TRUE(select_choice_by_name(&settings.bike, "cr125"));
    const bike_model* model = find_bike_model("cr125");
    ASSERT_NE(model, nullptr);
    settings.front_sprocket.value = -2;
    settings.rear_sprocket.value = 1;
    settings.fork_spring_rate.value = 25;
    char expected[64], shown[64];
    struct unit_case {
        int   item;
        float value;
        const char* format;
    };
    // The sliders run from 0 to 100 but the conversions take a fraction, so the 25 set above is
    // passed as 0.25 and the untouched 50s as 0.5. The sprocket sliders are offsets in teeth and
    // are added to the model's own count: less two in front, plus one at the rear.
    const unit_case CASES[] = {
        {5, get_fork_spring_rate_kgmm(model, 0.25f), "%.3f kg/mm"},
        {6, get_fork_preload_mm(model, 0.5f), "%.2f mm"},
        {7, get_fork_oil_level_mm(model, 0.5f), "%.2f mm"},
        {12, get_shock_spring_rate_kgmm(model, 0.5f), "%.2f kg/mm"},
        {13, get_shock_preload_mm(model, 0.5f), "%.2f mm"},
        {14, get_bike_front_sprocket(model) - 2, "%.2f teeth"},
        {15, get_bike_rear_sprocket(model) + 1, "%.2f teeth"},
    };
    for (const unit_case& c : CASES) {
        SCOPED_TRACE(c.item);
        // The expected text comes from the same conversion functions, so this checks which
        // function, scale and format an item uses, not the physical figures themselves.
        snprintf(expected, sizeof expected, c.format, double(c.value));
        ASSERT_EQ(format_suspension_unit_line(c.item, shown, sizeof shown), 1);
        EXPECT_STREQ(shown, expected);
    }
    // Item 1, a damping slider, has no unit. The buffer still holds the rear sprocket line from
    // the loop, so the empty text shows that the call clears it even when it returns 0.
    EXPECT_EQ(format_suspension_unit_line(1, shown, sizeof shown), 0);
    EXPECT_STREQ(shown, "");

    // A countershaft of 13 teeth less two shows 11.
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        // The test needs one known tooth count to check a fixed figure, so it takes the first
        // model with 13. Comparing floats with != is exact for such a small whole number. The
        // front slider still stands at -2 from above.
        if (get_bike_front_sprocket(&bike_models[i]) != 13.0f)
            continue;
        settings.bike.selected = i;
        ASSERT_EQ(format_suspension_unit_line(14, shown, sizeof shown), 1);
        EXPECT_STREQ(shown, "11.00 teeth");
        break;
    }

    // A model the table does not hold (a damaged configuration) shows none.
    settings.bike.selected = -1;
    // Item 5 gave a line for cr125 above, so the 0 here is due to the missing model alone.
    EXPECT_EQ(format_suspension_unit_line(5, shown, sizeof shown), 0);
}

// A bike of the player's, standing on the grid in slot 0.
class bike_on_grid : public setup_pages {
  protected:
    rider_slot* slot = nullptr;
    // What slot 0 held before the test, with its kind below. Both go back in TearDown, since the
    // slot tables are shared by the whole program.
    rider_slot* saved = nullptr;
    int         saved_kind = 0;
    // The base SetUp has to run first: it resets the settings that are applied at the end, and it
    // sets viewed_slot to NO_SLOT, which would undo the 0 assigned here. The slot must be in the
    // table as a local rider before the menus can find it.
    void SetUp() override {
        setup_pages::SetUp();
        const float offset[3] = {0, 0, 0};
        slot = build_test_rider_slot(0, "cr125", offset);
        saved = rider_slots[0];
        saved_kind = rider_slot_kinds[0];
        rider_slots[0] = slot;
        rider_slot_kinds[0] = LOCAL_RIDER;
        viewed_slot = 0;
        // Gives the bike the built-in setup before any edit, so the tests start from known values
        // such as a front brake torque of 500.
        ASSERT_EQ(apply_bike_setup(slot), 1);
    }
    // Undoes SetUp in reverse. The table gets its old pointer back before the test's slot is
    // freed, so rider_slots never refers to freed memory.
    void TearDown() override {
        rider_slots[0] = saved;
        rider_slot_kinds[0] = saved_kind;
        viewed_slot = NO_SLOT;
        free_test_rider_slot(slot);
        setup_pages::TearDown();
    }
};

TEST_F(bike_on_grid, an_edit_reaches_the_players_bike_at_once) {
    struct apply_case {
        int page, item;
        float (*read)(const rider_slot*);
    };
    // The first row goes through a derived value: moving Stability changes Roll Damping, and that
    // has to reach the bike too. The rows build on each other, which is fine because each one only
    // compares with the value read just before its key.
    const apply_case CASES[] = {
        {BIKE_SETUP_MENU, 10, get_rider_roll_damping},
        {STABILITY_MENU, 2, get_rider_roll_damping},
        {STABILITY_MENU, 7, get_rider_max_steering_force},
    };
    for (const apply_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.page) + " item " + std::to_string(c.item));
        const float before = c.read(slot);
        open(c.page, c.item);
        press(ui_keys.left);
        EXPECT_NE(c.read(slot), before);
    }
    // The brake torque, read back from the bike's own setup.
    open(BIKE_SETUP_MENU, 12);
    press(ui_keys.left);
    // One step down of 10 from the built-in 500.
    EXPECT_FLOAT_EQ(slot->front_brake_torque, 490);
}

// The bike's front brake torque serves as a marker. The 100 is written to the widget without a
// key, so the bike keeps 500 until some edit gives it the whole setup again.
TEST_F(bike_on_grid, three_choices_change_without_the_setup_being_given_again) {
    // A value the widget holds but the bike does not yet.
    settings.brake_torque.value = 100;
    struct choice_case {
        int item;
        int applies;
    };
    // Arcade Physics must come last. It does give the setup again, and from then on the bike has
    // 100, so a row after it could no longer show that nothing was applied.
    const choice_case CASES[] = {{21, 0}, {23, 0}, {24, 0}, {15, 1}};
    for (const choice_case& c : CASES) {
        SCOPED_TRACE(c.item);
        open(BIKE_SETUP_MENU, c.item);
        press(ui_keys.right);
        EXPECT_FLOAT_EQ(slot->front_brake_torque, c.applies ? 100.0f : 500.0f);
    }
}

TEST_F(bike_on_grid, a_moving_bike_refuses_the_edit_and_says_so_the_second_time) {
    // The velocity is set on the body directly and no physics step runs in between, so the bike is
    // still moving at both key presses.
    dBodySetLinearVel(get_bike_body(slot), 20, 0, 0);
    open(BIKE_SETUP_MENU, 12);
    press(ui_keys.left);
    EXPECT_DOUBLE_EQ(settings.brake_torque.value, 490) << "the widget keeps the value for later";
    EXPECT_FLOAT_EQ(slot->front_brake_torque, 500);
    EXPECT_EQ(count_messages(REFUSAL), 0) << "the first refusal is silent";
    // The first refusal came 120 seconds after the one recorded in SetUp and stayed silent. This
    // one follows after a single second, so it counts as a repeat and is reported. The second
    // press also takes the widget to 480, while the bike keeps 500.
    total_time += 1;
    press(ui_keys.left);
    EXPECT_EQ(count_messages(REFUSAL), 1);
    EXPECT_FLOAT_EQ(slot->front_brake_torque, 500);
}

TEST_F(bike_on_grid, a_robots_bike_is_never_changed_from_the_menus) {
    // The kind is changed after SetUp has applied the setup, so the slot is still the viewed one
    // and differs from the player's only in its kind. The edit reaches the widget and stops there.
    rider_slot_kinds[0] = ROBOT_RIDER;
    const float before = slot->front_brake_torque;
    open(BIKE_SETUP_MENU, 12);
    press(ui_keys.left);
    EXPECT_DOUBLE_EQ(settings.brake_torque.value, 490);
    EXPECT_FLOAT_EQ(slot->front_brake_torque, before);
    // Calling the apply step directly gives 0, so the refusal does not depend on which key or item
    // led to it.
    EXPECT_EQ(apply_menu_bike_setup(), 0);
}

// ---- multiplayer ----

void connect_to(const char* name) {
    set_server_field_text(name);
    menu_screen = MULTIPLAYER_MENU;
    // Item 1 connects while there is no connection; the disconnect test below uses the same item
    // with a socket open. The page is set on each call because connecting closes the menu.
    menu_item = 1;
    menu_screen_changed = 0;
    handle_menu_key(ui_keys.enter, 1);
}

TEST_F(setup_pages, connect_hands_the_field_on_and_closes_the_menu) {
    connect_to("race.example:19801");
    ASSERT_NE(connect_target, nullptr);
    EXPECT_STREQ(connect_target, "race.example:19801");
    EXPECT_EQ(menu_screen, NO_MENU);
    EXPECT_EQ(menu_item, 0);
    EXPECT_STREQ(server_history.entries[0], "race.example:19801");
    // A new name ends any browsing, so the next page up starts from the newest entry again.
    EXPECT_EQ(server_history.browse_cursor, NO_HISTORY_ENTRY);
}

TEST_F(setup_pages, the_history_keeps_sixteen_different_names_newest_first) {
    connect_to("a");
    connect_to("a");
    EXPECT_STREQ(server_history.entries[0], "a");
    EXPECT_STREQ(server_history.entries[1], "") << "the same server twice is one entry";
    // With the a from above these make seventeen different names for sixteen entries, so a is
    // pushed out and s1 is the oldest left. Were the repeated a stored twice, the check on entry 1
    // would already have failed.
    for (int i = 1; i <= 16; i++)
        connect_to(("s" + std::to_string(i)).c_str());
    EXPECT_STREQ(server_history.entries[0], "s16");
    EXPECT_STREQ(server_history.entries[15], "s1") << "the seventeenth name dropped the oldest";
    // An empty name is handed on but never remembered.
    connect_to("");
    EXPECT_STREQ(connect_target, "");
    EXPECT_STREQ(server_history.entries[0], "s16");
}

TEST_F(setup_pages, page_up_and_down_fill_the_field_from_the_history) {
    connect_to("B");
    connect_to("A");   // entries: A, B; the field shows A
    open(MULTIPLAYER_MENU, 3);
    // Browsing starts at entry 0, but that is the A already in the field, and showing it again
    // would look like a dead key. The press goes on to entry 1, B.
    press(ui_keys.page_up);
    EXPECT_STREQ(server_field.text, "B") << "the name just used is skipped";
    press(ui_keys.page_up);
    EXPECT_STREQ(server_field.text, "B") << "nothing older";
    press(ui_keys.page_down);
    EXPECT_STREQ(server_field.text, "A");
    // The first page down came back to entry 0. This one steps off the newest end, which drops the
    // cursor to NO_HISTORY_ENTRY but leaves the text in place, and a further press changes
    // nothing.
    press(ui_keys.page_down);
    EXPECT_STREQ(server_field.text, "A");
    EXPECT_EQ(server_history.browse_cursor, NO_HISTORY_ENTRY);
    press(ui_keys.page_down);
    EXPECT_STREQ(server_field.text, "A");
    // The text cursor never stands past a shorter name.
    set_server_field_text("a much longer name");
    // The text has 18 characters, so 30 presses put the text cursor at its end, far beyond the one
    // character of the names that replace it.
    press(ui_keys.right, 30);
    press(ui_keys.page_up);
    press(ui_keys.page_up);
    EXPECT_STREQ(server_field.text, "B");
    // The typed character lands right after the B only if the text cursor was pulled back when the
    // shorter name came in.
    type("2");
    EXPECT_STREQ(server_field.text, "B2");
}

TEST_F(setup_pages, restart_without_a_race_only_closes_the_menu) {
    open(MULTIPLAYER_MENU, 2);
    press(ui_keys.enter);
    EXPECT_EQ(menu_screen, NO_MENU);
    // With no race to restart, no request is announced either, although the menu closes as usual.
    EXPECT_EQ(count_messages("Requesting restart"), 0);
}

TEST_F(setup_pages, disconnect_while_connecting_drops_the_client_at_once) {
    // A real datagram socket, opened but never connected, gives the disconnect a valid descriptor
    // to close. It also makes item 1 the disconnect button, where it would otherwise connect.
    server_socket = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(server_socket, 0);
    connection_state = STATE_CONNECTING;
    open(MULTIPLAYER_MENU, 1);
    press(ui_keys.enter);
    EXPECT_EQ(count_messages("Disconnected"), 1);
    // A negative descriptor means the client holds no socket, so while connecting one key press is
    // enough to end it.
    EXPECT_LT(server_socket, 0);
    EXPECT_EQ(menu_screen, MULTIPLAYER_MENU);

    // Racing, the client says goodbye through its disconnecting state.
    server_socket = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(server_socket, 0);
    // The menu is still on item 1 of the page after the first disconnect, so the key can follow
    // without opening it again. Only the state and the new socket differ from the first half.
    connection_state = STATE_RACING;
    press(ui_keys.enter);
    EXPECT_EQ(connection_state, STATE_DISCONNECTING);
    EXPECT_EQ(menu_screen, MULTIPLAYER_MENU);
    // In this state the key press leaves the socket open, so the test closes it, and does so while
    // server_socket still holds the descriptor, before the client state is reset.
    close(server_socket);
    reset_client_state();
}

}   // namespace
