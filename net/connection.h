// The client's engine: once per simulation tic (paused too) the network tic
// opens the socket when a server is wanted, takes what the server sent,
// moves the reliable channel and an upload on, and sends the packet of the
// connection state, once a second until the server's answer moves the state
// on:
//
//   state                 sends (every 1.0 s)            left by the server's
//   0  connecting         connect (0)                    accept (2): 3; redirect (25)
//   3  accepted           client info (3)                track (4): 5
//   5  track known        track acknowledgement (5)      rider info (6): 7; race start (8): 9
//   7  rider infos        rider-info acknowledgement (7) race start (8): 9
//   9  race loaded        ready (9)                      timing or states (10, 11): 11
//   11 racing             every tic: progress, own state every fourth tic, rider info
//   14 restart            restart acknowledgement (14)   track (4) of the new race: 5
//   15 disconnecting      disconnect (15)                disconnected (15): offline
//
// A state entered from a server packet sends at once; a server that goes
// silent leaves the client in its state, asking again every second (while
// racing nothing is repeated and the game goes on by its own clock).
//
// The lower layers know the client only as server_socket (race/server_race.h)
// and the erode hook; the shell sets net_hooks for what the client asks of
// it (the player's rider text, whether a menu is editing it, the Arcade
// Physics setting).
#pragma once

static const double HANDSHAKE_RESEND_SECONDS = 1.0;
static const int    STATE_SEND_INTERVAL = 4;          // tics between two own rider states
static const int    CONNECT_NAME_BYTES = 128;         // the Connect button's buffer, its NUL included
static const int    RIDER_INFO_MESSAGE_LIMIT = 478;   // a reliable rider-info update stays below this

struct net_hook_table {
    // The player's rider-info text (net/rider_info.h), NUL-terminated, in
    // at most capacity bytes; the default describes nobody.
    void (*format_client_info)(char* buffer, int capacity) = [](char* buffer, int capacity) {
        if (capacity > 0) buffer[0] = 0;
    };
    // 0 while a menu is editing the rider (Bike Setup, the list popup): an
    // update then waits until the player is done.
    int (*may_send_rider_info)(void) = [] { return 1; };
    // The player's Arcade Physics setting, for the server's "no_arcade".
    int (*is_arcade_physics_on)(void) = [] { return 0; };
    // The Record Demo setting: a race the server starts is recorded.
    int (*is_demo_recording_on)(void) = [] { return 0; };
};

extern net_hook_table net_hooks;

extern int rider_info_changed;   // set when the rider text may have changed; cleared once sent

// What an online frame's advance is multiplied by so that the local tic
// runs one behind the server's estimated tic: 0.5 .. 1 ahead of it, up to 4
// behind it before the start tic, up to 1.125 behind it in the race.
double get_online_advance_factor(int server_tic_now, int local_tic, int start_tic);

// The network tic: does nothing at all while no server is wanted.
void update_network(void);
// The local disconnect (a local race starts, the game ends): with a socket
// open, one disconnect packet and "Disconnecting\n"; the socket closed and
// the client reset.
void drop_connection(void);
// The Multiplayer page: ask for a server by name (copied, at most 127
// characters); the next network tic connects.
void request_connection(const char* server);
// The Multiplayer page's Disconnect: still connecting, the client is
// dropped at once ("Disconnected\n"); otherwise it says goodbye through the
// disconnecting state.
void request_disconnect(void);
// The Multiplayer page's Request Restart: while racing, the restart request
// ("Requesting restart\n"). 1 when it was sent.
int  request_restart(void);
