/*
 * Checks the half width and half height of the view at depth one for wide, square, 4:3 and tall
 * windows.
 */
#include "gfx/view.h"

#include <gtest/gtest.h>

namespace {

struct extent_case {
    const char* name;
    float width, height, fov;
    float half_width, half_height;
};

// Up to 4:3 the half width is tan(fov / 2), 1 at 90 degrees, so 480 x 960 gets 960 / 480 = 2.
const extent_case EXTENT_CASES[] = {
    {"wide window keeps the 4:3 vertical extent", 1600, 900, 90, 0.75f * 16 / 9, 0.75f},
    {"square window", 800, 800, 90, 1.0f, 1.0f},
    {"exactly 4:3 counts as narrow", 640, 480, 90, 1.0f, 0.75f},
    {"tall window", 480, 960, 90, 1.0f, 2.0f},
    {"narrower field", 800, 600, 60, 0.57735f, 0.43301f},
};

TEST(projection, half_extents_at_depth_one) {
    for (const extent_case& c : EXTENT_CASES) {
        SCOPED_TRACE(c.name);
        float hw = 0, hh = 0;
        get_projection_extents(c.width, c.height, c.fov, &hw, &hh);
        EXPECT_NEAR(hw, c.half_width, 1e-4f);
        EXPECT_NEAR(hh, c.half_height, 1e-4f);
    }
}

}  // namespace
