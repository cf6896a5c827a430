/*
 * Passes bone transforms and per-vertex data to shader programs, the latter through OpenGL's
 * multitexture entry points. The vertex sets travel either as client arrays or, in immediate mode,
 * one vertex at a time. Array drawing goes between the enable and disable functions, and both end
 * with unit 0 selected so that later texture coordinate calls land there.
 */
#include "gfx/model_shading.h"

#include "core/start_options.h"
#include "gfx/gl_caps.h"
#include "gfx/model_draw.h"
#include "gfx/shader_programs.h"

// Texture units of the per-vertex sets the programs read.
static const GLenum TANGENT_UNIT = GL_TEXTURE1_ARB;
static const GLenum WEIGHT_UNIT = GL_TEXTURE2_ARB;
static const GLenum BONE_INDEX_UNIT = GL_TEXTURE3_ARB;

void hand_bones_to_shaders(const model_bone_set* bones) {
    if (!options.use_shader_programs)
        return;
    // More bones than the programs' arrays hold are drawn rigidly.
    int count = bones->count <= MAX_MODEL_BONES ? bones->count : 0;
    set_shader_bones(count, bones->centres, bones->translations, bones->rotations);
}

int enable_shader_model_arrays(const model_part* part) {
    if (!gl_caps.glClientActiveTextureARB)
        return 0;
    // OpenGL keeps the pointers, not the data, so the part's arrays must stay in place until the
    // draw call has read them.
    gl_caps.glClientActiveTextureARB(TANGENT_UNIT);
    glTexCoordPointer(3, GL_FLOAT, 0, part->tangents);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    if (part->bone_weights) {
        gl_caps.glClientActiveTextureARB(WEIGHT_UNIT);
        glTexCoordPointer(4, GL_FLOAT, 0, part->bone_weights);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        gl_caps.glClientActiveTextureARB(BONE_INDEX_UNIT);
        glTexCoordPointer(4, GL_INT, 0, part->bone_indices);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    gl_caps.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    return 1;
}

// Call only after enabling returned 1, as the entry point is not tested again. The weights test
// must come out as it did then, or units 2 and 3 stay enabled.
void disable_shader_model_arrays(const model_part* part) {
    if (part->bone_weights) {
        gl_caps.glClientActiveTextureARB(BONE_INDEX_UNIT);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        gl_caps.glClientActiveTextureARB(WEIGHT_UNIT);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    gl_caps.glClientActiveTextureARB(TANGENT_UNIT);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    gl_caps.glClientActiveTextureARB(GL_TEXTURE0_ARB);
}

// Must run before the glVertex call of the same vertex, which takes the coordinates current at
// that moment.
void send_shader_model_vertex(const model_part* part, int vertex) {
    if (!gl_caps.glMultiTexCoord3fvARB)
        return;
    gl_caps.glMultiTexCoord3fvARB(TANGENT_UNIT, part->tangents + 3 * vertex);
    if (part->bone_weights && gl_caps.glMultiTexCoord4fvARB && gl_caps.glMultiTexCoord4ivARB) {
        gl_caps.glMultiTexCoord4fvARB(WEIGHT_UNIT, part->bone_weights + 4 * vertex);
        gl_caps.glMultiTexCoord4ivARB(BONE_INDEX_UNIT, part->bone_indices + 4 * vertex);
    }
}
