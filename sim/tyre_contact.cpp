// The tyre contact and the ground material under it.
#include "sim/tyre_contact.h"

#include "core/math_helpers.h"
#include "sim/contacts_local.h"
#include "sim/terrain_contacts.h"
#include "sim/vec3_local.h"
#include "track/tile_materials.h"

#include <string.h>

static const float MIN_SLIDE_SPEED = 0.0625f;        // ft/s: below it slip function 2 reads the sliding speed
static const float HARDLY_SLIDING = 1.0f / 1024.0f;  // 2^-10, squared length of normal x velocity
static const float FULL_ROLL_SPEED = 1.0f;           // ft/s: full resistance from here up

// Where a scan of ascending speed points stops for speed u: the first point
// not in use or faster than u; TILE_POINTS when it ran through.
static int find_point_above(const float speeds[TILE_POINTS], float u, int (*is_empty)(float)) {
    int j = 0;
    while (j < TILE_POINTS && !is_empty(speeds[j]) && !(speeds[j] > u)) j++;
    return j;
}

static int is_empty_friction_point(float speed) { return speed >= UNUSED_FRICTION_SPEED; }
static int is_empty_roll_point(float speed) { return !(speed > 0.0f); }


float get_tile_friction(const terrain* t, int tile, const float velocity[3], float patch_speed) {
    const float* c = t->tile_friction_coefficients[tile];
    const float* s = t->tile_friction_speeds[tile];
    int slip_function = t->tile_slip_functions[tile];
    float sliding2 = length2(load_vec3(velocity));
    float u = slip_function == 0 ? sliding2 : slip_function == 1 ? sqrtf(sliding2) : patch_speed;
    int j = 0;
    if (slip_function == 0) {
        // Compared and interpolated in squares.
        while (j < TILE_POINTS && !is_empty_friction_point(s[j]) && !(s[j] * s[j] > u)) j++;
    } else {
        j = find_point_above(s, u, is_empty_friction_point);
    }
    if (j == 0) return c[0];
    if (j == TILE_POINTS || is_empty_friction_point(s[j])) return c[j - 1];
    float lo = s[j - 1], hi = s[j];
    if (slip_function == 0) {
        lo *= lo;
        hi *= hi;
    }
    float f = clamp_float_unchecked((u - lo) / (hi - lo), 0.0f, 1.0f);
    return c[j - 1] + f * (c[j] - c[j - 1]);
}

float get_tile_roll_resistance(const terrain* t, int tile, float speed, float compression) {
    const float (*r)[2] = t->tile_roll_resistances[tile];
    const float* s = t->tile_roll_speeds[tile];
    int j = find_point_above(s, speed, is_empty_roll_point);
    float a, b;
    if (j == 0) {
        a = r[0][0];
        b = r[0][1];
    } else if (j == TILE_POINTS || is_empty_roll_point(s[j])) {
        a = r[j - 1][0];
        b = r[j - 1][1];
    } else {
        float f = clamp_float_unchecked((speed - s[j - 1]) / (s[j] - s[j - 1]), 0.0f, 1.0f);
        a = r[j - 1][0] + f * (r[j][0] - r[j - 1][0]);
        b = r[j - 1][1] + f * (r[j][1] - r[j - 1][1]);
    }
    return a + (b - a) * compression;
}

static float get_tyre_compression(float depth, float tube_radius) {
    float l = depth / tube_radius;
    return l < 1.0f ? l : 1.0f;
}

// The tyre stiffens as it compresses, up to a full tube.
void get_tyre_stiffness(float depth, float tube_radius, float* kp, float* kd) {
    float l = get_tyre_compression(depth, tube_radius);
    float l3 = l * l * l;
    *kp = 24000.0f * l3 + 1000.0f;
    *kd = 2300.0f * l3 + 200.0f;
}


// How much of the sliding is the wheel carried over the ground rather than
// spinning: the contact point's velocity without the spin about the axle,
// along the sliding direction.
float get_contact_patch_speed(dBodyID body, const float point[3], const float sliding_velocity[3]) {
    vec3 sliding = load_vec3(sliding_velocity);
    float d = length(sliding);
    if (!(d >= MIN_SLIDE_SPEED)) return d;
    vec3 v = to_vec3(dBodyGetLinearVel(body));
    vec3 w = to_vec3(dBodyGetAngularVel(body));
    const dReal* r = dBodyGetRotation(body);
    vec3 a = {(float)r[0], (float)r[4], (float)r[8]};   // the body's own x axis
    vec3 spinless = w - a * dot(a, w);
    vec3 patch = v + cross(spinless, load_vec3(point) - to_vec3(dBodyGetPosition(body)));
    float u = dot(sliding * (1.0f / d), patch);
    return u < -d ? -d : u > d ? d : u;
}

int add_wheel_terrain_contact(const terrain* t, wheel_contact* wheel, float friction_factor) {
    float point[3], normal[3], depth;
    if (!find_wheel_contact(t, wheel, point, normal, &depth)) {
        wheel->depth = 0.0f;
        return 0;
    }
    dBodyID body = wheel->body;
    memcpy(wheel->point, point, sizeof point);
    memcpy(wheel->normal, normal, sizeof normal);
    wheel->depth = depth;
    dVector3 pv;
    dBodyGetPointVel(body, point[0], point[1], point[2], pv);
    vec3 sliding = to_vec3(pv);
    store_vec3(sliding, wheel->velocity);

    int tile = get_tile_under(t, point[0], point[2]);
    int slip_function = t->tile_slip_functions[tile];
    float patch = slip_function != 0 && slip_function != 1 ? get_contact_patch_speed(body, point, wheel->velocity) : 0.0f;
    float mu = get_tile_friction(t, tile, wheel->velocity, patch) * friction_factor;

    float l = get_tyre_compression(depth, wheel->tube_radius);
    float kp, kd;
    get_tyre_stiffness(depth, wheel->tube_radius, &kp, &kd);
    dContact contact;
    make_soft_contact(&contact, point, normal, depth, mu, kp, kd);

    // The first friction direction runs across the sliding, the second along
    // it; a tyre that hardly slides takes its rolling direction instead.
    vec3 n = load_vec3(normal);
    vec3 d = cross(n, sliding);
    if (length2(d) < HARDLY_SLIDING) {
        dVector3 axle;
        dBodyVectorToWorld(body, wheel->axle[0], wheel->axle[1], wheel->axle[2], axle);
        d = cross(n, to_vec3(axle));
    }
    if (length2(d) > 0.0f) {
        d = normalised(d);
        contact.surface.mode = DIRECTED_CONTACT_MODE;
        contact.fdir1[0] = d.x;
        contact.fdir1[1] = d.y;
        contact.fdir1[2] = d.z;
    }
    dJointID joint = attach_contact_joint(&contact, body, nullptr);
    if (joint) dJointSetFeedback(joint, &wheel->feedback);

    // Rolling resistance: full against the motion along the ground above
    // 1 ft/s, in proportion to the speed below.
    vec3 v = to_vec3(dBodyGetLinearVel(body));
    vec3 along = v - n * dot(v, n);
    float w = length(along);
    float resistance = get_tile_roll_resistance(t, tile, w, l);
    if (w > FULL_ROLL_SPEED) along = along * (1.0f / w);
    dBodyAddForce(body, -resistance * along.x, -resistance * along.y, -resistance * along.z);
    return 1;
}
