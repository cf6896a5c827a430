// What the robot driver keeps in the eight robot words of a rider slot
// (sim/rider_slot.h), by word. The reset of a bike zeroes them and puts
// -1000000 in the last, which is the tic of the last lean limit: long ago.
#pragma once

#include <string.h>

#include "core/math_helpers.h"
#include "sim/rider_slot.h"

enum robot_word {
    PATH_INDEX_WORD = 0,          // next point of robot_path to reach
    NEXT_PICK_SECTION_WORD = 1,   // section counter of the next line to pick
    LAST_ADVANCE_TIC_WORD = 2,    // tic of the last advance along the path
    RECOVERY_MODE_WORD = 3,       // 0..3
    PERSONALITY_WORD = ROBOT_PERSONALITY_WORD,   // 1..4 for robots, 0 otherwise
    START_REACTION_WORD = 5,      // float s
    ROBOT_THROTTLE_WORD = 6,      // float 0..1, the last throttle set
    SPEED_LIMITED_TIC_WORD = 7,   // tic of the last lean limit
};
static_assert(SPEED_LIMITED_TIC_WORD == ROBOT_STATE_WORDS - 1, "the reset's -1000000 is the lean-limit tic");

static const int   RECOVERY_MODE = 3;               // what a stall, a fall or a wrong turn raises recovery_mode to
static const float RECOVERY_REACH_RADIUS = 30.0f;   // ft within which a robot in recovery mode 3 reaches a point
static const int   KEEP_BEHIND_POINTS = 30;         // path points kept behind the next one: where the bike may be
// A bike slower than this that leans past the lean below is falling over or
// lies on its side; one that leans less stands, or crawls, upright.
static const float ROBOT_CRAWL_SPEED = 5.0f;         // ft/s
static const float ROBOT_FALLEN_LEAN = PI_F / 8;     // rad

inline int  get_robot_word(const rider_slot* s, robot_word w) { return s->robot_state[w]; }
inline void set_robot_word(rider_slot* s, robot_word w, int v) { s->robot_state[w] = v; }
inline float get_robot_float(const rider_slot* s, robot_word w) {
    float f;
    memcpy(&f, &s->robot_state[w], sizeof f);
    return f;
}
inline void set_robot_float(rider_slot* s, robot_word w, float f) { memcpy(&s->robot_state[w], &f, sizeof f); }
inline int  is_robot(const rider_slot* s) { return s->robot_state[PERSONALITY_WORD] != 0; }

// The bike's fractional position along its robot path: the index of the
// first path point still ahead of it, less how far it has come towards
// that point from the one before.
float get_robot_path_position(const rider_slot* slot);
