// Putting a bike somewhere, and deciding whether its bodies take part in
// the world step. The race reset returns each slot to its start pose with
// reset_bike, turns it to its grid heading with orient_bike and lifts it into
// place with move_bike.
//
// A slot's presence (0..1) says how far its bike is simulated: local and
// robot bikes stay at 1; a history-driven bike is posed from states at 0, is
// woken when the own bike touches it and fades back to playback at one unit
// per second. Above PRESENT_BIKE_PRESENCE the seven bodies are enabled, at or
// below it they are disabled. Every presence change first clears the bodies'
// force and torque accumulators when the bike was not simulated, so forces
// gathered while it was posed never reach the first simulated step.
#pragma once

#include "sim/rider_slot.h"

static const float PRESENT_BIKE_PRESENCE = 0.25f;

// Start pose, zero velocities, inputs and per-race state cleared, presence
// 1, the rider back on the seat with his joint attached, ruts cleared.
void reset_bike(rider_slot* slot);
// Every body at its start position of the slot's model, with the identity
// rotation, at rest and with no force or torque gathered.
void place_bike_in_start_pose(rider_slot* slot);
// The rider body on the model's seat point of the frame, turned as the
// frame is; the rider joint, attached after this, takes it as its rest pose.
void put_rider_on_seat(rider_slot* slot, const bike_model* m);
void move_bike(rider_slot* slot, float dx, float dy, float dz);   // every body by (dx, dy, dz), ft
// Every body's rotation becomes the turn of angle (rad) about the axis and
// its position is turned about the world origin; meant right after reset_bike.
void orient_bike(rider_slot* slot, float axis_x, float axis_y, float axis_z, float angle);

void activate_bike(rider_slot* slot);       // presence 1
void deactivate_bike(rider_slot* slot);     // presence 0
// The own bike touched this history-driven bike: 0 becomes 1, up to 0.25
// becomes 0.25, above that nothing changes.
void wake_bike(rider_slot* slot);
// Once per tic for history-driven slots of a networked race: down by one
// tic's length toward 0; nothing at all at 0 or below.
void fade_bike_presence(rider_slot* slot);
