/*
 * Holds the shared race state and line tables; a race reset zeroes only the former.
 */
#include "track/race_clock.h"

#include <string.h>

race_timing         race_state;
line_library_tables line_library;

void reset_race_timing(void) {
    memset(&race_state, 0, sizeof race_state);
}

int get_display_tic(void) {
    // Tic 5 with a delay of 8 shows 0.
    int tic = race_state.current_tic - race_state.display_delay;
    return tic > 0 ? tic : 0;
}
