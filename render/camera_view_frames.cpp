#include "render/camera_view_frames.h"

#include "app/globals.h"
#include "race/race_state.h"
#include "render/engine_sound.h"
#include "render/scene.h"
#include "track/track.h"

vector        camera_keys = {nullptr, 0, 0, (int)sizeof(camera_key)};
int           keyframe_camera_on;
int           chosen_track_camera = NO_CAMERA;
track_camera  free_camera = {0, 0, 0, {0, 0, 0, 0}, 90.0f, 0};
first_person_settings first_person_view = {0.0f, 0.0f, 0.0f, 110.0f};
steady_camera_state   first_person_steadying;

void render_track_camera_view(void) {
    camera_pose pose;
    if (keyframe_camera_on && camera_keys.count > 0) {
        // The listener keeps the velocity it had: the flight is a replay aid.
        compute_keyframe_camera((const camera_key*)camera_keys.items, camera_keys.count, race_state.current_tic,
                                &pose);
        render_scene(pose.position, pose.rotation, pose.field_of_view, -1);
        return;
    }
    const track_camera* camera = get_view_camera((const track_camera*)track.track_cameras.items,
                                                 track.track_cameras.count, chosen_track_camera, &free_camera);
    compute_track_camera(camera, &pose);
    for (float& v : listener.velocity) v = 0.0f;
    render_scene(pose.position, pose.rotation, pose.field_of_view, -1);
}

void render_body_camera_view(dBodyID body, int inside_slot) {
    if (!body)
        return;
    camera_pose pose;
    double now = race_state.current_tic * seconds_per_tic;
    compute_body_camera(body, &first_person_view, now, &first_person_steadying, &pose);
    const dReal* v = dBodyGetLinearVel(body);
    for (int c = 0; c < 3; c++) listener.velocity[c] = (float)v[c];
    render_scene(pose.position, pose.rotation, pose.field_of_view, inside_slot);
}
