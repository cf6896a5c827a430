// One 3D view of the race for a camera: sky, terrain, bikes, statues,
// billboards and particles, ghosts, debug lines, 3D labels and lens flares,
// always in that order. Every camera ends in render_scene.
#pragma once

#include "core/setting_rows.h"

static const int SCENE_RIDER_SLOTS = 160;
static constexpr float DEFAULT_GHOST_FADE_DISTANCE = 10.0f;   // ft

// What the last scene drew: written by render_scene and its stages only,
// read by the render-statistics overlay; zeroed at the start of every scene.
struct render_statistics_record {
    int ground_polygons;    // fan vertices of the terrain
    int model_polygons;     // triangles of every model drawn
    int billboards_drawn;
    int decals_drawn;       // tile squares and decals composed into the ground textures
    int texture_changes;    // one per texture bind of the billboard and statue stages
    int shader_changes;
    int riders_drawn;       // bikes sent to be drawn, ghosts included
};

// How each rider slot is drawn this frame: its fade (1 = opaque, drawn
// with the bikes; below 1 drawn with the ghosts), its draw mode (0, or for
// the rider the camera rides on 1 to hide him and 2 to show him) and
// whether he is hidden altogether.
struct rider_draw_plan {
    float         fade[SCENE_RIDER_SLOTS];
    int           mode[SCENE_RIDER_SLOTS];
    unsigned char hidden[SCENE_RIDER_SLOTS];
    unsigned char outside[SCENE_RIDER_SLOTS];   // 1: wholly outside the camera's view, nothing of him shows
};

// The camera's view as render_scene projects it: what lies wholly outside
// its six planes leaves no pixel, so it is not sent to be drawn at all.
struct view_volume {
    float position[3];     // ft, the eye
    float rotation[9];     // row-major; columns right, up and back
    float half_width;      // tangent of half the horizontal angle
    float half_height;     // tangent of half the vertical angle
    float near_plane;      // ft
    float far_plane;       // ft
};

// Farther than any part of a bike or its rider reaches past the box of the
// slot's body centres, in any pose: a crashed rider's limbs, the helmet and
// the skinned legs reaching for the ground included. The sample riders need
// about a foot.
static constexpr float RIDER_VIEW_MARGIN = 4.0f;   // ft

// The two settings are declared as rows in render_settings.cpp.
extern render_statistics_record render_statistics;
extern setting_choice           hide_first_person_rider;   // "Hide 1st Person Rider": "No", "Yes"
extern float                    ghost_alpha;            // 1 except while a ghost rider is drawn
extern setting_slider           ghost_fade_distance;    // "Ghost Fade Distance", ft
extern double                   stutter_threshold;      // s; 0 = no stutter reports
extern double                   last_checkpoint_time;   // s of the previous stage checkpoint, shared with the frame loop

// The camera: position in world ft and rotation row-major, its columns the
// right, up and back axes; it looks along the negated back axis. The inside
// slot is the rider the camera rides on, or -1.
void render_scene(const float camera_position[3], const float camera_rotation[9], float field_of_view,
                  int inside_slot);

// Told of every stage of the frame as it ends, with its wall seconds since
// the previous checkpoint; none by default. Benchmarks set it to see where a
// frame goes.
struct stage_timing_hooks {
    void (*end_stage)(const char* stage, double seconds);
};
extern stage_timing_hooks stage_timing;

// The stage that has just ended, timed against the previous checkpoint when
// stutter reports are on: "Stutter in <stage> - <seconds> seconds".
void check_stage_time(const char* stage);
// Opacity of a ghost distance ft from the reference rider: 0 up to half the
// fade distance, 1 from the whole of it on.
float get_ghost_fade(float distance, float fade_distance);
// Offline, a demo or time-trial ghost fades by its distance from the lowest
// local rider; everyone else is drawn opaque unless hidden.
void plan_rider_drawing(int inside_slot, rider_draw_plan* plan);
// 1 only when no point of the sphere lies inside the view's planes.
int is_sphere_outside_view(const view_volume* view, const float centre[3], float radius);
// Marks each occupied slot whose bodies, each grown by margin ft
// (RIDER_VIEW_MARGIN in the scene), lie wholly outside the view; the others
// are cleared.
void mark_riders_outside_view(const view_volume* view, float margin, rider_draw_plan* plan);
// The opaque bikes of the plan (fade 1) or, with ghosts, its faded ghosts
// (fade below 1, 0 included), each occupied slot that is neither hidden nor
// outside the view; a ghost
// is drawn with ghost_alpha at its fade, which only the lit pass takes.
void draw_planned_bikes(const rider_draw_plan* plan, const float camera_position[3], int ghosts);
// The sky box around the camera (rotation only in the modelview matrix).
void draw_sky(void);
// 1 (the default): the sky is drawn after the ground, only where the ground
// left the depth buffer clear, whenever that shows the same picture (every
// point of the ground lies nearer than the depth buffer's last step); 0:
// always first, under everything.
extern int sky_after_ground;
// Whether no point of the terrain can reach the depth buffer's farthest
// value from the eye: then the ground covers exactly the pixels whose depth
// it wrote below that value.
int is_ground_nearer_than_far_depth(const float eye[3], float near_plane, float far_plane, int depth_bits);
// The sun of the track's lighting as light 0, with its ambient and the global
// ambient, as the scene and the editor's map light their models.
void set_scene_lights(void);
