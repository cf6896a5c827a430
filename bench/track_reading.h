// The least a track load could cost, for the load benchmarks to be held
// to: every file of the track's folder read into memory and its pictures
// inflated. Uses no benchmark library, so that the game's own benchmark
// program shares it.
#pragma once

#include <string>

// The large track the load benchmarks make beside the sample track: the
// same generator with a 2049 x 2049 terrain.
static const char LARGE_TRACK_FOLDER[] = "bench2049";
static const int  LARGE_TRACK_DEPTH = 10;

// Every file of the folder into memory, the pictures inflated to their
// pixels; the bytes seen, so that nothing is left out. The robots' lines
// lie in the folder but are read by the race, not the load.
long read_and_inflate(const std::string& folder);
