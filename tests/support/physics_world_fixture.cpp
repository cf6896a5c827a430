/*
 * Gives a simulation test a fresh world and tears it down again, through the globals the
 * simulation itself uses. Open comes first, then the slots, then close; a program may repeat this
 * for many tests while the library stays started.
 */
#include "physics_world_fixture.h"

#include <stdlib.h>

#include <ode/ode.h>

#include "data_fixtures.h"
#include "sim/physics_world.h"
#include "sim/rider_build.h"
#include "sim/rider_slot.h"
#include "test_support.h"

namespace {

void close_physics_library(void) { dCloseODE(); }

}  // namespace

void open_test_physics_world(const std::string& name) {
    static bool started = false;
    if (!started) {
        dInitODE2(0);
        atexit(close_physics_library);
        started = true;
    }
    use_test_data_folders(make_test_folder(name));
    physics_world = dWorldCreate();
    dWorldSetGravity(physics_world, 0, -32, 0);
    contact_joint_group = dJointGroupCreate(0);
}

void close_test_physics_world(void) {
    // Slots are freed while the world still exists. Clearing the pointers here and below makes a
    // second close do nothing.
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        if (!rider_slots[n]) continue;
        free_rider_slot(rider_slots[n]);
        rider_slots[n] = nullptr;
    }
    if (contact_joint_group) dJointGroupDestroy(contact_joint_group);
    if (physics_world) dWorldDestroy(physics_world);
    contact_joint_group = nullptr;
    physics_world = nullptr;
}

rider_slot* setup_test_rider_slot(int n, const char* model_name, int simulated) {
    rider_slot* slot = setup_rider_slot(model_name, n, simulated, "", nullptr, nullptr, nullptr, nullptr);
    // A failed setup leaves the table as it was. n is not checked and must lie below
    // RIDER_SLOT_COUNT.
    if (slot) rider_slots[n] = slot;
    return slot;
}
