// The track's statues (its placed models) in the scene: a lit pass and an
// additive reflection pass; distant statues that face the camera are turned
// toward it, and at low model detail far statues are left out.
#pragma once

struct statue;

static const int DEFAULT_MODEL_DETAIL = 50;

extern int model_detail;   // "Model Geometric Detail", 0..100

void draw_track_objects(const float camera_position[3]);
void draw_track_object(statue* s, const float camera_position[3], int reflection_pass);

// 1 when a statue this far (ft) from the camera is drawn at the given detail.
int is_statue_in_range(float distance, int detail);
// Turns a facing statue toward the camera when it is far enough for its
// facing distance; 1 when it turned. The turn stays in the statue.
int face_statue_to_camera(statue* s, const float camera_position[3], float distance);
