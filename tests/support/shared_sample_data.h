// The sample data set for tests, made once per build of a test program and
// copied into each test's folder. The generator rides every track to learn
// its lines, which takes it a while under the sanitizers, and for the same
// program it makes the same bytes every time, so every test still gets
// exactly what make_sample_data writes.
#pragma once

// As make_sample_data: the set written into folder (made when missing) and
// the data folders forgotten. 1 when the set is there whole.
int copy_sample_data(const char* folder);
