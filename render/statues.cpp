/*
 * Walks track.statues twice per call: first lit, with each statue's own texture, then adding the
 * sky texture over statues whose model has a reflection layer. Both walks go through
 * draw_track_object, which tests the range, turns a facing statue, and sets up matrix and bones
 * before calling the model code. With shaders on, the first walk has to leave texture units 1 and
 * 2 off, because the second starts by taking it that no normal map is bound.
 */
#include "render/statues.h"

#include <GL/gl.h>
#include <math.h>

#include "core/start_options.h"
#include "gfx/gl_caps.h"
#include "gfx/model_draw.h"
#include "gfx/shader_programs.h"
#include "render/scene.h"
#include "track/lighting.h"
#include "track/track.h"

int model_detail = DEFAULT_MODEL_DETAIL;

namespace {

const int FULL_RANGE_DETAIL = 10;   // above this every statue is drawn
// Feet per squared detail step, so the range grows with the square of the detail: 5 gives 500 ft,
// 10 gives 2000 ft.
const float RANGE_PER_DETAIL2 = 20.0f;

float get_distance(const statue* s, const float camera[3]) {
    const float dx = s->x - camera[0], dy = s->y - camera[1], dz = s->z - camera[2];
    return sqrtf(dx * dx + dy * dy + dz * dz);
}

// Binds texture on a unit above 0, or turns the unit off for none.
void bind_unit(int unit, unsigned int texture) {
    // Without multitexturing no other unit can be selected, and the calls below would change unit
    // 0 instead.
    if (!gl_caps.glActiveTextureARB) return;
    gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    if (texture) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    // Unit 0 becomes current again because the plain glBindTexture calls in the draw loops act on
    // whichever unit is active.
    gl_caps.glActiveTextureARB(GL_TEXTURE0_ARB);
}

statue* get_statue(int i) { return (statue*)get_vector_item(&track.statues, i); }

}   // namespace

int is_statue_in_range(float distance, int detail) {
    if (detail > FULL_RANGE_DETAIL) return 1;
    return distance <= RANGE_PER_DETAIL2 * (float)(detail * detail);
}

int face_statue_to_camera(statue* s, const float camera[3], float distance) {
    if (s->face_camera_distance == 0) return 0;
    // With bias 0 and scale 1, a facing distance of 100 lets the statue turn from beyond 100 ft.
    // The negated test also refuses a NaN.
    if (!(fabsf(s->face_camera_distance - options.lod_bias) < options.lod_scale * distance)) return 0;
    float zx = camera[0] - s->x, zz = camera[2] - s->z;
    const float length = sqrtf(zx * zx + zz * zz);
    // With the camera straight above or below there is no level direction to face, so the last
    // rotation stays and nothing is divided by zero.
    if (length == 0) return 0;
    zx /= length;
    zz /= length;
    // Columns x = y cross z, y = up, z toward the camera; rows first.
    const float x[3] = {zz, 0, -zx};
    s->rotation[0][0] = x[0];
    s->rotation[0][1] = 0;
    s->rotation[0][2] = zx;
    s->rotation[1][0] = 0;
    s->rotation[1][1] = 1;
    s->rotation[1][2] = 0;
    s->rotation[2][0] = x[2];
    s->rotation[2][1] = 0;
    s->rotation[2][2] = zz;
    return 1;
}

void draw_track_object(statue* s, const float camera[3], int reflection_pass) {
    const float distance = get_distance(s, camera);
    if (!is_statue_in_range(distance, model_detail)) return;
    glPushMatrix();
    glTranslatef(s->x, s->y, s->z);
    // Comes before the matrix is built, since it may overwrite the rotation read there.
    face_statue_to_camera(s, camera, distance);
    const float (&r)[3][3] = s->rotation;
    // Row-major model-to-world rotation, as OpenGL's column-major matrix.
    const GLfloat m[16] = {r[0][0], r[1][0], r[2][0], 0, r[0][1], r[1][1], r[2][1], 0,
                           r[0][2], r[1][2], r[2][2], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glColor4f(1, 1, 1, ghost_alpha);
    const float position[3] = {s->x, s->y, s->z};
    const model_bone_set bones{s->bone_count, s->bone_centres, s->bone_translations, s->bone_rotations};
    if (reflection_pass)
        draw_model_reflection(s->model, camera, position, &r[0][0], &bones);
    else
        draw_model(s->model, position, &bones);
    glPopMatrix();
}

void draw_track_objects(const float camera[3]) {
    if (!track.statues.items) return;
    const bool shaders = options.use_shader_programs != 0;
    const GLfloat colour[4] = {1, 1, 1, ghost_alpha};
    glColor4fv(colour);
    if (shaders) use_shader_program(SHADER_LIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT, GL_AMBIENT, colour);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, colour);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);

    // What the units hold now, 0 for none; neighbouring statues that share a texture then skip the
    // rebind.
    unsigned int bound = 0, normal_bound = 0, specular_bound = 0;
    bool units_used = false;
    for (int i = 0; i < track.statues.count; i++) {
        statue* s = get_statue(i);
        if (!s->model || !s->texture) continue;
        if (s->texture != bound) {
            glBindTexture(GL_TEXTURE_2D, s->texture);
            bound = s->texture;
            render_statistics.texture_changes++;
        }
        if (shaders) {
            if (s->normal_map != normal_bound) {
                bind_unit(1, s->normal_map);
                normal_bound = s->normal_map;
                units_used = true;
            }
            if (s->specular_map != specular_bound) {
                bind_unit(2, s->specular_map);
                specular_bound = s->specular_map;
                units_used = true;
            }
            use_shader_program(specular_bound ? SHADER_NORM_SPEC_LIT : normal_bound ? SHADER_NORM_LIT : SHADER_LIT);
        }
        draw_track_object(s, camera, 0);
    }
    if (shaders) {
        if (units_used) {
            bind_unit(2, 0);
            bind_unit(1, 0);
        }
        // Agrees with normal_bound going back to 0 below: the second loop switches programs just
        // when the normal map changes.
        use_shader_program(SHADER_ENV);
    }

    glDisable(GL_LIGHTING);
    // Source and destination both count in full, so a reflection can brighten the lit picture but
    // not darken it.
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, track.sky_textures[SKY_ENVIRONMENT]);
    normal_bound = 0;
    units_used = false;
    for (int i = 0; i < track.statues.count; i++) {
        statue* s = get_statue(i);
        if (!s->model || !s->texture || !has_reflection_layer(s->model)) continue;
        if (shaders && s->normal_map != normal_bound) {
            bind_unit(1, s->normal_map);
            normal_bound = s->normal_map;
            units_used = true;
            use_shader_program(normal_bound ? SHADER_NORM_ENV : SHADER_ENV);
        }
        draw_track_object(s, camera, 1);
    }
    if (units_used) bind_unit(1, 0);
    glDisable(GL_BLEND);
    if (shaders) use_shader_program(SHADER_FIXED_FUNCTION);
}
