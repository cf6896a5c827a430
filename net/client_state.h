// What the race-server client knows about its connection and about the
// riders on the server. The packets fill these fields and the connection
// state machine reads them; all of them go back to their empty values when
// the client is reset (on a disconnect, a redirect and before every local
// race).
#pragma once

#include "platform/korl_net.h"
#include "sim/rider_slot.h"

#include <stdint.h>

// connection_state: which handshake packet the client repeats.
enum connection_state_value {
    STATE_CONNECTING = 0,
    STATE_ACCEPTED = 3,
    STATE_TRACK_KNOWN = 5,
    STATE_RIDER_INFOS = 7,
    STATE_RACE_LOADED = 9,
    STATE_RACING = 11,
    STATE_RESTARTING = 14,
    STATE_DISCONNECTING = 15
};

static const int DEFAULT_SERVER_PORT = 19800;
static const int TRACK_HASH_BYTES = 20;
static const int RIDER_NUMBER_CHARS = 3;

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

extern const char*    connect_target;      // the server wanted ("host" or "host:port"); none: stay offline
extern int            connection_state;    // connection_state_value
extern int            server_socket;       // -1 while closed: offline
extern address_record server_address;      // where every packet goes
extern double         last_handshake_time; // s of total_time; 0 sends the state's packet this tic

extern int            own_slot;            // this client's slot on the server; NO_SLOT = none
extern uint32_t       connection_id;       // the server's name for this connection
extern uint32_t       connection_nonce;    // seconds since 1970 when connecting
extern uint32_t       race_id;             // the server's current race
extern int            server_time_limit;   // tics, 0 = a lap race
extern int            server_laps;
extern int            server_start_tic;    // tic of the gate drop
extern unsigned char  server_track_hash[TRACK_HASH_BYTES];
extern const char*    server_track_name;   // interned track folder name; none before a track packet
extern int            own_race_slot;       // grid slot in the running race; NO_SLOT = watching
extern int            last_info_slot;      // highest slot with its rider info; NO_SLOT = none yet
extern int            network_line_up[RIDER_SLOT_COUNT];   // 0 empty, 1 this client, 5 remote
extern slot_info_record slot_info[RIDER_SLOT_COUNT];
extern int            last_state_tic[RIDER_SLOT_COUNT];    // newest accepted state per slot
extern int            slot_ping[RIDER_SLOT_COUNT];         // tics there and back
extern int            latest_server_tic;   // newest server tic received
extern int            server_tic;          // running estimate of the server's tic; 0 = none
extern const char*    server_password;     // none: no password
extern uint32_t       server_value;        // from the server's value packet; not used
extern int            last_sent_gates;     // gates-passed count last reported to the server

// The simulated lag and loss of the command line; both 0: none.
extern double         fake_lag;            // s
extern int            fake_loss;           // percent

// Every field above back to its empty value, both reliable lists freed, and
// a fired redirect made the new connect_target. The caller closes the socket.
void reset_client_state(void);
// Says goodbye to the server when a socket is open (logging "Disconnecting\n"
// or the send error), closes it, and resets the client: offline, nothing
// pending, no connection wanted.
void disconnect_from_server(void);
// Sends the connect packet; logs "Contacting server\n" or the send error.
void send_connect(void);
// Takes and handles every datagram waiting on server_socket.
void receive_packets(void);
// Acts on one server packet; bytes[length] must be writable (a NUL goes there).
void handle_server_packet(unsigned char* bytes, int length);
