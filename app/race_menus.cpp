/*
 * Runs the pages that start a race: New Race, Time Trial, Playback Race and Points Series with its
 * standings. Each start ends in start_menu_race, which sets the track and the rider in globals and
 * then calls the reset through menu_reset_race. A line-up, one kind for each rider slot, says who
 * stands where; it comes from the gates, the demo page or the last series event. An item number
 * has to mean the same widget in a page's drawing routine, key routine and hit list. The demo and
 * series lists must be built before their pages show any rows, and their arrays are freed by the
 * matching free routines.
 */
#include "app/race_menus.h"

#include "core/run_state.h"
#include "core/start_options.h"
#include "app/list_popup.h"
#include "app/menus.h"
#include "app/menus_local.h"
#include "app/settings.h"
#include "app/shell.h"
#include "core/file_index.h"
#include "core/intern.h"
#include "core/math_helpers.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/sort.h"
#include "gfx/font.h"
#include "net/connection.h"
#include "platform/korl_log.h"
#include "race/demo_playback.h"
#include "race/points_series.h"
#include "race/race_reset.h"
#include "render/scene.h"
#include "track/track_list.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// paths and names run in parallel: names[i] is the text shown for the file paths[i]. Both arrays
// belong to this record and are released in free_demo_list.
demo_list_record     demo_list;
paged_list           playback_list;
paged_list           series_list;
// Index into all_series, set when a row of the series list is chosen. The code that uses it first
// checks it against series_count.
int                  shown_series;
// Every start from these pages calls the reset through this pointer, so assigning another function
// here redirects them all.
race_reset_function* menu_reset_race = reset_race;

// Carries the leading "@" because play_demo compares it with a name that already has one.
static const char  DEFAULT_DEMO[] = "@demos/default.kvdemo";
static const int   TIME_TRIAL_LAPS = 1000;
static const int   PLAYBACK_LAPS = 10;
static const int   GATE_HUMAN = 1;
static const float GATE_ROWS = 42.0f;
static const float GATE_WIDTH = 56.0f / 3.0f;
static const float GATE_COLUMN_GAP = 28.0f;
static const float LIST_ROW_SPACING = 1.25f;
static const float LIST_INDENT = 0.33f;

// The grid positions that later events of a series fill in turn.
static const int SMALL_FIELD_ORDER[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34};
// Works outwards from 10, one step to each side in turn (9, 11, 8, 12), until 19 and 0, then runs
// on from 20 to 39. Each number occurs once, so two riders cannot land on the same position while
// this table is in use.
static const int LARGE_FIELD_ORDER[] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0,
                                        20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39};
// Both sizes are counted from the tables, so the bounds tests in get_series_grid_position follow
// when entries are added or removed.
static const int SMALL_FIELD_SIZE = sizeof SMALL_FIELD_ORDER / sizeof SMALL_FIELD_ORDER[0];
static const int LARGE_FIELD_SIZE = sizeof LARGE_FIELD_ORDER / sizeof LARGE_FIELD_ORDER[0];

// ---- shared pieces ----

int get_list_page_count(int count) {
    // Rounds up: with 20 rows to a page, 41 entries give (41 + 19) / 20 = 3 pages. An empty list
    // still has one page, so page 0 exists for the clamp in fill_paged_list.
    int pages = (count + LIST_PAGE_ROWS - 1) / LIST_PAGE_ROWS;
    return pages < 1 ? 1 : pages;
}

// The page asked for is clamped, so callers may pass page - 1 or page + 1 without looking at the
// ends. The rows point at the caller's strings, which must outlive them. labels may be null when
// count is 0, as it is not read then.
void fill_paged_list(paged_list* list, const char* const* labels, int count, int page) {
    int last = get_list_page_count(count) - 1;
    list->page = page < 0 ? 0 : page > last ? last : page;
    for (int r = 0; r < LIST_PAGE_ROWS; r++) {
        int entry = list->page * LIST_PAGE_ROWS + r;
        list->rows[r].label = entry < count ? labels[entry] : nullptr;
        // An empty row gives up its rectangle, so the mouse cannot hit a row left over from the
        // page shown before.
        if (!list->rows[r].label)
            clear_widget_rect(&list->rows[r].rect);
    }
}

// Entries on the page in view.
static int get_filled_rows(const paged_list* list, int count) {
    // With 20 rows to a page, 45 entries leave 45 - 40 = 5 rows on page 2, while page 0 is cut
    // from 45 to 20.
    int n = count - list->page * LIST_PAGE_ROWS;
    return n < 0 ? 0 : n > LIST_PAGE_ROWS ? LIST_PAGE_ROWS : n;
}

// The rows of a page, one every 1.25 rows, from the pen (which ends on the last row).
static void draw_list_rows(paged_list* list, ui_pen* pen, int first_item) {
    // Empty rows move the pen too, so the button below the list stays in its place however few
    // entries the page has.
    for (int r = 0; r < LIST_PAGE_ROWS; r++) {
        if (r > 0)
            move_pen(pen, 0.0f, -LIST_ROW_SPACING);
        list_row* row = &list->rows[r];
        if (row->label)
            draw_list_row(row, menu_item == first_item + r, pen, VALUE_WIDGET_WIDTH, 0.0f, r);
        else
            clear_widget_rect(&row->rect);
    }
}

static int is_popup_key(int key) {
    return key == ui_keys.enter || key == ui_keys.keypad_enter || key == ui_keys.cursor_left;
}

static void draw_start_label(button_widget* label, int highlighted, const ui_pen* pen) {
    draw_label_widget(label, pen, WIDGET_WIDTH, 0.0f, highlighted ? label_highlight_text_colour : label_text_colour,
                      highlighted ? label_highlight_box_colour : label_box_colour);
}

int get_time_limit_tics(double minutes) {
    // At 0.0078125 seconds a tic, for example, 5 minutes become 300 / 0.0078125 = 38400 tics. A
    // fraction of a tic is cut off.
    return int(minutes * 60.0 / seconds_per_tic);
}

// Moves each entry count slots up, with the end wrapping to the start: a count of 1 puts slot 0's
// kind into slot 1 and the last slot's into slot 0. The array must hold RIDER_SLOT_COUNT entries.
// The turn goes through a copy because writing in place would overwrite entries not yet moved.
void rotate_line_up(int* line_up, int count) {
    int rotated[RIDER_SLOT_COUNT];
    // A negative count turns the other way rather than indexing before the array.
    int shift = count % RIDER_SLOT_COUNT;
    // The remainder keeps the sign of count: -1 stays -1, and adding RIDER_SLOT_COUNT makes it the
    // last slot, which amounts to one step back.
    if (shift < 0)
        shift += RIDER_SLOT_COUNT;
    for (int i = 0; i < RIDER_SLOT_COUNT; i++)
        rotated[(i + shift) % RIDER_SLOT_COUNT] = line_up[i];
    memcpy(line_up, rotated, sizeof rotated);
}

// The player's rider as the profile describes him, for the next reset.
static void describe_player_rider(void) {
    // Read from the settings at each start, so changes to the profile since the last race are
    // picked up.
    player_rider.bike = get_choice_text(&settings.bike);
    player_rider.number = settings.number.text;
    player_rider.name = settings.name.text;
    player_rider.rider_skin = get_skin_texture(RIDER_SKIN);
    player_rider.helmet_skin = get_skin_texture(HELMET_SKIN);
    player_rider.bike_skin = get_skin_texture(BIKE_SKIN);
    player_rider.wheel_skin = get_skin_texture(WHEEL_SKIN);
}

// Every start from a menu: the track the Track choice names, the player
// as the profile describes him, no server connection, then the reset.
static void start_menu_race(const int* line_up, int play, int record, int time_limit, int laps, int skill) {
    // The number of the chosen option is used directly as an index into track_list, so both must
    // list the tracks in the same order. A selection out of range leaves chosen_track_folder as it
    // was.
    const setting_choice& track = settings.track;
    if (track.selected >= 0 && track.selected < track_list.track_count)
        chosen_track_folder = track_list.track_folders[track.selected];
    describe_player_rider();
    drop_connection();
    // The track and the rider are not among the arguments, so both have to be set before this
    // call.
    menu_reset_race(line_up, play, record, time_limit, laps, skill);
}

// ---- New Race ----

static button_widget new_race_back = {"Back to Main Menu", {}};
static button_widget new_race_start = {"Start", {}};
static choice_widget new_race_track = {&settings.track, {}};
static choice_widget record_widget = {&settings.record_demo, {}};
static choice_widget skill_widget = {&settings.robot_skill, {}};
static slider_widget minutes_widget = {&settings.minutes, {}, 0, 0};
static slider_widget laps_widget = {&settings.laps, {}, 0, 0};

// The macros spell out one initialiser for each of the 40 gates, tying widget i to
// settings.gates[i]. A GATE_COUNT below 40 would not compile; a larger one would leave widgets
// without a setting, so the two must change together.
#define GATE(i) {&settings.gates[i], {}}
#define GATES10(i) GATE(i), GATE(i + 1), GATE(i + 2), GATE(i + 3), GATE(i + 4), GATE(i + 5), GATE(i + 6), \
                   GATE(i + 7), GATE(i + 8), GATE(i + 9)
static choice_widget gate_widgets[GATE_COUNT] = {GATES10(0), GATES10(10), GATES10(20), GATES10(30)};
#undef GATES10
#undef GATE

static const int NEW_RACE_FIRST_GATE = 7;
static const int NEW_RACE_LAST_ITEM = NEW_RACE_FIRST_GATE + GATE_COUNT - 1;

#define HIT(i) &gate_widgets[i].rect
#define HITS10(i) HIT(i), HIT(i + 1), HIT(i + 2), HIT(i + 3), HIT(i + 4), HIT(i + 5), HIT(i + 6), HIT(i + 7), \
                  HIT(i + 8), HIT(i + 9)
// The position in this list is the item number the hover stores in menu_item: seven single widgets
// as items 0 to 6, then the 40 gates as items 7 to 46.
widget_rect* const new_race_hits[] = {
    &new_race_back.rect, &new_race_start.rect, &new_race_track.rect, &record_widget.rect, &skill_widget.rect,
    &minutes_widget.rect, &laps_widget.rect, HITS10(0), HITS10(10), HITS10(20), HITS10(30), nullptr,
};
#undef HITS10
#undef HIT

void draw_new_race_screen(void) {
    // A 32-row page in 4:3 is 128 / 3, about 42.67, cells wide. The right column gets what the
    // left buttons and four borders leave of it.
    const float column = 128.0f / 3.0f - WIDGET_WIDTH - 4.0f * WIDGET_BORDER;
    ui_pen pen = begin_standard_page("New Race");
    draw_button(&new_race_back, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_start_label(&new_race_start, menu_item == 1, &pen);
    // Goes one item back up as well as right, so the Track choice stands level with the back
    // button.
    move_pen(&pen, WIDGET_WIDTH + 0.5f, ITEM_SPACING);
    draw_choice(&new_race_track, menu_item == 2, &pen, column, 0.0f, 0.375f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_choice(&record_widget, menu_item == 3, &pen, column, 0.0f, 0.375f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_choice(&skill_widget, menu_item == 4, &pen, column, 0.0f, 0.375f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_slider(&minutes_widget, menu_item == 5, &pen, column, 0.0f, 0.375f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_slider(&laps_widget, menu_item == 6, &pen, column, 0.0f, 0.375f);
    end_layout();

    const int per_column = GATE_COUNT / 2;
    // A second layout with 42 rows instead of 32 makes the cells smaller, so that 20 gates fit in
    // a column. The start is reckoned from the bottom: 19 steps further down, the last gate of a
    // column lies at ITEM_SPACING - 41, whatever the spacing is.
    pen = begin_menu_layout(int(GATE_ROWS), 14.0f / 3.0f, per_column * ITEM_SPACING - 41.0f);
    for (int i = 0; i < GATE_COUNT; i++) {
        // The first gate of the second column: across, and back up the 19 steps the first column
        // went down.
        if (i == per_column)
            move_pen(&pen, GATE_COLUMN_GAP, (per_column - 1) * ITEM_SPACING);
        else if (i > 0)
            move_pen(&pen, 0.0f, -ITEM_SPACING);
        draw_choice(&gate_widgets[i], menu_item == NEW_RACE_FIRST_GATE + i, &pen, GATE_WIDTH, 0.0f, 0.33f);
    }
    end_layout();
}

static void start_new_race(void) {
    int* line_up = shell.line_up;
    menu_screen = NO_MENU;
    // The option number of a gate serves directly as the line-up kind, so the gates' options must
    // keep the order of those kinds. Slots beyond the gates start empty.
    for (int i = 0; i < RIDER_SLOT_COUNT; i++)
        line_up[i] = i < GATE_COUNT ? settings.gates[i].selected : LINE_UP_EMPTY;
    // The reset has to come before the rotation below, so that this race uses the grid the player
    // saw on the page.
    start_menu_race(line_up, 0, settings.record_demo.selected, get_time_limit_tics(settings.minutes.value),
                    int(settings.laps.value), settings.robot_skill.selected);
    // Each start moves every gate's kind on: the rotated grid stays for
    // restarts, and the gates show it for the next start.
    rotate_line_up(line_up, options.rotate_lineup);
    // Turns the rotated kinds back into option numbers. A kind that is not among the gate's
    // options is shown as LINE_UP_EMPTY.
    for (int i = 0; i < GATE_COUNT; i++) {
        int kind = line_up[i];
        settings.gates[i].selected = kind >= 0 && kind < settings.gates[i].option_count ? kind : LINE_UP_EMPTY;
    }
}

// The Track choice: the popup keys open the list of tracks, the rest step it.
static void handle_track_key(choice_widget* widget, int key) {
    if (is_popup_key(key))
        open_list_popup("Choose Track", &settings.track, choose_list_item);
    else
        handle_choice_key(widget, key);
}

void handle_new_race_keys(int key) {
    navigate_menu(key, NEW_RACE_LAST_ITEM);
    switch (menu_item) {
    case 0:
        if (is_widget_activated(&new_race_back.rect, key))
            open_menu_page(MAIN_MENU);
        break;
    case 1:
        if (is_widget_activated(&new_race_start.rect, key))
            start_new_race();
        break;
    case 2: handle_track_key(&new_race_track, key); break;
    case 3: handle_choice_key(&record_widget, key); break;
    case 4: handle_choice_key(&skill_widget, key); break;
    case 5: handle_slider_key(&minutes_widget, key); break;
    case 6: handle_slider_key(&laps_widget, key); break;
    // navigate_menu has limited menu_item to 46, so the gate index runs from 0 to 46 - 7 = 39.
    default: handle_choice_key(&gate_widgets[menu_item - NEW_RACE_FIRST_GATE], key); break;
    }
}

// ---- Time Trial ----

static button_widget time_trial_back = {"Back to Main Menu", {}};
static button_widget time_trial_start = {"Start", {}};
// Works on the same setting as the Track choice of New Race, so a track picked on one page is also
// the choice on the other.
static choice_widget time_trial_track = {&settings.track, {}};
static slider_widget ghost_fade_widget = {&ghost_fade_distance, {}, 0, 0};
static choice_widget abort_widget = {&settings.time_trial_abort, {}};

widget_rect* const time_trial_hits[] = {
    &time_trial_back.rect, &time_trial_start.rect, &time_trial_track.rect, &ghost_fade_widget.rect,
    &abort_widget.rect, nullptr,
};

void draw_time_trial_screen(void) {
    ui_pen pen = begin_standard_page("Time Trial");
    draw_button(&time_trial_back, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_start_label(&time_trial_start, menu_item == 1, &pen);
    move_pen(&pen, LIST_INDENT, -ITEM_SPACING);
    draw_choice(&time_trial_track, menu_item == 2, &pen, VALUE_WIDGET_WIDTH, 0.0f, 0.4f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_slider(&ghost_fade_widget, menu_item == 3, &pen, VALUE_WIDGET_WIDTH, 0.0f, 0.4f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_choice(&abort_widget, menu_item == 4, &pen, VALUE_WIDGET_WIDTH, 0.0f, 0.4f);
    end_layout();
}

void handle_time_trial_keys(int key) {
    // 4 is the number of the last item; a new widget needs this limit, the switch, the drawing
    // routine and the hit list changed together.
    navigate_menu(key, 4);
    switch (menu_item) {
    case 0:
        if (is_widget_activated(&time_trial_back.rect, key))
            open_menu_page(MAIN_MENU);
        break;
    case 1:
        if (is_widget_activated(&time_trial_start.rect, key)) {
            menu_screen = NO_MENU;
            // A reset without a line-up is a time trial.
            start_menu_race(nullptr, 0, 0, 0, TIME_TRIAL_LAPS, settings.robot_skill.selected);
        }
        break;
    case 2: handle_track_key(&time_trial_track, key); break;
    case 3: handle_slider_key(&ghost_fade_widget, key); break;
    case 4: handle_choice_key(&abort_widget, key); break;
    }
}

// ---- Playback Race ----

static button_widget playback_back = {"Back to Main Menu", {}};
static choice_widget playback_mode_widget = {&settings.playback_mode, {}};
static button_widget playback_prev = {"Prev Page", {}};
static button_widget playback_next = {"Next Page", {}};
static const int PLAYBACK_FIRST_ROW = 3;
// With 20 rows, items 3 to 22 are the rows and "Next Page" is item 23.
static const int PLAYBACK_NEXT = PLAYBACK_FIRST_ROW + LIST_PAGE_ROWS;

// The hit lists need the address of each row written out. ROWS20 names exactly 20, so
// LIST_PAGE_ROWS has to be 20 too, or the "Next Page" entry would no longer stand at the item
// number computed for it.
#define ROW(list, r) &list.rows[r].rect
#define ROWS20(list) ROW(list, 0), ROW(list, 1), ROW(list, 2), ROW(list, 3), ROW(list, 4), ROW(list, 5), \
                     ROW(list, 6), ROW(list, 7), ROW(list, 8), ROW(list, 9), ROW(list, 10), ROW(list, 11), \
                     ROW(list, 12), ROW(list, 13), ROW(list, 14), ROW(list, 15), ROW(list, 16), ROW(list, 17), \
                     ROW(list, 18), ROW(list, 19)
widget_rect* const playback_hits[] = {
    &playback_back.rect, &playback_mode_widget.rect, &playback_prev.rect, ROWS20(playback_list),
    &playback_next.rect, nullptr,
};

// Rebuilds the list from the file index and returns to its first page. Both vectors grow by one
// entry for each demo or the program stops, so equal indices belong to the same file.
void build_demo_list(void) {
    free_demo_list();
    vector paths, names;
    if (!create_vector(&paths, int(sizeof(const char*))) || !create_vector(&names, int(sizeof(const char*))))
        fatal_out_of_memory();
    const char* const* index = build_file_index();
    for (int i = 0; index && index[i]; i++) {
        const char* name = index[i];
        size_t length = strlen(name);
        // Keeps names that start with "demos/" and end in ".kvdemo", folders below demos included.
        // The length is tested before the suffix so that name + length - 7 cannot point before the
        // string.
        if (strncmp(name, "demos/", 6) != 0 || length < 7 || strcmp(name + length - 7, ".kvdemo") != 0)
            continue;
        const char* slash = strrchr(name, '/');
        const char* dot = strrchr(name, '.');
        char shown[1024];
        // Shows the name without folder and suffix: in "demos/alpha.kvdemo" the slash is at 5 and
        // the dot at 11, so 11 - 5 - 1 = 5 characters, "alpha", are copied. The filter above
        // guarantees both marks, with the dot after the slash.
        snprintf(shown, sizeof shown, "%.*s", int(dot - slash - 1), slash + 1);
        // The list keeps pointers, and shown is reused on the next pass, so the strings are
        // interned before they are stored.
        const char* path = intern_string(name);
        const char* display = intern_string(shown);
        if (!path || !display || !append_vector(&paths, &path) || !append_vector(&names, &display))
            fatal_out_of_memory();
        if (options.debug_level > 0)
            korl_log("%s -> %s\n", path, display);
    }
    // The vectors' arrays pass to demo_list here, which is why the vectors are not freed in this
    // routine.
    demo_list.count = paths.count;
    demo_list.paths = (const char**)paths.items;
    demo_list.names = (const char**)names.items;
    fill_paged_list(&playback_list, demo_list.names, demo_list.count, 0);
}

// Frees the two arrays but not the interned strings in them. The rows are emptied as well, so the
// page offers no entry that demo_list no longer has.
void free_demo_list(void) {
    free_memory(demo_list.paths);
    free_memory(demo_list.names);
    demo_list = demo_list_record{};
    fill_paged_list(&playback_list, nullptr, 0, 0);
}

void draw_playback_screen(void) {
    ui_pen pen = begin_standard_page("Playback Race");
    draw_button(&playback_back, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 21.99333f, 0.0f);
    draw_choice(&playback_mode_widget, menu_item == 1, &pen, 20.33333f, 0.0f, 0.5f);
    // Takes back the step to the mode choice and adds the indent, so the list starts LIST_INDENT
    // from the left edge.
    move_pen(&pen, LIST_INDENT - 21.99333f, -2.0f);
    draw_button(&playback_prev, menu_item == 2, &pen, VALUE_WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_list_rows(&playback_list, &pen, PLAYBACK_FIRST_ROW);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_button(&playback_next, menu_item == PLAYBACK_NEXT, &pen, VALUE_WIDGET_WIDTH, 0.0f);
    end_layout();
}

static void play_demo(int entry) {
    int line_up[RIDER_SLOT_COUNT] = {};
    int record = 0;
    // Two bytes more than the path: one for the leading "@" and one for the final zero.
    char* name = (char*)xmalloc(strlen(demo_list.paths[entry]) + 2);
    name[0] = '@';
    strcpy(name + 1, demo_list.paths[entry]);
    if (settings.playback_mode.selected == 1) {
        // Race Against: the player joins the demo's riders at the first
        // Human gate of New Race, the first gate when there is none.
        int gate = 0;
        // Ends at GATE_COUNT when no gate is set to Human, which the line below turns into gate 0.
        while (gate < GATE_COUNT && settings.gates[gate].selected != GATE_HUMAN)
            gate++;
        line_up[gate < GATE_COUNT ? gate : 0] = LINE_UP_PLAYER;
        record = settings.record_demo.selected;
        if (!strcmp(name, DEFAULT_DEMO)) {
            log_message("Can't record and play from same file - recording disabled");
            record = 0;
        }
    }
    menu_screen = NO_MENU;
    // The name is only lent for the length of the reset. The pointer is cleared before the memory
    // is freed, so a reset that needs the name later has to keep its own copy.
    demo_file_name = name;
    start_menu_race(line_up, 1, record, 0, PLAYBACK_LAPS, settings.robot_skill.selected);
    demo_file_name = nullptr;
    free_memory(name);
}

void handle_playback_keys(int key) {
    int d = navigate_menu(key, PLAYBACK_NEXT);
    // Suppose the last page holds 5 demos, items 3 to 7. "Down" on item 7 gives 8, and the loop
    // carries the highlight on to "Next Page" at 23; "up" from there gives 22 and the loop brings
    // it back to 7.
    int filled = get_filled_rows(&playback_list, demo_list.count);
    // On the last page the highlight passes over the empty rows.
    if (d != 0 && demo_list.count - playback_list.page * LIST_PAGE_ROWS <= LIST_PAGE_ROWS)
        while (menu_item >= filled + PLAYBACK_FIRST_ROW && menu_item < PLAYBACK_NEXT)
            menu_item += d;
    if (menu_item < 0)
        menu_item = 0;
    if (menu_item > PLAYBACK_NEXT)
        menu_item = PLAYBACK_NEXT;

    if (menu_item == 0) {
        if (is_widget_activated(&playback_back.rect, key))
            open_menu_page(MAIN_MENU);
    } else if (menu_item == 1) {
        handle_choice_key(&playback_mode_widget, key);
    } else if (menu_item == 2 || menu_item == PLAYBACK_NEXT) {
        button_widget* button = menu_item == 2 ? &playback_prev : &playback_next;
        // At the first or last page the clamp in fill_paged_list shows the same page again, so
        // both buttons can stay in view.
        if (is_widget_activated(&button->rect, key))
            fill_paged_list(&playback_list, demo_list.names, demo_list.count,
                            playback_list.page + (menu_item == 2 ? -1 : 1));
    } else {
        list_row* row = &playback_list.rows[menu_item - PLAYBACK_FIRST_ROW];
        // An empty row has no label, and this test keeps play_demo from indexing past the list.
        // With 20 rows to a page, item 5 on page 1 is entry 20 + 5 - 3 = 22.
        if (row->label && is_widget_activated(&row->rect, key))
            play_demo(playback_list.page * LIST_PAGE_ROWS + menu_item - PLAYBACK_FIRST_ROW);
    }
}

// ---- Points Series ----

static button_widget series_back = {"Back to Main Menu", {}};
static button_widget series_prev = {"Prev Page", {}};
static button_widget series_next = {"Next Page", {}};
static const int SERIES_FIRST_ROW = 2;
static const int SERIES_NEXT = SERIES_FIRST_ROW + LIST_PAGE_ROWS;
// The array is owned here, but the names in it belong to all_series.
static const char** series_names;   // the series' names in list order, for the rows

widget_rect* const points_series_hits[] = {
    &series_back.rect, &series_prev.rect, ROWS20(series_list), &series_next.rect, nullptr,
};
#undef ROWS20
#undef ROW

// Has to run again whenever all_series is reloaded, because the array and the rows would otherwise
// still point at the old names.
void show_first_series_page(void) {
    free_series_names();
    if (series_count > 0) {
        series_names = (const char**)xmalloc(sizeof(const char*) * size_t(series_count));
        for (int i = 0; i < series_count; i++)
            series_names[i] = all_series[i].name;
    }
    fill_paged_list(&series_list, series_names, series_count, 0);
}

void free_series_names(void) {
    free_memory(series_names);
    series_names = nullptr;
    fill_paged_list(&series_list, nullptr, 0, 0);
}

static int get_shown_series_count(void) {
    // Without the array there is nothing to show, whatever series_count says; the 0 keeps
    // fill_paged_list from reading a null array.
    return series_names ? series_count : 0;
}

void draw_points_series_screen(void) {
    const int last_page = get_list_page_count(get_shown_series_count()) - 1;
    ui_pen pen = begin_standard_page("Points Series");
    draw_button(&series_back, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, LIST_INDENT, -2.0f);
    // A page button that leads nowhere is not drawn, and its rectangle is cleared so the mouse
    // cannot hit its old place. These tests must agree with is_series_item_hidden, or the
    // highlight could rest on something invisible.
    if (series_list.page > 0)
        draw_button(&series_prev, menu_item == 1, &pen, VALUE_WIDGET_WIDTH, 0.0f);
    else
        clear_widget_rect(&series_prev.rect);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_list_rows(&series_list, &pen, SERIES_FIRST_ROW);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    if (series_list.page < last_page)
        draw_button(&series_next, menu_item == SERIES_NEXT, &pen, VALUE_WIDGET_WIDTH, 0.0f);
    else
        clear_widget_rect(&series_next.rect);
    end_layout();
}

// Items the highlight cannot rest on: the page buttons where there is no
// page to go to, and the empty rows.
static int is_series_item_hidden(int item) {
    const int count = get_shown_series_count();
    const int last_page = get_list_page_count(count) - 1;
    // fill_paged_list keeps the page between 0 and the last one, so comparing for equality is
    // enough at both ends.
    if (item == 1)
        return series_list.page == 0;
    if (item == SERIES_NEXT)
        return series_list.page == last_page;
    if (item >= SERIES_FIRST_ROW && item < SERIES_NEXT)
        return item - SERIES_FIRST_ROW >= get_filled_rows(&series_list, count);
    return 0;
}

// Moves the highlight off hidden items in direction d (down when 0).
static void skip_hidden_series_items(int d) {
    if (d == 0)
        d = 1;
    // With 3 series, items 2 to 4 are rows and the rest up to "Next Page" (22) is hidden. "Down"
    // on item 4 walks to 22, turns round there and comes back to 4, so the highlight seems to stay
    // put. The loop ends because item 0 is not hidden.
    while (is_series_item_hidden(menu_item)) {
        if (menu_item >= SERIES_NEXT) {
            menu_item = SERIES_NEXT - 1;
            d = -1;
            continue;
        }
        menu_item += d;
        if (menu_item <= 0) {
            menu_item = 0;
            d = 1;
        }
    }
}

void handle_points_series_keys(int key) {
    int d = navigate_menu(key, SERIES_NEXT);
    skip_hidden_series_items(d);
    if (menu_item == 0) {
        if (is_widget_activated(&series_back.rect, key))
            open_menu_page(MAIN_MENU);
    } else if (menu_item == 1 || menu_item == SERIES_NEXT) {
        button_widget* button = menu_item == 1 ? &series_prev : &series_next;
        if (is_widget_activated(&button->rect, key)) {
            // With 25 series, "Next Page" leads to a page of 5 rows and disappears, so the
            // highlight moves up to item 6, the last filled row. "Prev Page" back to the first
            // page moves it down to item 2.
            fill_paged_list(&series_list, series_names, get_shown_series_count(),
                            series_list.page + (menu_item == 1 ? -1 : 1));
            // The button may be gone on the new page: the highlight stays on what is shown.
            skip_hidden_series_items(menu_item == 1 ? 1 : -1);
        }
    } else {
        list_row* row = &series_list.rows[menu_item - SERIES_FIRST_ROW];
        if (row->label && is_widget_activated(&row->rect, key)) {
            shown_series = series_list.page * LIST_PAGE_ROWS + menu_item - SERIES_FIRST_ROW;
            open_menu_page(SERIES_STANDINGS_MENU);
        }
    }
}

// ---- series grids and starts ----

int get_series_grid_position(int riders, int k) {
    // Gives the position for the k-th participant to be placed; riders does not count the player.
    // A small field takes the even positions from 6 upwards, so k = 2 gives 10; in a larger one k
    // = 0 gives 10 and k = 1 gives 9.
    if (riders <= SMALL_SERIES_FIELD && k < SMALL_FIELD_SIZE)
        return SMALL_FIELD_ORDER[k];
    if (k < LARGE_FIELD_SIZE)
        return LARGE_FIELD_ORDER[k];
    // The order names only 40 positions; a larger field takes the rest in turn.
    return k < RIDER_SLOT_COUNT ? k : RIDER_SLOT_COUNT - 1;
}

// Fills the whole line-up: the robots and the player get a slot and the others are empty. The
// player is participant rider_count, one past the robots, in the place and order arrays too.
void build_series_grid(const points_series* series, int* line_up) {
    const int n = series->rider_count;
    for (int i = 0; i < RIDER_SLOT_COUNT; i++)
        line_up[i] = LINE_UP_EMPTY;
    const int c = series->events_completed;
    // Before the first event there are no results to go by, so the robots stand in the order of
    // the series and the player after them.
    if (c == 0) {
        for (int i = 0; i < n; i++)
            line_up[i] = LINE_UP_SERIES_ROBOT + series->rider_numbers[i];
        line_up[n] = LINE_UP_PLAYER;
        return;
    }
    const series_event& previous = series->events[c - 1];
    int k = 0;
    // Counts down from the worst place, so whoever came last in the previous event gets the first
    // position of the order and the winner the last. In a small field of two robots placed 0 and 2
    // with the player at 1, the second robot gets position 6, the player 8 and the first robot 10.
    for (int p = n; p >= 0; p--) {
        for (int i = 0; i < n; i++) {
            // Places of n or more all count as n, so a participant with such a place still gets a
            // position. Equal places are settled by the order in the series, with the player after
            // the robots.
            int place = previous.place[i] < n ? previous.place[i] : n;
            if (place == p)
                line_up[get_series_grid_position(n, k++)] = LINE_UP_SERIES_ROBOT + series->rider_numbers[i];
        }
        int place = previous.place[n] < n ? previous.place[n] : n;
        if (place == p)
            line_up[get_series_grid_position(n, k++)] = LINE_UP_PLAYER;
    }
}

// Starts the next event of the shown series and returns 1, or returns 0 without touching anything
// when the index is out of range or all events have been run.
int start_series_event(void) {
    if (shown_series < 0 || shown_series >= series_count)
        return 0;
    const points_series* series = &all_series[shown_series];
    const int c = series->events_completed;
    if (c >= series->event_count)
        return 0;
    const series_event& event = series->events[c];
    int* line_up = shell.line_up;
    build_series_grid(series, line_up);
    // start_menu_race takes the track from this setting, so the event's track is stored there
    // first. It stays selected on the other pages afterwards.
    if (event.track >= 0 && event.track < settings.track.option_count)
        settings.track.selected = event.track;
    // Laps, time and skill come from the series; only the recording choice is the player's own
    // setting.
    start_menu_race(line_up, 0, settings.record_demo.selected, get_time_limit_tics(event.minutes), event.laps,
                    series->skill);
    return 1;
}

// ---- series standings ----

static button_widget standings_back = {"Back to Points Series List", {}};
static button_widget standings_enter = {"Enter Next Event", {}};
static button_widget standings_practice = {"Practice Next Event", {}};
static button_widget standings_reset = {"Reset Points", {}};

widget_rect* const series_standings_hits[] = {
    &standings_back.rect, &standings_enter.rect, &standings_practice.rect, &standings_reset.rect, nullptr,
};

void handle_series_standings_keys(int key) {
    navigate_menu(key, 3);
    // Without a valid series only the way back works, so nothing below indexes all_series out of
    // range.
    if (shown_series < 0 || shown_series >= series_count) {
        if (menu_item == 0 && is_widget_activated(&standings_back.rect, key))
            open_menu_page(POINTS_SERIES_MENU);
        return;
    }
    points_series* series = &all_series[shown_series];
    switch (menu_item) {
    case 0:
        if (is_widget_activated(&standings_back.rect, key))
            open_menu_page(POINTS_SERIES_MENU);
        break;
    case 1:
        // An entered event counts once: entering it again before it is recorded starts nothing.
        if (is_widget_activated(&standings_enter.rect, key) && shown_series != entered_series) {
            // The menu is closed before the start is tried, so it closes even if no event is left
            // to run.
            menu_screen = NO_MENU;
            if (start_series_event()) {
                entered_series = shown_series;
                // Notes which event this race stands for; events_completed is not advanced here.
                entered_event = series->events_completed;
            }
        }
        break;
    case 2:
        if (is_widget_activated(&standings_practice.rect, key)) {
            // Starts the same grid and event as an entry but leaves entered_series and
            // entered_event as they are.
            menu_screen = NO_MENU;
            start_series_event();
        }
        break;
    case 3:
        if (is_widget_activated(&standings_reset.rect, key)) {
            // Only the count goes back to 0. Old results stay in the events but are no longer
            // read, because the grid and the standings look only at events below events_completed.
            series->events_completed = 0;
        }
        break;
    }
}

// The round r's scoring event and how many motos come directly before it;
// 0 when the series has no such round.
static int find_series_round(const points_series* series, int r, int* scoring, int* motos) {
    // An event whose first place earns points closes a round, and the events without points before
    // it are its motos. If the first-place points are 0, 25, 0, 0, 25, round 0 is event 1 with 1
    // moto and round 1 is event 4 with 4 - 2 = 2 motos. Events after the last scoring one belong
    // to no round.
    int first = 0;
    for (int e = 0; e < series->event_count; e++) {
        if (series->events[e].round_points[0] == 0)
            continue;
        if (r-- == 0) {
            *scoring = e;
            *motos = e - first;
            return 1;
        }
        first = e + 1;
    }
    return 0;
}

// Uses the same test as find_series_round, so every round below this count can be found there.
int get_series_round_count(const points_series* series) {
    int rounds = 0;
    for (int e = 0; e < series->event_count; e++)
        if (series->events[e].round_points[0] != 0)
            rounds++;
    return rounds;
}

static int get_round_position(const series_event& event, int participant) {
    int position = event.order[participant];
    // The result is used as an index into round_points, so it is held between 0 and SERIES_PLACES
    // - 1.
    return position < 0 ? 0 : position >= SERIES_PLACES ? SERIES_PLACES - 1 : position;
}

static void format_standings_cell(const points_series* series, int round, int p, char* out) {
    int l, motos;
    if (!find_series_round(series, round, &l, &motos)) {
        snprintf(out, STANDINGS_CELL_SIZE, "-");
        return;
    }
    const int c = series->events_completed;
    const series_event* events = series->events;
    // Places and points are bounded when the file is read; saying so here
    // lets the compiler see that every cell fits its 32 bytes.
    auto place = [&](int e) { return clamp_int(events[e].place[p] + 1, 0, SERIES_PLACES + 1); };
    // The round is not scored yet. If its only moto has been run, a third place there shows as "-
    // (3-)"; in other cases the cell is a single dash.
    if (l >= c) {
        if (motos == 1 && l - 1 < c)
            snprintf(out, STANDINGS_CELL_SIZE, "- (%d-)", place(l - 1));
        else
            snprintf(out, STANDINGS_CELL_SIZE, "-");
        return;
    }
    // A scored round shows the points, then the places counted from 1: "25 (1)" for a single race,
    // where the round position is used, or "22 (3-1)" for a moto and the scoring event. With more
    // than two motos only the last two appear before the scoring event.
    const int position = get_round_position(events[l], p);
    const int points = clamp_int(events[l].round_points[position], -MAX_SERIES_POINTS, MAX_SERIES_POINTS);
    if (motos == 0)
        snprintf(out, STANDINGS_CELL_SIZE, "%d (%d)", points, position + 1);
    else if (motos == 1)
        snprintf(out, STANDINGS_CELL_SIZE, "%d (%d-%d)", points, place(l - 1), place(l));
    else
        snprintf(out, STANDINGS_CELL_SIZE, "%d (%d-%d-%d)", points, place(l - 2), place(l - 1), place(l));
}

int compare_standings(const void* a, const void* b) {
    const standings_row* x = (const standings_row*)a;
    const standings_row* y = (const standings_row*)b;
    // The higher total comes first. On equal totals the better position in the latest scored round
    // decides, and the difference of the two comparisons gives -1, 0 or 1 without any overflow.
    if (x->total != y->total)
        return x->total > y->total ? -1 : 1;
    return (x->last_position > y->last_position) - (x->last_position < y->last_position);
}

// Fills one row for each robot and one for the player, so rows needs room for rider_count + 1, and
// sorts them.
int compute_standings_block(const points_series* series, int block, standings_row* rows, int* round_count) {
    const int participants = series->rider_count + 1;
    const int rounds = get_series_round_count(series);
    const int first = block * STANDINGS_BLOCK_ROUNDS;
    // If a block holds 8 rounds, block 1 of a 14-round series starts at round 8 and shows 14 - 8 =
    // 6. A block past the end shows none.
    int shown = rounds - first;
    shown = shown < 0 ? 0 : shown > STANDINGS_BLOCK_ROUNDS ? STANDINGS_BLOCK_ROUNDS : shown;
    *round_count = shown;
    for (int p = 0; p < participants; p++) {
        standings_row& row = rows[p];
        // The sort moves the rows, so each one carries the number of its participant for the
        // drawing code.
        row.participant = p;
        row.total = 0;
        row.last_position = 0;
        // Totals after the block's last round.
        for (int r = 0; r < first + shown; r++) {
            int l, motos;
            if (!find_series_round(series, r, &l, &motos) || l >= series->events_completed)
                continue;
            row.last_position = get_round_position(series->events[l], p);
            row.total += series->events[l].round_points[row.last_position];
        }
        // Unused cells become empty strings, so no text from an earlier block or series is left in
        // the reused rows.
        for (int j = 0; j < STANDINGS_BLOCK_ROUNDS; j++) {
            if (j < shown)
                format_standings_cell(series, first + j, p, row.cells[j]);
            else
                row.cells[j][0] = 0;
        }
    }
    heapsort(rows, participants, int(sizeof(standings_row)), compare_standings);
    return participants;
}

// Shared by all blocks: each is drawn before the next one overwrites it, so nothing may keep a
// pointer into it.
static standings_row standings_rows[SERIES_PLACES];

static void draw_standings_table(const points_series* series) {
    const int rounds = get_series_round_count(series);
    // Block 0 is drawn even for a series without rounds, so the riders are listed all the same.
    for (int block = 0; block == 0 || block * STANDINGS_BLOCK_ROUNDS < rounds; block++) {
        if (block > 0)
            glTranslatef(0.0f, -1.5f, 0.0f);
        int shown;
        int count = compute_standings_block(series, block, standings_rows, &shown);
        fill_rect(0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 57.0f, 1.0f);
        draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 3.0f, "No.");
        draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 3.0f, 6.0f, "Total");
        for (int j = 0; j < shown; j++) {
            char text[32];
            snprintf(text, sizeof text, "Rd %d", block * STANDINGS_BLOCK_ROUNDS + j + 1);
            draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 6.0f + 6.0f * j, 12.0f + 6.0f * j, text);
        }
        for (int i = 0; i < count; i++) {
            glTranslatef(0.0f, -1.0f, 0.0f);
            const standings_row& row = standings_rows[i];
            if (i % 2 == 1)
                fill_rect(1.0f, 1.0f, 1.0f, 0.25f, 0.0f, 0.0f, 57.0f, 1.0f);
            char text[32];
            // Participants below rider_count are robots, numbered by the series. The one after
            // them is the player, whose number comes from the settings and is tinted blue.
            if (row.participant < series->rider_count) {
                snprintf(text, sizeof text, "%d", series->rider_numbers[row.participant]);
                draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 3.0f, text);
            } else {
                draw_text_centered(0.75f, 0.75f, 1.0f, 1.0f, 0.0f, 3.0f, settings.number.text);
            }
            for (int j = 0; j < shown; j++)
                draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 6.0f + 6.0f * j, 12.0f + 6.0f * j, row.cells[j]);
            snprintf(text, sizeof text, "%d", row.total);
            draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 3.0f, 6.0f, text);
        }
    }
}

void draw_series_standings_screen(void) {
    // An index out of range gives an empty title and no table, while the buttons are still drawn
    // so that the player can go back.
    const points_series* series =
        shown_series >= 0 && shown_series < series_count ? &all_series[shown_series] : nullptr;
    ui_pen pen = begin_standard_page(series ? series->name : "");
    button_widget* items[] = {&standings_back, &standings_enter, &standings_practice, &standings_reset};
    for (int i = 0; i < 4; i++) {
        if (i > 0)
            move_pen(&pen, 0.0f, -ITEM_SPACING);
        if (i == 1)
            draw_start_label(items[i], menu_item == i, &pen);
        else
            draw_button(items[i], menu_item == i, &pen, WIDGET_WIDTH, 0.0f);
    }
    if (series) {
        move_pen(&pen, 2.333334f, -2.0f);
        char text[1024];
        const int c = series->events_completed;
        // The name is cut at 900 characters, which leaves room for the fixed words in the 1024
        // bytes.
        if (c < series->event_count)
            snprintf(text, sizeof text, "Next Event: %.900s", series->events[c].name);
        else
            snprintf(text, sizeof text, "%.900s Final Standings", series->name);
        fill_rect(0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 38.0f, 1.0f);
        draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 38.0f, text);
        glTranslatef(0.0f, -1.0f, 0.0f);
        // The table is 57 cells wide, and 57 * 2 / 3 = 38 makes it as wide as the bar above. The
        // step down comes before the scaling, so it is a full row.
        glScalef(2.0f / 3.0f, 2.0f / 3.0f, 2.0f / 3.0f);
        draw_standings_table(series);
    }
    end_layout();
}
