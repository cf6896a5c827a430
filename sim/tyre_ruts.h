// Tyre ruts: while erosion is on, each locally simulated wheel turns the
// push of its tyre, tic by tic, into a rut polyline, and every finished
// polyline goes out as an erode packet (track/erode_packet.h) through
// send_erode_packet. The ground is dug later, when the packets come back
// through the erode queue, so every client and every demo digs the same ruts.
//
// A point is the average of 1 to 16 samples (one per tic of strong push),
// closed when the samples have covered one unit of ground or 16 are summed.
// A packet goes out when 64 points are held and another is due, when the
// box of steps between points would grow wider than 64 units, or 64 tics
// after the last point once the tyre stops pushing.
#pragma once

#include "track/erode_packet.h"

static const int MAX_RUT_SAMPLES = 16;    // samples averaged into one point
static const int RUT_IDLE_TICS = 64;      // tics without push before a rut is sent
static const float MAX_RUT_BOX = 64.0f;   // widest spread of steps in one packet, ft

// The rut_recorder record, two per rider slot, is declared beside the
// packet encoder that reads it (track/erode_packet.h).

struct wheel_contact;

void reset_rut_recorder(rut_recorder* recorder);   // everything but the points to 0
// One tic of one wheel; front is 1 for the front wheel. May send packets.
void record_wheel_rut(rut_recorder* recorder, const wheel_contact* contact, int front);
void add_rut_point(rut_recorder* recorder);        // the pending samples as a point; may send packets
// "speed=..\nslip=..\nfx=..\nfz=..\npfx=..\npfz=..\n" of the last recorded
// wheel, cut to size - 1 characters and terminated.
void format_tyre_debug_text(char* destination, int size);
