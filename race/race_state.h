// What race control keeps about the race in progress and the lower folders
// read: the race clock, the live ranking, the erode amount and the learned
// line tables of the robots.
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

// One place of the live ranking, and of the final one after the cut-track
// penalties.
struct running_order_entry {
    int slot;           // rider slot
    int gates_passed;   // gates passed so far in the race
    int last_gate_tic;  // tic of the last gate passed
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
extern running_order_entry running_order[MAX_RIDER_SLOTS];
extern int                 running_count;   // ranked entries of running_order
extern const char*         rider_names[MAX_RIDER_SLOTS];   // interned rider name per slot; none when none
extern int                 time_trial;     // 1 while the race is a time trial
extern int                 erode_amount;   // 1/1024 of the erode setting; -1 until a race sets it
extern line_library_tables line_library;
extern running_order_entry final_ranking[MAX_RIDER_SLOTS];   // fixed when the race is over
extern int                 final_count;     // entries of final_ranking
extern int                 race_over;       // 0 after a reset, 1 once the race is classified

void reset_race_timing(void);   // tic 0, empty grid
int  get_display_tic(void);     // the tic the shown race is at: current_tic - display_delay, at least 0
