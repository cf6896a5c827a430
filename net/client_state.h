// What the race-server client knows about its connection and about the
// riders on the server. The packets fill these fields (and those of
// race/server_race.h) and the connection state machine reads them; all of
// them go back to their empty values when the client is reset (on a
// disconnect, a redirect and before every local race).
#pragma once

#include "platform/korl_net.h"
#include "race/server_race.h"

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

// The connection itself; what race control reads of the server's race (the
// socket, the slots, the line-up, the rider infos) is in race/server_race.h.
extern const char*    connect_target;      // the server wanted ("host" or "host:port"); none: stay offline
extern int            connection_state;    // connection_state_value
extern address_record server_address;      // where every packet goes
extern double         last_handshake_time; // s of total_time; 0 sends the state's packet this tic

extern uint32_t       connection_id;       // the server's name for this connection
extern uint32_t       connection_nonce;    // seconds since 1970 when connecting
extern unsigned char  server_track_hash[TRACK_HASH_BYTES];
extern int            last_info_slot;      // highest slot with its rider info; NO_SLOT = none yet
extern const char*    server_password;     // none: no password
extern uint32_t       server_value;        // from the server's value packet; not used

// The simulated lag and loss of the command line; both 0: none.
extern double         fake_lag;            // s
extern int            fake_loss;           // percent

// Every field above back to its empty value, both reliable lists freed, and
// a fired redirect made the new connect_target. The caller closes the socket.
void reset_client_state(void);
// Sends the connect packet; logs "Contacting server\n" or the send error.
void send_connect(void);
// Takes and handles every datagram waiting on server_socket.
void receive_packets(void);
// Acts on one server packet; bytes[length] must be writable (a NUL goes there).
void handle_server_packet(unsigned char* bytes, int length);
