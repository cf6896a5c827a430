// The ".shp" reader and the shape cache, searched by exact name: a name that
// differs only in letter case is a separate entry.
#include "track/collision_shape.h"

#include "core/memory.h"
#include "core/scan_stream.h"
#include "core/stream.h"
#include "platform/korl_log.h"

#include <math.h>
#include <string.h>

static vector shape_cache;   // of collision_shape*, for the whole run

// Room for the record, its spheres and the name with its closing zero, in the order
// place_shape_parts lays them out.
static int get_shape_block_size(int sphere_count, const char* name) {
    return (int)sizeof(collision_shape) + sphere_count * (int)sizeof(collision_sphere) + (int)strlen(name) + 1;
}

// Points the record's sphere array and name into its own block.
static void place_shape_parts(collision_shape* shape) {
    // sphere_count must be set before this, since the name begins where the last sphere ends.
    shape->spheres = (collision_sphere*)(shape + 1);
    shape->name = (char*)(shape->spheres + shape->sphere_count);
}

// The farthest point of a sphere is its centre distance plus its radius: centre (3, 4, 0) with
// radius 2 reaches 7. A shape without spheres gets 0.
static float compute_bounding_radius(const collision_shape* shape) {
    float radius = 0.0f;
    for (int i = 0; i < shape->sphere_count; i++) {
        const collision_sphere* s = &shape->spheres[i];
        float reach = sqrtf(s->centre[0] * s->centre[0] + s->centre[1] * s->centre[1] +
                            s->centre[2] * s->centre[2]) + s->radius;
        if (reach > radius) radius = reach;
    }
    return radius;
}

// Stops at the first number that is missing or unreadable and leaves the rest of the array unset,
// so on 0 the caller has to discard the shape.
static int read_shape_spheres(stream* s, collision_shape* shape) {
    for (int i = 0; i < shape->sphere_count; i++) {
        collision_sphere* sphere = &shape->spheres[i];
        for (int k = 0; k < 3; k++)
            if (scan_stream(s, "%f", &sphere->centre[k]) != 1) return 0;
        if (scan_stream(s, "%f %f %f %f", &sphere->radius, &sphere->friction, &sphere->stiffness,
                        &sphere->damping) != 4)
            return 0;
    }
    return 1;
}

static collision_shape* read_shape_file(const char* name) {
    stream* s = open_stream(name, "rb");
    if (!s) return nullptr;
    int count = 0;
    if (scan_stream(s, "%d", &count) != 1 || count < 0) {
        close_stream(s);
        return nullptr;
    }
    // The limit also keeps the block size well inside an int: 65536 spheres of 28 bytes are
    // 1835008 bytes.
    if (count > MAX_SHAPE_SPHERES) {
        korl_log("Too many spheres (%d) in '%.900s'\n", count, name);
        close_stream(s);
        return nullptr;
    }
    collision_shape* shape = (collision_shape*)xmalloc(get_shape_block_size(count, name));
    shape->sphere_count = count;
    shape->source = nullptr;
    place_shape_parts(shape);
    strcpy(shape->name, name);
    int complete = read_shape_spheres(s, shape);
    close_stream(s);
    if (!complete) {
        free_memory(shape);
        return nullptr;
    }
    shape->bounding_radius = compute_bounding_radius(shape);
    return shape;
}

// The result belongs to the cache when there is one, so callers must not free or change it.
// Failures are not remembered: a missing or malformed file is opened again on the next call.
const collision_shape* load_shape(const char* name) {
    // Without a cache (out of memory) a shape still serves, uncached.
    if (!shape_cache.items) create_vector(&shape_cache, (int)sizeof(collision_shape*));
    for (int i = 0; i < shape_cache.count; i++) {
        // The vector holds pointers, not shapes, so a shape keeps its address when the list grows.
        collision_shape* cached = *(collision_shape**)get_vector_item(&shape_cache, i);
        if (strcmp(cached->name, name) == 0) return cached;
    }
    collision_shape* shape = read_shape_file(name);
    if (shape && shape_cache.items) append_vector(&shape_cache, &shape);
    return shape;
}

collision_shape* clone_shape(const char* name) {
    const collision_shape* cached = load_shape(name);
    if (!cached) return nullptr;
    int size = get_shape_block_size(cached->sphere_count, cached->name);
    collision_shape* copy = (collision_shape*)xmalloc(size);
    // This copies the cached shape's own pointers too. Until place_shape_parts aims them into the
    // new block, writing to the copy's spheres would change the cached shape.
    memcpy(copy, cached, size);
    copy->source = cached;
    place_shape_parts(copy);
    return copy;
}

const char* get_shape_name(const collision_shape* shape) { return shape->name; }

float get_shape_radius(const collision_shape* shape) { return shape->bounding_radius; }

// Outside the range the centre and radius are left untouched, so the return value has to be tested
// first.
int get_shape_sphere(const collision_shape* shape, int index, float centre[3], float* radius) {
    if (index < 0 || index >= shape->sphere_count) return 0;
    const collision_sphere* s = &shape->spheres[index];
    centre[0] = s->centre[0];
    centre[1] = s->centre[1];
    centre[2] = s->centre[2];
    *radius = s->radius;
    return 1;
}

// An instance's source points at a cached shape, so it must not be followed after this call.
void free_shapes(void) {
    for (int i = 0; i < shape_cache.count; i++) free_memory(*(collision_shape**)get_vector_item(&shape_cache, i));
    free_vector(&shape_cache);
}
