// The camera maths of the trackside, keyframe and first-person views: the
// rotation matrices built from angles and quaternions, the keyframe camera
// flown along a path of keys, and the first-person eye fixed to a body with
// its optional steadying against the body's pitching.
//
// Rotations are nine floats, row by row; their columns are the camera's
// right, up and back axes in world coordinates.
#pragma once

#include <ode/ode.h>

#include "core/memory.h"

struct track_camera;

// The result of any camera: where it is, how it is turned, how wide it sees.
struct camera_pose {
    float position[3];
    float rotation[9];
    float field_of_view;   // degrees
};

// The camera the trackside view looks through: the track camera of index
// selected, or the free camera for -1 and for an index the track does not
// have (a choice kept from a track with more cameras).
const track_camera* get_view_camera(const track_camera* cameras, int count, int selected,
                                    const track_camera* free_camera);
// Where a trackside or free camera is and how it is turned (its yaw and pitch).
void compute_track_camera(const track_camera* camera, camera_pose* out);

// The keys of the keyframe camera, kept by the console. They come from
// files the player writes and edits, so every value is checked before it is
// played.
struct camera_key {
    float position[3];     // ft
    float rotation[4];     // quaternion x, y, z, w
    float field_of_view;   // degrees
    int   tic;             // race tic
};

extern vector camera_keys;   // camera_key records in tic order; created on first use

static const float KEY_MIN_FIELD_OF_VIEW = 10.0f;    // the range of the "Field Of View" setting
static const float KEY_MAX_FIELD_OF_VIEW = 170.0f;
static const float KEY_MAX_COORDINATE = 1.0e6f;      // ft; farther positions are not of any track

// pitch and heading in radians: heading 0 looks along +z, a positive pitch up.
void set_camera_from_angles(float matrix[9], float pitch, float heading);
// The rotation of the unit quaternion (w, x, y, z), row by row.
void set_matrix_from_quaternion(float matrix[9], float w, float x, float y, float z);

// 1 when the key can be played as it is: finite values, a position within
// KEY_MAX_COORDINATE, a quaternion of non-zero length and a field of view
// in the setting's range.
int  is_valid_camera_key(const camera_key* key);
// Brings a key into that shape: a non-finite or far position becomes the
// origin, a null or non-finite quaternion the identity, a non-finite field
// of view 90 degrees, any other one clamped to the range. 1 when it changed.
int  repair_camera_key(camera_key* key);

// The keyframe camera at race tic `tic` over count keys in tic order; with
// no keys it sits at the origin. Keys that are not valid are played as
// repair_camera_key leaves them.
void compute_keyframe_camera(const camera_key* keys, int count, int tic, camera_pose* out);

// What the first-person view keeps between frames: the back axis last shown
// and the race time of that frame. Zero to start.
struct steady_camera_state {
    float back[3];
    double time;   // s
};

// The first-person settings as the configuration holds them.
struct first_person_settings {
    float height;   // 0..1, from the hips' height to the shoulders'
    float gimbal;   // 0..100; above 0.5 the view is steadied, more the higher
    float angle;    // degrees, 0..40, tilts the view down
    float field_of_view;   // degrees
};

// The eye and axes of the first-person view from body at race time now
// (s). Updates state when steadying is on; with options.print_orientation
// the axes go to standard output.
void compute_body_camera(dBodyID body, const first_person_settings* settings, double now,
                         steady_camera_state* state, camera_pose* out);
