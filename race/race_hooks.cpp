/*
 * Defines the hook table with its do-nothing defaults and fills two of the simulation's hooks.
 */
#include "race/race_hooks.h"

#include "race/demo_playback.h"
#include "race/line_ahead.h"
#include "sim/sim_hooks.h"

race_hook_table race_hooks;

void install_race_hooks(void) {
    sim_hooks.find_line_point_ahead = find_line_point_ahead;
    sim_hooks.get_playback_state_version = get_playback_state_version;
}
