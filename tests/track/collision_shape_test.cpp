/*
 * Checks how collision shapes are read from text files of spheres, cached by name and copied. The
 * tests write small files into a test folder, load them with load_shape, which hands out one
 * cached shape per name, or with clone_shape, which gives a copy for the caller to free, and
 * compare the result with the numbers written. A name already in the cache is not read again, so a
 * test that rewrites a file sees the new text only if the earlier load failed or free_shapes came
 * between.
 */
#include "track/collision_shape.h"

#include "core/memory.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The cache outlives a test object, so TearDown empties it; otherwise a later test using the same
// path could be handed a shape from an earlier one.
struct shape_test : ::testing::Test {
    std::string folder;
    void SetUp() override { folder = make_test_folder("shapes"); }
    void TearDown() override { free_shapes(); }
    // The file name is joined to the folder as it stands, with no separator added. The returned
    // path is also the name the cache keeps the shape under.
    std::string write_shape(const std::string& file, const std::string& text) {
        write_whole_file(folder + file, text);
        return folder + file;
    }
};

struct read_case {
    const char* name;
    const char* text;
    int count;
    float radius;
};
// A file holds a count, then seven numbers for each sphere: centre x, y, z, radius, friction,
// stiffness and damping. The expected radius is the largest distance of a centre from the origin
// plus that sphere's own radius: centre (3, 4, 0) with radius 1 reaches 5 + 1 = 6, while the
// larger sphere at the origin reaches only 2.
const read_case READ_CASES[] = {
    {"no spheres", "0", 0, 0.0f},
    {"one sphere at the origin", "1 0 0 0 1 0.5 2500 250", 1, 1.0f},
    {"the farthest reach, not the largest sphere", "2\n3 4 0 1 1 1 1\n0 0 0 2 1 1 1\n", 2, 6.0f},
    {"numbers across lines and tabs", "1\n\t-3\n0\n4 0.5\t1 2 3\n", 1, 5.5f},
};

TEST_F(shape_test, reads_spheres_and_bounding_radius) {
    for (const read_case& c : READ_CASES) {
        SCOPED_TRACE(c.name);
        std::string path = write_shape(std::string(c.name) + ".shp", c.text);
        const collision_shape* shape = load_shape(path.c_str());
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(shape->sphere_count, c.count);
        EXPECT_FLOAT_EQ(get_shape_radius(shape), c.radius);
        EXPECT_STREQ(get_shape_name(shape), path.c_str());
        // A shape from the cache has no source; only a clone points back to the shape it was
        // copied from.
        EXPECT_EQ(shape->source, nullptr);
    }
}

// The seven numbers all differ, so two fields read in the wrong order would show, and each has an
// exact float value, so plain equality holds.
TEST_F(shape_test, sphere_fields_in_file_order) {
    const collision_shape* shape = load_shape(write_shape("a.shp", "1 0.25 -2 3 1 0.5 2500 250").c_str());
    ASSERT_NE(shape, nullptr);
    const collision_sphere& s = shape->spheres[0];
    EXPECT_EQ(s.centre[0], 0.25f);
    EXPECT_EQ(s.centre[1], -2.0f);
    EXPECT_EQ(s.centre[2], 3.0f);
    EXPECT_EQ(s.radius, 1.0f);
    EXPECT_EQ(s.friction, 0.5f);
    EXPECT_EQ(s.stiffness, 2500.0f);
    EXPECT_EQ(s.damping, 250.0f);

    float centre[3], radius;
    EXPECT_EQ(get_shape_sphere(shape, 0, centre, &radius), 1);
    EXPECT_EQ(centre[1], -2.0f);
    EXPECT_EQ(radius, 1.0f);
    // With one sphere, 0 is the only valid index; one past the end and a negative one are both
    // refused with 0.
    EXPECT_EQ(get_shape_sphere(shape, 1, centre, &radius), 0);
    EXPECT_EQ(get_shape_sphere(shape, -1, centre, &radius), 0);
}

// A bad file gives no shape and leaves nothing in the cache: once the file
// is mended, the same name loads.
TEST_F(shape_test, malformed_file_gives_none_and_caches_nothing) {
    // The last case asks for 2000000000 spheres of seven numbers, 14000000000 in all, more than a
    // 32-bit int can count, so it must be refused before the size is relied on.
    const struct { const char* name; const char* text; } CASES[] = {
        {"announces 2, holds one sphere and two numbers", "2 0 0 0 1 0.5 2500 250 1 2"},
        {"a centre cut short", "1 0 0"},
        {"no count", "x"},
        {"empty", ""},
        {"negative count", "-1"},
        {"a count too large to hold", "2000000000 0 0 0 1 1 1 1"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        std::string path = write_shape("bad.shp", c.text);
        EXPECT_EQ(load_shape(path.c_str()), nullptr);
        EXPECT_EQ(clone_shape(path.c_str()), nullptr);
        write_shape("bad.shp", "1 0 0 0 1 0.5 2500 250");
        const collision_shape* mended = load_shape(path.c_str());
        ASSERT_NE(mended, nullptr);
        EXPECT_EQ(mended->sphere_count, 1);
        // Every case reuses bad.shp, so the mended shape has to leave the cache or the next case
        // would get it instead of its own bad text.
        free_shapes();
    }
}

TEST_F(shape_test, missing_file_is_tried_again) {
    std::string path = folder + "later.shp";
    EXPECT_EQ(load_shape(path.c_str()), nullptr);
    write_shape("later.shp", "0");
    EXPECT_NE(load_shape(path.c_str()), nullptr);
}

// Both files hold the same text, so only the pointers tell whether names differing in case were
// taken for one.
TEST_F(shape_test, cache_by_exact_name) {
    std::string lower = write_shape("wheel.shp", "1 0 0 0 1 0.5 2500 250");
    std::string upper = write_shape("WHEEL.shp", "1 0 0 0 1 0.5 2500 250");
    const collision_shape* first = load_shape(lower.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(load_shape(lower.c_str()), first);
    write_shape("wheel.shp", "0");   // read once: the cache keeps the first reading
    EXPECT_EQ(load_shape(lower.c_str())->sphere_count, 1);
    const collision_shape* other = load_shape(upper.c_str());
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, first);
}

TEST_F(shape_test, clones_are_own_copies_of_the_cached_shape) {
    std::string path = write_shape("statue.shp", "2 0 1 0 1 0.5 2500 250 0 3 0 1 0.5 2500 250");
    collision_shape* a = clone_shape(path.c_str());
    collision_shape* b = clone_shape(path.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Loading after cloning gives the very shape the clones name as their source, so clone_shape
    // itself put it in the cache.
    const collision_shape* cached = load_shape(path.c_str());
    EXPECT_EQ(a->source, cached);
    EXPECT_EQ(b->source, cached);
    EXPECT_NE(a, b);
    EXPECT_NE(a->spheres, cached->spheres);
    EXPECT_NE(a->spheres, b->spheres);
    EXPECT_STREQ(get_shape_name(a), path.c_str());
    EXPECT_NE(get_shape_name(a), get_shape_name(cached));
    EXPECT_EQ(a->sphere_count, 2);
    // The sphere centred at y 3 with radius 1 reaches 3 + 1 = 4; the one at y 1 reaches only 2.
    EXPECT_EQ(get_shape_radius(a), 4.0f);

    // Moving an instance writes its own spheres only.
    a->spheres[1].centre[0] = 100.0f;
    float centre[3], radius;
    ASSERT_EQ(get_shape_sphere(a, 1, centre, &radius), 1);
    EXPECT_EQ(centre[0], 100.0f);
    EXPECT_EQ(cached->spheres[1].centre[0], 0.0f);
    EXPECT_EQ(b->spheres[1].centre[0], 0.0f);
    free_memory(a);
    free_memory(b);
}

TEST_F(shape_test, free_shapes_empties_the_cache) {
    std::string path = write_shape("gone.shp", "0");
    ASSERT_NE(load_shape(path.c_str()), nullptr);
    free_shapes();
    // The new text has one sphere where the old had none, so a count of 1 below proves the file
    // was read again.
    write_shape("gone.shp", "1 0 0 0 2 1 1 1");
    const collision_shape* again = load_shape(path.c_str());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->sphere_count, 1);
}

// Data names go through the data folders like every other file.
TEST_F(shape_test, loads_by_data_name) {
    test_data_folders folders = use_test_data_folders(folder);
    write_whole_file(folders.program + "shapes/bike.shp", "1 0 0 0 1 0.5 2500 250");
    const collision_shape* shape = load_shape("@shapes/bike.shp");
    ASSERT_NE(shape, nullptr);
    // The shape keeps the name it was asked for by, not the path of the file found for it.
    EXPECT_STREQ(get_shape_name(shape), "@shapes/bike.shp");
}

}  // namespace
