#include "bike_fixture.h"

#include <string.h>

#include "core/run_state.h"
#include "physics_world_fixture.h"
#include "sim/bike_physics.h"
#include "sim/crash.h"
#include "sim/physics_world.h"
#include "track/race_clock.h"

namespace {

const float GROUND_KP = 20000, GROUND_KD = 1500;
const float LIFT = 0.1f;   // ft every body is raised: the start pose sinks the tyres a little

void add_wheel_contact(wheel_contact* wheel) {
    const dReal* c = dBodyGetPosition(wheel->body);
    float depth = (float)(wheel->radius + wheel->tube_radius - c[1]);
    wheel->depth = 0;
    if (depth <= 0) return;
    dContact contact;
    memset(&contact, 0, sizeof contact);
    contact.surface.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM;
    contact.surface.mu = 1;
    float h = (float)seconds_per_tic;
    contact.surface.soft_cfm = 1 / (h * GROUND_KP + GROUND_KD);
    contact.surface.soft_erp = h * GROUND_KP * contact.surface.soft_cfm;
    contact.geom.pos[0] = c[0];
    contact.geom.pos[2] = c[2];
    contact.geom.normal[1] = 1;
    contact.geom.depth = depth;
    dJointID joint = dJointCreateContact(physics_world, contact_joint_group, &contact);
    dJointAttach(joint, wheel->body, nullptr);
    dVector3 v;
    dBodyGetPointVel(wheel->body, c[0], 0, c[2], v);
    wheel->point[0] = (float)c[0], wheel->point[1] = 0, wheel->point[2] = (float)c[2];
    for (int i = 0; i < 3; i++) wheel->velocity[i] = (float)v[i];
    wheel->normal[0] = 0, wheel->normal[1] = 1, wheel->normal[2] = 0;
    wheel->depth = depth;
}

}  // namespace

void start_test_physics(void) {
    open_test_physics_world("bike_physics");
    reset_race_timing();
    for (int i = 0; i < 16; i++) crash_delay_table[i] = 0;
}

void stop_test_physics(void) { close_test_physics_world(); }

rider_slot* build_test_bike(int model_index) {
    rider_slot* slot = setup_test_rider_slot(0, bike_models[model_index].name);
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        const dReal* p = dBodyGetPosition(slot->bodies[i]);
        dBodySetPosition(slot->bodies[i], p[0], p[1] + LIFT, p[2]);
    }
    slot->presence = 1;
    slot->clutch = 1;
    return slot;
}

void add_test_wheel_contacts(rider_slot* slot) {
    add_wheel_contact(&slot->front_contact);
    add_wheel_contact(&slot->rear_contact);
}

void step_test_world(rider_slot* slot, int tics) {
    for (int i = 0; i < tics; i++) {
        add_test_wheel_contacts(slot);
        dWorldStep(physics_world, seconds_per_tic);
        dJointGroupEmpty(contact_joint_group);
        step_bike_physics(slot);
        race_state.current_tic++;
    }
}

void turn_test_bike(rider_slot* slot, float angle, float ax, float ay, float az) {
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, ax, ay, az, angle);
    const dReal* o = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    dVector3 origin = {o[0], o[1], o[2], 0};
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        dBodyID body = slot->bodies[i];
        const dReal* p = dBodyGetPosition(body);
        dVector3 rel = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2], 0};
        dVector3 moved;
        dMultiply0_331(moved, turn, rel);
        dBodySetPosition(body, origin[0] + moved[0], origin[1] + moved[1], origin[2] + moved[2]);
        dMatrix3 r;
        dMultiply0_333(r, turn, dBodyGetRotation(body));
        dBodySetRotation(body, r);
    }
}
