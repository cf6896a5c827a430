/*
 * Turns wheel contacts into flying dirt and splashes and carries each particle until it lands.
 * spawn_roost_particles finds the tile under the contact, draws a count per roost type and hands
 * it to throw_splash or throw_roost, which both end in spawn_particle. update_particles then moves
 * the live ones and takes back those that land. Every particle of the pool is on one of two singly
 * linked lists, live or free, both threaded through its next field, so it must leave one before
 * joining the other.
 */
#include "sim/roost.h"

#include <math.h>

#include "core/math_helpers.h"
#include "core/random.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "sim/vec3_local.h"
#include "sim/wheel_contact.h"
#include "track/race_clock.h"
#include "track/terrain.h"
#include "track/tile_materials.h"
#include "track/track.h"

particle* live_particles = nullptr;
particle* free_particles = nullptr;

namespace {

// About 2.8 degrees.
const float GRIPPING_ANGLE = PI_F / 64;   // spread while the tyre slides the way it rolls
// Brings the sum of two perpendicular unit vectors back to unit length.
const float INV_SQRT2 = 0.70710678f;
const float GRAVITY = 32.0f;   // ft/s^2 pulling every particle down

// Set by reset_particles and tested by spawn_particle, so that the first spawn does not mistake an
// unthreaded pool for a used-up one.
bool lists_made = false;

// Uniform in [0, 1) from the top bits of the generator.
float get_uniform(int bits) { return (float)((double)(get_random() >> (32 - bits)) / (double)(1u << bits)); }

// Each component lies within half of randomize either side of zero. Three numbers are drawn even
// when randomize is 0.
vec3 get_random_offset(float randomize) {
    float u1 = get_uniform(24), u2 = get_uniform(24), u3 = get_uniform(24);
    return vec3{u1 - 0.5f, u2 - 0.5f, u3 - 0.5f} * randomize;
}

// None when the track has no billboards or the particle's index is outside them. The particle
// still flies then, only without a picture, so callers must test the result.
billboard* get_particle_billboard(const particle* p) {
    if (!track.billboards.items || p->billboard < 0 || p->billboard >= track.billboards.count) return nullptr;
    return (billboard*)get_vector_item(&track.billboards, p->billboard);
}


// The type's particles for this tic: the whole count, one more with the
// chance of its fraction, never more than limit.
int count_particles(const roost_type* type, int limit) {
    // A count of 2.3 gives 2 particles, and a third in about 30 of 100 tics. One number is drawn
    // whatever the count is.
    float count = fminf(fmaxf(type->count, 0.0f), (float)limit);
    int n = (int)floorf(count);
    if (get_uniform(31) < type->count - floorf(type->count)) n++;
    // The extra particle can go past the limit: a count of 2.3 with limit 2 may reach 3 here and
    // is cut back to 2.
    return n < limit ? n : limit;
}

// Throws to both sides of the wheel's travel, 45 degrees up from the surface, at a speed taken
// from the body's motion along the surface. The part of the velocity along the normal is removed
// first, so a wheel dropping straight down gives no sideways throw.
void throw_splash(const wheel_contact* c, const roost_type* type, int n) {
    const float dt = (float)seconds_per_tic;
    const vec3 v = to_vec3(dBodyGetLinearVel(c->body));
    const vec3 normal = load_vec3(c->normal);
    const vec3 tangential = v - normal * dot(v, normal);
    const float speed = length(tangential);
    // At a standstill there is no direction to divide out; the zero vector leaves only the random
    // offset to move the particles.
    const vec3 along = speed > 0 ? tangential * (1 / speed) : vec3{0, 0, 0};
    const vec3 side = cross(normal, along);
    const vec3 a = (normal + side) * (speed * INV_SQRT2);
    const vec3 b = (normal - side) * (speed * INV_SQRT2);
    for (int j = 0; j < n; j++) {
        // Sides alternate within a tic and from tic to tic, so even one particle per tic serves
        // both: tic 10 throws it along a, tic 11 along b.
        const vec3 direction = ((race_state.current_tic ^ j) & 1) ? b : a;
        // Start points are staggered over one tic of travel, at 0, 1/4, 1/2 and 3/4 of it for n =
        // 4, so that the particles do not leave in one clump.
        const vec3 position = load_vec3(c->point) + direction * ((float)j * dt / (float)n);
        const vec3 offset = get_random_offset(type->randomize);
        const vec3 velocity = (direction + offset) * (type->vscale * get_uniform(31));
        float p[3], w[3];
        store_vec3(position, p);
        store_vec3(velocity, w);
        spawn_particle(p, w, type);
    }
}

// The angle over which a sliding tyre throws: narrow while it slides the
// way the wheel moves, else widening with the wheel's spin.
float get_roost_range(const wheel_contact* c, const roost_type* type, float spread) {
    const vec3 v = to_vec3(dBodyGetLinearVel(c->body));
    // A body at rest gives a product of 0 and so takes the narrow angle too.
    if (dot(v, load_vec3(c->velocity)) >= 0) return GRIPPING_ANGLE;
    const float spin2 = length2(to_vec3(dBodyGetAngularVel(c->body)));
    // The blend runs on squared speeds: with slow 10, fast 30 and a spin of 20 the fraction is
    // (400 - 100) / (900 - 100) = 0.375, not one half.
    const float slow2 = type->slow_speed * type->slow_speed;
    const float fast2 = type->fast_speed * type->fast_speed;
    float f;
    // Equal speeds would divide by zero, so they make a plain step from the slow to the fast
    // angle.
    if (fast2 != slow2)
        f = fminf(fmaxf((spin2 - slow2) / (fast2 - slow2), 0.0f), 1.0f);
    else
        f = spin2 >= fast2 ? 1.0f : 0.0f;
    if (!(f == f)) f = 0;
    return fminf(spread, type->slow_angle + (type->fast_angle - type->slow_angle) * f);
}

// Picks random points on the tyre within range of the contact, turning about the axle, and throws
// from each with the velocity the wheel has there. The axle is the body's own x axis.
void throw_roost(const wheel_contact* c, const roost_type* type, int n, float range) {
    const float dt = (float)seconds_per_tic;
    const vec3 centre = to_vec3(dBodyGetPosition(c->body));
    dVector3 axle_world;
    dBodyVectorToWorld(c->body, 1, 0, 0, axle_world);
    const vec3 axle = normalised(to_vec3(axle_world));
    const vec3 r = load_vec3(c->point) - centre;
    for (int j = 0; j < n; j++) {
        // Rodrigues' turn of the spoke to the contact about the axle.
        const float angle = get_uniform(31) * range;
        const float cs = cosf(angle), sn = sinf(angle);
        const vec3 turned = r * cs + cross(axle, r) * sn + axle * (dot(axle, r) * (1 - cs));
        const vec3 tyre_point = centre + turned;
        dVector3 u;
        // This velocity includes the wheel's spin as well as its travel, so a spinning wheel
        // throws dirt even when the bike hardly moves.
        dBodyGetPointVel(c->body, tyre_point.x, tyre_point.y, tyre_point.z, u);
        const vec3 base = to_vec3(u);
        const vec3 position = tyre_point + base * ((float)j * dt / (float)n);
        const vec3 offset = get_random_offset(type->randomize);
        const vec3 velocity = (base + offset) * type->vscale;
        float p[3], w[3];
        store_vec3(position, p);
        store_vec3(velocity, w);
        spawn_particle(p, w, type);
    }
}

}   // namespace

void reset_particles(void) {
    live_particles = nullptr;
    free_particles = nullptr;
    // Pushing from the last particle down leaves the free list in pool order, with particle 0
    // taken first.
    for (int i = PARTICLE_POOL_SIZE - 1; i >= 0; i--) {
        particle* p = &particle_pool[i];
        p->roost = nullptr;
        p->next = free_particles;
        free_particles = p;
        if (billboard* b = get_particle_billboard(p)) b->texture = 0;
    }
    lists_made = true;
}

int spawn_particle(const float position[3], const float velocity[3], const roost_type* type) {
    // A particle is only ever drawn. The roost's draws from the generator
    // are made all the same, so the race goes on as it would with them.
    if (options.headless) return 0;
    if (!lists_made) reset_particles();
    particle* p = free_particles;
    // With the pool used up the new particle is dropped; no live one is cut short for it.
    if (!p) return 0;
    free_particles = p->next;
    for (int i = 0; i < 3; i++) {
        p->position[i] = position[i];
        p->velocity[i] = velocity[i];
    }
    // Only the pointer is kept, and update_particles reads drag, growth and fades through it, so
    // the type must outlive the particle.
    p->roost = type;
    if (billboard* b = get_particle_billboard(p)) {
        b->x = position[0];
        b->y = position[1];
        b->z = position[2];
        b->width = type->size;
        b->height = type->size;
        b->texture = type->texture;
        b->tint[0] = type->r;
        b->tint[1] = type->g;
        b->tint[2] = type->b;
        b->tint[3] = type->a;
    }
    p->next = live_particles;
    live_particles = p;
    return 1;
}

namespace {

unsigned char add_fade(unsigned char value, signed char fade) {
    // The sum is made in int and clamped, because a byte would wrap: 250 + 10 stays at 255 and 5 -
    // 10 at 0.
    const int v = (int)value + (int)fade;
    return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
}

}   // namespace

void update_particles(void) {
    const float dt = (float)seconds_per_tic;
    // link is the address of the pointer that leads to the current particle, be it the list head
    // or a next field, so one assignment unlinks it in either case.
    particle** link = &live_particles;
    while (particle* p = *link) {
        const roost_type* type = p->roost;
        const float drag = type ? type->drag : 0.0f;
        // The position moves with the velocity from before this tic's drag and gravity.
        for (int i = 0; i < 3; i++) p->position[i] += p->velocity[i] * dt;
        for (int i = 0; i < 3; i++) p->velocity[i] -= p->velocity[i] * drag * dt;
        p->velocity[1] -= GRAVITY * dt;
        billboard* b = get_particle_billboard(p);
        if (b) {
            b->x = p->position[0];
            b->y = p->position[1];
            b->z = p->position[2];
            if (type) {
                // A particle's quad is as wide as it is high, so both grow.
                b->height += type->grow * dt;
                b->width += type->grow * dt;
                // Fades are steps per tic, while the growth above is a rate per second.
                b->tint[0] = add_fade(b->tint[0], type->fade_r);
                b->tint[1] = add_fade(b->tint[1], type->fade_g);
                b->tint[2] = add_fade(b->tint[2], type->fade_b);
                b->tint[3] = add_fade(b->tint[3], type->fade_a);
            }
        }
        // Only a falling particle lands: one thrown from below the surface
        // lives until it comes back down through it.
        if (p->velocity[1] < 0 && get_terrain_height(terrain_ptr, p->position[0], p->position[2]) > p->position[1]) {
            if (b) b->texture = 0;
            *link = p->next;
            p->roost = nullptr;
            // next may be overwritten only now, after the live list has taken its value through
            // link.
            p->next = free_particles;
            free_particles = p;
            continue;
        }
        // Only a survivor moves link on; after a removal it already leads to the following
        // particle.
        link = &p->next;
    }
}

void spawn_roost_particles(const wheel_contact* contact, int limit, float spread) {
    if (!(contact->depth > 0) || !contact->body) return;
    const int tile = get_tile_under(terrain_ptr, contact->point[0], contact->point[2]);
    const float slip2 = length2(load_vec3(contact->velocity));
    for (int i = 0; i < TILE_ROOST_TYPES; i++) {
        const roost_type* type = &terrain_ptr->tile_roost_types[tile][i];
        // The first empty entry ends the tile's list, so entries behind it are not looked at.
        if (type->kind == 0) break;
        // Drawn before the slip test, so a type uses this number even when the tyre slips too
        // little to throw.
        const int n = count_particles(type, limit);
        if (type->kind == 2) {
            if (n > 0) throw_splash(contact, type, n);
        } else if (type->kind == 1) {
            if (slip2 < type->slip_threshold * type->slip_threshold) continue;
            if (n > 0) throw_roost(contact, type, n, get_roost_range(contact, type, spread));
        }
    }
}
