/*
 * Checks the global store of 3D text labels: adding, counting, measuring to the newest one and
 * sorting by depth before a camera. Labels stay between calls, so the fixture empties the store
 * around each test.
 */
#include "gfx/labels_3d.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>

namespace {

class labels : public testing::Test {
protected:
    void SetUp() override { clear_labels_3d(); }
    void TearDown() override { clear_labels_3d(); }
};

TEST_F(labels, texts_are_cut_and_distances_measured_to_the_newest) {
    EXPECT_FLOAT_EQ(get_last_label_distance(1, 2, 3), NO_LABEL_DISTANCE);
    std::string long_text(2000, 'x');
    add_label_3d(0, 0, 0, long_text.c_str());
    add_label_3d(3, 4, 0, "short");
    ASSERT_EQ(count_labels_3d(), 2);
    EXPECT_EQ(strlen(get_label_3d(0)->text), 1023u);
    EXPECT_STREQ(get_label_3d(1)->text, "short");
    // The newest label lies straight along z, 12 away; the older one at the origin would give 13.
    EXPECT_FLOAT_EQ(get_last_label_distance(3, 4, 12), 12.0f);
    clear_labels_3d();
    EXPECT_FLOAT_EQ(get_last_label_distance(3, 4, 12), NO_LABEL_DISTANCE);
}

TEST_F(labels, only_labels_beyond_two_feet_ahead_are_listed_farthest_first) {
    // The camera at the origin looks along -z: its back axis is +z.
    const float camera[3] = {0, 0, 0};
    const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    add_label_3d(0, 0, -1, "one foot ahead");
    add_label_3d(0, 0, -10, "ten feet ahead");
    add_label_3d(0, 0, 5, "behind");
    add_label_3d(2, 0, -30, "thirty feet ahead");
    add_label_3d(-1, 0, -3, "three feet ahead");
    sort_labels_3d(camera, rotation);
    const int* order = get_sorted_labels_3d();
    // The depths ahead are 1, 10, -5, 30 and 3; indices 3, 1 and 4 pass, and -1 ends the list.
    EXPECT_EQ(order[0], 3);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 4);
    EXPECT_EQ(order[3], -1);
}

}  // namespace
