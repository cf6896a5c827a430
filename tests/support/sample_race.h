// Races on the generated sample track through the game's own race reset and
// world tic: the real track loader, terrain contact, tyres and robots, no
// window of the game's own (a GL test window holds the textures). The
// sample data is made once per test program and shared; every open gets a
// fresh per-user folder for what the race writes (results, demos).
#pragma once

#include <string>

// Data folders (the sample data as the program folder), file index and
// physics world; 1 when ready, 0 when the data could not be made.
int  open_sample_track(const std::string& name);
// reset_race on the sample track: robots in slots 0 .. robots - 1 (none:
// every slot empty, for a demo to fill), the race of laps at the skill.
void start_sample_race(int robots, int laps, int record, int play, int skill);
// Every rider, the track, its script and the physics world freed.
void close_sample_track(void);
std::string get_sample_home(void);   // the per-user folder of the last open, ends in "/"
