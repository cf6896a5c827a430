// The sample data set for tests: made once per build, by the build itself,
// with the release-speed make_sample_data (the generator rides every track
// to learn its lines, which takes the sanitized one minutes). A test copies
// what it reads of it into its own folder: every file the tracks share (the
// bikes, riders, fonts, sky, sounds and series) and only the tracks it
// races on or looks at. So each test gets exactly what make_sample_data
// writes, works on its own copy, and cannot change what the others read.
#pragma once

#include "tools/sample_data/sample_data.h"

#include <string>
#include <vector>

// Track folders of the set to copy; every one, for a test that reads them all.
typedef std::vector<std::string> sample_track_list;
const sample_track_list EVERY_SAMPLE_TRACK(SAMPLE_TRACK_FOLDERS, SAMPLE_TRACK_FOLDERS + SAMPLE_TRACK_COUNT);

// The build's set, a folder path ending in "/"; "" in a build without one.
const char* get_sample_set_folder(void);
// The set's shared files and the named tracks copied into folder (made when
// missing), and the data folders forgotten, as after make_sample_data. 1
// when all of it is there; 0 with a line on stderr when the build has no
// set, a track is not one of the set's or a copy fails.
int copy_sample_data(const char* folder, const sample_track_list& tracks = {SAMPLE_TRACK_FOLDER});
