// The view modes: how a frame settles the view, Tab and the digit keys,
// what the controls do to the cameras of views 3 and 4 while someone else
// is watched, and the Previous and Next Bike keys.
#include "app/view_modes.h"

#include <gtest/gtest.h>
#include <math.h>

#include "app/settings.h"
#include "app/shell.h"
#include "core/memory.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "editor/editor.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/server_race.h"
#include "render/camera_view_frames.h"
#include "render/view_cameras.h"
#include "sim/bike_collision.h"
#include "sim/bike_placement.h"
#include "sim/physics_world.h"
#include "sim/rider_slot.h"
#include "tests/support/physics_world_fixture.h"
#include "tests/support/sample_race.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/test_support.h"
#include "track/terrain.h"
#include "track/track.h"

#include <ode/ode.h>

namespace {

const float PI = 3.14159265f;
// One slot for each way a bike can be driven: by the local player, by a robot and from the
// history.
const int OWN = 0, OTHER = 1, THIRD = 2;

// Every test starts from the own rider's eyes, with three bikes on a small terrain, no track
// cameras and an empty running order. Nearly all of this is global state, so whatever a test
// changes beyond its own locals has to be put back here or it leaks into the next test.
struct view_modes : ::testing::Test {
    void SetUp() override {
        reset_settings();
        reset_view_cameras();
        open_test_physics_world("view-modes");
        build_test_terrain(3, 4.0f, nullptr);
        for (int n : {OWN, OTHER, THIRD}) ASSERT_NE(setup_test_rider_slot(n), nullptr);
        // As a race reset leaves them: every slot driven from the history
        // unless someone rides it.
        for (int& kind : rider_slot_kinds) kind = HISTORY_RIDER;
        rider_slot_kinds[OWN] = LOCAL_RIDER;
        rider_slot_kinds[OTHER] = ROBOT_RIDER;
        rider_slot_kinds[THIRD] = HISTORY_RIDER;
        // A folder name that is not null is what counts as a loaded track; the settling cases set
        // it to null to get the title view.
        track.track_folder = "viewtrack";
        viewed_slot = OWN;
        shell.view_mode = RIDER_VIEW;
        shell.paused = 0;
        // -1 means no server connection. Together with own_race_slot at NO_SLOT it is the offline
        // state the tests start from.
        server_socket = -1;
        own_race_slot = NO_SLOT;
        // Starts at z 0 with a field of view of 90, so the flying test can tell both movement
        // along z and a changed field of view from these values.
        free_camera = {0, 10, 0, {0, 0, 0, 0}, 90, 0};
        // Must exist before add_track_cameras appends to it; TearDown frees it.
        ASSERT_TRUE(create_vector(&track.track_cameras, sizeof(track_camera)));
        for (int g = 0; g < GATE_CAMERAS; g++) track.gate_cameras[g] = NO_CAMERA;
        running_count = 0;
    }
    void TearDown() override {
        free_vector(&track.track_cameras);
        track.first_lap_length = track.normal_lap_length = 0;
        track.track_folder = nullptr;
        close_test_physics_world();
        free_test_terrain();
        for (int& kind : rider_slot_kinds) kind = 0;
        viewed_slot = NO_SLOT;
        running_count = 0;
        reset_settings();
        reset_view_cameras();
    }
    // The frame's start: the view settled, the local-view flag worked out.
    void settle(void) {
        // The order matters: settling may replace the view, and the local flag depends on the view
        // that results. The own rider in spy mode is local in the chase view but not in the
        // trackside view.
        settle_view_mode();
        shell.local_view = is_local_view();
    }
    // Camera i stands at x = 10 * i, 5 up and at z 0, looking with yaw and pitch 0, so camera 1 is
    // at (10, 5, 0). The aiming test computes its angles from this.
    void add_track_cameras(int count) {
        for (int i = 0; i < count; i++) {
            track_camera c = {10.0f * i, 5, 0, {0, 0, 0, 0}, 60, 0};
            ASSERT_TRUE(append_vector(&track.track_cameras, &c));
        }
    }
    // Everything not named stays 0, so a test moves one control at a time: controls(0, 0, 1) is
    // the front brake alone.
    control_input controls(float steer = 0, float throttle = 0, float brake = 0, float shift = 0, float dab = 0) {
        control_input c = {};
        c.values[STEER_VALUE] = steer;
        c.values[THROTTLE_VALUE] = throttle;
        c.values[FRONT_BRAKE_VALUE] = brake;
        c.values[SHIFT_VALUE] = shift;
        c.values[SIT_DAB_VALUE] = dab;
        return c;
    }
};

}   // namespace

TEST_F(view_modes, tab_steps_through_the_views_the_rider_may_have) {
    struct tab_case {
        const char* name;
        int viewed, spy;
        // For the own rider without spy mode, Tab from the chase view does reach the trackside
        // view, but settling turns it back to his eyes before it is compared. That is why his list
        // alternates between two views while the others go round three.
        int views[5];   // the view after each press, settled
    };
    const tab_case cases[] = {
        {"own rider: the trackside view settles back to his eyes", OWN, 0,
         {CHASE_VIEW, RIDER_VIEW, CHASE_VIEW, RIDER_VIEW, CHASE_VIEW}},
        {"own rider in spy mode: the trackside view stays", OWN, 1,
         {CHASE_VIEW, CAMERA_VIEW, RIDER_VIEW, CHASE_VIEW, CAMERA_VIEW}},
        {"watching a robot", OTHER, 0, {CHASE_VIEW, CAMERA_VIEW, RIDER_VIEW, CHASE_VIEW, CAMERA_VIEW}},
    };
    for (const tab_case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.spy = c.spy;
        viewed_slot = c.viewed;
        // The view left by the case before would shift the whole sequence, so each case starts
        // from the rider's eyes again.
        shell.view_mode = RIDER_VIEW;
        settle();
        for (int press = 0; press < 5; press++) {
            change_view_by_tab();
            settle();
            EXPECT_EQ(shell.view_mode, c.views[press]) << "after press " << press + 1;
        }
    }
}

TEST_F(view_modes, settling_follows_the_track_and_the_viewed_rider) {
    struct settle_case {
        const char* name;
        int view, viewed, loaded, spy;
        int expect, local;
    };
    // Slot 40 was never set up by the fixture, so it must act like NO_SLOT although it is a slot
    // number. The bare 1 is a view number the own rider may not have, and settles to his eyes.
    const settle_case cases[] = {
        {"a loaded track leaves the title", TITLE_VIEW, OTHER, 1, 0, RIDER_VIEW, 0},
        {"nobody to follow: the trackside cameras", RIDER_VIEW, NO_SLOT, 1, 0, CAMERA_VIEW, 0},
        {"an empty slot: the trackside cameras", CHASE_VIEW, 40, 1, 0, CAMERA_VIEW, 0},
        {"no track: the title", CHASE_VIEW, OTHER, 0, 0, TITLE_VIEW, 0},
        {"own rider in the chase view", CHASE_VIEW, OWN, 1, 0, CHASE_VIEW, 1},
        {"own rider in a view that is not his", 1, OWN, 1, 0, RIDER_VIEW, 1},
        {"own rider spied on from the trackside", CAMERA_VIEW, OWN, 1, 1, CAMERA_VIEW, 0},
        {"spy mode does not make the chase view a spy's", CHASE_VIEW, OWN, 1, 1, CHASE_VIEW, 1},
        {"a robot in the trackside view", CAMERA_VIEW, OTHER, 1, 0, CAMERA_VIEW, 0},
    };
    for (const settle_case& c : cases) {
        SCOPED_TRACE(c.name);
        shell.view_mode = c.view;
        viewed_slot = c.viewed;
        track.track_folder = c.loaded ? "viewtrack" : nullptr;
        settings.spy = c.spy;
        settle();
        EXPECT_EQ(shell.view_mode, c.expect);
        EXPECT_EQ(shell.local_view, c.local);
    }
}

TEST_F(view_modes, digits_choose_the_trackside_camera) {
    add_track_cameras(3);
    struct digit_case {
        int digit, expect;
    };
    // Digits count from one and cameras from zero, so digit 3 picks camera 2. Digit 0 comes right
    // after a valid choice: had it merely been ignored, camera 1 would still be chosen. With three
    // cameras, 4 and 9 name none and also give the free camera.
    const digit_case cases[] = {{1, 0}, {3, 2}, {2, 1}, {0, NO_CAMERA}, {4, NO_CAMERA}, {9, NO_CAMERA}};
    for (const digit_case& c : cases) {
        SCOPED_TRACE(c.digit);
        choose_track_camera(c.digit);
        EXPECT_EQ(chosen_track_camera, c.expect);
    }
}

TEST_F(view_modes, the_orbit_answers_the_controls_while_someone_else_is_watched) {
    viewed_slot = OTHER;
    shell.view_mode = CHASE_VIEW;
    settle();
    ASSERT_EQ(shell.local_view, 0);
    const control_input steer = controls(1);
    // Full steer turns the orbit by 1/1024 of a circle per tic, so 256 tics, two seconds at 128 a
    // second, give a quarter turn of about 1.571.
    for (int t = 0; t < 256; t++) apply_camera_controls(&steer);
    EXPECT_NEAR(view_cameras.orbit_angle, 2 * PI * 256 / 1024, 1e-4f) << "a quarter turn in 256 tics";
    // With the 256 before, these make 1024 tics, a full circle. Without wrapping the angle would
    // stand near 6.28, well outside the half turn allowed either way.
    for (int t = 0; t < 768; t++) apply_camera_controls(&steer);
    EXPECT_LE(fabsf(view_cameras.orbit_angle), PI + 1e-5f) << "wrapped";

    const control_input nearer = controls(0, 1);
    // Full throttle brings the camera in by 1/64 foot per tic, so 64 tics take one foot off.
    for (int t = 0; t < 64; t++) apply_camera_controls(&nearer);
    EXPECT_NEAR(view_cameras.orbit_distance, 9.0f, 1e-4f);
    // At that rate 2000 tics would cover more than 31 feet, far past the 9 that are left, so only
    // the lower limit can stop the distance at 0.25.
    for (int t = 0; t < 2000; t++) apply_camera_controls(&nearer);
    EXPECT_EQ(view_cameras.orbit_distance, 0.25f) << "never nearer";
    const control_input farther = controls(0, 0, 1);
    // Backing off starts at the limit itself: 0.25 plus one foot is 1.25. The tics spent pushing
    // against the limit must not have been saved up, or the camera would not move yet.
    for (int t = 0; t < 64; t++) apply_camera_controls(&farther);
    EXPECT_NEAR(view_cameras.orbit_distance, 1.25f, 1e-4f);

    const control_input up = controls(0, 0, 0, 1);
    for (int t = 0; t < 128; t++) apply_camera_controls(&up);
    EXPECT_NEAR(view_cameras.orbit_height, 6.0f, 1e-4f) << "a foot a second";
}

TEST_F(view_modes, sit_dab_switches_the_automatic_camera_on_its_rising_edge) {
    viewed_slot = OTHER;
    shell.view_mode = CAMERA_VIEW;
    settle();
    // The switch point lies between 0.4 and 0.6. Tic 1 rises past it and turns the camera on, tics
    // 2 and 3 only hold, 0.4 at tic 5 is too weak to count, and 0.6 at tic 6 turns it off again,
    // with tic 7 holding.
    const float presses[] = {0, 1, 1, 1, 0, 0.4f, 0.6f, 0.6f, 0};
    const int expected[] = {0, 1, 1, 1, 1, 1, 0, 0, 0};
    for (int i = 0; i < 9; i++) {
        const control_input c = controls(0, 0, 0, 0, presses[i]);
        apply_camera_controls(&c);
        EXPECT_EQ(view_cameras.automatic_camera, expected[i]) << "tic " << i;
    }
}

TEST_F(view_modes, the_automatic_camera_cuts_to_the_camera_of_each_gate) {
    add_track_cameras(3);
    // A first lap of gates 0, 1, 2 and a normal lap of 1, 2 (gate 2 passed
    // without ending a section). Gate 0 shows camera 0, 1 camera 1, 2 camera 2.
    track.first_lap_length = 3;
    // lap_gates holds the first lap and then one normal lap, 3 + 2 entries, and the normal part
    // repeats for every later lap.
    track.normal_lap_length = 2;
    // NO_SECTION_END is added onto the gate number, so it has to be taken off again before the
    // gate's camera is looked up.
    const int laps[] = {0, 1, 2 + NO_SECTION_END, 1, 2 + NO_SECTION_END};
    for (int i = 0; i < 5; i++) track.lap_gates[i] = laps[i];
    for (int g = 0; g < 3; g++) track.gate_cameras[g] = g;
    struct place_case {
        int gates, camera;
    };
    // Past the first lap the entry is 3 + (gates - 3) % 2. Five gates give entry 3, gate 1, camera
    // 1; eight give entry 4, gate 2, camera 2.
    const place_case places[] = {{0, 0}, {2, 2}, {3, 1}, {4, 2}, {5, 1}, {8, 2}};
    for (const place_case& p : places) EXPECT_EQ(get_gate_camera_for(p.gates), p.camera) << p.gates << " gates";

    viewed_slot = OTHER;
    shell.view_mode = CAMERA_VIEW;
    settle();
    view_cameras.automatic_camera = 1;
    // Straight ahead of camera 1 at (10, 5, 0): 30 away along z and 5 below it. The yaw to it is
    // therefore 0 and the pitch atan2(-5, 30), about -0.165.
    dBodySetPosition(rider_slots[OTHER]->bodies[FRAME_BODY], 10, 0, 30);
    const control_input none = controls();

    // Until a trackside camera is chosen the free camera stays the choice.
    rider_slots[OTHER]->gates_passed = 1;
    apply_camera_controls(&none);
    EXPECT_EQ(chosen_track_camera, NO_CAMERA);

    // Starting from another trackside camera, a single call must both switch to camera 1 and aim
    // it, with no gradual turn.
    chosen_track_camera = 0;
    apply_camera_controls(&none);
    EXPECT_EQ(chosen_track_camera, 1) << "the camera of the gate ahead";
    const track_camera* one = (const track_camera*)get_vector_item(&track.track_cameras, 1);
    EXPECT_NEAR(one->orientation[LOOK_YAW], atan2f(10 - 10, 30 - 0), 1e-5f) << "cut straight onto the bike";
    EXPECT_NEAR(one->orientation[LOOK_PITCH], atan2f(-5, 30), 1e-5f);

    // A gate without a camera keeps the one in use.
    track.gate_cameras[2] = NO_CAMERA;
    // Two gates passed puts gate 2 ahead, which has just lost its camera, so camera 1 stays.
    rider_slots[OTHER]->gates_passed = 2;
    apply_camera_controls(&none);
    EXPECT_EQ(chosen_track_camera, 1);
}

TEST_F(view_modes, by_hand_the_chosen_camera_turns_and_the_free_camera_flies) {
    add_track_cameras(2);
    viewed_slot = OTHER;
    shell.view_mode = CAMERA_VIEW;
    settle();
    chosen_track_camera = 1;
    settings.fov.value = 75;
    // Steer and throttle are held together so that one run shows where each goes: steer turns the
    // chosen trackside camera, throttle moves the free one.
    const control_input c = controls(1, 1);
    for (int t = 0; t < 128; t++) apply_camera_controls(&c);
    const track_camera* chosen = (const track_camera*)get_vector_item(&track.track_cameras, 1);
    EXPECT_GT(chosen->orientation[LOOK_YAW], 0.2f) << "steer turned the chosen camera";
    // Exact comparison: the free camera's yaw must not have been touched at all.
    EXPECT_EQ(free_camera.orientation[LOOK_YAW], 0.0f) << "and not the free camera";
    EXPECT_GT(free_camera.z, 5.0f) << "but the free camera flew";
    EXPECT_EQ(free_camera.field_of_view, 75.0f);
}

TEST_F(view_modes, previous_and_next_bike_walk_the_running_order) {
    // The order is OTHER, OWN, THIRD, which differs from the slot numbers 1, 0, 2, so a walk by
    // slot number would fail the cases.
    running_count = 3;
    running_order[0].slot = OTHER;
    running_order[1].slot = OWN;
    running_order[2].slot = THIRD;
    struct walk_case {
        const char* name;
        int viewed, spy, online, step, expect;
    };
    const walk_case cases[] = {
        {"watching a robot: next", OTHER, 0, 0, 1, OWN},
        {"held at the end", THIRD, 0, 0, 1, THIRD},
        {"held at the start", OTHER, 0, 0, -1, OTHER},
        {"from nobody: from the end", NO_SLOT, 0, 0, -1, THIRD},
        {"the own rider stays viewed", OWN, 0, 0, 1, OWN},
        {"unless spying", OWN, 1, 0, 1, THIRD},
        {"or only watching a server race", OWN, 0, 1, -1, OTHER},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.name);
        viewed_slot = c.viewed;
        settings.spy = c.spy;
        // Any value other than -1 serves as a connection here. As own_race_slot is still NO_SLOT,
        // the own bike takes no part in that race and the view may leave it.
        server_socket = c.online ? 5 : -1;
        shell.view_mode = RIDER_VIEW;
        // Worked out directly and not through settle(), which would turn the view to the trackside
        // cameras in the case that starts from NO_SLOT.
        shell.local_view = is_local_view();
        move_viewed_rider(c.step);
        EXPECT_EQ(viewed_slot, c.expect);
    }
    server_socket = -1;
    // The old slots remain in running_order; only the count says that there is nobody to walk to.
    running_count = 0;
    viewed_slot = OWN;
    move_viewed_rider(1);
    EXPECT_EQ(viewed_slot, OWN) << "an empty order moves nothing";
}

namespace {

// The editor over a robot race on the sample track, started as --editor
// starts it when the track is loaded.
struct leaving_the_editor : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(prepare_sample_race_data(make_test_folder("leaving-editor").c_str()));
        // The race comes first, since the editor is started on the terrain that it loads.
        reset_sample_race(ROBOTS, 0, 0);
        for (int n = 0; n < ROBOTS; n++) ASSERT_NE(rider_slots[n], nullptr);
        options.editor = 1;
        start_editor(nullptr, terrain_ptr);
        reset_view_cameras();
        viewed_slot = 0;
        shell.view_mode = RIDER_VIEW;
    }
    void TearDown() override {
        // A test that stops early can leave the editor open. It is closed before the race under it
        // is taken down.
        if (is_editor_running()) stop_editor();
        options.editor = 0;
        stop_sample_race();
        shell.view_mode = RIDER_VIEW;
        viewed_slot = NO_SLOT;
    }
    static const int ROBOTS = 4;
    // Index 1 of an ODE position is y, the height.
    static float get_frame_height(int n) { return (float)dBodyGetPosition(rider_slots[n]->bodies[FRAME_BODY])[1]; }
    static int touches_ground(int n) {
        const int touched = collide_bike_with_terrain(rider_slots[n]);
        // The collision test leaves contact joints in the group. Emptying it at once keeps a mere
        // probe from acting on the bikes or piling up with the next probe.
        dJointGroupEmpty(contact_joint_group);
        return touched;
    }
};

}   // namespace

// Ground raised in the editor can bury the bikes standing on it: leaving
// the editor with Tab lifts each one until it touches the ground no more,
// by steps of a quarter foot, and shows the chase camera.
TEST_F(leaving_the_editor, lifts_every_buried_bike_clear_of_the_ground_and_shows_the_chase_camera) {
    settle_view_mode();
    change_view_by_tab();
    settle_view_mode();
    ASSERT_EQ(shell.view_mode, EDITOR_VIEW) << "--editor: from the rider's eyes to the map";

    // As if the ground had risen under them by these heights.
    const float buried[ROBOTS] = {0.0f, 1.0f, 3.0f, 8.0f};
    float resting[ROBOTS];
    for (int n = 0; n < ROBOTS; n++) {
        resting[n] = get_frame_height(n);
        // Lowering the bike has the same effect as raising the ground under it. Bike 0 is not
        // lowered and shows that a bike standing free is left about where it was.
        move_bike(rider_slots[n], 0, -buried[n], 0);
        if (buried[n] > 0) {
            ASSERT_TRUE(touches_ground(n)) << "bike " << n << " is buried";
        }
    }
    change_view_by_tab();
    settle_view_mode();
    EXPECT_EQ(shell.view_mode, CHASE_VIEW);
    for (int n = 0; n < ROBOTS; n++) {
        SCOPED_TRACE(testing::Message() << "buried " << buried[n] << " ft");
        // Back on top of the ground: within one lifting step of where it
        // stood before, and touching it no more a clearance step up.
        EXPECT_NEAR(get_frame_height(n), resting[n], 0.375f);
        // A bike may end up just grazing the surface, so it is raised an eighth of a foot before
        // the probe; one still buried deeper than that would touch.
        move_bike(rider_slots[n], 0, 0.125f, 0);
        EXPECT_FALSE(touches_ground(n));
    }
}
