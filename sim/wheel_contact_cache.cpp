/*
 * Answers where and how hard each wheel of a rider slot meets the ground, and feeds those answers
 * to roost, rut recording and script queries. The roost and the getters first call
 * update_wheel_contacts, which searches the ground only for slots whose records physics does not
 * fill, then read front_contact and rear_contact. Depth is the validity flag throughout: at 0 the
 * other contact fields may be left over from an earlier touch. Rut recording takes the records as
 * they stand, without refreshing them.
 */
#include "sim/wheel_contact_cache.h"

#include <stdio.h>
#include <string.h>

#include "core/math_helpers.h"
#include "core/random.h"
#include "core/start_options.h"
#include "gfx/labels_3d.h"
#include "sim/roost.h"
#include "sim/terrain_contacts.h"
#include "sim/tyre_ruts.h"
#include "sim/vec3_local.h"
#include "track/race_clock.h"
#include "track/terrain.h"

unsigned tyre_log_flags = 0;
float    tyre_log_spacing = DEFAULT_TYRE_LOG_SPACING;
wheel_contact_search wheel_contact_searcher = find_wheel_contact_fast;

namespace {

const float FRONT_ROOST_SPREAD = PI_F / 8;
const float REAR_ROOST_SPREAD = 2 * PI_F;
const int MAX_ROOST_FREQUENCY = 1000;

// A miss clears only depth, so point, normal and velocity go stale and must not be read without
// checking depth first. The search writes to locals, which keeps a rejected result out of the
// record.
void refresh_contact(wheel_contact* c) {
    if (!c->body) {
        c->depth = 0;
        return;
    }
    float point[3], normal[3], depth = 0;
    // Written as !(depth > 0) so that a NaN depth counts as a miss too.
    if (!wheel_contact_searcher(terrain_ptr, c, point, normal, &depth) || !(depth > 0)) {
        c->depth = 0;
        return;
    }
    for (int i = 0; i < 3; i++) {
        c->point[i] = point[i];
        c->normal[i] = normal[i];
    }
    c->depth = depth;
    dVector3 v;
    // Velocity of the body at that point, wheel spin included: a wheel rolling without slip gives
    // nearly 0 here, unlike compute_contact_patch_velocity.
    dBodyGetPointVel(c->body, point[0], point[1], point[2], v);
    for (int i = 0; i < 3; i++) c->velocity[i] = (float)v[i];
}

int copy_if_touching(const wheel_contact* c, const float value[3], float out[3]) {
    if (!(c->depth > 0)) return 0;
    for (int i = 0; i < 3; i++) out[i] = value[i];
    return 1;
}

int get_patch_velocity(const wheel_contact* c, float out[3]) {
    if (!(c->depth > 0)) return 0;
    compute_contact_patch_velocity(c, out);
    return 1;
}

// text must be a buffer of LABEL_TEXT_SIZE bytes, already terminated; whatever does not fit is cut
// off.
void append_text(char* text, const char* more) {
    size_t used = strlen(text);
    snprintf(text + used, LABEL_TEXT_SIZE - used, "%s", more);
}

}   // namespace

void update_wheel_contacts(rider_slot* slot) {
    if (slot->physics_contacts) return;
    if (slot->contact_tic == race_state.current_tic) return;
    // Stamped even when both wheels miss, so a miss is not searched again this tic.
    slot->contact_tic = race_state.current_tic;
    refresh_contact(&slot->front_contact);
    refresh_contact(&slot->rear_contact);
}

// The frequency is in hundredths of a particle limit per wheel and tic; the remainder becomes a
// chance of one more. At 250 the limit is 2, or 3 when the draw falls below 50, averaging 2.5.
void emit_wheel_roost(rider_slot* slot) {
    const int frequency = clamp_int(options.roost_frequency, 0, MAX_ROOST_FREQUENCY);
    int limit = frequency / 100;
    if (get_random() % 100 < (uint32_t)(frequency % 100)) limit++;
    if (limit <= 0) return;
    update_wheel_contacts(slot);
    spawn_roost_particles(&slot->front_contact, limit, FRONT_ROOST_SPREAD);
    spawn_roost_particles(&slot->rear_contact, limit, REAR_ROOST_SPREAD);
}

// Takes the part of the angular velocity along the axle away before crossing it with the arm from
// body centre to contact. With the axle at (1, 0, 0), w = (50, 2, 0) becomes (0, 2, 0): the spin
// of 50 goes, the yaw of 2 stays. Without a body the result is zero.
void compute_contact_patch_velocity(const wheel_contact* contact, float out[3]) {
    store_vec3({0, 0, 0}, out);
    dBodyID body = contact->body;
    if (!body) return;
    const dReal* lv = dBodyGetLinearVel(body);
    const dReal* av = dBodyGetAngularVel(body);
    const dReal* p = dBodyGetPosition(body);
    dVector3 axle;
    dBodyVectorToWorld(body, 1, 0, 0, axle);
    const vec3 v = {(float)lv[0], (float)lv[1], (float)lv[2]};
    const vec3 w = {(float)av[0], (float)av[1], (float)av[2]};
    const vec3 a = {(float)axle[0], (float)axle[1], (float)axle[2]};
    const vec3 r = load_vec3(contact->point) - vec3{(float)p[0], (float)p[1], (float)p[2]};
    store_vec3(v + cross(w - a * dot(a, w), r), out);
}

void update_tyre_ruts(rider_slot* slot) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    const dReal* p = frame ? dBodyGetPosition(frame) : nullptr;
    const float x = p ? (float)p[0] : 0, y = p ? (float)p[1] : 0, z = p ? (float)p[2] : 0;
    // Without a frame body there is no place for a label, but the ruts are still recorded below.
    if (p && (tyre_log_flags & TYRE_LOG_LABELS) && get_last_label_distance(x, y, z) > tyre_log_spacing) {
        char text[LABEL_TEXT_SIZE] = "front:\n";
        char values[LABEL_TEXT_SIZE];
        record_wheel_rut(&slot->front_rut, &slot->front_contact, 1);
        // The debug text describes the wheel recorded last, so it must be fetched before the rear
        // wheel is recorded.
        format_tyre_debug_text(values, LABEL_TEXT_SIZE);
        append_text(text, values);
        record_wheel_rut(&slot->rear_rut, &slot->rear_contact, 0);
        append_text(text, "rear:\n");
        format_tyre_debug_text(values, LABEL_TEXT_SIZE);
        append_text(text, values);
        add_label_3d(x, y, z, text);
        // Both wheels are already recorded; falling through would count this tic twice.
        return;
    }
    record_wheel_rut(&slot->front_rut, &slot->front_contact, 1);
    record_wheel_rut(&slot->rear_rut, &slot->rear_contact, 0);
}

float get_bike_front_contact_depth(rider_slot* slot) {
    update_wheel_contacts(slot);
    return slot->front_contact.depth;
}

int get_bike_front_contact_position(rider_slot* slot, float out[3]) {
    update_wheel_contacts(slot);
    return copy_if_touching(&slot->front_contact, slot->front_contact.point, out);
}

int get_bike_front_contact_slip(rider_slot* slot, float out[3]) {
    update_wheel_contacts(slot);
    return copy_if_touching(&slot->front_contact, slot->front_contact.velocity, out);
}

int get_bike_front_contact_velocity(rider_slot* slot, float out[3]) {
    update_wheel_contacts(slot);
    return get_patch_velocity(&slot->front_contact, out);
}

float get_bike_rear_contact_depth(rider_slot* slot) {
    update_wheel_contacts(slot);
    return slot->rear_contact.depth;
}

int get_bike_rear_contact_position(rider_slot* slot, float out[3]) {
    update_wheel_contacts(slot);
    return copy_if_touching(&slot->rear_contact, slot->rear_contact.point, out);
}

int get_bike_rear_contact_slip(rider_slot* slot, float out[3]) {
    update_wheel_contacts(slot);
    return copy_if_touching(&slot->rear_contact, slot->rear_contact.velocity, out);
}

int get_bike_rear_contact_velocity(rider_slot* slot, float out[3]) {
    update_wheel_contacts(slot);
    return get_patch_velocity(&slot->rear_contact, out);
}
