/*
 * Builds a rider slot directly from a bike model's row: the bodies at their start positions, then
 * the joints that link them, then the default setup. Slots built here share one physics world,
 * counted by live_slots: the first build opens ODE and creates the world, and the free that brings
 * the count back to zero destroys it. Each successful build therefore needs exactly one matching
 * free.
 */
#include "rider_slot_fixture.h"

#include <math.h>

#include "sim/physics_world.h"

namespace {

int live_slots = 0;
dWorldID fixture_world = nullptr;

void place(dBodyID body, const float position[3], const float offset[3]) {
    dBodySetPosition(body, position[0] + offset[0], position[1] + offset[1], position[2] + offset[2]);
}

}   // namespace

// Returns null when the model or the record is not found. Free a slot before building its number
// again: the record is cleared without destroying the handles it held, and the count would rise
// twice.
rider_slot* build_test_rider_slot(int n, const char* model_name, const float offset[3]) {
    const bike_model* m = find_bike_model(model_name);
    rider_slot* slot = get_rider_slot_record(n);
    // Checked before the count goes up, so a failed build leaves nothing to free.
    if (!m || !slot) return nullptr;
    if (live_slots++ == 0) {
        dInitODE2(0);
        fixture_world = dWorldCreate();
        dWorldSetGravity(fixture_world, 0, -32, 0);
        physics_world = fixture_world;
    }
    *slot = rider_slot{};
    slot->model_index = get_bike_model_index(m);
    slot->slot_index = n;
    slot->presence = 1;
    slot->clutch = 1;
    slot->last_collision_tic = -1;
    slot->contact_tic = -1;

    // The entries must stand in the order of the body indices, because bodies[i] is placed from
    // positions[i].
    const float* positions[RIDER_BODY_COUNT] = {m->frame_pos, m->front_wheel_pos, m->rear_wheel_pos,
                                                m->fork_upper_pos, m->fork_lower_pos, m->swingarm_pos,
                                                m->rider_seat};
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        slot->bodies[i] = dBodyCreate(fixture_world);
        place(slot->bodies[i], positions[i], offset);
    }
    // Finite rotation costs ODE more time per step but keeps the orientation of fast-spinning
    // bodies such as wheels accurate.
    dBodySetFiniteRotationMode(slot->bodies[FRONT_WHEEL_BODY], 1);
    dBodySetFiniteRotationMode(slot->bodies[REAR_WHEEL_BODY], 1);
    dMass mass;
    // The rider's mass is shared out: two thirds ride with the frame and one third is the rider
    // body below. A rider mass of 150 adds 100 to the frame and leaves 50, so the total is kept.
    dMassSetBoxTotal(&mass, m->frame_mass + (2.0 / 3.0) * m->rider_mass, m->frame_size[0], m->frame_size[1],
                     m->frame_size[2]);
    dBodySetMass(slot->bodies[FRAME_BODY], &mass);
    dMassSetSphereTotal(&mass, m->rider_mass / 3, 1);
    dBodySetMass(slot->bodies[RIDER_BODY], &mass);

    const float* o = offset;
    dBodyID* b = slot->bodies;
    // For this joint and those below, the order matters: ODE takes anchors and axes in world
    // coordinates and stores them relative to the attached bodies, so the bodies must be placed
    // and the joint attached before either is set.
    slot->front_axle_joint = dJointCreateHinge(fixture_world, 0);
    dJointAttach(slot->front_axle_joint, b[FORK_LOWER_BODY], b[FRONT_WHEEL_BODY]);
    dJointSetHingeAnchor(slot->front_axle_joint, m->front_wheel_pos[0] + o[0], m->front_wheel_pos[1] + o[1],
                         m->front_wheel_pos[2] + o[2]);
    dJointSetHingeAxis(slot->front_axle_joint, 1, 0, 0);

    slot->rear_axle_joint = dJointCreateHinge(fixture_world, 0);
    dJointAttach(slot->rear_axle_joint, b[SWINGARM_BODY], b[REAR_WHEEL_BODY]);
    dJointSetHingeAnchor(slot->rear_axle_joint, m->rear_wheel_pos[0] + o[0], m->rear_wheel_pos[1] + o[1],
                         m->rear_wheel_pos[2] + o[2]);
    dJointSetHingeAxis(slot->rear_axle_joint, 1, 0, 0);

    float steering_axis[3];
    // The axis points up the fork, from its lower to its upper part. It is a direction, so the
    // offset, which moves both ends alike, is left out.
    for (int i = 0; i < 3; i++) steering_axis[i] = m->fork_upper_pos[i] - m->fork_lower_pos[i];
    slot->steering_joint = dJointCreateHinge(fixture_world, 0);
    dJointAttach(slot->steering_joint, b[FORK_UPPER_BODY], b[FRAME_BODY]);
    dJointSetHingeAnchor(slot->steering_joint, m->fork_upper_pos[0] + o[0], m->fork_upper_pos[1] + o[1],
                         m->fork_upper_pos[2] + o[2]);
    dJointSetHingeAxis(slot->steering_joint, steering_axis[0], steering_axis[1], steering_axis[2]);
    // The steering turns at most 45 degrees to either side of the start pose.
    dJointSetHingeParam(slot->steering_joint, dParamLoStop, -M_PI / 4);
    dJointSetHingeParam(slot->steering_joint, dParamHiStop, M_PI / 4);

    slot->fork_slider_joint = dJointCreateSlider(fixture_world, 0);
    dJointAttach(slot->fork_slider_joint, b[FORK_UPPER_BODY], b[FORK_LOWER_BODY]);
    dJointSetSliderAxis(slot->fork_slider_joint, steering_axis[0], steering_axis[1], steering_axis[2]);
    dJointSetSliderParam(slot->fork_slider_joint, dParamBounce, 0);
    // The start pose is slider position 0 and also the upper stop, so the fork can only close from
    // there: with a travel of 1 the position runs from -1 to 0.
    dJointSetSliderParam(slot->fork_slider_joint, dParamLoStop, -m->fork_travel);
    dJointSetSliderParam(slot->fork_slider_joint, dParamHiStop, 0);

    slot->swingarm_joint = dJointCreateHinge(fixture_world, 0);
    dJointAttach(slot->swingarm_joint, b[SWINGARM_BODY], b[FRAME_BODY]);
    dJointSetHingeAnchor(slot->swingarm_joint, m->swingarm_pivot[0] + o[0], m->swingarm_pivot[1] + o[1],
                         m->swingarm_pivot[2] + o[2]);
    dJointSetHingeAxis(slot->swingarm_joint, 1, 0, 0);
    dJointSetHingeParam(slot->swingarm_joint, dParamBounce, 0);
    // As with the fork, the start pose is one end of the range, and the swingarm can turn from it
    // in one direction only.
    dJointSetHingeParam(slot->swingarm_joint, dParamLoStop, -m->swingarm_travel);
    dJointSetHingeParam(slot->swingarm_joint, dParamHiStop, 0);

    slot->rider_joint = dJointCreateHinge2(fixture_world, 0);
    dJointAttach(slot->rider_joint, b[RIDER_BODY], b[FRAME_BODY]);
    dJointSetHinge2Anchor(slot->rider_joint, o[0], m->rider_seat[1] + o[1], -50 + o[2]);
    const dReal axis1[3] = {0, 1, 1};
    const dReal axis2[3] = {1, 0, 0};
    dJointSetHinge2Axes(slot->rider_joint, axis1, axis2);
    // Equal stops lock the first axis, which leaves the rider body to turn about the second one,
    // the x axis.
    dJointSetHinge2Param(slot->rider_joint, dParamLoStop, 0);
    dJointSetHinge2Param(slot->rider_joint, dParamHiStop, 0);

    // ODE keeps this pointer and writes the joint's forces there on each step, so the slot's
    // storage must last as long as the joint.
    for (int i = 0; i < RIDER_JOINT_COUNT; i++) dJointSetFeedback(slot->joints[i], &slot->joint_feedback[i]);
    apply_default_setup(slot);
    return slot;
}

// Null is ignored. Any other call lowers the count, even when the handles are already null, so a
// second call for the same slot would take the world from under the others.
void free_test_rider_slot(rider_slot* slot) {
    if (!slot) return;
    // Joints go first, while the bodies they link still exist.
    for (dJointID& joint : slot->joints) {
        if (joint) dJointDestroy(joint);
        joint = nullptr;
    }
    for (dBodyID& body : slot->bodies) {
        if (body) dBodyDestroy(body);
        body = nullptr;
    }
    // After the last slot the next build starts again from dInitODE2, with a new world.
    if (--live_slots == 0) {
        dWorldDestroy(fixture_world);
        fixture_world = nullptr;
        physics_world = nullptr;
        dCloseODE();
    }
}
