#include "sim/triangle_collision.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

namespace {

// Triangles wound as the terrain builds them, normal up.
const float BIG[3][3] = {{-10, 0, -10}, {-10, 0, 10}, {10, 0, -10}};   // flat, holds x + z <= 0
const float SMALL[3][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};           // flat; edge 2 is z = 0
const float TILTED[3][3] = {{0, 0, 0}, {0, 0, 1}, {1, 1, 0}};          // the plane y = x

const float UNTOUCHED = 99.0f;

void expect_vec(const float got[3], const float expect[3], float tolerance, const char* what) {
    for (int i = 0; i < 3; i++) EXPECT_NEAR(got[i], expect[i], tolerance) << what << " component " << i;
}

void expect_untouched(const float point[3], const float normal[3]) {
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(point[i], UNTOUCHED) << "point component " << i;
        EXPECT_EQ(normal[i], UNTOUCHED) << "normal component " << i;
    }
}

struct wheel_case {
    const char* name;
    const float (*triangle)[3];
    float centre[3], axle[3], radius, tube;
    int face;   // 1: the face tests answer, so the fast test must agree
    float depth, point[3], normal[3];
};

const float EDGE_TOUCH = 1.0f / 1048576.0f;

const wheel_case WHEEL_CASES[] = {
    {"upright on flat ground, 0.1 deep (axle not unit)", BIG, {-3, 1.2f, -3}, {2, 0, 0}, 1, 0.3f, 1,
     0.1f, {-3, -0.1f, -3}, {0, 1, 0}},
    {"tilted axle, lowest point above the plane", BIG, {-3, 0.9f, -3}, {1, 1, 0}, 1, 0.3f, 1,
     0.3f - (0.9f - 0.70710678f), {-3 + 0.70710678f, 0.9f - 0.70710678f - 0.3f, -3}, {0, 1, 0}},
    // No lowest direction: the centre stands for the circle, all as low.
    {"lying flat, axle along the normal", BIG, {-3, 0.2f, -3}, {0, 1, 0}, 1, 0.3f, 1,
     0.1f, {-2, -0.1f, -3}, {0, 1, 0}},
    // The depth counts from the circle's lowest point, not from its centre.
    {"centre circle crossing the plane over the face", BIG, {-3, 0.4f, -3}, {1, 0, 0}, 1, 0.3f, 1,
     0.9f, {-3, -0.9f, -3}, {0, 1, 0}},
    {"sunk more than R, inside the prism", BIG, {-3, -1.5f, -3}, {1, 0, 0}, 1, 0.3f, 1,
     2.0f, {-3, -2.5f, -3}, {0, 1, 0}},
    // Seen along the normal the centre lies beside the face; seen from above it is over it.
    {"sunk more than R under a tilted face, inside its vertical prism", TILTED, {0.6f, -3, 0.3f}, {0, 0, 1}, 1,
     0.3f, 1, 2.0f, {1.30710678f, -3.70710678f, 0.3f}, {0, 1, 0}},
    {"an edge pierces the disc", SMALL, {0.3f, 0.2f, -0.5f}, {1, 0, 0}, 1, 0.3f, 1,
     0.3f - EDGE_TOUCH, {0.3f, -0.28280788f, 0.70701970f}, {0, 0.37139068f, -0.92847669f}},
    // What decides is where the lowest point lies, not the centre.
    {"tilted axle, centre over the face, lowest point beside it", BIG, {-0.5f, 0.9f, 0.2f}, {1, 1, 0}, 1, 0.3f, 0,
     0.0685064f, {0.135376f, 0, -0.135376f}, {0.040228f, 0.224394f, 0.040228f}},
    {"beside an edge, above the plane", SMALL, {0.3f, 1.1f, -0.2f}, {1, 0, 0}, 1, 0.3f, 0,
     0.3f - 0.11803399f, {0.3f, 0, 0}, {0, 0.11613009f, -0.02111456f}},
    // The nearer crossing lies on the circle, not inside it: the face tests
    // pass it to the edges, which find it at distance 0.
    {"an edge through the circle itself", SMALL, {0.5f, 3, 4.5f}, {1, 0, 0}, 5, 0.3f, 0,
     0.3f, {0.31259149f, -0.14055639f, 0.31259149f}, {0.62469505f, 0.46852129f, 0.62469505f}},
    {"beside a vertex, outside the wheel's plane", SMALL, {1.5f, 0.5f, -0.5f}, {1, 0, 0}, 1, 0.6f, 0,
     0.1f, {1, 0, 0}, {1, 0, 0}},
};

TEST(triangle_collision, wheel) {
    for (const wheel_case& c : WHEEL_CASES) {
        SCOPED_TRACE(c.name);
        float point[3], normal[3];
        float depth = collide_wheel_triangle(c.centre, c.axle, c.radius, c.tube, c.triangle, point, normal);
        EXPECT_NEAR(depth, c.depth, 1e-5f);
        expect_vec(point, c.point, 1e-4f, "point");
        expect_vec(normal, c.normal, 1e-4f, "normal");
    }
}

TEST(triangle_collision, fast_wheel_has_no_edge_pass) {
    for (const wheel_case& c : WHEEL_CASES) {
        SCOPED_TRACE(c.name);
        float point[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED}, normal[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED};
        float depth = collide_wheel_triangle_fast(c.centre, c.axle, c.radius, c.tube, c.triangle, point, normal);
        if (c.face) {
            EXPECT_NEAR(depth, c.depth, 1e-5f);
            expect_vec(point, c.point, 1e-4f, "point");
            expect_vec(normal, c.normal, 1e-4f, "normal");
        } else {
            EXPECT_EQ(depth, 0.0f);
            expect_untouched(point, normal);
        }
    }
}

// The edge pass alone returns a distance: r minus it is the wheel's depth.
TEST(triangle_collision, wheel_edge_pass_distance) {
    struct edge_case { const char* name; float centre[3], distance; };
    const edge_case CASES[] = {
        {"nearest an edge", {0.3f, 1.1f, -0.2f}, 0.11803399f},
        // Vertex (1, 0, 0) lies beyond the disc's rim, so its distance is
        // that of the rim, not that of the wheel's plane (0.5).
        {"nearest a vertex beyond the disc", {1.5f, 1.5f, -0.5f}, 0.76663051f},
    };
    const float axle[3] = {1, 0, 0}, n[3] = {0, 1, 0};
    for (const edge_case& c : CASES) {
        SCOPED_TRACE(c.name);
        float point[3], normal[3];
        EXPECT_NEAR(collide_wheel_triangle_edges(c.centre, axle, 1, 0.3f, SMALL, n, point, normal), c.distance, 1e-5f);
    }
}

struct sphere_case {
    const char* name;
    const float (*triangle)[3];
    float centre[3], radius;
    int untouched;   // 1: no contact, point and normal left as they were
    float depth, point[3], normal[3];
};

const sphere_case SPHERE_CASES[] = {
    {"0.05 above the face", BIG, {-3, 0.05f, -3}, 0.5f, 0, 0.45f, {-3, -0.45f, -3}, {0, 1, 0}},
    {"2 below the face, inside the prism", BIG, {-3, -2, -3}, 0.5f, 0, 2.5f, {-3, -2.5f, -3}, {0, 1, 0}},
    {"less than r under a tilted face: the face's normal", TILTED, {0.5f, 0.1f, 0.25f}, 0.5f, 0,
     0.78284271f, {0.85355339f, -0.25355339f, 0.25f}, {-0.70710678f, 0.70710678f, 0}},
    {"2.8 under a tilted face, beside it seen from above", TILTED, {2.3333333f, -1.6666667f, 0.3333333f}, 0.5f,
     1, 0, {0, 0, 0}, {0, 0, 0}},
    {"beside an edge", SMALL, {-0.3f, 0.1f, 0.5f}, 0.5f, 0,
     0.18377223f, {0.17434165f, -0.05811388f, 0.5f}, {-0.94868330f, 0.31622777f, 0}},
    {"beside a vertex", SMALL, {1.3f, 0.1f, -0.3f}, 0.5f, 0,
     0.06411011f, {0.95587640f, -0.01470787f, 0.04412360f}, {0.68824720f, 0.22941573f, -0.68824720f}},
    // Outside edge 2, but edge 1 is the first whose span holds the foot.
    {"first edge in order whose span holds the foot", SMALL, {0.5f, 0.1f, -0.3f}, 0.5f, 0,
     -0.07445626f, {0.84815531f, 0.01296117f, 0.04815531f}, {-0.69631062f, 0.17407766f, -0.69631062f}},
};

TEST(triangle_collision, sphere) {
    for (const sphere_case& c : SPHERE_CASES) {
        SCOPED_TRACE(c.name);
        float point[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED}, normal[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED};
        float depth = collide_sphere_triangle(c.centre, c.radius, c.triangle, point, normal);
        EXPECT_NEAR(depth, c.depth, 1e-5f);
        if (c.untouched) {
            expect_untouched(point, normal);
        } else {
            expect_vec(point, c.point, 1e-4f, "point");
            expect_vec(normal, c.normal, 1e-4f, "normal");
        }
    }
}

struct circle_case { const char* name; float centre[3], axis[3], radius, p[3], expect[3]; };
const circle_case CIRCLE_CASES[] = {
    {"off the axis", {0, 0, 0}, {0, 3, 0}, 2, {3, 5, 4}, {1.2f, 0, 1.6f}},
    {"on the axis: first trial (R, 0, 0)", {1, 2, 3}, {0, 0, 2}, 2, {1, 2, 7}, {3, 2, 3}},
    {"on the axis along x: (R, 0, 0) fails, (0, R, 0) serves", {1, 2, 3}, {5, 0, 0}, 2, {-4, 2, 3}, {1, 4, 3}},
    {"radius 0, on the axis", {1, 2, 3}, {0, 1, 0}, 0, {1, 7, 3}, {1, 2, 3}},
    {"radius 0, off the axis", {1, 2, 3}, {0, 1, 0}, 0, {4, 2, 3}, {1, 2, 3}},
};

TEST(triangle_collision, closest_point_on_circle) {
    for (const circle_case& c : CIRCLE_CASES) {
        SCOPED_TRACE(c.name);
        float out[3];
        closest_point_on_circle(c.centre, c.axis, c.radius, c.p, out);
        expect_vec(out, c.expect, 1e-5f, "point");
    }
}

// So small a radius that no trial passes the "across the axis" test: the
// search still ends, on the circle.
TEST(triangle_collision, closest_point_on_a_tiny_circle_from_its_axis) {
    const float centre[3] = {0, 0, 0}, axis[3] = {0, 1, 0}, p[3] = {0, 5, 0};
    const float radius = 1e-8f;
    float out[3];
    closest_point_on_circle(centre, axis, radius, p, out);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_NEAR(sqrtf(out[0] * out[0] + out[2] * out[2]), radius, radius * 1e-3f);
}

TEST(triangle_collision, line_plane_and_axial_offset) {
    const float up_point[3] = {0, 5, 0}, origin[3] = {0, 0, 0}, plane_normal[3] = {0, 2, 0};
    float out[3];
    {
        SCOPED_TRACE("crossing line");
        const float direction[3] = {1, -1, 0}, expect[3] = {5, 0, 0};
        EXPECT_EQ(intersect_line_plane(up_point, direction, origin, plane_normal, out), 1);
        expect_vec(out, expect, 1e-6f, "point");
    }
    {
        SCOPED_TRACE("line parallel to the plane");
        const float direction[3] = {1, 0, 0};
        EXPECT_EQ(intersect_line_plane(up_point, direction, origin, plane_normal, out), 0);
        expect_vec(out, up_point, 0, "point");
    }
    const float centre[3] = {1, 1, 1}, axis[3] = {0, 0, 3}, p[3] = {2, -4, -5};
    EXPECT_NEAR(compute_axial_offset(centre, axis, p), 6.0f, 1e-6f);

    float surface[3] = {0, -3, 0};
    const float down[3] = {0, 1, 0}, axle[3] = {1, 0, 0}, expect[3] = {0, -1.3f, 0};
    compute_torus_surface_point(surface, down, origin, axle, 1, 0.3f);
    expect_vec(surface, expect, 1e-6f, "torus point");
}

}  // namespace

// A level triangle's normal is made unit without its root and division: the
// same bits as normalising it, the signs of its zero parts kept, for the
// normals that cells of every spacing give (s * s up) and for level
// normals of sizes near the ends of what a float's square holds; a normal
// that is not level is normalised.
TEST(triangle_collision, a_level_normal_is_made_unit_to_the_bit) {
    const float SIZES[] = {0.0625f, 0.25f, 1.0f, 1.5625f, 2.25f, 4.0f, 9.0f, 16.0f, 0.01f, 0.7f * 0.7f,
                           3.3f * 3.3f, 1e-12f, 3e13f, 1e-14f};
    for (float y : SIZES)
        for (int signs = 0; signs < 4; signs++) {
            SCOPED_TRACE(::testing::Message() << "y " << y << " signs " << signs);
            vec3 n = {signs & 1 ? -0.0f : 0.0f, y, signs & 2 ? -0.0f : 0.0f};
            EXPECT_TRUE(is_level(n));
            vec3 quick = get_unit_normal(n), plain = normalised(n);
            EXPECT_EQ(memcmp(&quick, &plain, sizeof quick), 0);
        }
    const vec3 NOT_LEVEL[] = {{1e-30f, 1.0f, 0.0f}, {0.0f, -4.0f, 0.0f}, {0.0f, 1e-20f, 0.0f}, {0.0f, 1e20f, 0.0f}};
    for (vec3 n : NOT_LEVEL) {
        EXPECT_FALSE(is_level(n));
        vec3 quick = get_unit_normal(n), plain = normalised(n);
        EXPECT_EQ(memcmp(&quick, &plain, sizeof quick), 0);
    }
}

namespace {

float draw_between(unsigned* seed, float low, float high) {
    *seed = *seed * 1103515245u + 12345u;
    return low + (high - low) * (float)((*seed >> 8) & 0xffffff) / 16777216.0f;
}

}  // namespace

// The face tests of a level triangle's own shortcut give the bits of the
// whole face tests: both triangles of cells of several spacings, near the
// origin and thousands of ft out, wheels over the triangle, beside it, just
// above and crossing the plane, upright, leaning and all but lying flat,
// axles of any length; it leaves to the whole test only what it says it
// does (the circle on or under the plane, an axle along a grid line, a
// triangle not level).
TEST(triangle_collision, a_level_triangle_takes_the_face_tests_bits_by_its_shortcut) {
    struct cell_case {
        const char* name;
        float spacing, x, z, height;   // the cell's first corner, ft
    };
    const cell_case CASES[] = {
        {"coarse cells", 3.0f, 30.0f, 21.0f, 2.5f},   {"fine cells", 1.25f, 5.0f, 8.75f, -3.0f},
        {"wide cells far out", 4.0f, 3600.0f, 3000.0f, 130.0f},
        {"a spacing of many bits", 1.3f, 13.0f, 26.0f, 0.0f},
    };
    unsigned seed = 3;
    int answered = 0, outside = 0, left = 0;
    for (const cell_case& c : CASES) {
        SCOPED_TRACE(c.name);
        for (int q = 0; q < 2000; q++) {
            SCOPED_TRACE(::testing::Message() << "query " << q);
            // Triangle k of an even or odd cell, as the terrain winds them.
            float s = c.spacing, x0 = c.x, x1 = c.x + s, z0 = c.z, z1 = c.z + s, h = c.height;
            int k = q & 1, even = (q >> 1) & 1;
            float triangle[3][3] = {{x0, h, z0}, {x0, h, z1}, {x1, h, even ? z1 : z0}};
            if (k) {
                const float second[3][3] = {{x1, h, z1}, {x1, h, z0}, {x0, h, even ? z0 : z1}};
                memcpy(triangle, second, sizeof triangle);
            }
            if (q % 97 == 0) triangle[2][1] += 0.001f;   // not level
            float lean = q % 7 == 0 ? 1.45f : draw_between(&seed, -0.9f, 0.9f);
            float heading = q % 11 == 0 ? 0.0f : draw_between(&seed, -3.2f, 3.2f);
            float length = draw_between(&seed, 0.5f, 2.0f);
            float axle[3] = {length * cosf(heading) * cosf(lean), length * sinf(lean), -length * sinf(heading) * cosf(lean)};
            float radius = draw_between(&seed, 0.4f, 1.2f), tube = draw_between(&seed, 0.1f, 0.45f);
            // The circle's lowest point over a point of the triangle (three
            // times in four) or of the cells about it, a little above or
            // under the plane.
            float u = draw_between(&seed, 0.0f, 1.0f), v = draw_between(&seed, 0.0f, 1.0f);
            if (u + v > 1.0f) u = 1.0f - u, v = 1.0f - v;
            float foot[2] = {triangle[0][0] + u * (triangle[1][0] - triangle[0][0]) + v * (triangle[2][0] - triangle[0][0]),
                             triangle[0][2] + u * (triangle[1][2] - triangle[0][2]) + v * (triangle[2][2] - triangle[0][2])};
            if (q % 4 == 3) foot[0] = x0 + draw_between(&seed, -1.0f, 2.0f) * s, foot[1] = z0 + draw_between(&seed, -1.0f, 2.0f) * s;
            float unit[3] = {axle[0] / length, axle[1] / length, axle[2] / length};
            float down[3] = {unit[0] * unit[1], unit[1] * unit[1] - 1.0f, unit[2] * unit[1]};
            float down_length = sqrtf(down[0] * down[0] + down[1] * down[1] + down[2] * down[2]);
            for (float& d : down) d *= radius / down_length;
            float over = draw_between(&seed, -0.3f, 0.5f);
            float centre[3] = {foot[0] - down[0], h + over - down[1], foot[1] - down[2]};
            float quick_point[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED}, quick_normal[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED};
            float point[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED}, normal[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED};
            float quick_depth = UNTOUCHED, depth = UNTOUCHED;
            int quick = collide_wheel_level_triangle_faces(centre, axle, radius, tube, triangle, &quick_depth, quick_point,
                                                           quick_normal);
            int whole = collide_wheel_triangle_faces(centre, axle, radius, tube, triangle, &depth, point, normal);
            // The two steps, the plane's answer and then the triangle's
            // part, answer as the shortcut does, for the plane's N.y.
            if (q % 97 != 0) {
                float y = (triangle[1][2] - triangle[0][2]) * (triangle[2][0] - triangle[0][0]);
                float low[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED}, plane_point[3] = {UNTOUCHED, UNTOUCHED, UNTOUCHED};
                float plane_depth = UNTOUCHED;
                int plane = collide_wheel_level_plane(centre, axle, radius, tube, h, y, low, &plane_depth, plane_point);
                if (plane < 0) {
                    EXPECT_LT(quick, 0);
                    expect_untouched(low, plane_point);
                } else {
                    ASSERT_EQ(quick, is_over_level_triangle(low, triangle, y));
                    if (quick) {
                        ASSERT_EQ(memcmp(plane_point, quick_point, sizeof point), 0);
                        ASSERT_EQ(memcmp(&plane_depth, &quick_depth, sizeof depth), 0);
                    }
                }
            }
            if (quick < 0) {
                left++;
                expect_untouched(quick_point, quick_normal);
                continue;
            }
            ASSERT_EQ(quick, whole);
            if (!whole) {
                outside++;
                continue;
            }
            answered++;
            ASSERT_EQ(memcmp(quick_point, point, sizeof point), 0);
            ASSERT_EQ(memcmp(quick_normal, normal, sizeof normal), 0);
            ASSERT_EQ(memcmp(&quick_depth, &depth, sizeof depth), 0);
        }
    }
    EXPECT_GT(answered, 2000);
    EXPECT_GT(outside, 500);
    EXPECT_GT(left, 800);
}
