// Every sample track rides as a track: nobody who leaves its course at
// full throttle falls off the edge of its ground.
#include <gtest/gtest.h>

#include <math.h>

#include "bike_fixture.h"
#include "sample_ground.h"
#include "core/data_folders.h"
#include "sim/bike_placement.h"
#include "sim/physics_world.h"
#include "tools/sample_data/sample_tracks.h"
#include "track/terrain.h"

namespace {

struct track_case {
    const char*                folder;
    const sample::course_table*  table;
};
const track_case TRACKS[] = {
    {"rabbithill", &sample::RABBITHILL_TRACK},
    {"ironbowl", &sample::IRONBOWL_TRACK},
    {"longridge", &sample::LONGRIDGE_TRACK},
};

sample::course the_course;

}  // namespace

// From four points round each course a bike is launched square off it at
// racing speed, to the left and to the right in turn, and held at full
// throttle for ten seconds through the real terrain contact and tyre code:
// the banks and hills round the course hold it on the drawn ground.
TEST(sample_tracks, a_bike_ridden_straight_off_the_course_stays_on_the_ground) {
    for (const track_case& c : TRACKS) {
        sample::build_course(&the_course, c.table);
        for (int k = 0; k < 4; k++) {
            const double along = the_course.length * (k + 0.3) / 4;
            const int side = k % 2 ? 1 : -1;   // 1: to the left of the direction of travel
            SCOPED_TRACE(testing::Message() << c.folder << " at " << along << " ft, side " << side);
            start_test_physics();
            free_sample_ground();
            ASSERT_EQ(load_sample_track_ground(get_data_folder(1), c.folder), 1);
            const terrain* t = terrain_ptr;
            const sample::course_sample* s = sample::get_course_sample(&the_course, along);
            // Square off the course: the left of (dx, dz) is (dz, -dx).
            const float dx = (float)(side * s->dz), dz = (float)(-side * s->dx);
            rider_slot* slot = build_test_bike(0);
            turn_test_bike(slot, atan2f(-dx, -dz), 0, 1, 0);   // the bike faces -z at 0
            const dReal* p = dBodyGetPosition(slot->bodies[FRAME_BODY]);
            move_bike(slot, (float)s->x - (float)p[0], get_terrain_height(t, (float)s->x, (float)s->z) + 0.5f,
                      (float)s->z - (float)p[2]);
            slot->gear = 4;
            launch_test_bike(slot, 0, 0, 70);
            float nearest = 1e9f, lowest = 1e9f;
            for (int tic = 0; tic < 10 * 128; tic++) {
                slot->throttle = 1;
                step_test_world(slot, 1);
                p = dBodyGetPosition(slot->bodies[FRAME_BODY]);
                const float x = (float)p[0], y = (float)p[1], z = (float)p[2];
                nearest = fminf(nearest, fminf(fminf(x, t->extent - x), fminf(z, t->extent - z)));
                lowest = fminf(lowest, y - get_terrain_height(t, x, z));
            }
            EXPECT_GT(nearest, 4.0f) << "the bike got over the edge of the ground";
            EXPECT_GT(lowest, -1.0f) << "the bike fell through the ground";
            stop_test_physics();
        }
    }
}
