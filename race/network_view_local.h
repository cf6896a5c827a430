// What race control reads of the network client: whether the game is
// online, the client's own slots, the freshness of each remote rider and
// the server's off-course settings. The client defines them; until it is
// linked in, race/network_stand_ins.cpp gives the offline values. The
// viewed rider belongs to the race reset and has a stand-in there too.
#pragma once

#include "sim/rider_slot.h"

extern int   server_socket;                       // -1 while offline
extern int   own_slot;                            // the client's slot on the server; NO_SLOT = none
extern int   own_race_slot;                       // NO_SLOT: only watching
extern int   last_state_tic[RIDER_SLOT_COUNT];    // tic of the newest state received per slot
extern float off_course_bias;                     // s, slack of the off-course limit and its grace time
extern float off_course_scale;                    // times the reference rider's stretch
extern int   viewed_slot;                         // the rider the view follows

inline int is_online(void) { return server_socket != -1; }
