#include "sim/rider_setup.h"

#include <gtest/gtest.h>

#include <math.h>

#include "rider_slot_fixture.h"

namespace {

const float PI = 3.14159265358979f;

rider_slot plain_slot(const char* model_name) {
    rider_slot slot{};
    slot.model_index = get_bike_model_index(find_bike_model(model_name));
    apply_default_setup(&slot);
    return slot;
}

TEST(rider_slots, numbers_outside_the_table_name_no_record) {
    const int numbers[] = {-1, NO_SLOT, 161, 1000000};
    for (int n : numbers) {
        SCOPED_TRACE(n);
        EXPECT_EQ(get_rider_slot(n), nullptr);
        EXPECT_EQ(get_rider_slot_record(n), nullptr);
    }
    ASSERT_NE(get_rider_slot_record(159), nullptr);
    EXPECT_NE(get_rider_slot_record(159), get_rider_slot_record(0));
    rider_slots[159] = get_rider_slot_record(159);
    EXPECT_EQ(get_rider_slot(159), get_rider_slot_record(159));
    rider_slots[159] = nullptr;
    EXPECT_EQ(get_rider_slot(159), nullptr);
}

TEST(rider_slots, default_setup) {
    rider_slot slot = plain_slot("cr125");
    EXPECT_FLOAT_EQ(slot.final_ratio, 4.0f);
    EXPECT_EQ(get_rider_stop_wheelies(&slot), 2);
    EXPECT_EQ(slot.rider_options, 0x01 | 0x04 | 0x08 | 0x80) << "steer in air, front antilock, realign on";
    EXPECT_FLOAT_EQ(slot.fork_hs_compression, 60);
    EXPECT_FLOAT_EQ(slot.fork_ls_compression, 0);
    EXPECT_FLOAT_EQ(slot.fork_spring_rate, (322.545f + 860.12f) / 2);
    EXPECT_FLOAT_EQ(slot.fork_oil_level, 0.416667f);
    EXPECT_FLOAT_EQ(slot.shock_hs_compression, 1600);
    EXPECT_FLOAT_EQ(slot.shock_ls_rebound, 150);
    EXPECT_FLOAT_EQ(slot.shock_preload, 0.333333f / 2);
    EXPECT_FLOAT_EQ(slot.max_dab_speed, 30);
    EXPECT_FLOAT_EQ(slot.restricted_lock_angle, 5 * PI / 180);

    rider_slot fifty = plain_slot("rs50cr");
    EXPECT_FLOAT_EQ(fifty.final_ratio, 55.0f / 12.0f);
}

// Setters of the crash-aware inputs and the ones a crash leaves alone.
struct input_case {
    const char* name;
    void (*set)(rider_slot*, float);
    float rider_slot::*field;
    bool zero_while_crashed;
};

const input_case INPUT_CASES[] = {
    {"throttle", set_rider_throttle, &rider_slot::throttle, true},
    {"sit/dab", set_rider_sit_dab, &rider_slot::sit_dab, true},
    {"back-up", set_rider_back_up, &rider_slot::back_up, true},
    {"lean", set_rider_lean, &rider_slot::lean, true},
    {"clutch", set_rider_clutch, &rider_slot::clutch, false},
    {"front brake", set_rider_front_brake, &rider_slot::front_brake, false},
    {"rear brake", set_rider_rear_brake, &rider_slot::rear_brake, false},
    {"steer", set_rider_steer, &rider_slot::steer, false},
};

TEST(rider_setup, crashed_rider_gives_no_throttle_sit_back_up_or_lean) {
    for (const input_case& c : INPUT_CASES) {
        SCOPED_TRACE(c.name);
        rider_slot slot = plain_slot("cr125");
        slot.crash_timer = 40;
        c.set(&slot, 0.7f);
        EXPECT_FLOAT_EQ(slot.*c.field, c.zero_while_crashed ? 0.0f : 0.7f);
        slot.crash_timer = 0;
        c.set(&slot, 0.7f);
        EXPECT_FLOAT_EQ(slot.*c.field, 0.7f);
    }
}

struct clamp_case {
    const char* name;
    void (*set)(rider_slot*, float);
    float rider_slot::*field;
    float value, expect;
};

const clamp_case CLAMP_CASES[] = {
    {"throttle above", set_rider_throttle, &rider_slot::throttle, 1.5f, 1},
    {"throttle below", set_rider_throttle, &rider_slot::throttle, -0.5f, 0},
    {"throttle not a number", set_rider_throttle, &rider_slot::throttle, NAN, 0},
    {"steer below", set_rider_steer, &rider_slot::steer, -3, -1},
    {"steer not a number", set_rider_steer, &rider_slot::steer, NAN, 0},
    {"lean above", set_rider_lean, &rider_slot::lean, 2, 1},
    {"lean below", set_rider_lean, &rider_slot::lean, -2, -1},
    {"dab speed below", set_rider_max_dab_speed, &rider_slot::max_dab_speed, 5, 7},
    {"dab speed above", set_rider_max_dab_speed, &rider_slot::max_dab_speed, 150, 100},
    {"dab speed not a number", set_rider_max_dab_speed, &rider_slot::max_dab_speed, NAN, 7},
    {"leveling", set_rider_leveling, &rider_slot::leveling, 101, 100},
    {"roll damping", set_rider_roll_damping, &rider_slot::roll_damping, -1, 0},
    {"roll limit angle", set_rider_roll_limit_angle, &rider_slot::roll_limit_angle, 4, PI},
    {"roll limit factor", set_rider_roll_limit_factor, &rider_slot::roll_limit_factor, 65, 64},
    {"steering damping", set_rider_steering_damping, &rider_slot::steering_damping, 200, 100},
    {"steering strength", set_rider_steering_strength, &rider_slot::steering_strength, -5, 0},
    {"max steering force", set_rider_max_steering_force, &rider_slot::max_steering_force, 1001, 1000},
    {"direct steering", set_rider_direct_steering, &rider_slot::direct_steering, 1.5f, 1},
    {"slow damping speed", set_rider_slow_damping_speed, &rider_slot::slow_damping_speed, 120, 100},
    {"slow damping factor", set_rider_slow_damping_factor, &rider_slot::slow_damping_factor, 0, 1},
    {"landing falloff", set_rider_landing_damping_falloff, &rider_slot::landing_damping_falloff, 0.75f, 0.5f},
    {"landing factor", set_rider_landing_damping_factor, &rider_slot::landing_damping_factor, 0.5f, 1},
    {"full lock speed", set_rider_full_lock_speed, &rider_slot::full_lock_speed, 0, 1},
    {"restricted lock speed", set_rider_restricted_lock_speed, &rider_slot::restricted_lock_speed, 500, 100},
    {"restricted lock angle", set_rider_restricted_lock_angle, &rider_slot::restricted_lock_angle, 1, PI / 4},
    {"auto clutch", set_rider_auto_clutch_rpm, &rider_slot::auto_clutch_rpm, 6000, 5000},
    {"front brake torque", set_rider_front_brake_torque, &rider_slot::front_brake_torque, 600, 500},
    {"rear brake torque", set_rider_rear_brake_torque, &rider_slot::rear_brake_torque, -1, 0},
    {"inside the range", set_rider_roll_limit_factor, &rider_slot::roll_limit_factor, 12.5f, 12.5f},
};

TEST(rider_setup, setters_clamp_to_their_ranges) {
    for (const clamp_case& c : CLAMP_CASES) {
        SCOPED_TRACE(c.name);
        rider_slot slot = plain_slot("cr125");
        c.set(&slot, c.value);
        EXPECT_FLOAT_EQ(slot.*c.field, c.expect);
    }
}

struct option_case {
    const char* name;
    void (*set)(rider_slot*, int);
    int (*get)(const rider_slot*);   // none where there is no getter
    unsigned char bit;
};

const option_case OPTION_CASES[] = {
    {"steer in air", set_rider_steer_in_air, get_rider_steer_in_air, 0x01},
    {"front antilock", set_rider_front_antilock, get_rider_front_antilock, 0x08},
    {"rear antilock", set_rider_rear_antilock, get_rider_rear_antilock, 0x10},
    {"auto shift", set_rider_auto_shift, get_rider_auto_shift, 0x20},
    {"dab when stopped", set_rider_dab_when_stopped, get_rider_dab_when_stopped, 0x40},
    {"realign after fall", set_rider_realign_after_fall, nullptr, 0x80},
};

TEST(rider_setup, each_option_owns_its_bit) {
    for (const option_case& c : OPTION_CASES) {
        SCOPED_TRACE(c.name);
        rider_slot slot{};
        slot.rider_options = 0xFF;
        c.set(&slot, 2);   // only the low bit counts
        EXPECT_EQ(slot.rider_options, 0xFF & ~c.bit);
        if (c.get) {
            EXPECT_EQ(c.get(&slot), 0);
        }
        slot.rider_options = 0;
        c.set(&slot, 3);
        EXPECT_EQ(slot.rider_options, c.bit);
        if (c.get) {
            EXPECT_EQ(c.get(&slot), 1);
        }
    }
}

TEST(rider_setup, stop_wheelies_keeps_two_bits) {
    rider_slot slot{};
    slot.rider_options = 0xFF;
    set_rider_stop_wheelies(&slot, 6);
    EXPECT_EQ(get_rider_stop_wheelies(&slot), 2);
    EXPECT_EQ(slot.rider_options, 0xFF & ~0x02);
    set_rider_stop_wheelies(&slot, 1);
    EXPECT_EQ(get_rider_stop_wheelies(&slot), 1);
    EXPECT_EQ(slot.rider_options & ~0x06, 0xF9);
}

struct gear_case {
    const char* model;
    int gear, expect;
};

const gear_case GEAR_CASES[] = {
    {"cr125", 5, 4},     // no sixth gear
    {"rs50cr", 5, 5},
    {"cr125", 9, 4},
    {"cr125", -3, 0},
    {"crf450(2018)", 3, 3},
};

TEST(rider_setup, gear_is_one_the_bike_has) {
    for (const gear_case& c : GEAR_CASES) {
        SCOPED_TRACE(std::string(c.model) + " gear " + std::to_string(c.gear));
        rider_slot slot = plain_slot(c.model);
        set_rider_gear(&slot, c.gear);
        EXPECT_EQ(get_rider_gear(&slot), c.expect);
    }
}

TEST(rider_setup, held_shift_shifts_once) {
    struct shift_case {
        const char* name;
        std::vector<int> requests;
        int crash_timer;
        int expect;
    };
    const shift_case cases[] = {
        {"+1 held", {1, 1}, 0, 1},
        {"+1 released and again", {1, 0, 1}, 0, 2},
        {"up then down", {1, -1}, 0, 0},
        {"past the top gear", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, 0, 4},
        {"below first gear", {-1}, 0, 0},
        {"out of range requests", {2, -2, 5}, 0, 0},
        {"crashed", {1}, 30, 0},
    };
    for (const shift_case& c : cases) {
        SCOPED_TRACE(c.name);
        rider_slot slot = plain_slot("cr125");
        slot.crash_timer = c.crash_timer;
        for (int request : c.requests) shift_rider_gear(&slot, request);
        EXPECT_EQ(slot.gear, c.expect);
    }
    // A shift asked while crashed is not remembered: the same request shifts
    // once the rider is up again.
    rider_slot slot = plain_slot("cr125");
    slot.crash_timer = 5;
    shift_rider_gear(&slot, 1);
    slot.crash_timer = 0;
    shift_rider_gear(&slot, 1);
    EXPECT_EQ(slot.gear, 1);
}

TEST(rider_setup, sprockets_change_the_final_ratio) {
    rider_slot slot = plain_slot("cr125");
    set_rider_sprockets(&slot, -2, 2);
    EXPECT_FLOAT_EQ(slot.final_ratio, 54.0f / 11.0f);
    set_rider_sprockets(&slot, -9, 40);   // clamped to two teeth each way
    EXPECT_FLOAT_EQ(slot.final_ratio, 54.0f / 11.0f);
    set_rider_sprockets(&slot, 0.5f, -0.5f);   // partial teeth are cut off
    EXPECT_FLOAT_EQ(slot.final_ratio, 51.0f / 13.0f);
}

TEST(rider_setup, suspension_setup_scales_the_model) {
    rider_slot slot = plain_slot("cr125");
    set_rider_fork_setup(&slot, 10, -3, 0.1f, 0.5f, 2, -1, 1);
    EXPECT_FLOAT_EQ(slot.fork_hs_compression, 4 * 60);
    EXPECT_FLOAT_EQ(slot.fork_ls_compression, -60);
    EXPECT_FLOAT_EQ(slot.fork_hs_rebound, 0.25f * 30);
    EXPECT_FLOAT_EQ(slot.fork_ls_rebound, 15);
    EXPECT_FLOAT_EQ(slot.fork_spring_rate, 860.12f);
    EXPECT_FLOAT_EQ(slot.fork_preload, 0);
    EXPECT_FLOAT_EQ(slot.fork_oil_level, 0.25f);
    set_rider_shock_setup(&slot, 1, 1, 1, -1, 0.25f, 1);
    EXPECT_FLOAT_EQ(slot.shock_hs_compression, 800);
    EXPECT_FLOAT_EQ(slot.shock_ls_compression, 200);
    EXPECT_FLOAT_EQ(slot.shock_ls_rebound, -150);
    EXPECT_FLOAT_EQ(slot.shock_spring_rate, 1814.32f + (4502.19f - 1814.32f) * 0.25f);
    EXPECT_FLOAT_EQ(slot.shock_preload, 0.333333f);
    set_rider_body_springs(&slot, 2, -1);
    set_rider_body_damping(&slot, 0.3f, 9);
    EXPECT_FLOAT_EQ(slot.rider_vertical_spring, 1);
    EXPECT_FLOAT_EQ(slot.rider_forward_spring, 0);
    EXPECT_FLOAT_EQ(slot.rider_vertical_damping, 0.3f);
    EXPECT_FLOAT_EQ(slot.rider_forward_damping, 1);
}

TEST(rider_setup, setup_screen_values) {
    const bike_model* m = find_bike_model("cr125");
    EXPECT_NEAR(get_fork_spring_rate_kgmm(m, 0), 0.24f, 0.005f);
    EXPECT_FLOAT_EQ(get_fork_spring_rate_kgmm(m, 7), 860.12f * 0.000744082f);
    EXPECT_FLOAT_EQ(get_fork_preload_mm(m, 1), 0.0833333f * 304.8f);
    EXPECT_FLOAT_EQ(get_fork_oil_level_mm(m, 0), 0.416667f * 304.8f);
    EXPECT_FLOAT_EQ(get_shock_spring_rate_kgmm(m, 1), 4502.19f * 0.001488164f);
    EXPECT_FLOAT_EQ(get_shock_preload_mm(m, -1), 0);
    EXPECT_FLOAT_EQ(get_bike_rear_sprocket(m), 52);
}

TEST(rider_setup, down_only_until_finished) {
    struct down_case {
        int down, finished, expect;
    };
    const down_case cases[] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 0}, {0, 1, 0}};
    for (const down_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "down " << c.down << " finished " << c.finished);
        rider_slot slot{};
        slot.down_flag = c.down;
        slot.finished = c.finished;
        EXPECT_EQ(is_rider_down(&slot), c.expect);
    }
}

class rider_setup_bodies : public testing::Test {
protected:
    void SetUp() override {
        const float offset[3] = {0, 0, 0};
        slot = build_test_rider_slot(3, "crf450(2018)", offset);
        ASSERT_NE(slot, nullptr);
    }
    void TearDown() override { free_test_rider_slot(slot); }
    rider_slot* slot = nullptr;
};

TEST_F(rider_setup_bodies, mass_distribution_moves_rider_mass_to_the_frame) {
    const bike_model* m = get_rider_bike_model(slot);
    struct share_case {
        float share, expect;
    };
    const share_case cases[] = {{0.4f, 0.4f}, {0.9f, 0.5f}, {0.1f, 0.33f}};
    for (const share_case& c : cases) {
        SCOPED_TRACE(c.share);
        set_rider_mass_distribution(slot, c.share);
        dMass frame, rider;
        dBodyGetMass(get_bike_body(slot), &frame);
        dBodyGetMass(get_rider_body(slot), &rider);
        EXPECT_NEAR(frame.mass, m->frame_mass + (1 - c.expect) * m->rider_mass, 1e-5);
        EXPECT_NEAR(rider.mass, c.expect * m->rider_mass, 1e-5);
        EXPECT_NEAR(frame.I[0], frame.mass / 12 * (m->frame_size[1] * m->frame_size[1] + m->frame_size[2] * m->frame_size[2]), 1e-4)
            << "a box with the frame's sides";
    }
}

TEST_F(rider_setup_bodies, speed_is_along_the_bike_forward_axis) {
    dBodySetLinearVel(get_bike_body(slot), 3, 0, -22);
    EXPECT_FLOAT_EQ(get_bike_speed_mph(slot), 15);
    dMatrix3 turned;
    dRFromAxisAndAngle(turned, 0, 1, 0, M_PI);   // facing +z now
    dBodySetRotation(get_bike_body(slot), turned);
    EXPECT_NEAR(get_bike_speed_mph(slot), -15, 1e-4);
    dBodySetLinearVel(get_bike_body(slot), 0, 0, 44);
    EXPECT_NEAR(get_bike_speed_mph(slot), 30, 1e-4);
}

}   // namespace
