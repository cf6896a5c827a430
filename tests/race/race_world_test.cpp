#include "race/race_reset.h"
#include "race/world_tic.h"

#include "core/loading_screen.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "race/auto_pilot.h"
#include "race/demo_playback.h"
#include "race/gate_progress.h"
#include "race/race_hooks.h"
#include "race/race_state.h"
#include "race/robot_state.h"
#include "race/server_race.h"
#include "race/track_script.h"
#include "sim/bike_collision.h"
#include "sim/bike_physics.h"
#include "sim/bike_placement.h"
#include "sim/packed_state.h"
#include "sim/physics_world.h"
#include "sim/rider_build.h"
#include "sim/rider_setup.h"
#include "sim/rider_slot.h"
#include "sim/state_history.h"
#include "sim/wheel_contact_cache.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_capture.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/test_support.h"
#include "tests/support/track_files_fixture.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>
#include <math.h>
#include <ode/ode.h>
#include <string.h>

#include <string>

namespace {

const int SIDE = 129;          // vertices per side of the smallest terrain a folder may hold
const float GROUND = 0.0f;     // the test track is flat at this height
const float GRID_X = 64.0f, GRID_Z = 60.0f;
const int MAX_ONE_TIC_JOINTS = 8;   // per bike: springs and motors the bike physics leaves for the next step

// A flat 128 ft track "t" with one ground tile, a start grid of two places
// side by side facing -z, four gates in a row and laps of all four.
struct race_world_test : track_files_test {
    int line_up[RIDER_SLOT_COUNT] = {};
    int lcp_messages = 0;

    void SetUp() override {
        track_files_test::SetUp();
        if (IsSkipped())
            return;
        put("t/terrain.hf", "6 1 0 0\n:" + std::string(SIDE * SIDE * 2, '\0'));
        put("t/shadingx2.ppm", "P6\n129 129\n255\n" + std::string(SIDE * SIDE * 3, '\100'));
        put("t/texturelist", "grass.ppm\n");
        put("t/tilemap", std::string(64 * 64, '\0'));
        put_picture("grass.ppm");
        put("t/timing_gates",
            "startinggate:\n[64 0 60] 0\n[58 0 60] 0\ncheckpoints:\n"
            "4 [64 0 40] [0 0 -1]\n4 [40 0 30] [-1 0 0]\n4 [30 0 70] [0 0 1]\n4 [60 0 90] [1 0 0]\n"
            "firstlap: 0 1 2 3\nnormallap: 0 1 2 3\n");
        put("startgate.shp", "1\n0 1 0 1 1 100 10\n");
        // The reset loads the folder itself.
        free_test_terrain();
        track.track_folder = nullptr;
        chosen_track_folder = "t";
        server_race = server_race_state{};
        race_state = {};
        viewed_slot = NO_SLOT;
        create_physics_world();
        dSetMessageHandler(count_lcp_message);
        lcp_counter = &lcp_messages;
    }
    void TearDown() override {
        if (!IsSkipped()) {
            for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
                race_hooks.free_engine_sound(n);
                if (rider_slots[n]) free_rider_slot(rider_slots[n]);
                rider_slots[n] = nullptr;
                rider_slot_kinds[n] = HISTORY_RIDER;
            }
            free_track_script();
            if (track.track_folder) free_track();
            destroy_physics_world();
            dSetMessageHandler(nullptr);
            lcp_counter = nullptr;
            server_race = server_race_state{};
            chosen_track_folder = nullptr;
            race_state = {};
        }
        track_files_test::TearDown();
    }

    static int* lcp_counter;
    static void count_lcp_message(int, const char*, va_list) {
        if (lcp_counter) (*lcp_counter)++;
    }
};
int* race_world_test::lcp_counter = nullptr;

float frame_coordinate(int slot, int axis) { return (float)dBodyGetPosition(get_bike_body(rider_slots[slot]))[axis]; }

// The direction the bike's frame faces in the ground plane, unit length.
void get_facing(int slot, float out[2]) {
    const dReal* r = dBodyGetRotation(get_bike_body(rider_slots[slot]));
    // The start pose faces -z: the third column of the rotation, negated.
    float x = -(float)r[2], z = -(float)r[10];
    float length = sqrtf(x * x + z * z);
    out[0] = x / length;
    out[1] = z / length;
}

// Joints on the bike's bodies that are not the bike's own: what a contact
// group left behind holds on to.
int count_foreign_joints(const rider_slot* slot) {
    int count = 0;
    for (dBodyID body : slot->bodies) {
        int n = dBodyGetNumJoints(body);
        for (int i = 0; i < n; i++) {
            dJointID joint = dBodyGetJoint(body, i);
            bool own = false;
            for (dJointID j : slot->joints) own = own || j == joint;
            count += !own;
        }
    }
    return count;
}

TEST_F(race_world_test, offline_start_tics_lie_between_13_and_15_seconds) {
    line_up[0] = LINE_UP_PLAYER;
    int lowest = 1 << 30, highest = -1;
    // The clock of the race before seeds the draw.
    for (int previous : {0, 1, 77, 5000, 123456}) {
        SCOPED_TRACE(previous);
        race_state.current_tic = previous;
        reset_race(line_up, 0, 0, 0, 3, 0);
        EXPECT_EQ(race_state.current_tic, 0);
        EXPECT_GE(race_state.race_start_tic, 1664);
        EXPECT_LE(race_state.race_start_tic, 1919);
        lowest = std::min(lowest, race_state.race_start_tic);
        highest = std::max(highest, race_state.race_start_tic);
    }
    EXPECT_LT(lowest, highest);
    EXPECT_EQ(race_state.gate_drop, 640);
    EXPECT_EQ(race_state.display_delay, 0);
    EXPECT_EQ(race_state.laps_to_finish, 3);
    EXPECT_EQ(race_state.half_time_laps, 2);
    EXPECT_EQ(time_trial, 0);
}

TEST_F(race_world_test, a_timed_race_leaves_its_lap_counts_open) {
    line_up[0] = LINE_UP_PLAYER;
    reset_race(line_up, 0, 0, 128 * 60, 5, 0);
    EXPECT_EQ(race_state.time_limit, 128 * 60);
    EXPECT_EQ(race_state.laps_to_finish, 1000000);
    EXPECT_EQ(race_state.half_time_laps, 1000000);
}

TEST_F(race_world_test, the_line_up_decides_who_rides_where) {
    struct line_up_case {
        const char* name;
        int codes[4];
        int kinds[4];     // -1: the slot stays empty
        int viewed;
    };
    const line_up_case CASES[] = {
        {"one player", {1, 0, 0, 0}, {LOCAL_RIDER, -1, -1, -1}, 0},
        {"only the first player counts", {0, 1, 1, 0}, {-1, LOCAL_RIDER, -1, -1}, 1},
        {"remote codes ride only online", {5, 1, 0, 0}, {-1, LOCAL_RIDER, -1, -1}, 1},
        {"codes nobody makes stay empty", {0, 0, 7, 1}, {-1, -1, -1, LOCAL_RIDER}, 3},
    };
    for (const line_up_case& c : CASES) {
        SCOPED_TRACE(c.name);
        memset(line_up, 0, sizeof line_up);
        memcpy(line_up, c.codes, sizeof c.codes);
        reset_race(line_up, 0, 0, 0, 2, 0);
        for (int n = 0; n < 4; n++) {
            if (c.kinds[n] < 0) {
                EXPECT_EQ(rider_slots[n], nullptr) << n;
            } else {
                ASSERT_NE(rider_slots[n], nullptr) << n;
                EXPECT_EQ(rider_slot_kinds[n], c.kinds[n]);
            }
        }
        EXPECT_EQ(viewed_slot, c.viewed);
        EXPECT_EQ(line_up[c.viewed == 1 ? 2 : 0], c.codes[c.viewed == 1 ? 2 : 0]) << "the caller's line-up is left alone";
    }
}

TEST_F(race_world_test, bikes_stand_clear_of_the_ground_on_their_grid_places) {
    line_up[0] = LINE_UP_PLAYER;
    line_up[1] = LINE_UP_PLAYER;
    line_up[3] = LINE_UP_PLAYER;   // only the first counts; slot 3 would stand a row back
    player_rider.bike = "kx250f";   // an older name, ridden as its renamed model
    reset_race(line_up, 0, 0, 0, 2, 0);
    player_rider.bike = "cr125";
    ASSERT_NE(rider_slots[0], nullptr);
    EXPECT_STREQ(get_slot_bike_model(rider_slots[0])->name, "kx250f(2008)");
    // Grid place 0 is at (64, 60) heading 0: the bike stands 0.625 ft behind it.
    EXPECT_NEAR(frame_coordinate(0, 0), GRID_X, 0.01f);
    EXPECT_NEAR(frame_coordinate(0, 2) - (float)get_slot_bike_model(rider_slots[0])->frame_pos[2],
                GRID_Z + 0.625f, 0.01f);
    float facing[2];
    get_facing(0, facing);
    EXPECT_NEAR(facing[0], 0.0f, 1e-4f);
    EXPECT_NEAR(facing[1], -1.0f, 1e-4f);
    EXPECT_EQ(collide_bike_with_terrain(rider_slots[0]), 0);
    dJointGroupEmpty(contact_joint_group);
    EXPECT_EQ(count_foreign_joints(rider_slots[0]), 0);
    // The lift stops at the first height that is clear: a quarter foot lower touches.
    move_bike(rider_slots[0], 0.0f, -0.25f, 0.0f);
    EXPECT_NE(collide_bike_with_terrain(rider_slots[0]), 0);
    dJointGroupEmpty(contact_joint_group);
}

TEST_F(race_world_test, grid_places_fill_rows_behind_the_grid) {
    reset_race(line_up, 0, 0, 0, 2, 0);   // loads the track with its two-place grid
    struct place_case {
        int place;
        float x, z;
    };
    const place_case CASES[] = {
        {0, 64.0f, 60.625f},
        {1, 58.0f, 60.625f},
        {2, 64.0f, 70.625f},
        {5, 58.0f, 80.625f},
    };
    for (const place_case& c : CASES) {
        SCOPED_TRACE(c.place);
        float x, z, heading;
        get_grid_position(c.place, &x, &z, &heading);
        EXPECT_NEAR(x, c.x, 1e-4f);
        EXPECT_NEAR(z, c.z, 1e-4f);
        EXPECT_EQ(heading, 0.0f);
    }
    race_state.grid_count = 0;   // without a grid the bikes line up across the middle
    float x, z, heading;
    get_grid_position(3, &x, &z, &heading);
    EXPECT_EQ(x, 3 * 5.0f + 64.0f);
    EXPECT_EQ(z, 64.0f);
    EXPECT_EQ(heading, 0.0f);
}

TEST_F(race_world_test, the_reset_opens_the_free_camera_above_the_viewed_bike_and_logs_its_slowest_step) {
    line_up[1] = LINE_UP_PLAYER;
    free_camera = {0, 0, 0, {0, 0, 0, 0}, 90.0f, 0};
    loading_times.longest_delay = 99.0;   // from a reset long ago: each reset measures its own
    start_log_capture("race-world-reset-log");
    reset_race(line_up, 0, 0, 0, 2, 0);
    std::string log = stop_log_capture();
    ASSERT_NE(rider_slots[1], nullptr);
    const dReal* frame = dBodyGetPosition(get_bike_body(rider_slots[1]));
    EXPECT_FLOAT_EQ(free_camera.x, (float)frame[0]);
    EXPECT_FLOAT_EQ(free_camera.y, (float)frame[1] + 5.0f);
    EXPECT_FLOAT_EQ(free_camera.z, (float)frame[2]);
    EXPECT_EQ(find_missing_line(log, {"Resetting", "Loading bikes", "Max loading delay was "}), nullptr) << log;
    EXPECT_LT(loading_times.longest_delay, 99.0);
}

TEST_F(race_world_test, a_race_of_two_runs_its_clock_and_keeps_the_bikes_on_the_ground) {
    line_up[0] = LINE_UP_PLAYER;
    reset_race(line_up, 0, 0, 0, 2, 0);
    ASSERT_NE(rider_slots[0], nullptr);
    // A second local rider beside the first, as a split-screen player would ride.
    rider_slot* second = setup_rider_slot("cr125", 1, 1, "2", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(second, nullptr);
    rider_slots[1] = second;
    rider_slot_kinds[1] = LOCAL_RIDER;
    float x, z, heading;
    get_grid_position(1, &x, &z, &heading);
    place_bike_on_ground(second, x, z, heading);

    const int tics = 384;
    for (int i = 0; i < tics; i++) {
        step_world();
        // What is left on the bikes is the one-tic joints that the bike
        // physics made for the next step; the collisions' contacts are gone.
        for (int n = 0; n < 2; n++) ASSERT_LE(count_foreign_joints(rider_slots[n]), MAX_ONE_TIC_JOINTS) << "tic " << i;
    }
    EXPECT_EQ(race_state.current_tic, tics);
    for (int n = 0; n < 2; n++) {
        SCOPED_TRACE(n);
        float y = frame_coordinate(n, 1);
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_GT(y, GROUND);
        EXPECT_LT(y, GROUND + 5.0f);
        EXPECT_GT(get_bike_front_contact_depth(rider_slots[n]) + get_bike_rear_contact_depth(rider_slots[n]), 0.0f)
            << "standing on its wheels";
    }
    // Before the drop nothing moves the bikes off their places.
    EXPECT_NEAR(frame_coordinate(0, 0), GRID_X, 1.0f);
    EXPECT_LT(fabsf(frame_coordinate(0, 0) - frame_coordinate(1, 0)), 7.0f);
    EXPECT_GT(fabsf(frame_coordinate(0, 0) - frame_coordinate(1, 0)), 5.0f);
    EXPECT_EQ(lcp_messages, 0) << "a failed world step drops every constraint force";
}

// The false-start rule holds the rider on his feet from the first tic after
// the reset: the seat springs must then still hold the bike on its wheels.
TEST_F(race_world_test, a_rider_on_his_feet_from_the_first_tic_stands_on_the_ground) {
    for (float sit_dab : {1.0f, 0.5f}) {
        SCOPED_TRACE(sit_dab);
        line_up[0] = LINE_UP_PLAYER;
        reset_race(line_up, 0, 0, 0, 2, 0);
        rider_slot* slot = rider_slots[0];
        ASSERT_NE(slot, nullptr);
        lcp_messages = 0;
        for (int i = 0; i < 256; i++) {
            set_rider_sit_dab(slot, sit_dab);
            step_world();
            ASSERT_EQ(lcp_messages, 0) << "tic " << i << ": a failed world step drops every constraint force";
        }
        float y = frame_coordinate(0, 1);
        EXPECT_TRUE(std::isfinite(y));
        EXPECT_GT(y, GROUND);
        EXPECT_LT(y, GROUND + 5.0f);
        EXPECT_GT(get_bike_front_contact_depth(slot) + get_bike_rear_contact_depth(slot), 0.0f)
            << "standing on its wheels";
        EXPECT_GT(dBodyGetLinearVel(get_bike_body(slot))[1], -1.0) << "not falling";
    }
}

TEST_F(race_world_test, a_time_trial_starts_three_gates_before_the_first_lap_ends) {
    reset_race(nullptr, 0, 0, 0, 0, 0);
    EXPECT_EQ(time_trial, 1);
    EXPECT_EQ(race_state.current_tic, 38400);
    EXPECT_EQ(viewed_slot, 0);
    ASSERT_NE(rider_slots[0], nullptr);
    EXPECT_EQ(rider_slot_kinds[0], LOCAL_RIDER);
    for (int n = 1; n < RIDER_SLOT_COUNT; n++) ASSERT_EQ(rider_slots[n], nullptr);
    // Four gates in the first lap: the bike starts on the second, facing -x.
    const bike_model* model = get_slot_bike_model(rider_slots[0]);
    float facing[2];
    get_facing(0, facing);
    EXPECT_NEAR(facing[0], -1.0f, 1e-4f);
    EXPECT_NEAR(facing[1], 0.0f, 1e-4f);
    // Turned by -pi/2 the start pose's z offset lies along x.
    EXPECT_NEAR(frame_coordinate(0, 0), 40.0f + (float)model->frame_pos[2], 0.01f);
    EXPECT_NEAR(frame_coordinate(0, 2), 30.0f - (float)model->frame_pos[0], 0.01f);
    EXPECT_EQ(last_lap_tics, 0);
    EXPECT_EQ(best_lap_tics, 0);
}

TEST_F(race_world_test, a_client_that_only_watches_stands_at_the_front_of_the_grid) {
    server_track_name = "t";
    server_start_tic = 3000;
    own_slot = 3;
    own_race_slot = NO_SLOT;
    network_line_up[3] = LINE_UP_PLAYER;
    network_line_up[5] = LINE_UP_REMOTE;
    slot_info[3].bike_model = "cr125";
    slot_info[5].bike_model = "cr125";
    reset_race(network_line_up, 0, 0, 0, 2, 0);
    own_slot = NO_SLOT;
    EXPECT_EQ(race_state.display_delay, 127);
    EXPECT_EQ(race_state.race_start_tic, 3000);
    EXPECT_EQ(erode_amount, -1);
    EXPECT_NE(terrain_ptr->locked, 0);
    ASSERT_NE(rider_slots[3], nullptr);
    EXPECT_EQ(rider_slot_kinds[3], LOCAL_RIDER);
    EXPECT_NEAR(frame_coordinate(3, 0), GRID_X, 0.01f);
    // The remote rider stands behind the grid, posed from its states.
    ASSERT_NE(rider_slots[5], nullptr);
    EXPECT_EQ(rider_slot_kinds[5], HISTORY_RIDER);
    EXPECT_EQ(is_bike_present(rider_slots[5]), 0);
    float x, z, heading;
    get_grid_position(2, &x, &z, &heading);
    EXPECT_NEAR(frame_coordinate(5, 0), x, 0.01f);
    server_socket = -1;
}

TEST_F(race_world_test, a_free_bar_falls_in_32_tics_and_a_leaning_rider_holds_it) {
    reset_race(line_up, 0, 0, 0, 2, 0);
    ASSERT_EQ(race_state.grid_count, 2);
    statue* bar = (statue*)get_vector_item(&track.statues, race_state.start_gate_objects[0]);
    const int drop = 200;
    race_state.race_start_tic = drop;
    race_state.current_tic = drop - 1;
    marker_fall[0] = 0.5f;
    update_start_gate();
    EXPECT_EQ(marker_fall[0], 1.0f) << "standing before the drop";
    // Standing, the bar is tilted by 3 pi / 16 about x on flat ground.
    EXPECT_NEAR(bar->rotation[1][1], cosf(GATE_BAR_TILT), 1e-5f);
    EXPECT_NEAR(bar->rotation[1][2], sinf(GATE_BAR_TILT), 1e-5f);
    int k = 0, free_fall_tics = -1;
    for (race_state.current_tic = drop; marker_fall[0] > 0.0f && k < 100; race_state.current_tic++, k++) {
        if (k == 10) bar->last_contact_tic = race_state.current_tic;   // leant on for one tic
        float before = marker_fall[0];
        update_start_gate();
        if (k == 10) {
            EXPECT_EQ(marker_fall[0], before);
            EXPECT_EQ(marker_fall_speed[0], 0.0f);
        }
        if (marker_fall[1] == 0.0f && free_fall_tics < 0) free_fall_tics = k + 1;
    }
    EXPECT_EQ(free_fall_tics, 32) << "the bar nobody touched";
    // 10 tics of fall, the one held, then from rest 30 more for the 0.89 left.
    EXPECT_EQ(k, 41);
    EXPECT_EQ(marker_fall[0], 0.0f);
    EXPECT_NEAR(bar->rotation[1][1], 1.0f, 1e-5f);
    EXPECT_NEAR(bar->rotation[1][2], 0.0f, 1e-5f);
    // Once the window after the drop is over the bars are left alone.
    race_state.current_tic = drop + 10 * 128 + 1;
    marker_fall[1] = 0.75f;
    update_start_gate();
    EXPECT_EQ(marker_fall[1], 0.75f);
}

// A bike pressed against its bar through the drop touches it every tic; the
// bar waits a quarter second for it and then falls all the same, from rest.
TEST_F(race_world_test, a_bar_pressed_on_through_the_drop_is_held_only_a_moment) {
    reset_race(line_up, 0, 0, 0, 2, 0);
    ASSERT_EQ(race_state.grid_count, 2);
    statue* bar = (statue*)get_vector_item(&track.statues, race_state.start_gate_objects[0]);
    const int drop = 200;
    race_state.race_start_tic = drop;
    int k = 0, standing_tics = -1;
    for (race_state.current_tic = drop - 64; marker_fall[0] > 0.0f && k < 200; race_state.current_tic++) {
        bar->last_contact_tic = race_state.current_tic;
        update_start_gate();
        if (race_state.current_tic < drop) continue;
        k++;
        if (marker_fall[0] < GATE_BAR_STANDING && standing_tics < 0) standing_tics = k - 1;
    }
    EXPECT_EQ(standing_tics, 32);
    EXPECT_EQ(k, 64) << "then down in the 32 tics of a free fall";
    EXPECT_EQ(marker_fall[0], 0.0f);
    EXPECT_NEAR(bar->rotation[1][2], 0.0f, 1e-5f);
}

TEST_F(race_world_test, a_false_start_online_holds_the_bike_until_15_seconds_after_the_drop) {
    line_up[0] = LINE_UP_PLAYER;
    reset_race(line_up, 0, 0, 0, 2, 0);
    rider_slot* slot = rider_slots[0];
    ASSERT_NE(slot, nullptr);
    const int start = race_state.race_start_tic;
    for (int tic : {0, start - 300, start}) {
        SCOPED_TRACE(tic);
        race_state.current_tic = tic;
        false_start_hold = 0;
        clear_message_ring();
        apply_false_start_rule(slot);
        EXPECT_EQ(false_start_hold, 0) << "standing still";
        EXPECT_EQ(slot->sit_dab, 1.0f);
        move_bike(slot, 2.0f, 0.0f, 2.2f);   // 2.97 ft: still in the box
        apply_false_start_rule(slot);
        EXPECT_EQ(false_start_hold, 0);
        move_bike(slot, 0.2f, 0.0f, 0.0f);   // 3.11 ft
        apply_false_start_rule(slot);
        EXPECT_EQ(tic + false_start_hold, start + 15 * 128);
        EXPECT_EQ(count_logged_lines("15 second false start penalty"), 1);
        set_rider_throttle(slot, 1.0f);
        set_rider_clutch(slot, 1.0f);
        apply_false_start_rule(slot);
        EXPECT_EQ(tic + 1 + false_start_hold, start + 15 * 128) << "one tic of the hold used";
        EXPECT_EQ(slot->throttle, 0.0f);
        EXPECT_EQ(slot->clutch, 0.0f);
        EXPECT_EQ(slot->front_brake, 1.0f);
        EXPECT_EQ(slot->rear_brake, 1.0f);
        move_bike(slot, -2.2f, 0.0f, -2.2f);
    }
    // After the drop moving is racing.
    race_state.current_tic = start + 1;
    false_start_hold = 0;
    move_bike(slot, 5.0f, 0.0f, 0.0f);
    apply_false_start_rule(slot);
    EXPECT_EQ(false_start_hold, 0);
}

TEST_F(race_world_test, telemetry_clears_the_rate_rings_on_first_use_and_wraps) {
    line_up[0] = LINE_UP_PLAYER;
    reset_race(line_up, 0, 0, 0, 2, 0);
    for (int ring = 0; ring < TELEMETRY_RINGS; ring++) telemetry[ring][5] = 9.0f;
    suspension_graph_on = 1;
    telemetry_index = TELEMETRY_LENGTH;
    step_world();
    EXPECT_EQ(telemetry_index, 1);
    EXPECT_EQ(telemetry[FORK_TRAVEL_RING][5], 9.0f);
    EXPECT_EQ(telemetry[SHOCK_TRAVEL_RING][5], 9.0f);
    for (int ring : {FORK_SPEED_RING, FORK_DAMPING_RING, SHOCK_SPEED_RING, SHOCK_DAMPING_RING})
        EXPECT_EQ(telemetry[ring][5], 0.0f) << ring;
    telemetry_index = TELEMETRY_LENGTH - 1;
    step_world();
    EXPECT_EQ(telemetry_index, 0);
    suspension_graph_on = 0;
    step_world();
    EXPECT_EQ(telemetry_index, 0);
    telemetry_index = TELEMETRY_LENGTH;
}

TEST_F(race_world_test, a_track_that_fails_to_load_leaves_a_race_without_riders) {
    line_up[0] = LINE_UP_PLAYER;
    reset_race(line_up, 0, 0, 0, 2, 0);
    ASSERT_NE(rider_slots[0], nullptr);
    chosen_track_folder = "missing";
    reset_race(line_up, 0, 0, 0, 2, 0);
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) ASSERT_EQ(rider_slots[n], nullptr);
    EXPECT_EQ(track.track_folder, nullptr);
    // The next reset with a good folder builds the race again.
    chosen_track_folder = "t";
    reset_race(line_up, 0, 0, 0, 2, 0);
    EXPECT_NE(rider_slots[0], nullptr);
}

TEST(race_reset, the_roster_order_is_one_cycle_through_every_entry) {
    for (unsigned seed : {0u, 1u, 38400u}) {
        SCOPED_TRACE(seed);
        int order[ROSTER_SIZE];
        shuffle_roster_order(order, seed);
        int steps = 0, at = 0;
        do {
            at = order[at];
            steps++;
        } while (at != 0 && steps <= ROSTER_SIZE);
        EXPECT_EQ(steps, ROSTER_SIZE);
        int again[ROSTER_SIZE];
        shuffle_roster_order(again, seed);
        EXPECT_EQ(memcmp(order, again, sizeof order), 0);
    }
}

TEST(race_reset, older_bike_names_ride_their_renamed_models) {
    struct alias_case {
        const char* name;
        const char* ridden;
    };
    const alias_case CASES[] = {
        {"crf250", "crf250(2008)"}, {"kx250f", "kx250f(2008)"}, {"rmz250", "rmz250(2008)"},
        {"yz250f", "yz250f(2008)"}, {"yz250", "yz250"},         {"crf250(2008)", "crf250(2008)"},
    };
    for (const alias_case& c : CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(map_bike_alias(c.name), c.ridden);
    }
}

}  // namespace

namespace {

// The player (and a ghost) through gates 0..gates-1, one gate every 100
// tics from tic 1000; lap_tics stretches the measured lap's last gate.
void ride_gates(rider_slot* rider, int gates, int lap_tics) {
    for (int g = 0; g < gates; g++) set_rider_gate_tic(rider, g, 1000 + 100 * g);
    if (gates >= 8) set_rider_gate_tic(rider, 7, 1000 + 100 * 3 + lap_tics);
    rider->gates_passed = gates;
}

TEST_F(race_world_test, a_time_trial_lap_keeps_its_times_and_may_become_the_fast_lap) {
    struct lap_case {
        const char* name;
        bool fast_lap_file;
        int ghost_gates;    // -1: no ghost
        int lap_tics;       // 0: the lap's last gate has no tic
        bool copied;
        int best;
    };
    const lap_case CASES[] = {
        // The ghost's own lap of 800 tics counts for the best when it has one.
        {"no fast lap yet: whatever the time", false, 12, 0, true, 800},
        {"no ghost to beat", true, -1, 900, true, 900},
        {"ahead of the ghost, who has no lap yet", true, 6, 900, true, 900},
        {"behind the ghost", true, 9, 900, false, 800},
    };
    for (const lap_case& c : CASES) {
        SCOPED_TRACE(c.name);
        reset_race(nullptr, 0, 0, 0, 0, 0);
        ASSERT_NE(rider_slots[0], nullptr);
        put("t/lastlap.kvdemo", "the lap just ridden");
        if (c.fast_lap_file)
            put("t/fastlap.kvdemo", "an older lap");
        else
            remove((folder + "fastlap.kvdemo").c_str());
        if (c.ghost_gates >= 0) {
            rider_slots[1] = setup_rider_slot("cr125", 1, 0, "", nullptr, nullptr, nullptr, nullptr);
            ASSERT_NE(rider_slots[1], nullptr);
            ride_gates(rider_slots[1], c.ghost_gates, 800);
        }
        rider_slot* player = rider_slots[0];
        ride_gates(player, 7, 0);
        const int laps_before = get_rider_laps(player);
        const int ghost_laps = rider_slots[1] ? get_rider_laps(rider_slots[1]) - 1 : -1;   // the ghost's lap ends too
        ride_gates(player, 8, c.lap_tics);
        if (c.lap_tics == 0) set_rider_gate_tic(player, 7, NOT_RECORDED);
        best_lap_tics = 0;
        run_time_trial_laps(laps_before, ghost_laps);

        EXPECT_EQ(last_lap_tics, c.lap_tics);
        EXPECT_EQ(best_lap_tics, c.best);
        EXPECT_EQ(read_whole_file(folder + "fastlap.kvdemo") == "the lap just ridden", c.copied);
        for (int n = 1; n < RIDER_SLOT_COUNT; n++) ASSERT_EQ(rider_slots[n], nullptr);
        EXPECT_EQ(get_gates_passed(player), 3) << "back to the end of the first lap but one";
    }
}

TEST_F(race_world_test, a_lap_not_ended_changes_nothing) {
    reset_race(nullptr, 0, 0, 0, 0, 0);
    rider_slot* player = rider_slots[0];
    ASSERT_NE(player, nullptr);
    put("t/lastlap.kvdemo", "the lap just ridden");
    ride_gates(player, 6, 0);
    run_time_trial_laps(get_rider_laps(player), -1);
    EXPECT_EQ(get_gates_passed(player), 6);
    EXPECT_EQ(read_whole_file(folder + "fastlap.kvdemo"), "");
}

}  // namespace

namespace {

TEST_F(race_world_test, a_played_demo_chooses_the_track_and_fills_the_empty_slots) {
    // Two recorded riders on track "t"; the menus chose another track.
    put("demos/two.kvdemo",
        "KV06 2 0 4 1750\nt\n"
        "crf250||||\n7\nFirst\n\n"
        "cr125||||\n12\nSecond\n\n");
    demo_file_name = "@demos/two.kvdemo";
    chosen_track_folder = "elsewhere";
    line_up[1] = LINE_UP_PLAYER;
    reset_race(line_up, 1, 0, 0, 2, 0);
    demo_file_name = nullptr;
    EXPECT_STREQ(track.track_folder, "t");
    EXPECT_EQ(race_state.race_start_tic, 1750);
    EXPECT_EQ(race_state.laps, 4);
    EXPECT_EQ(viewed_slot, 1);
    // Slot 1 is the player's; the demo's riders take slots 0 and 2.
    ASSERT_NE(rider_slots[0], nullptr);
    ASSERT_NE(rider_slots[2], nullptr);
    EXPECT_EQ(rider_slots[3], nullptr);
    EXPECT_EQ(rider_slot_kinds[0], HISTORY_RIDER);
    EXPECT_EQ(rider_slot_kinds[1], LOCAL_RIDER);
    EXPECT_EQ(playback_slot_map[0], 0);
    EXPECT_EQ(playback_slot_map[1], 2);
    EXPECT_STREQ(get_slot_bike_model(rider_slots[0])->name, "crf250(2008)");
    EXPECT_STREQ(rider_slots[2]->number_text, "12");
    EXPECT_STREQ(rider_names[2], "Second");
    EXPECT_EQ(is_bike_present(rider_slots[0]), 0) << "posed from the demo's states";
    close_demo_playback();
}

TEST_F(race_world_test, a_demo_that_does_not_open_leaves_the_chosen_track) {
    demo_file_name = "@demos/missing.kvdemo";
    line_up[0] = LINE_UP_PLAYER;
    reset_race(line_up, 1, 0, 0, 2, 0);
    demo_file_name = nullptr;
    EXPECT_STREQ(track.track_folder, "t");
    EXPECT_EQ(playback_count, 0);
    ASSERT_NE(rider_slots[0], nullptr);
    EXPECT_EQ(rider_slots[1], nullptr);
}

}  // namespace

namespace {

int personality_index(const char* name) {
    for (int i = 0; i < PERSONALITY_COUNT; i++)
        if (!strcmp(personality_table[i].name, name)) return i;
    return -1;
}

TEST_F(race_world_test, robots_ride_roster_entries_by_their_codes) {
    // Nobody at all: one robot laps behind the menus, and the view, left
    // on an empty slot, goes to the first ranked rider.
    viewed_slot = 7;
    reset_race(line_up, 0, 0, 0, 2, 0);
    ASSERT_NE(rider_slots[0], nullptr);
    EXPECT_EQ(rider_slot_kinds[0], ROBOT_RIDER);
    EXPECT_STREQ(rider_names[0], "Roborider");
    EXPECT_EQ(viewed_slot, 0);
    EXPECT_EQ(line_up[0], LINE_UP_EMPTY) << "the caller's line-up is left alone";

    line_up[0] = LINE_UP_SERIES_ROBOT + 42;
    line_up[1] = LINE_UP_ROBOT_125;
    line_up[2] = LINE_UP_ROBOT_250;
    reset_race(line_up, 0, 0, 0, 2, 0);
    for (int n = 0; n < 3; n++) {
        ASSERT_NE(rider_slots[n], nullptr) << n;
        EXPECT_EQ(rider_slot_kinds[n], ROBOT_RIDER);
        EXPECT_TRUE(is_robot(rider_slots[n]));
    }
    EXPECT_STREQ(rider_slots[0]->number_text, "42");
    EXPECT_NE(strstr(get_slot_bike_model(rider_slots[1])->name, "125"), nullptr);
    EXPECT_NE(strstr(get_slot_bike_model(rider_slots[2])->name, "250"), nullptr);
}

TEST_F(race_world_test, a_series_number_not_in_the_roster_takes_the_next_entry) {
    // The same clock before each reset shuffles the roster alike.
    std::string ridden[2];
    const int codes[2] = {LINE_UP_ROBOT, LINE_UP_SERIES_ROBOT + 5};
    for (int i = 0; i < 2; i++) {
        line_up[3] = codes[i];
        race_state.current_tic = 1234;
        reset_race(line_up, 0, 0, 0, 2, 0);
        ASSERT_NE(rider_slots[3], nullptr);
        ridden[i] = std::string(rider_slots[3]->number_text) + " " + get_slot_bike_model(rider_slots[3])->name;
    }
    EXPECT_EQ(ridden[0], ridden[1]);
}

TEST_F(race_world_test, practice_makes_every_robot_the_tester) {
    line_up[0] = LINE_UP_ROBOT;
    line_up[1] = LINE_UP_ROBOT;
    options.practice = 1;
    reset_race(line_up, 0, 0, 0, 2, 0);
    options.practice = 0;
    ASSERT_GE(personality_index("tester"), 1);
    for (int n = 0; n < 2; n++) {
        ASSERT_NE(rider_slots[n], nullptr);
        EXPECT_EQ(get_robot_word(rider_slots[n], PERSONALITY_WORD), personality_index("tester"));
    }
    EXPECT_STRNE(rider_slots[0]->number_text, rider_slots[1]->number_text) << "two entries of the roster";
}

}  // namespace

namespace {

TEST_F(race_world_test, a_rider_shown_from_states_stands_where_its_state_says) {
    line_up[0] = LINE_UP_PLAYER;
    reset_race(line_up, 0, 0, 0, 2, 0);
    rider_slot* player = rider_slots[0];
    ASSERT_NE(player, nullptr);
    rider_slot* shown = setup_rider_slot("cr125", 2, 0, "", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(shown, nullptr);
    rider_slots[2] = shown;
    rider_slot_kinds[2] = HISTORY_RIDER;
    deactivate_bike(shown);

    // One state, 20 ft to the player's right and ahead of the clock: the
    // rider is posed from it alone.
    move_bike(player, 20.0f, 0.0f, 0.0f);
    packed_rider_state state;
    pack_rider_state(player, &state);
    const float x = frame_coordinate(0, 0), z = frame_coordinate(0, 2);
    move_bike(player, -20.0f, 0.0f, 0.0f);
    add_state_to_history(2, &state, 40);
    step_world();
    EXPECT_NEAR(frame_coordinate(2, 0), x, 0.05f);
    EXPECT_NEAR(frame_coordinate(2, 2), z, 0.05f);
    // A slot with nothing stored is left where it is.
    rider_slot* empty = setup_rider_slot("cr125", 3, 0, "", nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(empty, nullptr);
    rider_slots[3] = empty;
    rider_slot_kinds[3] = HISTORY_RIDER;
    deactivate_bike(empty);
    move_bike(empty, 3.0f, 0.0f, 3.0f);
    const float ex = frame_coordinate(3, 0);
    step_world();
    EXPECT_EQ(frame_coordinate(3, 0), ex);
}

}  // namespace

namespace {

TEST_F(race_world_test, online_the_ranking_is_refreshed_every_512_tics) {
    line_up[0] = LINE_UP_PLAYER;
    reset_race(line_up, 0, 0, 0, 2, 0);
    ASSERT_EQ(running_count, 1);
    server_socket = 1000;   // online as far as the world tic can tell; nothing is sent
    struct tic_case {
        int before;
        bool ranked;
    };
    const tic_case CASES[] = {{509, false}, {510, true}, {511, false}, {1022, true}, {1534, true}};
    for (const tic_case& c : CASES) {
        SCOPED_TRACE(c.before);
        race_state.current_tic = c.before;
        running_count = 0;
        race_over = 0;   // a ranking that ends the race would stop the next one
        step_world();
        EXPECT_EQ(running_count, c.ranked ? 1 : 0);
    }
    server_socket = -1;
}

}  // namespace
