// The erode queue and the erosion of the ground.
//
// Erode packets from the race server, from a demo being played or, offline,
// from the local tyre ruts are decoded into records at the back of one ring.
// Once per frame apply_erosion takes a budget of records from the front and
// for each digs two round hollows at the point and piles the dirt a little
// way off against the tyre's push. Records close to the local rider are held
// back for at most 256 tics, so that the ground does not change right under
// his wheels.
#pragma once

#include "track/erode_packet.h"

static const int ERODE_QUEUE_SIZE = 131072;        // records the ring holds
static const int NO_DEFERRAL_TIC = 2147483647;     // no hold set
static const int ERODE_HOLD_TICS = 256;            // longest hold near the rider
static const int ERODE_BACKLOG = 8192;             // records above which nothing is held back

// A fixed ring, so that packets arriving every frame never allocate.
struct erode_ring {
    erode_record records[ERODE_QUEUE_SIZE];
    int head;            // the oldest record
    int count;           // records held, 0..ERODE_QUEUE_SIZE
    int deferral_tic;    // race tic after which records near the rider go ahead; NO_DEFERRAL_TIC none
    int full_logged;     // "Erode queue full!" was logged; stays set for the run
};

extern erode_ring erode_queue;

struct terrain;

void reset_erode_queue(void);   // empty, no hold
void enqueue_erode_packet(const unsigned char* bytes, int length);   // short or other versions add nothing
// One frame's erosion; rider is the local rider's position (3 floats) or
// none, amount the erode setting (1 = normal).
void apply_erosion(const float* rider, float amount);
// Adds d times the falloff to every grid height within radius of (x, z);
// the total it meant to add, in and outside the grid.
float raise_terrain(terrain* t, float x, float z, float radius, float d);
// Spreads v over the grid heights within radius of (x, z) by the same
// falloff, divided by the weights of the whole window.
void deposit_terrain(terrain* t, float x, float z, float radius, float v);
