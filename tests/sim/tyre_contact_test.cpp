/*
 * Checks how a tyre meets the ground: grip and rolling resistance looked up from a tile's points,
 * contact stiffness from depth, patch speed from the body's motion, and the contact that joins
 * them. The fixture sets one wheel 0.1 ft deep in flat ground, and set_tile rewrites tile 0 before
 * a lookup that needs other values. The lookup tests compare single results with hand-worked
 * numbers. The last three tests run add_wheel_terrain_contact on the wheel and read the record,
 * the body's force or its motion after world steps. Contacts gather in contact_joint_group, so a
 * test that adds several must empty it between them.
 */
#include "sim/tyre_contact.h"

#include "core/run_state.h"
#include "sim/physics_world.h"
#include "tests/support/contact_fixture.h"
#include "tests/support/terrain_fixture.h"
#include "track/tile_materials.h"

#include <gtest/gtest.h>

#include <math.h>

namespace {

// In feet. A wheel centre at height R + TUBE just touches ground at y = 0, so the tests set depth
// by what they add to or take from that sum.
const float R = 0.833333f, TUBE = 0.333333f;

// Grip at a speed; between two points the expected grip is interpolated.
struct friction_point { float coefficient, speed; };
// Resistance in lbf with the tube uncompressed and fully compressed, at a speed in ft/s. The
// lookup is expected to interpolate both between speeds and between the two loads.
struct roll_point { float none, full, speed; };

// Tile 0 of the terrain with the given points; the rest of its entries unused.
void set_tile(int slip_function, std::initializer_list<friction_point> friction,
              std::initializer_list<roll_point> roll) {
    terrain* t = terrain_ptr;
    // Every slot is reset first, so points from an earlier case cannot linger behind a shorter
    // list. A roll speed of 0 leaves a slot out of use.
    for (int j = 0; j < TILE_POINTS; j++) {
        t->tile_friction_coefficients[0][j] = 1;
        t->tile_friction_speeds[0][j] = UNUSED_FRICTION_SPEED;
        t->tile_roll_resistances[0][j][0] = 5;
        t->tile_roll_resistances[0][j][1] = 15;
        t->tile_roll_speeds[0][j] = 0;
    }
    int j = 0;
    // The index moves on only in the last store of each pass, so a point's values share one slot.
    // Neither list is checked for length: it must not exceed TILE_POINTS.
    for (const friction_point& p : friction) {
        t->tile_friction_coefficients[0][j] = p.coefficient;
        t->tile_friction_speeds[0][j++] = p.speed;
    }
    j = 0;
    for (const roll_point& p : roll) {
        t->tile_roll_resistances[0][j][0] = p.none;
        t->tile_roll_resistances[0][j][1] = p.full;
        t->tile_roll_speeds[0][j++] = p.speed;
    }
    t->tile_slip_functions[0] = slip_function;
}

// The default material of a tile: grip 1, rolling resistance 5 to 15 lbf.
void set_default_tile() { set_tile(1, {{1, 1}}, {{5, 15, 1}}); }

struct tyre_test : ::testing::Test {
    wheel_contact wheel = {};
    void SetUp() override {
        build_test_terrain(1, 2.0f, nullptr);
        open_contact_world();
        // The tube's lowest point lies at y = -0.1, which gives the wheel contact tests their
        // depth of 0.1.
        const float p[3] = {4.3f, R + TUBE - 0.1f, 4.7f};
        wheel.body = make_test_body(p, 0.5f);
        wheel.axle[0] = 1;
        wheel.radius = R;
        wheel.tube_radius = TUBE;
        set_default_tile();
    }
    void TearDown() override {
        close_contact_world();
        free_test_terrain();
    }
};

TEST_F(tyre_test, the_grip_follows_the_friction_points_by_the_tiles_speed_measure) {
    struct friction_case {
        const char* name;
        int slip_function;
        float sliding, patch, expect;
    };
    // With points 1.2 at 0 and 0.6 at 20, a slide of 10 is halfway, giving 0.9. Measured in
    // squares it is only 100/400 of the way, giving 1.05. Function 2 ignores the slide and uses
    // the patch speed, where a negative value counts as the lowest point.
    const friction_case CASES[] = {
        {"sliding speed between two points", 1, 10, 0, 0.9f},
        {"the same in squares", 0, 10, 0, 1.2f + (100.0f / 400.0f) * (0.6f - 1.2f)},
        {"faster than the fastest point", 1, 30, 0, 0.6f},
        {"squares, faster than the fastest point", 0, 30, 0, 0.6f},
        {"spinning in place: carried at 0", 2, 30, 0, 1.2f},
        {"carried over the ground at 10", 2, 30, 10, 0.9f},
        {"carried backward", 2, 30, -5, 1.2f},
    };
    for (const friction_case& c : CASES) {
        SCOPED_TRACE(c.name);
        set_tile(c.slip_function, {{1.2f, 0}, {0.6f, 20}}, {});
        const float velocity[3] = {0, 0, -c.sliding};
        EXPECT_NEAR(get_tile_friction(terrain_ptr, 0, velocity, c.patch), c.expect, 1e-5f);
    }
    set_tile(1, {}, {});
    // The other slots hold 1, so a result of 0.7 can only come from slot 0.
    terrain_ptr->tile_friction_coefficients[0][0] = 0.7f;
    const float velocity[3] = {5, 0, 0};
    EXPECT_EQ(get_tile_friction(terrain_ptr, 0, velocity, 0), 0.7f) << "no point in use: the first";
}

TEST_F(tyre_test, the_rolling_resistance_grows_with_speed_and_compression) {
    struct roll_case { const char* name; int two_points; float speed, compression, expect; };
    // In the two-point case speed 6 is halfway from 1 to 11, so the bounds become 7.5 and 22.5,
    // and half compression gives 15. Above the last used point, its own values hold.
    const roll_case CASES[] = {
        {"standing, uncompressed", 0, 0, 0, 5},
        {"fast, fully compressed", 0, 50, 1, 15},
        {"fast, half compressed", 0, 50, 0.5f, 10},
        {"halfway between two points", 1, 6, 0.5f, 7.5f + (22.5f - 7.5f) * 0.5f},
        {"past the last point in use", 1, 20, 0, 10},
    };
    for (const roll_case& c : CASES) {
        SCOPED_TRACE(c.name);
        if (c.two_points)
            set_tile(1, {}, {{5, 15, 1}, {10, 30, 11}});
        else
            set_default_tile();
        EXPECT_NEAR(get_tile_roll_resistance(terrain_ptr, 0, c.speed, c.compression), c.expect, 1e-5f);
    }
}

TEST(tyre_stiffness, the_contact_stiffens_with_the_cube_of_the_compression_up_to_a_full_tube) {
    struct stiffness_case { float depth, kp, kd; };
    // Here kp = 1000 + 24000 c^3 and kd = 200 + 2300 c^3, with c = depth / TUBE held to at most 1.
    // Half a tube gives c^3 = 0.125, so 4000 and 487.5; two tubes give the same as one.
    const stiffness_case CASES[] = {
        {0.5f * TUBE, 4000, 487.5f}, {TUBE, 25000, 2500}, {2 * TUBE, 25000, 2500}, {0.001f * TUBE, 1000, 200},
    };
    for (const stiffness_case& c : CASES) {
        SCOPED_TRACE(c.depth);
        float kp, kd;
        get_tyre_stiffness(c.depth, TUBE, &kp, &kd);
        EXPECT_NEAR(kp, c.kp, 0.05f);
        EXPECT_NEAR(kd, c.kd, 0.005f);
    }
}

TEST_F(tyre_test, the_patch_speed_leaves_out_the_spin_about_the_axle) {
    const float below[3] = {4.3f, -0.1f, 4.7f};
    struct patch_case { const char* name; float velocity[3], spin, expect; };
    // The point is about 1.17 ft below the centre, so a spin of 40 alone gives it nearly 47 ft/s
    // toward -z. None of that may show in the expected speeds.
    const patch_case CASES[] = {
        {"spinning in place", {0, 0, 0}, 40, 0},
        {"carried forward without spin", {0, 0, -5}, 0, 5},
        {"carried forward and spinning", {0, 0, -5}, 40, 5},
        {"hardly sliding", {0, 0, -0.05f}, 0, 0.05f},
    };
    for (const patch_case& c : CASES) {
        SCOPED_TRACE(c.name);
        dBodySetLinearVel(wheel.body, c.velocity[0], c.velocity[1], c.velocity[2]);
        dBodySetAngularVel(wheel.body, c.spin, 0, 0);
        // The sliding velocity is taken from the body itself, so it includes the spin that the
        // function has to remove.
        dVector3 pv;
        dBodyGetPointVel(wheel.body, below[0], below[1], below[2], pv);
        const float sliding[3] = {(float)pv[0], (float)pv[1], (float)pv[2]};
        EXPECT_NEAR(get_contact_patch_speed(wheel.body, below, sliding), c.expect, 1e-4f);
    }
}

TEST_F(tyre_test, a_wheel_in_the_air_only_clears_its_depth) {
    dBodySetPosition(wheel.body, 4.3, R + TUBE + 0.2, 4.7);
    dBodySetLinearVel(wheel.body, 0, 0, -10);
    wheel_contact before = wheel;
    // A stale depth and marker values of 7 go in, so the test can tell a cleared field from one
    // left alone.
    before.depth = 0.2f;
    for (int i = 0; i < 3; i++) before.point[i] = before.normal[i] = before.velocity[i] = 7;
    wheel = before;
    EXPECT_EQ(add_wheel_terrain_contact(terrain_ptr, &wheel, 1), 0);
    EXPECT_EQ(wheel.depth, 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(wheel.point[i], 7);
        EXPECT_EQ(wheel.normal[i], 7);
        EXPECT_EQ(wheel.velocity[i], 7);
    }
    const dReal* f = dBodyGetForce(wheel.body);
    EXPECT_EQ(f[0] * f[0] + f[1] * f[1] + f[2] * f[2], 0);
    EXPECT_EQ(dBodyGetNumJoints(wheel.body), 0);
}

TEST_F(tyre_test, a_rolling_wheel_records_its_contact_and_is_held_back) {
    // 0.1 ft deep of a 1/3 ft tube: compression 0.3, resistance 5 + 10 * 0.3.
    struct rolling_case { const char* name; float speed, force; };
    const rolling_case CASES[] = {
        {"faster than 1 ft/s", 10, 8},
        {"just past 1 ft/s: already the full resistance", 1.5f, 8},
        {"slower: in proportion", 0.5f, 8 * 0.5f},
    };
    for (const rolling_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // ODE adds up forces until a step, and no step runs in this loop, so without this the
        // previous case's force would be counted again.
        dBodySetForce(wheel.body, 0, 0, 0);
        dBodySetLinearVel(wheel.body, 0, 0, -c.speed);
        dBodySetAngularVel(wheel.body, 0, 0, 0);
        ASSERT_EQ(add_wheel_terrain_contact(terrain_ptr, &wheel, 1), 1);
        EXPECT_NEAR(wheel.depth, 0.1f, 1e-5f);
        EXPECT_NEAR(wheel.normal[1], 1, 1e-6f);
        EXPECT_NEAR(wheel.point[1], -0.1f, 1e-5f);
        EXPECT_NEAR(wheel.velocity[2], -c.speed, 1e-5f);
        const dReal* f = dBodyGetForce(wheel.body);
        // The wheel moves toward -z, so a force that holds it back is positive in z.
        EXPECT_NEAR(f[2], c.force, 1e-3);
        EXPECT_NEAR(f[0], 0, 1e-6);
        dJointGroupEmpty(contact_joint_group);
    }
    // The joint reports the ground's push into the record during the step.
    wheel.feedback = dJointFeedback{};
    ASSERT_EQ(add_wheel_terrain_contact(terrain_ptr, &wheel, 1), 1);
    dWorldStep(physics_world, seconds_per_tic);
    EXPECT_GT(wheel.feedback.f1[1], 0);
}

TEST_F(tyre_test, the_friction_factor_scales_the_grip_of_a_sideways_slide) {
    // A 2-slug wheel held upright and from turning, sliding along its axle
    // for 1/8 s: the ground's grip stops it, without grip only the rolling
    // resistance (8 lbf) slows it.
    struct slide_case { const char* name; float factor; int held; };
    const slide_case CASES[] = {{"full grip", 1, 1}, {"no grip", 0, 0}};
    dMass mass;
    dMassSetSphereTotal(&mass, 2, 0.5);
    dBodySetMass(wheel.body, &mass);
    dMatrix3 upright;
    dRSetIdentity(upright);
    for (const slide_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // The previous case has moved the wheel, so each one starts again from the same place and
        // depth.
        dBodySetPosition(wheel.body, 4.3, R + TUBE - 0.1f, 4.7);
        dBodySetLinearVel(wheel.body, 3, 0, 0);
        for (int tic = 0; tic < 16; tic++) {
            // Repeated before each contact, since a step can tip or spin the wheel and turn the
            // sideways slide into rolling.
            dBodySetRotation(wheel.body, upright);
            dBodySetAngularVel(wheel.body, 0, 0, 0);
            add_wheel_terrain_contact(terrain_ptr, &wheel, c.factor);
            dWorldStep(physics_world, seconds_per_tic);
            dJointGroupEmpty(contact_joint_group);
        }
        // Without grip, 8 lbf on 2 slugs slows the wheel by 4 ft/s each second, or 0.5 over 16
        // tics, from 3 to about 2.5. The bound of 2.3 leaves some room below that.
        double vx = dBodyGetLinearVel(wheel.body)[0];
        if (c.held)
            EXPECT_LT(fabs(vx), 1.0);
        else
            EXPECT_GT(vx, 2.3);
    }
}

}  // namespace
