// The start grid, the timing gates and the lap sequences of a track folder.
//
// "timing_gates" is text, free white space between tokens, in this order:
//   startinggate:            optional; one slot per line:
//     [x y z] angle          and optionally model, texture and shape names
//                            ("@startgate.tq", "@startgate.ppm" and
//                            "@startgate.shp" when left out)
//   checkpoints:             then gates: radius [x y z] [dx dy dz]
//   firstlap:                optional; gate numbers of the first lap
//   normallap:               optional; gate numbers of every further lap
// A lap entry g + 100000 is gate g, passed without ending a learned-line
// section of the robots. The first token that does not scan ends its list.
#pragma once

struct stream;

static const int GRID_SLOTS = 160;          // start-grid places
static const int MAX_GATES = 256;           // timing gates per track
static const int LAP_ENTRIES = 256;         // both lap sequences together
static const int NO_SECTION_END = 100000;   // added to a lap entry that ends no section

// One place of the start grid; its start-gate statue stands 3 ft in front.
struct grid_slot {
    float x, y, z;   // world ft, as read
    float angle;     // rad, -pi..pi
};

// A gate is a disc of the radius around the position, passed toward the
// side the direction points to. The flagger animation rewrites flagged
// every frame.
struct checkpoint {
    float position[3];    // world ft
    float direction[3];   // the side a rider passes toward
    float radius;         // ft
    int   flagged;        // set by the flagger animation; 0 after reading
};

void read_timing_gates(const char* name);   // a data name; a missing file leaves every count 0
int  write_timing_gates(void);              // "@<folder>/timing_gates"; 0 and a message when it cannot be written whole
// The two halves of the writer, for a save that replaces several files at
// once: the new file (none and the message when it cannot be made) and its
// lines.
stream* open_timing_gates_file(void);
void    print_timing_gates(stream* out);
void free_line_library(void);               // the learned-line tables, back to none
// The gates, laps and section counts in use, worked out from the gates and
// laps read: all of them when there is a gate and both laps hold more than
// two entries and more than two switch points, else none. The learned-line
// tables are made afresh, empty, for usable laps and freed otherwise; the
// reader calls it, and so does every change of the switch points.
void settle_lap_sections(void);

// Wraps an angle outside -pi..pi into that range, in single precision.
float wrap_grid_angle(float angle);
// The lap entry of integer v read over gate_count gates (-1 without gates).
int make_lap_entry(int v, int gate_count);
