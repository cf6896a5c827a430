/*
 * Draws one rider slot's bike and rider in two passes over the same parts: a lit, alpha-blended
 * pass, then an additive pass for the models that have a reflection layer. Rigid parts take their
 * transform straight from their physics bodies, while the rider's body and plates are skinned on
 * bones computed once per call, in world coordinates, and used by both passes. The rider is first
 * handed to the lean step, so bones and head come from the posed slot but the bike parts from the
 * real one. Texture units and the shader program are shared GL state: helpers set the upper units
 * first and return to unit 0, because the later binds go to whichever unit is active.
 */
#include "render/bike_draw.h"

#include <math.h>
#include <string.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include "core/math_helpers.h"
#include "core/start_options.h"
#include "gfx/gl_caps.h"
#include "gfx/model_draw.h"
#include "gfx/shader_programs.h"
#include "render/scene.h"
#include "sim/rider_kinematics.h"
#include "track/track.h"

namespace {

const float FULL_REACH = 1.25f;        // ft from shoulders to grips at which the rider sits upright
const float LEAN_BACK_SHIFT = 0.375f;  // how far the up axis turns toward the back at the full lean
const float POLE_SIDE = 0.5f;          // ft outward of the hip, the knee's pole
const float POLE_AHEAD = 2.0f;         // ft ahead of the hip
const float MIN_LEG_PLANE = 0.001f;    // squared length below which the leg plane has no direction
const int   PATH_INDEX_WORD = 0;       // the robot word holding the next point of its path

// The rider posed as drawn: the slot itself, or a copy whose rider body is
// a stand-in carrying the leaned-back pose. The stand-in lives in a world of
// its own so the simulation never sees it.
rider_slot lean_slot;
// Made at the first lean and then reused for every rider, so only one leaned pose exists at a
// time.
dWorldID lean_world;
dBodyID lean_body;

vec3 to_vec3f(const dReal* v) { return {(float)v[0], (float)v[1], (float)v[2]}; }
// Scaled by the reciprocal of the length; a zero vector stays as it is.
vec3 normalise(vec3 a) {
    float l = sqrtf(dot(a, a));
    return l > 0.0f ? a * (1.0f / l) : a;
}

vec3 get_body_point(dBodyID body, float x, float y, float z) {
    dVector3 p;
    dBodyGetRelPointPos(body, x, y, z, p);
    return to_vec3f(p);
}

vec3 get_body_point(dBodyID body, const float* point) { return get_body_point(body, point[0], point[1], point[2]); }

// The physics library stores a rotation as three rows of four, so a body axis in world coordinates
// is a column, read at column, 4 + column and 8 + column.
vec3 get_body_axis(dBodyID body, int column) {
    const dReal* r = dBodyGetRotation(body);
    return {(float)r[column], (float)r[4 + column], (float)r[8 + column]};
}

void store(vec3 v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The axes go in as rows, nine floats without padding, unlike the physics library's matrices,
// which hold them as columns.
void store_frame(vec3 x, vec3 y, vec3 z, float* frame) {
    store(x, frame);
    store(y, frame + 3);
    store(z, frame + 6);
}

}  // namespace

// A rider stretched toward the bars leans back: his up axis turns toward
// his back by up to LEAN_BACK_SHIFT, about the left hip.
const rider_slot* lean_rider_back(const rider_slot* slot) {
    const bike_model* bike = get_slot_bike_model(slot);
    const float* points = bike->pose_points;
    dBodyID rider = slot->bodies[RIDER_BODY];
    dBodyID fork = slot->bodies[FORK_UPPER_BODY];
    if (!rider || !fork)
        return slot;
    // With x at 0 both points lie in the middle plane of their body, so only height and
    // fore-and-aft distance come from the left-hand pose points.
    vec3 shoulders = get_body_point(rider, 0.0f, points[POSE_LEFT_SHOULDER + 1], points[POSE_LEFT_SHOULDER + 2]);
    vec3 grips = get_body_point(fork, 0.0f, points[POSE_LEFT_GRIP + 1], points[POSE_LEFT_GRIP + 2]);
    vec3 apart = shoulders - grips;
    // The closer the shoulders are to the grips, the larger w is. At 1.0 ft apart w is 0.25 and
    // the up axis gets 0.375 * 0.25 = 0.094 of the back axis; at 1.25 ft or more the slot itself
    // is returned.
    float w = FULL_REACH - sqrtf(dot(apart, apart));
    if (!(w > 0.0f))
        return slot;
    // Reached when the points are less than 0.25 ft apart; the clamp limits the lean to
    // atan(0.375), about 20.6 degrees.
    if (w > 1.0f)
        w = 1.0f;

    if (!lean_world) {
        lean_world = dWorldCreate();
        lean_body = dBodyCreate(lean_world);
    }
    vec3 x = get_body_axis(rider, 0), y = get_body_axis(rider, 1), z = get_body_axis(rider, 2);
    // Positive z points to the rider's back. The sum is longer than one, so it is normalised
    // before the cross products, which then give unit axes. The x axis is kept, so the rider tips
    // back without rolling or turning sideways.
    vec3 leaned_y = normalise(y + z * (LEAN_BACK_SHIFT * w));
    vec3 new_z = cross(x, leaned_y);
    vec3 new_y = cross(new_z, x);
    // Each row holds one world component of the three axes and a padding zero, which puts the axes
    // in the columns as the physics library expects.
    dMatrix3 r = {x.x, new_y.x, new_z.x, 0, x.y, new_y.y, new_z.y, 0, x.z, new_y.z, new_z.z, 0};
    dBodySetRotation(lean_body, r);
    // A body point in the world is the position plus the rotated local point. Subtracting the hip
    // turned by the new axes from its old world place gives the position that leaves the left hip
    // where it was; keeping the old position would swing the hips off the seat.
    const float* hip = points + POSE_LEFT_HIP;
    vec3 hip_world = get_body_point(rider, hip);
    vec3 hip_turned = x * hip[0] + new_y * hip[1] + new_z * hip[2];
    vec3 position = hip_world - hip_turned;
    dBodySetPosition(lean_body, position.x, position.y, position.z);
    const dReal* v = dBodyGetLinearVel(rider);
    const dReal* a = dBodyGetAngularVel(rider);
    dBodySetLinearVel(lean_body, v[0], v[1], v[2]);
    dBodySetAngularVel(lean_body, a[0], a[1], a[2]);

    // A shallow copy: everything the slot points to is still shared with the real slot, and only
    // the rider body is replaced. The next lean overwrites it.
    memcpy(&lean_slot, slot, sizeof lean_slot);
    lean_slot.bodies[RIDER_BODY] = lean_body;
    return &lean_slot;
}

namespace {

// The nine posed bones of the rider: arms from the kinematics, legs from
// compute_rider_draw_pose, the torso from the hips toward the shoulders.
void pose_rider_bones(const rider_slot* slot, float origins[3 * RIDER_BONE_COUNT],
                      float frames[9 * RIDER_BONE_COUNT]) {
    pose_rider_arms(slot, origins, frames);
    compute_rider_draw_pose(slot, origins, frames);
    const float* points = get_slot_bike_model(slot)->pose_points;
    dBodyID rider = slot->bodies[RIDER_BODY];
    // Hips and shoulders are both taken at x = 0, so the line between them is square to the
    // rider's x axis and the cross product completes a unit frame.
    vec3 hips = get_body_point(rider, 0.0f, points[POSE_LEFT_HIP + 1], points[POSE_LEFT_HIP + 2]);
    vec3 shoulders = get_body_point(rider, 0.0f, points[POSE_LEFT_SHOULDER + 1], points[POSE_LEFT_SHOULDER + 2]);
    vec3 x = get_body_axis(rider, 0);
    vec3 y = normalise(shoulders - hips);
    store(hips, origins + 3 * TORSO_BONE);
    store_frame(x, y, cross(x, y), frames + 9 * TORSO_BONE);
}

// The bone set is made to point into the two arrays beside it, so a filled skeleton must stay in
// place: a plain copy would still point at the original's arrays.
struct skeleton {
    float origins[3 * RIDER_BONE_COUNT];
    float frames[9 * RIDER_BONE_COUNT];
    model_bone_set bones;
};

// The early return comes before the matrix push, so the pop at the end is matched on both paths. A
// part without a model or body is skipped, and so is one without a reflection layer in the
// reflection pass.
void draw_rigid_part(model* m, dBodyID body, const float camera[3], int reflection) {
    if (!m || !body || (reflection && !has_reflection_layer(m)))
        return;
    float position[3], rotation[9];
    push_body_transform(body, position, rotation);
    if (reflection)
        draw_model_reflection_simple(m, camera, position, rotation);
    else
        draw_model_simple(m, position);
    glPopMatrix();
}

// Skinned parts are posed in world coordinates by their bones.
void draw_skinned_part(model* m, dBodyID body, const skeleton* s, const float camera[3], int reflection) {
    if (!m || !body || (reflection && !has_reflection_layer(m)))
        return;
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    float position[3], rotation[9];
    // Drops the fourth, padding element of each row to get a packed 3 x 3 matrix.
    for (int row = 0; row < 3; row++) {
        position[row] = (float)p[row];
        for (int column = 0; column < 3; column++) rotation[3 * row + column] = (float)r[4 * row + column];
    }
    if (reflection)
        draw_model_reflection(m, camera, position, rotation, &s->bones);
    else
        draw_model(m, position, &s->bones);
}

// Takes the posed slot, not the real one, so that the head follows a rider who leans back.
void draw_head(const rider_slot* slot, const float camera[3], int reflection) {
    model* m = slot->head_model;
    if (!m || (reflection && !has_reflection_layer(m)))
        return;
    float position[3], rotation[9];
    compute_rider_head_pose(slot, position, rotation);
    GLfloat matrix[16] = {0};
    // OpenGL reads matrices column by column while the pose is stored by rows, hence the swapped
    // indices; without the swap the head would turn the opposite way.
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++) matrix[4 * column + row] = rotation[3 * row + column];
    matrix[15] = 1.0f;
    glPushMatrix();
    glTranslatef(position[0], position[1], position[2]);
    glMultMatrixf(matrix);
    if (reflection)
        draw_model_reflection_simple(m, camera, position, rotation);
    else
        draw_model_simple(m, position);
    glPopMatrix();
}

// Leaves the given unit active, so a caller must go back to unit 0 before it binds a base texture.
// A texture of 0 switches the unit off, and without multitexture support nothing happens.
void set_texture_unit(GLenum unit, unsigned int texture) {
    if (!gl_caps.glActiveTextureARB)
        return;
    gl_caps.glActiveTextureARB(unit);
    if (texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glEnable(GL_TEXTURE_2D);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

void select_texture_unit_0(void) {
    if (gl_caps.glActiveTextureARB)
        gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
}

// The skins of the reflection pass, in drawing order; the plates have none.
enum reflection_skin { NO_SKIN_YET = -1, BIKE_SKIN, WHEEL_SKIN, RIDER_SKIN, HEAD_SKIN, PLATE_SKIN };

// Binds a skin's normal map before the first reflecting part drawn with it.
void begin_reflection_skin(const rider_slot* slot, model* m, int skin, int* current) {
    // Parts that will not be drawn return before the skin is recorded, so the next reflecting part
    // with that skin still gets its binding. Consecutive parts with the same skin share one.
    if (!m || !has_reflection_layer(m) || *current == skin)
        return;
    *current = skin;
    // Indexed by reflection_skin, so the order must match the enum; the last 0 is for the plates.
    unsigned int maps[] = {slot->bike_normal_map, slot->wheel_normal_map, slot->rider_normal_map,
                           slot->helmet_normal_map, 0};
    bind_rider_textures(maps[skin]);
}

// The point the robot heads for is white with its squares 0.25 ft off the point; the others use
// 0.125 ft and are grey, or bluish where the speed is negative. Texturing and blending are left
// off afterwards.
void draw_path_markers(const rider_slot* slot) {
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    const float white[3] = {1.0f, 1.0f, 1.0f}, grey[3] = {0.5f, 0.5f, 0.5f}, reverse[3] = {0.5f, 0.5f, 1.0f};
    int current = slot->robot_state[PATH_INDEX_WORD];
    const path_point* points = (const path_point*)slot->robot_path.items;
    glBegin(GL_QUADS);
    for (int i = 0; i < slot->robot_path.count; i++) {
        const float point[3] = {points[i].x, points[i].y, points[i].z};
        if (i == current)
            draw_marker(point, white, 0.25f);
        else
            draw_marker(point, points[i].speed < 0.0f ? reverse : grey, 0.125f);
    }
    glEnd();
}

}  // namespace

// Fills only the shin and thigh entries of the arrays, and leaves them untouched when the slot has
// no rider body.
void compute_rider_draw_pose(const rider_slot* slot, float origins[3 * RIDER_BONE_COUNT],
                             float frames[9 * RIDER_BONE_COUNT]) {
    const bike_model* bike = get_slot_bike_model(slot);
    const float* points = bike->pose_points;
    dBodyID rider = slot->bodies[RIDER_BODY];
    if (!rider)
        return;
    float feet[2][3], weights[2];
    compute_foot_targets(slot, feet[0], &weights[0], feet[1], &weights[1]);
    vec3 hips[2] = {get_body_point(rider, points + POSE_LEFT_HIP), get_body_point(rider, points + POSE_RIGHT_HIP)};
    vec3 across = hips[1] - hips[0];
    for (int side = 0; side < 2; side++) {
        const float* hip = points + (side ? POSE_RIGHT_HIP : POSE_LEFT_HIP);
        float outward = side ? POLE_SIDE : -POLE_SIDE;
        // The pole decides which way the knee bends: ahead is negative z, and outward is negative
        // x for the left leg and positive x for the right, so the knees point forward and slightly
        // apart.
        vec3 pole = get_body_point(rider, hip[0] + outward, hip[1], hip[2] - POLE_AHEAD);
        float h[3], p[3], k[3];
        store(hips[side], h);
        store(pole, p);
        solve_two_bone_ik(k, h, points[POSE_THIGH], feet[side], points[POSE_SHIN], p);
        vec3 knee = {k[0], k[1], k[2]}, foot = {feet[side][0], feet[side][1], feet[side][2]};

        // The thigh's y axis runs from knee to hip. Crossing the hip line with it gives z, and y
        // cross z then gives an x axis square to both, even when the hip line is not square to the
        // thigh.
        vec3 y = normalise(hips[side] - knee);
        vec3 z = normalise(cross(across, y));
        int thigh = side ? RIGHT_THIGH_BONE : LEFT_THIGH_BONE;
        store(hips[side], origins + 3 * thigh);
        store_frame(cross(y, z), y, z, frames + 9 * thigh);

        // A bent leg turns the shin into the plane of the leg as the foot
        // leaves the peg.
        vec3 plane = cross(hips[side] - knee, foot - knee);
        // At weight 0 the shin hinges about the hip line like the thigh, at weight 1 about the
        // normal of the leg's plane. A nearly straight leg has no usable normal and keeps the hip
        // line: with thigh and shin of 1.5 ft each, the limit is a bend of about 0.8 degrees. The
        // length of s does not matter, since z is normalised.
        vec3 s = across;
        if (dot(plane, plane) >= MIN_LEG_PLANE)
            s = across + (plane - across) * weights[side];
        y = normalise(knee - foot);
        z = normalise(cross(s, y));
        int shin = side ? RIGHT_SHIN_BONE : LEFT_SHIN_BONE;
        store(knee, origins + 3 * shin);
        store_frame(cross(y, z), y, z, frames + 9 * shin);
    }
}

void bind_bike_part_textures(unsigned int base, unsigned int normal_map, unsigned int specular_map) {
    if (options.use_shader_programs) {
        // Units 2 and 1 come before unit 0 so that the base texture below lands on unit 0. A
        // specular map counts only together with a normal map; alone it is ignored and the plain
        // lit program is used. Without shader programs only the base texture is bound.
        set_texture_unit(GL_TEXTURE2_ARB, normal_map && specular_map ? specular_map : 0);
        set_texture_unit(GL_TEXTURE1_ARB, normal_map);
        select_texture_unit_0();
        use_shader_program(normal_map && specular_map ? SHADER_NORM_SPEC_LIT
                           : normal_map                ? SHADER_NORM_LIT
                                                       : SHADER_LIT);
    }
    glBindTexture(GL_TEXTURE_2D, base);
}

void bind_rider_textures(unsigned int normal_map) {
    if (!options.use_shader_programs)
        return;
    // Touches only unit 1 and the program; the environment map bound on unit 0 stays for the whole
    // reflection pass.
    set_texture_unit(GL_TEXTURE1_ARB, normal_map);
    select_texture_unit_0();
    use_shader_program(normal_map ? SHADER_NORM_ENV : SHADER_ENV);
}

void draw_marker(const float point[3], const float colour[3], float height) {
    // Each square is given in both windings so it shows from above and below.
    struct square {
        // Half the side, and the height above the point, in ft; a negative lift is below it.
        float half, lift;
        const float* colour;
    };
    static const float BLACK[3] = {0.0f, 0.0f, 0.0f};
    const square squares[3] = {{1.5f, 0.0f, BLACK}, {1.0f, height, colour}, {1.0f, -height, colour}};
    for (const square& q : squares) {
        glColor3fv(q.colour);
        float x = point[0], y = point[1] + q.lift, z = point[2], h = q.half;
        const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
        for (int c = 0; c < 4; c++) glVertex3f(x + corners[c][0], y, z + corners[c][1]);
        for (int c = 3; c >= 0; c--) glVertex3f(x + corners[c][0], y, z + corners[c][1]);
    }
}

void draw_bike(const rider_slot* slot, int draw_mode, const float camera[3]) {
    const float colour[4] = {1.0f, 1.0f, 1.0f, ghost_alpha};
    glColor4fv(colour);
    // Once the rider has crashed, a first-person view no longer leaves out the bike parts that are
    // otherwise hidden from his own eyes.
    int inside = draw_mode != DRAW_WHOLE_RIDER && slot->crash_timer == 0;
    int whole = draw_mode == DRAW_WHOLE_RIDER;
    const rider_slot* posed = lean_rider_back(slot);
    dBodyID rider = posed->bodies[RIDER_BODY];
    model* body_model = draw_mode == DRAW_FIRST_PERSON_RIDER && slot->first_person_body_model
                            ? slot->first_person_body_model
                            : slot->body_model;
    if (draw_mode == DRAW_HIDDEN_RIDER)
        body_model = nullptr;

    skeleton s;
    s.bones.count = RIDER_BONE_COUNT;
    s.bones.centres = get_slot_bike_model(slot)->pose_points + POSE_FOOT_POINTS;
    s.bones.translations = s.origins;
    s.bones.rotations = s.frames;
    int posed_bones = 0;
    // The bones are computed only if a skinned part may use them: a body model, or the rider's
    // plates seen from outside. Later skinned draws test posed_bones, since the arrays are
    // otherwise uninitialised.
    if (rider && (body_model || (whole && slot->rider_plate_model))) {
        pose_rider_bones(posed, s.origins, s.frames);
        posed_bones = 1;
    }

    glEnable(GL_LIGHTING);
    // With lighting on, the opacity comes from the diffuse material and not from the current
    // colour, so a ghost's alpha must be set here as well.
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, colour);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const dBodyID* bodies = slot->bodies;

    // Parts are grouped by skin, so each set of textures is bound once for all the parts that
    // follow.
    bind_bike_part_textures(slot->bike_texture, slot->bike_normal_map, slot->bike_specular_map);
    draw_rigid_part(slot->frame_model, bodies[FRAME_BODY], camera, 0);
    draw_rigid_part(slot->fork_upper_model, bodies[FORK_UPPER_BODY], camera, 0);
    draw_rigid_part(slot->fork_lower_model, bodies[FORK_LOWER_BODY], camera, 0);
    if (!inside)
        draw_rigid_part(slot->swingarm_model, bodies[SWINGARM_BODY], camera, 0);
    bind_bike_part_textures(slot->wheel_texture, slot->wheel_normal_map, slot->wheel_specular_map);
    draw_rigid_part(slot->front_wheel_model, bodies[FRONT_WHEEL_BODY], camera, 0);
    if (!inside)
        draw_rigid_part(slot->rear_wheel_model, bodies[REAR_WHEEL_BODY], camera, 0);
    if (body_model && posed_bones) {
        bind_bike_part_textures(slot->rider_texture, slot->rider_normal_map, slot->rider_specular_map);
        draw_skinned_part(body_model, rider, &s, camera, 0);
    }
    if (whole && rider && slot->head_model) {
        bind_bike_part_textures(slot->helmet_texture, slot->helmet_normal_map, slot->helmet_specular_map);
        draw_head(posed, camera, 0);
    }
    // The plates have no normal or specular map; passing zeros also switches off the maps left by
    // the previous skin.
    bind_bike_part_textures(slot->number_texture, 0, 0);
    draw_rigid_part(slot->front_plate_model, bodies[FORK_UPPER_BODY], camera, 0);
    draw_rigid_part(slot->side_plates_model, bodies[FRAME_BODY], camera, 0);
    if (whole && posed_bones)
        draw_skinned_part(slot->rider_plate_model, rider, &s, camera, 0);

    // The reflections add light: a ghost's are not dimmed.
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    if (options.use_shader_programs) {
        // The specular unit is not used by the reflections. Unit 0 must be active again before the
        // sky map is bound, which then serves every reflecting part.
        set_texture_unit(GL_TEXTURE2_ARB, 0);
        select_texture_unit_0();
    }
    glBindTexture(GL_TEXTURE_2D, track.sky_textures[SKY_ENVIRONMENT]);
    int skin = NO_SKIN_YET;
    struct rigid_reflection {
        model* m;
        int body, skin, outside_only;
    };
    // From the rider's own eyes only the frame and upper fork keep their reflections; the lower
    // fork and front wheel are still drawn lit, but without this layer.
    const rigid_reflection bike_parts[] = {
        {slot->frame_model, FRAME_BODY, BIKE_SKIN, 0},
        {slot->fork_upper_model, FORK_UPPER_BODY, BIKE_SKIN, 0},
        {slot->fork_lower_model, FORK_LOWER_BODY, BIKE_SKIN, 1},
        {slot->swingarm_model, SWINGARM_BODY, BIKE_SKIN, 1},
        {slot->front_wheel_model, FRONT_WHEEL_BODY, WHEEL_SKIN, 1},
        {slot->rear_wheel_model, REAR_WHEEL_BODY, WHEEL_SKIN, 1},
    };
    for (const rigid_reflection& part : bike_parts) {
        if (part.outside_only && inside)
            continue;
        if (!bodies[part.body])
            continue;
        begin_reflection_skin(slot, part.m, part.skin, &skin);
        draw_rigid_part(part.m, bodies[part.body], camera, 1);
    }
    if (body_model && posed_bones) {
        begin_reflection_skin(slot, body_model, RIDER_SKIN, &skin);
        draw_skinned_part(body_model, rider, &s, camera, 1);
    }
    if (whole && rider) {
        begin_reflection_skin(slot, slot->head_model, HEAD_SKIN, &skin);
        draw_head(posed, camera, 1);
    }
    if (bodies[FORK_UPPER_BODY]) {
        begin_reflection_skin(slot, slot->front_plate_model, PLATE_SKIN, &skin);
        draw_rigid_part(slot->front_plate_model, bodies[FORK_UPPER_BODY], camera, 1);
    }
    if (bodies[FRAME_BODY]) {
        begin_reflection_skin(slot, slot->side_plates_model, PLATE_SKIN, &skin);
        draw_rigid_part(slot->side_plates_model, bodies[FRAME_BODY], camera, 1);
    }
    if (whole && posed_bones) {
        begin_reflection_skin(slot, slot->rider_plate_model, PLATE_SKIN, &skin);
        draw_skinned_part(slot->rider_plate_model, rider, &s, camera, 1);
    }

    // Hands the fixed-function pipeline back with units 1 and 2 off and unit 0 active. The path
    // markers come after this because they are coloured by glColor alone, with lighting already
    // off.
    if (options.use_shader_programs) {
        set_texture_unit(GL_TEXTURE1_ARB, 0);
        select_texture_unit_0();
        use_shader_program(SHADER_FIXED_FUNCTION);
    }
    if (options.debug_level >= 2)
        draw_path_markers(slot);
}
