// The sample data set for tests: made once per build, by the build itself,
// with the release-speed make_sample_data (the generator rides every track
// to learn its lines, which takes the sanitized one minutes), and copied
// into each test's folder, so that every test gets exactly what
// make_sample_data writes and no test can change what the others read.
#pragma once

// The build's set, a folder path ending in "/"; "" in a build without one.
const char* get_sample_set_folder(void);
// The set copied into folder (made when missing) and the data folders
// forgotten, as after make_sample_data. 1 when the set is there whole; 0
// with a line on stderr when the build has no set.
int copy_sample_data(const char* folder);
