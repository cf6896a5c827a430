// What race control keeps about the race in progress: the names on the
// grid, the kind of race, the erode amount and the final ranking. The race
// clock and the live ranking, which the lower folders read too, live below
// (track/race_clock.h, sim/running_order.h).
#pragma once

#include "sim/running_order.h"
#include "track/race_clock.h"

extern const char*         rider_names[MAX_RIDER_SLOTS];   // interned rider name per slot; none when none
extern int                 time_trial;     // 1 while the race is a time trial
extern int                 erode_amount;   // 1/1024 of the erode setting; -1 until a race sets it
extern running_order_entry final_ranking[MAX_RIDER_SLOTS];   // fixed when the race is over
extern int                 final_count;     // entries of final_ranking
extern int                 race_over;       // 0 after a reset, 1 once the race is classified
