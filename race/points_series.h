// Points series: championships of several events on given tracks against a
// fixed field of robot riders, known by their numbers.
//
// A ".series" file (text, free white space between items; a name is either
// up to 1023 characters between double quotes or one word):
//   series name
//   R skill            R robot riders (0..159); "Novice", "Amateur" or
//                      "Expert", any other word being Expert
//   R rider numbers
//   E                  events (0..MAX_SERIES_EVENTS)
//   per event: name, track folder (in the track list), minutes, laps,
//              40 points by finishing place, 40 round points by standing
// Anything that does not read, and a points value beyond MAX_SERIES_POINTS
// either way, rejects the whole file.
//
// Its progress lives in "@" + the series file's data name + "_standings":
// one line per completed event, R + 1 numbers each followed by a space (the
// finishing places + 1 of the robots and then of the player; R + 1 = not
// placed), then a line feed.
#pragma once

static const int SERIES_PLACES = 160;          // places, points and orders per event
static const int SERIES_FILE_POINTS = 40;      // points values a file gives per event
static const int MAX_SERIES_RIDERS = 159;      // robots; index R is the player
static const int MAX_SERIES_EVENTS = 1000;
static const int SERIES_NAME_CHARS = 1023;
// Points and round points a file may give, either way: a thousand events of
// them still sum within an int.
static const int MAX_SERIES_POINTS = 1000000;

enum series_skill { NOVICE_SKILL = 0, AMATEUR_SKILL = 1, EXPERT_SKILL = 2 };

struct series_event {
    const char* name;                   // interned
    int         track;                  // index into track_list
    int         minutes;
    int         laps;
    int         points[SERIES_PLACES];         // by finishing place, 0-based
    int         round_points[SERIES_PLACES];   // by standing; a first value other than 0 ends a round
    int         place[SERIES_PLACES];          // per series rider 0..R; R = not placed
    int         order[SERIES_PLACES];          // per series rider, standing in the round this event ends
};

struct points_series {
    const char*   name;                 // interned
    const char*   standings_name;       // interned: "@" + file name + "_standings"
    int           event_count;
    series_event* events;               // event_count of them, owned
    int           events_completed;     // 0..event_count
    int           skill;                // series_skill of every robot
    int           rider_count;          // R, 0..MAX_SERIES_RIDERS
    int           rider_numbers[MAX_SERIES_RIDERS];
};

extern points_series* all_series;       // series_count of them, in file index order
extern int            series_count;
extern int            entered_series;   // the series whose event is being run; -1 = none
extern int            entered_event;    // -1 = none

// Reads every ".series" file of the file index and its progress; a file
// that does not read is left out. Frees what was loaded before.
void load_points_series(void);
void free_points_series(void);

// One series file into series; 1 when it read whole, 0 (and nothing kept)
// otherwise. file_name is its data name without "@".
int  read_series_file(const char* file_name, points_series* series);
void free_series(points_series* series);
void read_series_standings(points_series* series);    // completed events from the progress file
int  write_series_standings(const points_series* series);   // 1 when the file was replaced whole; 0 leaves the old one
void compute_series_standings(points_series* series);

// Records the entered event from the race's ranking once and rewrites the
// progress file; clears entered_series and entered_event.
void record_series_event(void);
