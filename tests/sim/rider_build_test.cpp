// Building a rider slot into the physics world and freeing it again.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/data_folders.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "gfx/model.h"
#include "gfx/texture_create.h"
#include "gfx/textures.h"
#include "sim/physics_world.h"
#include "sim/rider_build.h"
#include "sim/rider_slot.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_texts.h"
#include "tests/support/physics_world_fixture.h"
#include "tests/support/test_support.h"

namespace {

// Gives each test its own physics world, opened under the running test's name, and an empty
// message ring, so that counts of logged lines start from zero.
class rider_build : public ::testing::Test {
protected:
    void SetUp() override {
        open_test_physics_world(::testing::UnitTest::GetInstance()->current_test_info()->name());
        clear_message_ring();
    }
    void TearDown() override { close_test_physics_world(); }
};

double get_body_mass(dBodyID body) {
    dMass mass;
    dBodyGetMass(body, &mass);
    return mass.mass;
}

// The inertia of the body's mass about a unit axis of its own frame.
double get_inertia_about(dBodyID body, double ax, double ay, double az) {
    dMass mass;
    dBodyGetMass(body, &mass);
    const double a[3] = {ax, ay, az};
    // Computes a * I * a, the inertia about axis a. ODE stores the 3x3 matrix in rows of four,
    // hence i * 4 + j. The axis must have length 1, or the result is scaled by the square of its
    // length.
    double sum = 0;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) sum += a[i] * mass.I[i * 4 + j] * a[j];
    return sum;
}

void expect_near3(const dReal* got, const float want[3], double tolerance) {
    for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], want[i], tolerance) << "component " << i;
}

}  // namespace

TEST_F(rider_build, refuses_slot_numbers_outside_the_table) {
    // 160 is the first number past the end, so the highest index that can be valid is 159. The
    // refusal has to come before any part is loaded, which the two counts below check.
    for (int n : {160, 161, -1}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(setup_rider_slot("cr125", n, 1, "1", nullptr, nullptr, nullptr, nullptr), nullptr);
    }
    // Nothing was loaded either: without data every part would have been reported.
    EXPECT_EQ(count_logged_lines("Warning: Can't load @cr125_frame.tq"), 0);
    EXPECT_EQ(count_logged_lines("Warning: Can't load @front_wheel.tq"), 0);
}

// An unknown name still gives a usable slot. In these cases the names with 125 in them take row 0
// and the others row 15, and the log names both the request and the substitute.
TEST_F(rider_build, unknown_models_fall_back_by_class_and_say_so) {
    struct model_case {
        const char* requested;
        int row;
        const char* message;   // none when the name is in the table
    };
    // The lookup is case-sensitive, so CR125 is unknown although cr125 exists. The last name is
    // cut to its first 20 characters before it is logged.
    const model_case CASES[] = {
        {"crf450(2018)", 13, nullptr},
        {"crf250(2099)", 15, "bike info for 'crf250(2099)' not found using 'kx250f(2007)' instead"},
        {"tm125", 0, "bike info for 'tm125' not found using 'cr125' instead"},
        {"CR125", 0, "bike info for 'CR125' not found using 'cr125' instead"},
        {"a-model-name-far-too-long", 15, "bike info for 'a-model-name-far-too' not found using 'kx250f(2007)' instead"},
    };
    // Each case gets a slot number of its own, because the slots of earlier cases are not freed in
    // the loop.
    int n = 0;
    for (const model_case& c : CASES) {
        SCOPED_TRACE(c.requested);
        clear_message_ring();
        rider_slot* slot = setup_test_rider_slot(n++, c.requested);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->model_index, c.row);
        if (c.message) {
            EXPECT_EQ(count_logged_lines(c.message), 1);
        }
    }
}

TEST_F(rider_build, keeps_seven_characters_of_the_number) {
    struct number_case { const char* given; const char* kept; };
    const number_case CASES[] = {{"123456789", "1234567"}, {"42", "42"}, {"", ""}};
    for (const number_case& c : CASES) {
        SCOPED_TRACE(c.given);
        rider_slot* slot = setup_rider_slot("cr125", 3, 1, c.given, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(slot, nullptr);
        EXPECT_STREQ(slot->number_text, c.kept);
        // Every round builds into slot 3 again, so the previous build has to be released first.
        free_rider_slot(slot);
    }
}

TEST_F(rider_build, slot_starts_ready_to_race) {
    // Builds slot 8 as simulated and slot 7 as not simulated. Only physics_contacts is expected to
    // differ between them, apart from the index; bodies and contact data are set up either way.
    for (int simulated : {1, 0}) {
        SCOPED_TRACE(simulated);
        rider_slot* slot = setup_test_rider_slot(7 + simulated, "cr125", simulated);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->slot_index, 7 + simulated);
        EXPECT_EQ(slot->physics_contacts, simulated);
        EXPECT_EQ(slot->unused_flag_bits, 0);
        EXPECT_EQ(slot->presence, 1.0f);
        EXPECT_EQ(slot->final_ratio, 4.0f);   // the default setup was written
        EXPECT_EQ(slot->contact_tic, -1);
        EXPECT_EQ(slot->robot_state[ROBOT_STATE_WORDS - 1], LAST_ROBOT_STATE_RESET);

        struct list_case { const vector* list; int element_size; };
        // The lists are allocated up front with room for 16 entries but hold none yet. The element
        // sizes are in bytes and must match what is later appended, since the vector copies raw
        // items of that size.
        const list_case LISTS[] = {{&slot->gate_tics, 4}, {&slot->path_buffers[0], 20},
                                   {&slot->path_buffers[1], 20}, {&slot->robot_path, 20}};
        for (const list_case& l : LISTS) {
            EXPECT_NE(l.list->items, nullptr);
            EXPECT_EQ(l.list->capacity, 16);
            EXPECT_EQ(l.list->count, 0);
            EXPECT_EQ(l.list->element_size, l.element_size);
        }

        // Row 0 is the cr125 entry. Each wheel contact points at its wheel's body and takes its
        // radii from this row, with the axle along x and no ground depth yet.
        const bike_model* m = &bike_models[0];
        EXPECT_EQ(slot->front_contact.body, slot->bodies[FRONT_WHEEL_BODY]);
        EXPECT_EQ(slot->rear_contact.body, slot->bodies[REAR_WHEEL_BODY]);
        EXPECT_EQ(slot->front_contact.radius, m->front_radius);
        EXPECT_EQ(slot->rear_contact.tube_radius, m->rear_tube_radius);
        EXPECT_EQ(slot->rear_contact.axle[0], 1.0f);
        EXPECT_EQ(slot->rear_contact.depth, 0.0f);
    }
}

TEST_F(rider_build, bodies_start_in_the_models_pose) {
    rider_slot* slot = setup_test_rider_slot(0);
    ASSERT_NE(slot, nullptr);
    const bike_model* m = &bike_models[0];
    // Listed in the order of the body indexes, because the loop uses i for both arrays. A new or
    // moved body index needs the same change here.
    const float* const POSITIONS[RIDER_BODY_COUNT] = {m->frame_pos,      m->front_wheel_pos, m->rear_wheel_pos,
                                                      m->fork_upper_pos, m->fork_lower_pos,  m->swingarm_pos,
                                                      m->rider_seat};
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        SCOPED_TRACE(i);
        dBodyID body = slot->bodies[i];
        ASSERT_NE(body, nullptr);
        expect_near3(dBodyGetPosition(body), POSITIONS[i], 1e-6);
        const dReal* r = dBodyGetRotation(body);
        // ODE keeps a rotation as three rows of four values, so the fourth of each row is skipped.
        // The expected matrix is the identity: bodies start unturned, and any slant of a part has
        // to be in its mass and joints instead.
        for (int row = 0; row < 3; row++)
            for (int column = 0; column < 3; column++) EXPECT_EQ(r[row * 4 + column], row == column ? 1 : 0);
        const dReal* v = dBodyGetLinearVel(body);
        // A sum of squares is zero only when all three components are zero, so one check covers
        // the whole velocity.
        EXPECT_EQ(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 0);
        // Finite rotation mode makes ODE integrate spin more accurately at high speed, at extra
        // cost. The wheels have it on and the other bodies have it off, so the flag can be
        // compared with the mode directly.
        int wheel = i == FRONT_WHEEL_BODY || i == REAR_WHEEL_BODY;
        EXPECT_EQ(dBodyGetFiniteRotationMode(body), wheel);
        EXPECT_TRUE(dBodyIsEnabled(body));
    }
}

TEST_F(rider_build, masses_follow_the_model) {
    rider_slot* slot = setup_test_rider_slot(0);
    ASSERT_NE(slot, nullptr);
    const bike_model* m = &bike_models[0];
    double front_wheel = m->front_hub_mass + m->front_rim_mass;
    double rear_wheel = m->rear_hub_mass + m->rear_rim_mass;
    // The total counts the whole rider once, although the mass is shared by two bodies: two thirds
    // on the frame and one third on the rider body. A 90 unit rider would put 60 on the frame and
    // 30 on the rider body. Both fork halves weigh fork_mass each, and the one swingarm body
    // carries two arms.
    EXPECT_NEAR(slot->total_mass, m->frame_mass + m->rider_mass + 2 * m->fork_mass + 2 * m->swingarm_arm_mass +
                                      front_wheel + rear_wheel, 1e-4);
    EXPECT_NEAR(get_body_mass(slot->bodies[FRAME_BODY]), m->frame_mass + m->rider_mass * 2 / 3, 1e-5);
    EXPECT_NEAR(get_body_mass(slot->bodies[RIDER_BODY]), m->rider_mass / 3, 1e-6);
    EXPECT_NEAR(get_body_mass(slot->bodies[FORK_UPPER_BODY]), m->fork_mass, 1e-6);
    EXPECT_NEAR(get_body_mass(slot->bodies[FORK_LOWER_BODY]), m->fork_mass, 1e-6);
    EXPECT_NEAR(get_body_mass(slot->bodies[SWINGARM_BODY]), 2 * m->swingarm_arm_mass, 1e-6);

    // The wheel: hub sphere plus sixteen small spheres on the centre circle,
    // so the ring's whole mass sits at the radius about the axle and at half
    // its square about a spoke.
    double hub = 0.4 * m->front_hub_mass * m->front_hub_radius * m->front_hub_radius;
    // A solid sphere has inertia 0.4 * m * r * r about any axis through its centre. The small
    // spheres add this once for their combined mass, whichever way the wheel is measured.
    double tube = 0.4 * m->front_rim_mass * m->front_tube_radius * m->front_tube_radius;
    // By the parallel axis rule each small sphere adds its mass times its squared distance from
    // the axis. About the axle that distance is the full radius; about a spoke the squares average
    // half the radius squared over the evenly spaced ring.
    double ring = m->front_rim_mass * m->front_radius * m->front_radius;
    dBodyID wheel = slot->bodies[FRONT_WHEEL_BODY];
    EXPECT_NEAR(get_inertia_about(wheel, 1, 0, 0), hub + tube + ring, 1e-6);
    EXPECT_NEAR(get_inertia_about(wheel, 0, 1, 0), hub + tube + ring / 2, 1e-6);
    EXPECT_NEAR(get_inertia_about(wheel, 0, 0, 1), hub + tube + ring / 2, 1e-6);

    // The fork legs lie along the steering axis and the swingarm arms along
    // the line from the pivot to the rear axle: the least inertia is about them.
    struct long_part { const char* name; int body; double dy, dz; };
    // Only y and z are given because the long axes lie in the plane x = 0. Both fork halves use
    // the same direction, from the lower to the upper position.
    const long_part PARTS[] = {
        {"fork upper", FORK_UPPER_BODY, m->fork_upper_pos[1] - m->fork_lower_pos[1],
         m->fork_upper_pos[2] - m->fork_lower_pos[2]},
        {"fork lower", FORK_LOWER_BODY, m->fork_upper_pos[1] - m->fork_lower_pos[1],
         m->fork_upper_pos[2] - m->fork_lower_pos[2]},
        {"swingarm", SWINGARM_BODY, m->rear_wheel_pos[1] - m->swingarm_pivot[1],
         m->rear_wheel_pos[2] - m->swingarm_pivot[2]},
    };
    for (const long_part& p : PARTS) {
        SCOPED_TRACE(p.name);
        // Dividing by the length gives the unit axis that get_inertia_about needs. The axis across
        // is the same vector turned a quarter in the y-z plane: for dy = 3 and dz = 4 the axes are
        // (0, 0.6, 0.8) and (0, -0.8, 0.6).
        double l = sqrt(p.dy * p.dy + p.dz * p.dz);
        double along = get_inertia_about(slot->bodies[p.body], 0, p.dy / l, p.dz / l);
        double across = get_inertia_about(slot->bodies[p.body], 0, -p.dz / l, p.dy / l);
        dMass mass;
        dBodyGetMass(slot->bodies[p.body], &mass);
        // Along the legs only the legs' spacing counts; no cross term couples
        // the long axis to the one across it.
        double cross_term = 0;
        // Computes a * I * b. Zero means that the inertia is lined up with the part: a tensor
        // built upright and never turned to the slant would leave a value here for a slanted part.
        const double a[3] = {0, p.dy / l, p.dz / l}, b[3] = {0, -p.dz / l, p.dy / l};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) cross_term += a[i] * mass.I[i * 4 + j] * b[j];
        EXPECT_LT(along, across);
        EXPECT_NEAR(cross_term, 0, 1e-9);
        // ODE requires the centre of mass to sit at the body's own origin, so every mass offset
        // has to be balanced out before the mass is set.
        for (int i = 0; i < 3; i++) EXPECT_NEAR(mass.c[i], 0, 1e-12);
    }
}

TEST_F(rider_build, joints_hold_the_bike_together) {
    rider_slot* slot = setup_test_rider_slot(0);
    ASSERT_NE(slot, nullptr);
    const bike_model* m = &bike_models[0];
    dBodyID* b = slot->bodies;
    struct joint_case {
        const char* name;
        int joint;
        int type;
        dBodyID first, second;
    };
    // The order of the two bodies is part of the check. ODE measures joint angles and positions of
    // the first body relative to the second, so swapping them would flip the sign of readings and
    // of the stops.
    const joint_case CASES[] = {
        {"front axle", FRONT_AXLE_JOINT, dJointTypeHinge, b[FORK_LOWER_BODY], b[FRONT_WHEEL_BODY]},
        {"rear axle", REAR_AXLE_JOINT, dJointTypeHinge, b[SWINGARM_BODY], b[REAR_WHEEL_BODY]},
        {"steering", STEERING_JOINT, dJointTypeHinge, b[FORK_UPPER_BODY], b[FRAME_BODY]},
        {"fork slider", FORK_SLIDER_JOINT, dJointTypeSlider, b[FORK_UPPER_BODY], b[FORK_LOWER_BODY]},
        {"swingarm", SWINGARM_JOINT, dJointTypeHinge, b[SWINGARM_BODY], b[FRAME_BODY]},
        {"rider", RIDER_JOINT, dJointTypeHinge2, b[RIDER_BODY], b[FRAME_BODY]},
    };
    for (const joint_case& c : CASES) {
        SCOPED_TRACE(c.name);
        dJointID joint = slot->joints[c.joint];
        ASSERT_NE(joint, nullptr);
        EXPECT_EQ((int)dJointGetType(joint), c.type);
        EXPECT_EQ(dJointGetBody(joint, 0), c.first);
        EXPECT_EQ(dJointGetBody(joint, 1), c.second);
        // ODE does not copy the feedback struct but writes the joint's forces into it during each
        // step. It lives in the slot, so the slot must stay at its address for as long as the
        // joints exist.
        EXPECT_EQ(dJointGetFeedback(joint), &slot->joint_feedback[c.joint]);
    }

    dVector3 v;
    // ODE returns anchors and axes in world coordinates. No step has run yet, so they can be
    // compared with the model's positions as they are.
    dJointGetHingeAnchor(slot->front_axle_joint, v);
    expect_near3(v, m->front_wheel_pos, 1e-6);
    dJointGetHingeAnchor(slot->rear_axle_joint, v);
    expect_near3(v, m->rear_wheel_pos, 1e-6);
    dJointGetHingeAnchor(slot->steering_joint, v);
    expect_near3(v, m->fork_upper_pos, 1e-6);
    dJointGetHingeAnchor(slot->swingarm_joint, v);
    expect_near3(v, m->swingarm_pivot, 1e-6);
    // The rider hinges on a point 50 units away along z, not at the seat. With so long an arm a
    // small turn about x moves the rider almost straight along y: 0.01 radian gives about half a
    // unit.
    const float rider_anchor[3] = {0, m->rider_seat[1], -50};
    dJointGetHinge2Anchor(slot->rider_joint, v);
    expect_near3(v, rider_anchor, 1e-5);

    // The steering axis and the fork slide run from the fork lower to the
    // fork upper position, up and back.
    float steer[3] = {m->fork_upper_pos[0] - m->fork_lower_pos[0], m->fork_upper_pos[1] - m->fork_lower_pos[1],
                      m->fork_upper_pos[2] - m->fork_lower_pos[2]};
    float l = sqrtf(steer[0] * steer[0] + steer[1] * steer[1] + steer[2] * steer[2]);
    // ODE normalises joint axes when they are set, so the expected direction needs length 1 as
    // well.
    for (float& s : steer) s /= l;
    dJointGetHingeAxis(slot->steering_joint, v);
    expect_near3(v, steer, 1e-6);
    dJointGetSliderAxis(slot->fork_slider_joint, v);
    expect_near3(v, steer, 1e-6);
    const float across[3] = {1, 0, 0};
    // Halfway between y and z, a 45 degree tilt. The two equal parts give unit length, since 0.5 +
    // 0.5 = 1.
    const float up_back[3] = {0, (float)M_SQRT1_2, (float)M_SQRT1_2};
    dJointGetHinge2Axis1(slot->rider_joint, v);
    expect_near3(v, up_back, 1e-6);
    dJointGetHinge2Axis2(slot->rider_joint, v);
    expect_near3(v, across, 1e-6);

    struct stop_case { const char* name; double got, want; };
    // Stops are measured from the pose in which the joint was set up, which is zero. Fork and
    // swingarm are built at one end of their travel and can move only to the negative side. The
    // steering turns 45 degrees each way, and equal stops at 0 lock the rider joint's first axis.
    const stop_case STOPS[] = {
        {"steering low", dJointGetHingeParam(slot->steering_joint, dParamLoStop), -M_PI / 4},
        {"steering high", dJointGetHingeParam(slot->steering_joint, dParamHiStop), M_PI / 4},
        {"fork low", dJointGetSliderParam(slot->fork_slider_joint, dParamLoStop), -m->fork_travel},
        {"fork high", dJointGetSliderParam(slot->fork_slider_joint, dParamHiStop), 0},
        {"fork bounce", dJointGetSliderParam(slot->fork_slider_joint, dParamBounce), 0},
        {"swingarm low", dJointGetHingeParam(slot->swingarm_joint, dParamLoStop), -m->swingarm_travel},
        {"swingarm high", dJointGetHingeParam(slot->swingarm_joint, dParamHiStop), 0},
        {"rider low", dJointGetHinge2Param(slot->rider_joint, dParamLoStop), 0},
        {"rider high", dJointGetHinge2Param(slot->rider_joint, dParamHiStop), 0},
    };
    for (const stop_case& s : STOPS) {
        SCOPED_TRACE(s.name);
        EXPECT_NEAR(s.got, s.want, 1e-6);
    }
}

TEST_F(rider_build, built_bike_holds_together_in_the_world) {
    // Fifty steps of free fall: joined bodies keep their spacing.
    rider_slot* slot = setup_test_rider_slot(0);
    ASSERT_NE(slot, nullptr);
    // Calls dWorldStep alone, with no collision pass between steps, so no ground contact can hold
    // the bike up or push its parts apart.
    for (int i = 0; i < 50; i++) dWorldStep(physics_world, seconds_per_tic);
    const dReal* frame = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    const dReal* wheel = dBodyGetPosition(slot->bodies[REAR_WHEEL_BODY]);
    const bike_model* m = &bike_models[0];
    EXPECT_LT(frame[1], m->frame_pos[1] - 1.0);   // it fell
    // Frame and rear wheel are linked only through the swingarm, so an offset that stays within
    // 0.05 shows that both of its joints held during the fall.
    EXPECT_NEAR(frame[2] - wheel[2], m->frame_pos[2] - m->rear_wheel_pos[2], 0.05);
    EXPECT_NEAR(frame[1] - wheel[1], m->frame_pos[1] - m->rear_wheel_pos[1], 0.05);
}

// Freeing clears the slot's contents but not the slot itself, which is why its fields can still be
// read afterwards. Pointers become null and the lists go back to no storage, so nothing stale is
// left for the next build.
TEST_F(rider_build, freeing_releases_what_the_slot_owns) {
    rider_slot* slot = setup_rider_slot("cr125", 5, 1, "5", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(slot, nullptr);
    int gate = 3;
    // Puts one entry in the list, so that the zero count checked below has to come from the
    // freeing.
    append_vector(&slot->gate_tics, &gate);
    free_rider_slot(slot);
    for (dBodyID body : slot->bodies) EXPECT_EQ(body, nullptr);
    for (dJointID joint : slot->joints) EXPECT_EQ(joint, nullptr);
    for (const vector* list : {&slot->gate_tics, &slot->path_buffers[0], &slot->path_buffers[1], &slot->robot_path}) {
        EXPECT_EQ(list->items, nullptr);
        EXPECT_EQ(list->capacity, 0);
        EXPECT_EQ(list->count, 0);
    }
    EXPECT_EQ(slot->number_texture, 0u);
}

TEST_F(rider_build, freeing_gives_back_the_plates_texture_memory) {
    REQUIRE_GL_WINDOW();
    struct memory_case { unsigned before, after; };
    // The memory counter drops by 87381 but stops at zero. 100000 leaves 12619, while 1000 is less
    // than the amount taken off; being unsigned, it would otherwise wrap to a huge value.
    const memory_case CASES[] = {{100000, 100000 - 87381}, {1000, 0}};
    for (const memory_case& c : CASES) {
        SCOPED_TRACE(c.before);
        rider_slot* slot = setup_rider_slot("cr125", 5, 1, "5", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(slot, nullptr);
        // Kept in a local because freeing the slot sets number_texture to 0, and the texture name
        // is still needed to ask GL whether it is gone.
        GLuint plate = slot->number_texture;
        ASSERT_NE(plate, 0u);
        EXPECT_TRUE(glIsTexture(plate));
        // Set after the build, so the build's own additions to the counter do not matter and only
        // the change made by freeing is measured.
        texture_memory = c.before;
        free_rider_slot(slot);
        EXPECT_EQ(texture_memory, c.after);
        EXPECT_FALSE(glIsTexture(plate));
    }
    // The counter is global, so it is put back to zero for the tests that follow.
    texture_memory = 0;
}

// The variant is the text between the two dashes of the skin's file name. The path is cut at a
// dash in its own file name or else at the dot, then a dash, the variant and the given extension
// are added. With either the variant or a cut point absent, the result is null.
TEST(variant_model_path, puts_the_skins_variant_before_the_extension) {
    struct variant_case { const char* path; const char* skin; const char* want; };
    const variant_case CASES[] = {
        {"@cr125_frame.tq", "@skins/cr125-blue-2.png", "@cr125_frame-blue.tq"},
        {"@cr125_frame.tq", "@cr125-red-1.png", "@cr125_frame-red.tq"},
        {"@cr125_frame.tq", "@cr125.png", nullptr},              // no dashes
        {"@cr125_frame.tq", "@cr125-red.png", nullptr},          // one dash
        {"@cr-125/frame.tq", "@cr125-red-1.png", "@cr-125/frame-red.tq"},   // dashes before the last '/' do not count
        {"@cr125_frame-old.tq", "@cr125-red-1.png", "@cr125_frame-red.tq"}, // a dash in the path is the cut
        {"@bikes.v2/frame", "@cr125-red-1.png", nullptr},        // its only '.' is in a folder
        {"@frame", "@cr125-red-1.png", nullptr},                  // no cut point
        {"@cr125_frame.tq", "@my-skins/cr125.png", nullptr},     // dashes only in the folder
        {"@cr125_frame.tq", "@cr125--x.png", "@cr125_frame-.tq"}, // an empty variant
    };
    for (const variant_case& c : CASES) {
        SCOPED_TRACE(std::string(c.path) + " " + c.skin);
        char* got = make_variant_model_path(c.path, c.skin, ".tq");
        if (c.want) {
            ASSERT_NE(got, nullptr);
            EXPECT_STREQ(got, c.want);
        } else {
            EXPECT_EQ(got, nullptr);
        }
        // The caller owns the returned string. The cases without a result pass null here.
        free_memory(got);
    }
}

TEST_F(rider_build, part_models_come_in_the_skins_variant) {
    test_data_folders folders = use_test_data_folders(make_test_folder("part_models"));
    write_whole_file(folders.home + "cr125_frame.tq", tq_box(1));
    write_whole_file(folders.home + "cr125_frame-red.tq", tq_box(1));
    // The blue frame exists only beside its skin, so it is found by the second name tried, the one
    // in the skin's folder.
    write_whole_file(folders.home + "skins/cr125_frame-blue.tq", tq_box(1));
    struct part_case {
        const char* skin;
        const char* loaded;    // none when nothing loads
        const char* message;   // logged with the report flag on
    };
    // A skin with a variant does not fall back to the plain frame: both green cases load nothing
    // although @cr125_frame.tq is there. The message lists each name tried, one for a skin in the
    // top folder and two for one in a subfolder.
    const part_case CASES[] = {
        {"@cr125-red-1.png", "@cr125_frame-red.tq", nullptr},
        {"@cr125.png", "@cr125_frame.tq", nullptr},
        {nullptr, "@cr125_frame.tq", nullptr},
        {"@skins/cr125-blue-2.png", "@skins/cr125_frame-blue.tq", nullptr},
        {"@skins/cr125-green-2.png", nullptr,
         "Warning: Can't load @cr125_frame-green.tq or @skins/cr125_frame-green.tq"},
        {"@cr125-green-2.png", nullptr, "Warning: Can't load @cr125_frame-green.tq"},
    };
    for (const part_case& c : CASES) {
        SCOPED_TRACE(c.skin ? c.skin : "no skin");
        for (int report : {1, 0}) {
            // Without this the line logged with report on would still be counted in the pass with
            // report off, where zero is expected.
            clear_message_ring();
            model* got = load_part_model("@cr125_frame.tq", c.skin, report);
            if (c.loaded) {
                ASSERT_NE(got, nullptr);
                EXPECT_STREQ(get_model_name(got), c.loaded);
            } else {
                EXPECT_EQ(got, nullptr);
            }
            if (c.message) {
                EXPECT_EQ(count_logged_lines(c.message), report);
            }
        }
    }
    clear_message_ring();
    EXPECT_EQ(load_part_model("@missing.tq", nullptr, 1), nullptr);
    EXPECT_EQ(count_logged_lines("Warning: Can't load @missing.tq"), 1);
}

TEST_F(rider_build, a_skin_without_its_texture_falls_back_to_the_models_own_parts) {
    // The red skin is not there as a texture, so the bike wears the model's
    // own skin and the plain frame, although a red frame exists.
    test_data_folders folders = use_test_data_folders(make_test_folder("skin_fallback"));
    write_whole_file(folders.home + "cr125_frame.tq", tq_box(1));
    write_whole_file(folders.home + "cr125_frame-red.tq", tq_box(1));
    write_whole_file(folders.home + "rider_head.tq", tq_box(0.5f));
    rider_slot* slot = setup_rider_slot("cr125", 2, 1, "2", nullptr, nullptr, "@cr125-red-1.png", nullptr);
    rider_slots[2] = slot;
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->frame_model, nullptr);
    EXPECT_STREQ(get_model_name(slot->frame_model), "@cr125_frame.tq");
    ASSERT_NE(slot->head_model, nullptr);
    EXPECT_STREQ(get_model_name(slot->head_model), "@rider_head.tq");
    // A part with no file leaves its model pointer null and is logged, but the slot is still
    // built.
    EXPECT_EQ(slot->swingarm_model, nullptr);
    EXPECT_EQ(count_logged_lines("Warning: Can't load @cr125_swingarm.tq"), 1);
    // The rider plate and the first-person body are never reported.
    EXPECT_EQ(count_logged_lines("Warning: Can't load @rider_plate.tq"), 0);
    EXPECT_EQ(count_logged_lines("Warning: Can't load @rider_body_fp.tq"), 0);
    EXPECT_GE(count_logged_lines("Warning: Can't load @rider_body.tq"), 1);
}

TEST_F(rider_build, reports_every_missing_part_before_any_fallback) {
    purge_models(1);   // nothing left over from the tests before: every part is missing twice
    setup_test_rider_slot(3);
    std::vector<std::string> got;
    const char* prefix = "Warning: Can't load ";
    // Reads the lines in the order they were logged. This covers all of them only while the ring
    // has not wrapped since SetUp cleared it.
    for (int i = 0; i < messages.write_index; i++)
        if (strncmp(messages.lines[i], prefix, strlen(prefix)) == 0) got.push_back(messages.lines[i] + strlen(prefix));
    const std::vector<std::string> parts = {
        "@cr125_frame.tq",      "@cr125_side_plates.tq", "@cr125_fork_upper.tq", "@cr125_front_plate.tq",
        "@cr125_fork_lower.tq", "@cr125_swingarm.tq",    "@front_wheel.tq",      "@rear_wheel.tq",
        "@rider_body.tq",       "@rider_head.tq"};
    std::vector<std::string> want = parts;
    // The whole list is expected twice in a row, not each part twice: all ten parts are tried
    // once, then all ten again, which makes 20 lines.
    want.insert(want.end(), parts.begin(), parts.end());
    EXPECT_EQ(got, want);
}

TEST(number_plate_colours, read_from_the_bike_skins_info_text) {
    struct colour_case {
        const char* info;
        unsigned char background[3], foreground[3];
    };
    // Values are clamped to 0..1, scaled by 255 and cut down, not rounded: 0.5 gives 127.5 and so
    // 127, 0.25 gives 63 and 0.1 gives 25. The two tags may come in either order.
    const colour_case CASES[] = {
        {"[numberbackground:0.5,2,-1]", {127, 255, 0}, {0, 0, 0}},
        {"[numberforeground:1,0.25,0.1][numberbackground:0,0,0]", {0, 0, 0}, {255, 63, 25}},
        {"[numberbackground:0.5,0.5]", {255, 255, 255}, {0, 0, 0}},       // two values keep the default
        {"[numberbackground: 0.5,x,1]", {255, 255, 255}, {0, 0, 0}},
        {"[numberbackground:nan,1,1]", {0, 255, 255}, {0, 0, 0}},        // not a number takes the low end
        {"[compress]", {255, 255, 255}, {0, 0, 0}},
        {nullptr, {255, 255, 255}, {0, 0, 0}},
    };
    for (const colour_case& c : CASES) {
        SCOPED_TRACE(c.info ? c.info : "no info");
        // The defaults come from the caller. A tag that does not yield three numbers leaves its
        // array untouched, even when the first value was readable.
        unsigned char background[3] = {255, 255, 255}, foreground[3] = {0, 0, 0};
        read_number_plate_colours(c.info, background, foreground);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(background[i], c.background[i]) << i;
            EXPECT_EQ(foreground[i], c.foreground[i]) << i;
        }
    }
}

TEST_F(rider_build, skin_maps_are_found_by_the_skins_name_and_variant) {
    REQUIRE_GL_WINDOW();
    test_data_folders folders = use_test_data_folders(make_test_folder("skin_maps"));
    // A complete 2 by 2 image: the header, then 12 bytes for four pixels of three channels.
    const std::string tiny_ppm = std::string("P6\n2 2\n255\n") + std::string(12, '\x80');
    write_whole_file(folders.home + "skins/w-red-1_norm.ppm", tiny_ppm);   // the skin's own name
    write_whole_file(folders.home + "wheels-red_spec.ppm", tiny_ppm);      // the model's base with the variant
    write_whole_file(folders.home + "skins/w-blue_norm.seq", "");          // unreadable: the next ending is tried
    write_whole_file(folders.home + "skins/w-blue_norm.png", "");
    write_whole_file(folders.home + "skins/w-blue_norm.ppm", tiny_ppm);    // the skin up to its variant
    write_whole_file(folders.home + "skins/w-blue-1_spec.ppm", tiny_ppm);

    // The option is global and restored at the end. The checks between are EXPECT, which carries
    // on after a failure, so a failed check does not skip the restore.
    int saved = options.use_shader_programs;
    options.use_shader_programs = 0;
    // Starting from 7 shows that both outputs are really written as 0 when shader programs are
    // off, although matching files exist.
    unsigned normal = 7, specular = 7;
    find_skin_maps(&normal, &specular, "@skins/w-red-1.png", "@wheels.png");
    EXPECT_EQ(normal, 0u);
    EXPECT_EQ(specular, 0u);

    options.use_shader_programs = 1;
    // The two maps are searched for separately and can come from different names. The normal map
    // is found under the skin's full name; no specular map has that name, so the model's base name
    // with the variant supplies it.
    find_skin_maps(&normal, &specular, "@skins/w-red-1.png", "@wheels.png");
    EXPECT_NE(normal, 0u);
    EXPECT_NE(specular, 0u);
    EXPECT_STREQ(get_texture_name(normal), "@skins/w-red-1_norm.ppm");
    EXPECT_STREQ(get_texture_name(specular), "@wheels-red_spec.ppm");

    // No normal map is named w-blue-1, so the name without its last part is tried. There the empty
    // .seq and .png files fail to load and the search goes on to .ppm.
    find_skin_maps(&normal, &specular, "@skins/w-blue-1.png", "@wheels.png");
    EXPECT_STREQ(get_texture_name(normal), "@skins/w-blue_norm.ppm");
    EXPECT_STREQ(get_texture_name(specular), "@skins/w-blue-1_spec.ppm");

    // Both outputs still hold textures from the call before, so the zeros show that a failed
    // search clears them.
    find_skin_maps(&normal, &specular, "@skins/plain", "@wheels.png");   // no extension, no variant
    EXPECT_EQ(normal, 0u);
    EXPECT_EQ(specular, 0u);
    options.use_shader_programs = saved;
}
