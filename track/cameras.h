// The trackside cameras of a track folder, one setting per line:
//   fov <degrees>          field of view of the next camera (its absolute value)
//   autofovsize <ft>       auto field-of-view size of the next camera
//   gate <g> <g> ...       gates 0..255 that show the next camera
//   addcamera <x> <y> <z>  adds the camera, y a height above the terrain
// Any other line is ignored.
#pragma once

static const int GATE_CAMERAS = 256;   // gates 0..255 may name a camera
static const int NO_CAMERA = -1;

// One element of the track's `track_cameras` list.
struct track_camera {
    float x;
    float y;                     // world ft: terrain height at (x, z) + the height given
    float z;
    float orientation[4];        // of the look camera, yaw and pitch first; 0 from the file
    float field_of_view;         // degrees; 90 by default
    float auto_field_of_view;    // ft; when positive the view widens to 2 atan(size / distance)
};
static_assert(sizeof(track_camera) == 36, "a track camera is nine floats");

void read_cameras(const char* name);   // a data name; a missing file leaves no cameras
