// Reading ".tq" files (the layout is at the top of gfx/model.h) and finding
// the "_lod<n>" levels of detail that lie beside a model in the data files.
#include "gfx/model.h"

#include "core/file_index.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/scan_stream.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/model_local.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

static const int MAX_MODEL_VERSION = 2;

// Zero is allowed, but a negative count would turn into an enormous size_t in allocate_model_part.
static int is_count_in_range(int count, int limit) { return count >= 0 && count <= limit; }

static void log_bad_counts(const char* file_name) {
    char line[1024];
    snprintf(line, sizeof line, "Bad vertex, triangle or bone count in model '%.900s'", file_name);
    log_message(line);
}

// Vertices: position, normal, texture pair (v stored as 1 - v), then with
// bones one weight per bone, of which the four strongest are kept.
static int read_model_vertices(stream* s, model_part* part, const char* file_name) {
    int n = part->vertex_count;
    int bones = part->bone_count;
    // Limits the warning to one per part, however many vertices have too many influences.
    int warned = 0;
    for (int v = 0; v < n; v++) {
        float* p = part->positions + 3 * v;
        float* normal = part->normals + 3 * v;
        float* t = part->texcoords + 2 * v;
        float tv = 0.0f;
        if (scan_stream(s, "%f %f %f %f %f %f %f %f", &p[0], &p[1], &p[2], &normal[0], &normal[1],
                        &normal[2], &t[0], &tv) != 8)
            return 0;
        // Turns the vertical texture direction round: 0.25 in the file becomes 0.75.
        t[1] = 1.0f - tv;
        if (bones <= 0)
            continue;
        // Both halves start out equal, so a part drawn before any skinning shows the rest pose.
        // The tangents get their copy in compute_model_tangents.
        memcpy(part->positions + 3 * (n + v), p, sizeof(float) * 3);
        memcpy(part->normals + 3 * (n + v), normal, sizeof(float) * 3);
        float* weights = part->bone_weights + BONE_INFLUENCES * v;
        int* indices = part->bone_indices + BONE_INFLUENCES * v;
        // Every weight has to be read, even one that is not used, or the next vertex would start
        // in the middle of this one's numbers.
        for (int b = 0; b < bones; b++) {
            float w = 0.0f;
            if (scan_stream(s, "%f", &w) != 1)
                return 0;
            // Passing over these keeps a slot free, so a non-zero slot in add_bone_influence
            // really means a fifth influence.
            if (w <= 0.0f)
                continue;
            if (add_bone_influence(weights, indices, w, b) && !warned) {
                char line[1024];
                snprintf(line, sizeof line,
                         "Warning: vertex with more than 4 bone influences in '%.900s'", file_name);
                log_message(line);
                warned = 1;
            }
        }
        // Has to wait for the last bone, since add_bone_influence compares the weights as the file
        // gives them.
        normalise_bone_influences(weights);
    }
    return 1;
}

static int read_model_triangles(stream* s, model_part* part) {
    for (int i = 0; i < part->triangle_count; i++) {
        int* t = part->triangles + 3 * i;
        // The indices are stored as read; compute_model_tangents and filter_model_triangles test
        // their range before using them.
        if (scan_stream(s, "%d %d %d", &t[0], &t[1], &t[2]) != 3)
            return 0;
    }
    return 1;
}

model_part* read_model_part(stream* s, const char* file_name, int bone_count,
                            int* deleted_triangles, int* bad_count) {
    float shininess, level, red, green, blue;
    int vertices, triangles;
    // The usual way for the list of parts to end: at the end of the file nothing is left to read.
    if (scan_stream(s, "%f %f %f %f %f %d %d", &shininess, &level, &red, &green, &blue, &vertices,
                    &triangles) != 7)
        return 0;
    // The flag tells read_tagged_model that this is not the end of the parts but a reason to
    // reject the file. The test comes before the allocation, whose size depends on these counts.
    if (!is_count_in_range(vertices, MAX_MODEL_VERTICES) ||
        !is_count_in_range(triangles, MAX_MODEL_TRIANGLES)) {
        *bad_count = 1;
        return 0;
    }
    model_part* part = allocate_model_part(vertices, triangles, bone_count, file_name);
    part->shininess = shininess;
    part->colour[0] = red;
    part->colour[1] = green;
    part->colour[2] = blue;
    part->colour[3] = shininess >= 0.0f ? 1.0f : level;
    part->has_reflection = shininess == SHININESS_REFLECTION;
    // No list has been compiled yet, so the memory is all there is to give back.
    if (!read_model_vertices(s, part, file_name) || !read_model_triangles(s, part)) {
        free_model_part(part);
        return 0;
    }
    // Tangents come before the filter, so thin triangles still contribute to their corners; both
    // come before compiling, which copies the finished arrays into the list.
    compute_model_tangents(part);
    *deleted_triangles += filter_model_triangles(part);
    // Without shader programs, skinning rewrites the positions of boned parts and the reflection
    // pass rewrites texture pairs, and a list would go on showing the old values. With the
    // programs neither happens, so every part can have a list.
    if (options.use_shader_programs || (bone_count == 0 && shininess >= 0.0f))
        compile_model_part(part);
    return part;
}

// The old form without "TQ": one plain part, always drawn from its list.
static model* read_old_model(stream* s, const char* name, int* deleted_triangles, int* bad_count) {
    int vertices, triangles;
    if (scan_stream(s, "%d %d", &vertices, &triangles) != 2)
        return 0;
    if (!is_count_in_range(vertices, MAX_MODEL_VERTICES) ||
        !is_count_in_range(triangles, MAX_MODEL_TRIANGLES)) {
        *bad_count = 1;
        return 0;
    }
    model_part* part = allocate_model_part(vertices, triangles, 0, name);
    // The colour stays the white of level 1 that allocate_model_part sets.
    part->shininess = OLD_MODEL_SHININESS;
    if (!read_model_vertices(s, part, name) || !read_model_triangles(s, part)) {
        free_model_part(part);
        return 0;
    }
    compute_model_tangents(part);
    *deleted_triangles += filter_model_triangles(part);
    compile_model_part(part);
    return part;
}

static model* read_tagged_model(stream* s, const char* name, int* deleted_triangles, int* bad_count) {
    int version = -1;
    if (scan_stream(s, "TQ%d", &version) != 1 || version < 1 || version > MAX_MODEL_VERSION)
        return 0;
    int bones = 0;
    if (version == 2) {
        char word[MAX_MODEL_WORD + 1];
        // The width 1023 must agree with MAX_MODEL_WORD, which sizes the buffer; change both
        // together.
        if (scan_stream(s, "%d %1023s", &bones, word) != 2)
            return 0;
        if (!is_count_in_range(bones, MAX_MODEL_FILE_BONES)) {
            *bad_count = 1;
            return 0;
        }
    }
    model* first = read_model_part(s, name, bones, deleted_triangles, bad_count);
    if (!first)
        return 0;
    model_part* last = first;
    // A later part that does not read simply ends the model, and the parts before it are kept. The
    // tail pointer keeps them in file order.
    while (model_part* part = read_model_part(s, name, bones, deleted_triangles, bad_count)) {
        last->next = part;
        last = part;
        if (part->has_reflection)
            first->has_reflection = 1;
    }
    // A count out of range rejects the whole file, including the parts already read.
    if (*bad_count) {
        free_model(first);
        return 0;
    }
    return first;
}

model* read_model_file(const char* name) {
    stream* s = open_stream(name, "rb");
    if (!s)
        return 0;
    int deleted_triangles = 0;
    int bad_count = 0;
    // The old form begins with a number, so the first character is enough to choose; a 'T' without
    // the rest of the tag then fails in read_tagged_model.
    model* m = peek_stream_char(s) == 'T' ? read_tagged_model(s, name, &deleted_triangles, &bad_count)
                                          : read_old_model(s, name, &deleted_triangles, &bad_count);
    // The parts hold their own copies of the data and the name, so the stream is finished with,
    // whether or not a model was read.
    close_stream(s);
    if (bad_count)
        log_bad_counts(name);
    if (m && deleted_triangles > 0) {
        char line[256];
        snprintf(line, sizeof line, "%d degenerate triangles deleted in %.100s", deleted_triangles, name);
        log_message(line);
    }
    return m;
}

model* find_lod_levels(model* base, const char* name) {
    // Skips the '@'. For "@car.tq" the stem is "car", so "car_lod2.tq" matches, while "car.tq"
    // itself has no suffix and is passed over.
    const char* rest = name + 1;
    const char* dot = strrchr(rest, '.');
    // With no dot or no index built yet, the base model simply stays without levels.
    if (!dot || !is_file_index_built())
        return base;
    size_t stem_length = size_t(dot - rest);
    const char* const* names = build_file_index();
    for (int i = 0; names && names[i]; i++) {
        const char* candidate = names[i];
        float level = 0.0f;
        // The comparison must come first: it fails for a candidate shorter than the stem, so the
        // suffix pointer stays inside the string.
        if (strncmp(candidate, rest, stem_length) != 0 ||
            !parse_lod_suffix(candidate + stem_length, &level))
            continue;
        size_t length = strlen(candidate);
        // The model is asked for without ".gz": "car_lod2.tq.gz" is opened as "@car_lod2.tq".
        if (length >= 3 && strcmp(candidate + length - 3, ".gz") == 0)
            length -= 3;
        // Two extra bytes, for the '@' and the NUL.
        char* level_name = (char*)xmalloc(int(length + 2));
        level_name[0] = '@';
        memcpy(level_name + 1, candidate, length);
        level_name[length + 1] = 0;
        // Read directly, not through load_model, so a level has no cache entry or levels of its
        // own; free_model on the base frees it.
        model* lod = read_model_file(level_name);
        free_memory(level_name);
        if (!lod)
            continue;
        // The number is an exponent: "_lod1" takes over at 2 ft, "_lod5" at 32 ft, before
        // lod_scale and lod_bias are applied.
        lod->lod_distance = powf(2.0f, level);
        insert_model_lod(base, lod);
    }
    return base;
}
