#include "sim/terrain_contacts.h"

#include "core/run_state.h"
#include "sim/contacts_local.h"
#include "sim/physics_world.h"
#include "tests/support/contact_fixture.h"
#include "tests/support/terrain_fixture.h"
#include "track/erode_queue.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>

#include <vector>

namespace {

const float R = 0.833333f, TUBE = 0.333333f;   // the front wheel of every bike model

void expect_vec(const float got[3], float x, float y, float z, float tolerance, const char* what) {
    EXPECT_NEAR(got[0], x, tolerance) << what << " x";
    EXPECT_NEAR(got[1], y, tolerance) << what << " y";
    EXPECT_NEAR(got[2], z, tolerance) << what << " z";
}

// A physics world, a contact group and the tiny terrain; heights per test.
struct terrain_contact_test : ::testing::Test {
    wheel_contact wheel = {};

    void SetUp() override { open_contact_world(); }
    void TearDown() override {
        close_contact_world();
        free_test_terrain();
    }
    void make_wheel(float x, float y, float z) {
        const float p[3] = {x, y, z};
        wheel.body = make_test_body(p, 0.5f);
        wheel.axle[0] = 1.0f;
        wheel.radius = R;
        wheel.tube_radius = TUBE;
    }
    // Heights of an N x N grid from a function of the vertex position.
    template <typename F> void build(int depth, float spacing, F height) {
        int n = (1 << (depth + 1)) + 1;
        std::vector<float> h(n * n);
        for (int row = 0; row < n; row++)
            for (int column = 0; column < n; column++)
                h[row * n + column] = height(column * spacing, row * spacing, column, row);
        build_test_terrain(depth, spacing, h.data());
    }
};

TEST(contact_softness, erp_and_cfm_follow_the_spring_over_one_tic) {
    struct softness_case { float kp, kd, erp, cfm; };
    const softness_case CASES[] = {
        {2500, 250, 19.53125f / 269.53125f, 1 / 269.53125f},
        {25000, 2500, 195.3125f / 2695.3125f, 1 / 2695.3125f},
        {1000, 200, 7.8125f / 207.8125f, 1 / 207.8125f},
    };
    for (const softness_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.kp) + ", " + std::to_string(c.kd));
        float erp, cfm;
        compute_contact_softness(c.kp, c.kd, &erp, &cfm);
        EXPECT_NEAR(erp, c.erp, 1e-6f);
        EXPECT_NEAR(cfm, c.cfm, 1e-8f);
    }
}

TEST(contact_normal, a_normal_seen_from_under_a_wall_turns_horizontal_or_up) {
    struct normal_case { const char* name; float in[3], out[3]; };
    const float S = 0.70710678f;
    const normal_case CASES[] = {
        {"up already, made unit", {3, 4, 0}, {0.6f, 0.8f, 0}},
        {"straight down", {0, -1, 0}, {0, 1, 0}},
        {"down with a horizontal part of 2^-10 or more", {0.05f, -1, 0}, {1, 0, 0}},
        {"down with a smaller horizontal part", {0.03f, -1, 0}, {0, 1, 0}},
        {"down and diagonal", {1, -0.5f, 1}, {S, 0, S}},
    };
    for (const normal_case& c : CASES) {
        SCOPED_TRACE(c.name);
        float n[3] = {c.in[0], c.in[1], c.in[2]};
        fix_contact_normal(n);
        expect_vec(n, c.out[0], c.out[1], c.out[2], 1e-6f, "normal");
    }
}

TEST_F(terrain_contact_test, a_wheel_over_flat_ground_touches_straight_up) {
    build(1, 2.0f, [](float, float, int, int) { return 0.0f; });
    make_wheel(3.3f, R + TUBE - 0.1f, 4.7f);
    float point[3], normal[3], depth = 0;
    ASSERT_EQ(find_wheel_contact(terrain_ptr, &wheel, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.1f, 1e-5f);
    expect_vec(normal, 0, 1, 0, 1e-6f, "normal");
    expect_vec(point, 3.3f, -0.1f, 4.7f, 1e-5f, "point");
    float fast_point[3], fast_normal[3], fast_depth = 0;
    ASSERT_EQ(find_wheel_contact_fast(terrain_ptr, &wheel, fast_point, fast_normal, &fast_depth), 1);
    EXPECT_NEAR(fast_depth, 0.1f, 1e-5f);

    dBodySetPosition(wheel.body, 3.3, R + TUBE + 0.01, 4.7);
    depth = 7;
    EXPECT_EQ(find_wheel_contact(terrain_ptr, &wheel, point, normal, &depth), 0);
    EXPECT_EQ(find_wheel_contact_fast(terrain_ptr, &wheel, point, normal, &depth), 0);
    EXPECT_EQ(depth, 7) << "no contact leaves the outputs alone";
}

TEST_F(terrain_contact_test, a_wheel_on_a_slope_takes_the_slope_normal_with_its_axle_turned_by_the_body) {
    // The plane y = x/2 over cells of both diagonal directions; the wheel
    // turned so that its axle runs along z and its plane holds the normal.
    build(1, 2.0f, [](float x, float, int, int) { return 0.5f * x; });
    const float norm = sqrtf(1.25f);
    const float clearance = R + TUBE - 0.15f;
    make_wheel(4.0f, 2.0f + clearance * norm, 4.3f);
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, 0, 1, 0, -M_PI / 2);
    dBodySetRotation(wheel.body, turn);
    float point[3], normal[3], depth = 0;
    ASSERT_EQ(find_wheel_contact(terrain_ptr, &wheel, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.15f, 1e-4f);
    expect_vec(normal, -0.5f / norm, 1 / norm, 0, 1e-5f, "normal");
}

TEST_F(terrain_contact_test, the_fast_search_stops_in_the_middle_cell_the_full_one_finds_the_deepest) {
    // Flat but for one vertex outside the middle cell of the wheel's 5 x 5
    // cells that rises into the tyre.
    build(3, 0.5f, [](float, float, int column, int row) { return column == 8 && row == 10 ? 2.0f : 0.0f; });
    make_wheel(4.3f, R + TUBE - 0.1f, 4.2f);
    float point[3], normal[3], depth = 0;
    ASSERT_EQ(find_wheel_contact(terrain_ptr, &wheel, point, normal, &depth), 1);
    EXPECT_GT(depth, 0.15f);
    EXPECT_GT(point[2], 4.5f) << "the deepest touch is by the raised vertex";
    ASSERT_EQ(find_wheel_contact_fast(terrain_ptr, &wheel, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.1f, 1e-5f);
    expect_vec(point, 4.3f, -0.1f, 4.2f, 1e-5f, "point");
    expect_vec(normal, 0, 1, 0, 1e-6f, "normal");
}

TEST_F(terrain_contact_test, a_sphere_beyond_the_border_meets_the_border_heights_continued) {
    build(1, 2.0f, [](float, float, int, int) { return 1.0f; });
    struct sphere_case { const char* name; float centre[3]; int touches; };
    const sphere_case CASES[] = {
        {"past the low x border", {-3, 1.3f, 4}, 1},
        {"past a corner", {11, 1.3f, -5}, 1},
        {"inside, above the ground", {4, 1.6f, 4}, 0},
        {"many grid widths past the border", {-1000, 1.3f, 4}, 1},
        {"a million feet off the terrain", {1e6f, 1.3f, -1e6f}, 1},
        {"beyond what a float counts cells in", {1e9f, 1.3f, 4}, 0},
        {"not a number", {NAN, 1.3f, 4}, 0},
        {"infinitely far", {INFINITY, 1.3f, 4}, 0},
    };
    for (const sphere_case& c : CASES) {
        SCOPED_TRACE(c.name);
        float point[3] = {}, normal[3] = {}, depth = 0;
        ASSERT_EQ(find_sphere_contact(terrain_ptr, c.centre, 0.5f, point, normal, &depth), c.touches);
        if (!c.touches) continue;
        EXPECT_NEAR(depth, 0.2f, 1e-5f);
        expect_vec(normal, 0, 1, 0, 1e-6f, "normal");
        expect_vec(point, c.centre[0], 0.8f, c.centre[2], 1e-5f, "point");
    }
    // A wheel rolling far out on the continued ground keeps its tyre contact.
    make_wheel(-1000, R + TUBE - 0.1f, 4);
    float point[3], normal[3], depth = 0;
    ASSERT_EQ(find_wheel_contact(terrain_ptr, &wheel, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 1.1f, 1e-4f);   // the ground stands at 1 out there too
}

// A sphere wider than the search takes (only a malformed shape has one) is
// searched under its middle, so that the search ends.
TEST_F(terrain_contact_test, a_huge_sphere_is_searched_under_its_middle) {
    build(1, 2.0f, [](float, float, int, int) { return 1.0f; });
    const float centre[3] = {4, 1e6f - 0.5f, 4};
    float point[3] = {}, normal[3] = {}, depth = 0;
    ASSERT_EQ(find_sphere_contact(terrain_ptr, centre, 1e6f, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 1.5f, 0.2f);
    expect_vec(normal, 0, 1, 0, 1e-3f, "normal");
}

TEST_F(terrain_contact_test, a_sphere_contact_makes_a_joint_only_on_a_body) {
    build(1, 2.0f, [](float, float, int, int) { return 0.0f; });
    const float centre[3] = {4, 0.4f, 4}, high[3] = {4, 0.6f, 4};
    dBodyID body = make_test_body(centre, 1);
    EXPECT_EQ(add_sphere_terrain_contact(terrain_ptr, high, 0.5f, 1, body), 0);
    EXPECT_EQ(dBodyGetNumJoints(body), 0);
    EXPECT_EQ(add_sphere_terrain_contact(terrain_ptr, centre, 0.5f, 1, nullptr), 1);
    EXPECT_EQ(add_sphere_terrain_contact(terrain_ptr, centre, 0.5f, 1, body), 1);
    ASSERT_EQ(dBodyGetNumJoints(body), 1);
    EXPECT_EQ(dJointGetType(dBodyGetJoint(body, 0)), dJointTypeContact);
}

TEST_F(terrain_contact_test, a_directed_sphere_contact_grips_only_along_its_second_direction) {
    // mu 0 across the axis, mu2 10 along it: a sphere sliding both ways keeps
    // its speed along z and loses it along x; with the axis along the normal
    // the contact is plain and mu 0 holds it nowhere.
    build(1, 2.0f, [](float, float, int, int) { return 0.0f; });
    struct directed_case { const char* name; float axis[3]; int grips_x; };
    const directed_case CASES[] = {{"axis along x", {1, 0, 0}, 1}, {"axis along the normal", {0, 1, 0}, 0}};
    for (const directed_case& c : CASES) {
        SCOPED_TRACE(c.name);
        const float centre[3] = {4, 0.4f, 4};
        dBodyID body = make_test_body(centre, 1);
        dBodySetLinearVel(body, 3, 0, 3);
        ASSERT_EQ(add_sphere_terrain_contact_dir(terrain_ptr, centre, 0.5f, 0, 10, c.axis, body), 1);
        dWorldStep(physics_world, seconds_per_tic);
        dJointGroupEmpty(contact_joint_group);
        const dReal* v = dBodyGetLinearVel(body);
        EXPECT_NEAR(v[2], 3, 1e-3);
        if (c.grips_x)
            EXPECT_LT(v[0], 2.5);
        else
            EXPECT_NEAR(v[0], 3, 1e-3);
        dBodyDestroy(body);
    }
}

// The searches turn the axle into the world themselves: the same bits as
// the physics library's own vector turn, for turned bodies and axles of
// every length and sign (zero parts and sums that cancel among them).
TEST_F(terrain_contact_test, the_wheel_axle_turns_into_the_world_as_the_library_turns_it) {
    make_wheel(0, 0, 0);
    struct axle_case { float axle[3], axis[3], angle; };
    const axle_case CASES[] = {
        {{1, 0, 0}, {0, 1, 0}, 0.0f},
        {{1, 0, 0}, {0.3f, 1, -0.2f}, 2.1f},
        {{-1, 0, 0}, {0, 0, 1}, 1.5707964f},
        {{0.2f, -3.5f, 1e-7f}, {1, 1, 1}, -0.7f},
        {{1e-20f, 0, -1e20f}, {0.1f, -0.9f, 0.4f}, 3.0f},
        {{0.6f, 0.8f, 0}, {0, 0.6f, 0.8f}, 1.0e-3f},
    };
    for (const axle_case& c : CASES) {
        SCOPED_TRACE(std::to_string(c.axle[0]) + ", " + std::to_string(c.axle[1]) + ", " + std::to_string(c.axle[2]) +
                     " turned " + std::to_string(c.angle));
        dMatrix3 turn;
        dRFromAxisAndAngle(turn, c.axis[0], c.axis[1], c.axis[2], c.angle);
        dBodySetRotation(wheel.body, turn);
        memcpy(wheel.axle, c.axle, sizeof wheel.axle);
        dVector3 library;
        dBodyVectorToWorld(wheel.body, c.axle[0], c.axle[1], c.axle[2], library);
        const float expected[3] = {(float)library[0], (float)library[1], (float)library[2]};
        float got[3];
        get_wheel_world_axle(&wheel, got);
        EXPECT_EQ(memcmp(got, expected, sizeof got), 0)
            << got[0] << " " << got[1] << " " << got[2] << " against " << expected[0] << " " << expected[1] << " "
            << expected[2];
    }
}

TEST_F(terrain_contact_test, a_shape_is_moved_to_its_pose_and_each_touching_sphere_gets_a_joint) {
    build(1, 2.0f, [](float, float, int, int) { return 0.0f; });
    const collision_sphere spheres[] = {
        {{0, 0, 0}, 0.5f, 0.8f, 99999, 99999},
        {{0, 3, 0}, 0.5f, 0.8f, 99999, 99999},
        {{0, 0, 2}, 0.2f, 0.8f, 99999, 99999},   // stays in the air
    };
    collision_shape* shape = make_test_shape(spheres, 3);
    const float position[3] = {4, 0.3f, 4};
    const float quarter_turn_about_z[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(collide_shape_with_terrain(shape, nullptr, position, quarter_turn_about_z, terrain_ptr), 1);
    expect_vec(shape->spheres[1].centre, 1, 0.3f, 4, 1e-6f, "moved centre");
    expect_vec(shape->source->spheres[1].centre, 0, 3, 0, 0, "the cached centre");

    dBodyID body = make_test_body(position, 1);
    EXPECT_EQ(collide_shape_with_terrain(shape, body, position, quarter_turn_about_z, terrain_ptr), 1);
    EXPECT_EQ(dBodyGetNumJoints(body), 2);
    const float high[3] = {4, 0.9f, 4};
    EXPECT_EQ(collide_shape_with_terrain(shape, body, high, quarter_turn_about_z, terrain_ptr), 0);
}

}  // namespace

namespace {

// Both halves of a deepest search, compared bit for bit.
struct search_answer {
    int found;
    float point[3], normal[3], depth;
    bool operator==(const search_answer& o) const {
        return found == o.found && memcmp(point, o.point, sizeof point) == 0 &&
               memcmp(normal, o.normal, sizeof normal) == 0 && memcmp(&depth, &o.depth, sizeof depth) == 0;
    }
};

template <typename F> search_answer ask_both_ways(F search, search_answer* reference) {
    search_answer quick = {0, {9, 9, 9}, {9, 9, 9}, 9};
    *reference = quick;
    quick.found = search(quick.point, quick.normal, &quick.depth);
    test_every_terrain_triangle = 1;
    reference->found = search(reference->point, reference->normal, &reference->depth);
    test_every_terrain_triangle = 0;
    return quick;
}

// The next number of a seeded sequence, evenly between low and high.
float draw_uniform(unsigned* seed, float low, float high) {
    *seed = *seed * 1103515245u + 12345u;
    return low + (high - low) * (float)((*seed >> 8) & 0xffffff) / 16777216.0f;
}

}  // namespace

// The bounds that pass over triangles must not change a single answer: on
// ground with ruts, bumps, a wall a wheel high and a pit, wheels turned every
// way (lying flat too) and spheres of every size, above, on, sunk into the
// ground and beyond its border, both searches give the same bits as testing
// every triangle; so does a part shape, whose search is not run when it is
// clear of the ground.
TEST_F(terrain_contact_test, the_bounded_searches_answer_as_testing_every_triangle) {
    build(4, 2.0f, [](float x, float z, int column, int row) {
        float h = 1.5f * sinf(0.41f * column + 0.3f) * sinf(0.37f * row) + 0.25f * sinf(1.7f * x) * cosf(2.3f * z);
        if (column >= 20 && column < 24) h += 2.5f;    // a wall on both sides
        if (row >= 6 && row < 9 && column < 10) h -= 3.0f;   // a pit
        return h;
    });
    const float extent = 64.0f;
    unsigned seed = 7;
    auto uniform = [&seed](float low, float high) { return draw_uniform(&seed, low, high); };
    make_wheel(0, 0, 0);
    const collision_sphere PART[] = {{{0, 0.3f, -1}, 0.5f, 0.6f, 20000, 200},
                                     {{0, 0.2f, 0}, 0.55f, 0.6f, 20000, 200},
                                     {{0.4f, -0.2f, 0.9f}, 0.15f, 0.6f, 20000, 200}};
    collision_shape* part = make_test_shape(PART, 3);
    int touching[3] = {0, 0, 0}, clear[2] = {0, 0}, queries = 6000;
    for (int q = 0; q < queries; q++) {
        float x = uniform(-4.0f, extent + 4.0f), z = uniform(-4.0f, extent + 4.0f);
        float ground = get_terrain_height(terrain_ptr, x, z);
        float y = ground + uniform(-2.5f, 1.6f);
        SCOPED_TRACE("query " + std::to_string(q));

        // A wheel of a random size and pose; every eighth lies flat.
        wheel.radius = uniform(0.4f, 1.2f);
        wheel.tube_radius = uniform(0.1f, 0.45f);
        dBodySetPosition(wheel.body, x, y, z);
        dMatrix3 turn;
        if (q % 8 == 0)
            dRFromAxisAndAngle(turn, 0, 0, 1, M_PI / 2);
        else
            dRFromEulerAngles(turn, uniform(-0.8f, 0.8f), uniform(-3.2f, 3.2f), uniform(-0.3f, 0.3f));
        dBodySetRotation(wheel.body, turn);
        search_answer reference;
        search_answer quick = ask_both_ways(
            [&](float* p, float* n, float* d) { return find_wheel_contact(terrain_ptr, &wheel, p, n, d); }, &reference);
        ASSERT_TRUE(quick == reference) << "wheel at " << x << ", " << y << ", " << z;
        touching[0] += reference.found;

        const float centre[3] = {x, y, z};
        float radius = uniform(0.15f, 1.6f);
        quick = ask_both_ways(
            [&](float* p, float* n, float* d) { return find_sphere_contact(terrain_ptr, centre, radius, p, n, d); },
            &reference);
        ASSERT_TRUE(quick == reference) << "sphere of " << radius << " at " << x << ", " << y << ", " << z;
        touching[1] += reference.found;

        // A part of three spheres, turned, from just above the ground to
        // well clear of it: touching as it does with every triangle tested.
        const float lift = uniform(-0.3f, 2.5f), rotation[3][3] = {{0.8f, 0, 0.6f}, {0, 1, 0}, {-0.6f, 0, 0.8f}};
        const float pose[3] = {x, ground + lift, z};
        int quick_touch = collide_shape_with_terrain(part, nullptr, pose, rotation, terrain_ptr);
        test_every_terrain_triangle = 1;
        int reference_touch = collide_shape_with_terrain(part, nullptr, pose, rotation, terrain_ptr);
        test_every_terrain_triangle = 0;
        ASSERT_EQ(quick_touch, reference_touch) << "part lifted " << lift << " at " << x << ", " << z;
        touching[2] += reference_touch;
        clear[reference_touch] += 1;
    }
    EXPECT_GT(clear[0], queries / 10) << "parts clear of the ground";
    EXPECT_GT(clear[1], queries / 10) << "parts on it";
    // Both in the air and on the ground often enough to mean something.
    for (int k = 0; k < 2; k++) {
        EXPECT_GT(touching[k], queries / 4);
        EXPECT_LT(touching[k], queries * 9 / 10);
    }
}

// The scan bounds its cells four at a time: squares of one cell to many
// rows of them, the cell under the centre in any place of its four, border
// cells whose heights are copied, and spacings that are a power of two or
// not, all answer as testing every triangle, to the bit. On the flat and
// stepped ground the centres stand on vertices and lines of the grid, where
// several triangles reach the same depth and the first in scan order is the
// answer.
TEST_F(terrain_contact_test, the_bounded_searches_answer_as_testing_every_triangle_over_squares_of_any_size) {
    struct square_case {
        const char* name;
        float spacing, low_radius, high_radius;
        int flat;   // heights on whole steps, centres on the grid
    };
    const square_case CASES[] = {
        {"wide squares on fine cells", 0.5f, 0.2f, 4.0f, 0},
        {"a spacing no power of two", 0.75f, 0.2f, 3.0f, 0},
        {"coarse cells", 3.0f, 0.3f, 2.5f, 0},
        {"ties on a stepped ground", 1.0f, 0.3f, 2.5f, 1},
    };
    unsigned seed = 11;
    auto uniform = [&seed](float low, float high) { return draw_uniform(&seed, low, high); };
    make_wheel(0, 0, 0);
    for (const square_case& c : CASES) {
        SCOPED_TRACE(c.name);
        build(3, c.spacing, [&](float x, float z, int column, int row) {
            if (c.flat) return (float)((column / 3 + row / 4) % 2);
            return 1.2f * sinf(0.9f * column + 0.3f) * sinf(0.7f * row) + 0.3f * sinf(1.7f * x) * cosf(2.3f * z);
        });
        const float extent = 16.0f * c.spacing;
        int touching[2] = {0, 0}, queries = 300;
        for (int q = 0; q < queries; q++) {
            float x = uniform(-3.0f * c.spacing, extent + 3.0f * c.spacing);
            float z = uniform(-3.0f * c.spacing, extent + 3.0f * c.spacing);
            if (c.flat) {
                x = c.spacing * floorf(x / c.spacing) + (q % 3 == 0 ? 0.5f * c.spacing : 0.0f);
                z = c.spacing * floorf(z / c.spacing) + (q % 5 == 0 ? 0.5f * c.spacing : 0.0f);
            }
            float radius = uniform(c.low_radius, c.high_radius);
            float y = get_terrain_height(terrain_ptr, x, z) + radius + uniform(-1.0f, 0.3f) * radius;
            SCOPED_TRACE("query " + std::to_string(q));
            const float centre[3] = {x, y, z};
            search_answer reference;
            search_answer quick = ask_both_ways(
                [&](float* p, float* n, float* d) { return find_sphere_contact(terrain_ptr, centre, radius, p, n, d); },
                &reference);
            ASSERT_TRUE(quick == reference) << "sphere of " << radius << " at " << x << ", " << y << ", " << z;
            touching[0] += reference.found;

            wheel.radius = radius;
            wheel.tube_radius = uniform(0.1f, 0.4f) * radius;
            dBodySetPosition(wheel.body, x, y + wheel.tube_radius, z);
            dMatrix3 turn;
            dRFromEulerAngles(turn, uniform(-0.8f, 0.8f), uniform(-3.2f, 3.2f), uniform(-0.3f, 0.3f));
            dBodySetRotation(wheel.body, turn);
            quick = ask_both_ways(
                [&](float* p, float* n, float* d) { return find_wheel_contact(terrain_ptr, &wheel, p, n, d); },
                &reference);
            ASSERT_TRUE(quick == reference) << "wheel of " << radius << " at " << x << ", " << y << ", " << z;
            touching[1] += reference.found;
        }
        for (int k = 0; k < 2; k++) {
            EXPECT_GT(touching[k], queries / 4);
            EXPECT_LT(touching[k], queries * 19 / 20);
        }
    }
}

// A wheel standing across x (or z) reaches no farther that way than its
// tube: the scan walks only the cells under that narrower box. A wall
// rising three quarters of the tube beside the centre is met by the tube's
// side alone, in the cell just inside the box, as testing every triangle
// meets it.
TEST_F(terrain_contact_test, a_wheel_standing_by_a_wall_meets_it_with_the_side_of_its_tube) {
    struct wall_case {
        const char* name;
        int across_z;   // the axle along z and the wall along the rows
    };
    const wall_case CASES[] = {{"axle along x, wall across the columns", 0}, {"axle along z, wall across the rows", 1}};
    const float spacing = 0.5f, wall = 4.5f;   // the wall rises from the 9th line of vertices to the 10th
    for (const wall_case& c : CASES) {
        SCOPED_TRACE(c.name);
        build(3, spacing,
              [&](float, float, int column, int row) { return (c.across_z ? row : column) >= 10 ? 3.0f : 0.0f; });
        const float beside = wall - 0.75f * TUBE, along = 2.1f;
        make_wheel(c.across_z ? along : beside, 1.2f, c.across_z ? beside : along);
        if (c.across_z) {
            wheel.axle[0] = 0.0f;
            wheel.axle[2] = 1.0f;
        }
        search_answer reference;
        search_answer quick = ask_both_ways(
            [&](float* p, float* n, float* d) { return find_wheel_contact(terrain_ptr, &wheel, p, n, d); }, &reference);
        ASSERT_EQ(reference.found, 1) << "the tube reaches into the wall";
        EXPECT_GT(reference.point[c.across_z ? 2 : 0], wall) << "the contact is on the wall";
        EXPECT_TRUE(quick == reference);
    }
}

// Where a race's wheels are: on slopes and whoops, riding wheels pressed a
// little into the ground, leaning into turns, their circle's lowest point
// often over another cell than the centre, and fallen bikes' wheels lying
// almost flat. The scan bounds these by a ball that holds the wheel and by
// the plane of the triangle under it; every answer is the one of testing
// every triangle, to the bit, on cells coarse and fine.
TEST_F(terrain_contact_test, riding_and_fallen_wheels_on_slopes_answer_as_testing_every_triangle) {
    struct slope_case {
        const char* name;
        float spacing, slope_x, slope_z, whoop;   // ft, rise per ft, ft of the whoops
    };
    const slope_case CASES[] = {
        {"a climb across coarse cells", 4.0f, 0.35f, 0.05f, 0.2f},
        {"an off-camber on middle cells", 3.0f, -0.1f, 0.3f, 0.4f},
        {"whoops on fine cells", 1.25f, 0.05f, -0.15f, 0.6f},
        {"flat ground", 2.0f, 0.0f, 0.0f, 0.0f},
    };
    unsigned seed = 23;
    auto uniform = [&seed](float low, float high) { return draw_uniform(&seed, low, high); };
    make_wheel(0, 0, 0);
    for (const slope_case& c : CASES) {
        SCOPED_TRACE(c.name);
        build(3, c.spacing, [&](float x, float z, int, int) {
            return c.slope_x * x + c.slope_z * z + c.whoop * sinf(0.6f * x) * cosf(0.45f * z);
        });
        const float extent = 16.0f * c.spacing;
        int touching = 0, fallen = 0, queries = 400;
        for (int q = 0; q < queries; q++) {
            float x = uniform(0.1f * extent, 0.9f * extent), z = uniform(0.1f * extent, 0.9f * extent);
            SCOPED_TRACE("query " + std::to_string(q));
            wheel.radius = R;
            wheel.tube_radius = TUBE;
            dMatrix3 turn;
            float y = get_terrain_height(terrain_ptr, x, z);
            if (q % 3 == 0) {
                // Fallen: the axle within 40 degrees of straight up.
                dRFromEulerAngles(turn, 0.0f, uniform(-3.2f, 3.2f), 0.0f);
                dMatrix3 lie, both;
                dRFromAxisAndAngle(lie, 0, 0, 1, M_PI / 2 + uniform(-0.7f, 0.7f));
                dMultiply0(both, turn, lie, 3, 3, 3);
                memcpy(turn, both, sizeof turn);
                y += TUBE + uniform(-0.3f, 0.15f);
                fallen++;
            } else {
                dRFromEulerAngles(turn, uniform(-0.9f, 0.9f), uniform(-3.2f, 3.2f), uniform(-0.1f, 0.1f));
                y += R + TUBE - uniform(-0.05f, 0.5f);
            }
            dBodySetPosition(wheel.body, x, y, z);
            dBodySetRotation(wheel.body, turn);
            search_answer reference;
            search_answer quick = ask_both_ways(
                [&](float* p, float* n, float* d) { return find_wheel_contact(terrain_ptr, &wheel, p, n, d); },
                &reference);
            ASSERT_TRUE(quick == reference) << "wheel at " << x << ", " << y << ", " << z;
            touching += reference.found;

            const float centre[3] = {x, get_terrain_height(terrain_ptr, x, z) + R + TUBE - uniform(-0.05f, 0.3f), z};
            quick = ask_both_ways(
                [&](float* p, float* n, float* d) {
                    return find_sphere_contact(terrain_ptr, centre, R + TUBE, p, n, d);
                },
                &reference);
            ASSERT_TRUE(quick == reference) << "sphere at " << centre[0] << ", " << centre[1] << ", " << centre[2];
        }
        EXPECT_GT(touching, queries / 2) << "the wheels are on the ground";
        EXPECT_GT(fallen, queries / 4);
    }
}

// Erosion writes heights under the riders: a rut dug across a slope and its
// dirt piled beside it are met as they now are, the wheel in the rut sinking
// deeper than before the dig, and every answer is still the one of testing
// every triangle.
TEST_F(terrain_contact_test, a_wheel_in_a_rut_dug_by_erosion_meets_the_ground_as_it_now_is) {
    const float spacing = 1.25f;
    build(3, spacing, [](float x, float z, int, int) { return 0.1f * x + 0.05f * z; });
    const float x = 10.3f, z = 9.7f;
    make_wheel(x, get_terrain_height(terrain_ptr, x, z) + R + TUBE - 0.05f, z);
    search_answer before_dig, reference;
    before_dig = ask_both_ways(
        [&](float* p, float* n, float* d) { return find_wheel_contact(terrain_ptr, &wheel, p, n, d); }, &reference);
    ASSERT_EQ(before_dig.found, 1);
    for (float along = -3.0f; along <= 3.0f; along += 0.5f) {
        float dug = raise_terrain(terrain_ptr, x, z + along, 1.5f, -0.2f);
        deposit_terrain(terrain_ptr, x + 2.0f, z + along, 1.5f, -dug);
    }
    unsigned seed = 5;
    for (int q = 0; q < 60; q++) {
        SCOPED_TRACE("query " + std::to_string(q));
        // The first where the wheel stood, the rest about it, leaning and turned.
        float px = x, pz = z, lean = 0.0f, heading = 0.0f;
        if (q) {
            px += draw_uniform(&seed, -2.5f, 2.5f);
            pz += draw_uniform(&seed, -2.0f, 2.0f);
            lean = draw_uniform(&seed, -0.6f, 0.6f);
            heading = draw_uniform(&seed, -3.2f, 3.2f);
        }
        dBodySetPosition(wheel.body, px, get_terrain_height(terrain_ptr, x, z) + R + TUBE - 0.05f, pz);
        dMatrix3 turn;
        dRFromEulerAngles(turn, lean, heading, 0.0f);
        dBodySetRotation(wheel.body, turn);
        search_answer quick = ask_both_ways(
            [&](float* p, float* n, float* d) { return find_wheel_contact(terrain_ptr, &wheel, p, n, d); }, &reference);
        ASSERT_TRUE(quick == reference);
        if (q == 0) {
            ASSERT_EQ(quick.found, 1);
            // Posed where it stood, now over the rut's bottom: the ground lies lower there.
            dBodySetPosition(wheel.body, x, before_dig.point[1] + R + TUBE + 0.1f, z);
            search_answer lowered = ask_both_ways(
                [&](float* p, float* n, float* d) { return find_wheel_contact(terrain_ptr, &wheel, p, n, d); },
                &reference);
            EXPECT_TRUE(lowered == reference);
            EXPECT_EQ(lowered.found, 0) << "a wheel that touched before the dig hangs over the rut";
        }
        const float centre[3] = {px, get_terrain_height(terrain_ptr, px, pz) + 1.0f, pz};
        quick = ask_both_ways(
            [&](float* p, float* n, float* d) { return find_sphere_contact(terrain_ptr, centre, 1.1f, p, n, d); },
            &reference);
        ASSERT_TRUE(quick == reference);
        EXPECT_EQ(quick.found, 1);
    }
}

// Far past the border, where coordinates run to tens of thousands of ft and
// a unit in their last place is as large as the bounds' slack, and on cells
// of a spacing that no float holds exactly, the searches still answer as
// testing every triangle, to the bit.
TEST_F(terrain_contact_test, bodies_far_past_the_border_answer_as_testing_every_triangle) {
    struct far_case {
        const char* name;
        float spacing, x, z;
    };
    const far_case CASES[] = {
        {"near the grid", 0.1f, 0.8f, 0.9f},
        {"a few thousand ft out", 0.1f, 3000.0f, -2500.0f},
        {"tens of thousands of ft out", 0.1f, -30000.0f, 42000.0f},
        {"far out on coarse cells", 3.0f, 90000.0f, 1.5f},
    };
    unsigned seed = 31;
    make_wheel(0, 0, 0);
    for (const far_case& c : CASES) {
        SCOPED_TRACE(c.name);
        build(3, c.spacing, [](float x, float z, int column, int row) {
            return 0.3f * sinf(0.9f * column) + 0.2f * cosf(0.7f * row) + 0.05f * x - 0.03f * z;
        });
        int touching = 0;
        for (int q = 0; q < 100; q++) {
            SCOPED_TRACE("query " + std::to_string(q));
            float x = c.x + draw_uniform(&seed, -1.0f, 1.0f), z = c.z + draw_uniform(&seed, -1.0f, 1.0f);
            float ground = get_terrain_height(terrain_ptr, x, z);
            const float centre[3] = {x, ground + draw_uniform(&seed, 0.2f, 1.2f), z};
            search_answer reference;
            search_answer quick = ask_both_ways(
                [&](float* p, float* n, float* d) { return find_sphere_contact(terrain_ptr, centre, 1.0f, p, n, d); },
                &reference);
            ASSERT_TRUE(quick == reference);
            touching += reference.found;
            dBodySetPosition(wheel.body, x, ground + R + TUBE - draw_uniform(&seed, -0.1f, 0.3f), z);
            dMatrix3 turn;
            dRFromEulerAngles(turn, draw_uniform(&seed, -0.7f, 0.7f), draw_uniform(&seed, -3.2f, 3.2f), 0.0f);
            dBodySetRotation(wheel.body, turn);
            quick = ask_both_ways(
                [&](float* p, float* n, float* d) { return find_wheel_contact(terrain_ptr, &wheel, p, n, d); },
                &reference);
            ASSERT_TRUE(quick == reference);
            touching += reference.found;
        }
        EXPECT_GT(touching, 100) << "most bodies touch";
    }
}

// On level ground, and on a plane of any tilt, the triangles under a body
// lie in one plane, and the searches take the home triangle's answer alone
// when the body's foot stands far enough inside it: feet on, just inside
// and just outside the cells' sides and diagonals and near their corners,
// from a ten-millionth of a foot to a third of one, spheres and wheels
// (upright, leaning, lying flat) from sunk deep to just clear of the
// ground, on spacings of a few bits and of many, near the grid's origin and
// thousands of ft out (where a wheel's points are rounded to a unit in the
// last place of their coordinates), beside a step and a vertex raised by a
// ten-thousandth of a foot: every answer is the one of testing every
// triangle, to the bit.
TEST_F(terrain_contact_test, bodies_on_plane_ground_answer_as_testing_every_triangle_near_every_edge) {
    struct plane_case {
        const char* name;
        float spacing, slope_x, slope_z;   // ft, rise per ft
        int depth, first;                  // of the grid; cells first to first + 15 take the bodies
    };
    const plane_case CASES[] = {
        {"level, coarse cells", 3.0f, 0.0f, 0.0f, 3, 0},
        {"level, fine cells", 1.25f, 0.0f, 0.0f, 3, 0},
        {"level, wide cells", 4.0f, 0.0f, 0.0f, 3, 0},
        {"level, a spacing of many bits", 0.1f, 0.0f, 0.0f, 3, 0},
        {"level, a spacing of a few more bits", 1.3f, 0.0f, 0.0f, 3, 0},
        {"level, four thousand ft out", 4.0f, 0.0f, 0.0f, 9, 1000},
        {"level, two thousand ft out on fine cells", 1.25f, 0.0f, 0.0f, 10, 1700},
        {"a climb", 3.0f, 0.25f, 0.0f, 3, 0},
        {"an off-camber climb", 1.25f, -0.125f, 0.375f, 3, 0},
        {"a steep bank", 4.0f, 0.0f, -0.75f, 3, 0},
        {"a tilt of many bits", 1.3f, 0.1f, 0.2f, 3, 0},
        {"a climb three thousand ft out", 3.0f, 0.125f, 0.0625f, 9, 1000},
    };
    const float DISTANCES[] = {0.0f, 1e-7f, 1e-6f, 1e-5f, 6e-5f, 2e-4f, 1e-3f, 4e-3f, 0.01f, 0.03f, 0.1f, 0.33f};
    const float HEIGHTS[] = {-1.5f, -0.5f, -0.01f, 0.0f, 1e-4f, 0.3f, 0.7f, 0.95f, 0.9999f, 1.0f, 1.0001f, 1.5f};
    const float base = 2.5f;
    unsigned seed = 41;
    auto uniform = [&seed](float low, float high) { return draw_uniform(&seed, low, high); };
    auto pick = [&seed](int n) { return (int)draw_uniform(&seed, 0.0f, (float)n - 0.001f); };
    make_wheel(0, 0, 0);
    for (const plane_case& c : CASES) {
        SCOPED_TRACE(c.name);
        build(c.depth, c.spacing, [&](float x, float z, int column, int row) {
            float h = base + c.slope_x * x + c.slope_z * z;
            if (column >= c.first + 13) return h + 0.5f;                      // a step
            if (column == c.first + 5 && row == c.first + 5) return h + 1e-4f;   // all but in the plane
            return h;
        });
        // The plane's unit normal, up.
        float up[3] = {-c.slope_x, 1.0f, -c.slope_z}, up_length = sqrtf(1.0f + c.slope_x * c.slope_x + c.slope_z * c.slope_z);
        for (float& v : up) v /= up_length;
        int touching[2] = {0, 0}, queries = 400;
        for (int q = 0; q < queries; q++) {
            SCOPED_TRACE("query " + std::to_string(q));
            // A foot d from edge j of triangle k of a cell, inside or out.
            int cx = c.first + 1 + pick(11), cz = c.first + 1 + pick(14), k = pick(2), j = pick(3);
            float corners[2][3][2] = {{{0, 0}, {0, 1}, {1, 1}}, {{1, 1}, {1, 0}, {0, 0}}};
            if ((cx + cz) & 1) {
                corners[0][2][1] = 0.0f;
                corners[1][2][1] = 1.0f;
                corners[1][2][0] = 0.0f;
            }
            const float* v0 = corners[k][j];
            const float* v1 = corners[k][(j + 1) % 3];
            const float* v2 = corners[k][(j + 2) % 3];
            float along = q % 4 == 0 ? uniform(0.0f, 0.01f) : uniform(0.0f, 1.0f);
            float ex = v1[0] - v0[0], ez = v1[1] - v0[1], inward_x = -ez, inward_z = ex;
            float l = sqrtf(ex * ex + ez * ez);
            if (inward_x * (v2[0] - v0[0]) + inward_z * (v2[1] - v0[1]) < 0) inward_x = -inward_x, inward_z = -inward_z;
            float d = DISTANCES[pick(12)] * (q % 3 == 0 ? -1.0f : 1.0f) / c.spacing;
            float fx = c.spacing * (cx + v0[0] + along * ex + d * inward_x / l);
            float fz = c.spacing * (cz + v0[1] + along * ez + d * inward_z / l);
            float fy = base + c.slope_x * fx + c.slope_z * fz;

            // A sphere whose centre stands over the foot along the normal.
            const float radius = uniform(0.2f, 1.6f), over = HEIGHTS[pick(12)] * radius;
            const float centre[3] = {fx + over * up[0], fy + over * up[1], fz + over * up[2]};
            search_answer reference;
            search_answer quick = ask_both_ways(
                [&](float* p, float* n, float* d) { return find_sphere_contact(terrain_ptr, centre, radius, p, n, d); },
                &reference);
            ASSERT_TRUE(quick == reference) << "sphere of " << radius << " over " << fx << ", " << fz << " by " << over;
            touching[0] += reference.found;

            // A wheel whose centre circle's lowest point toward the plane stands over the foot.
            wheel.radius = R;
            wheel.tube_radius = TUBE;
            dMatrix3 turn;
            float lean = q % 6 == 0 ? (M_PI / 2 - uniform(0.0f, 0.15f)) * (q % 12 ? 1 : -1) : uniform(-0.9f, 0.9f);
            dRFromEulerAngles(turn, 0.0f, uniform(-3.2f, 3.2f), lean);
            dBodySetRotation(wheel.body, turn);
            float a[3] = {(float)turn[0], (float)turn[4], (float)turn[8]};
            float cosine = a[0] * up[0] + a[1] * up[1] + a[2] * up[2];
            float low[3] = {a[0] * cosine - up[0], a[1] * cosine - up[1], a[2] * cosine - up[2]};
            float low_length = sqrtf(low[0] * low[0] + low[1] * low[1] + low[2] * low[2]);
            for (float& v : low) v = low_length > 1e-6f ? v * R / low_length : 0.0f;
            float lift = HEIGHTS[pick(12)] * TUBE;
            dBodySetPosition(wheel.body, fx + lift * up[0] - low[0], fy + lift * up[1] - low[1], fz + lift * up[2] - low[2]);
            quick = ask_both_ways(
                [&](float* p, float* n, float* d) { return find_wheel_contact(terrain_ptr, &wheel, p, n, d); },
                &reference);
            ASSERT_TRUE(quick == reference) << "wheel leaning " << lean << " over " << fx << ", " << fz << " by " << lift;
            touching[1] += reference.found;
        }
        for (int b = 0; b < 2; b++) {
            EXPECT_GT(touching[b], queries / 2);
            EXPECT_LT(touching[b], queries * 19 / 20);
        }
    }
}
