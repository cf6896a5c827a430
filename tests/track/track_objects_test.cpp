/*
 * Checks how billboards and statues are added to the global track record, placed on the ground,
 * given their textures, shapes and maps, and written back to the track folder. Nothing is loaded
 * as a whole track here: a case puts pictures or models into the data folder, calls add_billboard
 * or add_statue, and reads the new item back through its index. Names are kept apart from what
 * they load, so an object whose file is missing still goes back into the written file. Many checks
 * read the message log, which shows refusals, warnings and the pictures that could not be opened.
 */
#include "track/track_objects.h"

#include "core/data_folders.h"
#include "core/message_log.h"
#include "core/scan_stream.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_texts.h"
#include "tests/support/test_support.h"
#include "tests/support/track_files_fixture.h"
#include "track/collision_shape.h"
#include "track/terrain.h"
#include "track/track.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// The reference points at the item inside the vector. Take it again by index after adding more
// objects, as a list that grows needs new memory.
const billboard& get_billboard(int index) { return *(const billboard*)get_vector_item(&track.billboards, index); }
const statue& get_statue(int index) { return *(const statue*)get_vector_item(&track.statues, index); }

// Gives "" both for texture 0 and for a texture without a name, so that "nothing loaded" can be
// compared as a plain string.
const char* get_name(unsigned int texture) {
    const char* name = texture ? get_texture_name(texture) : nullptr;
    return name ? name : "";
}

struct objects_test : track_files_test {
    void SetUp() override {
        track_files_test::SetUp();
        // The base SetUp can skip the test, but that ends its own function only; without this
        // check the files would still be written.
        if (IsSkipped())
            return;
        put_picture("tree.png");
        put("hut.tq", tq_box(1.0f));
        put("hut.shp", "1 0 0 0 1 0.5 2500 250");
    }
    // Reads from the track's own folder, which is where the writers put their files.
    std::string read_track_file(const std::string& name) { return read_whole_file(folder + name); }
};

// The name and the texture are checked apart: a name that cannot be loaded is still remembered in
// texture_name, with textured 0.
struct tint_case {
    const char*   name;
    const char*   texture_name;   // the name asked for, without a tint
    unsigned char tint[3];
    int           textured;
};
// A tint is "#", six hexadecimal digits and "#", so the picture name starts at index 8. In
// "#ff8000#@tree.png" the pairs ff, 80 and 00 give 255, 128 and 0. If the form does not fit, the
// whole text is taken as the picture name and the tint stays white.
const tint_case TINT_CASES[] = {
    {"@tree.png", "@tree.png", {255, 255, 255}, 1},
    {"#ff8000#@tree.png", "@tree.png", {255, 128, 0}, 1},
    {"#FFfF00#@tree.png", "@tree.png", {255, 255, 0}, 1},
    {"#ff80zz#@tree.png", "#ff80zz#@tree.png", {255, 255, 255}, 0},   // not six hexadecimal digits
    {"#ff800#@tree.png", "#ff800#@tree.png", {255, 255, 255}, 0},     // "#" not at the eighth place
    {"#ff8000#", nullptr, {255, 128, 0}, 0},                          // a tint and no picture
};

TEST_F(objects_test, billboard_names_give_the_tint_and_the_texture) {
    for (const tint_case& c : TINT_CASES) {
        SCOPED_TRACE(c.name);
        const billboard& b = get_billboard(add_billboard(1.0f, 0.0f, 1.0f, 2.0f, 3.0f, c.name));
        EXPECT_EQ(b.tint[0], c.tint[0]);
        EXPECT_EQ(b.tint[1], c.tint[1]);
        EXPECT_EQ(b.tint[2], c.tint[2]);
        EXPECT_EQ(b.tint[3], 255);
        EXPECT_STREQ(get_name(b.texture), c.textured ? "@tree.png" : "");
        EXPECT_STREQ(b.texture_name ? b.texture_name : "(none)", c.texture_name ? c.texture_name : "(none)");
    }
}

TEST_F(objects_test, billboards_stand_on_the_ground_with_two_order_entries_each) {
    EXPECT_EQ(add_billboard(6.0f, 1.5f, 4.0f, 2.0f, 3.0f, nullptr), 0);
    EXPECT_EQ(add_billboard(2.0f, -1.0f, 7.0f, 1.0f, 1.0f, "@tree.png"), 1);
    ASSERT_EQ(track.billboards.count, 2);
    const billboard& b = get_billboard(0);
    EXPECT_FLOAT_EQ(b.y, get_test_ground_height(6.0f, 4.0f) + 1.5f);
    EXPECT_FLOAT_EQ(b.y_offset, 1.5f);
    EXPECT_EQ(b.x, 6.0f);
    EXPECT_EQ(b.z, 4.0f);
    EXPECT_EQ(b.width, 2.0f);
    EXPECT_EQ(b.height, 3.0f);
    EXPECT_EQ(b.texture, 0u);
    EXPECT_FLOAT_EQ(get_billboard(1).y, get_test_ground_height(2.0f, 7.0f) - 1.0f);
    ASSERT_EQ(track.billboard_order.count, 4);
    // The entries start as 0, also those added with billboard 1. They do not hold the index of the
    // billboard they were added for.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(*(int*)get_vector_item(&track.billboard_order, i), 0);
}

TEST_F(objects_test, billboard_names_from_outside_reach_only_data_folders) {
    // The picture really exists, so a texture of 0 means the name was refused and not just that
    // the file was missing.
    put_picture("../outside.png");   // beside the data folder, where ".." would lead
    std::string absolute = data + "tree.png";
    for (const char* name : {absolute.c_str(), "@../outside.png", "@t/..\\tree.png", "!@../outside.png"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(get_billboard(add_billboard(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, name)).texture, 0u);
    }
    EXPECT_EQ(count_logged_lines("Refused file name '" + absolute + "': not a data name"), 1);
    // A leading "!" before a proper data name is accepted and does not become part of the
    // texture's name.
    EXPECT_STREQ(get_name(get_billboard(add_billboard(0, 0, 0, 1, 1, "!@tree.png")).texture), "@tree.png");
}

// A list that cannot grow answers -1, never the index of another object a
// caller would then move or draw as its own.
TEST_F(objects_test, a_full_billboard_list_keeps_two_order_entries_per_billboard) {
    for (int i = 0; i < 16; i++)
        add_billboard(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, nullptr);
    // Sixteen billboards fill the list, so the next one needs memory and gets none. The counts
    // must stay at 16 and 2 * 16 = 32; a billboard without its two entries, or entries without a
    // billboard, would break the pairing. The failure lasts for one allocation, so the same call
    // then succeeds with index 16 and 34 entries.
    fail_next_allocation_for_test();
    EXPECT_EQ(add_billboard(1.0f, 0.0f, 1.0f, 1.0f, 1.0f, nullptr), -1);
    EXPECT_EQ(track.billboards.count, 16);
    EXPECT_EQ(track.billboard_order.count, 32);
    EXPECT_EQ(add_billboard(1.0f, 0.0f, 1.0f, 1.0f, 1.0f, nullptr), 16);
    EXPECT_EQ(track.billboard_order.count, 34);

    for (int i = 0; i < 16; i++)
        add_statue(0.0f, 0.0f, 0.0f, 0.0f, nullptr, nullptr, nullptr);
    // The statue list also grows at its seventeenth item and must answer a failure in the same
    // way.
    fail_next_allocation_for_test();
    EXPECT_EQ(add_statue(1.0f, 0.0f, 1.0f, 0.0f, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(track.statues.count, 16);
    EXPECT_EQ(add_statue(1.0f, 0.0f, 1.0f, 0.0f, nullptr, nullptr, nullptr), 16);
}

TEST_F(objects_test, billboards_file_holds_the_editable_ones_with_their_tints) {
    add_billboard(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, "@tree.png");   // a particle or flagger: not written
    track.first_editable_billboard = 1;
    add_billboard(1.5f, 2.0f, 3.25f, 4.0f, 5.0f, "#ff8000#@tree.png");
    // Alpha has no place in the "#rrggbb#" form. With the three colours still white, the name is
    // written without a tint and the 128 is not kept.
    int faded = add_billboard(1.0f, 0.0f, 2.0f, 1.0f, 1.0f, "@tree.png");
    ((billboard*)get_vector_item(&track.billboards, faded))->tint[3] = 128;
    add_billboard(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, nullptr);        // nothing to name: skipped
    add_billboard(2.0f, 0.5f, 1.0f, 1.0f, 2.0f, "@gone.png");    // missing now, kept in the file
    ASSERT_EQ(write_billboards(), 1);
    // The second number is the offset above the ground as passed to add_billboard, not the world
    // height, so a reloaded billboard follows the ground of that time.
    EXPECT_EQ(read_track_file("billboards"),
              "[1.500000 2.000000 3.250000] 4.000000 5.000000 #ff8000#@tree.png\n"
              "[1.000000 0.000000 2.000000] 1.000000 1.000000 @tree.png\n"
              "[2.000000 0.500000 1.000000] 1.000000 2.000000 @gone.png\n");
}

TEST_F(objects_test, writers_report_a_file_they_cannot_open) {
    add_billboard(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, "@tree.png");
    add_statue(0.0f, 0.0f, 0.0f, 0.0f, "@hut.tq", nullptr, nullptr);
    // Folders where the files would go, in every data folder.
    for (int i = 0; i < count_data_folders(); i++) {
        // Writing a file "x" below the name makes a folder of it, and a folder cannot be opened
        // for writing. This is done in every data folder, so the writers have no other place to
        // turn to.
        write_whole_file(std::string(get_data_folder(i)) + "t/billboards/x", "");
        write_whole_file(std::string(get_data_folder(i)) + "t/statues/x", "");
    }
    EXPECT_EQ(write_billboards(), 0);
    EXPECT_EQ(write_statues(), 0);
    // With no track folder there is nowhere to write. This fails with the same message, which
    // makes two logged lines for each writer.
    track.track_folder = nullptr;
    EXPECT_EQ(write_billboards(), 0);
    EXPECT_EQ(write_statues(), 0);
    EXPECT_EQ(count_logged_lines("Can't open 'billboards'"), 2);
    EXPECT_EQ(count_logged_lines("Can't open 'statues'"), 2);
}

TEST_F(objects_test, statue_with_a_model_texture_and_shape) {
    int index = add_statue(6.0f, 0.5f, 2.0f, 0.75f, "@hut.tq", "@tree.png", "@hut.shp");
    ASSERT_EQ(index, 0);
    const statue& s = get_statue(index);
    ASSERT_NE(s.model, nullptr);
    EXPECT_STREQ(get_model_name(s.model), "@hut.tq");
    EXPECT_STREQ(get_name(s.texture), "@tree.png");
    EXPECT_EQ(s.normal_map, 0u);   // only looked for while the programs are used
    ASSERT_NE(s.shape, nullptr);
    EXPECT_STREQ(get_shape_name(s.shape), "@hut.shp");
    // load_shape gives the shared shape of that name; the statue must hold a different object,
    // since free_statue releases the statue's own.
    EXPECT_NE(s.shape, load_shape("@hut.shp"));   // an instance of its own
    EXPECT_FLOAT_EQ(s.y, get_test_ground_height(6.0f, 2.0f) + 0.5f);
    EXPECT_EQ(s.face_camera_distance, 0.0f);
    EXPECT_EQ(s.last_contact_tic, 0);
    EXPECT_EQ(s.bone_count, 0);
    float expected[3][3];
    make_terrain_aligned_matrix(expected, 6.0f, 2.0f, 0.75f);
    // Exact comparison is right here, as the same function with the same arguments should give the
    // same bits.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(s.rotation[i][j], expected[i][j]);
    // A turn about the upright axis alone leaves these two elements at 0. The check makes sure the
    // ground slopes at this spot, so that the comparison above also covers the tilt.
    EXPECT_GT(fabsf(s.rotation[0][1]) + fabsf(s.rotation[1][0]), 0.01f);   // tilted with the slope
}

TEST_F(objects_test, statues_turned_toward_the_camera) {
    struct angle_case { float angle, distance; };
    // A large angle is not a direction but stands for a distance of 2 to the power of the angle: 4
    // gives 16, and 3.25 gives 8 * 1.189207 = 9.513657. The cases place the change between 3.0 and
    // 3.25; at 3.0 and below the angle is an ordinary turn and the distance is 0.
    const angle_case ANGLE_CASES[] = {{4.0f, 16.0f}, {3.25f, 9.513657f}, {3.0f, 0.0f}, {-1.0f, 0.0f}};
    for (const angle_case& c : ANGLE_CASES) {
        SCOPED_TRACE(c.angle);
        const statue& s = get_statue(add_statue(2.0f, 0.0f, 2.0f, c.angle, "@hut.tq", nullptr, nullptr));
        EXPECT_NEAR(s.face_camera_distance, c.distance, 1e-5f);
        if (c.angle < 3.25f)
            continue;
        // Such a statue gets the identity matrix, without the slope of the ground or a turn.
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_EQ(s.rotation[i][j], i == j ? 1.0f : 0.0f);
    }
}

TEST_F(objects_test, statues_without_what_they_name) {
    const statue& none = get_statue(add_statue(1.0f, 0.0f, 2.0f, 0.0f, nullptr, nullptr, nullptr));
    EXPECT_EQ(none.model, nullptr);
    EXPECT_EQ(none.texture, 0u);
    EXPECT_EQ(none.shape, nullptr);
    // Must be checked before the statues below add their warnings. A name left out is no reason
    // for a message.
    EXPECT_EQ(get_logged_lines(), std::vector<std::string>{});

    const statue& unmodelled = get_statue(add_statue(1.0f, 0.0f, 2.0f, 0.0f, "@gone.tq", "@tree.png", nullptr));
    EXPECT_EQ(unmodelled.model, nullptr);
    EXPECT_EQ(unmodelled.texture, 0u);   // a texture needs a model to go on

    const statue& unshaped = get_statue(add_statue(1.0f, 0.0f, 2.0f, 0.0f, "@hut.tq", nullptr, "@gone.shp"));
    EXPECT_EQ(unshaped.shape, nullptr);
    EXPECT_EQ(count_logged_lines("Warning: missing shape file @gone.shp"), 1);
    // hut.shp exists, but without the "@" the name is refused, and the caller sees the same
    // warning as for a missing file.
    const statue& refused = get_statue(add_statue(1.0f, 0.0f, 2.0f, 0.0f, "@hut.tq", nullptr, "hut.shp"));
    EXPECT_EQ(refused.shape, nullptr);
    EXPECT_EQ(count_logged_lines("Warning: missing shape file hut.shp"), 1);
}

TEST_F(objects_test, statues_follow_the_ground_when_placed_again) {
    int index = add_statue(4.0f, 1.0f, 4.0f, 0.0f, nullptr, nullptr, nullptr);
    // Vertex (2, 2) lies under the position (4, 4), so placing the statue again gives 10 + 1 = 11,
    // the new ground height plus the offset kept in the statue.
    set_terrain_vertex_height(terrain_ptr, 2, 2, 10.0f);
    statue* s = (statue*)get_vector_item(&track.statues, index);
    place_statue_on_ground(s);
    EXPECT_FLOAT_EQ(s->y, 11.0f);
    float expected[3][3];
    make_terrain_aligned_matrix(expected, 4.0f, 4.0f, 0.0f);
    EXPECT_EQ(memcmp(s->rotation, expected, sizeof expected), 0);
}

TEST_F(objects_test, free_statue_releases_the_shape_and_the_pose) {
    statue* s = (statue*)get_vector_item(&track.statues, add_statue(0, 0, 0, 0, "@hut.tq", nullptr, "@hut.shp"));
    // Stands in for a posed model with two bones: 2 * 3 floats for the centres, 2 * 3 for the
    // translations and 2 * 9 for the rotations. The arrays come from xmalloc because free_statue
    // takes them over and releases them.
    s->bone_count = 2;
    s->bone_centres = (float*)xmalloc(6 * sizeof(float));
    s->bone_translations = (float*)xmalloc(6 * sizeof(float));
    s->bone_rotations = (float*)xmalloc(18 * sizeof(float));
    free_statue(s);
    EXPECT_EQ(s->shape, nullptr);
    EXPECT_EQ(s->bone_centres, nullptr);
    EXPECT_EQ(s->bone_translations, nullptr);
    EXPECT_EQ(s->bone_rotations, nullptr);
    EXPECT_EQ(s->bone_count, 0);
    EXPECT_NE(s->model, nullptr);   // the model stays with its cache
    free_statue(s);                 // a second time finds nothing to free
}

TEST_F(objects_test, texture_variants_replace_the_end_of_a_name) {
    put_picture("rock_x.png");
    struct variant_case { int position; const char* replacement; int found; };
    // The position is the number of characters kept from the front of "@rock.png", which has nine.
    // Position 9 is still within range and fails only because no such picture exists, while 10 and
    // -1 are out of range.
    const variant_case VARIANT_CASES[] = {
        {5, "_x.png", 1},    // "@rock" + "_x.png"
        {9, "_x.png", 0},    // the whole name: "@rock.png_x.png"
        {0, "rock_x.png", 0},   // no "@" left: refused
        {10, "_x.png", 0},   // past the name
        {-1, "_x.png", 0},
    };
    for (const variant_case& c : VARIANT_CASES) {
        SCOPED_TRACE(c.position);
        unsigned int id = load_texture_variant("@rock.png", c.position, c.replacement);
        EXPECT_STREQ(get_name(id), c.found ? "@rock_x.png" : "");
    }
}

// With the programs in use, each map is looked for beside the texture and
// then beside the model; the debug log names every picture that was tried.
std::vector<std::string> get_tried_pictures(void) {
    // Cuts the name out from between the quotes: the prefix has 20 characters, so a line of 27
    // leaves 27 - 20 - 1 = 6 for "@a.png". A picture that was opened leaves no such line, so the
    // result lists failed tries only.
    std::vector<std::string> tried;
    const std::string prefix = "Can't open texture \"";
    for (const std::string& line : get_logged_lines())
        if (!line.compare(0, prefix.size(), prefix))
            tried.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 1));
    return tried;
}

TEST_F(objects_test, normal_and_specular_maps_beside_the_texture_or_the_model) {
    options.use_shader_programs = 1;
    options.debug_level = 1;
    put_picture("rock-repeat.png");
    put_picture("rock.png");
    put_picture("hut_spec.ppm");
    put_picture("rock_norm-repeat.png");
    // The map suffix goes in front of "-repeat", giving "@rock_norm-repeat". The endings are tried
    // in the order .seq, .png, .ppm, so the normal map is found at the second try, after one
    // logged failure. The specular map fails three times beside the texture and is then found
    // beside the model, where the name has no "-repeat".
    const statue& repeating = get_statue(add_statue(0, 0, 0, 0, "@hut.tq", "@rock-repeat.png", nullptr));
    EXPECT_STREQ(get_name(repeating.normal_map), "@rock_norm-repeat.png");
    EXPECT_STREQ(get_name(repeating.specular_map), "@hut_spec.ppm");
    EXPECT_EQ(get_tried_pictures(), (std::vector<std::string>{
                                        "@rock_norm-repeat.seq",
                                        "@rock_spec-repeat.seq",
                                        "@rock_spec-repeat.png",
                                        "@rock_spec-repeat.ppm",
                                        "@hut_spec.seq",
                                        "@hut_spec.png",
                                    }));

    // Drops the lines of the first statue, so that the list below holds the tries of the second
    // one alone.
    clear_message_ring();
    const statue& plain = get_statue(add_statue(0, 0, 0, 0, "@hut.tq", "@rock.png", nullptr));
    // The map made for "@rock-repeat.png" does not serve "@rock.png", whose own name gives
    // "@rock_norm".
    EXPECT_EQ(plain.normal_map, 0u);
    EXPECT_STREQ(get_name(plain.specular_map), "@hut_spec.ppm");
    EXPECT_EQ(get_tried_pictures(), (std::vector<std::string>{
                                        "@rock_norm.seq",
                                        "@rock_norm.png",
                                        "@rock_norm.ppm",
                                        "@hut_norm.seq",
                                        "@hut_norm.png",
                                        "@hut_norm.ppm",
                                        "@rock_spec.seq",
                                        "@rock_spec.png",
                                        "@rock_spec.ppm",
                                        "@hut_spec.seq",
                                        "@hut_spec.png",
                                    }));
}

// While the loader reads a statues file, a texture and model are searched
// for their maps once; outside it every statue looks afresh.
TEST_F(objects_test, statues_of_one_kind_share_the_maps_found_while_a_track_loads) {
    options.use_shader_programs = 1;
    options.debug_level = 1;
    put_picture("rock.png");
    put_picture("rock_norm.png");
    put_picture("stone.png");
    put("shed.tq", tq_box(2.0f));
    // From here until keep_statue_maps(0) the result of a search is remembered for the pair of
    // texture and model.
    keep_statue_maps(1);
    // Indices are kept instead of references, because the statues added later may move the list.
    const int rock = add_statue(0, 0, 0, 0, "@hut.tq", "@rock.png", nullptr);
    const size_t rock_tries = get_tried_pictures().size();
    const int stone = add_statue(0, 0, 0, 0, "@hut.tq", "@stone.png", nullptr);
    const int shed = add_statue(0, 0, 0, 0, "@shed.tq", "@rock.png", nullptr);
    const size_t first_tries = get_tried_pictures().size();
    // Shows that a new texture or a new model does start a search of its own. Without this, the
    // equal counts further down could also mean that nothing is ever logged.
    EXPECT_GT(first_tries, rock_tries);
    int rocks[3], stones[3];
    for (int i = 0; i < 3; i++) {
        rocks[i] = add_statue((float)i, 0, 0, 0, "@hut.tq", "@rock.png", nullptr);
        stones[i] = add_statue((float)i, 0, 0, 0, "@hut.tq", "@stone.png", nullptr);
    }
    // Holds for the stones as well, so a search that found nothing is remembered just like one
    // that found a map.
    EXPECT_EQ(get_tried_pictures().size(), first_tries);   // nothing searched again
    keep_statue_maps(0);

    EXPECT_STREQ(get_name(get_statue(rock).normal_map), "@rock_norm.png");
    EXPECT_EQ(get_statue(stone).normal_map, 0u);
    EXPECT_STREQ(get_name(get_statue(shed).normal_map), "@rock_norm.png");
    for (int i = 0; i < 3; i++) {
        EXPECT_STREQ(get_name(get_statue(rocks[i]).normal_map), "@rock_norm.png");
        EXPECT_EQ(get_statue(stones[i]).normal_map, 0u);
        EXPECT_EQ(get_statue(stones[i]).specular_map, 0u);
    }

    // A map made after the load serves the next statue placed.
    put_picture("stone_spec.png");
    // The earlier search for this same pair found no specular map. Finding one now shows that the
    // remembered result went away with keep_statue_maps(0).
    EXPECT_STREQ(get_name(get_statue(add_statue(0, 0, 0, 0, "@hut.tq", "@stone.png", nullptr)).specular_map),
                 "@stone_spec.png");
}

TEST_F(objects_test, no_maps_without_a_suffix_mark_in_the_texture_name) {
    options.use_shader_programs = 1;
    put_picture("rock");
    // This map would fit the model, so a normal map of 0 shows that the search is given up as a
    // whole when the texture name has no place for the suffix.
    put_picture("hut_norm.png");
    const statue& s = get_statue(add_statue(0, 0, 0, 0, "@hut.tq", "@rock", nullptr));
    EXPECT_STREQ(get_name(s.texture), "@rock");
    EXPECT_EQ(s.normal_map, 0u);   // the model is not tried either
}

// Reads the statues file back as the track loader does.
void read_statues_file(const char* name) {
    stream* s = open_stream(name, "rb");
    // ASSERT leaves this helper only, not the test that called it; the caller notices the failure
    // through its own check of the statue count.
    ASSERT_NE(s, nullptr);
    float x, y, z, angle;
    char model_name[1024], texture_name[1024], shape_name[1024];
    // The writer puts "null" for a name that is not there, and this turns it back into a null
    // pointer.
    auto or_none = [](const char* n) { return strcmp(n, "null") ? n : nullptr; };
    // Four numbers and three names make 7; a line with fewer ends the loop, and so does the end of
    // the file. The width 1023 leaves room for the closing NUL in the buffers of 1024, and the
    // last space in the format skips the line end.
    while (scan_stream(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y, &z, &angle, model_name, texture_name,
                       shape_name) == 7)
        add_statue(x, y, z, angle, or_none(model_name), or_none(texture_name), or_none(shape_name));
    close_stream(s);
}

TEST_F(objects_test, statues_file_round_trip) {
    add_statue(0, 0, 0, 0, "@hut.tq", nullptr, nullptr);   // a start-gate object: not written
    track.first_editable_statue = 1;
    add_statue(1.0f, 0.0f, 2.0f, 0.0f, nullptr, nullptr, nullptr);
    // The file keeps six decimals, so 3.1234567 comes back as 3.123457 and a second writing gives
    // the same text. The angle is written as 4.0 itself, not as the distance of 16 it stands for.
    add_statue(3.1234567f, -0.5f, 7.75f, 4.0f, "@hut.tq", "@tree.png", "@hut.shp");
    add_statue(2.0f, 1.0f, 2.0f, 1.5f, "@gone.tq", "@tree.png", "@gone.shp");   // missing now, kept in the file
    ASSERT_EQ(write_statues(), 1);
    std::string written = read_track_file("statues");
    EXPECT_EQ(written,
              "[1.000000 0.000000 2.000000] 0.000000 null null null\n"
              "[3.123457 -0.500000 7.750000] 4.000000 @hut.tq @tree.png @hut.shp\n"
              "[2.000000 1.000000 2.000000] 1.500000 @gone.tq @tree.png @gone.shp\n");

    // Without this the statues read back would be added behind the old ones. It also has to set
    // the first editable index back to 0, or the second writing would leave out the first statue.
    clear_track_record();
    read_statues_file("@t/statues");
    ASSERT_EQ(track.statues.count, 3);
    const statue& s = get_statue(1);
    EXPECT_FLOAT_EQ(s.x, 3.123457f);
    EXPECT_EQ(s.y_offset, -0.5f);
    EXPECT_EQ(s.angle, 4.0f);
    EXPECT_NE(s.model, nullptr);
    EXPECT_NE(s.shape, nullptr);
    // The bare statue is read back as the first one, since the start-gate object was not in the
    // file.
    EXPECT_EQ(get_statue(0).model, nullptr);
    ASSERT_EQ(write_statues(), 1);
    EXPECT_EQ(read_track_file("statues"), written);
}

}  // namespace
