// What the client's files share and nothing outside net/ calls.
#pragma once

// Race control answers the server's progress messages.
#include "race/classification.h"
#include "race/gate_progress.h"

struct rider_slot;

// Sends to the server's address over server_socket; a failure logs
// "sendto error (%.100s)" when the socket layer named it. The result of
// send_packet.
int send_to_server(const void* bytes, int length);

// What a server can send again and again that the client logs: each kind
// writes at most one line a second of total_time, so that a flood of them
// neither fills the log nor buries everything else in the message ring.
enum bad_packet_kind {
    BAD_OVERSIZED_DATAGRAM,   // longer than the client reads
    BAD_RECEIVE_ERROR,        // the socket failed
    BAD_SERVER_FULL,
    BAD_REFUSAL,
    BAD_SHORT_STATES,         // a rider-states packet cut inside a record
    BAD_ERODE_COMMAND,        // an "erode" command without its two numbers
    BAD_PACKET_KINDS
};
static const double BAD_PACKET_LOG_SECONDS = 1.0;

// One more packet of the kind, whose line is line: logged at once when the
// kind's last line is a second old, otherwise held and counted. Held ones
// go out with the latest line and their count ("%s (%d times)") once the
// second is over.
void log_bad_packet(int kind, const char* line);
// The network tic: the held counts whose second is over.
void log_held_bad_packets(void);
// The client is reset: held counts are forgotten and every kind may log at once.
void forget_bad_packets(void);

