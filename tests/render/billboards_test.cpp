/*
 * Checks how billboards get their drawing order, first piece by piece and then as a whole. Depth
 * keys grow along the camera's back axis, so an ascending sort of indices puts the farthest first;
 * batching then pulls equal textures together where nothing overlaps. The fixture tests fill the
 * global track's billboard list, run order_billboards on it and read the resulting indices up to
 * an end marker.
 */
#include "render/billboards.h"

#include <gtest/gtest.h>

#include <vector>

#include "track/particles.h"
#include "track/track.h"

namespace {

TEST(billboard_sort, sorts_ascending_by_every_key_byte_and_keeps_ties_in_order) {
    // Keys differing only in one byte each, and two equal keys.
    const int keys[] = {0x01000000, 0x00010000, 0x00000100, 0x00000001, 0x00000100, 0x7f000000, 0};
    // The sort moves indices and leaves the keys alone. The two keys of 0x100 sit at indices 2 and
    // 4 and must come out in that order.
    int list[] = {0, 1, 2, 3, 4, 5, 6};
    int scratch[7];
    sort_billboard_indices(keys, list, scratch, 7);
    const int expected[] = {6, 3, 2, 4, 1, 0, 5};
    for (int i = 0; i < 7; i++) EXPECT_EQ(list[i], expected[i]) << i;
}

TEST(billboard_sort, depth_key_is_the_distance_along_the_back_axis_in_1024ths) {
    const float back[3] = {0, 0, 1};
    const struct {
        float z;
        int key;
    } cases[] = {{0, 1 << 24}, {1, (1 << 24) + 1024}, {-0.5f, (1 << 24) - 512}, {-1.0f / 2048, (1 << 24) - 1}};
    // The key is 1 << 24 plus 1024 times the depth; x = 5 and y = 7 must not count, as back is
    // pure z. For z = -1/2048 the product is -0.5, which has to go down to -1, where cutting
    // toward zero would give 1 << 24.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.z);
        const float p[3] = {5, 7, c.z};
        EXPECT_EQ(get_billboard_depth_key(back, p), c.key);
    }
}

// Billboards in a row at depth 10 in front of a camera at the origin
// looking down -z (right = +x): texture and x centre per entry, width 1.
std::vector<int> batch(const std::vector<std::pair<unsigned, float>>& row, int window) {
    std::vector<billboard_extent> extents;
    std::vector<int> list;
    for (size_t i = 0; i < row.size(); i++) {
        extents.push_back({row[i].second, -10, 0.5f, row[i].first});
        list.push_back((int)i);
    }
    const float right[2] = {1, 0};
    batch_billboards(list.data(), (int)list.size(), window, extents.data(), right);
    return list;
}

TEST(billboard_batching, a_same_texture_billboard_moves_forward_only_past_what_it_does_not_overlap) {
    const struct {
        const char* what;
        std::vector<std::pair<unsigned, float>> row;
        int window;
        std::vector<int> order;
    } cases[] = {
        {"clear of the two between: moves up", {{1, 0}, {2, 5}, {3, 8}, {1, -5}}, 8, {0, 3, 1, 2}},
        {"overlaps the second between: stays", {{1, 0}, {2, 5}, {3, -4.5f}, {1, -5}}, 8, {0, 1, 2, 3}},
        {"beyond the window: stays", {{1, 0}, {2, 5}, {3, 8}, {1, -5}}, 3, {0, 1, 2, 3}},
        {"a window of 1 turns batching off", {{1, 0}, {2, 5}, {1, -5}}, 1, {0, 1, 2}},
        {"already next: nothing to do", {{1, 0}, {1, 5}, {2, -5}}, 8, {0, 1, 2}},
        {"only the first match is tried", {{1, 0}, {2, 5}, {1, 5.5f}, {1, -5}}, 8, {0, 1, 2, 3}},
    };
    // At window 3 a match three places on is out of reach, at window 8 it is not. In the last case
    // the match at 5.5 overlaps texture 2 at 5, and the clear one at -5 is not tried instead.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(batch(c.row, c.window), c.order);
    }
}

// A camera at the origin looking down -z; billboards pushed straight into
// the track's list, the first PARTICLE_POOL_SIZE standing for the particles.
struct billboard_order_test : ::testing::Test {
    const float camera[3] = {0, 0, 0};
    const float looking_north[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    int particles_added = 0;
    void SetUp() override {
        create_vector(&track.billboards, sizeof(billboard));
        const billboard none{};
        // Zeroed entries have texture 0 and are left out of the order, so unused particle slots do
        // not show up in the results.
        for (int i = 0; i < PARTICLE_POOL_SIZE; i++) append_vector(&track.billboards, &none);
    }
    void TearDown() override {
        free_vector(&track.billboards);
        free_vector(&track.billboard_order);
    }
    billboard* add(bool particle, float z, unsigned texture, unsigned char alpha, float width = 1) {
        billboard b{};
        b.z = z;
        b.width = width;
        b.height = 1;
        b.texture = texture;
        b.tint[3] = alpha;
        if (particle) {
            // A particle overwrites a pool slot because the index decides what counts as a
            // particle.
            billboard* slot = (billboard*)get_vector_item(&track.billboards, particles_added++);
            *slot = b;
            return slot;
        }
        append_vector(&track.billboards, &b);
        return (billboard*)get_vector_item(&track.billboards, track.billboards.count - 1);
    }
    std::vector<int> order() {
        std::vector<int> out;
        // Reading stops at the marker, not at the vector's count, so order_billboards has to write
        // END_OF_BILLBOARDS even for an empty order.
        for (const int* i = (const int*)track.billboard_order.items; *i != END_OF_BILLBOARDS; i++) out.push_back(*i);
        return out;
    }
};

TEST_F(billboard_order_test, keeps_textured_visible_billboards_in_front_sorted_far_to_near) {
    add(false, -5, 1, 255);    // 2000
    add(false, -20, 1, 255);   // 2001
    add(false, -1, 0, 255);    // 2002: no texture
    add(false, -2, 1, 0);      // 2003: alpha 0
    add(false, 3, 1, 255);     // 2004: behind
    add(false, -10, 2, 255);   // 2005
    // These billboards share x = 0 and overlap, so batching cannot pull 2000 past 2005 to join
    // 2001, which has the same texture.
    EXPECT_EQ(order_billboards(camera, looking_north), 3);
    EXPECT_EQ(order(), (std::vector<int>{2001, 2005, 2000}));
}

TEST_F(billboard_order_test, a_particle_must_lie_more_than_its_width_in_front) {
    // Width 2: a particle at z = -1.5 lies only 1.5 ft in front; one at -2.5
    // clears it, and sorts by its depth plus its width (-0.5).
    add(true, -1.5f, 1, 255, 2);
    add(true, -2.5f, 1, 255, 2);
    add(false, -1.5f, 1, 255, 2);   // not a particle: in front is enough
    EXPECT_EQ(order_billboards(camera, looking_north), 2);
    // The plain billboard sorts at -1.5 and so precedes the particle, whose sort depth is -2.5 + 2
    // = -0.5.
    EXPECT_EQ(order(), (std::vector<int>{PARTICLE_POOL_SIZE, 1}));
}

TEST_F(billboard_order_test, a_camera_looking_straight_down_orders_nothing) {
    add(false, -5, 1, 255)->y = -10;
    const float looking_down[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    EXPECT_EQ(order_billboards(camera, looking_down), 0);
    EXPECT_EQ(order(), std::vector<int>{});
}

}   // namespace
