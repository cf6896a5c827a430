// The learned racing lines of the robots. Every lap a human rides is cut
// into sections at the track's AI switch gates; the path of each section is
// offered to a library of 45 lines per section, robots pick lines from it,
// and their runs come back as tested times and failures.
//
// The library lives in the line tables that the timing gates reader makes
// (track/race_clock.h): section k of the library is the 45 records that begin
// at record 45k of the first table, and the preferred line ids of the three
// skills are three rows of one int per section at the start of the second.
//
// Lines files ("lines_novice", "lines_amateur", "lines_expert" in the track
// folder) are text:
//   "ct03 %d\n"                    the number of library sections
//   per section, in library order:
//     "%d\n"                       the lines with points that follow
//     per line: "%d %d %d %d %d %d %d %d %d\n" point count, section time,
//       pair time, tested count, best section time, best pair time, section
//       time sum, pair time sum, failures (times in tics)
//     and one "[%f %f %f] %f %f\n" per point: x y z (ft), speed (ft/s,
//       negative in the air), lean (rad)
// A file comes from a track folder, so every count is bounded before use.
#pragma once

#include "race/race_state.h"
#include "sim/rider_slot.h"

struct stream;

// One line of one section, times in tics. The record keeps the tables'
// 48-byte layout: the points are held through a handle into the library's
// own store of point blocks (0 = none), so that the word fits on every
// machine and a zeroed record is an empty line.
struct learned_line {
    int point_handle;       // point block, 0 = none
    int point_count;        // 0 marks an empty slot
    int section_time;       // recorded ride through the line's own section
    int pair_time;          // recorded ride through its section and the next
    int tested_count;       // successful robot runs
    int best_section_time;  // least tested own-section time
    int best_pair_time;     // least tested two-section time
    int section_time_sum;   // sum of tested own-section times
    int pair_time_sum;      // sum of tested two-section times
    int failures;           // robot failures on the line
    int last_picked;        // tic a robot last picked it or a near twin; kept by clearing
    int id;                 // unique in the library; 0 = none
};
static_assert(sizeof(learned_line) == LEARNED_LINE_BYTES, "the line tables hold 48-byte records");

static const int LINES_PER_SECTION = LINES_PER_SECTION_PAIR;   // 45
static const int NO_LINE_TIME = 1000000;       // "no time yet"
static const int FAILURE_PENALTY_TICS = 640;   // 5 s charged for failing
static const int MAX_LINE_POINTS = 65536;      // 4.5 hours of points; more is a broken file
static const int LINE_SKILLS = 3;              // novice, amateur, expert
static const int PICKED_AT_RESET = -1000000;   // last_picked after a race reset

extern int loaded_lines_skill;   // skill whose file filled the library; -1 before the first reset

const char* get_lines_file_name(int skill);   // "lines_novice" ... ; none outside 0..2

int  get_library_section_count(void);            // 0 when the track has no line tables
learned_line* get_library_section(int section);  // its 45 lines; none outside the library
int  library_section(int section_counter);       // the library section a race's section counter uses
int* get_preferred_lines(int skill);             // one id per library section; none without tables or skill
path_point* get_line_points(const learned_line* line);   // none when empty

// Gives the line a fresh copy of count points (count 0: none); the old ones
// are freed. 0 when the copy cannot be made, the line then without points.
int  set_line_points(learned_line* line, const path_point* points, int count);
void clear_learned_line(learned_line* line);   // empty values; last_picked kept
void clear_line_library(void);                 // every line of every section
void free_learned_lines(void);                 // the lines, their point store and the tables, back to none

int  line_cost(const learned_line* line);      // expected tics
int  choose_line_to_evict(const learned_line* section);   // 0..44, -1 when none qualifies
// 1 when R and S lie on opposite sides of the line through P and Q (x, z).
int  points_straddle_line(const path_point* p, const path_point* q, const path_point* r, const path_point* s);

int  write_learned_lines(const char* file_name);   // only while learning, into the track folder; 1 when replaced whole
// One record; with no line the record is read past. 1 when its nine values
// and points were read; 0 on a mismatch, and -1 when a count is out of
// bounds (the file is then broken).
int  read_line_record(stream* s, learned_line* line);
void read_learned_lines(int skill);   // into the cleared library; a broken file leaves it empty
void thin_learned_lines(void);        // one line less in crowded first-lap sections

// The race reset's and shut-down's steps: the file of the skill that was
// read, written back while learning; and every line free to be picked.
void save_learned_lines(void);        // nothing before the first reset (loaded_lines_skill -1)
void reset_line_picks(void);          // last_picked of every line to PICKED_AT_RESET
