// The world tic: everything that moves in a race moves in step_world, once
// per tic of seconds_per_tic, in one fixed order that the rest of the game
// relies on: the script tic handler sees the race before anything moves;
// riders shown from the state history are posed at the display tic; the
// collision passes put their contact joints into the contact group, the one
// world step acts on them and on what the previous tic's bike physics left
// there, and the group is emptied right after; then per slot the robot
// driver, the presence fade, the false-start hold, the bike physics and the
// gate bookkeeping; the particles and the falling start gate; the clock
// rises; the demo is recorded and played; the time-trial laps; the
// suspension telemetry.
//
// Also the physics world itself, which lives for the whole run: start-up
// creates it and shut-down destroys it; a race reset never does either.
#pragma once

#include "race/race_state.h"

static const float GATE_BAR_STANDING = 1.0f;          // marker_fall of a standing bar
static const float GATE_BAR_GRAVITY = 32.0f;          // marker_fall per s^2
static const float GATE_BAR_MAX_SPEED = 8.0f;         // marker_fall per s
static const float GATE_BAR_TILT = 0.5890486225480862f;   // rad of tilt of a standing bar (3 pi / 16)
static const int   GATE_TEST_SECONDS = 10;            // s after the drop during which the bars are live
static const float GATE_BAR_HOLD_SECONDS = 0.25f;     // s after the drop that a rider leaning on a bar holds it
static const float FALSE_START_DISTANCE = 3.0f;       // ft the local bike may move before the drop
static const int   FALSE_START_PENALTY_SECONDS = 15;  // s after the drop that a false start holds
static const int   TELEMETRY_LENGTH = 1024;           // entries per telemetry ring
static const int   ONLINE_CLASSIFY_MASK = 511;        // online, the race is ranked whenever tic & 511 = 511
static const char  LAST_LAP_FILE[] = "/lastlap.kvdemo";   // in the track folder
static const char  FAST_LAP_FILE[] = "/fastlap.kvdemo";
static const int   HISTORY_STATE_FRESHNESS = 128;     // tics: an older remote state leaves its rider out of collisions

// The suspension telemetry of the viewed rider, by ring.
enum telemetry_ring {
    FORK_TRAVEL_RING, FORK_SPEED_RING, FORK_DAMPING_RING, SHOCK_TRAVEL_RING, SHOCK_SPEED_RING, SHOCK_DAMPING_RING,
    TELEMETRY_RINGS
};

// Start-gate bars, one per grid place: how far each bar still stands and
// how fast it falls. The renderer tilts the bar statues by marker_fall.
extern float marker_fall[MAX_RIDER_SLOTS];         // 1 standing .. 0 down
extern float marker_fall_speed[MAX_RIDER_SLOTS];   // marker_fall per s

// The local rider online: where its frame stood at the reset, and the tics
// left of a false-start hold (0 = none).
extern float start_spot[3];
extern int   false_start_hold;

// The time trial's laps in tics; 0 = none yet. The race board reads them.
extern int best_lap_tics;
extern int last_lap_tics;

// Suspension graphs: on while the console's "togglegraph" says so.
extern int   suspension_graph_on;
extern int   telemetry_index;   // 0..1024; 1024 makes the next use clear the rings
extern float telemetry[TELEMETRY_RINGS][TELEMETRY_LENGTH];

// 1: the offline pair pass tests every pair of riders instead of the pairs
// its broad phase finds near each other; the two give the same race, and
// tests hold the broad phase to it.
extern int test_every_bike_pair;

// Starts the physics library and makes physics_world (gravity (0, -32, 0))
// and contact_joint_group; nothing when they already exist.
void create_physics_world(void);
void destroy_physics_world(void);   // the group, the world and the library

void step_world(void);

// The start-gate bars for this tic: standing before the drop, falling after
// it, held for a tic by a rider leaning on one; the bar statues' rotations
// follow. Part of step_world.
void update_start_gate(void);
// One tic of the false-start rule for the local rider of an online race.
void apply_false_start_rule(struct rider_slot* slot);
// The time trial's end of a lap, given the player's and the ghost's laps at
// the start of the tic (-1 when absent): the lap times, the ghost and every
// other rider freed, the last lap made the fast lap when it beat the ghost
// or there was none, and the player's progress cut back for the next lap.
void run_time_trial_laps(int player_laps, int ghost_laps);
