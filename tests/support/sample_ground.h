// The ground of the generated sample track in the one terrain record, for
// tests that ride whole bikes through the real terrain contact and tyre code:
// its heights, its ground materials from its tileinfo (friction and
// rolling resistance) and its tile map, read by the terrain readers that need
// no GL context. Only the track folder and the collision shapes are copied
// from the build's sample data set into the given data folder, so that
// bikes built there have their part shapes but no part models or skins
// (those would need a GL context).
#pragma once

#include <string>

// Into data folder `program` (ends in "/"), then the ground loaded; 1 on success.
int load_sample_ground(const std::string& program);
// The same for any track folder of the sample data.
int load_sample_track_ground(const std::string& program, const char* track_folder);
// Every height of the loaded ground set to one level, the materials and the
// tile map as they are. Past the border the ground continues the border
// heights outward, so levelled ground is level everywhere.
void level_sample_ground(float height);
void free_sample_ground(void);   // back to the unloaded terrain record
