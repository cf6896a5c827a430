/*
 * Owns the fixed storage for the rider slots, looks slots up by number and fills in a default
 * setup. The records are separate from the public pointer table, whose entries start out null, so
 * a record can exist without its number being in use. The default setup reads the bike model, so
 * model_index has to be set first.
 */
#include "sim/rider_slot.h"

#include <math.h>

#include "core/math_helpers.h"
#include "sim/rider_setup.h"

#include <stddef.h>

// Code may reach a joint by name or by index; the build stops if a changed layout makes the two
// differ.
static_assert(offsetof(rider_slot, rider_joint) == offsetof(rider_slot, joints) + RIDER_JOINT * sizeof(dJointID),
              "the named joints are the entries of joints[]");
static_assert(offsetof(rider_slot, steering_joint) == offsetof(rider_slot, joints) + STEERING_JOINT * sizeof(dJointID),
              "the named joints are the entries of joints[]");

namespace {
rider_slot slot_records[RIDER_SLOT_COUNT];
}

rider_slot* rider_slots[RIDER_SLOT_COUNT];
int         rider_slot_kinds[RIDER_SLOT_COUNT];

// Null for a number out of range and also for a slot whose pointer is not set.
rider_slot* get_rider_slot(int number) {
    if (number < 0 || number >= RIDER_SLOT_COUNT) return nullptr;
    return rider_slots[number];
}

// Gives the storage itself, whether or not rider_slots points to it.
rider_slot* get_rider_slot_record(int number) {
    if (number < 0 || number >= RIDER_SLOT_COUNT) return nullptr;
    return &slot_records[number];
}

// A bad index falls back to model 0, so the result is never null.
const bike_model* get_slot_bike_model(const rider_slot* slot) {
    int index = slot->model_index;
    if (index < 0 || index >= BIKE_MODEL_COUNT) index = 0;
    return &bike_models[index];
}

void apply_default_setup(rider_slot* slot) {
    const bike_model* model = get_slot_bike_model(slot);
    // Matches set_rider_sprockets with both offsets at 0.
    slot->final_ratio = fmaxf(3.0f, floorf(model->rear_sprocket)) / fmaxf(3.0f, floorf(model->front_sprocket));
    set_rider_fork_setup(slot, 1.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f);
    set_rider_shock_setup(slot, 2.0f, 0.0f, 2.0f, 1.0f, 0.5f, 0.5f);
    slot->rider_vertical_spring = 0.5f;
    slot->rider_forward_spring = 0.5f;
    slot->rider_vertical_damping = 0.75f;
    slot->rider_forward_damping = 0.75f;
    slot->leveling = 20;
    slot->roll_damping = 60;
    slot->roll_limit_angle = (float)(PI / 4);
    slot->roll_limit_factor = 10;
    slot->steering_damping = 45;
    slot->steering_strength = 75;
    slot->max_steering_force = 400;
    slot->auto_clutch_rpm = 5000;
    slot->front_brake_torque = 250;
    slot->rear_brake_torque = 250;
    // Replaces the whole byte, so options not named here, such as automatic shifting, are switched
    // off.
    slot->rider_options = (unsigned char)(STEER_IN_AIR_OPTION | (2 << STOP_WHEELIES_OPTION_SHIFT) |
                                          FRONT_ANTILOCK_OPTION | REALIGN_AFTER_FALL_OPTION);
    slot->max_dab_speed = 30;
    slot->direct_steering = 1;
    slot->slow_damping_speed = 0;
    slot->slow_damping_factor = 1;
    slot->landing_damping_falloff = 0.25f;
    slot->landing_damping_factor = 2;
    slot->arcade_physics = 0;
    slot->full_lock_speed = 10;
    slot->restricted_lock_speed = 50;
    // 5 degrees in radians.
    slot->restricted_lock_angle = 0.0872665f;
}
