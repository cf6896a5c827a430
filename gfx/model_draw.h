// Drawing models: level of detail from the camera distance, materials per
// kind of part, skinning on the processor when the GLSL programs are not in
// use, the environment-mapped reflection pass, the editor's wireframe, and
// the POV-Ray "mesh2" export.
//
// The callers set the modelview transform, bind the textures, enable the
// lighting and choose the GLSL program; nothing here binds a texture or
// moves the transform.
//
// Rotations are 3 x 3 matrices stored row by row (M0 M1 M2 / M3 M4 M5 /
// M6 M7 M8) turning model coordinates into world directions:
// w.x = M0 v.x + M1 v.y + M2 v.z, and so on.
#pragma once

#include "gfx/model.h"

struct stream;

// The pose of a skeleton: the bones' rest origins, their current origins
// and their rotations. A count of 0 means no bones.
struct model_bone_set {
    int          count;         // bones; with the GLSL programs at most MAX_MODEL_BONES
    const float* centres;       // count triples, world feet
    const float* translations;  // count triples
    const float* rotations;     // count matrices of nine floats, row by row
};

extern int drawn_model_vertices;    // the scene renderer zeroes both each frame
extern int drawn_model_triangles;

// The level drawn for an object at this position, seen from eye_position.
model* choose_model_lod(model* m, const float position[3]);

void draw_model(model* m, const float position[3], const model_bone_set* bones);
void draw_model_reflection(model* m, const float eye[3], const float position[3],
                           const float rotation[9], const model_bone_set* bones);
void draw_model_simple(model* m, const float position[3]);
void draw_model_reflection_simple(model* m, const float eye[3], const float position[3],
                                  const float rotation[9]);

void draw_model_part(const model_part* part);   // counts it, then list, immediate or arrays
void draw_model_part_arrays(const model_part* part);
void draw_model_part_immediate(const model_part* part);

// Poses the drawn half of a boned part from its rest half; only without the
// GLSL programs and when the bone count matches the part's.
void skin_model_part(model_part* part, const model_bone_set* bones);
// Sphere-map coordinates of a reflection part for the eye, into texcoords.
void compute_reflection_coordinates(model_part* part, const float eye[3], const float position[3],
                                    const float rotation[9]);

void draw_model_wireframe(const model* m);   // the first part's triangles as line loops

void write_pov_model(const model* m, stream* out);   // one part: its mesh; more: a union
void write_pov_mesh(const model_part* part, stream* out);
