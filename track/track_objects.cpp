#include "track/track_objects.h"

#include "core/intern.h"
#include "core/memory.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "track/collision_shape.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_files_local.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// The loader creates the lists; a billboard or statue added before that (a
// script or a test on an empty track) creates them here.
static void create_list(vector* v, int element_size) {
    if (!v->element_size)
        create_vector(v, element_size);
}

// "#rrggbb#" in front of a billboard's texture name tints it.
static const int TINT_PREFIX_LENGTH = 8;

static int has_tint_prefix(const char* name) {
    if (strlen(name) <= 7 || name[0] != '#' || name[7] != '#')
        return 0;
    for (int i = 1; i < 7; i++)
        if (!isxdigit((unsigned char)name[i]))
            return 0;
    return 1;
}

static const char* keep_name(const char* name) {
    return name && name[0] ? intern_string(name) : nullptr;
}

int add_billboard(float x, float y_offset, float z, float width, float height, const char* texture_name) {
    billboard b = {};
    b.x = x;
    b.z = z;
    b.width = width;
    b.y_offset = y_offset;
    b.height = height;
    memset(b.tint, 255, sizeof b.tint);
    const char* name = texture_name;
    if (name && has_tint_prefix(name)) {
        char digits[7];
        memcpy(digits, name + 1, 6);
        digits[6] = 0;
        unsigned long value = strtoul(digits, nullptr, 16);
        b.tint[0] = (unsigned char)(value >> 16);
        b.tint[1] = (unsigned char)((value >> 8) & 255);
        b.tint[2] = (unsigned char)(value & 255);
        name += TINT_PREFIX_LENGTH;
    }
    if (name && name[0])
        b.texture = load_track_texture(name);
    b.texture_name = keep_name(name);
    b.y = get_terrain_height(terrain_ptr, x, z) + y_offset;

    // Two drawing-order entries per billboard, always: a list that cannot
    // grow takes back what was appended for this billboard.
    create_list(&track.billboard_order, sizeof(int));
    create_list(&track.billboards, sizeof(billboard));
    int zero = 0;
    int appended = 0;
    while (appended < 2 && append_vector(&track.billboard_order, &zero))
        appended++;
    if (appended == 2 && append_vector(&track.billboards, &b))
        return track.billboards.count - 1;
    while (appended-- > 0)
        pop_vector(&track.billboard_order);
    return -1;
}

// The name a saved object gives for a resource: the cache's name of what it
// shows, else the name it was asked for, so that a picture, model or shape
// that happened to be missing when the track was loaded is not dropped from
// the file when the track is saved again.
static const char* get_saved_name(const char* cached_name, const char* requested_name) {
    return cached_name ? cached_name : requested_name;
}

static stream* open_track_file_for_writing(const char* file, const char* short_name) {
    char path[1024];
    stream* s = make_track_file_name(path, sizeof path, file) ? open_stream(path, "wb") : nullptr;
    if (!s)
        log_track_message("Can't open '%s'\n", short_name);
    return s;
}

stream* open_billboards_file(void) {
    return open_track_file_for_writing("/billboards", "billboards");
}

int write_billboards(void) {
    stream* s = open_billboards_file();
    if (!s)
        return 0;
    print_billboards(s);
    return close_stream(s);
}

void print_billboards(stream* s) {
    for (int i = track.first_editable_billboard; i < track.billboards.count; i++) {
        const billboard* b = (const billboard*)get_vector_item(&track.billboards, i);
        if (!b)
            continue;
        const char* name = get_saved_name(b->texture ? get_texture_name(b->texture) : nullptr, b->texture_name);
        if (!name)
            continue;
        print_to_stream(s, "[%f %f %f] %f %f ", b->x, b->y_offset, b->z, b->width, b->height);
        if (b->tint[0] != 255 || b->tint[1] != 255 || b->tint[2] != 255)
            print_to_stream(s, "#%02x%02x%02x#%s\n", b->tint[0], b->tint[1], b->tint[2], name);
        else
            print_to_stream(s, "%s\n", name);
    }
}

void place_statue_on_ground(statue* s) {
    s->y = get_terrain_height(terrain_ptr, s->x, s->z) + s->y_offset;
    make_terrain_aligned_matrix(s->rotation, s->x, s->z, s->angle);
}

unsigned int load_texture_variant(const char* name, int suffix_position, const char* replacement) {
    int length = (int)strlen(name);
    if (suffix_position < 0 || suffix_position > length)
        return 0;
    int replacement_length = (int)strlen(replacement);
    char* variant = (char*)xmalloc(suffix_position + replacement_length + 1);
    memcpy(variant, name, (size_t)suffix_position);
    memcpy(variant + suffix_position, replacement, (size_t)replacement_length + 1);
    unsigned int id = load_track_texture(variant);
    free_memory(variant);
    return id;
}

static int ends_with(const char* text, const char* end) {
    size_t n = strlen(text), m = strlen(end);
    return n >= m && !strcmp(text + n - m, end);
}

static const char* const MAP_EXTENSIONS[] = {".seq", ".png", ".ppm"};

// A statue's normal or specular map (word "_norm" or "_spec"): beside its
// texture first ("rock.png" gives "rock_norm.seq", ".png", ".ppm"; a
// repeating "rock-repeat.png" gives "rock_norm-repeat.seq" and so on), then
// beside its model ("hut.tq" gives "hut_norm.seq" and so on).
static unsigned int find_statue_map(const char* texture_name, const char* model_name, const char* word) {
    int repeating = ends_with(texture_name, "-repeat.png") || ends_with(texture_name, "-repeat.ppm") ||
                    ends_with(texture_name, "-repeat.seq");
    const char* mark = strrchr(texture_name, repeating ? '-' : '.');
    if (!mark)
        return 0;
    char replacement[64];
    for (const char* extension : MAP_EXTENSIONS) {
        snprintf(replacement, sizeof replacement, "%s%s%s", word, repeating ? "-repeat" : "", extension);
        if (unsigned int id = load_texture_variant(texture_name, (int)(mark - texture_name), replacement))
            return id;
    }
    const char* dot = strrchr(model_name, '.');
    if (!dot)
        return 0;
    for (const char* extension : MAP_EXTENSIONS) {
        snprintf(replacement, sizeof replacement, "%s%s", word, extension);
        if (unsigned int id = load_texture_variant(model_name, (int)(dot - model_name), replacement))
            return id;
    }
    return 0;
}

// While a track's statues are read, the maps found for a texture and model
// serve every later statue of the pair: a map that is missing is looked for
// under six names in every data folder, ignoring letter case, and a track
// holds hundreds of statues of a few kinds. Outside a load every statue
// looks afresh, so that a map a track maker has just made is found.
static const int STATUE_KIND_COUNT = 32;

struct statue_kind {
    const char*  model_name;     // interned
    const char*  texture_name;   // interned
    unsigned int normal_map, specular_map;
};

static statue_kind statue_kinds[STATUE_KIND_COUNT];
static int         statue_kind_count = -1;   // -1 while the maps are not kept

void keep_statue_maps(int keep) {
    statue_kind_count = keep ? 0 : -1;
}

static void find_statue_maps(statue* s, const char* texture_name, const char* model_name) {
    const char* texture_key = nullptr;
    const char* model_key = nullptr;
    if (statue_kind_count >= 0) {
        texture_key = intern_string(texture_name);
        model_key = intern_string(model_name);
        for (int i = 0; i < statue_kind_count; i++) {
            const statue_kind& k = statue_kinds[i];
            if (k.texture_name == texture_key && k.model_name == model_key) {
                s->normal_map = k.normal_map;
                s->specular_map = k.specular_map;
                return;
            }
        }
    }
    s->normal_map = find_statue_map(texture_name, model_name, "_norm");
    s->specular_map = find_statue_map(texture_name, model_name, "_spec");
    if (statue_kind_count >= 0 && statue_kind_count < STATUE_KIND_COUNT)
        statue_kinds[statue_kind_count++] = {model_key, texture_key, s->normal_map, s->specular_map};
}

int add_statue(float x, float y_offset, float z, float angle, const char* model_name,
               const char* texture_name, const char* shape_name) {
    statue s = {};
    s.face_camera_distance = angle >= NO_ROTATION_ANGLE ? exp2f(angle) : 0.0f;
    if (model_name && is_track_data_name(model_name))
        s.model = load_model(model_name);
    if (s.model && texture_name && is_track_texture_name(texture_name)) {
        s.texture = load_texture(texture_name);
        if (options.use_shader_programs)
            find_statue_maps(&s, texture_name, model_name);
    }
    if (shape_name) {
        if (is_track_data_name(shape_name))
            s.shape = clone_shape(shape_name);
        if (!s.shape) {
            log_track_message("Warning: missing shape file %.900s", shape_name);
        }
    }
    s.x = x;
    s.z = z;
    s.y_offset = y_offset;
    s.angle = angle;
    place_statue_on_ground(&s);
    s.model_name = keep_name(model_name);
    s.texture_name = keep_name(texture_name);
    s.shape_name = keep_name(shape_name);

    create_list(&track.statues, sizeof(statue));
    if (!append_vector(&track.statues, &s)) {
        free_statue(&s);
        return -1;
    }
    return track.statues.count - 1;
}

void free_statue(statue* s) {
    free_memory(s->shape);
    free_memory(s->bone_centres);
    free_memory(s->bone_translations);
    free_memory(s->bone_rotations);
    s->shape = nullptr;
    s->bone_centres = nullptr;
    s->bone_translations = nullptr;
    s->bone_rotations = nullptr;
    s->bone_count = 0;
}

static const char* get_name_or_null(const char* name) {
    return name ? name : "null";
}

stream* open_statues_file(void) {
    return open_track_file_for_writing("/statues", "statues");
}

int write_statues(void) {
    stream* out = open_statues_file();
    if (!out)
        return 0;
    print_statues(out);
    return close_stream(out);
}

void print_statues(stream* out) {
    for (int i = track.first_editable_statue; i < track.statues.count; i++) {
        const statue* s = (const statue*)get_vector_item(&track.statues, i);
        if (!s)
            continue;
        const char* model_name = get_saved_name(s->model ? get_model_name(s->model) : nullptr, s->model_name);
        const char* texture_name =
            get_saved_name(s->texture ? get_texture_name(s->texture) : nullptr, s->texture_name);
        const char* shape_name = get_saved_name(s->shape ? get_shape_name(s->shape) : nullptr, s->shape_name);
        print_to_stream(out, "[%f %f %f] %f %s %s %s\n", s->x, s->y_offset, s->z, s->angle,
                        get_name_or_null(model_name), get_name_or_null(texture_name), get_name_or_null(shape_name));
    }
}
