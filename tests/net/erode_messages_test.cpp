/*
 * Follows one three-point rut through encoding, sending and queuing, then checks that a packet cut
 * short adds nothing.
 */
#include "net/erode_messages.h"

#include "sim/tyre_ruts.h"
#include "track/erode_queue.h"
#include "track/terrain.h"

#include "tests/support/terrain_fixture.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// Offline, a rut's packet comes straight back as records of the local queue.
TEST(erode_messages, offline_packets_go_to_the_local_queue) {
    build_test_terrain(4, 1.0f, nullptr);
    reset_erode_queue();
    static rut_recorder rut;
    memset(&rut, 0, sizeof rut);
    const float xs[3] = {4.0f, 5.0f, 7.0f};
    for (float x : xs) {
        rut.sum_x = x;
        rut.sum_z = 9.0f;
        rut.sum_push_x = -1.0f;
        // With a count of 1 a sum equals its mean, so the points are expected at x 4, 5 and 7, z
        // 9.
        rut.sample_count = 1;
        add_rut_point(&rut);
    }
    unsigned char packet[MAX_ERODE_PACKET_BYTES];
    int length = encode_erode_packet(packet, &rut);
    send_erode_packet(packet, length);
    // A wrong count ends the test here, before the loop reads records that were not filled.
    ASSERT_EQ(erode_queue.count, 3);
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(erode_queue.records[i].x, xs[i], 0.01f);
        EXPECT_NEAR(erode_queue.records[i].z, 9.0f, 0.01f);
        // Positions may differ by 0.01, but the push must come back exactly.
        EXPECT_EQ(erode_queue.records[i].push_x, -1.0f);
    }
    send_erode_packet(packet, 16);   // too short to be a packet
    EXPECT_EQ(erode_queue.count, 3);
    reset_erode_queue();
    free_test_terrain();
}

}  // namespace
