#include "sim/tyre_ruts.h"

#include "sim/wheel_contact.h"
#include "track/erode_queue.h"
#include "track/race_clock.h"
#include "track/terrain.h"
#include "track/tile_materials.h"

#include "tests/support/terrain_fixture.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {

const int DEPTH = 5;          // 65 x 65 vertices, 32 x 32 tiles
const float SPACING = 4.0f;   // extent 256 ft
const float EXTENT = 256.0f;

// One wheel on a flat 256 ft terrain of one default tile. Packets go
// through send_erode_packet into the erode queue, where the tests read them.
struct rut_test : ::testing::Test {
    static dWorldID world;
    unsigned char map[32 * 32] = {};
    dBodyID body = nullptr;
    wheel_contact wheel;
    rut_recorder rut;
    erode_params* params = nullptr;

    static void SetUpTestSuite() {
        dInitODE2(0);
        world = dWorldCreate();
    }
    static void TearDownTestSuite() {
        dWorldDestroy(world);
        dCloseODE();
    }

    void SetUp() override { build_terrain(nullptr); }

    void build_terrain(const float* heights) {
        build_test_terrain(DEPTH, SPACING, heights);
        terrain* t = terrain_ptr;
        t->tile_map = map;
        tile_record tile;
        init_tile_record(&tile);
        t->tile_count = 0;
        add_tile_record(t, &tile);
        params = &t->tile_erode_params[0];
        reset_erode_queue();
        race_state.current_tic = 0;
        memset(&rut, 0, sizeof rut);
        if (!body) body = dBodyCreate(world);
        memset(&wheel, 0, sizeof wheel);
        wheel.body = body;
    }

    void TearDown() override {
        terrain_ptr->tile_map = nullptr;
        free_test_terrain();
        dBodyDestroy(body);
        reset_erode_queue();
        race_state.current_tic = 0;
    }

    // One tic of the wheel at (x, z) moving with velocity v, the tyre joint
    // having pushed the wheel with force f.
    void roll(float x, float z, const float v[3], const float f[3], int front = 0) {
        wheel.point[0] = x;
        wheel.point[1] = 0.0f;
        wheel.point[2] = z;
        wheel.depth = 0.1f;
        dBodySetLinearVel(body, v[0], v[1], v[2]);
        for (int i = 0; i < 3; i++) wheel.feedback.f1[i] = f[i];
        record_wheel_rut(&rut, &wheel, front);
        race_state.current_tic++;
    }

    // A hard push backward (dirt thrown toward +z) by a wheel riding toward -z.
    void push_hard(float x, float z) {
        const float v[3] = {0.0f, 0.0f, -20.0f};
        const float f[3] = {0.0f, 500.0f, -400.0f};
        roll(x, z, v, f);
    }

    void lift_wheel() {
        wheel.depth = 0.0f;
        record_wheel_rut(&rut, &wheel, 0);
        race_state.current_tic++;
    }

    // A point made straight from one sample, as the pending samples would give it.
    void add_point(float x, float z) {
        rut.sum_x = x;
        rut.sum_z = z;
        rut.sum_push_x = 0.5f;
        rut.sum_push_z = -0.5f;
        rut.sample_count = 1;
        add_rut_point(&rut);
    }

    const erode_record& queued(int i) {
        return erode_queue.records[(erode_queue.head + i) % ERODE_QUEUE_SIZE];
    }
};
dWorldID rut_test::world;

TEST_F(rut_test, creeping_wheel_makes_a_point_every_16_tics) {
    params->erode_off_speed = 0.0f;
    params->erode_on_speed = 1.0f;
    const float v[3] = {0.0f, 0.0f, -2.0f};
    const float f[3] = {0.0f, 500.0f, -400.0f};
    float z = 100.0f;
    for (int tic = 0; tic < 33; tic++) {
        roll(50.0f, z, v, f);
        z -= 0.05f;
        if (tic == 16) {
            ASSERT_EQ(rut.point_count, 1);
            EXPECT_EQ(rut.points[0].level, 16);
        }
    }
    EXPECT_EQ(rut.point_count, 2);
    EXPECT_EQ(rut.sample_count, 1);
    // Lifted, the wheel sends nothing until more than 64 tics after the
    // last point; then the pending sample becomes the last point.
    int last = rut.last_point_tic;
    while (race_state.current_tic <= last + 64) lift_wheel();
    EXPECT_EQ(erode_queue.count, 0);
    lift_wheel();
    ASSERT_EQ(erode_queue.count, 3);
    EXPECT_EQ(queued(0).level, 15);
    EXPECT_EQ(queued(1).level, 15);
    EXPECT_EQ(queued(2).level, 1);
    EXPECT_NEAR(queued(0).x, 50.0f, 0.01f);
    EXPECT_NEAR(queued(0).z, 100.0f - 0.05f * 7.5f, 0.01f);   // the average of 16 samples
    EXPECT_EQ(queued(0).push_x, 0.0f);
    EXPECT_EQ(queued(0).push_z, -1.0f);
    EXPECT_EQ(rut.point_count, 0);
    EXPECT_EQ(rut.sample_count, 0);
}

// Each sample a unit or more from the last is a point of its own; the 65th
// point sends the first 64 and starts the next packet.
TEST_F(rut_test, fast_wheel_makes_a_point_per_sample) {
    for (int i = 0; i < 65; i++) push_hard(10.0f + (float)i, 20.0f);
    EXPECT_EQ(rut.point_count, 64);
    EXPECT_EQ(rut.points[63].level, 1);
    EXPECT_EQ(erode_queue.count, 0);
    push_hard(75.0f, 20.0f);
    ASSERT_EQ(erode_queue.count, 64);
    EXPECT_EQ(rut.point_count, 1);
    EXPECT_EQ(rut.points[0].x, 74.0f);
    for (int i = 0; i < 64; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(queued(i).x, 10.0f + (float)i, 0.02f);
        EXPECT_NEAR(queued(i).z, 20.0f, 0.02f);
        EXPECT_EQ(queued(i).level, 1);
    }
}

// The box of steps between points spans at most 64 ft each way; a point
// that would widen it more closes the packet and starts the next one.
struct box_case { const char* name; std::vector<float> xs; int queued; int held; float first_held; };
const box_case BOX_CASES[] = {
    {"step 1 then 70 closes", {10, 11, 81}, 2, 1, 81},
    {"step 1 then 65 spans exactly 64", {10, 11, 76}, 0, 3, 10},
    {"a single step of any length", {10, 200}, 0, 2, 10},
    {"steps 1, -63 widen to 64 from both sides", {100, 101, 38, 39}, 0, 4, 100},
};

TEST_F(rut_test, step_box) {
    for (const box_case& c : BOX_CASES) {
        SCOPED_TRACE(c.name);
        reset_erode_queue();
        memset(&rut, 0, sizeof rut);
        for (float x : c.xs) add_point(x, 30.0f);
        EXPECT_EQ(erode_queue.count, c.queued);
        EXPECT_EQ(rut.point_count, c.held);
        EXPECT_EQ(rut.points[0].x, c.first_held);
    }
    EXPECT_EQ(rut.box_min_dx, -63.0f);
    EXPECT_EQ(rut.box_max_dx, 1.0f);
}

TEST_F(rut_test, packet_lengths) {
    unsigned char packet[MAX_ERODE_PACKET_BYTES];
    EXPECT_EQ(encode_erode_packet(packet, &rut), 0);
    add_point(10.0f, 10.0f);
    EXPECT_EQ(encode_erode_packet(packet, &rut), 17);
    EXPECT_EQ(packet[0], 1);
    for (int i = 1; i < 64; i++) add_point(10.0f + 0.5f * (float)i, 10.0f);
    EXPECT_EQ(encode_erode_packet(packet, &rut), 269);
}

// The encoder measures every step from the point as the reader rebuilds
// it, so a long wandering rut comes back without the rounding adding up.
TEST_F(rut_test, packet_round_trip) {
    float x = 20.0f, z = 200.0f;
    std::vector<erode_record> points;
    for (int i = 0; i < 64; i++) {
        int n = 1 + i % 16;
        rut.sum_x = x * (float)n;
        rut.sum_z = z * (float)n;
        rut.sum_push_x = 0.75f * cosf((float)i) * (float)n;
        rut.sum_push_z = 0.75f * sinf((float)i) * (float)n;
        rut.sample_count = n;
        add_rut_point(&rut);
        ASSERT_EQ(rut.point_count, i + 1);
        points.push_back(rut.points[i]);
        x += 2.9f + 0.1f * (float)(i % 7);   // steps of 2.9 to 3.5 ft
        z -= 1.3f * (float)(i % 3);          // and of 0 to -2.6 ft
    }
    ASSERT_EQ(rut.point_count, 64);
    unsigned char packet[MAX_ERODE_PACKET_BYTES];
    int length = encode_erode_packet(packet, &rut);
    ASSERT_EQ(length, 269);
    erode_packet_reader reader;
    ASSERT_EQ(open_erode_packet(&reader, packet, length, EXTENT), 64);
    for (int i = 0; i < 64; i++) {
        SCOPED_TRACE(i);
        erode_record r;
        read_erode_packet_record(&reader, &r);
        EXPECT_NEAR(r.x, points[i].x, 0.01f);
        EXPECT_NEAR(r.z, points[i].z, 0.01f);
        EXPECT_NEAR(r.push_x, points[i].push_x, 1.0f / 32.0f);
        EXPECT_NEAR(r.push_z, points[i].push_z, 1.0f / 32.0f);
        EXPECT_EQ(r.level, points[i].level > 15 ? 15 : points[i].level);
    }
}

TEST_F(rut_test, first_point_outside_the_terrain_is_written_at_the_edge) {
    add_point(-5.0f, 300.0f);
    unsigned char packet[MAX_ERODE_PACKET_BYTES];
    int length = encode_erode_packet(packet, &rut);
    erode_packet_reader reader;
    ASSERT_EQ(open_erode_packet(&reader, packet, length, EXTENT), 1);
    erode_record r;
    read_erode_packet_record(&reader, &r);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.z, EXTENT);
}

TEST(erode_packet, push_codes) {
    struct { float push; int code; float back; } cases[] = {
        {1.0f, 63, 0.96875f}, {-1.0f, 0, -1.0f}, {0.0f, 32, 0.0f}, {0.99f, 63, 0.96875f},
        {5.0f, 63, 0.96875f}, {-5.0f, 0, -1.0f}, {-0.5f, 16, -0.5f}, {NAN, 0, -1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.push);
        EXPECT_EQ(get_push_code(c.push), c.code);
        EXPECT_EQ(read_push_code(c.code), c.back);
    }
}

TEST(erode_packet, box_values) {
    struct { float v; int q; } cases[] = {{-1024.0f, 0}, {1024.0f, 65535}, {5000.0f, 65535}, {0.0f, 32768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(quantise_box_value(c.v), c.q);
    }
    EXPECT_NEAR(read_box_value(32768), 0.0f, 2048.0f / 65535.0f);
    // A box that has shrunk to nothing (both ends clamped) still steps safely.
    EXPECT_EQ(quantise_step(5.0f, 1024.0f, 1024.0f), 0);
}

// The push model: the tyre force along the ground, scaled by the wheel's
// speed and slip, across the wheel and for the front wheel. The debug text
// shows the push in the wheel's frame (across, along) with its signs turned.
struct push_case {
    const char* name;
    float speed;          // ft/s toward -z
    float slip;           // ft/s of sliding
    float lateral_scale, front_scale;
    int   front;
    float across, along;  // expected push in the wheel's frame
    // The tile's ranges; equal bounds make a factor's ratio 0/0 or 1/0.
    float off_speed = 10.0f, on_speed = 15.0f, slip_lower = 0.0f, slip_upper = 5.0f;
};
const push_case PUSH_CASES[] = {
    {"full speed, no slip", 20.0f, 0.0f, 1.0f, 1.0f, 0, 30.0f, 400.0f},
    {"half way to the on speed", 12.5f, 0.0f, 1.0f, 1.0f, 0, 15.0f, 200.0f},
    {"at the off speed", 10.0f, 0.0f, 1.0f, 1.0f, 0, 0.0f, 0.0f},
    {"full slip", 20.0f, 5.0f, 1.0f, 1.0f, 0, 45.0f, 600.0f},
    {"half slip", 20.0f, 2.5f, 1.0f, 1.0f, 0, 37.5f, 500.0f},
    {"lateral scale", 20.0f, 0.0f, 2.0f, 1.0f, 0, 60.0f, 400.0f},
    {"front scale on the front wheel", 20.0f, 0.0f, 1.0f, 0.5f, 1, 15.0f, 200.0f},
    {"front scale on the rear wheel", 20.0f, 0.0f, 1.0f, 0.5f, 0, 30.0f, 400.0f},
    {"equal speed bounds, at them", 10.0f, 0.0f, 1.0f, 1.0f, 0, 0.0f, 0.0f, 10.0f, 10.0f},
    {"equal speed bounds, above them", 20.0f, 0.0f, 1.0f, 1.0f, 0, 30.0f, 400.0f, 10.0f, 10.0f},
    {"equal speed bounds, below them", 5.0f, 0.0f, 1.0f, 1.0f, 0, 0.0f, 0.0f, 10.0f, 10.0f},
    {"equal slip bounds, at them", 20.0f, 2.0f, 1.0f, 1.0f, 0, 30.0f, 400.0f, 10.0f, 15.0f, 2.0f, 2.0f},
    {"equal slip bounds, past them", 20.0f, 3.0f, 1.0f, 1.0f, 0, 45.0f, 600.0f, 10.0f, 15.0f, 2.0f, 2.0f},
};

static void read_debug_values(float values[6]) {
    char text[256];
    format_tyre_debug_text(text, sizeof text);
    ASSERT_EQ(sscanf(text, "speed=%f\nslip=%f\nfx=%f\nfz=%f\npfx=%f\npfz=%f\n", &values[0], &values[1],
                     &values[2], &values[3], &values[4], &values[5]),
              6)
        << text;
}

TEST_F(rut_test, push_model) {
    for (const push_case& c : PUSH_CASES) {
        SCOPED_TRACE(c.name);
        memset(&rut, 0, sizeof rut);
        params->erode_lateral_scale = c.lateral_scale;
        params->erode_front_scale = c.front_scale;
        params->erode_off_speed = c.off_speed;
        params->erode_on_speed = c.on_speed;
        params->erode_slip_lower = c.slip_lower;
        params->erode_slip_upper = c.slip_upper;
        wheel.velocity[0] = c.slip * 0.6f;
        wheel.velocity[2] = c.slip * 0.8f;
        const float v[3] = {0.0f, 0.0f, -c.speed};
        const float f[3] = {30.0f, 500.0f, -400.0f};
        roll(100.0f, 100.0f, v, f, c.front);
        float d[6];
        read_debug_values(d);
        EXPECT_NEAR(d[0], c.speed, 0.01f);
        EXPECT_NEAR(d[1], c.slip, 0.01f);
        EXPECT_NEAR(d[2], -30.0f, 0.01f);    // the force across the wheel
        EXPECT_NEAR(d[3], -400.0f, 0.01f);   // and along it
        EXPECT_NEAR(d[4], -c.across, 0.01f);
        EXPECT_NEAR(d[5], -c.along, 0.01f);
        // Only a push beyond erode_lower (50) makes a sample.
        EXPECT_EQ(rut.sample_count, hypotf(c.across, c.along) > 50.0f ? 1 : 0);
    }
}

// On a slope the tyre force is taken along the ground unless the tile says
// otherwise: a purely vertical force then pushes downhill.
TEST_F(rut_test, push_along_the_ground) {
    std::vector<float> heights(65 * 65);
    for (int row = 0; row < 65; row++)
        for (int column = 0; column < 65; column++) heights[row * 65 + column] = (float)column;   // rises 1/4 per ft
    build_terrain(heights.data());
    const float v[3] = {0.0f, 0.0f, -20.0f};
    const float f[3] = {0.0f, 500.0f, 0.0f};
    roll(100.0f, 100.0f, v, f);
    float d[6];
    read_debug_values(d);
    // n = (-1/4, 1, 0): the force less its part along n, 500 * (1/4) / (17/16).
    EXPECT_NEAR(d[4], -500.0f * 0.25f / 1.0625f, 0.01f);
    EXPECT_NEAR(d[5], 0.0f, 0.01f);
    params->erode_project_to_ground = 0.0f;
    roll(100.0f, 100.0f, v, f);
    read_debug_values(d);
    EXPECT_NEAR(d[4], 0.0f, 0.01f);
}

TEST_F(rut_test, lifted_wheel_clears_the_debug_values) {
    push_hard(100.0f, 100.0f);
    lift_wheel();
    char text[256];
    format_tyre_debug_text(text, sizeof text);
    EXPECT_STREQ(text, "speed=0.00\nslip=0.00\nfx=0.00\nfz=0.00\npfx=0.00\npfz=0.00\n");
    push_hard(100.0f, 100.0f);
    format_tyre_debug_text(text, 10);
    EXPECT_STREQ(text, "speed=20.");
}

}  // namespace
