#include "sim/bike_pairs.h"

#include "sim/physics_world.h"
#include "track/race_clock.h"
#include "sim/body_contacts.h"
#include "sim/rider_setup.h"
#include "tests/support/contact_fixture.h"
#include "tests/support/rider_slot_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const int TIC = 500;

// What a pair pass leaves on a bike: the collision bookkeeping, the forces
// on its bodies and, per body, the bodies its contact joints tie it to in
// the order they were made.
struct bike_outcome {
    int                               last_collision_tic;
    float                             collision_timer;
    std::vector<std::vector<dBodyID>> joint_partners;
    std::vector<double>               forces;
    bool operator==(const bike_outcome&) const = default;
};

bike_outcome get_outcome(const rider_slot* slot) {
    bike_outcome o = {slot->last_collision_tic, slot->collision_timer, {}, {}};
    for (dBodyID body : slot->bodies) {
        std::vector<dBodyID> partners;
        for (int i = 0; i < dBodyGetNumJoints(body); i++) {
            dJointID joint = dBodyGetJoint(body, i);
            if (dJointGetType(joint) != dJointTypeContact) continue;
            partners.push_back(dJointGetBody(joint, 0) == body ? dJointGetBody(joint, 1) : dJointGetBody(joint, 0));
        }
        o.joint_partners.push_back(partners);
        const dReal* f = dBodyGetForce(body);
        o.forces.insert(o.forces.end(), f, f + 3);
    }
    return o;
}

// A field of cr125s whose every part is one sphere and whose wheels answer
// as tori, placed by each case.
struct bike_pairs_test : ::testing::Test {
    std::vector<rider_slot*> bikes;

    void SetUp() override { race_state.current_tic = TIC; }
    void TearDown() override { clear_field(); }
    void clear_field(void) {
        if (contact_joint_group) close_contact_world();
        for (rider_slot* s : bikes) free_test_rider_slot(s);
        bikes.clear();
    }
    rider_slot* add_bike(float x, float z) {
        const float offset[3] = {x, 0, z};
        rider_slot* s = build_test_rider_slot((int)bikes.size(), "cr125", offset);
        bikes.push_back(s);
        return s;
    }
    void give_shapes(float radius) {
        open_contact_world();
        const collision_sphere ball = {{0, 0, 0}, radius, 1, 25000, 2500};
        for (rider_slot* s : bikes) {
            collision_shape** parts[] = {&s->frame_shape,      &s->front_wheel_shape, &s->rear_wheel_shape,
                                         &s->fork_upper_shape, &s->fork_lower_shape,  &s->swingarm_shape,
                                         &s->rider_shape};
            for (collision_shape** part : parts) *part = make_test_shape(&ball, 1);
            set_test_wheel_contacts(s);
        }
    }
    void clear_outcomes(void) {
        dJointGroupEmpty(contact_joint_group);
        for (rider_slot* s : bikes) {
            s->last_collision_tic = -1;
            s->collision_timer = 0;
            for (dBodyID body : s->bodies) dBodySetForce(body, 0, 0, 0);
        }
    }
    // The pass over the riders in list order, every pair or the broad phase.
    std::vector<bike_outcome> run(int every_pair) {
        clear_outcomes();
        collide_bike_pairs(bikes.data(), (int)bikes.size(), every_pair);
        std::vector<bike_outcome> out;
        for (rider_slot* s : bikes) out.push_back(get_outcome(s));
        return out;
    }
};

struct field_case {
    const char* name;
    float       part_radius;   // ft, every part's sphere
    int         bikes;
    float       place[6][2];   // x, z offsets of each bike's start pose
    int         thrown, onto;  // the rider of bike thrown lies against the frame of bike onto; -1 none
    int         touched[6];    // 1: the bike meets another
};

// Fields where a sphere round each bike that missed a part's reach would
// miss a contact: tyres that meet only as tori, a rider lying far from his
// bike, and a crowd with one bike apart.
const field_case FIELDS[] = {
    // 1's front wheel 0.35 ft behind the circle of 0's rear tyre: only
    // the tori reach, the frames stand 6 ft apart.
    {"tyre against tyre", 0.05f, 2, {{0, 0}, {0, 5.99f}}, -1, -1, {1, 1}},
    {"a rider thrown 10 ft from his bike", 0.5f, 3, {{0, 0}, {10, 0}, {200, 0}}, 0, 1, {1, 1, 0}},
    {"a crowd and a bike apart", 0.5f, 4, {{0, 0}, {0.7f, 0.3f}, {-0.6f, 0.5f}, {300, 300}}, -1, -1, {1, 1, 1, 0}},
};

TEST_F(bike_pairs_test, the_broad_phase_finds_every_contact_of_the_all_pairs_pass_in_its_order) {
    for (const field_case& c : FIELDS) {
        SCOPED_TRACE(c.name);
        clear_field();
        for (int i = 0; i < c.bikes; i++) add_bike(c.place[i][0], c.place[i][1]);
        give_shapes(c.part_radius);
        if (c.thrown >= 0) {
            const dReal* frame = dBodyGetPosition(bikes[c.onto]->bodies[FRAME_BODY]);
            dBodySetPosition(bikes[c.thrown]->bodies[RIDER_BODY], frame[0] + 0.6, frame[1], frame[2]);
        }
        std::vector<bike_outcome> reference = run(1);
        std::vector<bike_outcome> broad = run(0);
        for (int i = 0; i < c.bikes; i++) {
            SCOPED_TRACE(testing::Message() << "bike " << i);
            EXPECT_TRUE(broad[i] == reference[i]);
            // The field shows a fault: the bikes that meet did.
            EXPECT_EQ(reference[i].last_collision_tic == TIC, c.touched[i] == 1);
        }
    }
}

TEST_F(bike_pairs_test, a_bike_already_in_a_contact_pushes_the_next_by_forces_either_way) {
    // Three in a row, each touching the next: the second pair of a bike in
    // the same tic is pushed by forces, whichever pass finds the pairs.
    add_bike(0, 0);
    add_bike(0.8f, 0);
    add_bike(1.6f, 0);
    give_shapes(0.5f);
    std::vector<bike_outcome> reference = run(1);
    std::vector<bike_outcome> broad = run(0);
    for (size_t i = 0; i < bikes.size(); i++) {
        SCOPED_TRACE(testing::Message() << "bike " << i);
        EXPECT_TRUE(broad[i] == reference[i]);
        EXPECT_EQ(reference[i].last_collision_tic, TIC);
    }
    bool pushed = false;
    for (double f : reference[2].forces) pushed = pushed || f != 0;
    EXPECT_TRUE(pushed) << "the third bike met a bike that had already collided";
}

}  // namespace
