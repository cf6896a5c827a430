/*
 * Defines the hook table and two of its defaults, one answering from the slot's frame body, one
 * with a constant.
 */
#include "sim/sim_hooks.h"

#include "sim/packed_state.h"
#include "sim/rider_slot.h"

#include <ode/ode.h>

sim_hook_table sim_hooks;

void find_frame_position(const rider_slot* slot, float out[3], int) {
    const dReal* f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    out[0] = (float)f[0];
    out[1] = (float)f[1];
    out[2] = (float)f[2];
}

int get_current_state_version(void) { return CURRENT_STATE_VERSION; }
