// The race as a race server runs it, as race control reads it: whether a
// server is connected at all, this client's slots, the server's line-up,
// rider infos and race settings, the freshness of each remote rider and the
// off-course rules the server may change. The network client above fills
// every field; offline they keep their empty values.
#pragma once

#include "sim/rider_slot.h"

#include <stdint.h>

static const int RIDER_NUMBER_CHARS = 3;
static const int STATE_STALE_TICS = 128;   // 1 s without a state: a remote rider has gone
static const float DEFAULT_OFF_COURSE_BIAS = 10.0f;   // s; the server may change both
static const float DEFAULT_OFF_COURSE_SCALE = 1.5f;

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

// Every field lives for one connection: the network client's reset (on a
// disconnect, a redirect and before every local race) and an offline race
// reset empty the whole record with one assignment. Each field keeps its
// own name, a reference into the record, for the code that reads it.
struct server_race_state {
    int              server_socket = -1;          // -1 while closed: offline
    int              own_slot = NO_SLOT;          // this client's slot on the server; NO_SLOT = none
    uint32_t         race_id = 0;                 // the server's current race
    int              server_time_limit = 0;       // tics, 0 = a lap race
    int              server_laps = 0;
    int              server_start_tic = 0;        // tic of the gate drop
    const char*      server_track_name = nullptr; // interned track folder name; none before a track packet
    int              own_race_slot = NO_SLOT;     // grid slot in the running race; NO_SLOT = watching
    int              network_line_up[RIDER_SLOT_COUNT] = {};   // 0 empty, 1 this client, 5 remote
    slot_info_record slot_info[RIDER_SLOT_COUNT] = {};
    int              last_state_tic[RIDER_SLOT_COUNT] = {};    // newest accepted state per slot
    int              slot_ping[RIDER_SLOT_COUNT] = {};         // tics there and back
    int              latest_server_tic = 0;       // newest server tic received
    int              server_tic = 0;              // running estimate of the server's tic; 0 = none
    int              last_sent_gates = 0;         // gates-passed count last reported to the server
    float            off_course_bias = DEFAULT_OFF_COURSE_BIAS;
    float            off_course_scale = DEFAULT_OFF_COURSE_SCALE;
};

extern server_race_state server_race;

inline int&              server_socket = server_race.server_socket;
inline int&              own_slot = server_race.own_slot;
inline uint32_t&         race_id = server_race.race_id;
inline int&              server_time_limit = server_race.server_time_limit;
inline int&              server_laps = server_race.server_laps;
inline int&              server_start_tic = server_race.server_start_tic;
inline const char*&      server_track_name = server_race.server_track_name;
inline int&              own_race_slot = server_race.own_race_slot;
inline int               (&network_line_up)[RIDER_SLOT_COUNT] = server_race.network_line_up;
inline slot_info_record  (&slot_info)[RIDER_SLOT_COUNT] = server_race.slot_info;
inline int               (&last_state_tic)[RIDER_SLOT_COUNT] = server_race.last_state_tic;
inline int               (&slot_ping)[RIDER_SLOT_COUNT] = server_race.slot_ping;
inline int&              latest_server_tic = server_race.latest_server_tic;
inline int&              server_tic = server_race.server_tic;
inline int&              last_sent_gates = server_race.last_sent_gates;
inline float&            off_course_bias = server_race.off_course_bias;
inline float&            off_course_scale = server_race.off_course_scale;

inline int is_online(void) { return server_socket != -1; }
