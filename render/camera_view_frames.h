// The two views that end in the cameras of this folder: view 4, the race
// seen from a trackside camera, the free camera or the keyframe camera; and
// view 0, the rider's own eyes on his body. Each builds its camera, sets
// the listener's velocity for the engine sounds and draws the scene.
#pragma once

#include <ode/ode.h>

#include "core/memory.h"
#include "race/race_reset.h"   // the free camera
#include "render/camera_views.h"
#include "track/cameras.h"

extern int           keyframe_camera_on;    // the console's "togglekeycam" switch
extern int           chosen_track_camera;   // NO_CAMERA for the free camera
extern steady_camera_state   first_person_steadying;   // kept for the whole run

struct running_order_entry;

static const int TICKER_ROWS = 40;           // text rows of the ticker's and the lap board's layouts
static const float TICKER_CELL_WIDTH = 21.5f;
static const int NO_GAP = -1;

// Over a trackside view: the running order scrolling by and the leader's lap.
void render_track_camera_view(void);
// Laps the leader has done after passing gates of a race whose first lap
// has first_lap gates and every later lap normal_lap.
int  get_leader_laps_done(int gates, int first_lap, int normal_lap);
// Tics entry is behind first at the last gate both passed, or NO_GAP when
// that is not known or entry is not behind.
int  get_ticker_gap_tics(const running_order_entry* entry, const running_order_entry* first);
// The entries of the ranking the ticker shows, as indices into entries, in
// order; their count. A client watching a server's race (no grid place of
// its own) leaves out the riders of its own control.
int  list_ticker_entries(const running_order_entry* entries, int count, int* shown);
void draw_running_order_ticker(void);
void draw_lap_board(void);
// The name of the rider the automatic camera follows, in white, centred in
// the second-to-last of NAME_ROWS overlay rows.
static const int NAME_ROWS = 30;
void draw_viewed_rider_name(const char* name);
// inside_slot is the rider the eyes belong to, left out of the drawing as
// the first-person settings say; view holds the player's eye height,
// gimbal, angle and field of view.
void render_body_camera_view(dBodyID body, const first_person_settings* view, int inside_slot);
