/*
 * Checks race series scored by points: reading a series file, saving and restoring its progress,
 * ranking the riders when a round ends, and entering a race's result. Riders are indexed with the
 * robots in file order and the player last; places count from 0 in memory and from 1 in the
 * standings file. Series files lie in the program folder, standings in the home folder. The first
 * tests read into the fixture's own series, the later ones go through load_points_series and
 * all_series, where entered_series and entered_event tell record_series_event what to update.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "core/file_index.h"
#include "core/start_options.h"
#include "data_fixtures.h"
#include "race/points_series.h"
#include "race/race_state.h"
#include "race_fixture.h"
#include "test_support.h"
#include "track/track_list.h"

namespace {

// Writable arrays and not literals, because the track list takes plain char pointers. In the table
// below DUNES is track 0 and RABBIT_HILL track 1.
char  RABBIT_HILL[] = "rabbithill";
char  DUNES[] = "pack/dunes";
char* TEST_TRACKS[] = {DUNES, RABBIT_HILL};

// One event: 40 points from first, falling by one, and 40 round points
// beginning with round (0 = the event ends no round).
std::string event_text(const char* name, const char* folder, int first, int round) {
    // 10 minutes and 2 laps, then two tables of 40 numbers. A first of 25 gives 25, 24 and so on
    // down to 1 for place 24, then zeros; the second table has round in front and 39 zeros.
    std::string text = std::string(name) + " " + folder + " 10 2\n";
    for (int i = 0; i < 40; i++) text += std::to_string(first > i ? first - i : 0) + " ";
    text += "\n";
    for (int i = 0; i < 40; i++) text += std::to_string(i == 0 ? round : 0) + " ";
    return text + "\n";
}

// The event count is passed as text, so a test can state one that does not match the events that
// follow.
std::string series_text(const char* head, const char* events_count, const std::string& events) {
    return std::string(head) + "\n" + events_count + "\n" + events;
}

// The first event uses bare words and the second quoted ones, so both spellings go through the
// reader.
const std::string TWO_EVENTS =
    event_text("Opener", "rabbithill", 25, 0) + event_text("\"The Final\"", "\"pack/dunes\"", 30, 50);

class points_series_test : public race_test {
  protected:
    void SetUp() override {
        race_test::SetUp();
        folders = use_test_data_folders(make_test_folder("points-series"));
        free_track_list();   // one an earlier test built
        // Set after free_track_list, which would otherwise be handed these static arrays. The same
        // two strings serve as folders and as names.
        track_list.track_count = 2;
        track_list.track_folders = TEST_TRACKS;
        track_list.track_names = TEST_TRACKS;
    }
    void TearDown() override {
        free_points_series();
        free_series(&series);
        track_list.track_count = 0;
        // Dropped before the base TearDown runs, since the list points at static arrays that must
        // not be freed.
        track_list.track_folders = track_list.track_names = nullptr;
        free_file_index();
        race_test::TearDown();
    }
    // Writes the text as a data file of the program folder and reads it.
    int read_text(const std::string& text, const char* name = "cup.series") {
        // Gives back what the last read left, so a test can read one text after another into the
        // same series.
        free_series(&series);
        write_whole_file(folders.program + name, text);
        return read_series_file(name, &series);
    }
    test_data_folders folders;
    points_series     series = {};
};

}  // namespace

TEST_F(points_series_test, reads_the_riders_and_events_of_a_series) {
    // The quotes keep both spaces in the name. 7 and 21 are the two robots; the player has no
    // number here.
    ASSERT_EQ(read_text(series_text("\"Summer  Cup\" 2 Amateur\n7 21", "2", TWO_EVENTS)), 1);
    EXPECT_STREQ(series.name, "Summer  Cup");
    EXPECT_STREQ(series.standings_name, "@cup.series_standings");
    EXPECT_EQ(series.skill, AMATEUR_SKILL);
    ASSERT_EQ(series.rider_count, 2);
    EXPECT_EQ(series.rider_numbers[0], 7);
    EXPECT_EQ(series.rider_numbers[1], 21);
    ASSERT_EQ(series.event_count, 2);
    EXPECT_EQ(series.events_completed, 0);
    const series_event& opener = series.events[0];
    const series_event& final = series.events[1];
    EXPECT_STREQ(opener.name, "Opener");
    EXPECT_STREQ(final.name, "The Final");
    EXPECT_EQ(opener.track, 1);
    EXPECT_EQ(final.track, 0);
    EXPECT_EQ(opener.minutes, 10);
    EXPECT_EQ(opener.laps, 2);
    EXPECT_EQ(opener.points[0], 25);
    EXPECT_EQ(opener.points[24], 1);
    EXPECT_EQ(final.points[39], 0);
    EXPECT_EQ(final.round_points[0], 50);
    EXPECT_EQ(opener.round_points[0], 0);
    // 2 is the rider count and so the last place in a field of two robots and the player. A rider
    // without a result stays on it.
    for (int k = 0; k < SERIES_PLACES; k++) EXPECT_EQ(opener.place[k], 2) << k;
}

TEST_F(points_series_test, only_the_exact_skill_words_are_known) {
    struct skill_case { const char* word; int skill; };
    // The match minds upper and lower case, and an unknown word gives the expert skill, so even a
    // small-letter novice rides as an expert.
    const skill_case CASES[] = {
        {"Novice", NOVICE_SKILL}, {"Amateur", AMATEUR_SKILL}, {"Expert", EXPERT_SKILL},
        {"expert", EXPERT_SKILL}, {"novice", EXPERT_SKILL},   {"Pro", EXPERT_SKILL},
    };
    for (const skill_case& c : CASES) {
        SCOPED_TRACE(c.word);
        const std::string head = std::string("Cup 0 ") + c.word;
        ASSERT_EQ(read_text(series_text(head.c_str(), "0", "")), 1);
        EXPECT_EQ(series.skill, c.skill);
    }
}

TEST_F(points_series_test, a_file_that_does_not_read_is_refused_whole) {
    const std::string long_name(1024, 'x');
    const std::string longest_name(1023, 'x');
    ASSERT_EQ(read_text(series_text(("\"" + longest_name + "\" 0 Expert").c_str(), "0", "")), 1);
    EXPECT_EQ(strlen(series.name), 1023u);

    struct refused_case { const char* name; std::string text; };
    // With a rider number missing, the 0 meant as the event count is read as the second number,
    // and the text ends before an event count is found. Other rows sit just past a limit: 1001
    // events, 1000001 points and a name of 1024 characters, where the read above passed with 1023.
    const refused_case CASES[] = {
        {"160 riders", series_text("Cup 160 Expert", "0", "")},
        {"negative riders", series_text("Cup -1 Expert", "0", "")},
        {"a rider number missing", series_text("Cup 2 Expert 7", "0", "")},
        {"a track not in the list", series_text("Cup 0 Expert", "1", event_text("E", "nowhere", 25, 0))},
        {"an event missing", series_text("Cup 0 Expert", "3", TWO_EVENTS)},
        {"negative events", series_text("Cup 0 Expert", "-1", "")},
        {"more events than kept", series_text("Cup 0 Expert", "1001", "")},
        {"points cut short", series_text("Cup 0 Expert", "1", "E rabbithill 10 2 25 20 16")},
        {"points past a million", series_text("Cup 0 Expert", "1", event_text("E", "rabbithill", 1000001, 0))},
        {"round points below minus a million",
         series_text("Cup 0 Expert", "1", event_text("E", "rabbithill", 25, -1000001))},
        {"a name over 1023 characters", series_text(("\"" + long_name + "\" 0 Expert").c_str(), "0", "")},
        {"a quote never closed", "\"Cup 0 Expert 0"},
        {"an empty file", ""},
    };
    for (const refused_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_text(c.text), 0);
        EXPECT_EQ(series.events, nullptr);
        EXPECT_EQ(series.event_count, 0);
    }
}

TEST_F(points_series_test, progress_round_trip) {
    ASSERT_EQ(read_text(series_text("Cup 2 Expert 7 21", "2", TWO_EVENTS)), 1);
    // Rows are events, columns the two robots and then the player. The second row has both robots
    // on the last place, as when neither has a result.
    const int places[2][3] = {{1, 2, 0}, {2, 2, 0}};
    for (int e = 0; e < 2; e++) memcpy(series.events[e].place, places[e], sizeof places[e]);
    series.events_completed = 2;
    ASSERT_EQ(write_series_standings(&series), 1);
    // Each place is written one higher than in memory: 1, 2, 0 becomes 2 3 1.
    EXPECT_EQ(read_whole_file(folders.home + "cup.series_standings"), "2 3 1 \n3 3 1 \n");

    // -5 is no valid place, so a match below can only come from the file.
    for (int e = 0; e < 2; e++)
        for (int k = 0; k < 3; k++) series.events[e].place[k] = -5;
    series.events_completed = 0;
    read_series_standings(&series);
    ASSERT_EQ(series.events_completed, 2);
    for (int e = 0; e < 2; e++)
        for (int k = 0; k < 3; k++) EXPECT_EQ(series.events[e].place[k], places[e][k]) << e << " " << k;
}

TEST_F(points_series_test, a_damaged_progress_file_keeps_the_events_read_whole) {
    ASSERT_EQ(read_text(series_text("Cup 2 Expert 7 21", "2", TWO_EVENTS)), 1);
    struct progress_case { const char* name; const char* text; int completed; };
    // Reading stops at the first row that is cut short or has a place outside 1 to 3, and only the
    // rows before it count. In the third case the second row is good but does not count, because
    // it follows a damaged one.
    const progress_case CASES[] = {
        {"second event cut short", "2 3 1 \n3 3", 1},
        {"second event not a number", "2 3 1 \n3 x 1", 1},
        {"a place past the field", "2 4 1 \n3 3 1 \n", 0},
        {"a place of 0", "0 3 1 \n", 0},
        {"more events than the series has", "1 2 3 \n1 2 3 \n1 2 3 \n", 2},
        {"empty", "", 0},
    };
    for (const progress_case& c : CASES) {
        SCOPED_TRACE(c.name);
        write_whole_file(folders.home + "cup.series_standings", c.text);
        read_series_standings(&series);
        // The count goes down as well as up: after the case that gives 2, the empty file brings it
        // back to 0.
        EXPECT_EQ(series.events_completed, c.completed);
    }
    EXPECT_EQ(series.events[0].place[2], 2);   // from the last file, "1 2 3"
}

// Totals at the very ends of what a file can give: a total of exactly minus
// a million is a total like any other, and a thousand events of a million
// points do not overflow.
TEST_F(points_series_test, extreme_totals_still_get_every_standing) {
    const struct {
        const char* label;
        int first, second;   // points for places 0 and 1
        int events;
    } CASES[] = {
        {"a total of minus a million", -1000000, 0, 1},
        {"every total minus a million", -1000000, -1000000, 1},
        {"a thousand events of a million", 1000000, 999999, 1000},
        {"a thousand events of minus a million", -1000000, -999999, 1000},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.label);
        std::string events;
        for (int e = 0; e < c.events; e++) {
            events += "E rabbithill 1 1 " + std::to_string(c.first) + " " + std::to_string(c.second);
            for (int i = 2; i < 40; i++) events += " 0";
            // Only the last event ends a round, so the totals it ranks take in all the events
            // before it. At a thousand events of a million points that is 1000000000, below the
            // int limit of 2147483647.
            events += e == c.events - 1 ? " 50" : " 0";
            for (int i = 1; i < 40; i++) events += " 0";
            events += "\n";
        }
        ASSERT_EQ(read_text(series_text("Cup 1 Expert 7", std::to_string(c.events).c_str(), events)), 1);
        for (int e = 0; e < c.events; e++) {
            series.events[e].place[0] = 1;   // the robot second, the player first
            series.events[e].place[1] = 0;
            series.events[e].order[0] = series.events[e].order[1] = -7;
        }
        series.events_completed = c.events;
        compute_series_standings(&series);
        const series_event& last = series.events[c.events - 1];
        // The player's points for first place against the robot's for second;
        // equal totals go to the better place: the player.
        const bool player_ahead = c.first >= c.second;
        EXPECT_EQ(last.order[1], player_ahead ? 0 : 1);
        EXPECT_EQ(last.order[0], player_ahead ? 1 : 0);
    }
}

TEST_F(points_series_test, rounds_rank_by_their_own_points) {
    // Two robots and the player (index 2); points 10, 6, 0 by place.
    std::string events;
    // Events 1 and 3 end a round, and each round counts just its own two events.
    const int rounds[4] = {0, 50, 0, 50};
    for (int e = 0; e < 4; e++) {
        events += "E rabbithill 1 1 10 6 0";
        for (int i = 3; i < 40; i++) events += " 0";
        events += " " + std::to_string(rounds[e]);
        for (int i = 1; i < 40; i++) events += " 0";
        events += "\n";
    }
    ASSERT_EQ(read_text(series_text("Cup 2 Expert 7 21", "4", events)), 1);
    const int places[4][3] = {
        {1, 0, 2},   // robot 1 wins
        {1, 2, 0},   // the player wins: after the round robot 1 and the player have 10 each
        {0, 1, 2},   // after the round: still counts toward the next one
        {2, 1, 0},
    };
    for (int e = 0; e < 4; e++) {
        memcpy(series.events[e].place, places[e], sizeof places[e]);
        for (int k = 0; k < 3; k++) series.events[e].order[k] = -7;
    }
    series.events_completed = 4;
    compute_series_standings(&series);
    // Round 1: robot 0 has 12; the player beats robot 1 on the last place.
    EXPECT_EQ(series.events[1].order[0], 0);
    EXPECT_EQ(series.events[1].order[2], 1);
    EXPECT_EQ(series.events[1].order[1], 2);
    // Round 2: robot 1 has 6 + 6, robot 0 and the player 10 each.
    EXPECT_EQ(series.events[3].order[1], 0);
    // Over all four events both robots would have 22 points and the player 20, which would put him
    // last. Second place here shows that the totals start again after a round.
    EXPECT_EQ(series.events[3].order[2], 1);
    EXPECT_EQ(series.events[3].order[0], 2);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(series.events[0].order[k], -7);   // no round ends there
        EXPECT_EQ(series.events[2].order[k], -7);
    }
}

TEST_F(points_series_test, loads_every_series_file_with_its_progress) {
    // One of these three files is kept: the second names too many riders and the third does not
    // end in .series. The subfolder stays in the standings name, so progress is looked for under
    // series/ in the home folder.
    write_whole_file(folders.program + "series/cup.series", series_text("Cup 2 Novice 7 21", "2", TWO_EVENTS));
    write_whole_file(folders.program + "broken.series", series_text("Cup 160 Novice", "0", ""));
    write_whole_file(folders.program + "notes.txt", series_text("Other 0 Novice", "0", ""));
    write_whole_file(folders.home + "series/cup.series_standings", "2 3 1 \n");
    const std::string log = folders.home + "log.txt";
    send_log_to(log);
    options.debug_level = 1;
    load_points_series();
    options.debug_level = 0;
    ASSERT_EQ(series_count, 1);
    EXPECT_STREQ(all_series[0].name, "Cup");
    EXPECT_STREQ(all_series[0].standings_name, "@series/cup.series_standings");
    EXPECT_EQ(all_series[0].skill, NOVICE_SKILL);
    EXPECT_EQ(all_series[0].events_completed, 1);
    EXPECT_EQ(all_series[0].events[0].place[0], 1);
    const std::string logged = read_whole_file(log);
    EXPECT_NE(logged.find("series series/cup.series (Cup)\n"), std::string::npos);
    EXPECT_NE(logged.find("  event pack/dunes (The Final)\n"), std::string::npos);
}

TEST_F(points_series_test, no_series_file_keeps_no_table_to_free_twice) {
    write_whole_file(folders.program + "notes.txt", "not a series\n");
    load_points_series();
    EXPECT_EQ(series_count, 0);
    EXPECT_EQ(all_series, nullptr);
    // A second free finds the null table, and TearDown then calls it once more.
    free_points_series();
    EXPECT_EQ(all_series, nullptr);
}

class series_event_record : public points_series_test {
  protected:
    void SetUp() override {
        points_series_test::SetUp();
        write_whole_file(folders.program + "cup.series", series_text("Cup 2 Expert 7 21", "2", TWO_EVENTS));
        load_points_series();
        ASSERT_EQ(series_count, 1);
        set_test_laps(3, 3);
        // The player in slot 0, robot 7 in slot 1, robot 99 (not in the
        // series) in slot 2; robot 21 did not ride.
        add_test_rider(0, LOCAL_RIDER, {});
        // The number ties this rider to the first robot of the series; the 99 below matches none.
        strcpy(add_test_rider(1, ROBOT_RIDER, {})->number_text, "7");
        strcpy(add_test_rider(2, ROBOT_RIDER, {})->number_text, "99");
        // The race being ridden is event 0 of series 0. record_series_event reads this pair and
        // sets both back to -1.
        entered_series = 0;
        entered_event = 0;
    }
    std::string standings() const { return read_whole_file(folders.home + "cup.series_standings"); }
};

TEST_F(series_event_record, a_finished_race_places_the_riders_in_final_order) {
    race_over = 1;
    // Each entry holds the slot, the gates passed and the tic of the last one. Slot 2, robot 99,
    // leads this race.
    final_ranking[0] = {2, 6, 600};
    final_ranking[1] = {1, 6, 700};
    final_ranking[2] = {0, 5, 650};
    final_count = 3;
    record_series_event();
    EXPECT_EQ(entered_series, -1);
    EXPECT_EQ(entered_event, -1);
    EXPECT_EQ(all_series[0].events_completed, 1);
    // Robot 99 is no series rider and takes no place: robot 7 first, robot
    // 21 unplaced, the player second.
    EXPECT_EQ(standings(), "1 3 2 \n");

    // The reset after the race finds the event recorded and does nothing.
    record_series_event();
    EXPECT_EQ(all_series[0].events_completed, 1);
    EXPECT_EQ(standings(), "1 3 2 \n");
}

TEST_F(series_event_record, a_player_who_quits_before_finishing_is_unplaced) {
    // The player in slot 0 leads but has not finished, so he gets the last place. Robot 7 moves up
    // to first although it has not finished either.
    running_order[0] = {0, 2, 100};
    running_order[1] = {1, 1, 90};
    running_count = 2;
    record_series_event();
    EXPECT_EQ(standings(), "1 3 3 \n");
    EXPECT_EQ(all_series[0].events[0].place[2], 2);
}

TEST_F(series_event_record, an_event_out_of_turn_is_not_recorded) {
    entered_event = 1;   // the series has not run event 0 yet
    running_order[0] = {1, 1, 90};
    running_count = 1;
    record_series_event();
    // The entry is closed even though nothing was recorded.
    EXPECT_EQ(entered_series, -1);
    EXPECT_EQ(all_series[0].events_completed, 0);
    EXPECT_EQ(standings(), "");
}

TEST_F(series_event_record, a_race_still_running_places_the_player_only_when_finished_clean) {
    struct clean_case { const char* name; std::initializer_list<int> player_tics; const char* line; };
    const clean_case CASES[] = {
        {"finished on the course", {100, 200, 300}, "1 3 2 \n"},
        {"finished after skipping gate 1", {100, -1, 300}, "1 3 3 \n"},
    };
    for (const clean_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Recording moved the count on and closed the entry, so both are put back to let event 0
        // be recorded again. The places of the case before are not reset, so the final 3 of the
        // second case shows that an unplaced rider is entered anew.
        all_series[0].events_completed = 0;
        entered_series = entered_event = 0;
        // -1 marks a skipped gate. The player has passed the last gate and counts as finished in
        // both cases, but one such entry costs him his place.
        set_test_gate_tics(get_rider_slot(0), c.player_tics);
        set_test_gate_tics(get_rider_slot(1), {100, 200, 290});
        get_rider_slot(0)->finished = 1;
        running_order[0] = {1, 3, 290};
        running_order[1] = {0, 3, 300};
        running_count = 2;
        record_series_event();
        EXPECT_EQ(standings(), c.line);
    }
}
