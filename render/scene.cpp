/*
 * Draws one complete frame for a camera with fixed-function OpenGL calls. render_scene drives it:
 * it resets the counters, hands the camera to the terrain and the sound listener, then runs the
 * drawing stages and times each against the previous one through check_stage_time. The stages
 * depend on the matrix, depth function and alpha test left by the step before, so their order
 * matters. Riders are planned once into rider_plan, which the opaque pass and the later ghost pass
 * both read.
 */
#include "render/scene.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>

#include "core/message_log.h"
#include "core/start_options.h"
#include "gfx/labels_3d.h"
#include "gfx/model_draw.h"
#include "gfx/shader_programs.h"
#include "gfx/textures.h"
#include "net/client_state.h"
#include "platform/korl_time.h"
#include "race/classification.h"
#include "race/line_library.h"
#include "race/race_state.h"
#include "race/track_script.h"
#include "render/bike_draw.h"
#include "render/billboards.h"
#include "render/engine_sound.h"
#include "render/flagger_animation.h"
#include "render/lens_flares.h"
#include "render/statues.h"
#include "render/view.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"
#include "track/ground_textures.h"
#include "track/lighting.h"
#include "track/terrain.h"
#include "track/terrain_lod.h"
#include "track/track.h"

render_statistics_record render_statistics;
float  ghost_alpha = 1.0f;
double stutter_threshold = 0.0;
double last_checkpoint_time = 0.0;
stage_timing_hooks stage_timing;
int sky_after_ground = 1;

namespace {

rider_draw_plan rider_plan;   // this frame's, kept so that nothing is allocated per frame

const int STUTTER_LINE_SIZE = 128;
// With this factor a line has opacity 0.6 at 20 ft (1 - 0.001 * 400) and reaches the floor of 1/16
// at about 31 ft.
const float LINE_FADE_PER_FT2 = 0.001f;
const float LINE_MIN_ALPHA = 1.0f / 16;
const float ALPHA_TEST_REFERENCE = 0.75f;
// Texture coordinates stay half a texel of a 64-texel face inside the edge,
// so the faces never sample their borders.
const float SKY_LOW = 1.0f / 128.0f;
const float SKY_HIGH = 127.0f / 128.0f;
// Listed in the same corner order as SKY_FACES, starting top-left, so the two tables must be
// changed together.
const float SKY_COORDINATES[4][2] = {{SKY_LOW, SKY_LOW}, {SKY_LOW, SKY_HIGH}, {SKY_HIGH, SKY_HIGH}, {SKY_HIGH, SKY_LOW}};
// Corners of the faces north, east, south, west and up as seen from inside:
// top-left, bottom-left, bottom-right, top-right.
const float SKY_FACES[5][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},   // north, z = -1
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},       // east, x = +1
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},       // south, z = +1
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},   // west, x = -1
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},       // up, y = +1
};

// The sum is kept in a double: 5 s and 250000 microseconds give 5.25, and the small differences
// between checkpoints survive even when the seconds are large.
double get_seconds(void) {
    int seconds = 0, microseconds = 0;
    korl_get_time(&seconds, &microseconds);
    return seconds + microseconds * 1e-6;
}

// Replaces the modelview matrix instead of multiplying it, so any translation is lost. The sky
// needs exactly that; whoever draws in world coordinates must translate by the negated camera
// position afterwards.
void load_camera_rotation(const float r[9]) {
    // The modelview matrix is the transpose of the row-major rotation; read
    // column by column, as OpenGL does, that is the rotation's own layout.
    const GLfloat m[16] = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1};
    glLoadMatrixf(m);
}


// The learned racing lines of the first lap, fading with the square of the
// distance so that the lines near the camera stand out.
void draw_learned_lines(const float camera[3]) {
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The lines are still tested against the depth buffer but do not write to it, so a faint line
    // cannot hide what is drawn after it.
    glDepthMask(GL_FALSE);
    // The smaller of the two counts, so that the loop never asks for a section beyond the
    // library's end or beyond the first lap.
    const int sections = track.first_lap_sections < get_library_section_count() ? track.first_lap_sections
                                                                                : get_library_section_count();
    for (int section = 0; section < sections; section++) {
        const learned_line* lines = get_library_section(section);
        if (!lines) continue;
        for (int k = 0; k < LINES_PER_SECTION; k++) {
            const path_point* points = get_line_points(&lines[k]);
            if (!points) continue;
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < lines[k].point_count; i++) {
                const float dx = points[i].x - camera[0], dy = points[i].y - camera[1], dz = points[i].z - camera[2];
                const float alpha = 1 - LINE_FADE_PER_FT2 * (dx * dx + dy * dy + dz * dz);
                // The floor keeps distant lines faintly visible: at 40 ft the formula gives 1 -
                // 1.6 = -0.6, which becomes 1/16.
                glColor4f(1, 1, 1, alpha < LINE_MIN_ALPHA ? LINE_MIN_ALPHA : alpha > 1 ? 1 : alpha);
                glVertex3f(points[i].x, points[i].y, points[i].z);
            }
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
}

void draw_3d_labels(const float camera_position[3], const float camera_rotation[9]) {
    if (count_labels_3d() == 0) return;
    // The sorted list read below is valid for this camera only after this call. It ends at the
    // first negative index, not at a count.
    sort_labels_3d(camera_position, camera_rotation);
    for (const int* i = get_sorted_labels_3d(); *i >= 0; i++) {
        const label_3d* label = get_label_3d(*i);
        if (label) draw_label_3d(label, camera_rotation, label->text);
    }
}

}   // namespace

// OpenGL transforms the light's position by the modelview matrix current at the call, so the
// camera rotation must already be loaded or the sun turns with the camera. The fourth component 0
// makes it a direction, which a translation does not affect.
void set_scene_lights(void) {
    const track_lighting& l = track.lighting;
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    const GLfloat global[4] = {l.global_ambient[0], l.global_ambient[1], l.global_ambient[2], 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    const GLfloat direction[4] = {l.sun_vector[0], l.sun_vector[1], l.sun_vector[2], 0};
    const GLfloat ambient[4] = {l.ambient[0], l.ambient[1], l.ambient[2], 1};
    const GLfloat sun[4] = {l.sun_color[0], l.sun_color[1], l.sun_color[2], 1};
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
}

// With no threshold and no hook it returns before reading the clock and leaves
// last_checkpoint_time as it was.
void check_stage_time(const char* stage) {
    if (stutter_threshold == 0 && !stage_timing.end_stage) return;
    const double now = get_seconds();
    const double seconds = now - last_checkpoint_time;
    // Zero means that there is no earlier checkpoint, so the first call only sets the starting
    // point and reports nothing.
    if (last_checkpoint_time > 0) {
        if (stage_timing.end_stage) stage_timing.end_stage(stage, seconds);
        if (stutter_threshold != 0 && seconds > stutter_threshold) {
            char line[STUTTER_LINE_SIZE];
            snprintf(line, sizeof line, "Stutter in %s - %f seconds", stage, seconds);
            log_message(line);
        }
    }
    // Stores the time read on entry, so whatever the hook and the log message take is counted in
    // the next stage.
    last_checkpoint_time = now;
}

// Rises linearly over the outer half of the fade distance. With a fade distance of 10, half is 5:
// a ghost at 5 ft gets 0, at 7.5 ft (7.5 - 5) / 5 = 0.5, and from 10 ft on 1.
float get_ghost_fade(float distance, float fade_distance) {
    const float half = fade_distance / 2;
    // A setting of 0 turns fading off and must not reach the division below; the negated
    // comparison also catches a NaN.
    if (!(half > 0)) return 1.0f;
    const float f = (distance - half) / half;
    return f < 0 ? 0.0f : f > 1 ? 1.0f : f;
}

void draw_planned_bikes(const rider_draw_plan* plan, const float camera_position[3], int ghosts) {
    for (int slot = 0; slot < SCENE_RIDER_SLOTS; slot++) {
        const rider_slot* rider = get_rider_slot(slot);
        if (!rider || plan->hidden[slot] || plan->outside[slot])
            continue;
        // A ghost faded right out is still drawn: its reflection layer is not faded.
        float fade = plan->fade[slot];
        // The two conditions are exact opposites, so each rider that passes the test above is
        // drawn in one of the two passes and never in both.
        if (ghosts ? !(fade < 1.0f) : fade < 1.0f)
            continue;
        // A global rather than an argument of draw_bike, so it has to be set before the call and
        // put back to 1 after the loop, or later drawing would inherit the last ghost's opacity.
        ghost_alpha = ghosts ? fade : 1.0f;
        render_statistics.riders_drawn++;
        draw_bike(rider, plan->mode[slot], camera_position);
    }
    ghost_alpha = 1.0f;
}

// Moves the centre into camera axes by taking the dot product of its offset with each column of
// the rotation, then tests it against the planes. A sphere just beyond a corner of the view can
// pass every single test and yield 0; the error is on the side of drawing too much.
int is_sphere_outside_view(const view_volume* view, const float centre[3], float radius) {
    const float* r = view->rotation;
    const float d[3] = {centre[0] - view->position[0], centre[1] - view->position[1], centre[2] - view->position[2]};
    const float x = r[0] * d[0] + r[3] * d[1] + r[6] * d[2];
    const float y = r[1] * d[0] + r[4] * d[1] + r[7] * d[2];
    // The third column points backwards, so the sign is turned to make distances in front of the
    // eye positive.
    const float ahead = -(r[2] * d[0] + r[5] * d[1] + r[8] * d[2]);
    if (ahead < view->near_plane - radius || ahead > view->far_plane + radius) return 1;
    // A side plane through the eye leans by the half angle's tangent t: the
    // distance past it is (|x| - t ahead) / sqrt(1 + t^2).
    const float w = view->half_width, h = view->half_height;
    // For w = 1, radius 1 and ahead 8, the limit is 1.41: x = 10 exceeds the plane by 2 and is
    // outside, x = 9 exceeds it by only 1 and may still show.
    if (fabsf(x) - w * ahead > radius * sqrtf(1 + w * w)) return 1;
    if (fabsf(y) - h * ahead > radius * sqrtf(1 + h * h)) return 1;
    return 0;
}

// Encloses the body centres in an axis-aligned box, and that box in a sphere, which it tests with
// is_sphere_outside_view. It writes only the outside flags, and must run after plan_rider_drawing,
// which clears them.
void mark_riders_outside_view(const view_volume* view, float margin, rider_draw_plan* plan) {
    for (int slot = 0; slot < SCENE_RIDER_SLOTS; slot++) {
        plan->outside[slot] = 0;
        const rider_slot* rider = get_rider_slot(slot);
        if (!rider) continue;
        float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
        int bodies = 0;
        for (int b = 0; b < RIDER_BODY_COUNT; b++) {
            if (!rider->bodies[b]) continue;
            const dReal* p = dBodyGetPosition(rider->bodies[b]);
            for (int i = 0; i < 3; i++) {
                const float v = (float)p[i];
                // The first body sets both limits whatever its position; comparing it with the
                // initial zeros would stretch the box to the world's origin.
                low[i] = bodies == 0 || v < low[i] ? v : low[i];
                high[i] = bodies == 0 || v > high[i] ? v : high[i];
            }
            bodies++;
        }
        // A rider without bodies has no box to test and keeps the flag 0, so he is not culled.
        if (!bodies) continue;
        const float centre[3] = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
        const float half[3] = {(high[0] - low[0]) / 2, (high[1] - low[1]) / 2, (high[2] - low[2]) / 2};
        // Half the box's diagonal plus the margin: half sides of 3, 4 and 0 ft with a margin of 4
        // ft give 5 + 4 = 9 ft.
        const float radius = sqrtf(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]) + margin;
        plan->outside[slot] = (unsigned char)is_sphere_outside_view(view, centre, radius);
    }
}

// Fills every entry of the plan, empty slots included, because the plan is reused from frame to
// frame and would otherwise keep old values.
void plan_rider_drawing(int inside_slot, rider_draw_plan* plan) {
    int reference = -1;
    // Stops at the first match, so the lowest local slot becomes the reference; if there is none
    // it stays -1 and no ghost fades.
    for (int slot = 0; slot < SCENE_RIDER_SLOTS && reference < 0; slot++)
        if (get_rider_slot(slot) && rider_slot_kinds[slot] == LOCAL_RIDER) reference = slot;
    const bool offline = server_socket < 0;
    for (int slot = 0; slot < SCENE_RIDER_SLOTS; slot++) {
        plan->fade[slot] = 1;
        // Other riders get mode 0. For the rider the camera sits on, choice 1 (\"Yes\") gives mode
        // 1 and choice 0 (\"No\") gives mode 2.
        plan->mode[slot] = slot == inside_slot ? (hide_first_person_rider.selected == 1 ? 1 : 2) : 0;
        plan->hidden[slot] = 0;
        plan->outside[slot] = 0;
        const rider_slot* rider = get_rider_slot(slot);
        if (!rider) continue;
        // The hidden test hangs on the else, so a ghost that fades by distance is not also checked
        // with rider_hidden.
        if (reference >= 0 && offline && rider_slot_kinds[slot] == HISTORY_RIDER) {
            const dReal* a = dBodyGetPosition(get_bike_body(get_rider_slot(reference)));
            const dReal* b = dBodyGetPosition(get_bike_body(rider));
            const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
            plan->fade[slot] = get_ghost_fade((float)sqrt(dx * dx + dy * dy + dz * dz), (float)ghost_fade_distance.value);
        } else if (rider_hidden(slot)) {
            plan->hidden[slot] = 1;
        }
    }
}

// Draws five faces of a cube reaching one unit from the eye; there is no face below. The caller
// must have loaded a modelview matrix without translation, or the eye would leave the centre of
// the cube.
void draw_sky(void) {
    // The cube is far closer than the scenery it stands behind, so its depth must not be written
    // or it would hide nearly everything drawn later.
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glColor4f(1, 1, 1, 1);
    for (int face = 0; face < 5; face++) {
        glBindTexture(GL_TEXTURE_2D, track.sky_textures[face]);
        glBegin(GL_QUADS);
        for (int corner = 0; corner < 4; corner++) {
            glTexCoord2fv(SKY_COORDINATES[corner]);
            glVertex3fv(SKY_FACES[face][corner]);
        }
        glEnd();
    }
    glDepthMask(GL_TRUE);
}

// Compares the farthest corner of the terrain's bounding box with the distance at which depth
// values come within four steps of 1. Missing heights, unusable planes or an odd depth size give
// 0, which makes render_scene draw the sky first.
int is_ground_nearer_than_far_depth(const float eye[3], float near_plane, float far_plane, int depth_bits) {
    const terrain* t = terrain_ptr;
    if (!t->heights || !(near_plane > 0) || !(far_plane > near_plane) || depth_bits < 8 || depth_bits > 32) return 0;
    // A point z ft ahead gets the depth f (z - n) / ((f - n) z); it stays
    // four steps of the buffer below 1 up to z = f n / (n + e (f - n)).
    const double e = ldexp(1.0, 2 - depth_bits), n = near_plane, f = far_plane;
    // With planes at 1 and 1001 ft, 24 bits give a reach of about 1000.8 ft, but 16 bits only
    // about 943 ft, because e grows from 2^-22 to 2^-14.
    const double reach = f * n / (n + e * (f - n));
    // The distance to the farthest corner of the terrain's box bounds how
    // far ahead any of it lies.
    double far2 = 0;
    // The three low bits of the number pick the far or near side in x, y and z: corner 5 is x =
    // extent, minimum height, z = extent.
    for (int corner = 0; corner < 8; corner++) {
        const double x = (corner & 1 ? t->extent : 0) - eye[0];
        const double y = (corner & 2 ? t->max_height : t->min_height) - eye[1];
        const double z = (corner & 4 ? t->extent : 0) - eye[2];
        far2 = fmax(far2, x * x + y * y + z * z);
    }
    return far2 < reach * reach;
}

namespace {

// The sky behind the ground just drawn: at the farthest depth, where the
// depth buffer still holds its clear value, fog and lighting off as when it
// is drawn first. Every other state the sky touches is put back as the
// ground left it.
void draw_sky_behind_ground(const float camera_position[3], const float camera_rotation[9], bool fog) {
    // The state is read back from OpenGL because the ground's drawing decides what it is at this
    // point; it is restored from these copies below.
    GLfloat colour[4], depth_range[2];
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glGetFloatv(GL_DEPTH_RANGE, depth_range);
    GLint environment = GL_MODULATE, bound = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    const GLboolean lighting = glIsEnabled(GL_LIGHTING), texturing = glIsEnabled(GL_TEXTURE_2D);
    GLint depth_function = GL_ALWAYS;
    glGetIntegerv(GL_DEPTH_FUNC, &depth_function);
    if (fog) glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    load_camera_rotation(camera_rotation);
    // Every sky fragment gets depth 1 whatever the cube's size, and GL_LEQUAL then passes only
    // where the buffer still holds 1, that is, where no ground was drawn.
    glDepthRange(1, 1);
    glDepthFunc(GL_LEQUAL);
    draw_sky();
    glDepthRange(depth_range[0], depth_range[1]);
    glDepthFunc((GLenum)depth_function);
    // Loading the rotation above dropped the translation; this restores the world-to-camera matrix
    // that the later stages draw with.
    glTranslatef(-camera_position[0], -camera_position[1], -camera_position[2]);
    if (lighting) glEnable(GL_LIGHTING);
    if (fog) glEnable(GL_FOG);
    if (!texturing) glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)bound);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, environment);
    glColor4fv(colour);
}

}   // namespace

// The camera is copied to the terrain and the listener before the frame handler and the ground
// textures run, so both work with this frame's view. The matrix is then built in two steps,
// rotation first and translation after the early sky, and reset to identity before the lens
// flares.
void render_scene(const float camera_position[3], const float camera_rotation[9], float field_of_view,
                  int inside_slot) {
    render_statistics = render_statistics_record{};
    // The switch count runs on over all scenes, so the start value is kept and subtracted at the
    // end.
    const int first_shader_switch = shader_programs.switch_count;
    drawn_model_vertices = 0;
    drawn_model_triangles = 0;
    terrain_ptr->ground_polygons = 0;
    update_flaggers();
    update_animated_textures(race_state.current_tic);

    for (int i = 0; i < 3; i++) eye_position[i] = camera_position[i];
    for (int i = 0; i < 9; i++) listener.rotation[i] = camera_rotation[i];
    for (int i = 0; i < 3; i++) {
        terrain_ptr->view_point[i] = camera_position[i];
        // The view direction is the negated back axis, the third column of the row-major matrix:
        // elements 2, 5 and 8.
        terrain_ptr->view_direction[i] = -camera_rotation[3 * i + 2];
    }

    call_frame_handler();
    check_stage_time("js");
    update_ground_textures(terrain_ptr);
    check_stage_time("rendertex");

    set_projection((float)view_width, (float)view_height, field_of_view);
    load_camera_rotation(camera_rotation);
    if (options.use_shader_programs) set_shader_envmat(camera_rotation);

    // Needed even though GL_ALWAYS lets everything pass: OpenGL writes no depth while the depth
    // test is disabled, and the later stages compare with the ground's depth.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    GLint depth_bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    // Drawn first, the sky is shaded under all the ground that covers it.
    const bool sky_last = !options.fugly && sky_after_ground &&
                          is_ground_nearer_than_far_depth(camera_position, scene_lighting.near_plane,
                                                          scene_lighting.far_plane, depth_bits);
    if (options.fugly) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        // The colour buffer is left alone because sky and ground are painted over the old picture;
        // the depth buffer must be cleared in either case.
        glClear(GL_DEPTH_BUFFER_BIT);
        if (!sky_last) draw_sky();
    }
    const bool fog = fog_density > 0;
    if (fog) glEnable(GL_FOG);

    glTranslatef(-camera_position[0], -camera_position[1], -camera_position[2]);
    set_scene_lights();
    draw_terrain(terrain_ptr);
    // Has to come before the bikes and objects, while the ground is the only thing that has
    // written depth.
    if (sky_last) draw_sky_behind_ground(camera_position, camera_rotation, fog);
    check_stage_time("drawterrain");

    // From here on things are hidden by whatever lies nearer; GL_LEQUAL also lets a surface be
    // drawn again at its own depth.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Fragments with alpha below 0.75 are dropped and write no depth, so cut-out parts of bikes
    // and statues do not block what is behind them.
    glAlphaFunc(GL_GEQUAL, ALPHA_TEST_REFERENCE);
    plan_rider_drawing(inside_slot, &rider_plan);
    view_volume view;
    for (int i = 0; i < 3; i++) view.position[i] = camera_position[i];
    for (int i = 0; i < 9; i++) view.rotation[i] = camera_rotation[i];
    // The half angles' tangents are read after set_projection, so that culling uses the same view
    // as the projection.
    view.half_width = view_half_width;
    view.half_height = view_half_height;
    view.near_plane = scene_lighting.near_plane;
    view.far_plane = scene_lighting.far_plane;
    mark_riders_outside_view(&view, RIDER_VIEW_MARGIN, &rider_plan);
    draw_planned_bikes(&rider_plan, camera_position, 0);
    check_stage_time("drawbikes");
    draw_track_objects(camera_position);
    check_stage_time("drawstatues");
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);

    draw_billboards(camera_position, camera_rotation);
    check_stage_time("drawbillboards");
    // Uses the plan made before the opaque pass, so both passes agree on which riders are ghosts.
    // They come after the other models, which can then show through them.
    draw_planned_bikes(&rider_plan, camera_position, 1);
    check_stage_time("drawghosts");
    if (options.use_shader_programs) use_shader_program(0);

    if (options.debug_level == 2) draw_learned_lines(camera_position);
    if (fog) glDisable(GL_FOG);
    draw_3d_labels(camera_position, camera_rotation);

    // Drops the camera matrix and the depth comparison, so the flares receive the camera as
    // arguments instead.
    glLoadIdentity();
    glDepthFunc(GL_ALWAYS);
    draw_lens_flares(camera_position, camera_rotation);
    render_statistics.ground_polygons = terrain_ptr->ground_polygons;
    render_statistics.decals_drawn = terrain_ptr->decals_drawn;
    // Added rather than assigned, so triangles that a stage has already counted in the record are
    // kept.
    render_statistics.model_polygons += drawn_model_triangles;
    render_statistics.shader_changes = shader_programs.switch_count - first_shader_switch;
}
