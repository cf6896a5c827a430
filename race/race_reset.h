// The race reset: the one place where a race is built, at start-up, from
// the race menus, on a restart and when the race server starts a race. It
// frees every rider of the previous race, sets the race clock, reloads the
// track only when it must, starts the track script, turns a line-up of 160
// slot codes into rider slots standing on the start grid, and leaves the
// race ready for the first world tic.
//
// Line-up codes, one per slot:
//   0         empty; offline a rider of the demo being played takes it while any is left
//   1         the human player on this machine (only the first 1 counts)
//   2         a robot: the next entry of the shuffled robot roster
//   3, 4      a robot whose bike name holds "125" or "250"
//   5         a remote rider of the server's race
//   1000 + n  the series robot numbered n
// Any other code leaves its slot empty.
#pragma once

#include "race/race_state.h"
#include "track/cameras.h"

static const int LINE_UP_EMPTY = 0;
static const int LINE_UP_PLAYER = 1;
static const int LINE_UP_ROBOT = 2;
static const int LINE_UP_ROBOT_125 = 3;
static const int LINE_UP_ROBOT_250 = 4;
static const int LINE_UP_REMOTE = 5;
static const int LINE_UP_SERIES_ROBOT = 1000;   // plus the robot's number

static const int ROSTER_SIZE = 80;                 // robot roster entries
static const int TIME_TRIAL_START_SECONDS = 300;   // the time trial's clock starts here
static const int GATE_DROP_SECONDS = 5;
static const int WATCHING_DISPLAY_DELAY = 127;     // tics the race is shown late to a client that only watches
static const float GRID_ROW_SPACING = 10.0f;       // ft between rows of the start grid
static const float GRID_FIRST_ROW = 0.0625f;       // rows: the first row stands 0.625 ft behind the grid point
static const float GRIDLESS_SPACING = 5.0f;        // ft between bikes on a track without a grid
static const float PLACEMENT_LIFT = 0.25f;         // ft a bike is raised per try until it clears the ground

// Who rides a slot: the bike, the number plate text, the rider name and the
// four skins (texture data names). Any name may be none.
struct line_up_rider {
    const char* bike;
    const char* number;
    const char* name;
    const char* rider_skin;
    const char* helmet_skin;
    const char* bike_skin;
    const char* wheel_skin;
};

// The player's own rider for offline races; the shell fills it from the
// profile before each reset.
extern line_up_rider player_rider;
// The track the menus chose, a data name without "@"; none keeps the one
// that is loaded.
extern const char* chosen_track_folder;

extern int viewed_slot;    // the rider the view follows; NO_SLOT = none
// The camera of the trackside view when no track camera is chosen. Every
// race reset puts it above the viewed rider's bike, so that the view opens
// on the race; all 0 with a field of view of 90 at start.
extern track_camera free_camera;
static const float FREE_CAMERA_LIFT = 5.0f;   // ft above the viewed bike's frame
extern int force_reload;   // the next reset loads the track afresh

// line_up none: a time trial; the server's network_line_up: an online race.
// play: play the chosen demo; record: record one. time_limit in tics (0 = a
// race of laps), skill 0..2.
void reset_race(const int* line_up, int play, int record, int time_limit, int laps, int skill);
// Restarts the time trial's lap in place: the player three gates before
// the end of the first lap, the ghost and every other rider gone.
void restart_time_trial(void);

// The bike name after the renames of older bike names; the same text when
// none applies.
const char* map_bike_alias(const char* bike);
// Where grid place p stands: x, z (ft) and heading (rad). Without a grid the
// bikes stand in a row across the middle of the terrain.
void get_grid_position(int place, float* x, float* z, float* heading);
// Puts the slot's bike on the ground at (x, z) facing heading: from the
// height of the nearest grid vertex it is lifted 0.25 ft at a time until it
// touches nothing.
void place_bike_on_ground(struct rider_slot* slot, float x, float z, float heading);
// Frees slot n's engine sound and rider; the slot is left empty, kind 1,
// without a rider name.
void free_race_slot(int n);
// "@" + folder + file, for the caller to free_memory.
char* make_track_data_name(const char* folder, const char* file);
// The roster order of the reset: 0..79 shuffled from the seed, a single cycle.
void shuffle_roster_order(int order[ROSTER_SIZE], unsigned seed);
