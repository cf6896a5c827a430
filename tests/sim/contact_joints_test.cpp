// What every kind of contact hands to the physics library, read back as it
// was handed: the surface mode (by the flag values meant, not by a name that
// a release of the library may renumber), the grip and the softness of its
// spring, and the bodies it joins. The contacts come from real situations: a
// bike on the sample track's ground, on its side, against a hay bale and
// against another bike, and the springs of the bike physics.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

#include "sim/physics_world.h"
#include "bike_fixture.h"
#include "core/data_folders.h"
#include "physics_world_fixture.h"
#include "sim/bike_placement.h"
#include "test_support.h"
#include "sim/bike_collision.h"
#include "sim/bike_physics.h"
#include "sim/body_contacts.h"
#include "sim/terrain_contacts.h"
#include "track/collision_shape.h"
#include "track/terrain.h"
#include "tools/sample_data/sample_data.h"
#include "track/tile_materials.h"

namespace {

struct handed_contact {
    dContact contact;
    dBodyID  first, second;   // as attached after the call: the pushed body first
    dJointID joint;
};

bool watching = false;
std::vector<handed_contact> handed;

}  // namespace

// This program's own dJointCreateContact stands in front of the library's:
// it keeps a copy of each contact while a test watches and passes every call
// on unchanged.
extern "C" dJointID dJointCreateContact(dWorldID world, dJointGroupID group, const dContact* contact) {
    using create_contact = dJointID (*)(dWorldID, dJointGroupID, const dContact*);
    static create_contact library = (create_contact)dlsym(RTLD_NEXT, "dJointCreateContact");
    dJointID joint = library(world, group, contact);
    if (watching) handed.push_back({*contact, nullptr, nullptr, joint});
    return joint;
}

namespace {

// The flags the system means: ODE 0.5's dContactMu2 0x001, dContactFDir1
// 0x002, dContactSoftERP 0x008, dContactSoftCFM 0x010, dContactApprox1 0x3000.
const int SPRING_MODE = 0x18;
const int GROUND_MODE = 0x3018;
const int TYRE_MODE = 0x301A;
const int DIRECTED_MODE = 0x301B;

const double TIC = 1.0 / 128;

struct contact_joints : testing::Test {
    rider_slot* slot = nullptr;
    void SetUp() override {
        start_test_physics();
        slot = build_test_bike(0);
        step_test_world(slot, 64);   // standing on its wheels on the grass
        handed.clear();
    }
    void TearDown() override {
        watching = false;
        handed.clear();
        stop_test_physics();
    }
    // The contacts that fn hands over, with the bodies each ended up on.
    const std::vector<handed_contact>& watch(const std::function<void()>& fn) {
        dJointGroupEmpty(contact_joint_group);
        handed.clear();
        watching = true;
        fn();
        watching = false;
        for (handed_contact& h : handed) {
            h.first = dJointGetBody(h.joint, 0);
            h.second = dJointGetBody(h.joint, 1);
        }
        return handed;
    }
};

// One contact's surface against the spring (kp lbf/ft, kd lbf*s/ft) it stands for.
void expect_surface(const handed_contact& h, int mode, float mu, double kp, double kd) {
    EXPECT_EQ(h.contact.surface.mode, mode);
    EXPECT_NEAR(h.contact.surface.mu, mu, 2e-3);
    const double cfm = 1 / (TIC * kp + kd);
    EXPECT_NEAR(h.contact.surface.soft_cfm, cfm, cfm * 1e-5);
    EXPECT_NEAR(h.contact.surface.soft_erp, TIC * kp * cfm, TIC * kp * cfm * 1e-5);
    if (!(mode & dContactMu2)) {
        EXPECT_EQ(h.contact.surface.mu2, 0) << "no second coefficient";
    }
    const dReal* n = h.contact.geom.normal;
    EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5) << "a unit normal";
    EXPECT_GT(h.contact.geom.depth, 0);
}

// The tyre's spring at the depth the contact was made with.
void expect_tyre(const handed_contact& h, const wheel_contact& wheel, float mu) {
    EXPECT_EQ(h.first, wheel.body);
    EXPECT_EQ(h.second, nullptr) << "the ground is the static world";
    double l = fmin(1.0, h.contact.geom.depth / wheel.tube_radius), l3 = l * l * l;
    expect_surface(h, TYRE_MODE, mu, 24000 * l3 + 1000, 2300 * l3 + 200);
    const dReal* d = h.contact.fdir1;
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1, 1e-5) << "a unit friction direction";
}

enum sample_ground_tile { GRASS, DIRT, SAND };

TEST_F(contact_joints, tyres_take_the_grip_of_the_ground_under_them) {
    struct ground_case {
        const char* name;
        float dx, dz;   // ft the bike is moved from where it stands by the corner (x about 0)
        int   tile;
    };
    const terrain* t = terrain_ptr;
    // Across the oval at its middle (z about 512) the course's dirt has a
    // band of sand either side.
    const float dz = 508, front_z = (float)dBodyGetPosition(slot->front_contact.body)[2] + dz,
                rear_z = (float)dBodyGetPosition(slot->rear_contact.body)[2] + dz;
    auto find_column = [&](int tile) {
        for (float x = 2; x < t->extent; x += 4)
            if (get_tile_under(t, x, front_z) == tile && get_tile_under(t, x, rear_z) == tile) return x;
        return -1.0f;
    };
    const ground_case CASES[] = {
        {"on the grass by the corner", 0, 0, GRASS},
        {"on the course's dirt", find_column(DIRT), dz, DIRT},
        {"on the sand beside the course", find_column(SAND), dz, SAND},
    };
    ASSERT_NE(t->tile_friction_coefficients[GRASS][0], t->tile_friction_coefficients[DIRT][0]);
    ASSERT_NE(t->tile_friction_coefficients[SAND][0], t->tile_friction_coefficients[DIRT][0]);
    for (const ground_case& c : CASES) {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.dx, 0) << "no such ground across the oval";
        move_bike(slot, c.dx, 0, c.dz);
        const std::vector<handed_contact>& made = watch([&] { collide_bike_with_terrain(slot); });
        ASSERT_EQ(made.size(), 2u) << "one tyre contact per wheel and nothing else";
        const wheel_contact* wheels[2] = {&slot->front_contact, &slot->rear_contact};
        for (int w = 0; w < 2; w++) {
            SCOPED_TRACE(w ? "rear" : "front");
            ASSERT_EQ(get_tile_under(t, wheels[w]->point[0], wheels[w]->point[2]), c.tile);
            // Standing still, the tyre grips as the tile's slowest friction point says.
            expect_tyre(made[w], *wheels[w], t->tile_friction_coefficients[c.tile][0]);
        }
        move_bike(slot, -c.dx, 0, -c.dz);
    }
}

TEST_F(contact_joints, part_shapes_and_single_spheres_sit_on_the_ground_with_one_spring) {
    // On its side, pressed into the ground: the frame's and fork's spheres touch.
    turn_test_bike(slot, 1.5f, 0, 0, 1);
    const dReal* f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    move_bike(slot, 0, 0.4f - (float)f[1], 0);
    const std::vector<handed_contact>& made = watch([&] { collide_bike_with_terrain(slot); });
    int parts = 0;
    for (const handed_contact& h : made) {
        if (h.first == slot->front_contact.body || h.first == slot->rear_contact.body) continue;
        SCOPED_TRACE(parts);
        parts++;
        EXPECT_NE(h.first, nullptr);
        EXPECT_EQ(h.second, nullptr);
        expect_surface(h, GROUND_MODE, slot->frame_shape->spheres[0].friction, 2500, 250);
    }
    EXPECT_GT(parts, 0) << "a part lying on the ground";

    dBodyID ball = slot->bodies[RIDER_BODY];
    const float centre[3] = {3, 0.4f, 3}, along_x[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    struct sphere_case {
        const char* name;
        int         directed;
        const float* axis;
        int         mode;
        float       mu2;
    };
    const sphere_case SPHERES[] = {
        {"a single sphere", 0, nullptr, GROUND_MODE, 0},
        {"a sphere with a second grip across x", 1, along_x, DIRECTED_MODE, 0.25f},
        {"a second grip along the normal is none", 1, up, GROUND_MODE, 0},
    };
    for (const sphere_case& c : SPHERES) {
        SCOPED_TRACE(c.name);
        const std::vector<handed_contact>& one = watch([&] {
            if (c.directed)
                add_sphere_terrain_contact_dir(terrain_ptr, centre, 0.5f, 0.9f, 0.25f, c.axis, ball);
            else
                add_sphere_terrain_contact(terrain_ptr, centre, 0.5f, 0.9f, ball);
        });
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].first, ball);
        EXPECT_EQ(one[0].second, nullptr);
        expect_surface(one[0], c.mode, 0.9f, 2500, 250);
        EXPECT_FLOAT_EQ((float)one[0].contact.surface.mu2, c.mu2);
        if (c.mode == DIRECTED_MODE) {
            EXPECT_NEAR(fabs(one[0].contact.fdir1[2]), 1, 1e-6) << "up x along x runs along z";
        }
    }
}

// The spring a sphere pair makes: the smaller of the two sides' values, the
// stiffness lowered so that it pushes no harder than 2500 lbf at its depth.
void expect_pair(const handed_contact& h, float mu, double kp, double kd) {
    if (kp * h.contact.geom.depth > 2500) kp = 2500 / h.contact.geom.depth;
    expect_surface(h, GROUND_MODE, mu, kp, kd);
}

TEST_F(contact_joints, bodies_meet_with_the_smaller_of_their_springs) {
    // The tyre's side of a contact with a shape is friction 1, 25000 lbf/ft
    // and 2500 lbf*s/ft: against a post stiffer than that, the tyre's values
    // decide; against the sample's hay bale, the straw's.
    write_whole_file(std::string(get_data_folder(1)) + "post.shp", "1\n0 0 0 0.5 5 1000000 100000\n");
    struct object_case {
        const char* name;
        const char* shape;
        float       ahead;   // ft from the front wheel's centre to the shape's origin, forward
        float       drop;    // ft the shape's origin stands below the wheel's centre
    };
    const std::string BALE_SHAPE = std::string("@") + SAMPLE_TRACK_FOLDER + "/bale.shp";
    const object_case OBJECTS[] = {
        {"a stiff post touching the tyre", "@post.shp", 0.833333f + 0.333333f + 0.5f - 0.05f, 0},
        {"a hay bale of the sample track", BALE_SHAPE.c_str(), 1.2f, 1.25f},
    };
    const float identity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const object_case& c : OBJECTS) {
        SCOPED_TRACE(c.name);
        collision_shape* object = clone_shape(c.shape);
        ASSERT_NE(object, nullptr);
        const collision_sphere& side = object->spheres[0];
        const dReal* w = dBodyGetPosition(slot->front_contact.body);
        const float at[3] = {(float)w[0], (float)w[1] - c.drop, (float)w[2] - c.ahead};
        const std::vector<handed_contact>& made =
            watch([&] { collide_bike_with_object(slot, object, nullptr, at, identity); });
        ASSERT_FALSE(made.empty());
        int tyre = 0;
        for (const handed_contact& h : made) {
            // The object is the body pushed along the normal: it has none, so the bike is the second.
            EXPECT_EQ(h.first, nullptr);
            EXPECT_NE(h.second, nullptr);
            if (h.second == slot->front_contact.body) {
                tyre++;
                expect_pair(h, fminf(1, side.friction), fmin(25000, side.stiffness), fmin(2500, side.damping));
            } else {
                const collision_sphere& part = slot->frame_shape->spheres[0];
                expect_pair(h, fminf(part.friction, side.friction), fmin(part.stiffness, side.stiffness),
                            fmin(part.damping, side.damping));
            }
        }
        EXPECT_GT(tyre, 0) << "the tyre against the object";
        free(object);
    }

    // A second bike standing half into the first one: every part's spheres
    // and both tyres against them, each joint on two bodies.
    rider_slot* other = setup_test_rider_slot(1, "cr125");
    ASSERT_NE(other, nullptr);
    move_bike(other, 0.8f, 0.1f, 0.5f);
    const std::vector<handed_contact>& pair = watch([&] { collide_bike_pair(slot, other, 0); });
    ASSERT_FALSE(pair.empty()) << "the bikes overlap";
    const collision_sphere& steel = slot->frame_shape->spheres[0];
    for (const handed_contact& h : pair) {
        EXPECT_NE(h.first, nullptr);
        EXPECT_NE(h.second, nullptr);
        // The sample's shapes are softer than the tyre's side in every value.
        expect_pair(h, steel.friction, steel.stiffness, steel.damping);
    }
}

TEST_F(contact_joints, springs_of_the_bike_physics_have_no_grip) {
    dBodyID frame = slot->bodies[FRAME_BODY], rider = slot->bodies[RIDER_BODY];
    const float origin[3] = {0, 0, 0}, high[3] = {0, 12, 0};
    const std::vector<handed_contact>& made = watch([&] { add_point_spring(frame, origin, rider, high, 3); });
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].first, frame);
    EXPECT_EQ(made[0].second, rider);
    EXPECT_EQ(made[0].contact.surface.mode, SPRING_MODE);
    EXPECT_EQ(made[0].contact.surface.mu, 0);
    const double cfm = 1 / (TIC * 5000 + 500);
    EXPECT_NEAR(made[0].contact.surface.soft_cfm, cfm, cfm * 1e-5);
    EXPECT_NEAR(made[0].contact.surface.soft_erp, TIC * 5000 * cfm, 1e-7);

    // A riding tic's own contacts are springs too: the seat's, and no ground contact among them.
    const std::vector<handed_contact>& tic = watch([&] { step_bike_physics(slot); });
    ASSERT_FALSE(tic.empty());
    for (const handed_contact& h : tic) {
        EXPECT_EQ(h.contact.surface.mode, SPRING_MODE);
        EXPECT_EQ(h.contact.surface.mu, 0);
    }
}

}  // namespace
