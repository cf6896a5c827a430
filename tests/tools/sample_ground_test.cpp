// The sample tracks' ground as a player sees it: no border between two
// materials is left as a stair of tiles, the stadium's walls have their
// stands and shade, and the ground's files keep their bytes.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/ripemd160.h"
#include "core/start_options.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/shared_sample_data.h"
#include "tests/support/test_support.h"
#include "tools/sample_data/sample_course.h"
#include "tools/sample_data/sample_data.h"
#include "track/collision_shape.h"
#include "track/decal.h"
#include "track/ground_compose.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_objects.h"

namespace {

// The set with the tracks named in a fresh program folder, indexed as the
// game indexes it.
std::string use_sample_data(const std::string& test_name, const sample_track_list& tracks) {
    test_data_folders folders = use_test_data_folders(make_test_folder("sample-ground-" + test_name));
    EXPECT_EQ(copy_sample_data(folders.program.c_str(), tracks), 1);
    free_file_index();
    EXPECT_NE(build_file_index(), nullptr);
    return folders.program;
}

// Loads the track with the ground composed in software, so that every
// decal keeps its picture's pixels.
int load_sample_track(const char* folder) {
    reset_start_options();
    options.terrain_render_method = 0;
    track.track_folder = folder;
    return load_track();
}

void forget_loaded_data(void) {
    free_track();
    track.track_folder = nullptr;
    purge_textures(1);
    purge_models(1);
    free_shapes();
    free_file_index();
    free_data_folders();
}

// How much of the ground at (x, z) the decals cover, 0..1: their pictures'
// alpha there, laid over one another.
double get_decal_cover(terrain* t, float x, float z) {
    vector* found = find_decals_in_rect(t, x - 0.01f, z - 0.01f, x + 0.01f, z + 0.01f);
    double open = 1;
    for (int i = 0; i < found->count; i++) {
        const decal* d = (const decal*)get_vector_item(&t->decals, ((const int*)found->items)[i]);
        if (!d->image) continue;
        const float rx = x - d->x, rz = z - d->z;
        const float across = rx * d->cosine - rz * d->sine, along = rx * d->sine + rz * d->cosine;
        const float width = d->size * d->aspect;
        const float u = across / width + 0.5f, v = along / d->size + 0.5f;
        if (u < 0 || u >= 1 || v < 0 || v >= 1) continue;
        const int column = (int)(u * d->image_width), row = (int)(v * d->image_height);
        open *= 1 - d->image[4 * (row * d->image_width + column) + 3] / 255.0;
    }
    return 1 - open;
}

// A twenty-byte digest as forty hex digits.
std::string to_hex(const unsigned char* digest) {
    std::string text;
    char pair[3];
    for (int i = 0; i < 20; i++) {
        snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

const char* const TRACK_FOLDERS[] = {"rabbithill", "ironbowl", "longridge"};

}  // namespace

// Wherever two neighbouring tiles are of different materials, the edge
// between them (its ends and its middle) lies under the decals that draw
// the border where the course's edge really runs, so the tiles' stair
// never shows.
TEST(sample_ground, every_border_between_materials_lies_under_a_blend) {
    REQUIRE_GL_WINDOW();
    use_sample_data("borders", EVERY_SAMPLE_TRACK);
    for (const char* folder : TRACK_FOLDERS) {
        SCOPED_TRACE(folder);
        ASSERT_EQ(load_sample_track(folder), 1);
        terrain* t = terrain_ptr;
        ASSERT_TRUE(has_decal_list(t));
        const int side = 1 << t->grid_depth;
        const float s = t->tile_size;
        int edges = 0, bare = 0;
        std::string first_bare;
        for (int z = 0; z < side; z++)
            for (int x = 0; x < side; x++) {
                const int tile = t->tile_map[z * side + x];
                for (int axis = 0; axis < 2; axis++) {
                    const int nx = x + (axis == 0), nz = z + (axis == 1);
                    if (nx >= side || nz >= side || t->tile_map[nz * side + nx] == tile) continue;
                    edges++;
                    for (float k : {0.0f, 0.5f, 1.0f}) {
                        // Along the edge shared by the two tiles.
                        const float px = axis == 0 ? nx * s : (x + k) * s, pz = axis == 0 ? (z + k) * s : nz * s;
                        if (get_decal_cover(t, px, pz) >= 0.9) continue;
                        if (!bare++) first_bare = std::to_string(px) + ", " + std::to_string(pz);
                    }
                }
            }
        EXPECT_GT(edges, 100) << "the course has edges";
        EXPECT_EQ(bare, 0) << "points on a border between tiles left bare, the first at " << first_bare;
        free_track();
    }
    forget_loaded_data();
}

// Iron Bowl's walls are a stadium's: stands over the whole rim, upright
// and whole, the rim itself under the walls' decals, and the walls that
// face away from the sun cast their shade on the bank before them, while
// the floor in the middle lies in the open.
TEST(sample_ground, the_stadium_walls_carry_stands_and_cast_shade) {
    REQUIRE_GL_WINDOW();
    use_sample_data("stadium", {"ironbowl"});
    ASSERT_EQ(load_sample_track("ironbowl"), 1);
    terrain* t = terrain_ptr;
    int stands = 0;
    for (int i = track.first_editable_statue; i < track.statues.count; i++) {
        const statue* s = (const statue*)get_vector_item(&track.statues, i);
        if (!s->model_name || !strstr(s->model_name, "stands")) continue;
        SCOPED_TRACE(s->model_name);
        stands++;
        EXPECT_NE(s->model, nullptr);
        EXPECT_NE(s->texture, 0u);
        EXPECT_FLOAT_EQ(s->rotation[1][1], 1.0f) << "the stands stand upright on the sloping bank";
    }
    EXPECT_GE(stands, 4 * 8) << "stands along all four walls";
    // The rim of every wall, from the ground's edge to the wall's foot,
    // every few feet along it.
    int bare = 0;
    for (float along = 1; along < t->extent - 1; along += 7)
        for (float d = 0; d <= sample::RIM_WIDTH; d += 1) {
            const float points[4][2] = {{d, along}, {t->extent - d, along}, {along, d}, {along, t->extent - d}};
            for (const auto& p : points) bare += get_decal_cover(t, p[0], p[1]) < 0.99;
        }
    EXPECT_EQ(bare, 0) << "points of the walls' rim left bare";
    // The sun stands toward +x and +z: the walls at the far edges face
    // away from it and shade the bank at their feet.
    const int n = t->grid_size;
    auto shadow_at = [&](float x, float z) {
        return (int)t->shadows[(int)(z / t->spacing + 0.5f) * n + (int)(x / t->spacing + 0.5f)];
    };
    EXPECT_EQ(shadow_at(0.5f * t->extent, 0.5f * t->extent), 0) << "the middle of the floor is in the sun";
    EXPECT_EQ(shadow_at(20.0f, 0.5f * t->extent), 0) << "the bank under the wall that faces the sun";
    EXPECT_GT(shadow_at(t->extent - 20.0f, 0.5f * t->extent), 200) << "the bank under a wall with its back to the sun";
    EXPECT_GT(shadow_at(0.5f * t->extent, t->extent - 20.0f), 200);
    forget_loaded_data();
}

// The ground's look, file by file, holds the bytes it was made with: its
// tiles' materials and map, its decals, shade and light, and the pictures
// and models the decals and the stands name. A change that meant to change
// the look renews the digest the failure prints.
TEST(sample_ground, ground_files_keep_their_digests) {
    struct golden {
        const char* folder;
        const char* digest;
    };
    const golden GOLDEN[] = {
        {"rabbithill", "11a0c79de67d8ce07854059a90e5425de5ba51e9"},
        {"ironbowl", "555de2cf6c973ed57e8b5b17db5e56862f529fc6"},
        {"longridge", "6ee87044e4e9cd205b048f0ed9870f84fe361acf"},
    };
    // Only read, so read where the build made them.
    const std::string root = get_sample_set_folder();
    ASSERT_FALSE(root.empty());
    for (const golden& g : GOLDEN) {
        SCOPED_TRACE(g.folder);
        const std::string folder = root + g.folder + "/";
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            const bool ground = name == "tileinfo" || name == "tilemap" || name == "decals" || name == "shadows.pgm" ||
                                name == "shadingx2.ppm" || name == "grass.png" || name == "dirt.png" ||
                                name == "sand.png" || name.rfind("edge-", 0) == 0 || name.rfind("sand-crossing-", 0) == 0 ||
                                name.rfind("wall-", 0) == 0 || name.rfind("stands", 0) == 0;
            if (ground) files[name] = read_whole_file(entry.path().string());
        }
        EXPECT_GE(files.size(), 8u);
        ripemd160_context context;
        init_ripemd160(&context);
        for (const auto& [name, bytes] : files) {
            update_ripemd160(&context, name.c_str(), (int)name.size() + 1);
            update_ripemd160(&context, bytes.data(), (int)bytes.size());
        }
        finish_ripemd160(&context);
        EXPECT_EQ(to_hex(context.digest), g.digest) << "the ground of " << g.folder << " changed";
    }
    free_data_folders();
}
