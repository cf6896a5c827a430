// A stand-in race server for the client's tests and for trying the game by
// hand (tools/race_test_server). It lives on the loopback only and speaks
// the server's side of the race-server protocol as far as the client needs
// it: accept (with or without a password, checked by its proof), the track,
// the other riders' infos, the race start, the clock and the other riders'
// states, the reliable channel both ways (chat, progress and erosion relayed
// to every rider, text commands), restart, redirect and disconnect. It is a
// test double, not a product: one race at a time, no rules of its own.
//
// Everything it does is driven by run_test_server with a clock the caller
// gives, so a test runs it on a fake clock and the tool on the wall clock.
// What came in is kept in a log of events for the tests to read.
//
// The bytes are assembled here by hand, apart from the client's own packet
// code, so that a fault there is not mirrored on this side.
//
// Also the bare peer the packet tests use: a socket of its own with the
// client's server_socket and server_address pointed at it.
#pragma once

#include "platform/korl_net.h"

#include <stdint.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

typedef std::vector<unsigned char> byte_string;

// The bare peer.
struct server_peer {
    int            socket;
    address_record address;          // where the client sends
    address_record client_address;   // where the peer answers
};

bool connect_to_test_server(server_peer* peer);   // opens both sockets
void disconnect_test_server(server_peer* peer);   // closes both; server_socket -1
// The next datagram the client sent; empty when none is waiting.
std::vector<unsigned char> take_from_client(server_peer* peer);
void send_to_client(server_peer* peer, const std::vector<unsigned char>& bytes);

// The whole server.
static const int    TEST_SERVER_SLOTS = 8;
static const int    TEST_SERVER_PROTOCOL = 6;
static const double TEST_SERVER_RESEND_SECONDS = 0.5;   // its reliable head goes again
static const int    TEST_SERVER_STATE_INTERVAL = 4;     // tics between two state packets

// What a client sent, in the order it came.
struct test_server_event {
    double      time;        // s of the server's clock
    int         slot;        // -1 before the client had one
    int         type;        // packet type; for a reliable message 100 + its sub-type
    std::string text;        // the packet's text or the message's payload
    int         values[3];   // progress: race id, gate index, tic; a state: its tic, echoed server tic
};
static const int EVENT_MESSAGE = 100;

struct test_server_message {
    uint32_t    sequence;
    byte_string packet;      // the whole packet 17
    double      send_time;   // 0: at the next run
};

struct test_server_client {
    bool           used;
    address_record address;
    uint32_t       nonce;
    uint32_t       id;
    bool           accepted;            // the password (if any) was proven
    std::string    info;                // the rider text
    bool           racing;              // ready or sending states
    int            state_tic;           // tic of its newest state; -1 none
    unsigned char  state[39];
    int            echo_tic;            // its own tic in its newest state
    int            gate_index;          // last progress: gate index and tic; -1 none
    int            gate_tic;
    // Reliable channel: our queue to it, what we expect from it.
    std::deque<test_server_message> outgoing;
    uint32_t       next_send;
    uint32_t       next_expected;
    std::map<uint32_t, byte_string> early;
    std::string    upload;              // the parts of a file it sent
};

struct test_server {
    int            socket;
    address_record address;
    int            port;
    std::string    password;            // empty: anyone may join
    // The race it holds.
    std::string    track;
    unsigned char  track_hash[20];
    uint32_t       race_id;
    int            time_limit, laps, start_tic;
    int            erode_amount;        // sent to each rider once ready; 0: none
    int            riders_to_start;     // the race starts for nobody until this many have joined
    bool           riders_watch;        // the race start gives nobody a place: all only watch
    // Its clock: the race tic follows the caller's seconds from the race's start.
    double         now;
    double         race_start_time;
    int            tic;
    int            last_state_tic;      // server tic of the last state packets
    bool           silent;              // takes everything, answers nothing
    bool           keep_datagrams;      // every datagram that came in, byte for byte, in datagrams
    std::vector<byte_string> datagrams;
    test_server_client clients[TEST_SERVER_SLOTS];
    std::vector<test_server_event> events;
};

// Opens the server on 127.0.0.1 at port (0: any free port); false when the
// socket cannot be had. The race: the track folder and its hash (what the
// client compares with its own), 3 laps, no time limit, the gate at tic 256.
bool open_test_server(test_server* server, int port, const char* track, const unsigned char hash[20]);
void close_test_server(test_server* server);
// "127.0.0.1:port", what a client connects to.
std::string get_test_server_name(const test_server* server);

// Takes every waiting datagram and answers it, moves the clock to now (s),
// sends the racing clients the clock and the other riders' states every
// fourth tic, and resends unacknowledged messages every 0.5 s.
void run_test_server(test_server* server, double now);

// Reliable messages to one client (slot) or every accepted one (-1).
void send_server_message(test_server* server, int slot, int sub_type, const byte_string& payload);
void send_server_chat(test_server* server, int slot, const std::string& text);
void send_server_command(test_server* server, int slot, const std::string& text);
void send_server_erosion(test_server* server, int slot, const byte_string& erode_packet);
// A new race on the same track: every racing client is told to restart.
void restart_test_race(test_server* server);
// Packets outside the reliable channel: the server's disconnect (15), a
// redirect before the accept (25, to the client that connected last), any
// raw datagram.
void send_server_disconnect(test_server* server, int slot);
void send_server_redirect(test_server* server, const address_record* to, uint32_t nonce, const std::string& host);
void send_raw_datagram(test_server* server, const address_record* to, const byte_string& bytes);

// The slot of the client at an address; -1 when none.
int  find_test_client(const test_server* server, const address_record* address);
int  count_test_clients(const test_server* server);
int  count_racing_clients(const test_server* server);
// How many events of that type came in (from slot, or from anyone with -1).
int  count_server_events(const test_server* server, int type, int slot = -1);
const test_server_event* find_server_event(const test_server* server, int type, int slot = -1);

// The proof a client must send for a password and a connection id,
// worked out here from the digest on its own.
uint32_t get_expected_password_proof(const std::string& password, uint32_t id);
