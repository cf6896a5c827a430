/*
 * Keeps models in memory: allocates their parts, prepares tangents and triangle lists, and caches
 * what has been loaded. load_model searches the cache, reads the file on a miss, and for a name
 * beginning with '@' hangs the coarser levels of detail on the base model. It stamps the model it
 * returns with model_generation, and purge_models compares that stamp to decide what to free. A
 * reader calls allocate_model_part, fills the arrays, then runs compute_model_tangents and
 * filter_model_triangles in that order. The cache owns its models together with their levels, so a
 * pointer from load_model is good until a purge removes the model.
 */
#include "gfx/model.h"

#include "core/math_helpers.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/model_local.h"

#include <GL/gl.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

// Raising this makes the cached models stale until load_model is called for them again; those
// still stale are dropped by purge_models(0).
int model_generation;

// The cache holds model references in the order they were first loaded;
// lookups walk it front to back, so the oldest of two names that differ only
// in letter case wins.
static vector model_cache;
static int    model_cache_created;

// Gives the next multiple of 16: 20 becomes 32, while 16 stays 16. Each array therefore starts at
// a multiple of 16 within the block.
static size_t round_up(size_t size) { return (size + 15) & ~size_t(15); }

model_part* allocate_model_part(int vertex_count, int triangle_count, int bone_count,
                                const char* name) {
    size_t copies = bone_count > 0 ? 2 : 1;
    size_t triple = round_up(sizeof(float) * 3 * size_t(vertex_count) * copies);
    size_t pairs = round_up(sizeof(float) * 2 * size_t(vertex_count));
    size_t weights = bone_count > 0 ? round_up(sizeof(float) * BONE_INFLUENCES * size_t(vertex_count)) : 0;
    size_t indices = bone_count > 0 ? round_up(sizeof(int) * BONE_INFLUENCES * size_t(vertex_count)) : 0;
    size_t tris = round_up(sizeof(int) * 3 * size_t(triangle_count));
    size_t name_size = strlen(name) + 1;
    size_t head = round_up(sizeof(model_part));
    size_t total = head + 3 * triple + pairs + weights + indices + tris + name_size;

    // At the largest counts the readers accept, the arrays take about 36 million bytes, so the
    // size fits an int easily.
    char* block = (char*)xmalloc(int(total));
    // The zeros are relied on: they leave display_list, next and the bone pointers empty, and give
    // add_bone_influence four free slots per vertex.
    memset(block, 0, total);
    model_part* part = (model_part*)block;
    char* cursor = block + head;
    part->positions = (float*)cursor;  cursor += triple;
    part->normals = (float*)cursor;    cursor += triple;
    part->tangents = (float*)cursor;   cursor += triple;
    part->texcoords = (float*)cursor;  cursor += pairs;
    if (bone_count > 0) {
        part->bone_weights = (float*)cursor;  cursor += weights;
        part->bone_indices = (int*)cursor;    cursor += indices;
    }
    part->triangles = (int*)cursor;  cursor += tris;
    // The name is copied in behind the arrays, so the caller may free its own string afterwards,
    // as find_lod_levels does.
    memcpy(cursor, name, name_size);
    part->name = cursor;
    part->vertex_count = vertex_count;
    part->triangle_count = triangle_count;
    part->bone_count = bone_count;
    for (int i = 0; i < 4; i++)
        part->colour[i] = 1.0f;
    return part;
}

void free_model_part(model_part* part) {
    if (!part)
        return;
    // The list belongs to the GL context, so a part that has one must be freed while that context
    // is current.
    if (part->display_list)
        glDeleteLists(part->display_list, 1);
    free_memory(part);
}

int add_bone_influence(float weights[BONE_INFLUENCES], int bones[BONE_INFLUENCES],
                       float weight, int bone) {
    // Free slots hold 0, so positive weights fill slots 0, 1, 2 and 3 in turn before one is
    // replaced.
    int smallest = 0;
    for (int i = 1; i < BONE_INFLUENCES; i++)
        if (weights[i] < weights[smallest])
            smallest = i;
    int replaced = weights[smallest] != 0.0f;
    weights[smallest] = weight;
    bones[smallest] = bone;
    return replaced;
}

void normalise_bone_influences(float weights[BONE_INFLUENCES]) {
    float sum = 0.0f;
    for (int i = 0; i < BONE_INFLUENCES; i++)
        sum += weights[i];
    // Weights 2, 1, 1, 0 become 0.5, 0.25, 0.25, 0. A vertex read without any positive weight
    // still has bone index 0 in its four slots, so the equal shares tie it wholly to bone 0.
    for (int i = 0; i < BONE_INFLUENCES; i++)
        weights[i] = sum == 0.0f ? 0.25f : weights[i] / sum;
}

static int is_triangle_in_range(const int* t, int vertex_count) {
    for (int k = 0; k < 3; k++)
        if (t[k] < 0 || t[k] >= vertex_count)
            return 0;
    return 1;
}

// Without a usable texture mapping the tangent is only a hint along the
// longer edge, tiny so that any properly mapped neighbour outweighs it.
static const float TANGENT_HINT = 1.0f / 1048576.0f;   // 2^-20

// Adds each triangle's tangent to its three corners, then scales the sums to unit length. The
// tangents are summed unscaled, so a triangle whose texture is stretched over more feet counts for
// more at a shared vertex.
void compute_model_tangents(model_part* part) {
    int n = part->vertex_count;
    float* tangents = part->tangents;
    memset(tangents, 0, sizeof(float) * 3 * size_t(n));
    for (int i = 0; i < part->triangle_count; i++) {
        const int* t = part->triangles + 3 * i;
        if (!is_triangle_in_range(t, n))
            continue;
        const float* pa = part->positions + 3 * t[0];
        const float* ta = part->texcoords + 2 * t[0];
        const float* tb = part->texcoords + 2 * t[1];
        const float* tc = part->texcoords + 2 * t[2];
        float e1[3], e2[3], tangent[3];
        subtract3(part->positions + 3 * t[1], pa, e1);
        subtract3(part->positions + 3 * t[2], pa, e2);
        float du1 = tb[0] - ta[0], dv1 = tb[1] - ta[1];
        float du2 = tc[0] - ta[0], dv2 = tc[1] - ta[1];
        // Twice the signed area of the triangle in texture space. Near 0 the mapping gives no
        // direction, and dividing by it would produce huge or infinite tangents.
        float det = du1 * dv2 - du2 * dv1;
        if (fabsf(det) >= TANGENT_HINT) {
            float s[3], ts[3], normal[3];
            for (int k = 0; k < 3; k++) {
                tangent[k] = (e1[k] * dv2 - e2[k] * dv1) / det;
                s[k] = (e2[k] * du1 - e1[k] * du2) / det;
            }
            // A mirrored mapping turns the tangent round. With edges (1,0,0) and (0,1,0) mapped to
            // (-1,0) and (0,1), det is -1, the tangent (-1,0,0) and s (0,1,0); their cross product
            // points against the normal, so the tangent becomes (1,0,0).
            cross3(tangent, s, ts);
            cross3(e1, e2, normal);
            if (dot3(ts, normal) <= 0.0f)
                for (int k = 0; k < 3; k++)
                    tangent[k] = -tangent[k];
        } else {
            float l1 = sqrtf(dot3(e1, e1)), l2 = sqrtf(dot3(e2, e2));
            const float* edge = l1 > l2 ? e1 : e2;
            float length = l1 > l2 ? l1 : l2;
            if (length == 0.0f) {
                tangent[0] = TANGENT_HINT;
                tangent[1] = tangent[2] = 0.0f;
            } else {
                for (int k = 0; k < 3; k++)
                    tangent[k] = edge[k] / length * TANGENT_HINT;
            }
        }
        for (int corner = 0; corner < 3; corner++)
            for (int k = 0; k < 3; k++)
                tangents[3 * t[corner] + k] += tangent[k];
    }
    for (int v = 0; v < n; v++) {
        float* t = tangents + 3 * v;
        float length = sqrtf(dot3(t, t));
        // Reached by a vertex that no in-range triangle uses, or whose contributions cancel; it
        // takes the x axis instead of a division by 0.
        if (length == 0.0f) {
            t[0] = 1.0f;
            t[1] = t[2] = 0.0f;
        } else {
            t[0] /= length;
            t[1] /= length;
            t[2] /= length;
        }
    }
    // Only the drawn half was computed above. skin_model_part reads the rest half, so it needs
    // this copy.
    if (part->bone_count > 0)
        memcpy(tangents + 3 * n, tangents, sizeof(float) * 3 * size_t(n));
}

int filter_model_triangles(model_part* part) {
    int kept = 0;
    for (int i = 0; i < part->triangle_count; i++) {
        const int* t = part->triangles + 3 * i;
        if (!is_triangle_in_range(t, part->vertex_count))
            continue;
        const float* pa = part->positions + 3 * t[0];
        float e1[3], e2[3], normal[3];
        subtract3(part->positions + 3 * t[1], pa, e1);
        subtract3(part->positions + 3 * t[2], pa, e2);
        cross3(e1, e2, normal);
        // This is the square of twice the area. Perpendicular edges of 1e-6 ft give 1e-24 and
        // stay; edges of 9e-7 ft give about 6.6e-25 and go.
        if (dot3(normal, normal) < MIN_TRIANGLE_AREA2)
            continue;
        // Compacts in place: kept never exceeds i, so no triangle is overwritten before it has
        // been examined. Source and target are the same until the first removal.
        memmove(part->triangles + 3 * kept, t, sizeof(int) * 3);
        kept++;
    }
    int removed = part->triangle_count - kept;
    part->triangle_count = kept;
    return removed;
}

void free_model(model* m) {
    if (!m)
        return;
    // The levels form one chain, so this recursion reaches the coarsest first and goes as deep as
    // there are levels.
    free_model(m->next_lod);
    // Parts from the last to the first, so each is freed after those it leads to.
    int count = 0;
    for (model_part* p = m; p; p = p->next)
        count++;
    while (count > 0) {
        // The links run forward only, so each round walks from the head again; the head itself
        // goes last, when count is 1.
        model_part* p = m;
        for (int i = 1; i < count; i++)
            p = p->next;
        free_model_part(p);
        count--;
    }
}

const char* get_model_name(const model* m) { return m->name; }

int has_reflection_layer(const model* m) { return options.reflections && m->has_reflection; }

int parse_lod_suffix(const char* text, float* level) {
    if (strncmp(text, "_lod", 4) != 0)
        return 0;
    const char* number = text + 4;
    // Only a plain decimal form: digits with one optional point, an optional exponent.
    const char* c = number;
    if (*c == '+' || *c == '-')
        c++;
    // Turns away words that strtod would accept, such as "inf", and leading spaces. "_lod.5.tq"
    // passes as 0.5, but "_lod.tq" fails because no digit follows the point.
    if (!(*c >= '0' && *c <= '9') && !(*c == '.' && c[1] >= '0' && c[1] <= '9'))
        return 0;
    char* end = 0;
    double value = strtod(number, &end);
    if (end == number)
        return 0;
    *level = float(value);
    return 1;
}

void insert_model_lod(model* base, model* level) {
    // Holding the address of the link lets the front, middle and end of the chain be handled
    // alike. Inserting 4 into 2, 8 gives 2, 4, 8; choose_model_lod stops at the first level too
    // far away and depends on this order.
    model** link = &base->next_lod;
    while (*link && (*link)->lod_distance < level->lod_distance)
        link = &(*link)->next_lod;
    level->next_lod = *link;
    *link = level;
}

model* find_lod_levels(model* base, const char* name);   // model_file.cpp

model* load_model(const char* name) {
    if (!model_cache_created) {
        create_vector(&model_cache, sizeof(model*));
        model_cache_created = 1;
    }
    // An exact match anywhere first, then one ignoring case that is not
    // another file: on Linux a name that differs only in case can be one.
    for (int pass = 0; pass < 2; pass++) {
        for (int i = 0; i < model_cache.count; i++) {
            model* m = *(model**)get_vector_item(&model_cache, i);
            if (pass == 0 ? strcmp(m->name, name) != 0
                          : strcasecmp(m->name, name) != 0 || are_different_files(m->name, name))
                continue;
            if (pass == 1) {
                char line[1024];
                snprintf(line, sizeof line, "Warning: case mismatch on '%.900s'", name);
                log_message(line);
            }
            // The stamp goes on the first part only, which is where purge_models looks.
            m->generation = model_generation;
            return m;
        }
    }
    // A failed read is not remembered, so the next request for the same name tries the file again.
    model* m = read_model_file(name);
    if (!m)
        return 0;
    m->lod_distance = 0.0f;
    m->next_lod = 0;
    m->generation = model_generation;
    append_vector(&model_cache, &m);
    if (name[0] == '@')
        find_lod_levels(m, name);
    return m;
}

int count_cached_models(void) { return model_cache.count; }

void purge_models(int all) {
    // Going backwards, a removal shifts only entries already visited, so none is skipped.
    for (int i = model_cache.count - 1; i >= 0; i--) {
        model* m = *(model**)get_vector_item(&model_cache, i);
        // A stamp of 0 means the last load_model came before the counter was first raised; such a
        // model stays until everything is purged.
        if (!all && (m->generation == 0 || m->generation == model_generation))
            continue;
        if (options.debug_level) {
            char line[1024];
            snprintf(line, sizeof line, "deleting model %.900s", m->name);
            log_message(line);
        }
        free_model(m);
        model** items = (model**)model_cache.items;
        memmove(items + i, items + i + 1, sizeof(model*) * size_t(model_cache.count - i - 1));
        model_cache.count--;
    }
    // Resetting the flag lets a later load_model create the table anew, and count_cached_models
    // reads 0 meanwhile.
    if (all && model_cache_created) {
        free_vector(&model_cache);
        model_cache.count = 0;
        model_cache.capacity = 0;
        model_cache_created = 0;
    }
}
