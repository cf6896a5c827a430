// The packed rider state: everything needed to show a rider elsewhere, in 39
// bytes. The network client sends the own bike's state every fourth tic,
// demo recording stores the recorded riders' states every fourth tic, and
// the state history holds remote and recorded riders' states for display.
//
// Every value is clamped to a known range and kept as the nearest of 2^n - 1
// even steps: stored = floor(f * (2^n - 1) + 0.5) for its fraction f in
// 0..1, read back as stored / (2^n - 1). Multi-byte fields are little-endian.
// E is the terrain's extent and H0 its lowest height, read when packing and
// when unpacking; the reader must also know the slot's bike model.
//
//   bytes  0-2   frame x:           f = clamp(x, 0, E) / E, 24 bits
//   bytes  3-5   frame y:           f = (clamp(y, H0, H0 + E) - H0) / E, 24 bits
//   bytes  6-8   frame z:           f = clamp(z, 0, E) / E, 24 bits
//   bytes  9-16  frame quaternion w, x, y, z: f = (clamp(q, -1, 1) + 1) / 2, 16 bits each
//   byte  17     steering angle a:  f = (clamp(a, -pi/4, pi/4) + pi/4) * 2/pi
//   byte  18     swingarm angle a:  f = (clamp(a, -T, 0) + T) / T, T the model's swingarm travel; bit 0 is 0
//   byte  19     fork position p:   f = (clamp(p, -F, 0) + F) / F, F the model's fork travel; bit 0 is 0
//   bytes 20-25  rider body position less frame position, x, y, z: f = (clamp(d, -16, 16) + 16) / 32, 16 bits each
//   bytes 26-33  rider quaternion w, x, y, z, as bytes 9-16
//   byte  34     front wheel turn a: f = (clamp(a, -pi, pi) + pi) / 2pi
//   byte  35     rear wheel turn, as byte 34
//   byte  36     drive byte, below
//   bytes 37-38  engine rpm r:      f = clamp(r, 0, 32768) / 32768, 16 bits
//
// Drive byte. Riding (crash_timer <= 0): bits 0-2 the gear (0 = first),
// bit 3 set while the foot is down, bits 4-7 the throttle times 15 truncated.
// Crashed: bits 0-2 are 7, bit 3 is 0, bits 4-7 min(15, 15 (crash_timer - 1)
// / 127) in integers, a coarse countdown of the crash's last 128 tics.
//
// Version 4 demos carry an older 26-byte form, read only: bytes 0-19 as
// above, byte 20 the rider's place along the model's slide axis (f across
// rider_slide_min..rider_slide_max), byte 21 the front wheel turn, byte 22
// the rear wheel turn, byte 23 the drive byte, bytes 24-25 the engine rpm.
#pragma once

#include "sim/rider_slot.h"

static const int PACKED_STATE_BYTES = 39;
static const int OLD_PACKED_STATE_BYTES = 26;
// The state forms, named by the demo version that carries them.
static const int OLD_DEMO_VERSION = 4;       // the 26-byte rider state form
static const int CURRENT_STATE_VERSION = 5;  // what the world tic passes on when no demo plays

struct packed_rider_state {
    unsigned char bytes[PACKED_STATE_BYTES];
};
static_assert(sizeof(packed_rider_state) == PACKED_STATE_BYTES, "the wire and demo form has no padding");

// Where each field begins.
enum packed_state_offset {
    STATE_FRAME_POSITION = 0,      // 3 x 3 bytes
    STATE_FRAME_QUATERNION = 9,    // 4 x 2 bytes
    STATE_STEERING = 17,
    STATE_SWINGARM = 18,
    STATE_FORK = 19,
    STATE_RIDER_OFFSET = 20,       // 3 x 2 bytes
    STATE_RIDER_QUATERNION = 26,   // 4 x 2 bytes
    STATE_FRONT_WHEEL = 34,
    STATE_REAR_WHEEL = 35,
    STATE_DRIVE = 36,
    STATE_ENGINE_RPM = 37,         // 2 bytes
    OLD_STATE_RIDER_SLIDE = 20,
    OLD_STATE_FRONT_WHEEL = 21,
    OLD_STATE_REAR_WHEEL = 22,
    OLD_STATE_DRIVE = 23,
    OLD_STATE_ENGINE_RPM = 24
};

static const int DRIVE_GEAR_MASK = 0x07;
static const int DRIVE_CRASH_CODE = 7;      // in the gear bits: the rider is crashed
static const int DRIVE_FOOT_DOWN_BIT = 0x08;
static const int DRIVE_NIBBLE_SHIFT = 4;    // throttle, or the crash countdown

static const float STATE_RPM_LIMIT = 32768.0f;
static const float STATE_RIDER_OFFSET_LIMIT = 16.0f;   // ft each way
static const double RAD_PER_S_TO_RPM = 9.549296585513721;
static const double RPM_TO_RAD_PER_S = 0.10471975511965977;

// The slot's bodies, joints and drive values into out; changes nothing.
void pack_rider_state(const rider_slot* slot, packed_rider_state* out);
// Poses all seven bodies from a state (never their velocities), detaches or
// re-attaches the rider joint, and sets crash_timer, gear, throttle and
// engine_speed. Version 4 reads the first 26 bytes as the old form, any
// other version all 39. Every byte value is a valid state, so data from
// outside cannot lead anywhere but to a pose within the encoded ranges.
void unpack_rider_state(rider_slot* slot, const packed_rider_state* state, int version);

// A state from bytes that came from outside (a packet, a demo file): 26
// bytes for version 4, else 39, with the rest of out zeroed. 0 and out
// untouched when size is short of that.
int read_packed_rider_state(packed_rider_state* out, const unsigned char* data, int size, int version);

// Field readers shared with the state blending.
unsigned read_state_bits(const unsigned char* bytes, int offset, int byte_count);
void     write_state_bits(unsigned char* bytes, int offset, int byte_count, unsigned value);
unsigned encode_state_fraction(double f, int byte_count);   // f clamped to 0..1, rounded to the nearest step
double   decode_state_fraction(unsigned stored, int byte_count);
