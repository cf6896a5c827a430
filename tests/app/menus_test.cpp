// The menus' keys page by page, apart from drawing: what each key does to
// the highlight, the open page and the settings, and the arguments every
// start hands the race reset (watched through menu_reset_race).
#include "app/console.h"
#include "app/list_popup.h"
#include "app/menus.h"
#include "app/menus_local.h"
#include "app/race_menus.h"
#include "app/settings.h"
#include "app/shell.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "core/file_index.h"
#include "core/message_log.h"
#include "platform/korl_input.h"
#include "race/demo_playback.h"
#include "race/points_series.h"
#include "race/race_reset.h"
#include "render/scene.h"
#include "sim/rider_slot.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/message_capture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// What one race reset was asked to do. The numbers start at -1, a value none of the tests expect,
// so an argument that never arrived cannot pass for a real one.
struct reset_call {
    bool             called = false;
    std::vector<int> line_up;   // empty: none (a time trial)
    int              play = -1, record = -1, time_limit = -1, laps = -1, skill = -1;
    std::string      demo;      // the demo named while the reset ran
};
// Kept outside the fixture because record_reset is a plain function with no object to write to;
// SetUp clears both for each test.
reset_call last_reset;
int        reset_count;

// Takes the place of reset_race behind menu_reset_race, so a start in the menus is noted instead
// of run. The line-up and the demo name are copied during the call: the menu clears demo_file_name
// afterwards, and a line-up pointer need not outlive the call. A line-up that is not null must
// hold RIDER_SLOT_COUNT entries.
void record_reset(const int* line_up, int play, int record, int time_limit, int laps, int skill) {
    reset_count++;
    // Starting from a fresh record keeps an earlier line-up from surviving into a call that passes
    // none.
    last_reset = reset_call{};
    last_reset.called = true;
    if (line_up) last_reset.line_up.assign(line_up, line_up + RIDER_SLOT_COUNT);
    last_reset.play = play;
    last_reset.record = record;
    last_reset.time_limit = time_limit;
    last_reset.laps = laps;
    last_reset.skill = skill;
    last_reset.demo = demo_file_name ? demo_file_name : "";
}

// Puts the menus into a known state: main page, first item, guard clear, default settings and
// keys. Derived fixtures call this SetUp before adding their own data and rely on this TearDown to
// detach it.
class menus : public testing::Test {
  protected:
    void SetUp() override {
        reset_settings();
        bind_ui_keys(nullptr);
        ui_keys.cursor_left = KORL_MOUSE_LEFT;   // an alias the window adds
        menu_screen = MAIN_MENU;
        menu_item = 0;
        menu_screen_changed = 0;
        shell.quit = 0;
        // Off to the upper left of the window, where no button rectangle used here can catch the
        // pointer.
        mouse_x = mouse_y = -100;
        menu_reset_race = record_reset;
        last_reset = reset_call{};
        reset_count = 0;
        options.rotate_lineup = 0;
        // Tests that count logged lines need the ring free of messages left by earlier tests.
        clear_message_ring();
    }
    void TearDown() override {
        menu_reset_race = reset_race;
        menu_screen = MAIN_MENU;
        menu_item = 0;
        menu_screen_changed = 0;
        shell.quit = 0;
        options.rotate_lineup = 0;
        free_demo_list();
        free_series_names();
        entered_series = entered_event = -1;
        // series_pages points this at an array inside its own fixture, which is destroyed after
        // the test, so the global must let go of it here.
        all_series = nullptr;
        series_count = 0;
    }
    // A key as the frame loop hands it over, the page-change guard as it
    // would be set before the next key of the same frame.
    void press(int key) {
        // Remembering the page lets the helper raise the guard only when the key really changed
        // it; a key that merely moves the highlight leaves later keys of the frame working.
        int before = menu_screen;
        handle_menu_key(key, 1);
        if (menu_screen != before) menu_screen_changed = 1;
    }
    // A key of a later frame.
    void press_next_frame(int key) {
        // A new frame starts with the guard down, and without this the key after a page change
        // would be ignored.
        menu_screen_changed = 0;
        press(key);
    }
    // One key per frame, so that a guard left by an earlier page change cannot swallow any of
    // them.
    void press_down(int times) {
        for (int i = 0; i < times; i++) press_next_frame(ui_keys.down);
    }
};

TEST_F(menus, main_menu_items_open_their_pages) {
    struct open_case {
        int item, page;
    } cases[] = {
        {0, NEW_RACE_MENU}, {1, PLAYBACK_MENU}, {2, POINTS_SERIES_MENU}, {3, TIME_TRIAL_MENU},
        {4, MULTIPLAYER_MENU}, {5, BIKE_SETUP_MENU}, {6, GRAPHICS_MENU}, {7, CONTROLS_MENU},
        {8, QUIT_MENU},
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE(c.item);
        menu_screen = MAIN_MENU;
        menu_item = 0;
        // The item is reached with the down key instead of being set, so the table also proves the
        // order of the items; the assertion stops a case before Enter opens the wrong page.
        press_down(c.item);
        ASSERT_EQ(menu_item, c.item);
        press_next_frame(ui_keys.enter);
        EXPECT_EQ(menu_screen, c.page);
        EXPECT_EQ(menu_item, 0);
    }
}

TEST_F(menus, navigation_stops_at_both_ends) {
    press_next_frame(ui_keys.up);
    EXPECT_EQ(menu_item, 0);
    // More presses than there are items: the highlight must stop at 8, the last one, and not wrap
    // to 0.
    press_down(20);
    EXPECT_EQ(menu_item, 8);
    press_next_frame(ui_keys.up);
    EXPECT_EQ(menu_item, 7);
}

TEST_F(menus, the_key_that_changes_the_page_is_the_last_the_frame_hands_to_a_menu) {
    // Return on New Race and a second key in the same frame: the second is ignored.
    press(ui_keys.enter);
    ASSERT_EQ(menu_screen, NEW_RACE_MENU);
    press(ui_keys.down);
    EXPECT_EQ(menu_item, 0);
    // Quit sets the guard itself: no key of the same frame quits.
    menu_screen = MAIN_MENU;
    menu_screen_changed = 0;
    menu_item = 8;
    // Called directly and not through press, which would raise the guard itself and hide whether
    // the menu did.
    handle_menu_key(ui_keys.enter, 1);
    ASSERT_EQ(menu_screen, QUIT_MENU);
    handle_menu_key('a', 1);
    EXPECT_EQ(shell.quit, 0);
    // The next frame's key does.
    press_next_frame('a');
    EXPECT_EQ(shell.quit, 1);
}

TEST_F(menus, the_highlight_follows_the_mouse_only_when_it_moves_over_a_widget) {
    // Buttons as the main menu last drew them: 20 pixels high, one under the other.
    for (int i = 0; main_menu_hits[i]; i++) *main_menu_hits[i] = widget_rect{0, 20 * i, 200, 20 * i + 20};
    // main_menu_hits ends with a null pointer. Item i covers y from 20 * i to 20 * i + 20, so y =
    // 50 falls in item 2 and y = 70 in item 3.
    mouse_x = 50;
    mouse_y = 50;   // over item 2
    update_menu_hover();
    EXPECT_EQ(menu_item, 2);
    // The keys move it; the still mouse does not take it back.
    press_down(3);
    // The mouse is still over item 2, but it has not moved since the last update, so the 5 reached
    // with the keys must stand.
    update_menu_hover();
    EXPECT_EQ(menu_item, 5);
    // Movement over empty space leaves it.
    mouse_x = 400;
    // x = 400 lies beyond the right edge at 200: the mouse has moved, yet there is no widget to
    // take the highlight.
    update_menu_hover();
    EXPECT_EQ(menu_item, 5);
    mouse_x = 60;
    mouse_y = 70;
    update_menu_hover();
    EXPECT_EQ(menu_item, 3);
}

// Start turns minutes into the reset's time limit and passes the laps through in both cases. Two
// minutes give 2 * 60 * 128 = 15360; zero minutes give 0, leaving a race decided by laps.
TEST_F(menus, new_race_start_builds_the_line_up_from_the_gates) {
    struct start_case {
        const char* name;
        double      minutes, laps;
        int         expect_time, expect_laps;
    } cases[] = {
        {"a lap race", 0, 5, 0, 5},
        {"two minutes", 2, 5, 15360, 5},
    };
    for (const start_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the default gates as well as the values, and the line-up expected below is
        // built on those defaults.
        reset_settings();
        settings.minutes.value = c.minutes;
        settings.laps.value = c.laps;
        settings.robot_skill.selected = 2;
        settings.record_demo.selected = 1;
        menu_screen = NEW_RACE_MENU;
        menu_item = 1;
        press_next_frame(ui_keys.enter);
        EXPECT_EQ(menu_screen, NO_MENU);
        ASSERT_TRUE(last_reset.called);
        EXPECT_EQ(last_reset.play, 0);
        EXPECT_EQ(last_reset.record, 1);
        EXPECT_EQ(last_reset.time_limit, c.expect_time);
        EXPECT_EQ(last_reset.laps, c.expect_laps);
        EXPECT_EQ(last_reset.skill, 2);
        ASSERT_EQ(last_reset.line_up.size(), size_t(RIDER_SLOT_COUNT));
        for (int i = 0; i < RIDER_SLOT_COUNT; i++) {
            // Gates are numbered from 1 and slots from 0, so the Human at gate 20 appears in slot
            // 19.
            int gate = i + 1;
            int expect = gate == 20 ? LINE_UP_PLAYER
                         : gate == 18 || gate == 19 || (gate >= 21 && gate <= 23) ? LINE_UP_ROBOT
                                                                                  : LINE_UP_EMPTY;
            EXPECT_EQ(last_reset.line_up[i], expect) << "gate " << gate;
        }
    }
}

// Rotation changes the gates for the next start, not for the one under way. A count of 161 must
// end where 1 does, and -161 where -1 does, so large and negative counts have to wrap.
TEST_F(menus, rotate_lineup_moves_every_gate_on_after_each_start) {
    struct rotate_case {
        int count;
        int human_gate;   // where the default Human gate 20 ends up after one start
    } cases[] = {{1, 21}, {-1, 19}, {161, 21}, {-161, 19}};
    for (const rotate_case& c : cases) {
        SCOPED_TRACE(c.count);
        reset_settings();
        options.rotate_lineup = c.count;
        menu_screen = NEW_RACE_MENU;
        menu_item = 1;
        press_next_frame(ui_keys.enter);
        ASSERT_TRUE(last_reset.called);
        // The race itself starts from the gates as they were.
        EXPECT_EQ(last_reset.line_up[19], LINE_UP_PLAYER);
        // Looking at each gate, not just the expected one, catches a rotation that copies the
        // Human forward without clearing the old place.
        for (int gate = 1; gate <= GATE_COUNT; gate++) {
            int kind = settings.gates[gate - 1].selected;
            if (gate == c.human_gate)
                EXPECT_EQ(kind, LINE_UP_PLAYER) << "gate " << gate;
            else if (kind == LINE_UP_PLAYER)
                ADD_FAILURE() << "a second Human at gate " << gate;
        }
        // One step moves the robots from 18, 19, 21, 22 and 23 to the gates listed here, and gate
        // 1 receives the empty last gate. shell.line_up follows the rotated gates, so its player
        // is in slot 20 while the reset was given slot 19.
        if (c.count == 1) {
            for (int gate : {19, 20, 22, 23, 24}) EXPECT_EQ(settings.gates[gate - 1].selected, LINE_UP_ROBOT) << gate;
            EXPECT_EQ(settings.gates[0].selected, LINE_UP_EMPTY);
            EXPECT_EQ(shell.line_up[20], LINE_UP_PLAYER);
        }
    }
}

TEST_F(menus, new_race_items_take_their_keys) {
    const char* const tracks[] = {"Alpha", "Beta", "Gamma"};
    settings.track.options = tracks;
    settings.track.option_count = 3;
    struct item_case {
        const char* name;
        int         item, key;
        int         page;
    } cases[] = {
        {"back", 0, ' ', MAIN_MENU},
        {"the track opens its list", 2, KORL_MOUSE_LEFT, LIST_POPUP_MENU},
        {"the track steps on right", 2, -1, NEW_RACE_MENU},
        {"laps step on right", 6, -1, NEW_RACE_MENU},
        {"a gate steps on right", 7 + 19, -1, NEW_RACE_MENU},
    };
    for (const item_case& c : cases) {
        SCOPED_TRACE(c.name);
        // The three track names are attached again after the reset, so that the choice has options
        // to step through and to list.
        reset_settings();
        settings.track.options = tracks;
        settings.track.option_count = 3;
        menu_screen = NEW_RACE_MENU;
        menu_item = c.item;
        // -1 in the table stands for the right key, which is looked up here from the current
        // bindings.
        press_next_frame(c.key == -1 ? ui_keys.right : c.key);
        EXPECT_EQ(menu_screen, c.page);
        EXPECT_FALSE(last_reset.called);
    }
    // Reads what the last case left behind, so the gate case must stay at the end of the table:
    // each pass resets the settings first. Item 7 + 19 is gate 20, since the gates begin at item
    // 7.
    EXPECT_EQ(settings.gates[19].selected, 2);   // Human -> Robot
    reset_settings();
    settings.track.options = tracks;
    settings.track.option_count = 3;
    menu_screen = NEW_RACE_MENU;
    menu_item = 6;
    press_next_frame(ui_keys.right);
    EXPECT_EQ(settings.laps.value, 6.0);
    menu_item = 2;
    press_next_frame(ui_keys.left);
    // Left from the first of three tracks wraps to index 2; choices go round, unlike the
    // highlight, which stops at the ends.
    EXPECT_EQ(settings.track.selected, 2);
    press_next_frame(ui_keys.enter);
    EXPECT_EQ(list_popup.target, &settings.track);
    EXPECT_STREQ(list_popup.title, "Choose Track");
    EXPECT_EQ(list_popup.return_page, NEW_RACE_MENU);
    // The list opens on page 0. Three tracks fill rows 0 to 2, and a null label marks the row
    // after them as empty.
    EXPECT_EQ(list_popup.list.page, 0);
    EXPECT_STREQ(list_popup.list.rows[0].label, "Alpha");
    EXPECT_EQ(list_popup.list.rows[3].label, nullptr);
}

TEST_F(menus, time_trial_starts_a_reset_without_a_line_up) {
    settings.robot_skill.selected = 1;
    menu_screen = TIME_TRIAL_MENU;
    menu_item = 1;
    // The keypad's Enter must start a race just as the main one does.
    press_next_frame(ui_keys.keypad_enter);
    EXPECT_EQ(menu_screen, NO_MENU);
    ASSERT_TRUE(last_reset.called);
    // Empty here means the reset received a null line-up, which is how a time trial differs from a
    // race whose slots are all empty.
    EXPECT_TRUE(last_reset.line_up.empty());
    EXPECT_EQ(last_reset.play, 0);
    EXPECT_EQ(last_reset.record, 0);
    EXPECT_EQ(last_reset.time_limit, 0);
    EXPECT_EQ(last_reset.laps, 1000);
    EXPECT_EQ(last_reset.skill, 1);
    // Ghost fade and the abort choice answer to their keys.
    menu_screen = TIME_TRIAL_MENU;
    menu_item = 3;
    press_next_frame(ui_keys.left);
    EXPECT_EQ(ghost_fade_distance.value, 9.0);
    // Moves from the fade distance at item 3 to the abort choice at item 4, which the next key
    // then changes.
    press_next_frame(ui_keys.down);
    press_next_frame(ui_keys.right);
    EXPECT_EQ(settings.time_trial_abort.selected, 0);
}

// The list popup over a choice of 45 options.
class list_popup_keys : public menus {
  protected:
    // Owns the characters that the pointers in the next member refer to, so it must not change
    // once those pointers are taken.
    std::vector<std::string> texts;
    // Hides the global options inside this fixture and its tests; menus::SetUp still reaches the
    // global one.
    std::vector<const char*> options;
    setting_choice           target = {"Track", nullptr, 0, 0};
    // Static because the popup takes a plain function as its callback, and that function has no
    // fixture to store its result in.
    static int               picked;
    static int               page_at_pick;
    // Notes the open page as well as the index, so a test can tell whether the popup had already
    // closed when the callback ran.
    static void pick(int index) {
        picked = index;
        page_at_pick = menu_screen;
    }
    void SetUp() override {
        menus::SetUp();
        for (int i = 0; i < 45; i++) texts.push_back("Track " + std::to_string(i));
        // A second pass on purpose: growing texts can move its strings, and short ones keep their
        // characters inside the string object, so pointers taken during the first pass could be
        // left dangling.
        for (const std::string& t : texts) options.push_back(t.c_str());
        target.options = options.data();
        target.option_count = 45;
        // Statics outlive the fixture, so a pick from an earlier test has to be wiped.
        picked = page_at_pick = -1;
        // Set before the popup opens, because the popup goes back to the page that was showing at
        // that moment.
        menu_screen = NEW_RACE_MENU;
        open_list_popup("Choose Track", &target, pick);
    }
};
int list_popup_keys::picked;
int list_popup_keys::page_at_pick;

TEST_F(list_popup_keys, pages_stop_at_both_ends) {
    EXPECT_EQ(menu_screen, LIST_POPUP_MENU);
    // With 20 rows to a page, 45 options make pages of 20, 20 and 5.
    EXPECT_EQ(get_list_page_count(45), 3);
    menu_item = 1;
    press_next_frame(ui_keys.enter);   // Prev on page 0
    EXPECT_EQ(list_popup.list.page, 0);
    // Item 0 is Cancel, 1 is Prev, 2 to 21 are the rows and 22 is Next. Three presses from page 0
    // must stop at page 2, whose fifth row is option 2 * 20 + 4 = 44.
    menu_item = 22;
    press_next_frame(ui_keys.enter);
    press_next_frame(ui_keys.enter);
    press_next_frame(ui_keys.enter);
    EXPECT_EQ(list_popup.list.page, 2);
    EXPECT_STREQ(list_popup.list.rows[4].label, "Track 44");
    EXPECT_EQ(list_popup.list.rows[5].label, nullptr);
}

TEST_F(list_popup_keys, the_highlight_passes_over_the_empty_rows_of_the_last_page) {
    fill_paged_list(&list_popup.list, options.data(), 45, 2);
    menu_item = 6;   // the fifth row
    press_next_frame(ui_keys.down);
    // Rows 5 to 19 of this page are empty, so one press goes from item 6 straight to Next at 22,
    // and Up has to make the same jump back.
    EXPECT_EQ(menu_item, 22);
    press_next_frame(ui_keys.up);
    EXPECT_EQ(menu_item, 6);
    // An empty list: only the buttons.
    target.option_count = 0;
    // With no filled row at all, Prev and Next become neighbours in both directions.
    fill_paged_list(&list_popup.list, options.data(), 0, 0);
    menu_item = 1;
    press_next_frame(ui_keys.down);
    EXPECT_EQ(menu_item, 22);
    press_next_frame(ui_keys.up);
    EXPECT_EQ(menu_item, 1);
}

TEST_F(list_popup_keys, a_pick_returns_to_the_owning_page_and_then_calls_back) {
    fill_paged_list(&list_popup.list, options.data(), 45, 1);
    menu_item = 2 + 3;   // the fourth row of page 1
    press_next_frame(' ');
    // Page 1 starts at option 20, so its fourth row is 20 + 3 = 23: the callback gets the index in
    // the whole list, not the row on the page.
    EXPECT_EQ(picked, 23);
    EXPECT_EQ(page_at_pick, NEW_RACE_MENU);
    EXPECT_EQ(menu_item, 0);
    // Cancel returns without a pick.
    picked = -1;
    // The pick closed the popup, so it is opened again; the highlight is then on item 0, where
    // Enter cancels.
    open_list_popup("Choose Track", &target, pick);
    press_next_frame(ui_keys.enter);
    EXPECT_EQ(menu_screen, NEW_RACE_MENU);
    EXPECT_EQ(picked, -1);
    // The ordinary callback sets the target's index.
    open_list_popup("Choose Track", &target, choose_list_item);
    fill_paged_list(&list_popup.list, options.data(), 45, 2);
    menu_item = 2;
    press_next_frame(ui_keys.enter);
    // First row of page 2: 2 * 20 + 0 = 40.
    EXPECT_EQ(target.selected, 40);
}

// A demo list made in a data folder of the test's own.
class playback_keys : public menus {
  protected:
    void SetUp() override {
        menus::SetUp();
        std::string root = make_test_folder("menus-playback");
        test_data_folders folders = use_test_data_folders(root);
        // Three of the five files are demos to be listed. notes.txt has the wrong extension and
        // other/x.kvdemo lies outside demos; lap.two checks that a subfolder is searched and that
        // only the last extension is cut off.
        for (const char* name : {"demos/default.kvdemo", "demos/race1.kvdemo", "demos/old/lap.two.kvdemo",
                                 "demos/notes.txt", "other/x.kvdemo"})
            write_whole_file(folders.program + name, "KV06 0 0 0 0\n");
        // Built once the files exist and the data folders point at them, since the list comes from
        // what is found there.
        build_demo_list();
        menu_screen = PLAYBACK_MENU;
    }
    // The file index describes this test's folder and must not reach the next test.
    // menus::TearDown frees the demo list a second time, so free_demo_list has to accept a list
    // that is already empty.
    void TearDown() override {
        free_demo_list();
        free_file_index();
        menus::TearDown();
    }
};

TEST_F(playback_keys, the_demo_list_names_demos_by_their_file_names) {
    // Asserted first because the names and paths below are read by index; the two arrays run
    // parallel, with names[1] belonging to paths[1].
    ASSERT_EQ(demo_list.count, 3);
    EXPECT_STREQ(demo_list.names[0], "default");
    EXPECT_STREQ(demo_list.names[1], "lap.two");
    EXPECT_STREQ(demo_list.names[2], "race1");
    EXPECT_STREQ(demo_list.paths[1], "demos/old/lap.two.kvdemo");
    EXPECT_STREQ(playback_list.rows[2].label, "race1");
    EXPECT_EQ(playback_list.rows[3].label, nullptr);
}

TEST_F(playback_keys, playing_a_demo_names_it_for_the_reset_only) {
    // Demo rows begin at item 3, so this is row 2, race1.
    menu_item = 3 + 2;
    press_next_frame(ui_keys.enter);
    ASSERT_TRUE(last_reset.called);
    // The name is the listed path with @ in front. It exists during the reset, where record_reset
    // copied it, and must be null again afterwards so that a later race does not pick it up.
    EXPECT_EQ(last_reset.demo, "@demos/race1.kvdemo");
    EXPECT_EQ(demo_file_name, nullptr);
    EXPECT_EQ(last_reset.play, 1);
    EXPECT_EQ(last_reset.record, 0);
    EXPECT_EQ(last_reset.laps, 10);
    EXPECT_EQ(last_reset.time_limit, 0);
    for (int code : last_reset.line_up) EXPECT_EQ(code, LINE_UP_EMPTY);
}

// In this mode the player rides beside the demo, in the slot of the first Human gate: gate 20
// gives slot 19, and slot 0 is used when there is none. Row 0 is the demo named default, the one a
// recording would write to, so choosing it turns recording off and logs why.
TEST_F(playback_keys, race_against_puts_the_player_at_the_first_human_gate) {
    struct against_case {
        const char* name;
        int         human_gate;   // 0: none
        int         row;
        int         record;
        int         expect_slot, expect_record;
        bool        refused;
    } cases[] = {
        {"the default Human gate", 20, 2, 1, 19, 1, false},
        {"no Human gate: gate 1", 0, 2, 0, 0, 0, false},
        {"the demo being recorded is not recorded again", 20, 0, 1, 19, 0, true},
    };
    for (const against_case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_settings();
        // Emptied for each case, so the message count at the end belongs to this case alone.
        clear_message_ring();
        settings.playback_mode.selected = 1;
        settings.record_demo.selected = c.record;
        // The default gates are cleared first, so that the only Human is the one the case asks
        // for.
        for (setting_choice& gate : settings.gates) gate.selected = LINE_UP_EMPTY;
        if (c.human_gate) settings.gates[c.human_gate - 1].selected = LINE_UP_PLAYER;
        menu_screen = PLAYBACK_MENU;
        menu_item = 3 + c.row;
        press_next_frame(ui_keys.enter);
        ASSERT_TRUE(last_reset.called);
        for (int i = 0; i < RIDER_SLOT_COUNT; i++)
            EXPECT_EQ(last_reset.line_up[i], i == c.expect_slot ? LINE_UP_PLAYER : LINE_UP_EMPTY) << i;
        EXPECT_EQ(last_reset.record, c.expect_record);
        EXPECT_EQ(count_logged_lines("Can't record and play from same file - recording disabled"), c.refused ? 1 : 0);
    }
}

TEST_F(playback_keys, the_highlight_skips_empty_rows_to_the_page_buttons) {
    menu_item = 3 + 2;   // the last filled row
    press_next_frame(ui_keys.down);
    // The 20 rows take items 3 to 22 and the page buttons start at 23; Down from the last filled
    // row passes over the 17 empty ones.
    EXPECT_EQ(menu_item, 23);
    press_next_frame(ui_keys.up);
    EXPECT_EQ(menu_item, 5);
    // The mode choice shares the first row with the back button.
    menu_item = 1;
    // Right on item 1 changes the mode from 0 to 1 and does not move the highlight to a neighbour.
    press_next_frame(ui_keys.right);
    EXPECT_EQ(settings.playback_mode.selected, 1);
}

// Series made in memory: riders numbered 11, 22, 33 and the player.
class series_pages : public menus {
  protected:
    // The number of robots. The player is the participant after them, so index RIDERS in place and
    // order is the player's.
    static constexpr int RIDERS = 3;
    points_series    series[2] = {};
    // Both series share these events, so a result entered for one is visible in the other;
    // events_completed is what sets them apart.
    series_event     events[10] = {};
    void SetUp() override {
        menus::SetUp();
        for (points_series& s : series) {
            s.name = "Summer";
            s.event_count = 10;
            s.events = events;
            s.skill = EXPERT_SKILL;
            s.rider_count = RIDERS;
            s.rider_numbers[0] = 11;
            s.rider_numbers[1] = 22;
            s.rider_numbers[2] = 33;
        }
        series[1].name = "Winter";
        for (int e = 0; e < 10; e++) {
            events[e].name = "Round";
            events[e].track = 0;
            events[e].minutes = 1;
            events[e].laps = 3;
            // Counted from place 0: the winner's round is worth 25 and fourth place 25 - 3 = 22,
            // figures the standings tests build their totals on.
            for (int p = 0; p < 40; p++) {
                events[e].points[p] = 40 - p;
                events[e].round_points[p] = 25 - p;
            }
        }
        all_series = series;
        series_count = 2;
        // Fills the page from all_series and series_count, so it has to come after both are set.
        show_first_series_page();
    }
    // The event's places: the player last, rider 0 the winner.
    void finish_event(int e) {
        // place is indexed by participant and holds the finishing place, both counted from 0.
        events[e].place[0] = 0;
        events[e].place[1] = 1;
        events[e].place[2] = 2;
        events[e].place[RIDERS] = 3;
    }
};

TEST_F(series_pages, the_first_event_lines_the_riders_up_with_the_player_behind) {
    int line_up[RIDER_SLOT_COUNT];
    // No event is completed yet, so the riders stand in the order of their list from slot 0 on,
    // and the slot after the player is empty.
    build_series_grid(&series[0], line_up);
    EXPECT_EQ(line_up[0], LINE_UP_SERIES_ROBOT + 11);
    EXPECT_EQ(line_up[1], LINE_UP_SERIES_ROBOT + 22);
    EXPECT_EQ(line_up[2], LINE_UP_SERIES_ROBOT + 33);
    EXPECT_EQ(line_up[3], LINE_UP_PLAYER);
    EXPECT_EQ(line_up[4], LINE_UP_EMPTY);
}

TEST_F(series_pages, later_events_reverse_the_last_finishing_places) {
    finish_event(0);
    series[0].events_completed = 1;
    int line_up[RIDER_SLOT_COUNT];
    build_series_grid(&series[0], line_up);
    // The player finished last and starts from 6, the winner from 12.
    EXPECT_EQ(line_up[6], LINE_UP_PLAYER);
    // Places 3, 2, 1 and 0 take slots 6, 8, 10 and 12: the order is turned round and every second
    // slot is left free.
    EXPECT_EQ(line_up[8], LINE_UP_SERIES_ROBOT + 33);
    EXPECT_EQ(line_up[10], LINE_UP_SERIES_ROBOT + 22);
    EXPECT_EQ(line_up[12], LINE_UP_SERIES_ROBOT + 11);
    int used = 0;
    // The count rules out anyone being placed twice or left behind in another slot.
    for (int code : line_up) used += code != LINE_UP_EMPTY;
    EXPECT_EQ(used, 4);
}

TEST_F(series_pages, a_field_larger_than_the_grid_order_still_finds_a_place_for_everyone) {
    // A copy, so the larger field and the separate event do not disturb the fixture's series.
    points_series big = series[0];
    big.rider_count = 60;
    for (int i = 0; i < 60; i++) big.rider_numbers[i] = 100 + i;
    series_event previous = {};
    // Rider 0 gets place 60, the last, and the player at index 60 gets place 0.
    for (int i = 0; i <= 60; i++) previous.place[i] = 60 - i;   // the player wins
    big.events = &previous;
    big.events_completed = 1;
    int line_up[RIDER_SLOT_COUNT];
    build_series_grid(&big, line_up);
    std::vector<int> seen(RIDER_SLOT_COUNT, 0);
    // Counts each participant found on the grid. The player goes to 0, and robot 100 + i to i + 1,
    // because 100 - 99 = 1; the 61 counters must then all read exactly 1.
    for (int code : line_up)
        if (code != LINE_UP_EMPTY) seen[code == LINE_UP_PLAYER ? 0 : code - LINE_UP_SERIES_ROBOT - 99]++;
    for (int i = 0; i <= 60; i++) EXPECT_EQ(seen[i], 1) << "participant " << i;
    // The last of the order is index 39; the rest of the field follows it.
    EXPECT_EQ(line_up[10], LINE_UP_SERIES_ROBOT + 100);   // rider 0 finished last
    // The winner comes last in the reversed order, at index 60. That is past the laid-out part, so
    // the index itself is the slot, just as 45 gives 45 below.
    EXPECT_EQ(line_up[60], LINE_UP_PLAYER);
    EXPECT_EQ(get_series_grid_position(14, 14), 34);
    EXPECT_EQ(get_series_grid_position(15, 19), 0);
    EXPECT_EQ(get_series_grid_position(15, 45), 45);
}

TEST_F(series_pages, the_series_list_skips_what_is_not_shown) {
    menu_screen = POINTS_SERIES_MENU;
    // Prev is hidden on the first page and Next on the last.
    press_next_frame(ui_keys.down);
    // Down goes from the back button at 0 over the hidden Prev at 1 to the first series at 2.
    EXPECT_EQ(menu_item, 2);
    press_next_frame(ui_keys.down);
    press_next_frame(ui_keys.down);
    // The second Down changes nothing, because Next is hidden and item 3 is the last one shown.
    EXPECT_EQ(menu_item, 3);
    press_next_frame(ui_keys.up);
    press_next_frame(ui_keys.up);
    EXPECT_EQ(menu_item, 0);
    // A row opens its standings.
    menu_item = 3;
    press_next_frame(ui_keys.enter);
    EXPECT_EQ(menu_screen, SERIES_STANDINGS_MENU);
    // Series rows begin at item 2, so item 3 shows series 1.
    EXPECT_EQ(shown_series, 1);
    // With no series at all the highlight stays on the back button.
    series_count = 0;
    // The page has to be rebuilt after the count changes, or it would still offer the two old
    // rows.
    show_first_series_page();
    menu_screen = POINTS_SERIES_MENU;
    menu_item = 0;
    press_next_frame(ui_keys.down);
    EXPECT_EQ(menu_item, 0);
}

TEST_F(series_pages, an_event_is_entered_once_and_practised_any_time) {
    shown_series = 0;
    menu_screen = SERIES_STANDINGS_MENU;
    menu_item = 1;
    press_next_frame(ui_keys.enter);
    EXPECT_EQ(menu_screen, NO_MENU);
    ASSERT_EQ(reset_count, 1);
    EXPECT_EQ(entered_series, 0);
    EXPECT_EQ(entered_event, 0);
    // One minute becomes 60 * 128 = 7680, the same conversion a new race uses.
    EXPECT_EQ(last_reset.time_limit, 7680);
    EXPECT_EQ(last_reset.laps, 3);
    EXPECT_EQ(last_reset.skill, EXPERT_SKILL);
    EXPECT_EQ(last_reset.line_up[3], LINE_UP_PLAYER);
    // Entered again before it was recorded: nothing starts.
    menu_screen = SERIES_STANDINGS_MENU;
    press_next_frame(ui_keys.enter);
    // The event is still marked as entered and no result has completed it, so the count stays at
    // one and the page stays open.
    EXPECT_EQ(reset_count, 1);
    EXPECT_EQ(menu_screen, SERIES_STANDINGS_MENU);
    // Practice always starts and leaves the entry alone.
    press_next_frame(ui_keys.down);
    press_next_frame(ui_keys.enter);
    EXPECT_EQ(reset_count, 2);
    EXPECT_EQ(entered_series, 0);
    // A finished series closes the menu and starts nothing.
    shown_series = 1;
    // Equal to event_count, so there is no event left to enter.
    series[1].events_completed = 10;
    menu_screen = SERIES_STANDINGS_MENU;
    menu_item = 1;
    press_next_frame(ui_keys.enter);
    EXPECT_EQ(menu_screen, NO_MENU);
    EXPECT_EQ(reset_count, 2);
    EXPECT_EQ(entered_series, 0);
    // Reset Points starts the standings over.
    menu_screen = SERIES_STANDINGS_MENU;
    menu_item = 3;
    press_next_frame(ui_keys.enter);
    EXPECT_EQ(series[1].events_completed, 0);
    menu_item = 0;
    press_next_frame(ui_keys.enter);
    EXPECT_EQ(menu_screen, POINTS_SERIES_MENU);
}

TEST_F(series_pages, ten_rounds_make_two_blocks_of_standings) {
    for (int e = 0; e < 10; e++) {
        // The loop stores place and order alike; they are separate values, one for the event
        // itself and the other for the position its points are given by.
        finish_event(e);
        events[e].order[0] = 0;
        events[e].order[1] = 1;
        events[e].order[2] = 2;
        events[e].order[RIDERS] = 3;
    }
    series[0].events_completed = 9;
    EXPECT_EQ(get_series_round_count(&series[0]), 10);
    standings_row rows[SERIES_PLACES];
    int shown = 0;
    // A block holds up to 8 rounds, so ten make blocks of 8 and 2. The result is the number of
    // participants, three riders and the player, and shown receives the rounds in the block.
    ASSERT_EQ(compute_standings_block(&series[0], 0, rows, &shown), 4);
    EXPECT_EQ(shown, 8);
    EXPECT_EQ(rows[0].participant, 0);
    EXPECT_EQ(rows[0].total, 8 * 25);
    EXPECT_EQ(rows[3].participant, RIDERS);
    EXPECT_EQ(rows[3].total, 8 * 22);
    EXPECT_STREQ(rows[3].cells[0], "22 (4)");
    compute_standings_block(&series[0], 1, rows, &shown);
    EXPECT_EQ(shown, 2);
    // The total runs on from the first block: nine completed rounds at 25 each. The tenth round
    // has not been run and shows a dash, while a cell past the last round is empty.
    EXPECT_EQ(rows[0].total, 9 * 25);
    EXPECT_STREQ(rows[0].cells[0], "25 (1)");
    EXPECT_STREQ(rows[0].cells[1], "-");
    EXPECT_STREQ(rows[0].cells[2], "");
}

TEST_F(series_pages, motos_show_their_places_before_the_round) {
    // Events 0 and 1 are motos of round 1, event 2 ends it; event 3 is a
    // moto of round 2, event 4 ends it.
    for (int e : {0, 1, 3}) events[e].round_points[0] = 0;
    for (int e = 0; e < 5; e++) finish_event(e);
    events[1].place[RIDERS] = 1;
    // The points follow order and the figures in brackets follow place: position 2 earns 25 - 2 =
    // 23, although the player was fourth in that event.
    events[2].order[RIDERS] = 2;
    series[0].event_count = 5;
    struct cell_case {
        int         completed, round;
        const char* expect;
    } cases[] = {
        {3, 0, "23 (4-2-4)"},   // two motos and the round
        {2, 0, "-"},            // no partial form after two motos
        {5, 1, "25 (4-4)"},     // one moto and the round
        {4, 1, "- (4-)"},       // the moto done, the round not
        {3, 1, "-"},
    };
    for (const cell_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.completed << " completed, round " << c.round);
        series[0].events_completed = c.completed;
        // The player leads after the second round, so its cell shows 25 while the place in
        // brackets stays 4.
        events[4].order[RIDERS] = 0;
        standings_row rows[SERIES_PLACES];
        int shown = 0;
        compute_standings_block(&series[0], 0, rows, &shown);
        // Five events, but only two of them end a round, and a column stands for a round.
        EXPECT_EQ(shown, 2);
        const standings_row* player = nullptr;
        // Rows are sorted by standing, so the player's row has to be searched for.
        for (int i = 0; i <= RIDERS; i++)
            if (rows[i].participant == RIDERS) player = &rows[i];
        ASSERT_NE(player, nullptr);
        EXPECT_STREQ(player->cells[c.round], c.expect);
    }
}

TEST_F(series_pages, equal_totals_rank_by_the_last_round_position) {
    standings_row a = {}, b = {};
    a.total = b.total = 10;
    a.last_position = 1;
    b.last_position = 0;
    // A positive result puts a after b: the totals are equal, and b's last position of 0 beats a's
    // 1.
    EXPECT_GT(compare_standings(&a, &b), 0);
    b.total = 9;
    // A higher total comes first whatever the last position, so a now leads in spite of it.
    EXPECT_LT(compare_standings(&a, &b), 0);
}

TEST_F(menus, the_console_page_takes_lines_history_and_scrolling) {
    menu_screen = CONSOLE_MENU;
    reset_console();
    for (const char* c = "/togglefps"; *c; c++) press_next_frame(*c);
    EXPECT_STREQ(console_input.text, "/togglefps");
    // Kept so that the expected message can be chosen and the option put back at the end; the test
    // works from either starting state.
    int fps = options.draw_fps;
    press_next_frame(ui_keys.enter);
    EXPECT_EQ(options.draw_fps, !fps);
    EXPECT_STREQ(console_input.text, "");
    EXPECT_EQ(count_logged_lines(fps ? "FPS display OFF" : "FPS display ON"), 1);
    // Up fetches the line just run from the history and puts the cursor at its end, after 10
    // characters, so the x typed next is appended.
    press_next_frame(ui_keys.up);
    EXPECT_STREQ(console_input.text, "/togglefps");
    EXPECT_EQ(console_field.cursor, 10);
    // A refused line stays in the field.
    press_next_frame('x');
    press_next_frame(ui_keys.enter);
    EXPECT_STREQ(console_input.text, "/togglefpsx");
    press_next_frame(ui_keys.page_up);
    press_next_frame(ui_keys.page_up);
    press_next_frame(ui_keys.page_down);
    // Two steps up and one down leave 1, so each page key moves the scroll by one.
    EXPECT_EQ(console_scroll, 1);
    options.draw_fps = fps;
    reset_console();
}

TEST_F(menus, the_disclaimer_fades_over_the_tenth_second_and_the_quit_warning_blinks_for_the_editor) {
    struct fade_case {
        double time;
        float  alpha;
    } fades[] = {{0, 1}, {9, 1}, {9.5, 0.5f}, {10, 0}, {60, 0}};
    // Between 9 and 10 seconds the alpha is 10 - time, so 9.5 gives 0.5; before and after that it
    // is held at 1 and 0.
    for (const fade_case& c : fades) {
        SCOPED_TRACE(c.time);
        EXPECT_FLOAT_EQ(get_disclaimer_alpha(c.time), c.alpha);
    }
    struct warning_case {
        const char* name;
        int         editor, flags;
        double      time;
        int         shown;
    } warnings[] = {
        {"changed, in the lit quarter second", 1, 7, 10.3, 1},
        {"changed, in the dark quarter second", 1, 7, 10.1, 0},
        {"saved since", 1, 6, 10.3, 0},
        {"the editor not enabled", 0, 7, 10.3, 0},
    };
    // Flags 7 and 6 differ only in the lowest bit, so that bit decides whether there is something
    // unsaved. In quarter seconds 10.3 falls in the second one, which is lit, and 10.1 in the
    // first, which is dark.
    for (const warning_case& c : warnings) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_quit_warning_shown(c.editor, c.flags, c.time), c.shown);
    }
}

TEST_F(menus, console_lines_always_index_the_ring) {
    struct line_case {
        int write_index, scroll, line, expect;
    } cases[] = {
        {100, 0, 49, 99},    // the newest at the bottom
        {100, 10, 48, 88},   // scrolled by 10: the twelfth newest above the marker
        {3, 0, 0, 953},      // early in a run: before the start wraps to the ring's end
        {0, 950, 0, 0},
        {999, 0, 49, 998},
    };
    // The expected indices follow write_index - 50 + line - scroll, wrapped to a ring of 1000. 3 -
    // 50 + 0 - 0 = -47 becomes 953, and 0 - 50 + 0 - 950 = -1000 must become 0, not stay negative.
    for (const line_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.write_index << " " << c.scroll << " " << c.line);
        EXPECT_EQ(get_console_line_index(c.write_index, c.scroll, c.line), c.expect);
    }
}

// Skin pictures in a data folder of the test's own.
TEST(skin_lists, pictures_of_the_prefix_become_options_beside_default) {
    std::string root = make_test_folder("menus-skins");
    test_data_folders folders = use_test_data_folders(root);
    // The names cover what must be left out: maps ending in _norm and _spec, another prefix and a
    // text file. wheels-.png has nothing after the prefix and yields an empty label, and the
    // .scram file is listed under its plain .png name, so gold appears twice.
    for (const char* name : {"bikes/wheels-black.png", "bikes/wheels-black_norm.png", "bikes/wheels-gold.png.scram",
                             "bikes/wheels-.png", "wheels-blue.png", "bikes/wheels-red_spec.png",
                             "bikes/rider_body-plain.png", "bikes/wheels-note.txt", "bikes/wheels-gold.png"})
        write_whole_file(folders.program + name, "x");
    // A zeroed vector is a valid empty one, so the lists need no other preparation.
    vector data = {}, display = {};
    list_skin_textures(&data, &display, "wheels-");
    std::vector<std::string> shown, textures;
    for (int i = 0; i < display.count; i++) {
        // The items are themselves const char pointers, so get_vector_item gives the address of a
        // pointer that must be read once more.
        shown.push_back(*(const char**)get_vector_item(&display, i));
        const char* texture = *(const char**)get_vector_item(&data, i);
        // The default entry has a null texture, which a std::string cannot be built from.
        textures.push_back(texture ? texture : "(none)");
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"default", "", "black", "gold", "gold", "blue"}));
    EXPECT_EQ(textures, (std::vector<std::string>{"(none)", "@bikes/wheels-.png", "@bikes/wheels-black.png",
                                                  "@bikes/wheels-gold.png", "@bikes/wheels-gold.png",
                                                  "@wheels-blue.png"}));
    // Rebuilt in place: the same arrays, emptied first.
    list_skin_textures(&data, &display, "rider_body-");
    // Default and plain. If the arrays were not emptied first, the six wheel entries would still
    // be counted.
    EXPECT_EQ(display.count, 2);
    free_vector(&data);
    free_vector(&display);
    free_file_index();
}

}   // namespace
