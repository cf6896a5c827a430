/*
 * Checks how engine torque reaches the rear wheel and how brakes, rider aids and automatic
 * shifting act on the bike. The first two tests call plain functions with numbers; the others
 * build a bike in slot 0, write the controls, wheel contacts and body motion, and look at body
 * torques, hinge motor limits, engine speed and gear. No test here steps the world, so a torque
 * read from a body is the sum of what the calls added.
 */
#include <gtest/gtest.h>

#include <math.h>

#include "bike_fixture.h"
#include "core/run_state.h"
#include "sim/drivetrain.h"

namespace {

const float RPM = 1 / RAD_PER_S_TO_RPM;   // rad/s per rpm

void set_contact(wheel_contact* wheel, float depth, float sliding_speed) {
    wheel->depth = depth;
    wheel->velocity[0] = sliding_speed;
    wheel->velocity[1] = 0;
    wheel->velocity[2] = 0;
}

}  // namespace

TEST(drivetrain, engine_torque_tables) {
    const bike_model* cr125 = &bike_models[0];
    struct torque_case { const char* name; float rpm, throttle, expect; };
    // Speeds outside the table use its nearest end: -2000 rpm at full throttle gives the same 5 as
    // a stopped engine.
    const torque_case CASES[] = {
        {"half throttle at 10000 rpm", 10000, 0.5f, 3.9832f},
        {"stopped engine, closed throttle", 0, 0, 2},
        {"stopped engine, full throttle", 0, 1, 5},
        {"between two points", 750, 0, 1.5f},
        {"past the table reads its last entry", 30000, 0, -23},
        {"past the table at full throttle", 30000, 1, -11},
        {"running backward reads the first entry", -2000, 1, 5},
    };
    for (const torque_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(lookup_engine_torque(cr125, c.rpm * RPM, c.throttle), c.expect, 1e-3f);
    }
}

TEST(drivetrain, automatic_clutch_and_gear_choice) {
    struct clutch_case { float clutch, rpm, expect; };
    // Engagement is the smaller of the lever and a ramp that starts at the 5000 rpm passed in and
    // is full at 7000. At 6000 rpm the ramp gives 1000 / 2000 = 0.5, but a lever at 0.3 holds it
    // to 0.3.
    const clutch_case CLUTCH[] = {
        {1, 4000, 0}, {1, 5000, 0}, {1, 6000, 0.5f}, {1, 7000, 1}, {1, 9000, 1}, {0.3f, 6000, 0.3f}, {0.3f, 9000, 0.3f},
    };
    for (const clutch_case& c : CLUTCH) {
        SCOPED_TRACE(c.rpm);
        EXPECT_NEAR(compute_clutch_engagement(c.clutch, c.rpm, 5000), c.expect, 1e-6f);
    }

    struct gear_case { const char* name; int model, gear; float rpm; int expect; };
    // Gears count from 0, so 2 is third gear. The top gear depends on the model: index 4 for the
    // cr125, while model 76 reaches 5.
    const gear_case GEARS[] = {
        {"cr125 in fifth stays in fifth", 0, 4, 13000, 4},
        {"first gear cannot go lower", 0, 0, 5000, 0},
        {"up from third", 0, 2, 13000, 3},
        {"down from third", 0, 2, 9000, 1},
        {"between the points stays", 0, 2, 10000, 2},
        {"a six-speed bike reaches sixth", 76, 4, 13000, 5},
    };
    for (const gear_case& c : GEARS) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_auto_gear(&bike_models[c.model], c.gear, c.rpm), c.expect);
    }

    EXPECT_NEAR(wrap_angle(4), 4 - 2 * M_PI, 1e-5f);
    EXPECT_NEAR(wrap_angle(-7), -7 + 2 * M_PI, 1e-5f);
    EXPECT_EQ(wrap_angle(INFINITY), 0);
    // Floats near 1e9 lie 64 rad apart, so no exact angle can be expected, only one within half a
    // turn.
    float big = wrap_angle(1e9f);
    EXPECT_LE(fabsf(big), (float)M_PI);
}

class drivetrain_bike : public testing::Test {
  protected:
    void SetUp() override {
        start_test_physics();
        slot = build_test_bike(0);
    }
    void TearDown() override { stop_test_physics(); }
    rider_slot* slot;
};

TEST_F(drivetrain_bike, clutch_pulled_in_transmits_nothing) {
    slot->clutch = 0;
    slot->engine_speed = 500;
    // This old angle has to be dropped while the clutch is pulled in, as the last check shows.
    slot->driveline_angle = 1;
    update_drivetrain(slot);
    EXPECT_EQ(dBodyGetTorque(slot->bodies[REAR_WHEEL_BODY])[0], 0);
    EXPECT_EQ(dBodyGetTorque(slot->bodies[FRAME_BODY])[0], 0);
    // The engine only feels its own closed-throttle drag, and the driveline
    // restarts from the wheel's angle, advanced by the engine's turning.
    float ratio = 3.15f * 2.35714f * 4;
    // Torque over inertia, times the tic: 500 - 2.13725 / 0.00488281 / 128 is about 496.58 rad/s,
    // which the ratio of 29.7 turns into 0.1306 rad of driveline in one tic.
    float expected_speed = 500 + (float)seconds_per_tic * -2.13725f / 0.00488281f;
    EXPECT_NEAR(slot->engine_speed, expected_speed, 0.01f);
    EXPECT_NEAR(slot->driveline_angle, seconds_per_tic * expected_speed / ratio, 1e-4f);
}

TEST_F(drivetrain_bike, clutch_engaged_drives_the_wheel_forward) {
    slot->clutch = 1;
    slot->engine_speed = 8000 * RPM;
    slot->driveline_angle = 0.1f;
    update_drivetrain(slot);
    // Twist 0.1 rad against 7500 lbf*ft/rad plus the saturated slip damper.
    EXPECT_NEAR(dBodyGetTorque(slot->bodies[REAR_WHEEL_BODY])[0], -1250, 0.01);
    // The twist gives 0.1 * 7500 = 750 and the damper the other 500. The frame takes the equal and
    // opposite torque.
    EXPECT_NEAR(dBodyGetTorque(slot->bodies[FRAME_BODY])[0], 1250, 0.01);
}

TEST_F(drivetrain_bike, brakes_and_their_releases) {
    struct brake_case {
        const char* name;
        unsigned char options;
        float front_depth, front_slide, rear_depth, rear_slide;
        float expect_front, expect_rear;
    };
    const unsigned char MODE1 = 1 << STOP_WHEELIES_OPTION_SHIFT, MODE2 = 2 << STOP_WHEELIES_OPTION_SHIFT;
    // A slide of 3 sets the antilock off and 1 does not. A depth of 0 means the wheel is off the
    // ground.
    const brake_case CASES[] = {
        {"front antilock lets a sliding wheel go", FRONT_ANTILOCK_OPTION, 0.1f, 3, 0.1f, 0, 0, 250},
        {"front antilock holds a rolling wheel", FRONT_ANTILOCK_OPTION, 0.1f, 1, 0.1f, 0, 250, 250},
        {"front antilock needs a contact", FRONT_ANTILOCK_OPTION, 0, 3, 0.1f, 0, 250, 250},
        {"no antilock: a sliding wheel stays braked", 0, 0.1f, 3, 0.1f, 3, 250, 250},
        {"rear antilock", REAR_ANTILOCK_OPTION, 0.1f, 3, 0.1f, 3, 250, 0},
        {"stop-wheelies 2 releases a stoppie", MODE2, 0.1f, 0, 0, 0, 0, 250},
        {"stop-wheelies 1 never releases the brake", MODE1, 0.1f, 0, 0, 0, 250, 250},
    };
    for (const brake_case& c : CASES) {
        SCOPED_TRACE(c.name);
        slot->rider_options = c.options;
        slot->front_brake = 1;
        slot->rear_brake = 1;
        set_contact(&slot->front_contact, c.front_depth, c.front_slide);
        set_contact(&slot->rear_contact, c.rear_depth, c.rear_slide);
        update_drivetrain(slot);
        // The brake is the axle's hinge motor with a target speed of 0, so its strength is the
        // motor's torque limit: 250 for a full brake, 0 when released.
        EXPECT_EQ(dJointGetHingeParam(slot->front_axle_joint, dParamFMax), c.expect_front);
        EXPECT_EQ(dJointGetHingeParam(slot->rear_axle_joint, dParamFMax), c.expect_rear);
        EXPECT_EQ(dJointGetHingeParam(slot->front_axle_joint, dParamVel), 0);
    }
}

TEST_F(drivetrain_bike, wheelie_stop_cuts_only_positive_torque) {
    slot->throttle = 1;
    slot->engine_speed = 8000 * RPM;
    set_contact(&slot->front_contact, 0, 0);
    set_contact(&slot->rear_contact, 0.1f, 0);
    float full = lookup_engine_torque(&bike_models[0], slot->engine_speed, 1);
    ASSERT_GT(full, 0);
    slot->rider_options = 1 << STOP_WHEELIES_OPTION_SHIFT;
    EXPECT_EQ(get_engine_torque(slot), 0);
    slot->rider_options = 2 << STOP_WHEELIES_OPTION_SHIFT;
    EXPECT_EQ(get_engine_torque(slot), full);
    slot->rider_options = 1 << STOP_WHEELIES_OPTION_SHIFT;
    slot->throttle = 0;
    slot->engine_speed = 20000 * RPM;   // engine braking stays
    EXPECT_LT(get_engine_torque(slot), 0);
    // Pitching down fast enough lets the torque through again.
    slot->throttle = 1;
    slot->engine_speed = 8000 * RPM;
    // Forward is -z, so turning about -x brings the nose down.
    dBodySetAngularVel(slot->bodies[FRAME_BODY], -0.5, 0, 0);
    EXPECT_EQ(get_engine_torque(slot), full);
}

TEST_F(drivetrain_bike, automatic_shifting_waits_for_a_loaded_suspension) {
    slot->rider_options = AUTO_SHIFT_OPTION;
    slot->gear = 2;
    // The rear wheel turns at 100 rad/s: about 19000 rpm in third gear.
    dBodySetAngularVel(slot->bodies[REAR_WHEEL_BODY], -100, 0, 0);
    update_drivetrain(slot);
    EXPECT_EQ(slot->gear, 2);   // swingarm fully extended: in the air

    dMatrix3 r;
    dRFromAxisAndAngle(r, 1, 0, 0, -0.1);
    dBodySetRotation(slot->bodies[SWINGARM_BODY], r);
    // The checks below mean nothing unless the swingarm reads as compressed, so the test stops
    // here if the rotation went the wrong way.
    ASSERT_LT(dJointGetHingeAngle(slot->swingarm_joint), -0.01);
    race_state.current_tic = 1;   // only every 32 tics
    update_drivetrain(slot);
    EXPECT_EQ(slot->gear, 2);
    race_state.current_tic = 32;
    update_drivetrain(slot);
    EXPECT_EQ(slot->gear, 3);
}
