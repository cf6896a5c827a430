// Erode packets on their way to the ground. The tyre ruts hand every
// finished rut here; with no race server connection the packet goes straight
// into the local erode queue.
//
// Connected, a packet travels to the server as one reliable message of
// length + 5 bytes, and the ground changes only by the erode messages the
// server sends back to every client (and the demo recorder keeps):
//
//   offset  bytes   field
//   0       1       message type, ERODE_MESSAGE_TYPE (27)
//   1       4       track id, unsigned little-endian
//   5       length  the erode packet, byte for byte (track/erode_packet.h)
#pragma once

static const int ERODE_MESSAGE_TYPE = 27;
static const int ERODE_MESSAGE_HEAD_BYTES = 5;   // type and track id

void send_erode_packet(const unsigned char* bytes, int length);   // never fails, returns nothing

// Points the tyre ruts' hook at send_erode_packet, so that a connected
// client's ruts go to the server.
void install_network_hooks(void);
