/*
 * Checks how pooled roost particles move, fade, land and get reused, one update_particles call per
 * tic. Each test starts with an emptied pool in which particle i is tied to billboard i, spawns
 * through spawn(), steps the simulation, then reads the particle and its billboard. Particles move
 * between the global lists live_particles and free_particles, so the fixture resets both around
 * each test. The expected values assume that a tic moves the particle with its old velocity before
 * changing that velocity.
 */
#include "sim/roost.h"

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "terrain_fixture.h"
#include "track/terrain.h"
#include "track/tile_materials.h"
#include "track/track.h"

namespace {

// Flat ground at height 0 and the particle pool's billboards in the track,
// as the track loader makes them.
struct particle_motion : ::testing::Test {
    roost_type type{};
    void SetUp() override {
        build_test_terrain(2, 8, nullptr);
        create_vector(&track.billboards, sizeof(billboard));
        billboard b{};
        b.width = b.height = 1;
        for (int i = 0; i < PARTICLE_POOL_SIZE; i++) {
            particle_pool[i].billboard = i;
            append_vector(&track.billboards, &b);
        }
        reset_particles();
        type.kind = 1;
        type.texture = 7;
        type.size = 0.5f;
        type.r = type.g = type.b = 100;
        type.a = 255;
    }
    void TearDown() override {
        reset_particles();
        free_vector(&track.billboards);
        free_test_terrain();
    }
    // Also usable after the particle is freed: pool entries stay in place and keep their billboard
    // index. The returned pointer holds as long as nothing is appended to the vector.
    billboard* board(const particle* p) { return (billboard*)get_vector_item(&track.billboards, p->billboard); }
    particle* spawn(float y, float vy) {
        const float position[3] = {10, y, 10}, velocity[3] = {0, vy, 0};
        EXPECT_EQ(spawn_particle(position, velocity, &type), 1);
        // Relies on spawn_particle putting the new particle at the head of the live list.
        return live_particles;
    }
};

int count_live() {
    int n = 0;
    for (const particle* p = live_particles; p; p = p->next) n++;
    return n;
}

TEST_F(particle_motion, one_tic_moves_then_drags_then_falls_and_the_billboard_follows) {
    const float dt = (float)seconds_per_tic;
    type.drag = 2;
    type.grow = 4;
    particle* p = spawn(5, 0);
    p->velocity[0] = 8;
    p->velocity[1] = 16;
    update_particles();
    // Position uses the velocity from before the drag and the pull of gravity.
    EXPECT_FLOAT_EQ(p->position[0], 10 + 8 * dt);
    EXPECT_FLOAT_EQ(p->position[1], 5 + 16 * dt);
    EXPECT_FLOAT_EQ(p->velocity[0], 8 - 8 * 2 * dt);
    // Drag and gravity both work from the old velocity: at 128 tics a second, 16 - 0.25 - 0.25 =
    // 15.5.
    EXPECT_FLOAT_EQ(p->velocity[1], 16 - 16 * 2 * dt - 32 * dt);
    billboard* b = board(p);
    EXPECT_FLOAT_EQ(b->x, p->position[0]);
    EXPECT_FLOAT_EQ(b->y, p->position[1]);
    EXPECT_FLOAT_EQ(b->height, 0.5f + 4 * dt);
    EXPECT_FLOAT_EQ(b->width, 0.5f + 4 * dt);
}

TEST_F(particle_motion, colour_fades_per_tic_and_stops_at_the_byte_limits) {
    type.fade_r = 100;
    type.fade_g = -100;
    type.fade_b = 1;
    type.fade_a = -2;
    particle* p = spawn(1000, 0);   // high enough not to land in 128 tics
    const struct {
        int tics;
        int r, g, b, a;
    } cases[] = {{1, 200, 0, 101, 253}, {2, 255, 0, 102, 251}, {128, 255, 0, 228, 0}};
    // Carried across the rows, so tics is a running total: the last row adds 126 updates to the
    // first two. Alpha then would be 255 - 256 = -1 and is held at 0.
    int done = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tics);
        for (; done < c.tics; done++) update_particles();
        const billboard* b = board(p);
        EXPECT_EQ(b->tint[0], c.r);
        EXPECT_EQ(b->tint[1], c.g);
        EXPECT_EQ(b->tint[2], c.b);
        EXPECT_EQ(b->tint[3], c.a);
    }
    // Invisible at alpha 0, but alive until it lands.
    EXPECT_EQ(count_live(), 1);
    EXPECT_EQ(board(p)->texture, 7u);
}

// Both conditions must hold after the move: the particle at -1 still rises and stays, while the
// one at 0 has just dipped under and goes.
TEST_F(particle_motion, a_particle_is_freed_only_when_falling_below_the_ground) {
    const struct {
        const char* what;
        float y, vy;
        bool freed_after_one_tic;
    } cases[] = {
        {"rising below the ground", -1, 20, false},
        {"falling above the ground", 1, -1, false},
        {"falling below the ground", -0.1f, -1, true},
        {"falling from the surface", 0, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        reset_particles();
        particle* p = spawn(c.y, c.vy);
        update_particles();
        EXPECT_EQ(count_live(), c.freed_after_one_tic ? 0 : 1);
        EXPECT_EQ(board(p)->texture, c.freed_after_one_tic ? 0u : 7u);
        EXPECT_EQ(free_particles == p, c.freed_after_one_tic);
    }
}

TEST_F(particle_motion, a_particle_thrown_up_lives_until_it_comes_down_through_the_surface) {
    particle* p = spawn(0.01f, 16);   // up for half a second, back at 0 after one
    int tics = 0;
    // The cap ends the loop if the particle never lands.
    while (count_live() == 1 && tics < 1000) {
        update_particles();
        tics++;
    }
    // Moving with the old velocity stretches the flight slightly past the exact second, hence the
    // spare tics.
    EXPECT_GE(tics, 128);
    EXPECT_LE(tics, 130);
    EXPECT_EQ(board(p)->texture, 0u);
}

TEST_F(particle_motion, an_exhausted_pool_drops_new_particles_until_some_land) {
    for (int i = 0; i < PARTICLE_POOL_SIZE; i++) spawn(i < 10 ? -0.5f : 1000.0f, -1);
    const float position[3] = {0, 0, 0}, velocity[3] = {0, 0, 0};
    EXPECT_EQ(spawn_particle(position, velocity, &type), 0);
    update_particles();   // the ten below the ground land
    EXPECT_EQ(count_live(), PARTICLE_POOL_SIZE - 10);
    // Exactly the ten freed entries can be reused, so the eleventh spawn fails again.
    for (int i = 0; i < 10; i++) EXPECT_EQ(spawn_particle(position, velocity, &type), 1);
    EXPECT_EQ(spawn_particle(position, velocity, &type), 0);
}

}   // namespace
