// Messages that must arrive, in order: chat, the rider info, race progress,
// text commands and erosion data ride in packets 17 (a message) and 18 (its
// acknowledgement) over the race-server socket.
//
// Outgoing, only the queue's head is on the wire: it goes again every 0.5 s
// until the server acknowledges its sequence number, then the next one goes
// in the same network tic. Incoming, every message is acknowledged at once
// (duplicates too, since the acknowledgement may be what was lost), those
// of the expected number are delivered, and early ones wait in a list
// sorted by number until the gap before them is filled.
//
// A client message is packet 17 with a 13-byte head (type, own slot,
// connection id, sequence), then one sub-type byte and its payload; a
// server message is type, sequence (1-4), sub-type (5), payload from 6:
//
//   sub-type  direction  payload
//   3         to server  the rider-info text, no terminator
//   19        both       a chat line, no terminator
//   21        to server  race id, index of the last gate passed, its tic
//   21        to client  race id, record count n, n records of slot,
//                        gates passed, tic of the last gate (12 bytes each)
//   24        both       a text command, no terminator
//   27        to server  race id, then an erode packet (net/erode_messages.h)
//   27        to client  race id, then an erode packet to the end
//
// A text payload is cut so that a message is at most 480 bytes.
#pragma once

#include <stdint.h>

struct stream;

static const int RELIABLE_PACKET_BYTES = 484;
static const uint32_t MAX_EARLY_MESSAGES = 256;   // held ahead of the one expected
static const int MAX_RELIABLE_MESSAGE = 480;
static const double RELIABLE_RESEND_SECONDS = 0.5;
static const double FILE_PART_SECONDS = 0.25;
static const int FILE_PART_BYTES = 256;
static const int NAMEFILE_TEXT_BYTES = 1024;
static const int REDIRECT_HOST_BYTES = 128;
static const double REDIRECT_DELAY_SECONDS = 10.0;
static const int MAX_CRASH_DELAY = 460800;   // one hour of tics

enum reliable_sub_type {
    MESSAGE_RIDER_INFO = 3,
    MESSAGE_CHAT = 19,
    MESSAGE_PROGRESS = 21,
    MESSAGE_TEXT_COMMAND = 24,
    MESSAGE_ERODE = 27
};

// Where a server message's sub-type and payload begin.
static const int SERVER_SUB_TYPE_AT = 5;
static const int SERVER_PAYLOAD_AT = 6;
static const int PROGRESS_RECORDS_AT = 14;
static const int ERODE_PAYLOAD_AT = 10;   // after the sub-type and the race id
static const int PROGRESS_RECORD_BYTES = 12;

struct reliable_node {
    double         send_time;   // s of total_time; 0 = send at the next chance
    reliable_node* next;
    uint32_t       sequence;
    int32_t        length;      // bytes of packet used
    unsigned char  packet[RELIABLE_PACKET_BYTES];
};

extern reliable_node* reliable_queue;          // outgoing, oldest first
extern reliable_node* early_reliable_list;     // incoming ahead of their turn, rising numbers
extern uint32_t       next_send_sequence;
extern uint32_t       next_expected_sequence;

// File upload, started by the console's sendfile.
extern int     file_sending;                        // set by "sendready", cleared by "senddenied"
extern stream* outgoing_file;                       // none when no upload runs
extern double  next_part_time;                      // s of total_time
extern char    namefile_text[NAMEFILE_TEXT_BYTES];  // "namefile " and the name

// Race rules the server sets here.
extern int    server_no_arcade;
extern char*  redirect_host;      // none, or redirect_host_buffer
extern char   redirect_host_buffer[REDIRECT_HOST_BYTES];
extern double redirect_time;      // s of total_time; 0 = none or fired

// A new message at the queue's end holding its 13-byte head; the caller
// appends the sub-type and payload and raises length. Out of memory is fatal.
reliable_node* new_reliable_message(void);
// A message of one sub-type and payload, the payload cut so that the
// message stays within MAX_RELIABLE_MESSAGE bytes.
void send_reliable_payload(int sub_type, const void* payload, int length);
void send_reliable_text(int sub_type, const char* text);
void send_reliable_progress(uint32_t race, int gate_index, int tic);

// The network tic's steps: put the head on the wire when its time has come,
// and pace an upload.
void send_reliable_head(void);
void step_file_upload(void);

// From the receive loop: a server packet 17 or 18 (whole datagram).
void receive_reliable_message(const unsigned char* packet, int length);
void receive_reliable_ack(const unsigned char* packet, int length);
// Acts on one in-order server message.
void handle_reliable_message(const unsigned char* packet, int length);
// A server text command; a rule given a number that is not finite keeps
// its value, as a number from the command line would be refused.
void handle_text_command(const char* text);

// Record i of a server progress message; 0 when it would end past length.
struct progress_record {
    int slot;
    int gates_passed;
    int tic;
};
int read_progress_record(const unsigned char* packet, int length, uint32_t i, progress_record* out);

// Both lists freed and both numbers 0 (part of the client reset).
void free_reliable_lists(void);
// An upload in progress ends (its file closed) and the server's leave to
// send is forgotten: both belong to the connection that gave them.
void end_file_upload(void);
// The server rules back to their values for a new connection.
void reset_server_rules(void);
