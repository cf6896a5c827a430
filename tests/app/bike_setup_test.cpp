#include "app/bike_setup.h"

#include <gtest/gtest.h>

#include "app/list_popup.h"
#include "app/settings.h"
#include "bike_fixture.h"
#include "core/file_index.h"
#include "data_fixtures.h"
#include "net/race_packets.h"
#include "net/rider_info.h"
#include "race/server_race.h"
#include "test_support.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "net/reliable_channel.h"
#include "rider_slot_fixture.h"
#include "sim/rider_kinematics.h"
#include "sim/rider_setup.h"

#include <math.h>
#include <ode/ode.h>
#include <string.h>
#include <string>

namespace {

const char* const REFUSAL = "Settings not applied.  Mechanic can't keep up error.";

int count_refusals(void) {
    int count = 0;
    for (int i = 0; i < messages.write_index; i++)
        count += strstr(messages.lines[i], REFUSAL) != nullptr;
    return count;
}

class bike_setup_test : public ::testing::Test {
protected:
    rider_slot* slot = nullptr;
    double      saved_time = 0;
    int         saved_hide_spam = 0;
    void SetUp() override {
        const float offset[3] = {0, 0, 0};
        slot = build_test_rider_slot(0, "cr125", offset);
        reset_settings();
        clear_message_ring();
        saved_time = total_time;
        saved_hide_spam = hide_spam;
        last_refused_setup_time = -20;
        server_no_arcade = 0;
    }
    void TearDown() override {
        free_test_rider_slot(slot);
        reset_settings();
        total_time = saved_time;
        hide_spam = saved_hide_spam;
        server_no_arcade = 0;
    }
};

TEST_F(bike_setup_test, a_standing_bike_takes_the_menus_values) {
    const float PI = 3.14159265358979f;
    settings.advanced[ROLL_LIMIT_ANGLE].value = 45;
    settings.advanced[RESTRICTED_LOCK].value = 9;
    settings.max_dab_speed.value = 15;
    dBodySetLinearVel(get_bike_body(slot), 0.1, 0, 0);   // creeping still counts as standing
    ASSERT_EQ(apply_bike_setup(slot), 1);
    EXPECT_FLOAT_EQ(get_rider_roll_limit_angle(slot), 45 * PI / 180);
    EXPECT_FLOAT_EQ(slot->restricted_lock_angle, 9 * PI / 180);
    EXPECT_FLOAT_EQ(slot->max_dab_speed, 22);

    struct wheelie_case {
        const char* option;
        int         mode;
    };
    const wheelie_case wheelies[] = {{"No", 0}, {"Yes", 3}, {"Front Only", 2}};
    for (const wheelie_case& c : wheelies) {
        SCOPED_TRACE(c.option);
        ASSERT_TRUE(select_choice_by_name(&settings.stop_wheelies, c.option));
        ASSERT_EQ(apply_bike_setup(slot), 1);
        EXPECT_EQ(get_rider_stop_wheelies(slot), c.mode);
    }

    ASSERT_TRUE(select_choice_by_name(&settings.arcade, "Yes"));
    for (int no_arcade = 0; no_arcade < 2; no_arcade++) {
        SCOPED_TRACE(no_arcade);
        server_no_arcade = no_arcade;
        ASSERT_EQ(apply_bike_setup(slot), 1);
        EXPECT_EQ(get_rider_arcade_physics(slot), no_arcade ? 0 : 1);
    }
    EXPECT_EQ(count_refusals(), 0);
}

TEST_F(bike_setup_test, a_moving_bike_refuses_and_a_quick_second_try_says_so) {
    float before = get_rider_roll_limit_angle(slot);
    settings.advanced[ROLL_LIMIT_ANGLE].value = 10;
    dBodySetLinearVel(get_bike_body(slot), 0, 0.2, 0);
    struct attempt {
        double time;
        int    refusals_logged;
    };
    const attempt attempts[] = {{100, 0}, {105, 1}, {116, 1}, {125.9, 2}};
    for (const attempt& a : attempts) {
        SCOPED_TRACE(a.time);
        total_time = a.time;
        EXPECT_EQ(apply_bike_setup(slot), 0);
        EXPECT_FLOAT_EQ(get_rider_roll_limit_angle(slot), before) << "nothing applied";
        EXPECT_EQ(count_refusals(), a.refusals_logged);
        EXPECT_EQ(last_refused_setup_time, a.time);
    }
}

TEST_F(bike_setup_test, changed_preloads_are_noticed_once_in_their_places) {
    take_setup_snapshot();
    char text[SETUP_NOTICE_SIZE];
    EXPECT_EQ(format_setup_notice(text), 0) << "nothing changed yet";
    EXPECT_STREQ(text, "");

    settings.fork_preload.value += 10;
    settings.shock_preload.value += 10;
    send_setup_notice(0);
    EXPECT_EQ(messages.write_index, 0) << "a change not yet applied is not announced";

    ASSERT_EQ(apply_bike_setup(slot), 1);
    ASSERT_EQ(format_setup_notice(text), 1);
    std::string expected = "[SPAM] Setup change " + std::string(39, '-') + "\n";
    expected[20 + 26] = 'p';
    expected[20 + 33] = 'p';
    EXPECT_EQ(std::string(text), expected);

    hide_spam = 0;
    send_setup_notice(0);
    ASSERT_EQ(messages.write_index, 1);
    EXPECT_EQ(std::string(messages.lines[0]), expected);

    // The snapshot moved on: the same values applied again are no change.
    ASSERT_EQ(apply_bike_setup(slot), 1);
    send_setup_notice(0);
    EXPECT_EQ(messages.write_index, 1);
}

// The built-in setup on a bike riding the sample track's ground, levelled:
// a steer held for 10 s at a steady speed settles at the lean it commands,
// steer x the roll limit angle (45 degrees), and a steady circle.
TEST(bike_setup_riding, a_held_steer_settles_at_the_lean_it_commands) {
    const float TIC = 1.0f / 128;
    struct steer_case {
        const char* name;
        const char* arcade;
        float       steer, speed;   // ft/s
        int         gear;           // the gear it is launched in
        float       tolerance;      // rad of the settled lean from the commanded one
    };
    const steer_case CASES[] = {
        {"slow, a little right", "No", 0.2f, 25, 0, 0.1f},
        {"brisk, left", "No", -0.5f, 40, 1, 0.1f},
        {"fast, half right", "No", 0.5f, 70, 3, 0.1f},
        {"slow, hard left", "No", -0.8f, 25, 0, 0.12f},
        {"arcade physics, fast, half right", "Yes", 0.5f, 70, 3, 0.02f},
    };
    for (const steer_case& c : CASES) {
        SCOPED_TRACE(c.name);
        start_test_physics();
        rider_slot* slot = build_test_bike(0);
        reset_settings();
        ASSERT_TRUE(select_choice_by_name(&settings.arcade, c.arcade));
        ASSERT_EQ(apply_bike_setup(slot), 1);
        step_test_world(slot, 32);   // on its wheels
        slot->gear = c.gear;
        launch_test_bike(slot, 512, 512, c.speed);   // in the middle of the ground, heading -z
        dBodyID frame = slot->bodies[FRAME_BODY];
        auto get_speed = [frame] {
            const dReal* v = dBodyGetLinearVel(frame);
            return (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        };
        // The rider holds the speed with the throttle and the steer with the bars.
        auto ride = [&](float steer, float seconds) {
            for (int i = 0; i < (int)(seconds / TIC); i++) {
                slot->steer = steer;
                slot->throttle = fminf(fmaxf((c.speed - get_speed()) * 0.3f, 0), 1);
                step_test_world(slot, 1);
            }
        };
        ride(0, 2);
        ride(c.steer, 8);
        // Over the last 2 s: the lean each tic, and the turn of the path (the
        // heading of the frame's velocity over the ground) each 1/8 s.
        auto get_heading = [frame] {
            const dReal* v = dBodyGetLinearVel(frame);
            return (float)atan2(v[0], -v[2]);   // 0 heading -z, growing to the right
        };
        const int tics = (int)(2 / TIC), window = 16;
        float low = 10, high = -10, sum = 0, slowest_turn = 1e9f, fastest_turn = -1e9f;
        float heading = get_heading();
        for (int i = 1; i <= tics; i++) {
            ride(c.steer, TIC);
            const float lean = get_body_lean_angle(frame);
            low = fminf(low, lean);
            high = fmaxf(high, lean);
            sum += lean;
            if (i % window) continue;
            float turn = get_heading() - heading;
            turn -= 2 * (float)M_PI * roundf(turn / (2 * (float)M_PI));
            turn *= c.steer > 0 ? 1 : -1;   // the way it was steered counts positive
            slowest_turn = fminf(slowest_turn, turn);
            fastest_turn = fmaxf(fastest_turn, turn);
            heading = get_heading();
        }
        const float commanded = -c.steer * slot->roll_limit_angle;   // a lean to the right is negative
        EXPECT_FLOAT_EQ(slot->roll_limit_angle, (float)M_PI / 4);
        EXPECT_NEAR(sum / tics, commanded, c.tolerance) << "settled where the steer asks";
        EXPECT_LT(high - low, 0.01f) << "a steady lean";
        EXPECT_GT(slowest_turn, 0) << "turning the way it was steered";
        EXPECT_LT(fastest_turn, slowest_turn * 1.05f) << "a steady circle";
        EXPECT_NEAR(get_speed(), c.speed, 2.5f);
        EXPECT_EQ(slot->crash_timer, 0);
        stop_test_physics();
    }
}

}   // namespace

// The player as the race server hears of him: the bike, the data names of
// the four skins chosen from the skin lists, number and name; a receiver
// reads the same back.
TEST(client_info, the_player_goes_with_the_data_names_of_his_skins) {
    std::string root = make_test_folder("client-info");
    test_data_folders folders = use_test_data_folders(root);
    for (const char* name : {"skins/rider_body-red.png", "skins/rider_head-blue.png", "skins/wheels-gold.png",
                             "skins/yz250fv2014-team.png", "skins/wheels-black.png"})
        write_whole_file(folders.program + name, "x");
    reset_settings();
    snprintf(settings.name.text, sizeof settings.name.text, "Ann Lee");
    snprintf(settings.number.text, sizeof settings.number.text, "42");
    const char* const WANTED[SKIN_KIND_COUNT] = {"red", "blue", "team", "gold"};   // by skin_kind
    for (int kind = 0; kind < SKIN_KIND_COUNT; kind++)
        snprintf(settings.wanted_skins[kind], sizeof settings.wanted_skins[kind], "%s", WANTED[kind]);
    build_skin_lists();

    char text[CLIENT_INFO_TEXT_CAPACITY];
    format_client_info(text, sizeof text);
    EXPECT_STREQ(text,
                 "yz250f(2017)|@skins/rider_body-red.png|@skins/yz250fv2014-team.png|@skins/wheels-gold.png|"
                 "@skins/rider_head-blue.png\n42\nAnn Lee");
    store_slot_info(9, text);
    EXPECT_STREQ(slot_info[9].riding_gear, "@skins/rider_body-red.png");
    EXPECT_STREQ(slot_info[9].helmet, "@skins/rider_head-blue.png");
    EXPECT_STREQ(slot_info[9].rider_name, "Ann Lee");
    clear_slot_info(9);

    // "default" has no data name: an empty field; too little room: the short form.
    settings.skins[WHEEL_SKIN].selected = 0;
    format_client_info(text, sizeof text);
    EXPECT_STREQ(text,
                 "yz250f(2017)|@skins/rider_body-red.png|@skins/yz250fv2014-team.png||@skins/rider_head-blue.png\n42\nAnn Lee");
    format_client_info(text, 40);
    EXPECT_STREQ(text, "yz250f(2017)\n42\nAnn Lee");

    free_skin_lists();
    reset_settings();
    free_file_index();
}
