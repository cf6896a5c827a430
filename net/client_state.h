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
static const int MAX_SERVER_TIC = 1 << 30;   // about 97 days of race
static const int MAX_PING_TICS = 65535;      // as the server's rider records carry it
static const int MAX_DATAGRAMS_PER_TIC = 128; // a server sends a few; a flood waits its turn

// The connection itself, for one connection like the server's race that
// race control reads (the socket, the slots, the line-up, the rider infos:
// race/server_race.h); reset_client_state empties both records with one
// assignment each. Each field keeps its own name, a reference into the
// record.
struct client_connection_state {
    const char*    connect_target = nullptr;            // the server wanted ("host" or "host:port"); none: stay offline
    int            connection_state = STATE_CONNECTING; // connection_state_value
    address_record server_address = {};                 // where every packet goes
    double         last_handshake_time = 0;             // s of total_time; 0 sends the state's packet this tic
    uint32_t       connection_id = 0;                   // the server's name for this connection
    uint32_t       connection_nonce = 0;                // seconds since 1970 when connecting
    unsigned char  server_track_hash[TRACK_HASH_BYTES] = {};
    int            last_info_slot = NO_SLOT;            // highest slot with its rider info; NO_SLOT = none yet
    uint32_t       server_value = 0;                    // from the server's value packet; not used
};

extern client_connection_state client_connection;

inline const char*&    connect_target = client_connection.connect_target;
inline int&            connection_state = client_connection.connection_state;
inline address_record& server_address = client_connection.server_address;
inline double&         last_handshake_time = client_connection.last_handshake_time;
inline uint32_t&       connection_id = client_connection.connection_id;
inline uint32_t&       connection_nonce = client_connection.connection_nonce;
inline unsigned char   (&server_track_hash)[TRACK_HASH_BYTES] = client_connection.server_track_hash;
inline int&            last_info_slot = client_connection.last_info_slot;
inline uint32_t&       server_value = client_connection.server_value;

// For the whole run, from the command line: the server's password and the
// simulated lag and loss (both 0: none).
extern const char*    server_password;     // none: no password
extern double         fake_lag;            // s
extern int            fake_loss;           // percent

// Both connection records back to their empty values, both reliable lists
// freed and the server's rules forgotten, and a fired redirect made the new
// connect_target. The caller closes the socket.
void reset_client_state(void);
// Sends the connect packet; logs "Contacting server\n" or the send error.
void send_connect(void);
// Takes and handles the datagrams waiting on server_socket, at most
// MAX_DATAGRAMS_PER_TIC reads (a read of one too long to take counts too);
// what is left waits for the next network tic.
void receive_packets(void);
// Acts on one server packet; bytes[length] must be writable (a NUL goes there).
void handle_server_packet(unsigned char* bytes, int length);
