// ".tq" models and the model cache.
//
// A ".tq" file is text, numbers separated by any white space:
//   "TQ<version>"                        version 1 or 2
//   version 2: <bones B> <word>          the word is read and not used
//   parts, until the end of the file or the first part that does not read:
//     <shininess> <level> <red> <green> <blue> <vertices N> <triangles T>
//     N times: x y z  nx ny nz  u v  (version 2: B weights, bone 0 first)
//     T times: a b c                     vertex indices from 0, counter-clockwise
// A file that does not begin with "TQ" is the old form: "<N> <T>", the N
// vertices of 8 values and the T triangles, as one part of shininess 32.
//
// The shininess chooses the kind of part: 0 or more is an ordinary lit part
// with that specular exponent (its level is taken as 1), -1 a reflection
// layer drawn only by the environment-mapped pass, -2 a self-lit part.
//
// A model is the chain of its parts; the first part speaks for the whole
// model (cache generation, reflection flag, level of detail chain). Each part
// is one allocation holding the record, its arrays and its name.
#pragma once

struct stream;

static const int MAX_MODEL_VERTICES  = 262144;  // per part; larger counts reject the file
static const int MAX_MODEL_TRIANGLES = 524288;  // per part
static const int MAX_MODEL_BONES     = 32;      // the skinning programs' uniform arrays hold no more
static const int MAX_MODEL_FILE_BONES = 65536;  // per file; larger counts reject it (more than
                                                // MAX_MODEL_BONES skin on the processor only)
static const int BONE_INFLUENCES     = 4;       // strongest weights kept per vertex
static const int MAX_MODEL_WORD      = 1023;    // the unused word after a version 2 bone count

static const float SHININESS_REFLECTION = -1.0f;  // part drawn by the reflection pass only
static const float SHININESS_SELF_LIT   = -2.0f;  // part lit by its own colour
static const float OLD_MODEL_SHININESS  = 32.0f;  // the single part of a file without "TQ"
static const float MIN_TRIANGLE_AREA2   = 8.271806e-25f;  // 2^-80: |e1 x e2|^2 of a kept triangle

struct model_part {
    const char*  name;            // the data name the file was read under (stored with the part)
    model_part*  next;            // next part of the same model, in file order
    int          generation;      // first part: model_generation of the last use
    int          has_reflection;  // 1 for a reflection layer; first part: 1 when any part is one
    unsigned     display_list;    // compiled GL list, or 0: drawn from the arrays every frame
    int          vertex_count;    // N
    int          triangle_count;  // triangles kept
    int          bone_count;      // B, 0 for rigid parts
    float        colour[4];       // red, green, blue, level
    float        shininess;       // specular exponent, or one of the SHININESS_ kinds
    float*       positions;       // N triples; with bones 2N: the skinned copy that is drawn, then the rest pose
    float*       normals;         // as positions
    float*       tangents;        // as positions, unit length
    float*       texcoords;       // N pairs: u, and 1 - v of the file
    float*       bone_weights;    // 4 per vertex, summing to 1; bones only
    int*         bone_indices;    // 4 per vertex, 0..B-1; bones only
    int*         triangles;       // 3 per triangle, indices into the vertex arrays
    float        lod_distance;    // first part: 0 for the base model, 2^n for a "_lod<n>" level
    model_part*  next_lod;        // first part: the next coarser level, by lod_distance
};
typedef model_part model;

extern int model_generation;   // raised by the race reset before each track load

model* load_model(const char* name);        // cached; none when the file cannot be read
model* read_model_file(const char* name);   // uncached, no levels of detail; none when unreadable
void   free_model(model* m);                // a model of read_model_file, with its levels; none is ignored
void   purge_models(int all);               // all = 0 after a track load (drops unused models), 1 at exit
int    count_cached_models(void);
const char* get_model_name(const model* m);
int    has_reflection_layer(const model* m);   // 1 when reflections are on and the model has a layer

// One part from the stream; none at the end of the parts or on any value
// that does not read. Degenerate and out-of-range triangles are dropped and
// added to *deleted_triangles; *bad_count is set when a count is out of range.
model_part* read_model_part(stream* s, const char* file_name, int bone_count,
                            int* deleted_triangles, int* bad_count);

// Gives weight to the slot holding the smallest weight (the first of equal
// ones). 1 when that slot held a non-zero weight (a fifth influence).
int  add_bone_influence(float weights[BONE_INFLUENCES], int bones[BONE_INFLUENCES],
                        float weight, int bone);
void normalise_bone_influences(float weights[BONE_INFLUENCES]);   // sum 0: all 0.25

// Tangents from the texture mapping, over every triangle whose indices are
// in range; then the rest pose copy for boned parts.
void compute_model_tangents(model_part* part);
// Keeps the triangles that are in range and not degenerate, in order;
// returns the number removed.
int  filter_model_triangles(model_part* part);
