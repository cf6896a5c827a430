// The bike's ground contacts and its track-object contacts.
#include "sim/bike_collision.h"

#include "core/math_helpers.h"
#include "core/memory.h"
#include "core/sort.h"
#include "sim/bike_physics_local.h"
#include "sim/body_contacts.h"
#include "sim/contacts_local.h"
#include "sim/terrain_contacts.h"
#include "sim/tyre_contact.h"
#include "track/object_grid.h"
#include "track/race_clock.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_objects.h"

#include <math.h>

static const float ARCADE_GRIP_LOSS = 0.375f;         // of the grip at a lean of pi/4 or more
static const float RIDER_CRASH_SPEED2 = 25.0f;        // (ft/s)^2: 5 ft/s upside down on the ground
static const float OBJECT_SEARCH_REACH = 6.0f;        // ft either side of the frame

static vector object_grid_scratch[2];   // statue indices, for the whole run

int test_every_track_object;

void create_object_grid_scratch(void) {
    for (vector& v : object_grid_scratch)
        if (!v.element_size) create_vector(&v, (int)sizeof(int));
}

void free_object_grid_scratch(void) {
    for (vector& v : object_grid_scratch) free_vector(&v);
}

float get_ground_friction_factor(const rider_slot* slot) {
    if (!slot->arcade_physics) return 1.0f;
    float lean = fabsf(get_body_lean_angle(slot->bodies[FRAME_BODY]));
    float k = 4.0f * lean / (float)PI;
    return 1.0f - ARCADE_GRIP_LOSS * (k < 1.0f ? k : 1.0f);
}

int collide_bike_with_terrain(rider_slot* slot) {
    terrain* t = terrain_ptr;
    float factor = get_ground_friction_factor(slot);
    int wheels = add_wheel_terrain_contact(t, &slot->front_contact, factor);
    wheels |= add_wheel_terrain_contact(t, &slot->rear_contact, factor);

    struct part_shape { collision_shape* shape; int body; };
    const part_shape parts[] = {
        {slot->frame_shape, FRAME_BODY},       {slot->fork_upper_shape, FORK_UPPER_BODY},
        {slot->fork_lower_shape, FORK_LOWER_BODY}, {slot->swingarm_shape, SWINGARM_BODY},
        {slot->rider_shape, RIDER_BODY},
    };
    int parts_down = 0, rider_down = 0;
    for (const part_shape& part : parts) {
        dBodyID body = slot->bodies[part.body];
        if (!part.shape || !body) continue;
        float position[3], rotation[3][3];
        get_body_pose(body, position, rotation);
        int touched = collide_shape_with_terrain(part.shape, body, position, rotation, t);
        // The frame resting on the ground is not a fall.
        if (part.body == FRAME_BODY)
            wheels |= touched;
        else
            parts_down |= touched;
        if (part.body == RIDER_BODY) rider_down = touched;
    }
    if (rider_down) {
        dBodyID rider = slot->bodies[RIDER_BODY];
        const dReal* r = dBodyGetRotation(rider);
        const dReal* v = dBodyGetLinearVel(rider);
        if (r[5] < 0 && v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > RIDER_CRASH_SPEED2) start_crash(slot);
    }
    if (parts_down && slot->down_flag == 0) slot->down_flag = 1;
    return wheels | parts_down;
}

// The ascending union of two ascending lists, each index once.
static void merge_statue_lists(const vector* a, const vector* b, vector* out) {
    const int* x = (const int*)a->items;
    const int* y = (const int*)b->items;
    int i = 0, j = 0;
    while (i < a->count && j < b->count) {
        int next;
        if (x[i] < y[j])
            next = x[i++];
        else if (y[j] < x[i])
            next = y[j++];
        else {
            next = x[i++];
            j++;
        }
        append_vector(out, &next);
    }
    for (; i < a->count; i++) append_vector(out, &x[i]);
    for (; j < b->count; j++) append_vector(out, &y[j]);
}

static const vector* gather_near_statues(float x, float z) {
    float extent = terrain_ptr->extent;
    int first_column = get_object_grid_cell(x - OBJECT_SEARCH_REACH, extent);
    int last_column = get_object_grid_cell(x + OBJECT_SEARCH_REACH, extent);
    int first_row = get_object_grid_cell(z - OBJECT_SEARCH_REACH, extent);
    int last_row = get_object_grid_cell(z + OBJECT_SEARCH_REACH, extent);
    if (first_column == last_column && first_row == last_row) return &track.object_grid[first_row][first_column];
    create_object_grid_scratch();
    vector* current = &object_grid_scratch[0];
    vector* other = &object_grid_scratch[1];
    current->count = 0;
    other->count = 0;
    for (int row = first_row; row <= last_row; row++)
        for (int column = first_column; column <= last_column; column++) {
            other->count = 0;
            merge_statue_lists(current, &track.object_grid[row][column], other);
            vector* swap = current;
            current = other;
            other = swap;
        }
    return current;
}

// The statue of entry i of a near list as the part tests take it, its
// position and rotation; none when it has no shape or lies beyond the
// bike's bound.
static statue* get_near_statue(const vector* near, int i, const bike_bound& bound, float position[3],
                               const float (**rotation)[3]) {
    static const float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    statue* s = (statue*)get_vector_item(&track.statues, ((const int*)near->items)[i]);
    if (!s || !s->shape) return nullptr;
    position[0] = s->x, position[1] = s->y, position[2] = s->z;
    if (!test_every_track_object && !does_bike_bound_meet_shape(bound, s->shape, position)) return nullptr;
    // A statue that turns toward the viewer is drawn unrotated, so it collides so too.
    *rotation = s->face_camera_distance != 0.0f ? IDENTITY : s->rotation;
    return s;
}

void collide_rider_with_objects(rider_slot* slot) {
    collide_bike_with_terrain(slot);
    dBodyID frame = slot->bodies[FRAME_BODY];
    if (!frame || slot->passes_through) return;
    const dReal* p = dBodyGetPosition(frame);
    const vector* near = gather_near_statues((float)p[0], (float)p[2]);
    if (!near->count) return;
    // The bodies stand still through the collisions (contacts only add joints
    // and forces), so the pose is read once for every object.
    bike_pose pose;
    get_bike_pose(slot, &pose);
    bike_bound bound;
    make_bike_bound(slot, &pose, &bound);
    for (int i = 0; i < near->count; i++) {
        float position[3];
        const float(*rotation)[3];
        statue* s = get_near_statue(near, i, bound, position, &rotation);
        if (s && collide_posed_bike_with_object(slot, &pose, s->shape, nullptr, position, rotation))
            s->last_contact_tic = race_state.current_tic;
    }
}

int is_bike_clear(const rider_slot* slot) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    if (!frame) return 1;
    bike_pose pose;
    get_bike_pose(slot, &pose);
    bike_bound bound;
    make_bike_bound(slot, &pose, &bound);
    const dReal* p = dBodyGetPosition(frame);
    const vector* near = gather_near_statues((float)p[0], (float)p[2]);
    for (int i = 0; i < near->count; i++) {
        float position[3];
        const float(*rotation)[3];
        const statue* s = get_near_statue(near, i, bound, position, &rotation);
        if (s && does_posed_bike_touch_shape(slot, &pose, s->shape, nullptr, position, rotation)) return 0;
    }
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        const rider_slot* other = rider_slots[n];
        // The bikes the offline pair pass leaves out meet nothing: one that
        // passes through itself, and a history-driven one.
        if (!other || other == slot || other->passes_through || rider_slot_kinds[n] == HISTORY_RIDER ||
            !other->bodies[FRAME_BODY])
            continue;
        bike_pose other_pose;
        get_bike_pose(other, &other_pose);
        bike_bound other_bound;
        make_bike_bound(other, &other_pose, &other_bound);
        if (do_bike_bounds_meet(bound, other_bound) && do_posed_bikes_touch(other, &other_pose, slot, &pose)) return 0;
    }
    return 1;
}

static int compare_speeds(float a, float b) {
    if (a > b) return -1;
    if (b > a) return 1;
    return 0;
}

int compare_rider_speed(const void* a, const void* b) {
    const rider_slot* x = *(rider_slot* const*)a;
    const rider_slot* y = *(rider_slot* const*)b;
    return compare_speeds(get_frame_speed(x), get_frame_speed(y));
}

// A rider of the list being sorted with its frame's speed: heapsort moves
// these in the steps it moves the pointers in, as the comparisons come out
// the same.
struct rider_pace {
    float speed;   // ft/s
    int   index;   // in the list before the sort
};

static int compare_rider_pace(const void* a, const void* b) {
    return compare_speeds(((const rider_pace*)a)->speed, ((const rider_pace*)b)->speed);
}

void sort_riders_by_speed(rider_slot** riders, int count) {
    static rider_pace paces[RIDER_SLOT_COUNT];
    static rider_slot* unsorted[RIDER_SLOT_COUNT];
    if (count > RIDER_SLOT_COUNT) count = RIDER_SLOT_COUNT;
    if (count < 2) return;
    for (int i = 0; i < count; i++) {
        paces[i] = {get_frame_speed(riders[i]), i};
        unsorted[i] = riders[i];
    }
    heapsort(paces, count, (int)sizeof paces[0], compare_rider_pace);
    for (int i = 0; i < count; i++) riders[i] = unsorted[paces[i].index];
}

int empty_hook(void) { return 0; }
