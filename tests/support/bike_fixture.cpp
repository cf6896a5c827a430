#include "bike_fixture.h"

#include <math.h>
#include <string.h>

#include "app/globals.h"
#include "race/race_state.h"
#include "sim/bike_physics.h"
#include "track/collision_shape.h"
#include "track/terrain.h"

int test_rider_feet_updates;

// Stand-ins for the rider kinematics, the free feet and the contact searches,
// used while no linked code supplies them; a real definition replaces them.
__attribute__((weak)) float get_body_lean_angle(dBodyID body) {
    const dReal* r = dBodyGetRotation(body);
    double up[3] = {r[1], r[5], r[9]};
    double forward[3] = {-r[2], -r[6], -r[10]};
    double side[3] = {-forward[2], 0, forward[0]};
    double l = sqrt(side[0] * side[0] + side[2] * side[2]);
    if (l > 0) side[0] /= l, side[2] /= l;
    double c = up[0] * side[0] + up[2] * side[2];
    c = c < -1 ? -1 : c > 1 ? 1 : c;
    return (float)(acos(c) - M_PI / 2);
}

__attribute__((weak)) void pull_body_velocity(dBodyID body, float strength, const float target[3]) {
    const dReal* v = dBodyGetLinearVel(body);
    float d[3] = {(float)v[0] - target[0], (float)v[1] - target[1], (float)v[2] - target[2]};
    float l2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (l2 < 0.0625f) return;
    float l = sqrtf(l2);
    float g = (l - 0.25f) * 0.8f;
    g = g < 0 ? 0 : g > 1 ? 1 : g;
    dBodyAddForce(body, -strength * g * d[0] / l, 0, -strength * g * d[2] / l);
}

__attribute__((weak)) void compute_foot_targets(const rider_slot* slot, float left[3], float* left_weight,
                                                float right[3], float* right_weight) {
    const float* pose = get_slot_bike_model(slot)->pose_points;
    dVector3 p;
    dBodyGetRelPointPos(slot->bodies[FRAME_BODY], pose[POSE_LEFT_PEG], pose[POSE_LEFT_PEG + 1], pose[POSE_LEFT_PEG + 2], p);
    for (int i = 0; i < 3; i++) left[i] = (float)p[i];
    dBodyGetRelPointPos(slot->bodies[FRAME_BODY], pose[POSE_RIGHT_PEG], pose[POSE_RIGHT_PEG + 1], pose[POSE_RIGHT_PEG + 2], p);
    for (int i = 0; i < 3; i++) right[i] = (float)p[i];
    if (left_weight) *left_weight = 0;
    if (right_weight) *right_weight = 0;
}

__attribute__((weak)) void update_rider_feet(rider_slot*) { test_rider_feet_updates++; }

__attribute__((weak)) int find_sphere_contact(const terrain* t, const float centre[3], float radius, float point[3],
                                              float normal[3], float* depth) {
    float ground = get_terrain_height(t, centre[0], centre[2]);
    float d = ground - (centre[1] - radius);
    if (!(d > 0)) return 0;
    point[0] = centre[0], point[1] = ground, point[2] = centre[2];
    normal[0] = 0, normal[1] = 1, normal[2] = 0;
    *depth = d;
    return 1;
}

__attribute__((weak)) int collide_shapes(collision_shape*, dBodyID, const dReal*, const dReal*, collision_shape*,
                                         dBodyID, const dReal*, const dReal*, int) {
    return 0;
}

namespace {

const float GROUND_KP = 20000, GROUND_KD = 1500;
const float LIFT = 0.1f;   // ft the wheels start above their touching depth

dBodyID make_body(const float pos[3], dMass* mass) {
    dBodyID body = dBodyCreate(physics_world);
    dBodySetPosition(body, pos[0], pos[1] + LIFT, pos[2]);
    dBodySetMass(body, mass);
    return body;
}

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
    dInitODE2(0);
    physics_world = dWorldCreate();
    dWorldSetGravity(physics_world, 0, -32, 0);
    contact_joint_group = dJointGroupCreate(0);
    reset_race_timing();
    for (int i = 0; i < RIDER_SLOT_COUNT; i++) rider_slots[i] = nullptr;
    for (int i = 0; i < 16; i++) crash_delay_table[i] = 0;
    test_rider_feet_updates = 0;
}

void stop_test_physics(void) {
    dJointGroupDestroy(contact_joint_group);
    dWorldDestroy(physics_world);
    contact_joint_group = nullptr;
    physics_world = nullptr;
    for (int i = 0; i < RIDER_SLOT_COUNT; i++) rider_slots[i] = nullptr;
    dCloseODE();
}

rider_slot* build_test_bike(int model_index) {
    rider_slot* slot = get_rider_slot_record(0);
    memset(slot, 0, sizeof *slot);
    slot->model_index = model_index;
    slot->slot_index = 0;
    rider_slots[0] = slot;
    apply_default_setup(slot);
    slot->presence = 1;
    slot->landing_damping = 1;
    slot->clutch = 1;
    slot->last_collision_tic = -1;
    const bike_model* m = get_slot_bike_model(slot);

    dMass mass;
    float rider_share = 0.5f;
    dMassSetBoxTotal(&mass, m->frame_mass + m->rider_mass * (1 - rider_share), m->frame_size[0], m->frame_size[1],
                     m->frame_size[2]);
    slot->bodies[FRAME_BODY] = make_body(m->frame_pos, &mass);
    dMassSetCylinderTotal(&mass, m->front_rim_mass + m->front_hub_mass, 1, m->front_radius, 0.5);
    slot->bodies[FRONT_WHEEL_BODY] = make_body(m->front_wheel_pos, &mass);
    dMassSetCylinderTotal(&mass, m->rear_rim_mass + m->rear_hub_mass, 1, m->rear_radius, 0.5);
    slot->bodies[REAR_WHEEL_BODY] = make_body(m->rear_wheel_pos, &mass);
    dMassSetBoxTotal(&mass, m->fork_mass, m->fork_leg_spacing, 1, 0.5);
    slot->bodies[FORK_UPPER_BODY] = make_body(m->fork_upper_pos, &mass);
    slot->bodies[FORK_LOWER_BODY] = make_body(m->fork_lower_pos, &mass);
    dMassSetBoxTotal(&mass, 2 * m->swingarm_arm_mass, m->frame_size[0], 0.5, 2);
    slot->bodies[SWINGARM_BODY] = make_body(m->swingarm_pos, &mass);
    dMassSetBoxTotal(&mass, m->rider_mass * rider_share, 1.5, 3, 1);
    slot->bodies[RIDER_BODY] = make_body(m->rider_seat, &mass);
    slot->total_mass = m->frame_mass + m->rider_mass + m->front_rim_mass + m->front_hub_mass + m->rear_rim_mass +
                       m->rear_hub_mass + 2 * m->fork_mass + 2 * m->swingarm_arm_mass;

    float axis[3] = {m->fork_upper_pos[0] - m->fork_lower_pos[0], m->fork_upper_pos[1] - m->fork_lower_pos[1],
                     m->fork_upper_pos[2] - m->fork_lower_pos[2]};
    dBodyID* b = slot->bodies;
    slot->front_axle_joint = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(slot->front_axle_joint, b[FORK_LOWER_BODY], b[FRONT_WHEEL_BODY]);
    dJointSetHingeAnchor(slot->front_axle_joint, m->front_wheel_pos[0], m->front_wheel_pos[1] + LIFT, m->front_wheel_pos[2]);
    dJointSetHingeAxis(slot->front_axle_joint, 1, 0, 0);
    slot->rear_axle_joint = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(slot->rear_axle_joint, b[SWINGARM_BODY], b[REAR_WHEEL_BODY]);
    dJointSetHingeAnchor(slot->rear_axle_joint, m->rear_wheel_pos[0], m->rear_wheel_pos[1] + LIFT, m->rear_wheel_pos[2]);
    dJointSetHingeAxis(slot->rear_axle_joint, 1, 0, 0);
    slot->steering_joint = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(slot->steering_joint, b[FORK_UPPER_BODY], b[FRAME_BODY]);
    dJointSetHingeAnchor(slot->steering_joint, m->fork_upper_pos[0], m->fork_upper_pos[1] + LIFT, m->fork_upper_pos[2]);
    dJointSetHingeAxis(slot->steering_joint, axis[0], axis[1], axis[2]);
    dJointSetHingeParam(slot->steering_joint, dParamLoStop, -0.8);
    dJointSetHingeParam(slot->steering_joint, dParamHiStop, 0.8);
    slot->fork_slider_joint = dJointCreateSlider(physics_world, nullptr);
    dJointAttach(slot->fork_slider_joint, b[FORK_UPPER_BODY], b[FORK_LOWER_BODY]);
    dJointSetSliderAxis(slot->fork_slider_joint, axis[0], axis[1], axis[2]);
    dJointSetSliderParam(slot->fork_slider_joint, dParamLoStop, -m->fork_travel);
    dJointSetSliderParam(slot->fork_slider_joint, dParamHiStop, 0);
    slot->swingarm_joint = dJointCreateHinge(physics_world, nullptr);
    dJointAttach(slot->swingarm_joint, b[SWINGARM_BODY], b[FRAME_BODY]);
    dJointSetHingeAnchor(slot->swingarm_joint, m->swingarm_pivot[0], m->swingarm_pivot[1] + LIFT, m->swingarm_pivot[2]);
    dJointSetHingeAxis(slot->swingarm_joint, 1, 0, 0);
    dJointSetHingeParam(slot->swingarm_joint, dParamLoStop, -m->swingarm_travel);
    dJointSetHingeParam(slot->swingarm_joint, dParamHiStop, 0);
    slot->rider_joint = dJointCreateHinge2(physics_world, nullptr);
    dJointAttach(slot->rider_joint, b[RIDER_BODY], b[FRAME_BODY]);
    dJointSetHinge2Anchor(slot->rider_joint, m->rider_seat[0], m->rider_seat[1] + LIFT, m->rider_seat[2]);
    const dReal up[3] = {0, 1, 0}, across[3] = {1, 0, 0};
    dJointSetHinge2Axes(slot->rider_joint, up, across);
    dJointSetHinge2Param(slot->rider_joint, dParamLoStop, 0);
    dJointSetHinge2Param(slot->rider_joint, dParamHiStop, 0);
    dJointSetHinge2Param(slot->rider_joint, dParamLoStop2, 0);
    dJointSetHinge2Param(slot->rider_joint, dParamHiStop2, 0);
    for (int i = 0; i < RIDER_JOINT_COUNT; i++) dJointSetFeedback(slot->joints[i], &slot->joint_feedback[i]);

    wheel_contact* wheels[2] = {&slot->front_contact, &slot->rear_contact};
    dBodyID wheel_bodies[2] = {b[FRONT_WHEEL_BODY], b[REAR_WHEEL_BODY]};
    float radii[2][2] = {{m->front_radius, m->front_tube_radius}, {m->rear_radius, m->rear_tube_radius}};
    for (int i = 0; i < 2; i++) {
        wheels[i]->body = wheel_bodies[i];
        wheels[i]->axle[0] = 1;
        wheels[i]->radius = radii[i][0];
        wheels[i]->tube_radius = radii[i][1];
    }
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
