/*
 * Drives the roost spawner and the particle pool with one wheel contact set up by hand, then reads
 * the result from the live_particles list. The fixture builds an ODE world, a terrain and a tile
 * map whose one marked tile selects roost type list 3. A test fills entries of that list, sets the
 * contact's slip or the body's motion, spawns, and counts or measures what came out. Terrain,
 * track, race clock and particle pool are globals shared between tests, so SetUp and TearDown put
 * back the parts used here. Tests that look at billboards must first create that vector and give
 * the pool's particles their indices.
 */
#include "sim/roost.h"

#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "core/random.h"
#include "sim/wheel_contact.h"
#include "terrain_fixture.h"
#include "track/race_clock.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

const float PI = 3.14159265358979f;
// The wheel's tile: x = 20 over 16 ft tiles is column 1 and z = 5 is row 0, so index 1 of the map.
const int ROOST_TILE = 1;

int count_live_particles() {
    int n = 0;
    for (const particle* p = live_particles; p; p = p->next) n++;
    return n;
}

// A wheel of radius 1 at (20, 1, 5), touching the ground below its centre,
// over tile 1 of a 4 x 4 tile map (16 ft tiles); every other tile is bare.
struct roost : ::testing::Test {
    dWorldID world = nullptr;
    wheel_contact contact{};
    // The terrain borrows this array while a test runs, so TearDown has to take the pointer back
    // before the fixture is destroyed.
    unsigned char tile_map[16] = {};
    void SetUp() override {
        dInitODE2(0);
        world = dWorldCreate();
        build_test_terrain(2, 8, nullptr);
        // The map's value 3 picks tile_roost_types[3], the list that type() edits. The tiles left
        // at 0 use list 0.
        tile_map[ROOST_TILE] = 3;
        terrain_ptr->tile_map = tile_map;
        contact.body = dBodyCreate(world);
        dBodySetPosition(contact.body, 20, 1, 5);
        contact.radius = 1;
        contact.point[0] = 20;
        contact.point[2] = 5;
        contact.normal[1] = 1;
        contact.depth = 0.05f;
        // The tic and the seed are fixed so that a run can be repeated; the side a splash particle
        // goes to is expected for tic 0.
        race_state.current_tic = 0;
        seed_random(11);
        reset_particles();
    }
    void TearDown() override {
        // The type lists belong to the terrain and not to the fixture, so a kind left set here
        // would still throw particles in a later test.
        for (roost_type& t : terrain_ptr->tile_roost_types[3]) t = roost_type{};
        terrain_ptr->tile_map = nullptr;
        reset_particles();
        free_test_terrain();
        dBodyDestroy(contact.body);
        dWorldDestroy(world);
        dCloseODE();
    }
    roost_type& type(int i) { return terrain_ptr->tile_roost_types[3][i]; }
    // Leaves the other fields of the entry alone, so a test may set colours and fades before or
    // after this call.
    void make_splash(int i, float count) {
        type(i).kind = 2;
        type(i).count = count;
        type(i).vscale = 1;
    }
    // The angle at the wheel's centre between the contact and a thrown particle.
    float angle_from_contact(const particle* p) {
        const dReal* c = dBodyGetPosition(contact.body);
        float a[3], b[3], ab = 0, aa = 0, bb = 0;
        for (int i = 0; i < 3; i++) {
            a[i] = contact.point[i] - (float)c[i];
            b[i] = p->position[i] - (float)c[i];
            ab += a[i] * b[i];
            aa += a[i] * a[i];
            bb += b[i] * b[i];
        }
        // Rounding can lift the cosine of two nearly equal arms just above 1, where acosf would
        // give NaN.
        return acosf(fminf(1.0f, ab / sqrtf(aa * bb)));
    }
};

TEST_F(roost, a_fractional_count_throws_one_more_with_the_chance_of_its_fraction) {
    make_splash(0, 2.25f);
    int threes = 0;
    for (int call = 0; call < 400; call++) {
        reset_particles();
        spawn_roost_particles(&contact, 10, PI);
        const int n = count_live_particles();
        ASSERT_TRUE(n == 2 || n == 3) << n;
        threes += n == 3;
    }
    // A chance of 0.25 over 400 calls gives about 100 threes. The bounds lie more than four
    // standard deviations (about 8.7) away on either side.
    EXPECT_GT(threes, 60);
    EXPECT_LT(threes, 140);
    for (int call = 0; call < 40; call++) {
        reset_particles();
        // With a limit of 2 the fraction of 2.25 has no room left, so the count must be exactly 2
        // in all 40 calls.
        spawn_roost_particles(&contact, 2, PI);
        ASSERT_EQ(count_live_particles(), 2) << "never more than the caller's limit";
    }
}

TEST_F(roost, the_tile_under_the_contact_decides_and_kind_zero_ends_its_list) {
    // Entry 1 is filled while entry 0 still has kind 0, so the walk through the list must stop
    // before it reaches the splash.
    make_splash(1, 1);
    spawn_roost_particles(&contact, 10, PI);
    EXPECT_EQ(count_live_particles(), 0) << "first type of kind 0";
    // Now entries 0 and 1 both have a kind and throw one particle each, which makes 2.
    make_splash(0, 1);
    spawn_roost_particles(&contact, 10, PI);
    EXPECT_EQ(count_live_particles(), 2);

    reset_particles();
    contact.point[0] = 40;   // tile 2: bare
    spawn_roost_particles(&contact, 10, PI);
    contact.point[0] = 20;
    contact.depth = 0;       // in the air
    spawn_roost_particles(&contact, 10, PI);
    // One check covers both calls above, since neither the bare tile nor the contact of depth 0
    // may add a particle.
    EXPECT_EQ(count_live_particles(), 0);
}

TEST_F(roost, a_rolling_tyre_below_its_slip_threshold_throws_only_the_splash) {
    type(0).kind = 1;
    type(0).count = 3;
    type(0).slip_threshold = 5;
    type(0).vscale = 1;
    make_splash(1, 2);
    // Just under the threshold of 5 the kind 1 entry stays silent, but it must not end the list:
    // the splash behind it still throws its 2.
    contact.velocity[2] = 4.9f;
    spawn_roost_particles(&contact, 10, PI);
    ASSERT_EQ(count_live_particles(), 2);
    for (const particle* p = live_particles; p; p = p->next) EXPECT_EQ(p->roost, &type(1));
    reset_particles();
    // The threshold itself counts as slipping, so 3 from the tyre and 2 from the splash make 5.
    contact.velocity[2] = 5;
    spawn_roost_particles(&contact, 10, PI);
    EXPECT_EQ(count_live_particles(), 5);
}

TEST_F(roost, a_splash_goes_out_to_both_sides_of_the_wheel) {
    make_splash(0, 2);
    dBodySetLinearVel(contact.body, 0, 0, -10);
    spawn_roost_particles(&contact, 10, PI);
    ASSERT_EQ(count_live_particles(), 2);
    const particle* second = live_particles;   // the newest first
    const particle* first = second->next;
    EXPECT_LT(first->velocity[0], 0) << "tic 0, particle 0: to the left of a bike riding toward -z";
    // Equal sideways and upward parts mean that a splash leaves at 45 degrees. The sign differs
    // because the first particle goes toward negative x.
    EXPECT_NEAR(first->velocity[1], -first->velocity[0], 1e-4f);
    EXPECT_GT(second->velocity[0], 0);
    EXPECT_NEAR(second->velocity[1], second->velocity[0], 1e-4f);
    // A speed of 10 at 45 degrees is 7.07 along each axis. The second of two particles starts half
    // a tic of 1/128 s along its path, about 0.028, while the first starts at the contact itself.
    const float step = 10 / sqrtf(2) / 128 / 2;   // direction x (1 x dt / 2)
    EXPECT_NEAR(second->position[0], 20 + step, 1e-4f);
    EXPECT_NEAR(second->position[1], step, 1e-4f);
    EXPECT_FLOAT_EQ(first->position[0], 20);
}

TEST_F(roost, a_sliding_tyre_throws_from_its_tread_over_the_allowed_angle) {
    roost_type& dirt = type(0);
    dirt.kind = 1;
    dirt.count = 1;
    dirt.slip_threshold = 1;
    dirt.slow_angle = 0.5f;
    dirt.fast_angle = 1.0f;
    dirt.slow_speed = 0;
    dirt.fast_speed = 10;
    dirt.vscale = 2;
    dBodySetLinearVel(contact.body, 0, 0, -10);
    // At the bottom of the wheel this spin moves the tread by +30 along z; with the body's -10
    // that makes +20, the slip given to the first two cases.
    dBodySetAngularVel(contact.body, -30, 0, 0);   // spinning fast: the widest angle
    struct spread_case {
        const char* name;
        float slip_z, spread, widest;
    };
    // The smaller of the caller's spread and the type's angle wins: PI / 8 (0.39) is below the
    // fast angle of 1, and 2 * PI is above it. A slip of 20 is past fast_speed, so the slow angle
    // of 0.5 plays no part.
    const spread_case cases[] = {
        {"front: capped by its spread", 20, PI / 8, PI / 8},
        {"rear: the type's fast angle", 20, 2 * PI, 1.0f},
        {"sliding the way it moves: narrow", -20, 2 * PI, PI / 64},
    };
    for (const spread_case& c : cases) {
        SCOPED_TRACE(c.name);
        contact.velocity[2] = c.slip_z;
        float widest = 0;
        for (int call = 0; call < 60; call++) {
            reset_particles();
            spawn_roost_particles(&contact, 1, c.spread);
            ASSERT_EQ(count_live_particles(), 1);
            const particle* p = live_particles;
            const dReal* centre = dBodyGetPosition(contact.body);
            const float dx = p->position[0] - (float)centre[0], dy = p->position[1] - (float)centre[1],
                        dz = p->position[2] - (float)centre[2];
            ASSERT_NEAR(sqrtf(dx * dx + dy * dy + dz * dz), 1, 1e-4f) << "on the tread";
            dVector3 u;
            dBodyGetPointVel(contact.body, p->position[0], p->position[1], p->position[2], u);
            // A thrown particle takes the velocity of the wheel's surface at its own starting
            // point, not at the contact, multiplied by the type's vscale of 2.
            for (int i = 0; i < 3; i++) ASSERT_NEAR(p->velocity[i], 2 * u[i], 1e-3f);
            widest = fmaxf(widest, angle_from_contact(p));
        }
        EXPECT_LE(widest, c.widest + 1e-3f);
        // The lower bound shows that the throws really use the range. Without it, a spawner that
        // threw everything from the contact point would pass.
        EXPECT_GT(widest, c.widest * 0.7f);
    }
}

// Thrown dirt shows its roost type's colour, and each colour byte then
// fades by its own step every tic, held to 0..255.
TEST_F(roost, thrown_dirt_takes_its_types_colour_and_fades_each_byte_by_its_own_step) {
    // The vector must hold one billboard per pool entry before anything is thrown, as colours are
    // written through each particle's index.
    ASSERT_EQ(create_vector(&track.billboards, sizeof(billboard)), 1);
    const billboard blank{};
    for (int i = 0; i < PARTICLE_POOL_SIZE; i++) {
        particle_pool[i].billboard = i;
        ASSERT_EQ(append_vector(&track.billboards, &blank), 1);
    }
    reset_particles();
    make_splash(0, 3);
    roost_type& dirt = type(0);
    dirt.texture = 5;
    dirt.r = 250, dirt.g = 150, dirt.b = 60, dirt.a = 30;
    dirt.fade_r = 10, dirt.fade_g = -20, dirt.fade_b = 30, dirt.fade_a = -40;
    dBodySetLinearVel(contact.body, 0, 0, -10);
    spawn_roost_particles(&contact, 10, PI);
    ASSERT_EQ(count_live_particles(), 3);
    struct colour_step {
        const char*   when;
        unsigned char rgba[4];
    };
    // Red goes 250 + 10 = 260 and is held at 255, where it stays. Alpha goes 30 - 40 = -10 and is
    // held at 0. Green and blue stay in range and move by their full step.
    const colour_step steps[] = {{"thrown", {250, 150, 60, 30}},
                                 {"a tic later", {255, 130, 90, 0}},
                                 {"two tics later", {255, 110, 120, 0}}};
    // Indices are noted once, so every step looks at the same billboards whatever update_particles
    // does to the list.
    std::vector<int> thrown;
    for (const particle* p = live_particles; p; p = p->next) thrown.push_back(p->billboard);
    for (const colour_step& step : steps) {
        SCOPED_TRACE(step.when);
        for (int index : thrown) {
            const billboard* b = (const billboard*)get_vector_item(&track.billboards, index);
            for (int c = 0; c < 4; c++) EXPECT_EQ(b->tint[c], step.rgba[c]) << "colour byte " << c;
        }
        // The update follows the checks, so the first step sees the colours as thrown, before any
        // fade.
        update_particles();
    }
    // Resetting writes to the billboards of the particles, so it comes before the vector is freed.
    // The empty vector then leaves no stale pointer for the reset in TearDown.
    reset_particles();
    free_vector(&track.billboards);
    track.billboards = vector{};
}

TEST_F(roost, the_pool_runs_dry_and_a_particle_sets_up_its_billboard) {
    ASSERT_EQ(create_vector(&track.billboards, sizeof(billboard)), 1);
    const billboard blank{};
    for (int i = 0; i < PARTICLE_POOL_SIZE; i++) {
        particle_pool[i].billboard = i;
        ASSERT_EQ(append_vector(&track.billboards, &blank), 1);
    }
    roost_type dirt{};
    dirt.kind = 1;
    dirt.texture = 77;
    dirt.size = 0.5f;
    dirt.r = 10, dirt.g = 20, dirt.b = 30, dirt.a = 40;
    const float position[3] = {1, 2, 3}, velocity[3] = {0, 5, 0};
    reset_particles();
    ASSERT_EQ(spawn_particle(position, velocity, &dirt), 1);
    // This pointer is used again after the pool is filled and reset, which works because nothing
    // is appended to the vector in between.
    const billboard* b = (const billboard*)get_vector_item(&track.billboards, live_particles->billboard);
    EXPECT_EQ(b->x, 1);
    EXPECT_EQ(b->y, 2);
    EXPECT_EQ(b->z, 3);
    EXPECT_EQ(b->height, 0.5f);
    EXPECT_EQ(b->texture, 77u);
    EXPECT_EQ(b->tint[0], 10);
    EXPECT_EQ(b->tint[3], 40);
    // Starts at 1 because one particle is already in the air; the loop takes exactly the rest of
    // the pool.
    for (int i = 1; i < PARTICLE_POOL_SIZE; i++) ASSERT_EQ(spawn_particle(position, velocity, &dirt), 1);
    EXPECT_EQ(spawn_particle(position, velocity, &dirt), 0) << "all 2000 in the air";
    EXPECT_EQ(count_live_particles(), PARTICLE_POOL_SIZE);
    reset_particles();
    EXPECT_EQ(b->texture, 0u) << "free particles show nothing";
    // A reset gives the entries back, so spawning succeeds again after the pool had run dry.
    EXPECT_EQ(spawn_particle(position, velocity, &dirt), 1);
    free_vector(&track.billboards);
    track.billboards = vector{};
}

}   // namespace
