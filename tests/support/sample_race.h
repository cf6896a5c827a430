// A race of robots on the generated sample track, run without a window: the
// data made by the sample-data generator into a scratch folder, the real
// race reset, terrain contacts, tyres and robots. Shared by the race tests
// and the benchmarks, so it uses no test framework.
#pragma once

#include "tests/support/shared_sample_data.h"

// Makes the sample data below root (a folder path ending in "/"), with the
// tracks named, and points the data folders at it; settings at their
// built-in values, file index and track list built. 1 when the data could
// be made.
int prepare_sample_race_data(const char* root, const sample_track_list& tracks = {SAMPLE_TRACK_FOLDER});

// Builds the physics world and a race of robots robots (1..160) on the
// sample track; seed stands for the clock of the race before, which draws
// the start tic and the roster. The gate drops start_delay tics after the
// reset, so a race need not wait out the grid. 1 when every robot rides.
int start_sample_race(int robots, int seed, int start_delay);
// The same on any track of the data.
int start_track_race(const char* track_folder, int robots, int seed, int start_delay);

// The race reset on the sample track (prepared, physics world built): robots
// robots in the first slots, none leaving every slot to a demo's riders;
// record: record the race into the default demo; play: play it back.
void reset_sample_race(int robots, int record, int play);
// The same on any track of the data, a race of laps laps with its robots on
// the lines of skill 0..2, standing from grid slot first_slot on.
void reset_track_race(const char* track_folder, int robots, int laps, int skill, int record, int play,
                      int first_slot = 0);

// Ends any demo recording or playback; frees the riders, the track and the
// physics world.
void stop_sample_race(void);
// The same after a race that was drawn, also leaving no roost, model,
// texture or modelview turn of its scenes to the scenes of later tests.
void stop_drawn_sample_race(void);

// Runs tics world tics.
void run_sample_race(int tics);
