// Posing history-driven bikes (remote riders, riders of a demo being played)
// from their packed states, once per tic. At low presence the bodies are
// disabled and simply put where the states say, with velocities worked out
// from the two held states so that drawing, sound and cameras see a moving
// bike; above a presence of 0.25 the bodies stay simulated and are steered
// and pulled toward the states instead.
//
// Also the bike snapshot: the seven bodies' poses, the throttle and the
// engine speed in 51 floats, for putting a bike back where it was.
//
// The orientation helpers are plain single-precision vector algebra.
// Matrices are 3 x 3, row by row; quaternions (w, x, y, z).
#pragma once

#include "sim/packed_state.h"
#include "sim/rider_slot.h"

static const int BIKE_SNAPSHOT_FLOATS = 51;   // 7 x (position, quaternion), throttle, rpm
static const int SNAPSHOT_THROTTLE = 49;
static const int SNAPSHOT_RPM = 50;
static const float REPLAY_PRESENCE = 0.25f;   // at or below: the bodies are posed, not simulated
static const float MAX_PULL = 2500.0f;        // lbf of the pull force, lbf*ft of its torque

// current is what the slot shows this tic, older and newer the held states
// around it, tics_between (at least 1) the tics from older to newer;
// version 4 reads the 26-byte form.
void apply_rider_states(rider_slot* slot, const packed_rider_state* current, const packed_rider_state* older,
                        const packed_rider_state* newer, int tics_between, int version);
// Adds a force and a torque to the frame and sets the inputs from the
// states; never moves a body.
void pull_bike_toward_states(rider_slot* slot, const packed_rider_state* current, const packed_rider_state* older,
                             const packed_rider_state* newer, int tics_between);

void quat_to_matrix(const float q[4], float m[9]);   // no normalisation
// The rotation vector (unit axis times angle, rad) about axis that turns a
// into a + change; zero when the turn is not defined.
void rotation_between_vectors(const float axis[3], const float a[3], const float change[3], float out[3]);
// rad/s in the world that turn orientation a into b within one tic; zero
// when no body axis changes.
void angular_velocity_between(const float a[4], const float b[4], float out[3]);

void save_bike_snapshot(const rider_slot* slot, float out[BIKE_SNAPSHOT_FLOATS]);
// Puts the snapshot back; after the race's first tic the bodies also get
// the velocities that carry them there within one tic.
void restore_bike_snapshot(rider_slot* slot, const float snapshot[BIKE_SNAPSHOT_FLOATS]);
