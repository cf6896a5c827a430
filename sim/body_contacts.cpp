// Sphere against sphere, shape against shape and wheel, and the bike tests
// built on them. The sphere pair is the one place where a body contact turns
// into a joint or a force, so every other test here only walks spheres.
#include "sim/body_contacts.h"

#include "sim/bike_physics_local.h"
#include "sim/contacts_local.h"
#include "sim/terrain_contacts.h"
#include "sim/triangle_collision.h"
#include "sim/vec3_local.h"
#include "track/race_clock.h"

#include <math.h>
#include <string.h>

static const float CONCENTRIC = 1.0f / 256.0f;       // squared distance, and fraction of the smaller radius squared
static const float MAX_SPRING_PUSH = 2500.0f;        // lbf: kp is lowered so that kp * depth stays within
static const float MAX_DIRECT_FORCE = 1000.0f;       // lbf, either way
static const float WHEEL_SPHERE_FRICTION = 1.0f;     // the tyre's side of a wheel-shape contact
static const float WHEEL_SPHERE_STIFFNESS = 25000.0f;
static const float WHEEL_SPHERE_DAMPING = 2500.0f;
static const float OBJECT_CRASH_SPEED2 = 400.0f;     // (ft/s)^2: 20 ft/s relative
static const float BLAME_SPEED = 10.0f;              // ft/s: a bike this fast is to blame
static const float VICTIM_SPEED = 5.0f;              // ft/s: a bike this fast can be a victim
static const float HEAD_ON_TIMER = 64.0f;            // tics
static const float BLAME_TIMER = 128.0f;             // tics
static const float IMMUNE_TIMER = -640.0f;           // tics
// ft added to every bike bound: a part test compares float distances, the
// bound is made in double, and this keeps the bound on the safe side of any
// rounding by a wide margin.
static const double BOUND_MARGIN = 0.25;

int collide_sphere_pair(const collision_sphere* a, dBodyID body_a, const collision_sphere* b, dBodyID body_b,
                        int mode, pair_contact* record) {
    vec3 ca = load_vec3(a->centre);
    vec3 d = load_vec3(b->centre) - ca;
    float reach = a->radius + b->radius;
    float dist2 = length2(d);
    if (!(reach * reach > dist2)) return 0;
    if (!body_a && !body_b) return 1;
    float smaller = a->radius < b->radius ? a->radius : b->radius;
    // Centres on top of each other give no direction to push in.
    if (dist2 < CONCENTRIC && dist2 < smaller * smaller * CONCENTRIC) return 1;

    float dist = sqrtf(dist2);
    float depth = reach - dist;
    vec3 n = d * (1.0f / dist);
    vec3 point = ca + d * ((a->radius - depth * 0.5f) / dist);
    vec3 va = get_body_velocity(body_a);
    if (record) {
        store_vec3(point, record->point);
        store_vec3(va, record->velocity);
        store_vec3(n, record->normal);
        record->depth = depth;
        memset(&record->feedback, 0, sizeof record->feedback);
    }
    if (mode == CONTACT_TEST_ONLY) return 1;

    float kp = a->stiffness < b->stiffness ? a->stiffness : b->stiffness;
    float kd = a->damping < b->damping ? a->damping : b->damping;
    float mu = a->friction < b->friction ? a->friction : b->friction;
    if (kp * depth > MAX_SPRING_PUSH) kp = MAX_SPRING_PUSH / depth;

    if (mode == CONTACT_JOINTS) {
        float p[3], nn[3];
        store_vec3(point, p);
        store_vec3(n, nn);
        dContact contact;
        make_soft_contact(&contact, p, nn, depth, mu, kp, kd);
        attach_contact_joint(&contact, body_b, body_a);
        return 1;
    }
    vec3 vb = get_body_velocity(body_b);
    float force = kp * depth + kd * (dot(va, n) - dot(vb, n));
    force = force < -MAX_DIRECT_FORCE ? -MAX_DIRECT_FORCE : force > MAX_DIRECT_FORCE ? MAX_DIRECT_FORCE : force;
    vec3 f = n * force;
    if (body_b && dBodyIsEnabled(body_b)) dBodyAddForceAtPos(body_b, f.x, f.y, f.z, point.x, point.y, point.z);
    if (body_a && dBodyIsEnabled(body_a)) dBodyAddForceAtPos(body_a, -f.x, -f.y, -f.z, point.x, point.y, point.z);
    return 1;
}

int collide_shapes(collision_shape* a, dBodyID body_a, const float position_a[3], const float rotation_a[3][3],
                   collision_shape* b, dBodyID body_b, const float position_b[3], const float rotation_b[3][3],
                   int mode) {
    float reach = a->bounding_radius + b->bounding_radius;
    if (!(length2(load_vec3(position_b) - load_vec3(position_a)) < reach * reach)) return 0;
    move_shape_to_world(a, position_a, rotation_a);
    move_shape_to_world(b, position_b, rotation_b);
    int touched = 0;
    for (int i = 0; i < a->sphere_count; i++)
        for (int j = 0; j < b->sphere_count; j++)
            touched |= collide_sphere_pair(&a->spheres[i], body_a, &b->spheres[j], body_b, mode, nullptr);
    return touched;
}

int collide_shapes(collision_shape* a, dBodyID body_a, const dReal* position_a, const dReal* rotation_a,
                   collision_shape* b, dBodyID body_b, const dReal* position_b, const dReal* rotation_b,
                   int mode) {
    float pa[3], ra[3][3], pb[3], rb[3][3];
    convert_body_pose(position_a, rotation_a, pa, ra);
    convert_body_pose(position_b, rotation_b, pb, rb);
    return collide_shapes(a, body_a, pa, ra, b, body_b, pb, rb, mode);
}

// The torus of a wheel whose body stands at centre (floats, as the body's
// pose reads) against the shape.
static int collide_wheel_at(collision_shape* shape, dBodyID body, const float position[3],
                            const float rotation[3][3], wheel_contact* wheel, const float centre[3], int mode) {
    float reach = wheel->tube_radius + wheel->radius + shape->bounding_radius;
    if (!(length2(load_vec3(centre) - load_vec3(position)) < reach * reach)) return 0;
    dVector3 world_axle;
    dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], world_axle);
    float axle[3] = {(float)world_axle[0], (float)world_axle[1], (float)world_axle[2]};
    move_shape_to_world(shape, position, rotation);

    int touched = 0;
    pair_contact deepest = {};
    for (int i = 0; i < shape->sphere_count; i++) {
        const collision_sphere* s = &shape->spheres[i];
        // The wheel answers each sphere with the piece of its tube nearest to it.
        collision_sphere tube = {{0, 0, 0}, wheel->tube_radius, WHEEL_SPHERE_FRICTION, WHEEL_SPHERE_STIFFNESS,
                                 WHEEL_SPHERE_DAMPING};
        closest_point_on_circle(centre, axle, wheel->radius, s->centre, tube.centre);
        pair_contact record;
        record.depth = 0.0f;
        int hit = collide_sphere_pair(&tube, wheel->body, s, body, mode, &record);
        touched |= hit;
        if (hit && record.depth > deepest.depth) deepest = record;
    }
    if (deepest.depth > 0.0f && wheel->depth == 0.0f) {
        // The pair's normal runs from the wheel into the shape; the wheel's
        // record keeps its normals out of what it stands on toward the wheel.
        memcpy(wheel->point, deepest.point, sizeof wheel->point);
        memcpy(wheel->velocity, deepest.velocity, sizeof wheel->velocity);
        for (int k = 0; k < 3; k++) wheel->normal[k] = -deepest.normal[k];
        wheel->depth = deepest.depth;
        wheel->feedback = deepest.feedback;
    }
    return touched;
}

static void get_body_centre(dBodyID body, float centre[3]) {
    const dReal* c = dBodyGetPosition(body);
    for (int i = 0; i < 3; i++) centre[i] = (float)c[i];
}

int collide_shape_with_wheel(collision_shape* shape, dBodyID body, const float position[3],
                             const float rotation[3][3], wheel_contact* wheel, int mode) {
    if (!wheel->body) return 0;
    float centre[3];
    get_body_centre(wheel->body, centre);
    return collide_wheel_at(shape, body, position, rotation, wheel, centre, mode);
}

void get_bike_pose(const rider_slot* slot, bike_pose* out) {
    for (int i = 0; i < RIDER_BODY_COUNT; i++)
        if (slot->bodies[i]) get_body_pose(slot->bodies[i], out->position[i], out->rotation[i]);
    const wheel_contact* wheels[2] = {&slot->front_contact, &slot->rear_contact};
    for (int w = 0; w < 2; w++)
        if (wheels[w]->body) get_body_centre(wheels[w]->body, out->wheel_centre[w]);
}

static double get_reach(const float centre[3], const double from[3], double part_radius) {
    double dx = centre[0] - from[0], dy = centre[1] - from[1], dz = centre[2] - from[2];
    return sqrt(dx * dx + dy * dy + dz * dz) + part_radius;
}

// A part with a shape on a body, as the part tests take it.
static double get_shape_reach(const collision_shape* shape, dBodyID body) {
    return shape && body ? (double)shape->bounding_radius : -1.0;
}

void make_bike_bound(const rider_slot* slot, const bike_pose* pose, bike_bound* out) {
    out->unbounded = 1;
    if (!slot->bodies[FRAME_BODY]) return;
    const float* frame = pose->position[FRAME_BODY];
    for (int i = 0; i < 3; i++) out->centre[i] = frame[i];
    // Each body with the largest sphere it is tested with, as a shape or,
    // for the wheels, as the torus the other bike's parts meet.
    const dBodyID* b = slot->bodies;
    double part[RIDER_BODY_COUNT];
    part[FRAME_BODY] = get_shape_reach(slot->frame_shape, b[FRAME_BODY]);
    part[FRONT_WHEEL_BODY] = get_shape_reach(slot->front_wheel_shape, b[FRONT_WHEEL_BODY]);
    part[REAR_WHEEL_BODY] = get_shape_reach(slot->rear_wheel_shape, b[REAR_WHEEL_BODY]);
    part[FORK_UPPER_BODY] = get_shape_reach(slot->fork_upper_shape, b[FORK_UPPER_BODY]);
    part[FORK_LOWER_BODY] = get_shape_reach(slot->fork_lower_shape, b[FORK_LOWER_BODY]);
    part[SWINGARM_BODY] = get_shape_reach(slot->swingarm_shape, b[SWINGARM_BODY]);
    part[RIDER_BODY] = get_shape_reach(slot->rider_shape, b[RIDER_BODY]);
    double radius = 0.0;
    for (int i = 0; i < RIDER_BODY_COUNT; i++)
        if (part[i] >= 0.0) radius = fmax(radius, get_reach(pose->position[i], out->centre, part[i]));
    const wheel_contact* wheels[2] = {&slot->front_contact, &slot->rear_contact};
    for (int w = 0; w < 2; w++)
        if (wheels[w]->body)
            radius = fmax(radius, get_reach(pose->wheel_centre[w], out->centre,
                                            (double)wheels[w]->radius + (double)wheels[w]->tube_radius));
    out->radius = radius + BOUND_MARGIN;
    // A body that is not a number, or a shape of no finite size, gives no
    // sphere that could be trusted: such a bike is tested with everything.
    if (isfinite(out->radius) && isfinite(out->centre[0]) && isfinite(out->centre[1]) && isfinite(out->centre[2]))
        out->unbounded = 0;
}

int do_bike_bounds_meet(const bike_bound& a, const bike_bound& b) {
    if (a.unbounded || b.unbounded) return 1;
    double dx = a.centre[0] - b.centre[0], dy = a.centre[1] - b.centre[1], dz = a.centre[2] - b.centre[2];
    double reach = a.radius + b.radius;
    return dx * dx + dy * dy + dz * dz < reach * reach;
}

int does_bike_bound_meet_shape(const bike_bound& bound, const collision_shape* shape, const float position[3]) {
    if (bound.unbounded) return 1;
    double dx = position[0] - bound.centre[0], dy = position[1] - bound.centre[1], dz = position[2] - bound.centre[2];
    double reach = bound.radius + (double)shape->bounding_radius;
    // A shape or a place that is not a number meets no part test either.
    return dx * dx + dy * dy + dz * dz < reach * reach;
}

// A part of a bike: its bit, its body and the shape it collides with.
struct bike_part {
    int              bit;
    dBodyID          body;
    collision_shape* shape;
    int              index;   // of the body in the slot's bodies
};

static int collide_part_with_shape(const bike_part& part, const float part_position[3],
                                   const float part_rotation[3][3], collision_shape* shape, dBodyID body,
                                   const float position[3], const float rotation[3][3], int mode) {
    if (!part.shape || !part.body) return 0;
    if (!collide_shapes(part.shape, part.body, part_position, part_rotation, shape, body, position, rotation, mode))
        return 0;
    return part.bit;
}

// The bike whose bodies stand at pose against the shape, its wheels
// answering through the records given: the slot's own, or copies where
// nothing of the slot may change.
static int collide_posed_parts_with_shape(const rider_slot* slot, const bike_pose* pose, wheel_contact* front,
                                          wheel_contact* rear, collision_shape* shape, dBodyID body,
                                          const float position[3], const float rotation[3][3], int mode,
                                          int front_test_only) {
    int front_mode = front_test_only ? CONTACT_TEST_ONLY : mode;
    const dBodyID* b = slot->bodies;
    int mask = 0;
    if (front->body && collide_wheel_at(shape, body, position, rotation, front, pose->wheel_centre[0], front_mode))
        mask |= FRONT_WHEEL_PART;
    if (rear->body && collide_wheel_at(shape, body, position, rotation, rear, pose->wheel_centre[1], mode))
        mask |= REAR_WHEEL_PART;
    const bike_part parts[] = {
        {FRAME_PART, b[FRAME_BODY], slot->frame_shape, FRAME_BODY},
        {FORK_UPPER_PART, b[FORK_UPPER_BODY], slot->fork_upper_shape, FORK_UPPER_BODY},
        {FORK_LOWER_PART, b[FORK_LOWER_BODY], slot->fork_lower_shape, FORK_LOWER_BODY},
        {SWINGARM_PART, b[SWINGARM_BODY], slot->swingarm_shape, SWINGARM_BODY},
        {RIDER_PART, b[RIDER_BODY], slot->rider_shape, RIDER_BODY},
    };
    for (const bike_part& part : parts) {
        int part_mode = (part.bit & (FORK_UPPER_PART | FORK_LOWER_PART)) ? front_mode : mode;
        mask |= collide_part_with_shape(part, pose->position[part.index], pose->rotation[part.index], shape, body,
                                        position, rotation, part_mode);
    }
    return mask;
}

static int collide_posed_bike_with_shape(rider_slot* slot, const bike_pose* pose, collision_shape* shape,
                                         dBodyID body, const float position[3], const float rotation[3][3],
                                         int mode, int front_test_only) {
    return collide_posed_parts_with_shape(slot, pose, &slot->front_contact, &slot->rear_contact, shape, body,
                                          position, rotation, mode, front_test_only);
}

int does_posed_bike_touch_shape(const rider_slot* slot, const bike_pose* pose, collision_shape* shape, dBodyID body,
                                const float position[3], const float rotation[3][3]) {
    // A wheel that found no ground would take the touch as its contact.
    wheel_contact front = slot->front_contact, rear = slot->rear_contact;
    return collide_posed_parts_with_shape(slot, pose, &front, &rear, shape, body, position, rotation,
                                          CONTACT_TEST_ONLY, 0) != 0;
}

int collide_bike_with_shape(rider_slot* slot, collision_shape* shape, dBodyID body, const float position[3],
                            const float rotation[3][3], int mode, int front_test_only) {
    bike_pose pose;
    get_bike_pose(slot, &pose);
    return collide_posed_bike_with_shape(slot, &pose, shape, body, position, rotation, mode, front_test_only);
}

int collide_bike_with_object(rider_slot* slot, collision_shape* shape, dBodyID body, const float position[3],
                             const float rotation[3][3]) {
    bike_pose pose;
    get_bike_pose(slot, &pose);
    return collide_posed_bike_with_object(slot, &pose, shape, body, position, rotation);
}

int collide_posed_bike_with_object(rider_slot* slot, const bike_pose* pose, collision_shape* shape, dBodyID body,
                                   const float position[3], const float rotation[3][3]) {
    int mask = collide_posed_bike_with_shape(slot, pose, shape, body, position, rotation, CONTACT_JOINTS, 0);
    if ((mask & RIDER_PART) && slot->crash_timer == 0 && slot->bodies[RIDER_BODY]) {
        vec3 v = get_body_velocity(slot->bodies[RIDER_BODY]) - get_body_velocity(body);
        if (length2(v) > OBJECT_CRASH_SPEED2) start_crash(slot);
    }
    return mask;
}


// A bike's parts as the sources of a pair test: the wheels by their shapes.
static void list_source_parts(const rider_slot* x, bike_part parts[RIDER_BODY_COUNT]) {
    const dBodyID* b = x->bodies;
    parts[0] = {FRONT_WHEEL_PART, b[FRONT_WHEEL_BODY], x->front_wheel_shape, FRONT_WHEEL_BODY};
    parts[1] = {REAR_WHEEL_PART, b[REAR_WHEEL_BODY], x->rear_wheel_shape, REAR_WHEEL_BODY};
    parts[2] = {FRAME_PART, b[FRAME_BODY], x->frame_shape, FRAME_BODY};
    parts[3] = {FORK_UPPER_PART, b[FORK_UPPER_BODY], x->fork_upper_shape, FORK_UPPER_BODY};
    parts[4] = {FORK_LOWER_PART, b[FORK_LOWER_BODY], x->fork_lower_shape, FORK_LOWER_BODY};
    parts[5] = {SWINGARM_PART, b[SWINGARM_BODY], x->swingarm_shape, SWINGARM_BODY};
    parts[6] = {RIDER_PART, b[RIDER_BODY], x->rider_shape, RIDER_BODY};
}

// Whether a part of x, as a source, touches a part of y; tested only.
static int does_source_touch_bike(const rider_slot* x, const bike_pose* x_pose, const rider_slot* y,
                                  const bike_pose* y_pose) {
    bike_part parts[RIDER_BODY_COUNT];
    list_source_parts(x, parts);
    for (const bike_part& part : parts)
        if (part.shape && part.body &&
            does_posed_bike_touch_shape(y, y_pose, part.shape, part.body, x_pose->position[part.index],
                                        x_pose->rotation[part.index]))
            return 1;
    return 0;
}

int do_posed_bikes_touch(const rider_slot* x, const bike_pose* x_pose, const rider_slot* y, const bike_pose* y_pose) {
    return does_source_touch_bike(x, x_pose, y, y_pose) || does_source_touch_bike(y, y_pose, x, x_pose);
}

// The striker's front end ran into the victim: a victim who is riding and
// moving is made briefly immune and the striker, when fast, is to blame.
static void blame_striker(rider_slot* striker, float striker_speed, rider_slot* victim, float victim_speed) {
    if (victim->crash_timer != 0 || !(victim_speed >= VICTIM_SPEED)) return;
    if (striker_speed >= BLAME_SPEED && striker->collision_timer < BLAME_TIMER) striker->collision_timer = BLAME_TIMER;
    if (victim->collision_timer <= 0.0f && victim->collision_timer > IMMUNE_TIMER)
        victim->collision_timer = IMMUNE_TIMER;
}

int collide_posed_bike_pair(rider_slot* x, const bike_pose* x_pose, rider_slot* y, const bike_pose* y_pose,
                            int front_test_only, const bike_bound* y_bound) {
    if (x->passes_through || y->passes_through) return 0;
    int tic = race_state.current_tic;
    int mode = (tic == x->last_collision_tic || tic == y->last_collision_tic) ? CONTACT_FORCES : CONTACT_JOINTS;
    // x's parts as sources, each with the flag that protects y's front end (or not).
    bike_part parts[RIDER_BODY_COUNT];
    list_source_parts(x, parts);
    const int UNPROTECTED = FRONT_WHEEL_PART | FORK_UPPER_PART | FORK_LOWER_PART;
    int hit_x = 0, hit_y = 0;
    for (const bike_part& part : parts) {
        if (!part.shape || !part.body) continue;
        if (y_bound && !does_bike_bound_meet_shape(*y_bound, part.shape, x_pose->position[part.index])) continue;
        int flag = (part.bit & UNPROTECTED) ? 0 : front_test_only;
        int m = collide_posed_bike_with_shape(y, y_pose, part.shape, part.body, x_pose->position[part.index],
                                              x_pose->rotation[part.index], mode, flag);
        hit_y |= m;
        if (m) hit_x |= part.bit;
    }
    if (!hit_y) return 0;

    float vx = get_frame_speed(x), vy = get_frame_speed(y);
    if (hit_x & hit_y & FRONT_END_PARTS) {
        if (vx >= BLAME_SPEED && x->collision_timer < HEAD_ON_TIMER) x->collision_timer = HEAD_ON_TIMER;
        if (vy >= BLAME_SPEED && y->collision_timer < HEAD_ON_TIMER) y->collision_timer = HEAD_ON_TIMER;
    } else if (hit_x & FRONT_END_PARTS) {
        blame_striker(x, vx, y, vy);
    } else if (hit_y & FRONT_END_PARTS) {
        blame_striker(y, vy, x, vx);
    }
    rider_slot* both[2] = {x, y};
    for (rider_slot* s : both) {
        s->last_collision_tic = tic;
        for (int& line : s->recent_section_lines) line = 0;
    }
    return hit_y;
}

int collide_bike_pair(rider_slot* x, rider_slot* y, int front_test_only) {
    bike_pose x_pose, y_pose;
    get_bike_pose(x, &x_pose);
    get_bike_pose(y, &y_pose);
    return collide_posed_bike_pair(x, &x_pose, y, &y_pose, front_test_only);
}
