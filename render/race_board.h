// The race board and the race overlays: the pit board of the viewed rider
// in the bottom-left corner (number, lap, position, gap, last and best lap,
// the strip of riders about to lap him), and the text layer drawn over every
// view (results table, penalties, frame rate, race time, ping, speed, render
// statistics, the sit/dab notice and the newest messages).
//
// What each layer shows is worked out by the format_ functions below into
// caller-owned buffers, apart from the GL drawing, so that nothing of it
// allocates and the texts can be checked on their own.
#pragma once

#include "race/race_state.h"

struct rider_slot;

static const int BOARD_TEXT_SIZE = 64;          // one line of the pit board
static const int LAPPING_STRIP_SIZE = 1024;     // 1023 characters and the NUL
static const int LAPPING_STRIP_APPEND_LIMIT = 983;   // an entry is added only while the text is no longer
static const float LAPPING_WINDOW_SECONDS = 3.0f;    // a lapping rider at most this far behind
static const float LAPPING_RECENT_SECONDS = 15.0f;   // only places the viewed rider passed this recently
static const int OVERLAY_ROWS = 50;
static const int OVERLAY_TEXT_SIZE = 256;
static const int MAX_OVERLAY_LINES = 16;        // the lines beside the table; the messages come apart
static const float FEET_PER_SECOND_TO_MPH = 0.6818181872367859f;

// The lines of the render-statistics overlay, each the scene's count of
// the last frame (render_statistics) with the maximum the overlay keeps
// across frames until "renderstats" clears it.
enum render_stat {
    GROUND_POLYGON_STAT, MODEL_POLYGON_STAT, BILLBOARD_STAT, DECAL_STAT, TEXTURE_CHANGE_STAT, SHADER_CHANGE_STAT,
    RENDER_STATS
};
extern int render_stat_maxima[RENDER_STATS];
void clear_render_stat_maxima(void);

// The frame loop lowers the shortest and raises the longest with every
// frame's interval (s); drawing the overlays reads and resets them.
extern double longest_frame_interval;
extern double shortest_frame_interval;

// The "Sticky Sit/Dab" choice (0 No, 1 Yes) and the state the rider input toggles.
extern int sticky_sit_dab_choice;
extern int sticky_sit_dab_on;

// The pit board's picture, loaded with the other HUD pictures; 0 = none.
extern unsigned pit_board_texture;

// A time t in s as trunc(t * 1000) ms split into minutes, seconds and the
// thousandths within the second; a time beyond what the minutes can hold
// (or not a number: 0) is taken as the nearest that they can.
void split_race_time(double seconds, int* minutes, int* whole_seconds, int* milliseconds);

// Gap in tics of ranked position p to its neighbour (p - 1, or 1 for the
// leader): negative behind, positive for the leader's lead; 0 with fewer
// than two ranked, an unranked p, or a tic not yet known.
int get_ranking_gap(const running_order_entry* order, int count, int position);
// The rider's place in the order; count when he is not ranked.
int find_ranking_position(const running_order_entry* order, int count, int slot);

// The pit board's lines for the slot: number, "L%d P%d" (or "P%d" in a time
// trial), the gap, and the last and best lap lines, empty when not shown.
struct board_lines {
    char number[BOARD_TEXT_SIZE];
    char place[BOARD_TEXT_SIZE];
    char gap[BOARD_TEXT_SIZE];
    char last_lap[BOARD_TEXT_SIZE];
    char best_lap[BOARD_TEXT_SIZE];
};
void format_board_lines(int slot, board_lines* out);
// The riders at least a lap ahead about to pass the viewed one; empty when none.
void format_lapping_strip(int slot, char* out, int size);

// The results table: the title, one row per drawn position and the race-
// over lines, all from the final ranking once the race is over.
struct results_row {
    int  slot;
    char position[16];
    char number[16];
    char laps[16];
    char behind[32];
    char best_time[32];
    char best_lap[16];
};
int  is_results_table_shown(void);   // a ranked top rider who has finished
const char* get_results_title(void); // "Final Results" or "Unofficial Results"
// Fills rows for the positions shown, in table order; their count.
int  format_results_rows(results_row* rows, int capacity);
void format_total_race_time(char* out, int size);   // the race is over: the winner's total time
// The cut-track line of table entry index, or an empty text when the
// rider was not penalised (or passed no gate).
void format_penalty_line(int index, char* out, int size);

// The lines beside the table, in order, for the viewed slot: frame rate,
// race time, ping, speed, render statistics, "Dabbing!". Reads and resets
// the frame-interval extremes and raises the statistics maxima. Their count.
int format_overlay_lines(int slot, char lines[][OVERLAY_TEXT_SIZE], int capacity);

void draw_race_board(int slot);      // rider view only, called by the HUD
void draw_race_overlays(int slot);   // every view, after the scene and the HUD
