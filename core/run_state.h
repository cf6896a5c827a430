// What the program holds for the whole run and every layer may read: the run
// time, the window and audio handles, and the tic length. The shell opens
// and closes the handles; the core's fatal ending closes them too.
#pragma once

struct korl_window;
struct korl_audio;

extern double       total_time;       // s, the sum of the frame advances
extern korl_window* main_window;      // none before start-up opens it
extern korl_audio*  main_audio;       // none without sound
extern const double seconds_per_tic;  // 1/128 s
