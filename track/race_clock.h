// The race clock and start grid, and the tables of the robots' learned
// lines: race control runs the clock, the timing gates reader fills the grid
// and sizes the line tables, and the erode queue and the simulation read the
// tic. They live here, below all of those readers.
#pragma once

static const int MAX_RIDER_SLOTS = 160;
static const int NOT_YET_FIXED = 1000000;   // half_time_laps or laps_to_finish not decided yet

// The race clock and grid. The world tic raises current_tic at the end of
// every tic; the timing gates reader fills the grid fields.
struct race_timing {
    int current_tic;                           // tic being simulated; 0 at the race reset
    int race_start_tic;                        // tic at which the start gate drops
    int laps_to_finish;
    int display_delay;                         // tics the shown race lags the simulated one
    int time_limit;                            // tics; 0 = a race of laps
    int laps;                                  // the race's laps setting
    int gate_drop;                             // tics of the start procedure before the gate falls
    int grid_count;                            // start-grid slots read, 0..160
    int half_time_laps;                        // NOT_YET_FIXED until the race reaches half time
    int start_gate_objects[MAX_RIDER_SLOTS];   // statue index of each grid slot's start-gate object
};

// The learned racing lines: one table of first-lap sections x normal-lap
// sections x 45 records of 48 bytes, and one of 12 bytes per section pair.
// What the words mean is the line library's own.
static const int LINES_PER_SECTION_PAIR = 45;
static const int LEARNED_LINE_BYTES = 48;
static const int SECTION_PAIR_BYTES = 12;

struct line_library_tables {
    unsigned char* lines;       // first x normal x 45 learned lines, or none
    unsigned char* pairs;       // first x normal x 12 bytes, or none
    int            running_line_id;
};

extern race_timing         race_state;
extern line_library_tables line_library;

void reset_race_timing(void);   // tic 0, empty grid
int  get_display_tic(void);     // the tic the shown race is at: current_tic - display_delay, at least 0
