// The robot riders' tic: a robot drives along its own path, a chain of
// learned lines spliced one section ahead of it. Each tic it advances along
// the path, picks the next section's line when fewer than 10 points (2.5 s)
// remain, splices it on with a smooth blend, and hands the driving to the
// start-gate, recovery or line-following driver. Also the built-in
// personalities and the roster of robots the race reset draws from.
#pragma once

#include "sim/rider_slot.h"

static const int PERSONALITY_COUNT = 5;
static const int ROBOT_ROSTER_SIZE = 80;

// How a robot picks lines and reacts to the gate drop.
struct personality {
    const char* name;        // matched exactly by set_auto_pilot_personality
    int   skill;             // 0 novice, 1 amateur, 2 expert, 3 exploration
    int   lead_skill;        // used while leading by more than gap
    float gap;               // s
    float reaction_min;      // s after the gate drop
    float reaction_max;
};

// One robot of the roster; a skin may be none.
struct robot_roster_entry {
    const char* number_text;   // "20" .. "99"
    const char* personality_name;
    const char* bike_name;     // a row of bike_models
    const char* rider_skin;
    const char* helmet_skin;
    const char* bike_skin;
    const char* wheel_skin;
};

extern const personality personality_table[PERSONALITY_COUNT];
extern const robot_roster_entry robot_roster[ROBOT_ROSTER_SIZE];
const robot_roster_entry* get_robot_roster_entry(int index);   // none outside 0..79

void set_auto_pilot_personality(rider_slot* slot, const char* name);   // unknown: logged, entry 1
void step_auto_pilot(rider_slot* slot);   // nothing for a slot that is no robot
// Room in the robot's path for the longest splice the track's lines can make,
// so that a riding robot allocates nothing after the race reset.
void reserve_robot_path(rider_slot* slot);

// The drivers the auto pilot hands a tic to while it has a point ahead.
void drive_robot_start(rider_slot* slot);      // the start gate; hands over to one of the two below
void drive_robot_recovery(rider_slot* slot);
void drive_robot_line(rider_slot* slot);
