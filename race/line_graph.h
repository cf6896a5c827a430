// The line graph: which line of one section can follow which line of the
// section before, and the cheapest chain of lines over a run of sections,
// with a cost of each line that depends on the skill. The robots' picking
// weighs lines by the chains they start; the analysis after a race reset
// keeps, per skill, the lines of the cheapest closed normal lap and of the
// cheapest first lap into it as the preferred lines.
//
// A line j follows line i when it starts on i's closing arc (the circle
// through i's last three points, within 2.5 ft of its radius), stays on it
// for its second point (within 2 ft) and starts no more than 15 ft/s
// slower than i ends.
#pragma once

#include "race/line_library.h"

static const int NO_CHAIN = 100000000;     // cost of no chain
static const unsigned char NO_CHOICE = 45; // no line precedes
static const int UNTESTED_COST = 1000000;
static const int EXPLORATION_SKILL = 3;
static const int LINE_TABLE_BYTES = LINES_PER_SECTION * LINES_PER_SECTION;   // one choice table

typedef int           line_cost_table[LINES_PER_SECTION][LINES_PER_SECTION];
typedef unsigned char line_choice_table[LINES_PER_SECTION][LINES_PER_SECTION];

// Centre in x and z of the circle through three points; y is a's. Nearly
// collinear points give a centre 1000000 chords away.
void circle_center_xz(const path_point* a, const path_point* b, const path_point* c, path_point* out);
int  can_join_lines(const learned_line* from, const learned_line* to);
int  get_skill_line_cost(const learned_line* line, int skill);   // tics; skills 0..3
// Fills costs and run_length - 1 choice tables for section counters
// first .. first + run_length - 1.
void build_line_graph(line_choice_table* choices, line_cost_table costs, int first, int run_length, int skill);
void analyze_skill_lines(int* preferred_row, int skill);
void analyze_lines(void);   // rows of skills 0, 1 and 2; nothing without a library

// The track's switch points changed, so the library's sections are no
// longer the track's. What was learned under the old sections is written
// to the lines file first (while learning, and only when the library holds
// a line, so that an empty library never replaces a file); the tables are
// then made for the new sections and filled, thinned and analysed again
// from the loaded skill's lines file when that file fits them.
void resection_learned_lines(void);
