// The track hash: a RIPEMD-160 digest of the files that decide how a track
// rides, compared with the race server's and written into track info files.
// Its inputs, in this order, each as the bytes a reader sees (a ".gz"
// variant gives its inflated bytes; a file that does not open gives none):
// "/terrain.hf", "/terrain.png", "/texturelist", "/tilemap", "/tileinfo",
// "/timing_gates", "/statues", then every distinct collision shape file of
// the statues (start gates included), in the order of first use. Lighting,
// flaggers, billboards, cameras, models, textures and "desc" are left out:
// they change how a track looks, not how it rides.
#pragma once

struct ripemd160_context;

static const int TRACK_HASH_BLOCK = 1024;   // bytes fed per read

void hash_track_file(ripemd160_context* context, const char* file);   // "@" + folder + file
void hash_data_file(ripemd160_context* context, const char* name);    // any data name
void hash_statue_shapes(ripemd160_context* context);                  // the distinct shape files, first use first
