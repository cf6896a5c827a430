/*
 * Defines the run-wide values; the clock and both handles start zeroed.
 */
#include "core/run_state.h"

double       total_time;
korl_window* main_window;
korl_audio*  main_audio;
const double seconds_per_tic = 1.0 / 128.0;
