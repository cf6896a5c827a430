// Dirt thrown by the wheels ("roost") and splashes: particles taken from the
// fixed pool of track/particles.h, each shown by its own billboard. The
// roost step of the bike simulation calls spawn_roost_particles per wheel
// and tic; the ground tile under the contact decides what is thrown.
#pragma once

#include "track/particles.h"

struct roost_type;
struct wheel_contact;

extern particle* live_particles;   // first live particle, none when none
extern particle* free_particles;   // first free particle, none when the pool is used up

// Every particle free and its billboard without texture; the lists are also
// made so on first use when this was never called.
void reset_particles(void);
// 1 when a particle was taken from the pool and its billboard set up; 0
// (and nothing changed) when the pool is used up.
int  spawn_particle(const float position[3], const float velocity[3], const roost_type* type);
// One tic for every live particle: it flies, slows by its drag, falls, and
// its billboard follows, grows and fades; one falling below the ground goes
// back to the pool and its billboard loses its texture.
void update_particles(void);
// Throws, for each roost type of the tile under the contact, its particles
// of this tic, never more than limit per type; spread (rad) caps the angle
// over which a sliding tyre throws. Nothing while the wheel is in the air.
void spawn_roost_particles(const wheel_contact* contact, int limit, float spread);
