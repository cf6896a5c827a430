/*
 * Draws models with fixed-function OpenGL or with the shader programs. A draw call picks one level
 * of detail by distance, hands the bones to the shaders and walks the level's parts: draw_model
 * takes the ordinary and self-lit ones, draw_model_reflection the reflection layers. Without
 * shader programs, skinning and reflection coordinates are worked out here and written into the
 * part's own arrays just before it is drawn, so such a part must not be drawn from a display list.
 * Self-lit parts change the scene's ambient light, which is put back after each of them.
 */
#include "gfx/model_draw.h"

#include "core/math_helpers.h"
#include "core/start_options.h"
#include "gfx/model_local.h"
#include "gfx/model_shading.h"
#include "gfx/view.h"

#include <GL/gl.h>
#include <math.h>

// Only draw_model_part raises these, so compiling a list does not count. A model drawn in two
// passes counts the parts of each pass.
int drawn_model_vertices;
int drawn_model_triangles;

model* choose_model_lod(model* m, const float position[3]) {
    float dx = position[0] - eye_position[0];
    float dy = position[1] - eye_position[1];
    float dz = position[2] - eye_position[2];
    float scale2 = options.lod_scale * options.lod_scale;
    float d2 = (dx * dx + dy * dy + dz * dz) * scale2;
    model* choice = m;
    for (model* level = m->next_lod; level; level = level->next_lod) {
        // A level at or below the bias is always eligible; testing that first matters because
        // squaring would lose the sign of x. With scale 1, bias 0, levels at 8 and 32 ft and the
        // camera 20 ft away, 64 <= 400 accepts the first and 1024 > 400 stops at the second.
        float x = level->lod_distance - options.lod_bias;
        if (!(x <= 0.0f || x * x <= d2))
            break;
        choice = level;
    }
    return choice;
}

void draw_model_part(const model_part* part) {
    drawn_model_vertices += part->vertex_count;
    drawn_model_triangles += part->triangle_count;
    // A list replays the vertices as they were when it was compiled; later changes to the arrays
    // do not show in it.
    if (part->display_list)
        glCallList(part->display_list);
    else if (options.no_vertex_arrays)
        draw_model_part_immediate(part);
    else
        draw_model_part_arrays(part);
}

void draw_model_part_arrays(const model_part* part) {
    // The pointers refer to the first vertex_count entries, the drawn half of a boned part. The
    // arrays are switched off again at the end so that later drawing does not read them.
    glVertexPointer(3, GL_FLOAT, 0, part->positions);
    glTexCoordPointer(2, GL_FLOAT, 0, part->texcoords);
    glNormalPointer(GL_FLOAT, 0, part->normals);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    int shaded = options.use_shader_programs && enable_shader_model_arrays(part);
    glDrawElements(GL_TRIANGLES, 3 * part->triangle_count, GL_UNSIGNED_INT, part->triangles);
    if (shaded)
        disable_shader_model_arrays(part);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

void draw_model_part_immediate(const model_part* part) {
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3 * part->triangle_count; i++) {
        int v = part->triangles[i];
        // glVertex3fv emits the vertex with whatever attributes are current, so the shader values,
        // normal and texture pair must all be sent before it.
        if (options.use_shader_programs)
            send_shader_model_vertex(part, v);
        glNormal3fv(part->normals + 3 * v);
        glTexCoord2fv(part->texcoords + 2 * v);
        glVertex3fv(part->positions + 3 * v);
    }
    glEnd();
}

static void set_material_for_part(const model_part* part) {
    if (part->shininess == SHININESS_SELF_LIT) {
        static const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // Diffuse and specular are black and the global ambient is off, so the part's colour, set
        // as the light's ambient, is what gives it its brightness. restore_lighting has to follow
        // the draw, or the next parts would be lit with this colour.
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
        glLightfv(GL_LIGHT0, GL_AMBIENT, part->colour);
        glMaterialfv(GL_FRONT, GL_DIFFUSE, black);
        glMaterialfv(GL_FRONT, GL_SPECULAR, black);
        glMaterialf(GL_FRONT, GL_SHININESS, 1.0f);
        return;
    }
    glMaterialfv(GL_FRONT, GL_SPECULAR, part->colour);
    // The exponent never goes below 0.125, so a part of shininess 0 is drawn with 0.125.
    glMaterialf(GL_FRONT, GL_SHININESS, part->shininess <= 0.125f ? 0.125f : part->shininess);
}

static void restore_lighting(void) {
    const float* a = scene_lighting.ambient;
    const float* g = scene_lighting.global_ambient;
    float global_ambient[4] = {g[0], g[1], g[2], 1.0f};
    float ambient[4] = {a[0], a[1], a[2], 1.0f};
    static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global_ambient);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    // Ordinary parts do not set a diffuse colour and count on this white. Specular and shininess
    // need no restoring, since set_material_for_part sets both for every part.
    glMaterialfv(GL_FRONT, GL_DIFFUSE, white);
}

// With a count of 0 skin_model_part does nothing, so a boned part keeps the pose last written to
// its drawn half, at first the rest pose.
static const model_bone_set NO_BONES = {0, 0, 0, 0};

void draw_model(model* m, const float position[3], const model_bone_set* bones) {
    if (!bones)
        bones = &NO_BONES;
    model* level = choose_model_lod(m, position);
    hand_bones_to_shaders(bones);
    for (model_part* part = level; part; part = part->next) {
        // The walk ends at the first reflection layer, so ordinary and self-lit parts must stand
        // before it in the file to be drawn.
        if (part->shininess == SHININESS_REFLECTION)
            break;
        set_material_for_part(part);
        if (part->bone_count >= 1)
            skin_model_part(part, bones);
        draw_model_part(part);
        if (part->shininess == SHININESS_SELF_LIT)
            restore_lighting();
    }
}

void draw_model_reflection(model* m, const float eye[3], const float position[3],
                           const float rotation[9], const model_bone_set* bones) {
    if (!bones)
        bones = &NO_BONES;
    model* level = choose_model_lod(m, position);
    hand_bones_to_shaders(bones);
    for (model_part* part = level; part; part = part->next) {
        if (part->shininess != SHININESS_REFLECTION)
            continue;
        // Overwrites the texture pairs read from the file, for this eye and this object, so they
        // are worked out again at each draw.
        if (!options.use_shader_programs)
            compute_reflection_coordinates(part, eye, position, rotation);
        // The level dims the colour while alpha stays 1: level 0.5 with colour (1, 0.8, 0.6) gives
        // (0.5, 0.4, 0.3, 1).
        float level_value = part->colour[3];
        glColor4f(level_value * part->colour[0], level_value * part->colour[1],
                  level_value * part->colour[2], 1.0f);
        if (part->bone_count >= 1)
            skin_model_part(part, bones);
        draw_model_part(part);
    }
}

void draw_model_simple(model* m, const float position[3]) { draw_model(m, position, &NO_BONES); }

void draw_model_reflection_simple(model* m, const float eye[3], const float position[3],
                                  const float rotation[9]) {
    draw_model_reflection(m, eye, position, rotation, &NO_BONES);
}

// Multiplies by the transpose, which for a rotation is its inverse: q = (1,0,0) gives the first
// row of r. For an object's rotation this leads from world directions back to model ones.
static void rotate_transposed(const float* r, const float* q, float* out) {
    out[0] = r[0] * q[0] + r[3] * q[1] + r[6] * q[2];
    out[1] = r[1] * q[0] + r[4] * q[1] + r[7] * q[2];
    out[2] = r[2] * q[0] + r[5] * q[1] + r[8] * q[2];
}

void skin_model_part(model_part* part, const model_bone_set* bones) {
    if (options.use_shader_programs || bones->count != part->bone_count || part->bone_count <= 0)
        return;
    int n = part->vertex_count;
    for (int v = 0; v < n; v++) {
        // Reads the rest half and writes the drawn half, so poses do not build up from one frame
        // to the next.
        const float* rest_position = part->positions + 3 * (n + v);
        const float* rest_normal = part->normals + 3 * (n + v);
        const float* rest_tangent = part->tangents + 3 * (n + v);
        float position[3] = {0, 0, 0}, normal[3] = {0, 0, 0}, tangent[3] = {0, 0, 0};
        for (int k = 0; k < BONE_INFLUENCES; k++) {
            float w = part->bone_weights[BONE_INFLUENCES * v + k];
            int b = part->bone_indices[BONE_INFLUENCES * v + k];
            // Unused slots have weight 0 and are passed over; the index test keeps the reads below
            // inside the bone arrays.
            if (!(w > 0.0f) || b < 0 || b >= bones->count)
                continue;
            const float* r = bones->rotations + 9 * b;
            const float* centre = bones->centres + 3 * b;
            const float* origin = bones->translations + 3 * b;
            float q[3] = {rest_position[0] - centre[0], rest_position[1] - centre[1],
                          rest_position[2] - centre[2]};
            float p[3], nn[3], tt[3];
            rotate_transposed(r, q, p);
            rotate_transposed(r, rest_normal, nn);
            rotate_transposed(r, rest_tangent, tt);
            for (int c = 0; c < 3; c++) {
                // Each bone turns the vertex about its rest origin and moves it to the bone's
                // current origin; the weights sum to 1, so the result is an average. If one bone
                // of weight 0.5 moves the vertex 2 ft along x and the other leaves it in place, it
                // moves 1 ft. Normals and tangents are directions and take no origin.
                position[c] += w * (p[c] + origin[c]);
                normal[c] += w * nn[c];
                tangent[c] += w * tt[c];
            }
        }
        // An average of differently turned unit vectors is shorter than 1, so the length has to be
        // restored.
        normalise3(normal);
        normalise3(tangent);
        for (int c = 0; c < 3; c++) {
            part->positions[3 * v + c] = position[c];
            part->normals[3 * v + c] = normal[c];
            part->tangents[3 * v + c] = tangent[c];
        }
    }
}

// Directions with no horizontal part (straight up or down) have no azimuth;
// they are given the +x azimuth, which lands them on the centre or on the rim.
void compute_reflection_coordinates(model_part* part, const float eye[3], const float position[3],
                                    const float rotation[9]) {
    const float* m = rotation;
    // The line from the eye to the object is turned into model space once; adding a vertex
    // position then gives the line from the eye to that vertex without transforming each vertex to
    // the world.
    float d[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
    float dl[3];
    rotate_transposed(m, d, dl);
    for (int v = 0; v < part->vertex_count; v++) {
        const float* p = part->positions + 3 * v;
        const float* n = part->normals + 3 * v;
        float i[3] = {dl[0] + p[0], dl[1] + p[1], dl[2] + p[2]};
        float in = i[0] * n[0] + i[1] * n[1] + i[2] * n[2];
        // Mirrors the view line at the surface, which holds only for normals of unit length. The
        // result is turned back to world directions, so the reflection stays fixed to the world
        // when the object turns.
        float r[3] = {i[0] - 2.0f * in * n[0], i[1] - 2.0f * in * n[1], i[2] - 2.0f * in * n[2]};
        float w[3] = {m[0] * r[0] + m[1] * r[1] + m[2] * r[2],
                      m[3] * r[0] + m[4] * r[1] + m[5] * r[2],
                      m[6] * r[0] + m[7] * r[1] + m[8] * r[2]};
        normalise3(w);
        // Rounding can leave the value slightly outside -1..1, where acos gives NaN.
        float wy = w[1] > 1.0f ? 1.0f : w[1] < -1.0f ? -1.0f : w[1];
        // The distance from the picture's centre: 0 for straight up, 0.25 for level, 0.5 for
        // straight down. A level direction along +x lands at (0.75, 0.5).
        float a = float(acos(wy) / (2.0 * PI));
        float horizontal = sqrtf(w[0] * w[0] + w[2] * w[2]);
        float* t = part->texcoords + 2 * v;
        if (horizontal > 0.0f) {
            float k = 1.0f / horizontal;
            t[0] = 0.5f + a * w[0] * k;
            t[1] = 0.5f + a * w[2] * k;
        } else {
            t[0] = 0.5f + a;
            t[1] = 0.5f;
        }
    }
}

void draw_model_wireframe(const model* m) {
    for (int i = 0; i < m->triangle_count; i++) {
        glBegin(GL_LINE_LOOP);
        for (int k = 0; k < 3; k++)
            glVertex3fv(m->positions + 3 * m->triangles[3 * i + k]);
        glEnd();
    }
}

void compile_model_part(model_part* part) {
    unsigned list = glGenLists(1);
    // Without a list number display_list stays 0, and draw_model_part falls back to the arrays.
    if (!list)
        return;
    glNewList(list, GL_COMPILE);
    // The vertex data is copied into the list at this point, so the arrays must be final. The
    // client state calls run at once and are not recorded.
    draw_model_part_arrays(part);
    glEndList();
    part->display_list = list;
}
