// The props of the sample tracks: their models, pictures and shapes, and
// the placing of the lines of them beside a course.
#pragma once

#include "tools/sample_data/sample_course.h"

namespace sample {

// The bale, fence, tape and banner models with their pictures and shapes
// and the tree pictures, into the track folder. 1, or 0 and a log line.
int  write_prop_files(const char* folder, sample_random* r);
// The table's lines of fences, tape and bales as statues of the track, after
// write_prop_files named their files.
void place_fence_runs(const course* c, const course_table* table);
void place_banner(double x, double z, double heading);   // a statue, its cloth across the heading
const char* get_tree_picture(int kind);                  // any kind; the pictures wrap round

// What a flagger's picture shows in the hands: a board with a number, a
// board turned sideways, a flag held still or up, the chequered flag.
enum flagger_holds { HOLDS_NOTHING, HOLDS_BOARD, HOLDS_BOARD_SIDEWAYS, HOLDS_FLAG, HOLDS_CHECKERED, HOLDS_FLAG_UP };
int write_flagger_picture(const char* name, int holds, const unsigned char colour[4], const char* board_text);

}   // namespace sample
