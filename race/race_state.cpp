#include "race/race_state.h"

#include <string.h>

race_timing         race_state;
running_order_entry running_order[MAX_RIDER_SLOTS];
int                 running_count;
const char*         rider_names[MAX_RIDER_SLOTS];
int                 time_trial;
int                 erode_amount = -1;
line_library_tables line_library;
running_order_entry final_ranking[MAX_RIDER_SLOTS];
int                 final_count;
int                 race_over;

void reset_race_timing(void) {
    memset(&race_state, 0, sizeof race_state);
}

int get_display_tic(void) {
    int tic = race_state.current_tic - race_state.display_delay;
    return tic > 0 ? tic : 0;
}
