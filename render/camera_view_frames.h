// The two views that end in the cameras of this folder: view 4, the race
// seen from a trackside camera, the free camera or the keyframe camera; and
// view 0, the rider's own eyes on his body. Each builds its camera, sets
// the listener's velocity for the engine sounds and draws the scene.
#pragma once

#include <ode/ode.h>

#include "core/memory.h"
#include "render/camera_views.h"
#include "track/cameras.h"

extern vector        camera_keys;           // camera_key records in tic order
extern int           keyframe_camera_on;    // the console's "togglekeycam" switch
extern int           chosen_track_camera;   // NO_CAMERA for the free camera
extern track_camera  free_camera;           // all 0 with a field of view of 90 at start
extern first_person_settings first_person_view;   // the first-person settings, as configured
extern steady_camera_state   first_person_steadying;   // kept for the whole run

void render_track_camera_view(void);
// inside_slot is the rider the eyes belong to, left out of the drawing as
// the first-person settings say.
void render_body_camera_view(dBodyID body, int inside_slot);
