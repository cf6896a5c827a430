// What sits on the wheels' contact records: the contact cache of
// history-driven bikes, the roost thrown from the wheels, the tyre-rut tic
// and the getters behind the track script's contact functions.
//
// A simulated bike's tyre contact fills front_contact and rear_contact in
// the physics tic. A bike posed from states is never collided with the
// ground, so its records are filled here on demand with the quick search,
// at most once per tic: every user within one tic (the roost, then the
// script's queries) sees the same contacts.
#pragma once

#include "sim/rider_slot.h"

struct terrain;

static const unsigned TYRE_LOG_LABELS = 0x01;   // bit of tyre_log_flags: tyre debug labels
static const float DEFAULT_TYRE_LOG_SPACING = 10.0f;

// Set by the console's "log" command: which tyre logs are on, and the least
// distance in ft between two tyre debug labels.
extern unsigned tyre_log_flags;
extern float    tyre_log_spacing;

// The ground search of the cache: 1 and the contact, or 0 with the outputs
// untouched. The quick terrain search unless a test puts its own here.
typedef int (*wheel_contact_search)(const terrain* t, const wheel_contact* wheel, float point[3], float normal[3],
                                    float* depth);
extern wheel_contact_search wheel_contact_searcher;

void update_wheel_contacts(rider_slot* slot);   // both records of a history-driven slot, once per tic
void emit_wheel_roost(rider_slot* slot);        // this tic's roost from both wheels
// The velocity of the contact point moving with the wheel body but without
// the wheel's spin about its axle.
void compute_contact_patch_velocity(const wheel_contact* contact, float out[3]);
void update_tyre_ruts(rider_slot* slot);        // one tic of rut recording for both wheels

// The script's contact queries. Depth 0 means the wheel touches nothing;
// the others give 1 and fill out when it touches, else 0 and out untouched.
float get_bike_front_contact_depth(rider_slot* slot);
int   get_bike_front_contact_position(rider_slot* slot, float out[3]);
int   get_bike_front_contact_slip(rider_slot* slot, float out[3]);
int   get_bike_front_contact_velocity(rider_slot* slot, float out[3]);
float get_bike_rear_contact_depth(rider_slot* slot);
int   get_bike_rear_contact_position(rider_slot* slot, float out[3]);
int   get_bike_rear_contact_slip(rider_slot* slot, float out[3]);
int   get_bike_rear_contact_velocity(rider_slot* slot, float out[3]);
