/*
 * Runs one bike on the real physics: a world with level ground, a slot whose bodies can be placed,
 * turned and launched, and a tic that joins collision, world step and bike physics.
 * start_test_physics comes first, because stepping uses the world, contact group and ground it
 * prepares. Turn a bike before launching it: the launch takes its direction from the frame's
 * rotation, while a turn leaves velocities as they were.
 */
#include "bike_fixture.h"

#include <math.h>
#include <string.h>

#include "core/data_folders.h"
#include "core/run_state.h"
#include "physics_world_fixture.h"
#include "sample_ground.h"
#include "sim/bike_collision.h"
#include "sim/bike_physics.h"
#include "sim/bike_placement.h"
#include "sim/crash.h"
#include "sim/physics_world.h"
#include "track/race_clock.h"

#include <gtest/gtest.h>

namespace {

const float LIFT = 0.1f;   // ft every body is raised: the start pose sinks the tyres a little

}  // namespace

void start_test_physics(void) {
    open_test_physics_world("bike_physics");
    EXPECT_EQ(load_sample_ground(get_data_folder(1)), 1) << "the sample ground did not load";
    level_sample_ground(0);
    reset_race_timing();
    for (int i = 0; i < 16; i++) crash_delay_table[i] = 0;
}

void stop_test_physics(void) {
    close_test_physics_world();
    free_sample_ground();
}

rider_slot* build_test_bike(int model_index) {
    rider_slot* slot = setup_test_rider_slot(0, bike_models[model_index].name);
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        const dReal* p = dBodyGetPosition(slot->bodies[i]);
        // The same lift for every body keeps their relative positions, so the joints between them
        // are not pulled apart.
        dBodySetPosition(slot->bodies[i], p[0], p[1] + LIFT, p[2]);
    }
    slot->presence = 1;
    slot->clutch = 1;
    return slot;
}

void add_test_wheel_contacts(rider_slot* slot) { collide_bike_with_terrain(slot); }

void step_test_world(rider_slot* slot, int tics) {
    for (int i = 0; i < tics; i++) {
        add_test_wheel_contacts(slot);
        dWorldStep(physics_world, seconds_per_tic);
        // Contact joints hold for one step only; left in the group they would pile up and keep
        // acting at old points.
        dJointGroupEmpty(contact_joint_group);
        step_bike_physics(slot);
        race_state.current_tic++;
    }
}

void turn_test_bike(rider_slot* slot, float angle, float ax, float ay, float az) {
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, ax, ay, az, angle);
    const dReal* o = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    // Copied because o points into the frame body, which the loop also sets. The frame's own
    // offset is zero, so it turns in place.
    dVector3 origin = {o[0], o[1], o[2], 0};
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        dBodyID body = slot->bodies[i];
        const dReal* p = dBodyGetPosition(body);
        dVector3 rel = {p[0] - origin[0], p[1] - origin[1], p[2] - origin[2], 0};
        dVector3 moved;
        dMultiply0_331(moved, turn, rel);
        dBodySetPosition(body, origin[0] + moved[0], origin[1] + moved[1], origin[2] + moved[2]);
        dMatrix3 r;
        // The turn multiplies from the left, which makes the axis a world axis; the other order
        // would turn each body about its own.
        dMultiply0_333(r, turn, dBodyGetRotation(body));
        dBodySetRotation(body, r);
    }
}

void launch_test_bike(rider_slot* slot, float dx, float dz, float speed) {
    move_bike(slot, dx, 0, dz);
    const dReal* r = dBodyGetRotation(slot->bodies[FRAME_BODY]);
    // ODE stores three rows of four values, so the z axis is at 2, 6 and 10. An unturned frame
    // heads along (0, 0, -1).
    const double forward[3] = {-r[2], -r[6], -r[10]};   // the frame's heading: its -z axis
    for (dBodyID body : slot->bodies) dBodySetLinearVel(body, forward[0] * speed, forward[1] * speed, forward[2] * speed);
    // The rider has been moving so for a while: no jolt that would throw him off.
    for (float* v : slot->rider_velocity_ring)
        for (int i = 0; i < 3; i++) v[i] = (float)(forward[i] * speed);
    const bike_model* m = get_slot_bike_model(slot);
    struct { int body; float radius; } wheels[] = {
        {FRONT_WHEEL_BODY, m->front_radius + m->front_tube_radius},
        {REAR_WHEEL_BODY, m->rear_radius + m->rear_tube_radius},
    };
    for (const auto& w : wheels) {
        // Rolling forward turns a wheel about its own x axis, the way its axle hinge counts forward.
        const dReal* a = dBodyGetRotation(slot->bodies[w.body]);
        // At 30 ft/s and a radius of 1 ft the spin is -30 rad/s. With heading -z, the bottom of
        // the tyre then moves at +30 relative to the axle, which cancels the bike's -30: it rolls
        // without slipping.
        const float spin = -speed / w.radius;
        dBodySetAngularVel(slot->bodies[w.body], a[0] * spin, a[4] * spin, a[8] * spin);
    }
    const float wheel_rate = speed / (m->rear_radius + m->rear_tube_radius);
    // The rear wheel's rate times all three ratios, so engine and wheel start out in step.
    slot->engine_speed = m->primary_ratio * m->gear_ratios[slot->gear] * slot->final_ratio * wheel_rate;
}
