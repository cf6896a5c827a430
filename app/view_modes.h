// The view modes: what the frame loop shows and where the controls go
// when they do not ride a bike. View 0 is the viewed rider's own eyes, 2
// the track editor, 3 the chase camera, 4 a trackside camera or the free
// camera, 5 the title screen.
//
// Every frame the view is settled before anything is drawn: a loaded track
// leaves the title; the own rider is seen only from his eyes, the chase
// camera or the editor (spy mode also lets the trackside cameras watch
// him); a view that follows nobody goes to the trackside cameras; no track
// shows the title. Tab steps 0 -> 3 (-> 2 first with --editor) -> 4 -> 0,
// and the digit keys choose the trackside camera.
//
// Watching someone else, the controls move the cameras: in view 3 steer
// turns the orbit round the bike, throttle and front brake bring it nearer
// and farther, the shift keys raise and lower it; in view 4 steer and the
// shift keys turn the camera by hand, sit/dab switches the automatic
// camera (which aims itself at the bike and cuts to the camera of each gate
// it passes), and throttle and front brake fly the free camera.
#pragma once

#include "app/control_input.h"
#include "render/view_cameras.h"

static const float ORBIT_START_DISTANCE = 10.0f;   // ft
static const float ORBIT_START_HEIGHT = 5.0f;      // ft
static const float ORBIT_MIN_DISTANCE = 0.25f;     // ft
static const float ORBIT_DISTANCE_STEP = 1.0f / 64.0f;   // ft per tic with throttle or brake held
static const int   ORBIT_STEPS_PER_TURN = 1024;          // tics of full steer for one turn round the bike

// The cameras' own state for the whole run; no race reset touches it.
struct view_camera_state {
    float orbit_angle;        // rad, -pi..pi: view 3 watching someone else
    float orbit_distance;     // ft
    float orbit_height;       // ft
    int   automatic_camera;   // view 4: 1 aims and switches the cameras by itself
    float previous_sit_dab;   // the sit/dab control of the tic before, for its rising edge
    float free_flight_speed;  // ft/s of the free camera along its view
};

extern view_camera_state view_cameras;

void reset_view_cameras(void);   // the start of the run

// The viewed slot is under local control and not watched by spy mode from
// the trackside cameras. Worked out once per frame into shell.local_view.
int  is_local_view(void);
void settle_view_mode(void);
void change_view_by_tab(void);
// A digit key: 1..n (n the track's cameras) chooses that camera, any other
// digit the free camera.
void choose_track_camera(int digit);
// The tic's controls for the cameras of views 3 and 4, while the local-view
// flag is clear.
void apply_camera_controls(const control_input* controls);
// Previous (-1) or Next (+1) Bike: the viewed slot moves along the running
// order, held to its ends, from the viewed rider's entry (or the end when he
// is not in it); only while watching someone else, watching a server race
// without a place in it, or in spy mode.
void move_viewed_rider(int step);

// The trackside camera the automatic camera wants for a rider who has
// passed gates: the camera of the gate at that place of the laps, NO_CAMERA
// when it has none or the track has no normal lap.
int  get_gate_camera_for(int gates_passed);

// View 3's camera: behind the bike from the chase settings while the own
// rider is viewed, else on the orbit.
void get_chase_camera_setup(chase_camera_setup* setup);
// View 3's drawing.
void draw_chase_view(void);
