// The pages that start races: New Race, Time Trial, Playback Race, the list
// of points series and one series' standings. A race is only ever built by
// the race reset; these pages collect its arguments from their widgets,
// close the menu, drop any server connection and call it.
//
// Points-series grids: the first event lines the series riders up in their
// order with the player behind them; every later event reverses the
// previous finishing places along a fixed order of grid positions, so the
// last finisher starts from the first position of the order and the winner
// from the last one used.
#pragma once

#include "render/widgets.h"

struct points_series;

static const int LIST_PAGE_ROWS = 20;             // rows of one page of a paged list
static const int SMALL_SERIES_FIELD = 14;         // series riders that still fit the spread-out order

// A paged list: the rows of the page in view, filled from the list when
// the page changes.
struct paged_list {
    int      page;
    list_row rows[LIST_PAGE_ROWS];
};

// Pages of a list of count entries: at least one.
int  get_list_page_count(int count);
// The page, clamped to the pages there are, and its rows from the labels.
void fill_paged_list(paged_list* list, const char* const* labels, int count, int page);

// The demos of the file index ("demos/.../name.kvdemo"): paths and their
// display names (the text between the last "/" and the last "."), interned.
struct demo_list_record {
    int          count;
    const char** paths;
    const char** names;
};
extern demo_list_record demo_list;
void build_demo_list(void);   // from the file index; shows the first page of Playback Race
void free_demo_list(void);
void show_first_series_page(void);   // after the series were loaded
void free_series_names(void);        // before the series are freed

extern paged_list playback_list;
extern paged_list series_list;
extern int        shown_series;   // the series the standings page shows

// How every menu start reaches the race reset; tests watch the arguments here.
typedef void race_reset_function(const int* line_up, int play, int record, int time_limit, int laps, int skill);
extern race_reset_function* menu_reset_race;

// Tics of a race of minutes, truncated toward zero.
int  get_time_limit_tics(double minutes);
// Every grid position's kind moves count positions on (back for a negative
// count), wrapping around the 160.
void rotate_line_up(int* line_up, int count);
// The grid of the series' next event (events completed so far decide it).
void build_series_grid(const points_series* series, int* line_up);
// Grid position of the k-th rider placed by a later event's grid order for
// riders series riders.
int  get_series_grid_position(int riders, int k);
// Starts the shown series' next event: 0 when it has none left.
int  start_series_event(void);

// One block of eight rounds of the standings table, worked out apart from
// drawing. Participants 0..R-1 are the series riders, R the player.
static const int STANDINGS_BLOCK_ROUNDS = 8;
static const int STANDINGS_CELL_SIZE = 32;
struct standings_row {
    int  participant;
    int  total;
    int  last_position;   // round position of the last event counted; for ties
    char cells[STANDINGS_BLOCK_ROUNDS][STANDINGS_CELL_SIZE];
};
// Rounds of the series (a scoring event with the motos before it).
int get_series_round_count(const points_series* series);
// Rows of block b in standings order, and the number of rounds the block shows.
int compute_standings_block(const points_series* series, int block, standings_row* rows, int* round_count);
int compare_standings(const void* a, const void* b);
