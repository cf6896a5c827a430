/*
 * Supplies contact tests with a contact group, loose bodies, sphere shapes and clean wheel
 * records. It borrows physics_world if one exists and otherwise makes its own, and closing
 * destroys only a world made here. Shapes handed out stay owned by this code until
 * close_contact_world, so their pointers must not be used after it.
 */
#include "contact_fixture.h"

#include "sim/physics_world.h"

#include <math.h>

#include <vector>

namespace {

dWorldID own_world = nullptr;

struct test_shape {
    collision_shape instance, source;
    std::vector<collision_sphere> local, world;
};
// Holds pointers, so growing the list does not move the instances already handed out.
std::vector<test_shape*> shapes;

}   // namespace

void open_contact_world(void) {
    dInitODE2(0);
    if (!physics_world) {
        own_world = dWorldCreate();
        dWorldSetGravity(own_world, 0, -32, 0);
        physics_world = own_world;
    }
    contact_joint_group = dJointGroupCreate(0);
}

void close_contact_world(void) {
    dJointGroupEmpty(contact_joint_group);
    dJointGroupDestroy(contact_joint_group);
    contact_joint_group = nullptr;
    for (test_shape* s : shapes) delete s;
    shapes.clear();
    if (own_world) {
        dWorldDestroy(own_world);
        own_world = nullptr;
        // Cleared with the world, so that the next open makes a new one and does not take up a
        // dangling pointer.
        physics_world = nullptr;
    }
    dCloseODE();
}

dBodyID make_test_body(const float position[3], float mass) {
    dBodyID body = dBodyCreate(physics_world);
    dBodySetPosition(body, position[0], position[1], position[2]);
    dMass m;
    dMassSetSphereTotal(&m, mass, 0.5);
    dBodySetMass(body, &m);
    return body;
}

collision_shape* make_test_shape(const collision_sphere* spheres, int count) {
    test_shape* s = new test_shape();
    s->local.assign(spheres, spheres + count);
    s->world = s->local;
    float radius = 0.0f;
    for (const collision_sphere& sphere : s->local) {
        const float* c = sphere.centre;
        // The farthest point of the sphere from the model's origin: a centre at (3, 4, 0) with
        // radius 1 reaches 6. The largest reach bounds the shape, and no spheres give 0.
        float reach = sqrtf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) + sphere.radius;
        if (reach > radius) radius = reach;
    }
    // Both shapes point into the vectors' storage, so neither vector may be resized from here on.
    s->source = {nullptr, count, s->local.data(), nullptr, radius};
    s->instance = {nullptr, count, s->world.data(), &s->source, radius};
    shapes.push_back(s);
    return &s->instance;
}

void set_test_wheel_contacts(rider_slot* slot) {
    const bike_model* m = get_slot_bike_model(slot);
    wheel_contact* wheels[2] = {&slot->front_contact, &slot->rear_contact};
    const int bodies[2] = {FRONT_WHEEL_BODY, REAR_WHEEL_BODY};
    const float radii[2][2] = {{m->front_radius, m->front_tube_radius}, {m->rear_radius, m->rear_tube_radius}};
    for (int i = 0; i < 2; i++) {
        *wheels[i] = wheel_contact{};
        wheels[i]->body = slot->bodies[bodies[i]];
        wheels[i]->axle[0] = 1.0f;
        wheels[i]->radius = radii[i][0];
        wheels[i]->tube_radius = radii[i][1];
    }
}
