// The sample tracks, each a table of numbers for the course builders, and
// the writer that makes a track folder from one.
#pragma once

#include "tools/sample_data/sample_course.h"
#include "tools/sample_data/sample_data.h"

namespace sample {

extern const course_table RABBITHILL_TRACK;   // the small oval, the configured start track
extern const course_table IRONBOWL_TRACK;     // the stadium
extern const course_table LONGRIDGE_TRACK;    // the long outdoor course
// The tracks of the set, in the order of SAMPLE_TRACK_FOLDERS.
extern const course_table* const SAMPLE_TRACKS[SAMPLE_TRACK_COUNT];

// Every file of the track folder the table names. 1, or 0 and a log line
// at the first failure.
int write_track(const course_table* table, sample_random* r);

}   // namespace sample
