#include "render/statues.h"

#include <gtest/gtest.h>

#include "core/start_options.h"
#include "track/track_objects.h"

namespace {

TEST(statue_range, low_detail_leaves_out_far_statues_and_above_ten_all_are_drawn) {
    const struct {
        int detail;
        float distance;
        int drawn;
    } cases[] = {{5, 499, 1}, {5, 500, 1}, {5, 501, 0}, {10, 2000, 1}, {10, 2001, 0}, {0, 0.5f, 0},
                 {11, 1e6f, 1}, {100, 1e6f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.detail << " at " << c.distance);
        EXPECT_EQ(is_statue_in_range(c.distance, c.detail), c.drawn);
    }
}

TEST(statue_facing, turns_toward_the_camera_only_beyond_its_facing_distance_and_keeps_the_turn) {
    const float saved_bias = options.lod_bias, saved_scale = options.lod_scale;
    options.lod_bias = 0;
    options.lod_scale = 1;
    statue s{};
    s.face_camera_distance = 16;   // angle 4
    s.rotation[0][0] = s.rotation[1][1] = s.rotation[2][2] = 1;
    // Camera 20 ft east: the statue's z axis points east, its x axis north (-z).
    const float east[3] = {20, 0, 0};
    EXPECT_EQ(face_statue_to_camera(&s, east, 20), 1);
    EXPECT_FLOAT_EQ(s.rotation[0][2], 1);
    EXPECT_FLOAT_EQ(s.rotation[2][2], 0);
    EXPECT_FLOAT_EQ(s.rotation[2][0], -1);
    EXPECT_FLOAT_EQ(s.rotation[1][1], 1);
    // Nearer than 16 ft, to the south: no turn, the east facing stays.
    const float south[3] = {0, 0, 10};
    EXPECT_EQ(face_statue_to_camera(&s, south, 10), 0);
    EXPECT_FLOAT_EQ(s.rotation[0][2], 1);
    // Exactly 16 ft is not beyond.
    const float south_16[3] = {0, 0, 16};
    EXPECT_EQ(face_statue_to_camera(&s, south_16, 16), 0);
    // A statue without a facing distance never turns.
    statue fixed{};
    EXPECT_EQ(face_statue_to_camera(&fixed, east, 1000), 0);
    options.lod_bias = saved_bias;
    options.lod_scale = saved_scale;
}

}   // namespace
