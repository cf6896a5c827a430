/*
 * Checks how a slot's wheel contacts are found, kept for one tic and then used by the getters, the
 * roost and the tyre log. The fixture swaps the global search pointer for a fake that counts its
 * calls, so a test can tell a kept answer from a new search. Raising race_state.current_tic makes
 * a kept contact stale, and physics_contacts decides whether the ground is searched at all.
 * Terrain, options, log settings, particles and labels are globals, so each test starts from SetUp
 * and leaves them reset through TearDown.
 */
#include "sim/wheel_contact_cache.h"

#include <gtest/gtest.h>

#include <string.h>

#include "core/random.h"
#include "core/start_options.h"
#include "gfx/labels_3d.h"
#include "rider_slot_fixture.h"
#include "sim/roost.h"
#include "terrain_fixture.h"
#include "track/race_clock.h"
#include "track/terrain.h"

namespace {

int searches = 0;
bool on_ground = true;

// The ground right under the wheel's centre, 0.1 ft deep.
int fake_search(const terrain*, const wheel_contact* wheel, float point[3], float normal[3], float* depth) {
    // Counted before the on_ground test, so a miss costs a search too; that lets a test see that
    // an answer of "in the air" is kept like a hit.
    searches++;
    if (!on_ground) return 0;
    const dReal* c = dBodyGetPosition(wheel->body);
    point[0] = (float)c[0];
    point[1] = (float)c[1] - wheel->radius;
    point[2] = (float)c[2];
    normal[0] = 0;
    normal[1] = 1;
    normal[2] = 0;
    *depth = 0.1f;
    return 1;
}

int count_live_particles() {
    int n = 0;
    for (const particle* p = live_particles; p; p = p->next) n++;
    return n;
}

// Holds one slot with contact_tic-driven contacts on flat ground; a wheel radius of 1 ft puts the
// fake contact 1 ft below the wheel's centre, which keeps the expected cross products simple.
struct wheel_cache : ::testing::Test {
    rider_slot* slot = nullptr;
    wheel_contact_search saved_search = nullptr;
    void SetUp() override {
        build_test_terrain(2, 8, nullptr);
        const float offset[3] = {32, 0, 32};
        slot = build_test_rider_slot(0, "cr125", offset);
        ASSERT_NE(slot, nullptr);
        slot->front_contact.body = slot->bodies[FRONT_WHEEL_BODY];
        slot->rear_contact.body = slot->bodies[REAR_WHEEL_BODY];
        slot->front_contact.radius = slot->rear_contact.radius = 1.0f;
        // Zero makes the getters search for themselves, as for a replayed bike; the simulated
        // bike's test sets it to 1.
        slot->physics_contacts = 0;
        saved_search = wheel_contact_searcher;
        wheel_contact_searcher = fake_search;
        searches = 0;
        on_ground = true;
        race_state.current_tic = 7;
        reset_particles();
    }
    void TearDown() override {
        wheel_contact_searcher = saved_search;
        options.roost_frequency = 1000;
        // Reads through terrain_ptr, so it has to run before free_test_terrain.
        for (roost_type& t : terrain_ptr->tile_roost_types[0]) t = roost_type{};
        tyre_log_flags = 0;
        tyre_log_spacing = DEFAULT_TYRE_LOG_SPACING;
        clear_labels_3d();
        reset_particles();
        free_test_rider_slot(slot);
        free_test_terrain();
    }
};

TEST_F(wheel_cache, a_replayed_bike_searches_the_ground_once_per_tic) {
    dBodySetLinearVel(slot->bodies[REAR_WHEEL_BODY], 0, 0, -10);
    float out[3];
    EXPECT_FLOAT_EQ(get_bike_rear_contact_depth(slot), 0.1f);
    ASSERT_EQ(get_bike_rear_contact_slip(slot, out), 1);
    EXPECT_FLOAT_EQ(out[2], -10) << "the wheel body's velocity at the contact";
    EXPECT_EQ(get_bike_front_contact_position(slot, out), 1);
    // Three getters on two wheels cost two searches: the first call filled both contacts.
    EXPECT_EQ(searches, 2) << "one search per wheel in this tic";
    EXPECT_EQ(slot->contact_tic, 7);

    race_state.current_tic = 8;
    on_ground = false;
    // Only the front wheel is asked, yet the count goes from 2 to 4, because a new tic renews both
    // wheels together.
    EXPECT_EQ(get_bike_front_contact_depth(slot), 0);
    EXPECT_EQ(searches, 4);
    // Marker values: a getter that returns 0 must leave the caller's vector as it was, byte for
    // byte.
    const float untouched[3] = {-1, -2, -3};
    typedef int (*vector_getter)(rider_slot*, float*);
    const vector_getter getters[] = {get_bike_front_contact_position, get_bike_front_contact_slip,
                                     get_bike_front_contact_velocity,  get_bike_rear_contact_position,
                                     get_bike_rear_contact_slip,       get_bike_rear_contact_velocity};
    for (vector_getter get : getters) {
        memcpy(out, untouched, sizeof out);
        EXPECT_EQ(get(slot, out), 0);
        EXPECT_EQ(memcmp(out, untouched, sizeof out), 0);
    }
    EXPECT_EQ(searches, 4);
}

TEST_F(wheel_cache, the_quick_terrain_search_finds_a_replayed_wheel_on_the_ground) {
    // Puts the real search back for this test, since the fake takes no notice of the axle or the
    // tube radius set below.
    wheel_contact_searcher = saved_search;
    wheel_contact& rear = slot->rear_contact;
    rear.axle[0] = 1;
    rear.tube_radius = 0.3f;
    // Rear axle 1.2 ft above flat ground at 0: the tyre (1 + 0.3 ft) sinks 0.1 ft.
    dBodyID wheel = slot->bodies[REAR_WHEEL_BODY];
    // ODE returns a pointer to the body's own position, so c follows the moves below; only the
    // height changes, and c[0] and c[2] keep their values.
    const dReal* c = dBodyGetPosition(wheel);
    dBodySetPosition(wheel, c[0], 1.2, c[2]);
    EXPECT_NEAR(get_bike_rear_contact_depth(slot), 0.1f, 0.01f);
    float point[3];
    ASSERT_EQ(get_bike_rear_contact_position(slot, point), 1);
    EXPECT_NEAR(point[0], c[0], 0.01f) << "under the axle";
    EXPECT_NEAR(point[1], 0, 0.11f) << "at the ground, no deeper than the tyre sinks";
    EXPECT_NEAR(point[2], c[2], 0.01f);

    // Without a new tic the getter would still answer with the depth kept from the ground. At 3 ft
    // the axle is well above the tyre's reach of 1.3 ft.
    race_state.current_tic++;
    dBodySetPosition(wheel, c[0], 3, c[2]);
    EXPECT_EQ(get_bike_rear_contact_depth(slot), 0) << "in the air";
}

TEST_F(wheel_cache, a_simulated_bike_keeps_what_the_physics_recorded) {
    slot->physics_contacts = 1;
    // Differs from the fake's 0.1, so the value returned shows that the record was left alone.
    slot->front_contact.depth = 0.3f;
    slot->front_contact.point[0] = 5;
    float out[3];
    EXPECT_FLOAT_EQ(get_bike_front_contact_depth(slot), 0.3f);
    ASSERT_EQ(get_bike_front_contact_position(slot, out), 1);
    EXPECT_EQ(out[0], 5);
    EXPECT_EQ(searches, 0);
}

TEST_F(wheel_cache, a_wheel_spinning_in_place_slides_at_its_spin_speed_but_its_patch_stands_still) {
    // 5 rad/s about the x axis with the contact 1 ft below the centre gives a slip of 5 ft/s; the
    // patch velocity leaves this spin out.
    dBodySetAngularVel(slot->bodies[FRONT_WHEEL_BODY], 5, 0, 0);
    float slip[3], patch[3];
    ASSERT_EQ(get_bike_front_contact_slip(slot, slip), 1);
    ASSERT_EQ(get_bike_front_contact_velocity(slot, patch), 1);
    EXPECT_NEAR(slip[2], -5, 1e-5f) << "(5, 0, 0) x (0, -1, 0)";
    for (float v : patch) EXPECT_NEAR(v, 0, 1e-5f);

    // Moving and turning about its steering axis: the patch keeps that part.
    dBodySetLinearVel(slot->bodies[FRONT_WHEEL_BODY], 0, 0, -3);
    dBodySetAngularVel(slot->bodies[FRONT_WHEEL_BODY], 5, 0, 2);
    // Called directly on the contact found above: the tic is the same, so the point stays while
    // the body's new velocities are read.
    compute_contact_patch_velocity(&slot->front_contact, patch);
    EXPECT_NEAR(patch[0], 2, 1e-5f) << "(0, 0, 2) x (0, -1, 0)";
    EXPECT_NEAR(patch[1], 0, 1e-5f);
    EXPECT_NEAR(patch[2], -3, 1e-5f);
}

TEST_F(wheel_cache, roost_frequency_sets_the_particles_per_wheel_and_type) {
    roost_type& splash = terrain_ptr->tile_roost_types[0][0];
    splash.kind = 2;
    splash.count = 100;
    splash.vscale = 1;
    // A fixed seed makes the random choice between 2 and 3 particles the same on each run.
    seed_random(5);
    struct frequency_case {
        int frequency, least, most;
    };
    // 1000 gives 10 particles per wheel; 250 is a quarter of that, 2.5, so a tic throws either 2
    // or 3.
    const frequency_case cases[] = {{1000, 10, 10}, {250, 2, 3}, {0, 0, 0}};
    for (const frequency_case& c : cases) {
        SCOPED_TRACE(c.frequency);
        options.roost_frequency = c.frequency;
        int seen[11] = {};
        for (int tic = 0; tic < 40; tic++) {
            // Each round is a different tic from the one before, also when a new case goes back
            // from 139 to 100, so the contacts are searched again.
            race_state.current_tic = 100 + tic;
            reset_particles();
            emit_wheel_roost(slot);
            int n = count_live_particles();
            ASSERT_EQ(n % 2, 0) << "both wheels throw alike";
            ASSERT_GE(n / 2, c.least);
            // Also guards the index below: most is at most 10, the last element of seen.
            ASSERT_LE(n / 2, c.most);
            seen[n / 2]++;
        }
        // Both ends of the range must turn up within 40 tics, so always rounding 2.5 the same way
        // would fail.
        EXPECT_GT(seen[c.least], 0);
        EXPECT_GT(seen[c.most], 0);
    }
    // Two wheels over 40 tics in each of the first two cases make 160; the third case adds none.
    EXPECT_EQ(searches, 2 * 80) << "a roost frequency of 0 leaves the contacts alone";

    on_ground = false;
    options.roost_frequency = 1000;
    // The contacts kept from tic 139 were on the ground, so a new tic is needed for on_ground to
    // take effect.
    race_state.current_tic = 500;
    reset_particles();
    emit_wheel_roost(slot);
    EXPECT_EQ(count_live_particles(), 0) << "wheels in the air throw nothing";
}

TEST_F(wheel_cache, the_tyre_log_leaves_a_label_every_spacing_along_the_way) {
    tyre_log_flags = TYRE_LOG_LABELS;
    dBodyID frame = slot->bodies[FRAME_BODY];
    // The frame goes from 10 to 49 ft in steps of 1 ft. At 20 ft it is exactly 10 ft from the
    // first label, which is not enough, so the second waits for 21; a fifth would need 54.
    for (int i = 0; i < 40; i++) {
        dBodySetPosition(frame, 10 + i, 2, 30);
        update_tyre_ruts(slot);
    }
    ASSERT_EQ(count_labels_3d(), 4) << "at 10, 21, 32 and 43 ft: more than 10 ft apart";
    EXPECT_FLOAT_EQ(get_label_3d(1)->x, 21);
    const char* text = get_label_3d(0)->text;
    // 13 is the length of the literal, so the speed after it is not compared.
    EXPECT_EQ(strncmp(text, "front:\nspeed=", 13), 0) << text;
    EXPECT_NE(strstr(text, "\nrear:\nspeed="), nullptr) << text;

    clear_labels_3d();
    tyre_log_flags = 0;
    update_tyre_ruts(slot);
    EXPECT_EQ(count_labels_3d(), 0);
}

}   // namespace
