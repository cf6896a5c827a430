#include "track/erode_queue.h"

#include "core/message_log.h"
#include "track/race_clock.h"
#include "track/terrain.h"
#include "track/tile_materials.h"

#include "tests/support/message_capture.h"
#include "tests/support/terrain_fixture.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <functional>
#include <vector>

namespace {

const int DEPTH = 4;   // 33 x 33 vertices, spacing 1: extent 32 ft
const int N = 33;

// A flat 33 x 33 terrain of one default tile and an empty queue.
struct erosion_test : ::testing::Test {
    unsigned char map[16 * 16] = {};
    terrain* t = terrain_ptr;
    erode_params* params = nullptr;

    void SetUp() override { build_terrain([](int, int) { return 0.0f; }); }

    void build_terrain(const std::function<float(int, int)>& height) {
        std::vector<float> heights(N * N);
        for (int row = 0; row < N; row++)
            for (int column = 0; column < N; column++) heights[row * N + column] = height(column, row);
        build_test_terrain(DEPTH, 1.0f, heights.data());
        t->tile_map = map;
        tile_record tile;
        init_tile_record(&tile);
        add_tile_record(t, &tile);
        params = &t->tile_erode_params[0];
        reset_erode_queue();
        race_state.current_tic = 0;
        clear_message_ring();
    }

    void TearDown() override {
        t->tile_map = nullptr;
        free_test_terrain();
        reset_erode_queue();
        race_state.current_tic = 0;
    }

    float height(int column, int row) { return t->heights[row * N + column]; }

    float sum_heights() {
        double sum = 0.0;
        for (int i = 0; i < N * N; i++) sum += t->heights[i];
        return (float)sum;
    }

    void queue_records(int count, erode_record record) {
        for (int i = 0; i < count; i++) erode_queue.records[(erode_queue.head + erode_queue.count + i) % ERODE_QUEUE_SIZE] = record;
        erode_queue.count += count;
    }

    // Takes one record through apply_erosion with amount 2048, so that the
    // dig depths are the tile's values per unit of level.
    void erode_once(erode_record record) {
        queue_records(1, record);
        apply_erosion(nullptr, 2048.0f);
        EXPECT_EQ(erode_queue.count, 0);
    }
};

// A packet from outside is read only as far as its length, whatever it says.
struct packet_case { const char* name; int length; int version; int records; };
const packet_case PACKET_CASES[] = {
    {"16 bytes", 16, 1, 0},
    {"version 2", 17, 2, 0},
    {"one point", 17, 1, 1},
    {"three spare bytes", 20, 1, 1},
    {"two points", 21, 1, 2},
    {"64 points", 269, 1, 64},
    {"longer than any packet", 1001, 1, 247},
    {"none at all", 0, 1, 0},
};

TEST_F(erosion_test, packet_lengths) {
    for (const packet_case& c : PACKET_CASES) {
        SCOPED_TRACE(c.name);
        reset_erode_queue();
        // Exactly the packet's bytes on the heap, so that reading one more
        // is caught.
        std::vector<unsigned char> bytes(c.length, 0x5a);
        if (c.length > 0) bytes[0] = (unsigned char)c.version;
        enqueue_erode_packet(c.length ? bytes.data() : nullptr, c.length);
        EXPECT_EQ(erode_queue.count, c.records);
    }
}

TEST_F(erosion_test, packet_fields) {
    const unsigned char packet[21] = {
        1,
        0x00, 0x00, 0x00, 0x80,   // box min dx -1024, min dz about 0
        0xff, 0xff, 0xff, 0xff,   // box max dx, dz 1024
        0xff, 0xff, 0xff,         // x: the far edge
        0x00, 0x00, 0x00,         // z: 0
        63 << 2 | 3, 0 << 2 | 2,  // push (0.96875, -1), level 3 | 2 << 2
        0xff, 0x00, 32 << 2, 32 << 2 | 3,
    };
    enqueue_erode_packet(packet, sizeof packet);
    ASSERT_EQ(erode_queue.count, 2);
    const erode_record& first = erode_queue.records[0];
    EXPECT_EQ(first.x, 32.0f);
    EXPECT_EQ(first.z, 0.0f);
    EXPECT_EQ(first.push_x, 0.96875f);
    EXPECT_EQ(first.push_z, -1.0f);
    EXPECT_EQ(first.level, 11);
    const erode_record& second = erode_queue.records[1];
    EXPECT_FLOAT_EQ(second.x, 32.0f + 1024.0f);          // min + the whole box
    EXPECT_NEAR(second.z, read_box_value(0x8000), 1e-6f);  // min + nothing
    EXPECT_EQ(second.push_x, 0.0f);
    EXPECT_EQ(second.level, 12);
}

TEST_F(erosion_test, full_queue_drops_and_says_so_once) {
    erode_queue.head = ERODE_QUEUE_SIZE - 10;   // the ring wraps on the way
    erode_queue.full_logged = 0;
    queue_records(ERODE_QUEUE_SIZE - 2, erode_record{1, 1, 0, 0, 0});
    std::vector<unsigned char> five(17 + 4 * 4, 0);
    five[0] = 1;
    five[15] = 7;   // level 3
    enqueue_erode_packet(five.data(), (int)five.size());
    EXPECT_EQ(erode_queue.count, ERODE_QUEUE_SIZE);
    EXPECT_EQ(erode_queue.records[(erode_queue.head + ERODE_QUEUE_SIZE - 2) % ERODE_QUEUE_SIZE].level, 3);
    EXPECT_EQ(count_logged_lines("Erode queue full!"), 1);
    enqueue_erode_packet(five.data(), (int)five.size());
    EXPECT_EQ(erode_queue.count, ERODE_QUEUE_SIZE);
    EXPECT_EQ(count_logged_lines("Erode queue full!"), 1);
    reset_erode_queue();
    enqueue_erode_packet(five.data(), (int)five.size());
    EXPECT_EQ(erode_queue.count, 5);
}

TEST_F(erosion_test, budget_grows_with_the_backlog) {
    const struct { int queued, taken; } cases[] = {
        {3, 3}, {511, 4}, {512, 5}, {8191, 19}, {8192, 20}, {8256, 21}, {16384, 164},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queued);
        reset_erode_queue();
        queue_records(c.queued, erode_record{16, 16, 0, 0, 0});
        apply_erosion(nullptr, 1.0f);
        EXPECT_EQ(c.queued - erode_queue.count, c.taken);
    }
}

// Records within 10 ft of the rider wait, but for no more than 256 tics.
TEST_F(erosion_test, records_near_the_rider_are_held_back) {
    const float rider[3] = {29.9f, 5.0f, 20.0f};
    queue_records(1, erode_record{10, 20, 0, 0, 1});   // 19.9 ft off: goes
    queue_records(2, erode_record{20, 20, 0, 0, 1});   // 9.9 ft off: waits
    race_state.current_tic = 100;
    apply_erosion(rider, 1.0f);
    EXPECT_EQ(erode_queue.count, 2);
    EXPECT_EQ(erode_queue.deferral_tic, 356);
    for (race_state.current_tic = 101; race_state.current_tic <= 356; race_state.current_tic += 51) {
        apply_erosion(rider, 1.0f);
        EXPECT_EQ(erode_queue.count, 2);
        EXPECT_EQ(erode_queue.deferral_tic, 356);
    }
    race_state.current_tic = 357;
    apply_erosion(rider, 1.0f);
    EXPECT_EQ(erode_queue.count, 0);
    EXPECT_EQ(erode_queue.deferral_tic, NO_DEFERRAL_TIC);

    // Exactly 10 ft off is not near.
    queue_records(1, erode_record{19.9f, 20, 0, 0, 1});
    apply_erosion(rider, 1.0f);
    EXPECT_EQ(erode_queue.count, 0);
}

TEST_F(erosion_test, backlog_ignores_the_rider) {
    const float rider[3] = {16.0f, 0.0f, 16.0f};
    queue_records(8193, erode_record{16, 16, 0, 0, 0});
    apply_erosion(rider, 1.0f);
    EXPECT_EQ(erode_queue.count, 8193 - 20);
    reset_erode_queue();
    queue_records(8192, erode_record{16, 16, 0, 0, 0});
    apply_erosion(rider, 1.0f);
    EXPECT_EQ(erode_queue.count, 8192);
}

TEST_F(erosion_test, raise_terrain_window) {
    int stamp = t->height_stamp;
    EXPECT_EQ(raise_terrain(t, 10.5f, 12.5f, 4.0f, 0.0f), 0.0f);
    EXPECT_EQ(t->height_stamp, stamp);
    EXPECT_EQ(t->change_flags, 0);

    float total = raise_terrain(t, 10.5f, 12.5f, 4.0f, 2.0f);
    EXPECT_EQ(t->height_stamp, stamp + 1);
    EXPECT_NEAR(sum_heights(), total, 1e-4f);
    EXPECT_GT(total, 0.0f);
    // The 8 x 8 vertices around the point are written (and mark their
    // neighbours); nothing beyond.
    for (int row = 0; row < N; row++) {
        for (int column = 0; column < N; column++) {
            bool written = column >= 7 && column <= 14 && row >= 9 && row <= 16;
            bool marked = column >= 6 && column <= 15 && row >= 8 && row <= 17;
            float distance = hypotf((float)column - 10.5f, (float)row - 12.5f);
            SCOPED_TRACE(testing::Message() << column << "," << row);
            EXPECT_EQ(is_terrain_bit_set(t->vertex_dirty_bits, row * N + column), marked ? 1 : 0);
            if (!written || distance >= 4.0f) {
                EXPECT_EQ(height(column, row), 0.0f);
            }
            if (distance < 3.9f) {
                EXPECT_GT(height(column, row), 0.0f);
            }
        }
    }
    // The falloff: 1 - 3 tau^2 + 2 tau^3 of the distance over the radius.
    float tau = hypotf(0.5f, 0.5f) / 4.0f;
    EXPECT_FLOAT_EQ(height(10, 12), 2.0f * (1.0f - 3.0f * tau * tau + 2.0f * tau * tau * tau));
}

// Dirt piled at the edge is divided by the weights of the whole window, so
// what falls outside the grid is lost.
TEST_F(erosion_test, deposit_volume) {
    deposit_terrain(t, 16.0f, 16.0f, 4.0f, 10.0f);
    EXPECT_NEAR(sum_heights(), 10.0f, 1e-4f);
    EXPECT_GT(height(16, 16), height(17, 16));
    build_terrain([](int, int) { return 0.0f; });
    deposit_terrain(t, 0.0f, 0.0f, 4.0f, 10.0f);
    float kept = sum_heights();
    EXPECT_GT(kept, 2.0f);
    EXPECT_LT(kept, 4.0f);   // about a quarter of the disc lies in the grid
    build_terrain([](int, int) { return 0.0f; });
    int stamp = t->height_stamp;
    deposit_terrain(t, 16.0f, 16.0f, 4.0f, 0.0f);
    EXPECT_EQ(t->height_stamp, stamp);
}

// A weak push moves no dirt: the record digs and piles everything back on
// its own spot, so the ground keeps its volume.
TEST_F(erosion_test, weak_push_piles_the_dirt_on_its_spot) {
    erode_once(erode_record{16, 16, 0.1f, 0.0625f, 1});
    EXPECT_LT(height(16, 16), 0.0f);
    EXPECT_NEAR(sum_heights(), 0.0f, 1e-4f);
    // A strong push moves it against the push: -x here.
    build_terrain([](int, int) { return 0.0f; });
    erode_once(erode_record{16, 16, 0.96875f, 0.0f, 1});
    EXPECT_NEAR(sum_heights(), 0.0f, 1e-4f);
    EXPECT_LT(height(17, 16), 0.0f);
    EXPECT_GT(height(13, 16), 0.0f);
}

// The height under the record after one dig, for a record far from where
// its dirt goes (displacement 20 ft against a push of -x).
struct dig_case {
    const char* name;
    int   level;
    float dug;             // ft the ground lies below its loaded height
    float slope;           // height change per ft along +x
    float downhill_scale;
    float expect;          // change at the record's vertex
};
const dig_case DIG_CASES[] = {
    {"level 0 digs only the inner hollow", 0, 0, 0, 0, -0.125f},
    {"level 2", 2, 0, 0, 0, -2.125f},
    {"above the loaded ground", 1, -1, 0, 0, -1.125f},
    {"half way to the second limit row", 1, 0.5f, 0, 0, -0.5f - 0.5f * 0.125f},
    {"past the last limit row", 1, 1.5f, 0, 0, 0.0f},
    {"dirt going downhill", 1, 0, -0.1f, 10, -2.25f},
    {"downhill without a downhill scale", 1, 0, -0.1f, 0, -1.125f},
    {"dirt target too high", 1, 0, 0.6f, 0, 0.0f},
    {"dirt target too low", 1, 0, -0.6f, 0, 0.0f},
};

TEST_F(erosion_test, dig_at_the_record) {
    for (const dig_case& c : DIG_CASES) {
        SCOPED_TRACE(c.name);
        float slope = c.slope, dug = c.dug;
        build_terrain([slope](int column, int) { return slope * (float)column; });
        for (int i = 0; i < N * N; i++) t->heights[i] -= dug;
        params->erode_displacement = 20.0f;
        params->erode_downhill_scale = c.downhill_scale;
        params->erode_limit_count = 2;
        params->erode_limit_depths[1] = 1.0f;
        params->erode_limit_outer[1] = 0.0f;
        params->erode_limit_inner[1] = 0.0f;
        float before = height(6, 16), beside = height(9, 16);
        erode_once(erode_record{6, 16, -1.0f, 0.0f, c.level});
        EXPECT_NEAR(height(6, 16) - before, c.expect, 1e-5f);
        // 3 ft off lies outside the inner hollow but inside the outer one.
        if (c.level == 0) {
            EXPECT_EQ(height(9, 16), beside);
        }
        if (c.expect == 0.0f) {
            EXPECT_EQ(t->change_flags, 0);   // nothing written at all
        }
    }
}

// A tile's dig radius is bounded, so that a wild value cannot stall a
// frame: on a wide grid a dig of any radius reaches at most 32 cells from
// its point.
TEST_F(erosion_test, huge_radius_stays_bounded) {
    params->erode_radius = 1e30f;
    params->erode_inner_radius = INFINITY;
    erode_once(erode_record{16, 16, 0.0f, 0.0f, 1});
    for (int i = 0; i < N * N; i++) ASSERT_TRUE(isfinite(t->heights[i])) << i;

    const float RADII[] = {40.0f, 1e30f, INFINITY};
    for (float radius : RADII) {
        SCOPED_TRACE(radius);
        build_test_terrain(6, 1.0f, nullptr);   // 129 x 129 vertices, 1 ft apart
        const int wide = 129;
        float total = raise_terrain(t, 64.0f, 64.0f, radius, 1.0f);
        EXPECT_TRUE(isfinite(total));
        for (int column = 0; column < wide; column++) {
            float h = t->heights[64 * wide + column];
            SCOPED_TRACE(column);
            if (column <= 32 || column > 96) {
                EXPECT_EQ(h, 0.0f);
            } else if (column > 40 && column < 88) {
                EXPECT_GT(h, 0.0f);
            }
        }
        EXPECT_EQ(is_terrain_bit_set(t->vertex_dirty_bits, 10 * wide + 10), 0);
    }
    build_terrain([](int, int) { return 0.0f; });
}

TEST_F(erosion_test, nothing_without_a_terrain) {
    t->tile_map = nullptr;
    free_test_terrain();
    queue_records(3, erode_record{16, 16, 0, 0, 1});
    apply_erosion(nullptr, 1.0f);
    EXPECT_EQ(erode_queue.count, 3);
}

}  // namespace
