// What the client's files share and nothing outside net/ calls.
#pragma once

struct rider_slot;

// Sends to the server's address over server_socket; a failure logs
// "sendto error (%.100s)" when the socket layer named it. The result of
// send_packet.
int send_to_server(const void* bytes, int length);

// Race control's answers to the server's progress messages. Until race
// control is linked in, they do nothing.
void set_rider_gate_tic(rider_slot* rider, int gate, int tic);
void truncate_rider_progress(rider_slot* rider, int gates);
void classify_race(void);
