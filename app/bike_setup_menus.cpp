// Bike Setup, Suspension and Gearing, and Advanced Stability Setup: the
// player's bike, rider and riding aids. Every value lives in its setting;
// a change that the bike feels is given at once to the viewed bike when it
// is under local control (robots, remote and recorded riders are never
// changed from here), while the model, name, number and skins take effect
// at the next race reset and go to a race server as rider information.
#include "app/setup_menus.h"

#include "app/bike_setup.h"
#include "app/list_popup.h"
#include "app/menus.h"
#include "app/menus_local.h"
#include "app/settings.h"
#include "gfx/font.h"
#include "net/connection.h"
#include "race/race_reset.h"
#include "sim/bike_model.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"

#include <stdio.h>

static const float RIGHT_COLUMN_X = 21.99333f;   // the rider fields beside the page buttons
static const float RIGHT_COLUMN_RISE = 0.875f;
static const float NARROW_WIDTH = 20.33333f;
static const float ASSIST_COLUMN_GAP = 21.66333f;
static const float VALUE_COLUMN_X = 0.33f;
static const float GROUP_GAP = 1.875f;
static const int   SUSPENSION_ROWS = 40;
static const float SUSPENSION_START_Y = -6.0f;
static const float SUSPENSION_WIDTH = 52.66333f;
static const float UNIT_LEFT = 21.0f, UNIT_RIGHT = 52.66f;
static const float STABILITY_GAP = 1.5f;

// Gives the settings to the viewed bike. 0 means either that no local rider is viewed or that the
// bike was moving and refused; in both cases the settings keep their new values, and a later call
// hands over all of them, not just the last one changed.
int apply_menu_bike_setup(void) {
    rider_slot* rider = get_rider_slot(viewed_slot);
    if (!rider || rider_slot_kinds[viewed_slot] != LOCAL_RIDER)
        return 0;
    return apply_bike_setup(rider);
}

// The wanted skin names follow the choices, so that the configuration
// keeps what the player picked ("default" keeps nothing).
static void remember_chosen_skins(void) {
    for (int kind = 0; kind < SKIN_KIND_COUNT; kind++) {
        const setting_choice& c = settings.skins[kind];
        snprintf(settings.wanted_skins[kind], WANTED_SKIN_SIZE, "%s", c.selected > 0 ? get_choice_text(&c) : "");
    }
}

// A new model: its own bike graphics, starting from "default".
static void follow_bike_model(void) {
    // Cleared before the rebuild so that an index into the old model's list is not carried into
    // the new one.
    settings.skins[BIKE_SKIN].selected = 0;
    rebuild_skin_list(BIKE_SKIN, get_bike_graphics_prefix(get_choice_text(&settings.bike)));
    // Cleared again so the result is option 0 whatever selection the rebuild left. Only then are
    // the wanted names taken, as they are read from the rebuilt list.
    settings.skins[BIKE_SKIN].selected = 0;
    remember_chosen_skins();
    rider_info_changed = 1;
}

// Picking the current model again does nothing, which keeps the bike graphics already chosen;
// following the model would reset them. An index outside the options is ignored.
void choose_bike_from_list(int index) {
    setting_choice& bike = settings.bike;
    if (index == bike.selected || index < 0 || index >= bike.option_count)
        return;
    bike.selected = index;
    follow_bike_model();
}

// Keys that open the list on a choice row. Other keys go to the choice widget, which works on the
// selection in place.
static int is_popup_key(int key) {
    return key == ui_keys.enter || key == ui_keys.keypad_enter || key == ui_keys.cursor_left;
}

// ---- Bike Setup ----

static button_widget bike_back = {"Back to Main Menu", {}};
static button_widget suspension_button = {"Suspension and Gearing", {}};
static button_widget stability_button = {"Advanced Stability Setup", {}};
static choice_widget bike_widget = {&settings.bike, {}};
static text_widget   name_widget = {&settings.name, 0, 1, {}};
static text_widget   number_widget = {&settings.number, 0, 1, {}};
// Indexed by skin kind, like settings.skins and the popup titles. The order must therefore follow
// the values of the kind constants, or a row would show one skin and open the list of another.
static choice_widget skin_widgets[SKIN_KIND_COUNT] = {
    {&settings.skins[RIDER_SKIN], {}},
    {&settings.skins[HELMET_SKIN], {}},
    {&settings.skins[BIKE_SKIN], {}},
    {&settings.skins[WHEEL_SKIN], {}},
};
static slider_widget bike_sliders[] = {
    {&settings.stability, {}, 0, 0},        {&settings.auto_clutch_rpms, {}, 0, 0},
    {&settings.brake_torque, {}, 0, 0},     {&settings.rear_brake_torque, {}, 0, 0},
    {&settings.max_dab_speed, {}, 0, 0},
};
static choice_widget assist_widgets[] = {
    {&settings.arcade, {}},       {&settings.front_brake, {}},      {&settings.rear_brake, {}},
    {&settings.stop_wheelies, {}}, {&settings.auto_shift, {}},      {&settings.auto_dab, {}},
    {&settings.sticky_dab, {}},   {&settings.auto_align, {}},       {&settings.reverse_steering, {}},
    {&settings.lean_indicator, {}},
};
static const char* const SKIN_POPUP_TITLES[SKIN_KIND_COUNT] = {"Choose Riding Gear", "Choose Helmet",
                                                                "Choose Bike Graphics", "Choose Wheel Graphics"};
// Item numbers run 0 to 2 for the buttons, 3 to 5 for bike, name and number, 6 to 9 for the skins,
// 10 for stability, 11 to 14 for the other sliders and 15 to 24 for the assists. The drawing code,
// the key handler and the hit table all rely on these ranges, so a new row has to be added in all
// three.
static const int BIKE_ITEM = 3, NAME_ITEM = 4, NUMBER_ITEM = 5, FIRST_SKIN_ITEM = 6, STABILITY_ITEM = 10,
                 FIRST_ASSIST_ITEM = 15, BIKE_SETUP_LAST_ITEM = 24;

// Entry n is the rectangle of menu item n, 25 in all, with a null entry as the end mark. The
// entries point into the static widgets above.
widget_rect* const bike_setup_hits[] = {
    &bike_back.rect,          &suspension_button.rect,  &stability_button.rect,   &bike_widget.rect,
    &name_widget.rect,        &number_widget.rect,      &skin_widgets[0].rect,    &skin_widgets[1].rect,
    &skin_widgets[2].rect,    &skin_widgets[3].rect,    &bike_sliders[0].rect,    &bike_sliders[1].rect,
    &bike_sliders[2].rect,    &bike_sliders[3].rect,    &bike_sliders[4].rect,    &assist_widgets[0].rect,
    &assist_widgets[1].rect,  &assist_widgets[2].rect,  &assist_widgets[3].rect,  &assist_widgets[4].rect,
    &assist_widgets[5].rect,  &assist_widgets[6].rect,  &assist_widgets[7].rect,  &assist_widgets[8].rect,
    &assist_widgets[9].rect,  nullptr,
};

void draw_bike_setup_screen(void) {
    ui_pen pen = begin_standard_page("Bike Setup");
    draw_button(&bike_back, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_button(&suspension_button, menu_item == 1, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_button(&stability_button, menu_item == 2, &pen, WIDGET_WIDTH, 0.0f);

    move_pen(&pen, RIGHT_COLUMN_X, RIGHT_COLUMN_RISE);
    draw_choice(&bike_widget, menu_item == BIKE_ITEM, &pen, NARROW_WIDTH, 0.0f, 0.33f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_text_field(&name_widget, menu_item == NAME_ITEM, &pen, NARROW_WIDTH, 0.0f, 0.33f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_text_field(&number_widget, menu_item == NUMBER_ITEM, &pen, NARROW_WIDTH, 0.0f, 0.33f);

    // Undoes the shift to the right except for 0.33, so the skin rows begin 0.33 to the right of
    // the buttons.
    move_pen(&pen, VALUE_COLUMN_X - RIGHT_COLUMN_X, -GROUP_GAP);
    for (int k = 0; k < SKIN_KIND_COUNT; k++) {
        if (k > 0)
            move_pen(&pen, 0.0f, -ITEM_SPACING);
        draw_choice(&skin_widgets[k], menu_item == FIRST_SKIN_ITEM + k, &pen, VALUE_WIDGET_WIDTH, 0.0f, 0.33f);
    }
    move_pen(&pen, 0.0f, -GROUP_GAP);
    for (int i = 0; i < 5; i++) {
        if (i > 0)
            move_pen(&pen, 0.0f, -ITEM_SPACING);
        draw_slider(&bike_sliders[i], menu_item == STABILITY_ITEM + i, &pen, VALUE_WIDGET_WIDTH, 0.0f, 0.5f);
    }
    move_pen(&pen, 0.0f, -GROUP_GAP);
    for (int i = 0; i < 10; i++) {
        // After the fifth row the pen stands four spacings below the first, so going up by four
        // puts the sixth row level with it in the next column.
        if (i == 5)
            move_pen(&pen, ASSIST_COLUMN_GAP, 4.0f * ITEM_SPACING);
        else if (i > 0)
            move_pen(&pen, 0.0f, -ITEM_SPACING);
        draw_choice(&assist_widgets[i], menu_item == FIRST_ASSIST_ITEM + i, &pen, NARROW_WIDTH, 0.0f, 0.67f);
    }
    end_layout();
}

// The popup's pick of a skin, kept for the configuration like a key's.
static void choose_skin_from_list(int index) {
    // The pick must be stored before the names are copied from the selections.
    choose_list_item(index);
    remember_chosen_skins();
    rider_info_changed = 1;
}

// Opening the list changes nothing yet; the pick arrives later through choose_skin_from_list,
// which stores the names and raises the flag itself. Other keys act at once, and the flag goes up
// without comparing selections.
static void handle_skin_key(int kind, int key) {
    if (is_popup_key(key))
        open_list_popup(SKIN_POPUP_TITLES[kind], &settings.skins[kind], choose_skin_from_list);
    else
        handle_choice_key(&skin_widgets[kind], key);
    rider_info_changed = 1;
}

static void handle_stability_slider_key(int key) {
    // Only whole steps count: a move from 50.2 to 50.8 derives nothing, while one from 50.8 to
    // 51.0 does. Without the comparison, any key on this row would run the derivation again.
    int before = int(settings.stability.value);
    handle_slider_key(&bike_sliders[0], key);
    int after = int(settings.stability.value);
    if (after != before)
        derive_stability_settings(after);
    apply_menu_bike_setup();
}

void handle_bike_setup_keys(int key) {
    navigate_menu(key, BIKE_SETUP_LAST_ITEM);
    // Read after navigation, so a key that moved the selection is handled by the row it moved to.
    const int item = menu_item;
    if (item == 0) {
        if (is_widget_activated(&bike_back.rect, key))
            open_menu_page(MAIN_MENU);
    } else if (item == 1) {
        if (is_widget_activated(&suspension_button.rect, key))
            open_menu_page(SUSPENSION_MENU);
    } else if (item == 2) {
        if (is_widget_activated(&stability_button.rect, key))
            open_menu_page(STABILITY_MENU);
    } else if (item == BIKE_ITEM) {
        if (is_popup_key(key)) {
            open_list_popup("Choose Bike", &settings.bike, choose_bike_from_list);
        } else {
            int before = settings.bike.selected;
            handle_choice_key(&bike_widget, key);
            // Following the model resets the bike graphics to the first option, so it is done only
            // when this key really changed the model. A pick from the list gets the same check in
            // choose_bike_from_list.
            if (settings.bike.selected != before)
                follow_bike_model();
        }
    } else if (item == NAME_ITEM || item == NUMBER_ITEM) {
        handle_text_key(item == NAME_ITEM ? &name_widget : &number_widget, key);
        rider_info_changed = 1;
    } else if (item < STABILITY_ITEM) {
        handle_skin_key(item - FIRST_SKIN_ITEM, key);
        remember_chosen_skins();
    } else if (item == STABILITY_ITEM) {
        // A shortcut to the advanced page, tested before the slider so that the asterisk never
        // reaches it.
        if (key == '*')
            open_menu_page(STABILITY_MENU);
        else
            handle_stability_slider_key(key);
    } else if (item < FIRST_ASSIST_ITEM) {
        handle_slider_key(&bike_sliders[item - STABILITY_ITEM], key);
        apply_menu_bike_setup();
    } else {
        choice_widget* widget = &assist_widgets[item - FIRST_ASSIST_ITEM];
        handle_choice_key(widget, key);
        // These three only change how the controls and the HUD read the
        // bike; the setup itself is not touched.
        const setting_choice* c = widget->choice;
        if (c != &settings.sticky_dab && c != &settings.reverse_steering && c != &settings.lean_indicator)
            apply_menu_bike_setup();
    }
}

// The two sub-pages: item 0 goes back to Bike Setup, every other item is a
// slider the bike takes at once.
static void handle_slider_page_keys(int key, const button_widget* back, slider_widget* sliders, int count) {
    // Item 0 is the button, so the number of sliders is also the last item: 20 sliders are items 1
    // to 20.
    navigate_menu(key, count);
    if (menu_item == 0) {
        if (is_widget_activated(&back->rect, key))
            open_menu_page(BIKE_SETUP_MENU);
        return;
    }
    handle_slider_key(&sliders[menu_item - 1], key);
    // Called for each key on a slider row, even one that left the value as it was. If the bike is
    // moving and refuses, the slider still keeps its new value.
    apply_menu_bike_setup();
}

// ---- Suspension and Gearing ----

static button_widget suspension_back = {"Back to Bike Setup Menu", {}};
// Slider i is menu item i + 1. The unit line and the group gaps below name items by number (5 is
// the fork spring rate, index 4; 14 is the front sprocket, index 13), so inserting a slider means
// renumbering those cases and extending the last item and the hit table.
static slider_widget suspension_sliders[] = {
    {&settings.fork_compression, {}, 0, 0},  {&settings.fork_slow_compression, {}, 0, 0},
    {&settings.fork_rebound, {}, 0, 0},      {&settings.fork_slow_rebound, {}, 0, 0},
    {&settings.fork_spring_rate, {}, 0, 0},  {&settings.fork_preload, {}, 0, 0},
    {&settings.fork_oil_level, {}, 0, 0},    {&settings.shock_compression, {}, 0, 0},
    {&settings.shock_slow_compression, {}, 0, 0}, {&settings.shock_rebound, {}, 0, 0},
    {&settings.shock_slow_rebound, {}, 0, 0}, {&settings.shock_spring_rate, {}, 0, 0},
    {&settings.shock_preload, {}, 0, 0},     {&settings.front_sprocket, {}, 0, 0},
    {&settings.rear_sprocket, {}, 0, 0},     {&settings.rider_yspring, {}, 0, 0},
    {&settings.rider_ydamping, {}, 0, 0},    {&settings.rider_zspring, {}, 0, 0},
    {&settings.rider_zdamping, {}, 0, 0},    {&settings.rider_mass_distribution, {}, 0, 0},
};
// Equals the number of sliders above: 7 for the fork, 6 for the shock, 2 sprockets and 5 for the
// rider. A larger number would index past the array.
static const int SUSPENSION_LAST_ITEM = 20;

#define SLIDER_HIT(i) &suspension_sliders[i].rect
widget_rect* const suspension_hits[] = {
    &suspension_back.rect, SLIDER_HIT(0),  SLIDER_HIT(1),  SLIDER_HIT(2),  SLIDER_HIT(3),  SLIDER_HIT(4),
    SLIDER_HIT(5),         SLIDER_HIT(6),  SLIDER_HIT(7),  SLIDER_HIT(8),  SLIDER_HIT(9),  SLIDER_HIT(10),
    SLIDER_HIT(11),        SLIDER_HIT(12), SLIDER_HIT(13), SLIDER_HIT(14), SLIDER_HIT(15), SLIDER_HIT(16),
    SLIDER_HIT(17),        SLIDER_HIT(18), SLIDER_HIT(19), nullptr,
};
#undef SLIDER_HIT

// Writes what the selected model makes of a slider in real units. Item 0, an unknown model and the
// sliders without a unit, such as the compression clickers, give 0 and an empty text. The buffer
// must hold at least one byte, as the end mark is written before anything is checked.
int format_suspension_unit_line(int item, char* out, int size) {
    out[0] = 0;
    const bike_model* model = find_bike_model(get_choice_text(&settings.bike));
    if (!model || item < 1 || item > SUSPENSION_LAST_ITEM)
        return 0;
    const float v = float(suspension_sliders[item - 1].slider->value);
    switch (item) {
    // Divided by 100 like the value apply_bike_setup passes on, so text and bike work from the
    // same number: 105 is read as 1.05 in both places.
    case 5: snprintf(out, size_t(size), "%.3f kg/mm", double(get_fork_spring_rate_kgmm(model, v / 100.0f))); break;
    case 6: snprintf(out, size_t(size), "%.2f mm", double(get_fork_preload_mm(model, v / 100.0f))); break;
    case 7: snprintf(out, size_t(size), "%.2f mm", double(get_fork_oil_level_mm(model, v / 100.0f))); break;
    case 12: snprintf(out, size_t(size), "%.2f kg/mm", double(get_shock_spring_rate_kgmm(model, v / 100.0f))); break;
    case 13: snprintf(out, size_t(size), "%.2f mm", double(get_shock_preload_mm(model, v / 100.0f))); break;
    // Sprocket sliders are offsets in teeth from the model's own: 13 teeth and a slider at -1 show
    // 12.00 teeth.
    case 14: snprintf(out, size_t(size), "%.2f teeth", double(get_bike_front_sprocket(model) + v)); break;
    case 15: snprintf(out, size_t(size), "%.2f teeth", double(get_bike_rear_sprocket(model) + v)); break;
    default: return 0;
    }
    return 1;
}

void draw_suspension_screen(void) {
    ui_pen pen = begin_standard_page("Suspension and Gearing");
    draw_button(&suspension_back, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    end_layout();

    pen = begin_menu_layout(SUSPENSION_ROWS, VALUE_COLUMN_X, SUSPENSION_START_Y);
    for (int item = 1; item <= SUSPENSION_LAST_ITEM; item++) {
        if (item > 1)
            move_pen(&pen, 0.0f, -ITEM_SPACING);
        // Half a row between the groups: fork, shock, sprockets, rider
        // vertical, rider forward, mass distribution.
        if (item == 8 || item == 14 || item == 16 || item == 18 || item == 20)
            move_pen(&pen, 0.0f, -0.5f);
        draw_slider(&suspension_sliders[item - 1], menu_item == item, &pen, SUSPENSION_WIDTH, 0.0f, 0.5f);
        char unit[64];
        // Written on the slider row just drawn, before the pen moves on. Rows without a unit
        // return 0 and get no second text.
        if (format_suspension_unit_line(item, unit, sizeof unit))
            draw_text_centered(0.5f, 0.5f, 0.5f, 0.8f, UNIT_LEFT, UNIT_RIGHT, unit);
    }
    end_layout();
}

void handle_suspension_keys(int key) {
    handle_slider_page_keys(key, &suspension_back, suspension_sliders, SUSPENSION_LAST_ITEM);
}

// ---- Advanced Stability Setup ----

static button_widget stability_back = {"Back to Bike Setup Menu", {}};
#define ADVANCED(i) {&settings.advanced[i], {}, 0, 0}
// Entry i edits settings.advanced[i] and is menu item i + 1. The array takes its size from
// STABILITY_SETTING_COUNT, so when that grows an entry is needed here and in the hit table; a
// slider left out would have a null setting.
static slider_widget stability_sliders[STABILITY_SETTING_COUNT] = {
    ADVANCED(0), ADVANCED(1), ADVANCED(2),  ADVANCED(3),  ADVANCED(4),  ADVANCED(5),  ADVANCED(6), ADVANCED(7),
    ADVANCED(8), ADVANCED(9), ADVANCED(10), ADVANCED(11), ADVANCED(12), ADVANCED(13), ADVANCED(14),
};
#undef ADVANCED

#define SLIDER_HIT(i) &stability_sliders[i].rect
widget_rect* const stability_hits[] = {
    &stability_back.rect, SLIDER_HIT(0), SLIDER_HIT(1), SLIDER_HIT(2),  SLIDER_HIT(3),  SLIDER_HIT(4),
    SLIDER_HIT(5),        SLIDER_HIT(6), SLIDER_HIT(7), SLIDER_HIT(8),  SLIDER_HIT(9),  SLIDER_HIT(10),
    SLIDER_HIT(11),       SLIDER_HIT(12), SLIDER_HIT(13), SLIDER_HIT(14), nullptr,
};
#undef SLIDER_HIT

void draw_stability_screen(void) {
    ui_pen pen = begin_standard_page("Advanced Stability Setup");
    draw_button(&stability_back, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, VALUE_COLUMN_X, -STABILITY_GAP);
    for (int i = 0; i < STABILITY_SETTING_COUNT; i++) {
        // Moves before drawing, so the first slider too lies one spacing below the pen, on top of
        // the gap of 1.5.
        move_pen(&pen, 0.0f, -ITEM_SPACING);
        draw_slider(&stability_sliders[i], menu_item == i + 1, &pen, VALUE_WIDGET_WIDTH, 0.0f, 0.5f);
    }
    end_layout();
}

void handle_stability_keys(int key) {
    handle_slider_page_keys(key, &stability_back, stability_sliders, STABILITY_SETTING_COUNT);
}
