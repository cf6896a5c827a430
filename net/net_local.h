// What the client's files share and nothing outside net/ calls.
#pragma once

struct rider_slot;

// Sends to the server's address over server_socket; a failure logs
// "sendto error (%.100s)" when the socket layer named it. The result of
// send_packet.
int send_to_server(const void* bytes, int length);

// Race control answers the server's progress messages.
#include "race/classification.h"
#include "race/gate_progress.h"
