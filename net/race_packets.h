// The race-server protocol on the wire. One UDP datagram is one packet;
// byte 0 is its type; every integer is 32 bits little-endian, written and
// read byte by byte; a text has no terminator and runs to the datagram's
// end. Offsets below are bytes; "head" is own slot (1-4), connection id
// (5-8) and race id (9-12).
//
// The client sends:
//   type  size    layout
//   0     21      connect: 1-4 password flag (1 with a password), 5-8 zero,
//                 9-12 protocol 41, 13-16 connection nonce, 17-20 zero
//   3     41+n    client info: 1-4 own slot, 5-8 connection id, 9-12 password
//                 proof (0 without a password), 13-16 zero, 17-20 nonce,
//                 21-40 zero, 41 on the rider-info text (n <= 981)
//   5     13      track acknowledgement: head
//   7     17      rider-info acknowledgement: head, 13-16 last info slot
//   9     13      ready: head
//   11    60      rider state: head, 13-16 latest server tic, 17-20 own tic,
//                 21-59 the 39-byte packed rider state
//   13    13      restart request: own slot, connection id, 9-12 the value 1
//   14    13      restart acknowledgement: head with the new race id
//   15    9       disconnect: own slot, connection id
//   17    14+n    reliable message: own slot, connection id, 9-12 sequence,
//                 13 sub-type, 14 on the payload
//   18    13      acknowledgement: own slot, connection id, 9-12 the sequence
//                 of the server message acknowledged
//
// The password proof is RIPEMD-160 over the password's bytes and then the
// connection id's four little-endian bytes; bytes 9, 10, 11, 12 of packet 3
// hold digest bytes 3, 2, 1, 0.
//
// The server sends (the least length the client reads is in brackets; a
// shorter datagram of that type is ignored):
//   1     server full [1]
//   2     accept [13]: 1-4 own slot, 5-8 connection id, 9-12 protocol (6)
//   4     track [37]: 1-4 race id, 5-8 time limit (tics), 9-12 laps,
//         13-16 start tic, 17-36 track hash, 37 on the track folder name
//   6     rider info [9]: 1-4 race id, 5-8 slot, 9 on that rider's info text
//   8     race start [9]: 1-4 race id, 5-8 own race slot, 9 on the client's
//         own info text as the server holds it
//   10    timing [13]: 1-4 race id, 5-8 server tic, 9-12 echoed own tic (0 = none)
//   11    rider states [17]: 1-4 race id, 5-8 server tic, 9-12 echoed tic,
//         13-16 record count (unsigned), from 17 records of 47 bytes:
//         0-1 slot (16-bit), 2-3 ping in tics (16-bit), 4-7 tic of the
//         state, 8-46 the packed rider state
//   13    value [5]: 1-4 a value the client keeps and does not use
//   14    restart [5]: 1-4 the new race id
//   15    disconnected [1]
//   16    refusal [1]: 1 on the reason's text
//   17    reliable message [6]: 1-4 sequence, 5 sub-type, 6 on the payload
//   18    acknowledgement [5]: 1-4 the sequence of the client message
//   25    redirect before accept [5]: 1-4 connection nonce, 5 on the host
//         (up to a NUL or the end, at most 127 characters)
#pragma once

#include "sim/packed_state.h"

#include <stdint.h>

enum race_packet_type {
    PACKET_CONNECT = 0,
    PACKET_SERVER_FULL = 1,
    PACKET_ACCEPT = 2,
    PACKET_CLIENT_INFO = 3,
    PACKET_TRACK = 4,
    PACKET_TRACK_ACK = 5,
    PACKET_RIDER_INFO = 6,
    PACKET_RIDER_INFO_ACK = 7,
    PACKET_RACE_START = 8,
    PACKET_READY = 9,
    PACKET_TIMING = 10,
    PACKET_RIDER_STATES = 11,
    PACKET_VALUE = 13,
    PACKET_RESTART_REQUEST = 13,
    PACKET_RESTART = 14,
    PACKET_DISCONNECT = 15,
    PACKET_REFUSAL = 16,
    PACKET_RELIABLE = 17,
    PACKET_RELIABLE_ACK = 18,
    PACKET_REDIRECT = 25
};

static const int CLIENT_PROTOCOL = 41;
static const int SERVER_PROTOCOL = 6;

// A received datagram: at most 1023 bytes are looked at, kept in a buffer
// with room for a NUL after the last one so that its text ends there.
static const int MAX_RECEIVED_BYTES = 1023;
static const int PACKET_BUFFER_BYTES = 1024;

static const int CONNECT_BYTES = 21;
static const int CLIENT_INFO_HEAD_BYTES = 41;
static const int CLIENT_INFO_TEXT_CAPACITY = 982;   // the text, its NUL included
static const int SESSION_PACKET_BYTES = 13;         // packets 5, 9, 13, 14, 18
static const int RIDER_INFO_ACK_BYTES = 17;
static const int RIDER_STATE_BYTES = 60;
static const int DISCONNECT_BYTES = 9;
static const int RELIABLE_HEAD_BYTES = 13;          // up to the sub-type
static const int STATE_RECORD_BYTES = 47;
static const int STATE_RECORDS_START = 17;
static const int TRACK_NAME_START = 37;
static const int MAX_REDIRECT_HOST = 127;

void     write_net_int(unsigned char* at, uint32_t value);
uint32_t read_net_int(const unsigned char* at);

// The client's packets, into out (room for the size given above); each
// returns the packet's length.
int build_connect_packet(unsigned char* out, int has_password, uint32_t nonce);
// The text is cut to 981 bytes.
int build_client_info_packet(unsigned char* out, int slot, uint32_t id, uint32_t proof, uint32_t nonce,
                             const char* text);
// Packets 5, 9 and 14: type, slot, id, race id.
int build_session_packet(unsigned char* out, int type, int slot, uint32_t id, uint32_t race);
int build_rider_info_ack_packet(unsigned char* out, int slot, uint32_t id, uint32_t race, int info_slot);
int build_rider_state_packet(unsigned char* out, int slot, uint32_t id, uint32_t race, int server_tic_seen,
                             int own_tic, const packed_rider_state* state);
int build_restart_request_packet(unsigned char* out, int slot, uint32_t id);
int build_disconnect_packet(unsigned char* out, int slot, uint32_t id);
int build_reliable_ack_packet(unsigned char* out, int slot, uint32_t id, uint32_t sequence);
// The head of a reliable message, up to (not with) its sub-type: 13.
int build_reliable_head(unsigned char* out, int slot, uint32_t id, uint32_t sequence);
// The value for bytes 9-12 of packet 3; 0 without a password.
uint32_t get_password_proof(const char* password, uint32_t id);

// The server's packets, read from a received datagram. Each returns 1 and
// fills its record when the datagram holds every fixed field, 0 otherwise.
// Texts point into the datagram and end at its end (the caller's buffer
// holds a NUL there).
struct accept_packet {
    int      slot;
    uint32_t id;
    int      protocol;
};
struct track_packet {
    uint32_t             race;
    int                  time_limit;
    int                  laps;
    int                  start_tic;
    const unsigned char* hash;   // 20 bytes
    const char*          name;
    int                  name_length;
};
// Rider info (6) and race start (8): race id, a slot, a text.
struct slot_text_packet {
    uint32_t    race;
    int         slot;
    const char* text;
    int         text_length;
};
struct timing_packet {
    uint32_t race;
    int      server_tic;
    int      echoed_tic;
    uint32_t record_count;   // packet 11 only; as the server wrote it
    int      records_held;   // packet 11 only; whole records in the datagram, at most record_count
};
struct state_record {
    int                  slot;   // 0..65535
    int                  ping;   // tics, 0..65535
    int                  tic;
    const unsigned char* state;  // 39 bytes
};

int parse_accept_packet(const unsigned char* bytes, int length, accept_packet* out);
int parse_track_packet(const unsigned char* bytes, int length, track_packet* out);
int parse_slot_text_packet(const unsigned char* bytes, int length, slot_text_packet* out);
// Timing (10) and rider states (11).
int parse_timing_packet(const unsigned char* bytes, int length, timing_packet* out);
// Record i of a rider-states packet; 0 when it would end past the datagram.
int read_state_record(const unsigned char* bytes, int length, uint32_t i, state_record* out);
// The 32-bit value from byte 1 (packets 13, 14, 17, 18, 25).
int parse_value_packet(const unsigned char* bytes, int length, uint32_t* out);
// The host of a redirect packet into host (128 bytes): up to a NUL or the
// end, at most 127 characters.
int parse_redirect_packet(const unsigned char* bytes, int length, uint32_t* nonce, char* host);
