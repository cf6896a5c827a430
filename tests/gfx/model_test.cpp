/*
 * Writes small model files as text, reads them back and compares the linked parts with values
 * worked out by hand. A model from read_model_file belongs to the test, which frees it, while one
 * from load_model stays in a cache that TearDown purges. Skinning, the choice of a level and the
 * reflection coordinates are checked on arrays in memory. The options, the message ring and
 * model_generation are shared between tests, so a test that changes something SetUp does not reset
 * has to put it back itself.
 */
#include "gfx/model.h"
#include "gfx/model_draw.h"

#include "core/file_index.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/view.h"
#include "message_capture.h"
#include "model_texts.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <zlib.h>
#include <stdlib.h>

#include <string>
#include <vector>

namespace {

// Each test reads the files it writes into its own folder, by path.
class model_files : public testing::Test {
protected:
    // The emptied message ring lets a test count just the lines its own reads log, and a folder
    // named after the test keeps equal file names apart.
    void SetUp() override {
        reset_start_options();
        clear_message_ring();
        folder = make_test_folder(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    // The tests do not free what load_model returns; without this purge those models would still
    // be found and counted by the next test.
    void TearDown() override { purge_models(1); }
    std::string write(const std::string& name, const std::string& text) {
        write_whole_file(folder + name, text);
        return folder + name;
    }
    model* read(const std::string& name, const std::string& text) {
        return read_model_file(write(name, text).c_str());
    }
    std::string folder;
};

int count_parts(const model* m) {
    int n = 0;
    for (; m; m = m->next)
        n++;
    return n;
}

// In the TQ2 form the bone count follows the magic line, and each vertex carries one weight per
// bone, in bone order. Vertex 0 hangs wholly on bone 0, vertex 2 wholly on bone 1, and vertex 1 is
// shared 0.25 to 0.75; the skinning test relies on these shares.
std::string two_bone_model() {
    std::string text = "TQ2\n2 skeleton\n16 1 0.5 0.5 0.5 3 1\n";
    text += tq_vertex(0, 0, 0, 0, 0, 1, 0, 0) + "1 0\n";
    text += tq_vertex(1, 0, 0, 0, 0, 1, 1, 0) + "0.25 0.75\n";
    text += tq_vertex(0, 1, 0, 1, 0, 0, 0, 1) + "0 1\n";
    return text + "0 1 2\n";
}

TEST_F(model_files, box_and_two_bone_models_read_with_their_counts) {
    model* box = read("box.tq", tq_box(1.0f));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(count_parts(box), 1);
    EXPECT_EQ(box->vertex_count, 8);
    EXPECT_EQ(box->triangle_count, 12);
    EXPECT_EQ(box->bone_count, 0);
    EXPECT_EQ(box->bone_weights, nullptr);
    EXPECT_STREQ(get_model_name(box), (folder + "box.tq").c_str());
    free_model(box);

    model* boned = read("boned.tq", two_bone_model());
    ASSERT_NE(boned, nullptr);
    EXPECT_EQ(boned->vertex_count, 3);
    EXPECT_EQ(boned->triangle_count, 1);
    EXPECT_EQ(boned->bone_count, 2);
    // The second vertex: the stronger bone 1 and the weaker bone 0.
    const float* w = boned->bone_weights + 4;
    // Each vertex has four slots, so vertex 1 starts at entry 4 of both arrays.
    const int* b = boned->bone_indices + 4;
    EXPECT_FLOAT_EQ(w[0], 0.25f);
    EXPECT_EQ(b[0], 0);
    EXPECT_FLOAT_EQ(w[1], 0.75f);
    EXPECT_EQ(b[1], 1);
    // The rest pose is kept after the drawn copy.
    EXPECT_FLOAT_EQ(boned->positions[3 * 3 + 3], 1.0f);
    free_model(boned);
}

// The first number of a part line decides how the second, the level, is used: the part with 0 and
// level 5 still gets alpha 1, while the parts with -2 and -1 take 0.5 and 0.75 as alpha. The last
// two numbers are the vertex and triangle counts, so these later parts are empty and still count
// as parts.
TEST_F(model_files, part_values_as_stored) {
    std::string text = "TQ1\n0 5 0.1 0.2 0.3 3 1\n";
    text += tq_vertex(0, 0, 0, 0, 0, 1, 0.25f, 0.125f) + tq_vertex(1, 0, 0, 0, 0, 1, 0, 0) +
            tq_vertex(0, 1, 0, 0, 0, 1, 0, 0) + "0 1 2\n";
    text += "-2 0.5 1 0 0 0 0\n-1 0.75 0 1 0 0 0\n";
    model* m = read("kinds.tq", text);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(count_parts(m), 3);
    EXPECT_FLOAT_EQ(m->colour[3], 1.0f);   // ordinary parts ignore the level
    EXPECT_FLOAT_EQ(m->colour[2], 0.3f);
    EXPECT_FLOAT_EQ(m->texcoords[0], 0.25f);
    EXPECT_FLOAT_EQ(m->texcoords[1], 0.875f);   // 1 - v
    EXPECT_FLOAT_EQ(m->next->colour[3], 0.5f);
    EXPECT_FLOAT_EQ(m->next->next->colour[3], 0.75f);
    EXPECT_EQ(m->next->has_reflection, 0);
    EXPECT_EQ(m->next->next->has_reflection, 1);
    EXPECT_EQ(m->has_reflection, 1);   // the first part speaks for the model
    options.reflections = 0;
    EXPECT_EQ(has_reflection_layer(m), 0);
    options.reflections = 1;
    EXPECT_EQ(has_reflection_layer(m), 1);
    free_model(m);

    // The old form has no magic line and starts with the two counts; shininess 32 and colour 1 are
    // filled in, since the file gives neither.
    std::string old = "3 1\n" + tq_vertex(0, 0, 0, 0, 0, 1, 0, 0) + tq_vertex(1, 0, 0, 0, 0, 1, 0, 0) +
                      tq_vertex(0, 1, 0, 0, 0, 1, 0, 0) + "2 1 0\n";
    m = read("old.tq", old);
    ASSERT_NE(m, nullptr);
    EXPECT_FLOAT_EQ(m->shininess, 32.0f);
    EXPECT_FLOAT_EQ(m->colour[0], 1.0f);
    EXPECT_EQ(m->triangles[0], 2);
    free_model(m);
}

TEST_F(model_files, four_strongest_weights_are_kept_and_renormalised) {
    std::string text = "TQ2\n5 bones\n8 1 1 1 1 3 0\n";
    text += tq_vertex(0, 0, 0, 0, 0, 1, 0, 0) + "0.5 0.2 0.1 0.1 0.05\n";
    text += tq_vertex(1, 0, 0, 0, 0, 1, 0, 0) + "0.1 0.1 0.1 0.1 0.1\n";
    text += tq_vertex(0, 1, 0, 0, 0, 1, 0, 0) + "0 0 0 -1 0\n";
    model* m = read("weights.tq", text);
    ASSERT_NE(m, nullptr);
    // The divisor 0.85 is the sum of the weights expected in the slots, 0.5 + 0.2 + 0.05 + 0.1, so
    // the results add up to 1. Bone 2 has no slot, and the slots are not sorted by weight.
    const float expected[4] = {0.5f / 0.85f, 0.2f / 0.85f, 0.05f / 0.85f, 0.1f / 0.85f};
    const int bones[4] = {0, 1, 4, 3};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(m->bone_weights[k], expected[k], 1e-6f) << "slot " << k;
        EXPECT_EQ(m->bone_indices[k], bones[k]) << "slot " << k;
    }
    // Vertex 2, from entry 8 on, has no positive weight and so no sum to divide by; it gets four
    // equal shares of bone 0, which still add up to 1.
    for (int k = 0; k < 4; k++) {
        EXPECT_FLOAT_EQ(m->bone_weights[8 + k], 0.25f);
        EXPECT_EQ(m->bone_indices[8 + k], 0);
    }
    // Two vertices had a fifth influence; the part warns once.
    EXPECT_EQ(count_logged_lines("Warning: vertex with more than 4 bone influences in '" + folder +
                                 "weights.tq'"),
              1);
    free_model(m);
}

TEST_F(model_files, degenerate_and_out_of_range_triangles_are_dropped) {
    std::string text = "TQ1\n8 1 1 1 1 4 4\n";
    text += tq_vertex(0, 0, 0, 0, 0, 1, 0, 0) + tq_vertex(1, 0, 0, 0, 0, 1, 1, 0) +
            tq_vertex(0, 1, 0, 0, 0, 1, 0, 1) + tq_vertex(2, 0, 0, 0, 0, 1, 0, 0);
    // Three of these have to go: 0 1 3 has its corners on one line, at x = 0, 1 and 2, and so no
    // area; 1 2 4 names a vertex past the last, which is 3; -1 0 1 names one below 0. The one
    // message counts all three as degenerate.
    text += "0 1 3\n0 1 2\n1 2 4\n-1 0 1\n";
    model* m = read("flat.tq", text);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->triangle_count, 1);
    EXPECT_EQ(m->triangles[0], 0);
    EXPECT_EQ(m->triangles[1], 1);
    EXPECT_EQ(m->triangles[2], 2);
    std::string name = (folder + "flat.tq").substr(0, 100);   // the message keeps 100 characters
    EXPECT_EQ(count_logged_lines("3 degenerate triangles deleted in " + name), 1);
    free_model(m);
}

struct tangent_case {
    const char* name;
    float a[5], b[5], c[5];   // x y z u v of the three corners, v as stored
    float tangent[3];
};

// In the first row u grows along y. In the second it falls along x, yet +x is expected, so
// mirroring does not turn the tangent round. With all coordinates 0 there is no direction of u,
// and an edge from the first corner is taken: the one of length 3 along z before the one of length
// 1, and at equal length the one to the third corner. The edge along z is parallel to the normals
// written below and is expected all the same.
const tangent_case TANGENT_CASES[] = {
    {"u along y", {0, 0, 0, 0, 0}, {0, 1, 0, 1, 0}, {-1, 0, 0, 0, 1}, {0, 1, 0}},
    {"mirrored u still faces the same way", {0, 0, 0, 0, 0}, {1, 0, 0, -1, 0}, {0, 1, 0, 0, 1}, {1, 0, 0}},
    {"no mapping: the longer edge", {0, 0, 0, 0, 0}, {0, 0, 3, 0, 0}, {1, 0, 0, 0, 0}, {0, 0, 1}},
    {"no mapping, equal edges: the second", {0, 0, 0, 0, 0}, {0, 0, 1, 0, 0}, {1, 0, 0, 0, 0}, {1, 0, 0}},
};

TEST_F(model_files, tangents_follow_the_texture_mapping) {
    for (const tangent_case& c : TANGENT_CASES) {
        SCOPED_TRACE(c.name);
        std::string text = "TQ1\n8 1 1 1 1 4 1\n";
        // The reader turns a v in the file into 1 - v, so writing 1 - v gives the model the v of
        // the table.
        for (const float* p : {c.a, c.b, c.c})
            text += tq_vertex(p[0], p[1], p[2], 0, 0, 1, p[3], 1 - p[4]);
        text += tq_vertex(5, 5, 5, 0, 0, 1, 0, 0) + "0 1 2\n";
        model* m = read("tangent.tq", text);
        ASSERT_NE(m, nullptr);
        for (int v = 0; v < 3; v++)
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(m->tangents[3 * v + k], c.tangent[k], 1e-5f) << "vertex " << v;
        // A vertex of no triangle gets the x axis.
        EXPECT_FLOAT_EQ(m->tangents[9], 1.0f);
        free_model(m);
    }
}

struct unreadable_case {
    const char* name;
    const char* text;
    bool bad_count_logged;
};

// The flag separates refusals for a count out of range, which are logged, from the others, which
// leave no such message. The third row shows that a bad count in a later part spoils the whole
// model, though the first part is sound.
const unreadable_case UNREADABLE_CASES[] = {
    {"negative vertex count", "TQ1\n8 1 1 1 1 -3 0\n", true},
    {"huge triangle count", "TQ1\n8 1 1 1 1 0 100000000\n", true},
    {"huge count in a later part", "TQ1\n8 1 1 1 1 0 0\n8 1 1 1 1 999999999 0\n", true},
    {"old form with a negative count", "-1 2\n", true},
    {"huge bone count", "TQ2\n65537 bones\n8 1 1 1 1 0 0\n", true},
    {"negative bone count", "TQ2\n-1 bones\n8 1 1 1 1 0 0\n", true},
    {"unknown version", "TQ3\n8 1 1 1 1 0 0\n", false},
    {"magic without a version", "TQ\n8 1 1 1 1 0 0\n", false},
    {"version 2 without its word", "TQ2\n2", false},
    {"no part at all", "TQ1\n", false},
    {"vertices cut short", "TQ1\n8 1 1 1 1 2 0\n0 0 0 0 0 1 0 0\n1 1\n", false},
    {"empty file", "", false},
};

TEST_F(model_files, malformed_files_give_no_model) {
    for (const unreadable_case& c : UNREADABLE_CASES) {
        SCOPED_TRACE(c.name);
        // Every case writes the same path, so a message left by the case before would be counted
        // again.
        clear_message_ring();
        std::string path = write("bad.tq", c.text);
        EXPECT_EQ(read_model_file(path.c_str()), nullptr);
        EXPECT_EQ(count_logged_lines("Bad vertex, triangle or bone count in model '" + path + "'"),
                  c.bad_count_logged ? 1 : 0);
    }
    EXPECT_EQ(read_model_file((folder + "missing.tq").c_str()), nullptr);
}

// Unlike a bad count, data that runs out in a later part costs only that part: the second one
// announces 3 vertices, the file ends within the first, and the model is kept with one part.
TEST_F(model_files, a_malformed_later_part_ends_the_model) {
    std::string text = "TQ1\n8 1 1 1 1 3 1\n" + tq_vertex(0, 0, 0, 0, 0, 1, 0, 0) +
                       tq_vertex(1, 0, 0, 0, 0, 1, 0, 0) + tq_vertex(0, 1, 0, 0, 0, 1, 0, 0) +
                       "0 1 2\n8 1 1 1 1 3 1\n0 0 0\n";
    model* m = read("short.tq", text);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(count_parts(m), 1);
    free_model(m);
}

// A lookup stamps the model with the current model_generation, and purge_models(0) drops models
// with an older stamp, except the stamp 0. The early model is stamped 0, then 2; the later one 2,
// then 3; so at generation 3 only the later one stays. The steps cannot be reordered, since each
// purge judges the stamps left by the lookups before it.
TEST_F(model_files, cache_generations_and_purges) {
    std::string early = write("early.tq", tq_box(1)), later = write("later.tq", tq_box(2));
    model_generation = 0;
    model* a = load_model(early.c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(load_model(early.c_str()), a);

    // Loaded before the first track: survives purges until looked up again.
    model_generation = 1;
    purge_models(0);
    model_generation = 2;
    purge_models(0);
    EXPECT_EQ(count_cached_models(), 1);
    EXPECT_EQ(load_model(early.c_str()), a);
    EXPECT_EQ(a->generation, 2);

    model* b = load_model(later.c_str());
    ASSERT_NE(b, nullptr);
    model_generation = 3;
    EXPECT_EQ(load_model(later.c_str()), b);   // used by the new track
    options.debug_level = 1;
    purge_models(0);
    options.debug_level = 0;
    EXPECT_EQ(count_cached_models(), 1);        // the early model, unused since 2, is gone
    EXPECT_EQ(count_logged_lines("deleting model " + early), 1);
    EXPECT_EQ(load_model(later.c_str()), b);

    // A name differing in letter case is the same model, with a warning.
    std::string shouted = folder + "LATER.tq";
    EXPECT_EQ(load_model(shouted.c_str()), b);
    EXPECT_EQ(count_logged_lines("Warning: case mismatch on '" + shouted + "'"), 1);
    // SetUp does not reset this global, so the next test would otherwise start at generation 3.
    model_generation = 0;
}

// On Linux "Bike.tq" and "bike.tq" are two files: each name gets its own
// model, and a cached exact name is found before one of the other case.
TEST_F(model_files, names_differing_in_case_alone_can_be_two_files) {
    // The upper-case name is loaded first, so the second load meets a cached name that differs
    // only in case and must still go to its own file. The vertex counts, 8 and 3, tell the two
    // apart.
    const std::string upper_name = write("Bike.tq", tq_box(1)), lower_name = write("bike.tq", two_bone_model());
    model* upper = load_model(upper_name.c_str());
    model* lower = load_model(lower_name.c_str());
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(upper->vertex_count, 8);
    EXPECT_EQ(lower->vertex_count, 3);
    EXPECT_EQ(count_logged_lines("Warning: case mismatch on '" + lower_name + "'"), 0);

    // Gone from the disk, nothing tells the files apart any more: the exact
    // name still finds its own model.
    ASSERT_EQ(remove(lower_name.c_str()), 0);
    EXPECT_EQ(load_model(lower_name.c_str()), lower);
    EXPECT_EQ(load_model(upper_name.c_str()), upper);
    EXPECT_EQ(count_cached_models(), 2);
}

// Levels of detail are found among the data files beside the model.
TEST_F(model_files, levels_of_detail_beside_the_model) {
    std::string home = folder + "home/", data = folder + "data/";
    // Only lod1 and lod3 are levels to be found: lodx has no number and lod2 is a picture, so the
    // chain must step from 1 to 3. Each box has its own size, so a position tells which file was
    // read.
    write("data/bikes/frame.tq", tq_box(4));
    write("data/bikes/frame_lod1.tq", tq_box(2));
    write("data/bikes/frame_lodx.tq", tq_box(3));
    write("data/bikes/frame_lod2.png", "\x89PNG\r\n\x1a\n");
    write("home/bikes/readme.txt", "");
    // The lod 3 level is stored gzip-compressed (a stored deflate block).
    std::string body = tq_box(1);
    std::string gz = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    unsigned size = unsigned(body.size());
    unsigned crc = unsigned(crc32(0, (const unsigned char*)body.data(), size));
    gz += '\x01';
    // A stored block starts with its length and the complement of that, two bytes each, low byte
    // first; the body must therefore stay below 65536 bytes.
    for (unsigned v : {size, ~size})
        gz += std::string{char(v & 255), char((v >> 8) & 255)};
    gz += body;
    // The gzip trailer holds the CRC-32 and the length of the unpacked body, four bytes each, low
    // byte first.
    for (unsigned v : {crc, size})
        gz += std::string{char(v & 255), char((v >> 8) & 255), char((v >> 16) & 255), char(v >> 24)};
    write("data/bikes/frame_lod3.tq.gz", gz);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("KV_HOME", data.c_str(), 1);
    // The index is built anew only after the files are written and both variables set, since the @
    // name is looked up through it.
    free_file_index();
    ASSERT_NE(build_file_index(), nullptr);

    model* m = load_model("@bikes/frame.tq");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->next_lod, nullptr);
    // The distance is 2 to the power of the level's number: 2 for lod1 and 8 for lod3.
    EXPECT_FLOAT_EQ(m->next_lod->lod_distance, 2.0f);
    ASSERT_NE(m->next_lod->next_lod, nullptr);
    EXPECT_FLOAT_EQ(m->next_lod->next_lod->lod_distance, 8.0f);
    EXPECT_EQ(m->next_lod->next_lod->next_lod, nullptr);
    EXPECT_FLOAT_EQ(m->next_lod->next_lod->positions[0], -1.0f);   // the lod 3 box
    EXPECT_STREQ(get_model_name(m->next_lod->next_lod), "@bikes/frame_lod3.tq");
    purge_models(1);
    free_file_index();
    unsetenv("XDG_DATA_HOME");
    unsetenv("KV_HOME");
}

// One stream takes two outputs: the whole model as a union with one mesh2 per part, then the
// second part alone. The text must match exactly: commas stand between entries but not after the
// last, a part without triangles still gets a face list with count 0, and v comes out as the
// reader's 1 - v, so a written 0 becomes 1.
TEST_F(model_files, pov_ray_meshes) {
    std::string text = "TQ1\n8 1 1 1 1 3 1\n" + tq_vertex(0, 0, 0, 0, 0, 1, 0, 0) +
                       tq_vertex(1.5f, 0, 0, 0, 0, 1, 1, 0) + tq_vertex(0, -2, 0.25f, 0, 1, 0, 0, 1) +
                       "0 1 2\n-1 1 1 1 1 1 0\n" + tq_vertex(0, 0, 0, 0, 1, 0, 0.5f, 0.5f);
    model* m = read("pov.tq", text);
    ASSERT_NE(m, nullptr);
    std::string out_path = folder + "pov.inc";
    stream* out = open_stream(out_path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    write_pov_model(m, out);
    write_pov_mesh(m->next, out);
    close_stream(out);
    const char* golden =
        "union {\n"
        "mesh2 {\n"
        "\tvertex_vectors {\n\t\t3\n"
        "\t\t<0.000000,0.000000,0.000000>,\n\t\t<1.500000,0.000000,0.000000>,\n"
        "\t\t<0.000000,-2.000000,0.250000>\n\t}\n"
        "\tnormal_vectors {\n\t\t3\n"
        "\t\t<0.000000,0.000000,1.000000>,\n\t\t<0.000000,0.000000,1.000000>,\n"
        "\t\t<0.000000,1.000000,0.000000>\n\t}\n"
        "\tuv_vectors {\n\t\t3\n"
        "\t\t<0.000000,1.000000>,\n\t\t<1.000000,1.000000>,\n\t\t<0.000000,0.000000>\n\t}\n"
        "\tface_indices {\n\t\t1\n\t\t<0,1,2>\n\t}\n"
        "}\n"
        "mesh2 {\n"
        "\tvertex_vectors {\n\t\t1\n\t\t<0.000000,0.000000,0.000000>\n\t}\n"
        "\tnormal_vectors {\n\t\t1\n\t\t<0.000000,1.000000,0.000000>\n\t}\n"
        "\tuv_vectors {\n\t\t1\n\t\t<0.500000,0.500000>\n\t}\n"
        "\tface_indices {\n\t\t0\n\t}\n"
        "}\n"
        "}\n";
    std::string single =
        "mesh2 {\n"
        "\tvertex_vectors {\n\t\t1\n\t\t<0.000000,0.000000,0.000000>\n\t}\n"
        "\tnormal_vectors {\n\t\t1\n\t\t<0.000000,1.000000,0.000000>\n\t}\n"
        "\tuv_vectors {\n\t\t1\n\t\t<0.500000,0.500000>\n\t}\n"
        "\tface_indices {\n\t\t0\n\t}\n"
        "}\n";
    EXPECT_EQ(read_whole_file(out_path), golden + single);
    free_model(m);
}

// Drawing choices that need no GL context.
struct lod_case {
    const char* name;
    float distance, bias, scale;
    float chosen;   // lod_distance of the level drawn
};

// The rows fit distance times scale plus bias, compared with each level's lod_distance, where
// equality already takes the level: 1 + 4 = 5 reaches 2 but not 8, and 1 * 2 = 2 reaches 2. No row
// joins a bias with a scale other than 1.
const lod_case LOD_CASES[] = {
    {"close: full detail", 1.9f, 0, 1, 0},
    {"at 2: the first level", 2.0f, 0, 1, 2},
    {"between the levels", 7.9f, 0, 1, 2},
    {"at 8: the second level", 8.0f, 0, 1, 8},
    {"far", 500.0f, 0, 1, 8},
    {"bias 8 makes both levels near", 0.0f, 8, 1, 8},
    {"bias 4 makes only the first near", 1.0f, 4, 1, 2},
    {"scale doubles the distance", 1.0f, 0, 2, 2},
};

// base keeps lod_distance 0, which the table uses for full detail. The levels are linked from near
// to far.
TEST(model_drawing, level_of_detail_from_the_eye) {
    model base = {}, near_level = {}, far_level = {};
    near_level.lod_distance = 2;
    far_level.lod_distance = 8;
    base.next_lod = &near_level;
    near_level.next_lod = &far_level;
    reset_start_options();
    for (const lod_case& c : LOD_CASES) {
        SCOPED_TRACE(c.name);
        options.lod_bias = c.bias;
        options.lod_scale = c.scale;
        // Eye and object differ only along z, so c.distance is the whole distance, and with these
        // small whole numbers the limits 2 and 8 come out exact.
        eye_position[0] = 10.0f;
        eye_position[1] = 1.0f;
        eye_position[2] = -3.0f;
        const float position[3] = {10.0f, 1.0f, -3.0f + c.distance};
        EXPECT_FLOAT_EQ(choose_model_lod(&base, position)->lod_distance, c.chosen);
    }
    reset_start_options();
}

TEST_F(model_files, skinning_follows_the_bones_only_with_a_matching_set) {
    model* m = read("skin.tq", two_bone_model());
    ASSERT_NE(m, nullptr);
    options.use_shader_programs = 0;
    // Bone 1 turns a quarter about z around (1, 0, 0) and moves up by 3;
    // bone 0 stays.
    const float centres[6] = {0, 0, 0, 1, 0, 0};
    // A translation is the place where the bone's centre ends up, not a shift: the centre (1, 0,
    // 0) raised by 3 is (1, 3, 0).
    const float translations[6] = {0, 0, 0, 1, 3, 0};
    // Matrices are stored by columns: in bone 1 the first three numbers, (0, 1, 0), are where the
    // x axis goes, and the next three, (-1, 0, 0), where y goes. Read by rows, it would turn the
    // other way.
    const float rotations[18] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, -1, 0, 0, 0, 0, 1};
    // One bone against the model's two: the set is ignored as a whole.
    model_bone_set wrong = {1, centres, translations, rotations};
    skin_model_part(m, &wrong);
    EXPECT_FLOAT_EQ(m->positions[4], 0.0f);   // still the rest pose

    model_bone_set bones = {2, centres, translations, rotations};
    skin_model_part(m, &bones);
    // Vertex 2 at (0, 1, 0), all bone 1: q = (-1, 1, 0) turns to (-1, -1, 0), plus (1, 3, 0).
    const float* p = m->positions + 6;
    EXPECT_NEAR(p[0], 0.0f, 1e-6f);
    EXPECT_NEAR(p[1], 2.0f, 1e-6f);
    // Vertex 1 at (1, 0, 0): a quarter on bone 0 stays, three quarters on bone 1 go to (1, 3, 0).
    EXPECT_NEAR(m->positions[3], 1.0f, 1e-6f);
    EXPECT_NEAR(m->positions[4], 2.25f, 1e-6f);
    // Normals turn with the bones: vertex 2's x axis becomes the y axis.
    EXPECT_NEAR(m->normals[6], 0.0f, 1e-6f);
    EXPECT_NEAR(m->normals[7], 1.0f, 1e-6f);
    // The rest pose is untouched, so the next frame starts from it again.
    EXPECT_FLOAT_EQ(m->positions[9 + 7], 1.0f);
    free_model(m);
}

// More bones than the programs' uniform arrays hold: the model still reads,
// and the processor skins it.
TEST_F(model_files, a_skeleton_beyond_the_programs_skins_on_the_processor) {
    const int bones = MAX_MODEL_BONES + 1;
    std::string weights;
    for (int b = 0; b < bones; b++)
        weights += b + 1 == bones ? "1\n" : "0 ";
    model* m = read("big.tq", "TQ2\n" + std::to_string(bones) + " skeleton\n8 1 1 1 1 1 0\n" +
                                  tq_vertex(1, 0, 0, 0, 0, 1, 0, 0) + weights);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->bone_count, bones);
    // Bones of weight 0 take no slot, so the last bone stands in slot 0 under its own index.
    EXPECT_EQ(m->bone_indices[0], bones - 1);
    std::vector<float> centres(3 * bones, 0.0f), translations(3 * bones, 0.0f), rotations(9 * bones, 0.0f);
    for (int b = 0; b < bones; b++)
        rotations[9 * b] = rotations[9 * b + 4] = rotations[9 * b + 8] = 1.0f;
    translations[3 * (bones - 1) + 1] = 2.0f;   // the last bone lifts its vertex by 2
    options.use_shader_programs = 0;
    model_bone_set set = {bones, centres.data(), translations.data(), rotations.data()};
    skin_model_part(m, &set);
    EXPECT_FLOAT_EQ(m->positions[0], 1.0f);
    EXPECT_FLOAT_EQ(m->positions[1], 2.0f);
    free_model(m);
}

struct reflection_case {
    const char* name;
    float incoming[3];   // object position minus eye
    float radius;        // expected distance of the coordinate from the texture centre
};

// The surface faces up, so a ray going down is reflected up and the reverse. The radius is 0 for
// up, 0.25 for the horizon and 0.5 for down. An exactly vertical ray has no sideways direction,
// and dividing by that zero length would give a NaN, hence the last two rows beside the nearly
// vertical ones.
const reflection_case REFLECTION_CASES[] = {
    {"reflected close to straight up", {0.001f, -1, 0}, 0.0f},
    {"reflected close to straight down", {0.001f, 1, 0}, 0.5f},
    {"reflected to the horizon", {1, 0, 0}, 0.25f},
    {"exactly straight up", {0, -1, 0}, 0.0f},
    {"exactly straight down", {0, 1, 0}, 0.5f},
};

TEST(model_drawing, reflection_coordinates_on_the_sphere_map) {
    // One vertex at the origin facing up; the object is not rotated.
    float positions[3] = {0, 0, 0}, normals[3] = {0, 1, 0}, texcoords[2];
    // The part only borrows the local arrays, so it must not be given to free_model.
    model_part part = {};
    part.vertex_count = 1;
    part.positions = positions;
    part.normals = normals;
    part.texcoords = texcoords;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (const reflection_case& c : REFLECTION_CASES) {
        SCOPED_TRACE(c.name);
        const float position[3] = {5, 5, 5};
        // The eye is placed so that eye + incoming = (5, 5, 5); with the object away from the
        // origin, using the eye alone would give another ray.
        const float eye[3] = {5 - c.incoming[0], 5 - c.incoming[1], 5 - c.incoming[2]};
        compute_reflection_coordinates(&part, eye, position, identity);
        ASSERT_TRUE(std::isfinite(texcoords[0]) && std::isfinite(texcoords[1]));
        EXPECT_NEAR(hypotf(texcoords[0] - 0.5f, texcoords[1] - 0.5f), c.radius, 1e-3f);
    }
}

}  // namespace
