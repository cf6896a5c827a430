// The three pages that frame the others: the main menu, from which every
// page is reached; the console, which shows the message log and takes
// command and chat lines; and the quit confirmation.
#include "app/menus.h"

#include "app/console.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "app/menus_local.h"
#include "app/shell.h"
#include "core/message_log.h"
#include "gfx/font.h"
#include "track/terrain.h"

#include <math.h>
#include <string.h>

static const char* const DISCLAIMER[] = {
    "Although this software depicts real objects and places, it is not",
    "endorsed by or affiliated with any of the subjects depicted.",
};
static const char QUIT_TITLE[] = "Skarvo";
static const char QUIT_PROMPT[] = "Press any key to exit or ESC to keep playing";
static const char QUIT_WARNING[] = "Track has been modified since last save!  Think about it!!!";
static const char SCROLL_MARKER[] = "^    ^    ^    ^    ^";

static const int   CONSOLE_ROWS = 53;
static const float CONSOLE_WIDTH = 70.666664f;          // cells of the log lines and the input field
static const float CONSOLE_CAPTION_SPLIT = 0.009481132f;  // the "> " caption takes 0.67 cells
static const float DISCLAIMER_SECONDS = 10.0f;          // gone by then; fading over the last second

// ---- main menu ----

struct main_menu_entry {
    button_widget button;
    int           page;
};

static main_menu_entry main_menu_entries[] = {
    {{"New Race", {}}, NEW_RACE_MENU},
    {{"Playback Race", {}}, PLAYBACK_MENU},
    {{"Points Series", {}}, POINTS_SERIES_MENU},
    {{"Time Trial", {}}, TIME_TRIAL_MENU},
    {{"Multiplayer", {}}, MULTIPLAYER_MENU},
    {{"Bike Setup", {}}, BIKE_SETUP_MENU},
    {{"Graphics/Sound Setup", {}}, GRAPHICS_MENU},
    {{"Customize Controls", {}}, CONTROLS_MENU},
    {{"Quit", {}}, QUIT_MENU},
};
static const int MAIN_MENU_ITEMS = sizeof main_menu_entries / sizeof main_menu_entries[0];

widget_rect* const main_menu_hits[] = {
    &main_menu_entries[0].button.rect, &main_menu_entries[1].button.rect, &main_menu_entries[2].button.rect,
    &main_menu_entries[3].button.rect, &main_menu_entries[4].button.rect, &main_menu_entries[5].button.rect,
    &main_menu_entries[6].button.rect, &main_menu_entries[7].button.rect, &main_menu_entries[8].button.rect,
    nullptr,
};

void handle_main_menu_keys(int key) {
    navigate_menu(key, MAIN_MENU_ITEMS - 1);
    const main_menu_entry& entry = main_menu_entries[menu_item];
    if (!is_widget_activated(&entry.button.rect, key))
        return;
    open_menu_page(entry.page);
    // Any key quits from the confirmation: nothing more of this frame may reach it.
    if (entry.page == QUIT_MENU)
        menu_screen_changed = 1;
}

float get_disclaimer_alpha(double run_time) {
    float alpha = DISCLAIMER_SECONDS - float(run_time);
    return alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
}

void draw_main_menu_screen(void) {
    ui_pen pen = begin_menu_layout(STANDARD_MENU_ROWS, 0.0f, -4.5f);
    for (int i = 0; i < MAIN_MENU_ITEMS; i++) {
        if (i > 0)
            move_pen(&pen, 0.0f, -ITEM_SPACING);
        draw_button(&main_menu_entries[i].button, i == menu_item, &pen, WIDGET_WIDTH, 0.0f);
    }
    end_layout();

    const float alpha = get_disclaimer_alpha(total_time);
    if (alpha <= 0.0f)
        return;
    begin_overlay_layout(40);
    glTranslatef(0.0f, -37.0f, 0.0f);
    const float right = 40.0f * view_half_width / view_half_height;
    for (const char* line : DISCLAIMER) {
        draw_text_centered(1.0f, 1.0f, 1.0f, alpha, 0.0f, right, line);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    end_layout();
}

// ---- console ----

widget_rect* const console_hits[] = {&console_field.rect, nullptr};

int get_console_line_index(int write_index, int scroll, int line) {
    int index = (write_index - CONSOLE_LOG_LINES - scroll + line) % MESSAGE_RING_LINES;
    // Early in a run the lines above the oldest message lie before the
    // ring's start: they wrap to its end (empty lines) instead of before it.
    return index < 0 ? index + MESSAGE_RING_LINES : index;
}

void draw_console_screen(void) {
    fill_window(rgba_colour{0.0f, 0.0f, 0.0f, 0.75f});
    ui_pen pen = begin_menu_layout(CONSOLE_ROWS, 0.67f, -1.0f);
    for (int i = 0; i < CONSOLE_LOG_LINES; i++) {
        if (i == CONSOLE_LOG_LINES - 1 && console_scroll > 0) {
            // Newer lines lie below.
            draw_text_shadowed_centered(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, CONSOLE_WIDTH, SCROLL_MARKER);
        } else {
            const char* line = messages.lines[get_console_line_index(messages.write_index, console_scroll, i)];
            draw_text_shadowed(0.75f, 0.75f, 0.75f, 1.0f, line);
        }
        move_pen(&pen, 0.0f, -1.0f);
    }
    move_pen(&pen, -0.67f, -0.375f);
    draw_text_field(&console_field, menu_item == 0, &pen, CONSOLE_WIDTH, 1.0f, CONSOLE_CAPTION_SPLIT);
    end_layout();
}

void handle_console_keys(int key) {
    char* text = console_field.field->text;
    if (key == ui_keys.enter || key == ui_keys.keypad_enter) {
        if (!submit_console_field(text))
            return;
    } else if (key == ui_keys.up) {
        recall_console_history(text, 1);
    } else if (key == ui_keys.down) {
        recall_console_history(text, -1);
    } else if (key == ui_keys.page_up) {
        scroll_console(1);
        return;
    } else if (key == ui_keys.page_down) {
        scroll_console(-1);
        return;
    } else {
        handle_text_key(&console_field, key);
        return;
    }
    // A line run or recalled: the cursor goes to its end.
    console_field.cursor = int(strlen(text));
}

// ---- quit ----

int is_quit_warning_shown(int editor_enabled, int change_flags, double run_time) {
    if (!editor_enabled || !(change_flags & 1))
        return 0;
    // A quarter second on, a quarter second off.
    double whole;
    return modf(2.0 * run_time, &whole) > 0.5;
}

void draw_quit_screen(void) {
    begin_menu_layout(25, 16.666666f, -10.0f);
    draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, -12.5f, 12.5f, QUIT_TITLE);
    glTranslatef(0.0f, -4.0f, 0.0f);
    draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, -12.5f, 12.5f, QUIT_PROMPT);
    if (is_quit_warning_shown(options.editor, terrain_ptr ? terrain_ptr->change_flags : 0, total_time)) {
        glTranslatef(0.0f, -1.5f, 0.0f);
        draw_text_centered(1.0f, 0.0f, 0.0f, 1.0f, -12.5f, 12.5f, QUIT_WARNING);
    }
    end_layout();
}
