// The cameras that move on their own or at the player's hand: the chase
// camera of view 3, which hangs behind the viewed bike at a point on its
// frame, and the look camera of view 4, which a trackside or the free camera
// becomes when it turns (by hand or by itself) toward the viewed bike. The
// free camera also flies. All of them stay above the ground by the average
// ground height under them (track/terrain.h).
#pragma once

#include <ode/ode.h>

#include "render/camera_views.h"
#include "track/cameras.h"

static const float CHASE_GROUND_RADIUS = 10.0f;     // ft of ground averaged under the chase and free cameras
static const float CHASE_GROUND_CLEARANCE = 5.0f;   // ft the chase camera keeps above that average
static const float FREE_GROUND_CLEARANCE = 2.0f;    // ft the free camera keeps above it
static const float CHASE_BLEND_SPEED = 10.0f;       // ft/s: below it the chase camera follows the heading
static const float CHASE_TRAVEL_SPEED = 30.0f;      // ft/s: from it on the camera follows the travel alone
static const float FREE_FLIGHT_ACCELERATION = 80.0f;   // ft/s^2 with throttle or brake held
static const float FREE_FLIGHT_DRAG = 60.0f;           // ft/s^2 toward standing still
static const float FREE_FLIGHT_TOP_SPEED = 100.0f;     // ft/s either way

// The look camera's angles and rates in a track_camera's orientation.
enum look_camera_angle { LOOK_YAW, LOOK_PITCH, LOOK_YAW_RATE, LOOK_PITCH_RATE };

// How the chase camera hangs: a point on the frame body (body ft), and
// either behind the bike as it rides (follow) or on an orbit around it.
struct chase_camera_setup {
    float centre[3];       // body ft, --chase-center
    int   follow;          // 1: behind the bike (the own rider); 0: the orbit below
    int   rigid;           // follow only: 1 keeps the bike's heading at any speed
    float distance;        // ft from the centre
    float height;          // ft above the centre at least
    float orbit_angle;     // rad, orbit only: the camera lies along (sin a, 0, cos a)
    float field_of_view;   // degrees
};

// Where the chase camera is for the frame body: at distance behind the
// centre (along the heading, the travel or the orbit), at least height
// above the centre and CHASE_GROUND_CLEARANCE above the ground, looking at
// the centre with the world's up kept up.
void compute_chase_camera(dBodyID frame, const chase_camera_setup* setup, camera_pose* out);
// The chase view: the scene from that camera with no rider hidden; the
// listener then moves with the frame (for the engines' Doppler).
void render_chase_camera_view(dBodyID frame, const chase_camera_setup* setup);

// What the look camera turns toward and how it is driven this tic.
struct look_camera_input {
    float steer;            // -1..1: the yaw rate by hand
    float shift;            // -1..1: the pitch rate by hand
    int   automatic;        // 1: it turns and zooms by itself toward the target
    int   cut;              // automatic only: the camera has just been switched to; no slewing
    float target[3];        // world ft
    float velocity[3];      // ft/s of the target
};

// One tic of a look camera: the wanted yaw and pitch rates (by hand, or
// aimed at the target and following its motion), the rates slewed toward
// them at most pi rad/s^2, the angles moved by them (the yaw wrapped into
// -pi..pi, the pitch held within +-pi/2); automatically, with an auto
// field-of-view size, the view widens and narrows to keep the target's size.
void update_look_camera(track_camera* camera, const look_camera_input* input);

// One tic of the free camera's flight: throttle and front brake (held
// above half) speed it forward and back along its view, it slows by
// itself, and while it moves it stays FREE_GROUND_CLEARANCE above the
// ground. speed is the flight speed (ft/s) it keeps between tics.
void fly_free_camera(track_camera* camera, float* speed, float throttle, float front_brake);
