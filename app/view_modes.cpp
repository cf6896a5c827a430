/*
 * Settles which view is shown and turns a tic's controls into camera movement. The mode, the
 * viewed slot and the chosen track camera are shared globals that these functions change in place.
 * settle_view_mode corrects a mode that no longer fits the track or the viewed slot, so the Tab
 * and bike steps need not check for that themselves. Camera movement collects in view_cameras,
 * which get_chase_camera_setup reads back for drawing. reset_view_cameras has to run before the
 * orbit is used, since a zeroed state puts the orbit at distance 0.
 */
#include "app/view_modes.h"

#include "app/editor_view.h"
#include "app/settings.h"
#include "app/shell.h"
#include "core/math_helpers.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "race/gate_progress.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/server_race.h"
#include "render/camera_view_frames.h"
#include "render/view_cameras.h"
#include "sim/drivetrain.h"
#include "sim/rider_slot.h"
#include "track/timing_gates.h"
#include "track/track.h"

#include <math.h>
#include <ode/ode.h>

view_camera_state view_cameras;


void reset_view_cameras(void) {
    view_cameras = {};
    view_cameras.orbit_distance = ORBIT_START_DISTANCE;
    view_cameras.orbit_height = ORBIT_START_HEIGHT;
    chosen_track_camera = NO_CAMERA;
}

static int is_track_loaded(void) {
    return track.track_folder != nullptr;
}

// The range test comes first, so a viewed_slot outside the table is never used as an index.
static int is_viewed_kind(int kind) {
    return viewed_slot >= 0 && viewed_slot < RIDER_SLOT_COUNT && rider_slot_kinds[viewed_slot] == kind;
}

int is_local_view(void) {
    return is_viewed_kind(LOCAL_RIDER) && !(settings.spy && shell.view_mode == CAMERA_VIEW);
}

// The order matters, as later rules override earlier ones. With a track loaded and an empty viewed
// slot, the title becomes the rider view and then the camera view.
void settle_view_mode(void) {
    int& view = shell.view_mode;
    if (view == EDITOR_VIEW && !is_editor_view_allowed())
        view = RIDER_VIEW;
    if (view == EDITOR_VIEW)
        return;   // the map needs no rider to look at
    if (is_track_loaded() && view == TITLE_VIEW)
        view = RIDER_VIEW;
    if (is_local_view() && view != RIDER_VIEW && view != CHASE_VIEW)
        view = RIDER_VIEW;
    if (!get_rider_slot(viewed_slot))
        view = CAMERA_VIEW;
    // Comes last so that a missing track wins over every rule but the editor's, which has already
    // returned.
    if (!is_track_loaded())
        view = TITLE_VIEW;
}

void change_view_by_tab(void) {
    int& view = shell.view_mode;
    switch (view) {
    case RIDER_VIEW: view = is_editor_view_allowed() ? EDITOR_VIEW : CHASE_VIEW; break;
    case EDITOR_VIEW:
        switch_editor_view();   // the ground brought up to date, buried bikes lifted
        view = CHASE_VIEW;
        break;
    // For the own rider without spy mode, settle_view_mode turns this camera view into the rider
    // view, so Tab seems to go straight from chase to rider.
    case CHASE_VIEW: view = CAMERA_VIEW; break;
    case TITLE_VIEW: break;
    default: view = RIDER_VIEW; break;
    }
}

void choose_track_camera(int digit) {
    chosen_track_camera = digit >= 1 && digit <= track.track_cameras.count ? digit - 1 : NO_CAMERA;
}

int get_gate_camera_for(int gates) {
    const int first = track.first_lap_length, normal = track.normal_lap_length;
    // A normal lap of 0 would make the remainder below divide by zero.
    if (normal <= 0 || gates < 0) return NO_CAMERA;
    // The first lap's gates are followed by one normal lap that repeats. With first 12 and normal
    // 10, 25 gates passed give 12 + 13 % 10 = 15.
    const int place = gates < first ? gates : first + (gates - first) % normal;
    if (place >= LAP_ENTRIES) return NO_CAMERA;
    int gate = track.lap_gates[place];
    // An entry can have NO_SECTION_END added to its gate number; taking it off leaves the index
    // for gate_cameras.
    if (gate >= NO_SECTION_END) gate -= NO_SECTION_END;
    if (gate < 0 || gate >= GATE_CAMERAS) return NO_CAMERA;
    const int camera = track.gate_cameras[gate];
    return camera >= 0 && camera < track.track_cameras.count ? camera : NO_CAMERA;
}

// View 3 watching someone else: an orbit round his bike.
static void move_orbit(const control_input* c) {
    view_camera_state& v = view_cameras;
    v.orbit_angle = wrap_angle(v.orbit_angle + c->values[STEER_VALUE] * 2.0f * PI_F / ORBIT_STEPS_PER_TURN);
    // Only the approach is limited. From 10 ft down to 0.25 ft takes 9.75 * 64 = 624 tics.
    if (c->values[THROTTLE_VALUE] > 0.5f)
        v.orbit_distance = fmaxf(v.orbit_distance - ORBIT_DISTANCE_STEP, ORBIT_MIN_DISTANCE);
    if (c->values[FRONT_BRAKE_VALUE] > 0.5f)
        v.orbit_distance += ORBIT_DISTANCE_STEP;
    v.orbit_height += c->values[SHIFT_VALUE] * (float)seconds_per_tic;
}

// View 4: the chosen camera turns toward the viewed bike, by hand or by
// itself, and the free camera flies.
static void move_look_cameras(const control_input* c) {
    view_camera_state& v = view_cameras;
    const float sit_dab = c->values[SIT_DAB_VALUE];
    // Only the crossing of 0.5 counts, so holding the control switches once and not on every tic.
    if (sit_dab >= 0.5f && v.previous_sit_dab < 0.5f)
        v.automatic_camera = !v.automatic_camera;
    v.previous_sit_dab = sit_dab;

    rider_slot* viewed = get_rider_slot(viewed_slot);
    int cut = 0;
    if (v.automatic_camera && viewed) {
        const int camera = get_gate_camera_for(get_gates_passed(viewed));
        // Cuts happen only between track cameras: while the free camera is chosen, automatic mode
        // aims it but never replaces it.
        if (camera != NO_CAMERA && chosen_track_camera != NO_CAMERA && camera != chosen_track_camera) {
            chosen_track_camera = camera;
            cut = 1;
        }
    }

    const int count = track.track_cameras.count;
    // Checked against the present count, so an index the track does not have falls back to the
    // free camera.
    const int on_track_camera = chosen_track_camera >= 0 && chosen_track_camera < count;
    track_camera* camera =
        on_track_camera ? (track_camera*)get_vector_item(&track.track_cameras, chosen_track_camera) : &free_camera;
    look_camera_input look = {c->values[STEER_VALUE], c->values[SHIFT_VALUE], v.automatic_camera && viewed,
                              on_track_camera && cut, {camera->x, camera->y, camera->z}, {0, 0, 0}};
    // Without a viewed rider the target stays at zero, and the automatic flag in look is then off
    // as well.
    if (viewed) {
        dBodyID frame = viewed->bodies[FRAME_BODY];
        const dReal* p = dBodyGetPosition(frame);
        const dReal* u = dBodyGetLinearVel(frame);
        for (int i = 0; i < 3; i++) {
            look.target[i] = (float)p[i];
            // A paused bike stands still though its body still holds a velocity, so zero is passed
            // on.
            look.velocity[i] = shell.paused ? 0.0f : (float)u[i];
        }
    }
    update_look_camera(camera, &look);

    // Runs whichever camera is chosen, so throttle and front brake also move the free camera while
    // a track camera is shown.
    fly_free_camera(&free_camera, &v.free_flight_speed, c->values[THROTTLE_VALUE], c->values[FRONT_BRAKE_VALUE]);
    free_camera.field_of_view = (float)settings.fov.value;
}

void apply_camera_controls(const control_input* controls) {
    if (shell.view_mode == CHASE_VIEW)
        move_orbit(controls);
    else if (shell.view_mode == CAMERA_VIEW)
        move_look_cameras(controls);
}

void move_viewed_rider(int step) {
    const int watching_server_race = server_socket >= 0 && own_race_slot == NO_SLOT;
    if (shell.local_view && !watching_server_race && !settings.spy)
        return;
    // With an empty order the clamp below could give index -1.
    if (running_count <= 0)
        return;
    // Starts one past the last entry for a slot that is not found. With 5 running, -1 gives 4, and
    // +1 gives 6, held to 4.
    int at = running_count;
    for (int i = 0; i < running_count; i++)
        if (running_order[i].slot == viewed_slot)
            at = i;
    at += step;
    at = at < 0 ? 0 : at >= running_count ? running_count - 1 : at;
    viewed_slot = running_order[at].slot;
}

void get_chase_camera_setup(chase_camera_setup* setup) {
    const view_camera_state& v = view_cameras;
    *setup = {};
    for (int i = 0; i < 3; i++)
        setup->centre[i] = options.chase_centre[i];
    // Uses the flag stored for the frame and not a fresh is_local_view call; it also picks the
    // source of distance and height.
    setup->follow = shell.local_view;
    setup->rigid = settings.rigid_camera.selected == 1;
    setup->distance = setup->follow ? (float)settings.third_person_distance.value : v.orbit_distance;
    setup->height = setup->follow ? (float)settings.third_person_height.value : v.orbit_height;
    setup->orbit_angle = v.orbit_angle;
    setup->field_of_view = (float)settings.fov.value;
}

void draw_chase_view(void) {
    rider_slot* viewed = get_rider_slot(viewed_slot);
    if (!viewed)
        return;
    chase_camera_setup setup;
    get_chase_camera_setup(&setup);
    render_chase_camera_view(viewed->bodies[FRAME_BODY], &setup);
}
