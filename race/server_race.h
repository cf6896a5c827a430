// The race as a race server runs it, as race control reads it: whether a
// server is connected at all, this client's slots, the server's line-up,
// rider infos and race settings, the freshness of each remote rider and the
// off-course rules the server may change. The network client above fills
// every field and resets them all with its own state; offline they keep
// their empty values.
#pragma once

#include "sim/rider_slot.h"

#include <stdint.h>

static const int RIDER_NUMBER_CHARS = 3;
static const int STATE_STALE_TICS = 128;   // 1 s without a state: a remote rider has gone

// What the server says about the rider of one slot. The race reset reads
// it when it sets up remote riders, the race board for names and numbers.
struct slot_info_record {
    const char* bike_model;      // interned; none until an info arrived
    const char* riding_gear;     // texture data names of the four skins, interned
    const char* bike_graphics;
    const char* wheels;
    const char* helmet;
    const char* rider_name;      // interned
    char        rider_number[RIDER_NUMBER_CHARS + 1];
};

extern int              server_socket;       // -1 while closed: offline
extern int              own_slot;            // this client's slot on the server; NO_SLOT = none
extern uint32_t         race_id;             // the server's current race
extern int              server_time_limit;   // tics, 0 = a lap race
extern int              server_laps;
extern int              server_start_tic;    // tic of the gate drop
extern const char*      server_track_name;   // interned track folder name; none before a track packet
extern int              own_race_slot;       // grid slot in the running race; NO_SLOT = watching
extern int              network_line_up[RIDER_SLOT_COUNT];   // 0 empty, 1 this client, 5 remote
extern slot_info_record slot_info[RIDER_SLOT_COUNT];
extern int              last_state_tic[RIDER_SLOT_COUNT];    // newest accepted state per slot
extern int              slot_ping[RIDER_SLOT_COUNT];         // tics there and back
extern int              latest_server_tic;   // newest server tic received
extern int              server_tic;          // running estimate of the server's tic; 0 = none
extern int              last_sent_gates;     // gates-passed count last reported to the server
extern float            off_course_bias;     // 10 after a reset
extern float            off_course_scale;    // 1.5 after a reset

inline int is_online(void) { return server_socket != -1; }
