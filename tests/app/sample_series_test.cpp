// The points series that comes with the sample data, played from its
// standings page on the real race reset: its robots line up by their
// numbers on the sample track, the event a later start leaves behind is
// recorded in its progress file, and the next start takes the grid from it.
#include "app/menus.h"
#include "app/menus_local.h"
#include "app/race_menus.h"
#include "app/settings.h"
#include "core/file_index.h"
#include "race/points_series.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "sim/rider_slot.h"
#include "tests/support/sample_race.h"
#include "tests/support/test_support.h"
#include "tools/sample_data/sample_data.h"
#include "track/track.h"
#include "track/track_list.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

const char* const SERIES_NUMBERS[] = {"24", "43", "51", "66", "88"};
const int SERIES_ROBOTS = 5;

int find_sample_series(void) {
    for (int i = 0; i < series_count; i++)
        if (!strcmp(all_series[i].name, "Rabbit Hill Cup")) return i;
    return -1;
}

// The standings page's item activated with Enter.
void activate_standings_item(int item) {
    menu_screen = SERIES_STANDINGS_MENU;
    menu_item = item;
    menu_screen_changed = 0;
    handle_menu_key(ui_keys.enter, 1);
}

}   // namespace

TEST(sample_series, races_its_robots_by_number_on_the_sample_track_and_keeps_its_standings) {
    const std::string root = make_test_folder("sample-series");
    ASSERT_TRUE(prepare_sample_race_data(root.c_str()));
    settings.track.options = track_list.track_names;
    settings.track.option_count = track_list.track_count;
    load_points_series();
    show_first_series_page();
    const int shown = find_sample_series();
    ASSERT_GE(shown, 0) << "the sample data holds no series";
    const points_series& series = all_series[shown];
    ASSERT_EQ(series.event_count, 4);
    ASSERT_EQ(series.rider_count, SERIES_ROBOTS);
    for (int e = 0; e < series.event_count; e++) {
        SCOPED_TRACE(e);
        EXPECT_STREQ(track_list.track_folders[series.events[e].track], SAMPLE_TRACK_FOLDER);
        EXPECT_EQ(series.events[e].laps, 3);
        // Every second moto ends a round.
        EXPECT_EQ(series.events[e].round_points[0] != 0, e % 2 == 1);
    }
    EXPECT_EQ(series.events_completed, 0);

    bind_ui_keys(nullptr);
    create_physics_world();
    shown_series = shown;
    activate_standings_item(1);   // Enter Next Event
    EXPECT_EQ(menu_screen, NO_MENU);
    EXPECT_EQ(entered_series, shown);
    EXPECT_EQ(entered_event, 0);
    EXPECT_STREQ(track.track_folder, SAMPLE_TRACK_FOLDER);
    EXPECT_EQ(race_state.laps, 3);
    // The series robots first, by their numbers, the player behind them.
    for (int n = 0; n < SERIES_ROBOTS; n++) {
        SCOPED_TRACE(n);
        ASSERT_NE(get_rider_slot(n), nullptr);
        EXPECT_EQ(rider_slot_kinds[n], ROBOT_RIDER);
        EXPECT_STREQ(get_rider_slot(n)->number_text, SERIES_NUMBERS[n]);
    }
    ASSERT_NE(get_rider_slot(SERIES_ROBOTS), nullptr);
    EXPECT_EQ(rider_slot_kinds[SERIES_ROBOTS], LOCAL_RIDER);
    run_sample_race(64);

    // Practising the next event resets the race: the entered one is recorded
    // from the live order, the robots placed, the unfinished player not.
    activate_standings_item(2);
    EXPECT_EQ(series.events_completed, 1);
    EXPECT_EQ(entered_series, -1);
    const std::string standings = read_whole_file(root + "home/Skarvo/rabbithill_cup.series_standings");
    int places[6] = {};
    ASSERT_EQ(sscanf(standings.c_str(), "%d %d %d %d %d %d", &places[0], &places[1], &places[2], &places[3],
                     &places[4], &places[5]),
              6)
        << standings;
    EXPECT_EQ(places[5], SERIES_ROBOTS + 1) << standings;
    int seen = 0;
    for (int k = 0; k < SERIES_ROBOTS; k++) seen |= 1 << places[k];
    EXPECT_EQ(seen, 0x3e) << "the robots take places 1 to 5: " << standings;

    // The next start lines up in reverse of those places: the unplaced
    // player first, at the first place of the grid order.
    activate_standings_item(2);
    ASSERT_NE(get_rider_slot(6), nullptr);
    EXPECT_EQ(rider_slot_kinds[6], LOCAL_RIDER);

    stop_sample_race();
    free_series_names();
    free_points_series();
    shown_series = 0;
    menu_screen = MAIN_MENU;
    menu_item = 0;
    free_file_index();
}
