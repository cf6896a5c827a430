/*
 * Gives the race-wide state its single storage.
 */
#include "race/race_state.h"

const char*         rider_names[MAX_RIDER_SLOTS];
int                 time_trial;
// Needs its initialiser, as static storage otherwise starts at 0.
int                 erode_amount = -1;
running_order_entry final_ranking[MAX_RIDER_SLOTS];
int                 final_count;
int                 race_over;
