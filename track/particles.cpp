/*
 * Holds the fixed particle pool, all zero at program start.
 */
#include "track/particles.h"

particle particle_pool[PARTICLE_POOL_SIZE];
