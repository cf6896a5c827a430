// The dirt particles: a fixed pool, each particle bound for good to one of
// the first billboards of the track, which the track loader creates and
// whose indices it stores here in pool order.
#pragma once

struct roost_type;

static const int PARTICLE_POOL_SIZE = 2000;

struct particle {
    float             position[3];   // world ft
    float             velocity[3];   // ft/s
    int               billboard;     // index into the track's billboards
    const roost_type* roost;         // the kind of dirt thrown, none while free
    particle*         next;          // next particle of the live or free list
};

extern particle particle_pool[PARTICLE_POOL_SIZE];
