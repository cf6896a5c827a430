// The sample data set: made the same way every time, and taken by the
// game's own readers as a track, fonts and bikes that work.
#include <gtest/gtest.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <GL/gl.h>

#include "app/graphics_presets.h"
#include "app/settings.h"
#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "gfx/font.h"
#include "gfx/model.h"
#include "gfx/textures.h"
#include "race/race_state.h"
#include "render/bike_draw.h"
#include "sim/bike_model.h"
#include "sim/rider_build.h"
#include "sim/rider_slot.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/physics_world_fixture.h"
#include "tests/support/release_speed.h"
#include "tests/support/shared_sample_data.h"
#include "tests/support/test_support.h"
#include "tools/sample_data/sample_data.h"
#include "tools/sample_data/sample_tracks.h"
#include "track/collision_shape.h"
#include "track/decal.h"
#include "track/flaggers.h"
#include "track/terrain.h"
#include "track/track.h"
#include "track/track_list.h"

namespace {

// Every file below the folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> read_tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (!it->is_regular_file()) continue;
        std::string path = it->path().string();
        files[path.substr(folder.size())] = read_whole_file(path);
    }
    return files;
}

// The message lines since the ring was cleared that hold the text.
int count_lines_holding(const char* text) {
    int n = 0;
    for (int i = 0; i < messages.write_index; i++) n += strstr(messages.lines[i], text) != nullptr;
    return n;
}

// Puts the set (made once per build, the same bytes as every make)
// into the program folder of fresh test data folders and builds the file
// index over it, as the game does at start-up.
std::string use_sample_data(const std::string& test_name, const sample_track_list& tracks = {SAMPLE_TRACK_FOLDER}) {
    test_data_folders folders = use_test_data_folders(make_test_folder("sample-data-" + test_name));
    EXPECT_EQ(copy_sample_data(folders.program.c_str(), tracks), 1);
    free_file_index();
    EXPECT_NE(build_file_index(), nullptr);
    return folders.program;
}

// A statue that has the model, picture and shape it names.
void expect_whole_statue(const statue* s) {
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->model, nullptr);
    EXPECT_NE(s->texture, 0u);
    EXPECT_NE(s->shape, nullptr);
}

void forget_loaded_data(void) {
    purge_textures(1);
    purge_models(1);
    free_shapes();
    free_file_index();
    free_data_folders();
}

}  // namespace

// The build made its set with one run of the generator; another run here
// writes the same bytes, at release speed as the build's run was.
TEST(sample_data, same_bytes_every_run_and_the_environment_left_alone) {
    RUN_AT_RELEASE_SPEED();
    std::string root = make_test_folder("sample-data-again");
    setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
    ASSERT_EQ(make_sample_data((root + "again").c_str()), 1);
    EXPECT_STREQ(getenv("XDG_DATA_HOME"), (root + "home").c_str());
    EXPECT_EQ(get_data_folder(0), root + "home/Skarvo/");
    free_data_folders();

    std::map<std::string, std::string> first = read_tree(get_sample_set_folder()), second = read_tree(root + "again/");
    ASSERT_FALSE(first.empty());
    // Every track of the set is in the comparison, with the lines ridden on it.
    for (const char* track : SAMPLE_TRACK_FOLDERS)
        for (const char* file : {"terrain.hf", "timing_gates", "lines_novice", "lines_amateur", "lines_expert"})
            EXPECT_EQ(first.count(std::string(track) + "/" + file), 1u) << track << "/" << file;
    EXPECT_EQ(first.size(), second.size());
    for (const auto& [name, bytes] : first) {
        SCOPED_TRACE(name);
        auto other = second.find(name);
        ASSERT_NE(other, second.end());
        EXPECT_FALSE(bytes.empty());
        EXPECT_TRUE(bytes == other->second) << "the two runs differ";
    }
    // Nothing went into the home folder that stood aside while writing.
    EXPECT_FALSE(std::filesystem::exists(root + "home/Skarvo"));
}

// The build's set came from the release-speed generator. Here the same
// writers make the sample track again with the sanitizers watching, all
// but the riding, which is what takes the generator its time: every file
// is the set's, byte for byte, but the lines, which the riding replaces.
TEST(sample_data, the_sample_track_written_under_the_sanitizers_is_the_sets) {
    std::string root = make_test_folder("sample-data-track");
    setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
    ASSERT_EQ(make_sample_track((root + "data").c_str(), SAMPLE_TRACK_FOLDER, sample::RABBITHILL_TRACK.depth), 1);
    const std::string track = std::string(SAMPLE_TRACK_FOLDER) + "/";
    std::map<std::string, std::string> set = read_tree(get_sample_set_folder() + track),
                                       made = read_tree(root + "data/" + track);
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(made.size(), set.size());
    for (const auto& [name, bytes] : set) {
        SCOPED_TRACE(name);
        auto other = made.find(name);
        ASSERT_NE(other, made.end());
        if (name.compare(0, 6, "lines_") != 0) {
            EXPECT_TRUE(bytes == other->second) << "the two builds' writers differ";
        }
    }
}

TEST(sample_data, refuses_a_folder_it_cannot_make) {
    std::string root = make_test_folder("sample-data-refused");
    write_whole_file(root + "file", "not a folder");
    setenv("XDG_DATA_HOME", (root + "home").c_str(), 1);
    EXPECT_EQ(make_sample_data((root + "file/data").c_str()), 0);
    EXPECT_NE(strstr(get_sample_data_failure(), "Can't make folder"), nullptr)
        << "the failure says why: '" << get_sample_data_failure() << "'";
    EXPECT_EQ(make_sample_data(""), 0);
    EXPECT_STREQ(getenv("XDG_DATA_HOME"), (root + "home").c_str());
}

TEST(sample_data, track_is_listed_and_loads_with_its_gates_objects_and_map) {
    REQUIRE_GL_WINDOW();
    reset_start_options();
    use_sample_data("track");
    ASSERT_EQ(list_tracks(), 1);
    int found = -1;
    for (int i = 0; i < track_list.track_count; i++)
        if (!strcmp(track_list.track_folders[i], SAMPLE_TRACK_FOLDER)) found = i;
    ASSERT_GE(found, 0);
    EXPECT_STREQ(track_list.track_names[found], SAMPLE_TRACK_NAME);

    clear_message_ring();
    track.track_folder = SAMPLE_TRACK_FOLDER;
    ASSERT_EQ(load_track(), 1);
    EXPECT_STREQ(track.track_long_name, SAMPLE_TRACK_NAME);
    EXPECT_EQ(count_lines_holding("Can't"), 0);
    EXPECT_EQ(count_lines_holding("Error"), 0);

    const terrain* t = terrain_ptr;
    EXPECT_EQ(t->grid_size, 257);
    EXPECT_GT(t->max_height - t->min_height, 10.0f);   // hills, not a plain
    EXPECT_EQ(t->tile_count, 3);
    for (int i = 0; i < t->tile_count; i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(t->tile_textures[i] || t->tile_images[i]) << "tile picture missing";
    }
    int used[MAX_TILES] = {};
    const int tiles = 1 << t->grid_depth;
    for (int i = 0; i < tiles * tiles; i++) used[t->tile_map[i]]++;
    EXPECT_GT(used[0], 0);
    EXPECT_GT(used[1], 300);   // the course: a few hundred feet of dirt, tens of feet wide
    EXPECT_GT(used[2], 0);
    auto get_tile = [t, tiles](float x, float z) {
        return (int)t->tile_map[(int)(z / t->tile_size) * tiles + (int)(x / t->tile_size)];
    };

    // Room round the course: a rider who rides straight on out of a turn at
    // full throttle (some 90 ft/s) has seconds of hills before the ground
    // ends, and the ground climbs to its edge, so he meets a bank and not the
    // end of the world.
    const float ROOM = 200;   // ft from the course's dirt to the edge of the ground
    float course_top = -1e9f, edge_low = 1e9f, least_room = 1e9f;
    for (int z = 0; z < tiles; z++)
        for (int x = 0; x < tiles; x++) {
            if (t->tile_map[z * tiles + x] != 1) continue;
            const float cx = (x + 0.5f) * t->tile_size, cz = (z + 0.5f) * t->tile_size;
            least_room = std::min({least_room, cx, t->extent - cx, cz, t->extent - cz});
            course_top = std::max(course_top, get_terrain_height(t, cx, cz));
        }
    EXPECT_GE(least_room, ROOM);
    for (int i = 0; i < t->grid_size; i++) {
        const float along = i * t->spacing;
        for (float h : {get_terrain_height(t, along, 0), get_terrain_height(t, along, t->extent),
                        get_terrain_height(t, 0, along), get_terrain_height(t, t->extent, along)})
            edge_low = std::min(edge_low, h);
    }
    EXPECT_GT(edge_low, course_top + 20) << "the ground rises to a bank at its edge";

    // A start grid with its gates, and laps the robots can learn.
    EXPECT_EQ(race_state.grid_count, SAMPLE_GRID_SLOTS);
    EXPECT_EQ(track.gate_count, SAMPLE_GATES);
    EXPECT_EQ(track.first_lap_length, SAMPLE_GATES);
    EXPECT_EQ(track.normal_lap_length, SAMPLE_GATES);
    EXPECT_EQ(track.lap_gates[SAMPLE_GATES - 1], 0);   // a lap ends at the finish gate
    for (int i = 0; i < track.gate_count; i++) {
        SCOPED_TRACE(i);
        const checkpoint& c = track.checkpoints[i];
        EXPECT_EQ(get_tile(c.position[0], c.position[2]), 1);
        EXPECT_GT(c.position[1], get_terrain_height(t, c.position[0], c.position[2]));
    }
    for (int i = 0; i < race_state.grid_count; i++) {
        SCOPED_TRACE(i);
        const grid_slot& g = track.grid_slots[i];
        EXPECT_EQ(g.y, 0.0f);               // a height above the ground
        EXPECT_EQ(get_tile(g.x, g.z), 1);   // on the course
        const statue* gate = (const statue*)get_vector_item(&track.statues, race_state.start_gate_objects[i]);
        expect_whole_statue(gate);
        EXPECT_NEAR(gate->y, get_terrain_height(t, gate->x, gate->z), 0.01f) << "the gate stands on the ground";
    }
    // The course is level from side to side, the grid above all: a bike
    // standing upright there is upright to the ground, so the HUD's lean arc
    // shows nothing until the rider leans. Measured across the direction of
    // travel at every grid place and at every gate round the oval.
    auto get_cross_slope_degrees = [t](float x, float z, float dx, float dz, float half_span) {
        const float left = get_terrain_height(t, x - half_span * dz, z + half_span * dx);
        const float right = get_terrain_height(t, x + half_span * dz, z - half_span * dx);
        return atanf((left - right) / (2 * half_span)) * 180.0f / 3.14159265f;
    };
    for (int i = 0; i < race_state.grid_count; i++) {
        SCOPED_TRACE(testing::Message() << "grid place " << i);
        const grid_slot& g = track.grid_slots[i];
        const float dx = -sinf(g.angle), dz = -cosf(g.angle);   // the heading faces -z at 0
        EXPECT_LT(fabsf(get_cross_slope_degrees(g.x, g.z, dx, dz, 2.0f)), 1.0f);
    }
    for (int i = 0; i < track.gate_count; i++) {
        const checkpoint& c = track.checkpoints[i];
        for (float half_span : {4.0f, 10.0f, 18.0f}) {
            SCOPED_TRACE(testing::Message() << "gate " << i << ", " << 2 * half_span << " ft across");
            EXPECT_LT(fabsf(get_cross_slope_degrees(c.position[0], c.position[2], c.direction[0], c.direction[2],
                                                    half_span)),
                      1.0f);
        }
    }
    // The track's own statues (the tape, bales and banners) and billboards
    // (the trees), each with what it names.
    EXPECT_GT(track.statues.count - track.first_editable_statue, 20);
    for (int i = track.first_editable_statue; i < track.statues.count; i++) {
        SCOPED_TRACE(i);
        expect_whole_statue((const statue*)get_vector_item(&track.statues, i));
    }
    EXPECT_GE(track.billboards.count - track.first_editable_billboard, 16);
    for (int i = track.first_editable_billboard; i < track.billboards.count; i++) {
        SCOPED_TRACE(i);
        EXPECT_NE(((const billboard*)get_vector_item(&track.billboards, i))->texture, 0u);
    }
    EXPECT_NE(track.map_texture, 0u);

    // The ground's materials from "tileinfo": each tile grips and throws
    // dirt of its own; decals on the dirt.
    for (int i = 0; i < t->tile_count; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t->tile_roost_types[i][0].kind, 1);
        EXPECT_NE(t->tile_roost_types[i][0].texture, 0u);
        EXPECT_EQ(t->tile_roost_types[i][1].kind, 0);
    }
    EXPECT_GT(t->tile_friction_coefficients[1][0], t->tile_friction_coefficients[0][0]) << "dirt grips better than grass";
    // The strips along the course's edges first, then over them the finish
    // line and a patch in each of the three turns after it.
    ASSERT_GT(t->decals.count, 4);
    auto get_decal_name = [t](int i) -> std::string {
        const decal* d = (const decal*)get_vector_item(&t->decals, i);
        const char* name = d->image ? get_image_name(d->image) : get_texture_name(d->texture);
        return name ? name : "";
    };
    const int last = t->decals.count - 1;
    EXPECT_NE(get_decal_name(last - 3).find("/finishline.png"), std::string::npos);
    for (int i = last - 2; i <= last; i++) EXPECT_NE(get_decal_name(i).find("/mud.png"), std::string::npos);
    for (int i = 0; i < last - 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_NE(get_decal_name(i).find("/edge-"), std::string::npos);
    }
    // A camera at every gate; the start, finish and gate flaggers with all
    // their pictures.
    EXPECT_EQ(track.track_cameras.count, SAMPLE_GATES);
    for (int g = 0; g < SAMPLE_GATES; g++) EXPECT_EQ(track.gate_cameras[g], g);
    EXPECT_NE(track.start_flagger.billboard, NO_FLAGGER);
    for (unsigned int texture : track.start_flagger.textures) EXPECT_NE(texture, 0u);
    EXPECT_NE(track.finish_flagger.billboard, NO_FLAGGER);
    for (unsigned int texture : track.finish_flagger.textures) EXPECT_NE(texture, 0u);
    ASSERT_EQ(track.flaggers.count, SAMPLE_GATES / 2 - 1);   // beside every second gate after the finish
    for (int i = 0; i < track.flaggers.count; i++) {
        const flagger* f = (const flagger*)get_vector_item(&track.flaggers, i);
        EXPECT_EQ(f->gates[0], 2 * (i + 1));
        EXPECT_NE(f->normal_texture, 0u);
        EXPECT_NE(f->alternate_texture, 0u);
    }
    for (int i = 0; i < SKY_TEXTURES; i++) {
        SCOPED_TRACE(i);
        EXPECT_NE(track.sky_textures[i], 0u);
    }

    free_track();
    track.track_folder = nullptr;
    free_track_list();
    forget_loaded_data();
}

// Every track of the set is listed and loads as the game loads a track,
// with its forty grid places, its timing gates and its lines.
TEST(sample_data, every_track_of_the_set_loads) {
    REQUIRE_GL_WINDOW();
    reset_start_options();
    use_sample_data("every-track", EVERY_SAMPLE_TRACK);
    ASSERT_EQ(list_tracks(), 1);
    for (const char* folder : SAMPLE_TRACK_FOLDERS) {
        SCOPED_TRACE(folder);
        int found = 0;
        for (int i = 0; i < track_list.track_count; i++) found += !strcmp(track_list.track_folders[i], folder);
        EXPECT_EQ(found, 1);
        clear_message_ring();
        track.track_folder = folder;
        ASSERT_EQ(load_track(), 1);
        EXPECT_EQ(count_lines_holding("Can't"), 0);
        EXPECT_EQ(count_lines_holding("Error"), 0);
        EXPECT_EQ(race_state.grid_count, SAMPLE_GRID_SLOTS);
        EXPECT_GT(track.gate_count, 2);
        EXPECT_NE(terrain_ptr, nullptr);
        free_track();
        track.track_folder = nullptr;
    }
    free_track_list();
    forget_loaded_data();
}

namespace {

// The file name of each kind's shape, by fence_kind: how a piece of a run
// is told among the track's statues.
const char* const FENCE_SHAPES[] = {"/fence.shp", "/tape.shp", "/bale.shp"};

// The kind of fence a statue is a piece of, or -1.
int get_fence_kind(const statue* s) {
    if (!s->shape || !s->shape_name) return -1;
    const size_t length = strlen(s->shape_name);
    for (int kind = 0; kind < (int)std::size(FENCE_SHAPES); kind++) {
        const size_t tail = strlen(FENCE_SHAPES[kind]);
        if (length > tail && !strcmp(s->shape_name + length - tail, FENCE_SHAPES[kind])) return kind;
    }
    return -1;
}

// A run the course table asks for: its kind, whether it goes round the
// whole lap, so that its last piece meets its first, and for a row round
// corners the points beside the dirt it must pass: where each of its
// corners' turns begins, its middle and where it ends.
struct wanted_run {
    int  kind;
    bool closed;
    std::vector<std::pair<double, double>> passes;   // x, z in ft
};

sample::course the_course;   // the course of the track looked at

// The table's runs in the order the track's statues hold them: run by run,
// a run on both sides once for each side, the right first. A row is laid
// a side of the course, at its offset beyond the dirt's edge.
std::vector<wanted_run> list_wanted_runs(const sample::course_table* table) {
    sample::build_course(&the_course, table);
    const sample::course* c = &the_course;
    std::vector<wanted_run> runs;
    for (int f = 0; f < table->fence_count; f++) {
        const sample::fence_run& run = table->fences[f];
        std::vector<int> sides = {-1, 1};   // 1: the left of the direction of travel
        if (run.side == sample::SIDE_LEFT) sides = {1};
        if (run.side == sample::SIDE_RIGHT) sides = {-1};
        if (run.corner >= 0 && run.side == sample::SIDE_INSIDE) sides = {sample::get_turn_side(c, run.corner)};
        if (run.corner >= 0 && run.side == sample::SIDE_OUTSIDE) sides = {-sample::get_turn_side(c, run.corner)};
        for (int side : sides) {
            wanted_run wanted = {run.kind, run.corner < 0, {}};
            for (int k = run.corner; k >= 0 && k < run.corner + std::max(run.corners, 1); k++) {
                const double begins = c->turn_starts[k], ends = k == 0 ? c->length : c->turn_ends[k];
                for (double along : {begins, 0.5 * (begins + ends), ends}) {
                    double x, z;
                    const double across = side * (sample::get_course_sample(c, along)->half_width + run.offset);
                    sample::get_course_offset_point(c, along, across, &x, &z);
                    wanted.passes.push_back({x, z});
                }
            }
            runs.push_back(wanted);
        }
    }
    return runs;
}

// The runs among the loaded track's statues: pieces of one kind one after
// another, each within two of its reaches of the one before (the next run,
// across the course or round it, stands far further off). A gap wider than
// that within a run splits it in two.
std::vector<std::vector<const statue*>> find_fence_runs(void) {
    std::vector<std::vector<const statue*>> runs;
    const statue* last = nullptr;
    for (int i = track.first_editable_statue; i < track.statues.count; i++) {
        const statue* s = (const statue*)get_vector_item(&track.statues, i);
        const int kind = get_fence_kind(s);
        if (kind < 0) {
            last = nullptr;
            continue;
        }
        const bool apart = last && hypotf(s->x - last->x, s->z - last->z) > 2 * get_shape_radius(s->shape);
        if (!last || get_fence_kind(last) != kind || apart) runs.emplace_back();
        runs.back().push_back(s);
        last = s;
    }
    return runs;
}

const int MAX_PIECE_SPHERES = 64;
const float TYRE_WIDTH = 0.6f;   // ft; every tyre's tube is two thirds of a foot across
// ft: how far apart two drawn ends may stand and still meet, well below
// any gap that shows; the statues file keeps six decimals.
const float DRAWN_SLACK = 0.01f;

// The piece's shape's spheres where the track puts them, as the collisions
// move them (a statue that turns toward the viewer collides unturned); the
// count.
int get_world_spheres(const statue* s, float (*out)[4]) {
    static const float IDENTITY[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float(*rotation)[3] = s->face_camera_distance != 0.0f ? IDENTITY : s->rotation;
    const collision_shape* shape = s->shape->source ? s->shape->source : s->shape;
    const int count = shape->sphere_count < MAX_PIECE_SPHERES ? shape->sphere_count : MAX_PIECE_SPHERES;
    for (int i = 0; i < count; i++) {
        float local[3], radius;
        get_shape_sphere(shape, i, local, &radius);
        const float position[3] = {s->x, s->y, s->z};
        for (int row = 0; row < 3; row++)
            out[i][row] = rotation[row][0] * local[0] + rotation[row][1] * local[1] + rotation[row][2] * local[2] +
                          position[row];
        out[i][3] = radius;
    }
    return count;
}

// The narrowest gap between the two pieces' shapes, ft; below 0 they overlap.
float get_shape_gap(const statue* a, const statue* b) {
    static float sa[MAX_PIECE_SPHERES][4], sb[MAX_PIECE_SPHERES][4];
    const int na = get_world_spheres(a, sa), nb = get_world_spheres(b, sb);
    float gap = 1e9f;
    for (int p = 0; p < na; p++)
        for (int q = 0; q < nb; q++) {
            const float d = sqrtf((sa[p][0] - sb[q][0]) * (sa[p][0] - sb[q][0]) +
                                  (sa[p][1] - sb[q][1]) * (sa[p][1] - sb[q][1]) +
                                  (sa[p][2] - sb[q][2]) * (sa[p][2] - sb[q][2]));
            gap = fminf(gap, d - sa[p][3] - sb[q][3]);
        }
    return gap;
}

// The ends of a piece as drawn, seen from above: the middle of each end of
// its model's bounds along the longer of its two level axes, turned by the
// statue's heading (none for one that turns toward the viewer) and put at
// its place; x and z of each.
void get_drawn_ends(const statue* s, float ends[2][2]) {
    float low[3] = {1e9f, 1e9f, 1e9f}, high[3] = {-1e9f, -1e9f, -1e9f};
    for (const model_part* part = s->model; part; part = part->next)
        for (int v = 0; v < part->vertex_count; v++)
            for (int k = 0; k < 3; k++) {
                low[k] = fminf(low[k], part->positions[3 * v + k]);
                high[k] = fmaxf(high[k], part->positions[3 * v + k]);
            }
    const int along = high[0] - low[0] > high[2] - low[2] ? 0 : 2, across = 2 - along;
    const float angle = s->face_camera_distance != 0.0f ? 0.0f : s->angle;
    for (int e = 0; e < 2; e++) {
        float local[3] = {0, 0, 0};
        local[along] = e ? high[along] : low[along];
        local[across] = 0.5f * (low[across] + high[across]);
        ends[e][0] = s->x + cosf(angle) * local[0] + sinf(angle) * local[2];
        ends[e][1] = s->z - sinf(angle) * local[0] + cosf(angle) * local[2];
    }
}

// How far apart along the run the drawn ends of two neighbours stand, seen
// from above, ft: the end of a toward b to the end of b toward a; below 0
// they overlap. (On the ground under it a piece leans, and on a slope its
// ends draw in a little: the shapes' gap holds the run closed there.)
float get_drawn_gap(const statue* a, const statue* b) {
    const float ux = b->x - a->x, uz = b->z - a->z, length = hypotf(ux, uz);
    if (length < 1e-3f) return -1;
    float ea[2][2], eb[2][2];
    get_drawn_ends(a, ea);
    get_drawn_ends(b, eb);
    auto nearer = [](float ends[2][2], const statue* other) {
        const float d0 = hypotf(ends[0][0] - other->x, ends[0][1] - other->z);
        const float d1 = hypotf(ends[1][0] - other->x, ends[1][1] - other->z);
        return d1 < d0 ? ends[1] : ends[0];
    };
    const float* from = nearer(ea, b);
    const float* to = nearer(eb, a);
    return ((to[0] - from[0]) * ux + (to[1] - from[1]) * uz) / length;
}

// The length of a piece as drawn, seen from above, ft.
float get_drawn_length(const statue* s) {
    float ends[2][2];
    get_drawn_ends(s, ends);
    return hypotf(ends[1][0] - ends[0][0], ends[1][1] - ends[0][1]);
}

// No piece stands inside another of its kind but its neighbours in its run:
// two rows laid over each other draw their faces in one plane, flickering.
void expect_no_piece_inside_another(const std::vector<std::vector<const statue*>>& runs,
                                    const std::vector<wanted_run>& wanted) {
    struct placed {
        const statue* s;
        size_t        run, at;
    };
    std::vector<placed> pieces;
    for (size_t r = 0; r < runs.size(); r++)
        for (size_t i = 0; i < runs[r].size(); i++) pieces.push_back({runs[r][i], r, i});
    for (size_t p = 0; p < pieces.size(); p++)
        for (size_t q = p + 1; q < pieces.size(); q++) {
            const placed &a = pieces[p], &b = pieces[q];
            if (get_fence_kind(a.s) != get_fence_kind(b.s)) continue;
            if (a.run == b.run) {
                const size_t count = runs[a.run].size();
                const bool closed = a.run < wanted.size() && wanted[a.run].closed;
                if (b.at == a.at + 1 || (closed && a.at == 0 && b.at + 1 == count)) continue;
            }
            const float apart = hypotf(a.s->x - b.s->x, a.s->z - b.s->z);
            EXPECT_GE(apart, 0.5f * get_drawn_length(a.s))
                << a.s->model_name << " pieces at (" << a.s->x << ", " << a.s->z << ") and (" << b.s->x << ", " << b.s->z
                << ") stand inside each other";
        }
}

// The run stands beside each point it must pass: a piece's middle lies
// within a piece's length of it. A row that stopped short of a corner
// leaves that corner's points far from any piece.
void expect_run_passes(const std::vector<const statue*>& run, const wanted_run& wanted) {
    for (const auto& point : wanted.passes) {
        float nearest = 1e9f;
        for (const statue* s : run)
            nearest = fminf(nearest, hypotf(s->x - (float)point.first, s->z - (float)point.second));
        EXPECT_LT(nearest, get_drawn_length(run[0]))
            << "no piece of the row by (" << point.first << ", " << point.second << "), the nearest " << nearest
            << " ft off: the row does not reach round every corner of its table";
    }
}

void expect_pieces_meet(const statue* a, const statue* b) {
    ASSERT_TRUE(a->model && b->model) << a->model_name << " pieces are drawn";
    const float shapes = get_shape_gap(a, b), drawn = get_drawn_gap(a, b);
    EXPECT_LT(shapes, TYRE_WIDTH) << a->shape_name << " pieces at (" << a->x << ", " << a->z << ") and (" << b->x
                                  << ", " << b->z << ") leave a gap of " << shapes << " ft between their shapes";
    EXPECT_LT(drawn, DRAWN_SLACK) << a->model_name << " pieces at (" << a->x << ", " << a->z << ") and (" << b->x
                                  << ", " << b->z << ") stand " << drawn << " ft apart as drawn";
}

}  // namespace

// The boards, bales and tape beside every course stand in the runs the
// track's table asks for, and each run's pieces meet: between two
// neighbours, as the game loads and places their shapes (each stands square
// to the ground under it, so on a bank two neighbours lean apart a little),
// no gap opens that a tyre fits into, and as drawn one's end reaches the
// next one's. A run round the whole lap closes: its last piece meets its
// first; a row round corners reaches round each corner its table gives it,
// from where the first one's turn begins to where the last one's ends. No
// piece stands inside another but its neighbours: the rows of two
// corners that meet with no straight between them once lay over each other.
// Round the inside of a turn the pieces once stood short of each other, and
// a bike's front wheel went through between two boards into the infield; the
// bales stood half a foot apart as drawn, where their shapes, which reach
// past a bale's ends, met.
TEST(sample_data, the_pieces_of_every_fence_run_meet) {
    REQUIRE_GL_WINDOW();
    reset_start_options();
    use_sample_data("fence-runs", EVERY_SAMPLE_TRACK);
    ASSERT_EQ(list_tracks(), 1);
    for (int t = 0; t < SAMPLE_TRACK_COUNT; t++) {
        const char* folder = SAMPLE_TRACK_FOLDERS[t];
        SCOPED_TRACE(folder);
        const sample::course_table* table = sample::SAMPLE_TRACKS[t];
        track.track_folder = folder;
        ASSERT_EQ(load_track(), 1);
        const std::vector<wanted_run> wanted = list_wanted_runs(table);
        const std::vector<std::vector<const statue*>> runs = find_fence_runs();
        EXPECT_EQ(runs.size(), wanted.size()) << "runs in the statues against runs in the table: a gap splits a run";
        for (size_t r = 0; r < runs.size() && r < wanted.size(); r++) {
            SCOPED_TRACE("run " + std::to_string(r));
            const std::vector<const statue*>& run = runs[r];
            EXPECT_EQ(get_fence_kind(run[0]), wanted[r].kind);
            for (size_t i = 0; i + 1 < run.size(); i++) expect_pieces_meet(run[i], run[i + 1]);
            if (wanted[r].closed) expect_pieces_meet(run.back(), run.front());
            expect_run_passes(run, wanted[r]);
        }
        expect_no_piece_inside_another(runs, wanted);
        free_track();
        track.track_folder = nullptr;
    }
    free_track_list();
    forget_loaded_data();
}

TEST(sample_data, fonts_cut_into_every_glyph) {
    REQUIRE_GL_WINDOW();
    use_sample_data("fonts");
    clear_message_ring();
    load_fonts();
    EXPECT_EQ(count_lines_holding("Can't open font"), 0);
    EXPECT_NE(main_font.texture, 0u);

    struct font_case {
        const char* name;
        const font* f;
        const char* characters;
        float       widest;   // advance, line heights
    };
    const font_case CASES[] = {
        {"main", &main_font,
         "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~", 0.75f},
        {"numbers", &number_font, "0123456789", 1.0f},
        {"condensed numbers", &condensed_number_font, "0123456789", 1.0f},
    };
    for (const font_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Each character its own cell, all of one height, none overlapping
        // the one before it in its row.
        int glyphs = 0;
        const float* previous = nullptr;
        std::set<std::pair<float, float>> corners;
        float height = c.f->glyph_boxes[(unsigned char)c.characters[0]][3] - c.f->glyph_boxes[(unsigned char)c.characters[0]][1];
        for (const char* ch = c.characters; *ch; ch++) {
            const float* box = c.f->glyph_boxes[(unsigned char)*ch];
            SCOPED_TRACE(*ch);
            EXPECT_GT(box[2], box[0]);
            // A cell that ran on to the picture's edge would be wider, and
            // one that lost its glyph would be a sliver.
            EXPECT_GT(c.f->advances[(unsigned char)*ch], 0.15f);
            EXPECT_LT(c.f->advances[(unsigned char)*ch], c.widest);
            EXPECT_NEAR(box[3] - box[1], height, 1e-6f);
            if (previous && previous[1] == box[1]) {
                EXPECT_GE(box[0], previous[2]);
            }
            EXPECT_TRUE(corners.insert({box[0], box[1]}).second) << "a cell shared with another character";
            glyphs += box[2] > box[0] && box[3] > box[1];
            previous = box;
        }
        EXPECT_EQ(glyphs, (int)strlen(c.characters));
    }
    EXPECT_LT(condensed_number_font.advances[(unsigned char)'0'], number_font.advances[(unsigned char)'0']);
    free_fonts();
    forget_loaded_data();
}

// The main font is proportional and narrow enough for the texts the pages
// lay out in fixed room: the disclaimer across a 5:4 window (40 rows high,
// so 50 cells wide), the longest main menu label inside its 15-cell button
// and its borders, a console line of 90 characters in its 70.67 cells.
TEST(sample_data, main_font_fits_the_texts_in_their_room) {
    REQUIRE_GL_WINDOW();
    use_sample_data("font-room");
    load_fonts();
    ASSERT_NE(main_font.texture, 0u);
    for (const char* narrow : {"i", ".", ":", "!", "|", "'"}) {
        SCOPED_TRACE(narrow);
        EXPECT_LT(get_text_width(narrow), get_text_width("m") / 2) << "as wide as the widest letters";
    }
    struct room_case {
        const char* text;
        float       cells;
    };
    const std::string console_line(90, 'e');
    const room_case CASES[] = {
        {"Although this software depicts real objects and places, it is not", 50.0f},
        {"endorsed by or affiliated with any of the subjects depicted.", 50.0f},
        {"Graphics/Sound Setup", 15.0f - 2 * 0.125f},
        {"Press any key to exit or ESC to keep playing", 25.0f},
        {console_line.c_str(), 70.666664f},
    };
    for (const room_case& c : CASES) {
        SCOPED_TRACE(c.text);
        const float width = get_text_width(c.text);
        EXPECT_LT(width, c.cells);
        // Yet not so narrow that a page of text turns into a smudge.
        EXPECT_GT(width, 0.3f * (float)strlen(c.text));
    }
    free_fonts();
    forget_loaded_data();
}

TEST(sample_data, every_bike_of_the_table_builds_with_all_its_parts) {
    REQUIRE_GL_WINDOW();
    open_test_physics_world("sample-data-bikes");
    std::string program = get_data_folder(1);
    ASSERT_EQ(copy_sample_data(program.c_str()), 1);
    free_file_index();
    ASSERT_NE(build_file_index(), nullptr);
    load_fonts();

    for (int row = 0; row < BIKE_MODEL_COUNT; row++) {
        const char* name = bike_models[row].name;
        SCOPED_TRACE(name);
        clear_message_ring();
        rider_slot* slot = setup_rider_slot(name, 0, 1, "42", nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(count_lines_holding("Can't load"), 0);
        EXPECT_EQ(slot->model_index, row);
        const model* models[] = {slot->frame_model,      slot->fork_upper_model,  slot->fork_lower_model,
                                 slot->swingarm_model,   slot->front_wheel_model, slot->rear_wheel_model,
                                 slot->head_model,       slot->body_model,        slot->first_person_body_model,
                                 slot->side_plates_model, slot->front_plate_model, slot->rider_plate_model};
        for (const model* m : models) {
            ASSERT_NE(m, nullptr);
            EXPECT_GT(m->triangle_count, 0);
        }
        const collision_shape* shapes[] = {slot->frame_shape,       slot->fork_upper_shape,  slot->fork_lower_shape,
                                           slot->swingarm_shape,    slot->front_wheel_shape, slot->rear_wheel_shape,
                                           slot->rider_shape};
        for (const collision_shape* s : shapes) {
            ASSERT_NE(s, nullptr);
            EXPECT_GT(s->sphere_count, 0);
        }
        EXPECT_NE(slot->bike_texture, 0u);
        EXPECT_NE(slot->wheel_texture, 0u);
        EXPECT_NE(slot->helmet_texture, 0u);
        EXPECT_NE(slot->rider_texture, 0u);
        EXPECT_NE(slot->number_texture, 0u);
        free_rider_slot(slot);
    }
    // The wheel's shape is the tyre's outside.
    const collision_shape* wheel = load_shape(bike_models[0].file_names[FRONT_WHEEL_SHAPE_FILE]);
    ASSERT_NE(wheel, nullptr);
    EXPECT_NEAR(get_shape_radius(wheel), bike_models[0].front_radius + bike_models[0].front_tube_radius, 1e-4f);

    free_fonts();
    close_test_physics_world();
    forget_loaded_data();
}

namespace {

int count_model_triangles(const model* m) {
    int n = 0;
    for (const model_part* part = m; part; part = part->next) n += part->triangle_count;
    return n;
}

// The bone a vertex of a skinned part follows: the one of its largest weight.
int get_main_bone(const model_part* part, int vertex) {
    int best = 0;
    for (int k = 1; k < 4; k++)
        if (part->bone_weights[4 * vertex + k] > part->bone_weights[4 * vertex + best]) best = k;
    return part->bone_indices[4 * vertex + best];
}

}  // namespace

// The parts a player sees up close are shaped, and each comes with coarser
// levels the game finds beside it, drawn from further away with fewer
// triangles; the coarsest whole bike and rider is a small share of the
// finest, so a full field down the course costs little.
TEST(sample_data, bike_and_rider_parts_load_with_coarser_levels) {
    REQUIRE_GL_WINDOW();
    use_sample_data("levels");
    const bike_model* b = &bike_models[0];
    const int FILES[] = {FRAME_MODEL_FILE,       FORK_UPPER_MODEL_FILE, FORK_LOWER_MODEL_FILE, SWINGARM_MODEL_FILE,
                         FRONT_WHEEL_MODEL_FILE, REAR_WHEEL_MODEL_FILE, HEAD_MODEL_FILE,       BODY_MODEL_FILE};
    int finest = 0, coarsest = 0;
    for (int file : FILES) {
        const char* name = b->file_names[file];
        SCOPED_TRACE(name);
        clear_message_ring();
        const model* m = load_model(name);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(count_lines_holding("degenerate"), 0);
        EXPECT_EQ(m->lod_distance, 0.0f);
        int levels = 0, triangles = count_model_triangles(m);
        float distance = 0;
        finest += triangles;
        const model* last = m;
        for (const model* level = m->next_lod; level; level = level->next_lod) {
            SCOPED_TRACE(testing::Message() << "level from " << level->lod_distance << " ft");
            EXPECT_GT(level->lod_distance, distance);
            EXPECT_GE(level->lod_distance, 8.0f) << "a coarse part drawn on the player's own bike";
            EXPECT_GT(count_model_triangles(level), 0);
            EXPECT_LT(count_model_triangles(level), triangles);
            EXPECT_EQ(level->bone_count, m->bone_count);
            distance = level->lod_distance;
            triangles = count_model_triangles(level);
            last = level;
            levels++;
        }
        EXPECT_GE(levels, 2);
        coarsest += count_model_triangles(last);
    }
    EXPECT_LT(coarsest * 4, finest);
    purge_models(1);
    forget_loaded_data();
}

// The rider's body and the plate on his back are skinned to the nine-bone
// skeleton at every level: every bone carries a piece, and every vertex lies
// along the limb of its bone, which runs from the bone's rest origin (a
// vertex bound to the wrong bone is drawn off the rider).
TEST(sample_data, rider_is_skinned_to_the_nine_bones) {
    REQUIRE_GL_WINDOW();
    use_sample_data("rider-bones");
    const bike_model* b = &bike_models[0];
    const float* rest = b->pose_points + POSE_FOOT_POINTS;
    const float* p = b->pose_points;
    // How far a bone's piece may reach from its rest origin: the limb's
    // length and its thickness (the glove and the boot past the ends).
    float reach[RIDER_BONE_COUNT];
    reach[LEFT_FOREARM_BONE] = reach[RIGHT_FOREARM_BONE] = p[POSE_FOREARM] + 0.4f;
    reach[LEFT_UPPER_ARM_BONE] = reach[RIGHT_UPPER_ARM_BONE] = p[POSE_UPPER_ARM] + 0.4f;
    reach[LEFT_SHIN_BONE] = reach[RIGHT_SHIN_BONE] = p[POSE_SHIN] + 0.8f;
    reach[LEFT_THIGH_BONE] = reach[RIGHT_THIGH_BONE] = p[POSE_THIGH] + 0.5f;
    reach[TORSO_BONE] = rest[3 * LEFT_UPPER_ARM_BONE + 1] - rest[3 * TORSO_BONE + 1] + 0.8f;
    const model* body = load_model(b->file_names[BODY_MODEL_FILE]);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(body->next_lod, nullptr);
    for (const model* level = body; level; level = level->next_lod) {
        SCOPED_TRACE(testing::Message() << "level from " << level->lod_distance << " ft");
        int per_bone[RIDER_BONE_COUNT] = {};
        for (const model_part* part = level; part; part = part->next) {
            ASSERT_EQ(part->bone_count, RIDER_BONE_COUNT);
            for (int v = 0; v < part->vertex_count; v++) {
                const int bone = get_main_bone(part, v);
                ASSERT_GE(bone, 0);
                ASSERT_LT(bone, RIDER_BONE_COUNT);
                per_bone[bone]++;
                const float* at = part->positions + 3 * (part->vertex_count + v);   // the rest pose
                const float* origin = rest + 3 * bone;
                const float dx = at[0] - origin[0], dy = at[1] - origin[1], dz = at[2] - origin[2];
                EXPECT_LT(sqrtf(dx * dx + dy * dy + dz * dz), reach[bone]) << "vertex " << v << " of bone " << bone;
            }
        }
        for (int bone = 0; bone < RIDER_BONE_COUNT; bone++) EXPECT_GT(per_bone[bone], 0) << "bone " << bone;
    }
    const model* plate = load_model(b->file_names[RIDER_PLATE_MODEL_FILE]);
    ASSERT_NE(plate, nullptr);
    EXPECT_EQ(plate->bone_count, RIDER_BONE_COUNT);
    for (int v = 0; v < plate->vertex_count; v++) EXPECT_EQ(get_main_bone(plate, v), TORSO_BONE);
    purge_models(1);
    forget_loaded_data();
}

// The sky's faces are 512 pixels a side, with detail at every scale: shown
// whole at the High Detail preset, and halved at the preset a new player
// starts with (one level dropped, and the clouds' detail keeps the next);
// the High FPS preset drops levels down to 128.
TEST(sample_data, sky_faces_keep_their_detail_through_the_presets) {
    REQUIRE_GL_WINDOW();
    use_sample_data("sky");
    struct preset_case {
        const char* name;
        int         preset;   // -1: the settings a new player starts with
        int         side;     // pixels shown
    };
    const preset_case CASES[] = {
        {"new player", -1, 256},
        {"High FPS", HIGH_FPS_PRESET, 128},
        {"High Detail", HIGH_DETAIL_PRESET, 512},
    };
    const char* const FACES[] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm"};
    for (const preset_case& c : CASES) {
        SCOPED_TRACE(c.name);
        reset_settings();
        if (c.preset >= 0) apply_graphics_preset(c.preset);
        derive_render_options();
        for (const char* face : FACES) {
            SCOPED_TRACE(face);
            unsigned int texture = load_texture(face);
            ASSERT_NE(texture, 0u);
            GLint width = 0, height = 0;
            glBindTexture(GL_TEXTURE_2D, texture);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
            glBindTexture(GL_TEXTURE_2D, 0);
            EXPECT_EQ(width, c.side);
            EXPECT_EQ(height, c.side);
        }
        purge_textures(1);
    }
    reset_settings();
    reset_start_options();
    forget_loaded_data();
}
