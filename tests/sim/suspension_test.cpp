/*
 * Checks the fork and shock formulas and then the joint motors that carry their forces. The
 * formula tests feed position and speed straight into a slot that has only setup values, and
 * compare forces or moments. The last test builds a bike, lets it settle on its springs, and reads
 * the force limit and target speed that the apply calls write to the slider and hinge motors.
 * Throughout, a negative position is compression and a negative speed is compressing.
 */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "bike_fixture.h"
#include "sim/suspension.h"

namespace {

rider_slot* make_setup_slot(int model_index) {
    rider_slot* slot = get_rider_slot_record(5);
    memset(slot, 0, sizeof *slot);
    // The memset leaves model 0, so the index has to be written after it, and before the default
    // setup is applied to the slot.
    slot->model_index = model_index;
    apply_default_setup(slot);
    return slot;
}

}  // namespace

TEST(suspension, damping_stays_within_its_band) {
    struct damping_case { const char* name; float v, hc, lc, hr, lr, expect; };
    // Force is the speed times the high-speed rate plus the low-speed part, held between an eighth
    // and eight times the first term. Compressing at 1 with 60 and 30 gives 90; with 60 and -60
    // the sum 0 rises to 60 / 8 = 7.5; at 0.1 the base is 6, so 1000 is cut to 48. At rest the
    // band has no width, so a low-speed part of 60 still gives 0.
    const damping_case CASES[] = {
        {"compressing at 1 ft/s, no low-speed part", -1, 60, 0, 30, 30, 60},
        {"low-speed part -1 clamps up to an eighth", -1, 60, -60, 30, 30, 7.5f},
        {"low-speed part shifts the force", -1, 60, 30, 30, 30, 90},
        {"huge low-speed part clamps to eight times", -0.1f, 60, 1000, 30, 30, 48},
        {"rebound at 1 ft/s", 1, 60, 0, 30, 30, -60},
        {"rebound low-speed part clamps to eight times", 1, 60, 0, 30, 1000, -240},
        {"at rest there is no damping", 0, 60, 60, 30, 30, 0},
    };
    for (const damping_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_suspension_damping(c.v, c.hc, c.lc, c.hr, c.lr), c.expect, 1e-4f);
    }
}

TEST(suspension, fork_air_spring_and_force) {
    // cr125 oil level at setting 0: 0.416667 ft of air above a 1 ft travel.
    EXPECT_NEAR(compute_fork_air_force(0, 1, 0.416667f), 0, 1e-4f);
    EXPECT_NEAR(compute_fork_air_force(1, 1, 0.416667f), 374.966f, 0.01f);
    EXPECT_NEAR(compute_fork_air_force(1.5f, 1, 0.416667f), 374.966f, 0.01f);   // past the soft stop
    // Sets only an upper bound: with the air column cut to 0.25 ft the force must stay below 2 *
    // 374.966, about 750.
    EXPECT_LT(compute_fork_air_force(1, 1, 0.25f), compute_fork_air_force(1, 1, 0.416667f) * 2);

    rider_slot* slot = make_setup_slot(0);
    struct fork_case { const char* name; float x, v, expect; };
    // At full extension the force is zero even with preload or speed, so the spring never pushes
    // against the end of the slider. The fade just inside that end avoids a sudden jump from zero
    // to the preload.
    const fork_case CASES[] = {
        {"fully extended: nothing whatever the preload", 0, 0, 0},
        {"extended and moving: still nothing", 0, -3, 0},
        {"half compressed at rest", -0.5f, 0, 389.524f},
        {"within the top-out fade: half the force", -1.0f / 64, 0, 17.5844f},
    };
    for (const fork_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_fork_force(slot, c.x, c.v), c.expect, 0.01f);
    }
}

TEST(suspension, linkage_curve_of_every_row) {
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        SCOPED_TRACE(bike_models[i].name);
        float y, slope, slope_below, slope_above;
        eval_linkage_curve(&bike_models[i], 0, &y, &slope);
        EXPECT_NEAR(y, 0, 1e-6f);
        EXPECT_NEAR(slope, 0.315039f, 1e-5f);
        eval_linkage_curve(&bike_models[i], 0.75f, &y, &slope_below);
        EXPECT_NEAR(y, 0.283652f, 1e-5f);
        // The curve changes pieces at 0.75. A step just past it must give the same slope,
        // otherwise the shock's leverage would jump there. The tolerance is wider because the
        // point itself lies 0.00001 further on.
        eval_linkage_curve(&bike_models[i], 0.75001f, &y, &slope_above);
        EXPECT_NEAR(slope_below, 0.460479f, 1e-4f);
        EXPECT_NEAR(slope_above, 0.460479f, 1e-3f);
        eval_linkage_curve(&bike_models[i], 1, &y, &slope);
        EXPECT_NEAR(y, 0.413386f, 1e-5f);
        EXPECT_NEAR(slope, 0.607049f, 1e-5f);
    }
}

TEST(suspension, shock_moment) {
    rider_slot* slot = make_setup_slot(0);
    struct shock_case { const char* name; float theta, omega, expect; };
    // Full compression is -0.530304 rad, and 0.75 of it is the split of the linkage curve.
    // Compressing at 1 rad/s adds 994.168 - 654.903 = 339.265 of damping to the spring's moment.
    // Extended, the moment is 0 at any speed.
    const shock_case CASES[] = {
        {"fully extended", 0, 5, 0},
        {"fully compressed at rest", -0.530304f, 0, 1112.09f},
        {"at the split at rest", -0.75f * 0.530304f, 0, 654.903f},
        {"at the split, compressing", -0.75f * 0.530304f, -1, 994.168f},
    };
    for (const shock_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(compute_shock_moment(slot, c.theta, c.omega), c.expect, 0.05f);
    }
}

TEST(suspension, motors_of_an_extended_bike_hold_nothing) {
    start_test_physics();
    rider_slot* slot = build_test_bike(0);
    apply_fork_force(slot);
    apply_shock_force(slot);
    EXPECT_EQ(dJointGetSliderParam(slot->fork_slider_joint, dParamFMax), 0);
    EXPECT_EQ(dJointGetHingeParam(slot->swingarm_joint, dParamFMax), 0);

    // Let the bike sit down on its springs: both then push with their force.
    step_test_world(slot, 64);
    apply_fork_force(slot);
    apply_shock_force(slot);
    EXPECT_LT(dJointGetSliderPosition(slot->fork_slider_joint), 0);
    EXPECT_GT(dJointGetSliderParam(slot->fork_slider_joint, dParamFMax), 0);
    // A motor pushes with up to its force limit to reach its target speed. At 100 ft/s the target
    // is far out of reach, so the motor gives its whole limit and acts as a plain force.
    EXPECT_EQ(dJointGetSliderParam(slot->fork_slider_joint, dParamVel), 100);
    EXPECT_GT(dJointGetHingeParam(slot->swingarm_joint, dParamFMax), 0);

    // Thrown open fast, the rebound damping outweighs the spring: a negative
    // force only resists the motion (toward velocity 0), never pulls closed.
    bool resisted = false;
    // Which way along the axis opens the fork is not assumed: both are tried, and a direction
    // whose force is not negative is passed over.
    for (float sign : {1.0f, -1.0f}) {
        dVector3 axis;
        dJointGetSliderAxis(slot->fork_slider_joint, axis);
        const dReal* held = dBodyGetLinearVel(slot->bodies[FORK_LOWER_BODY]);
        // The velocity pointer refers to the body itself, so a copy is needed to put the old value
        // back.
        const dReal base[3] = {held[0], held[1], held[2]};
        dBodySetLinearVel(slot->bodies[FORK_LOWER_BODY], base[0] + sign * 80 * axis[0], base[1] + sign * 80 * axis[1],
                          base[2] + sign * 80 * axis[2]);
        float force = compute_fork_force(slot, (float)dJointGetSliderPosition(slot->fork_slider_joint),
                                         (float)dJointGetSliderPositionRate(slot->fork_slider_joint));
        apply_fork_force(slot);
        // Restored before the check that may skip the rest, so the second direction starts from
        // the same motion as the first.
        dBodySetLinearVel(slot->bodies[FORK_LOWER_BODY], base[0], base[1], base[2]);
        if (force >= 0) continue;
        resisted = true;
        EXPECT_EQ(dJointGetSliderParam(slot->fork_slider_joint, dParamVel), 0);
        EXPECT_FLOAT_EQ(dJointGetSliderParam(slot->fork_slider_joint, dParamFMax), -force);
    }
    // Guards against both directions being passed over, which would leave the checks in the loop
    // unrun.
    EXPECT_TRUE(resisted) << "no rebound fast enough for a negative force";

    float travel, speed, ratio;
    // Travel is reported as a positive length, though the slider position it describes is negative
    // when compressed.
    get_fork_telemetry(slot, &travel, &speed, &ratio);
    EXPECT_GT(travel, 0);
    EXPECT_LT(travel, 1);
    EXPECT_GT(ratio, 0);
    EXPECT_LE(ratio, 1);
    stop_test_physics();
}
