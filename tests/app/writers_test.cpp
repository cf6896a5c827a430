// Every writer of the game against a disk that refuses the bytes and against
// a read-only target: the old file stays whole and the writer says it failed.
#include "app/config_file.h"
#include "app/console.h"
#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/memory.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/png_image.h"
#include "race/classification.h"
#include "race/demo_playback.h"
#include "race/line_library.h"
#include "race/points_series.h"
#include "race/race_state.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/test_support.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/timing_gates.h"
#include "track/track.h"
#include "track/track_objects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <string.h>

namespace {

// One writer: the files it replaces (data names without the "@"), the state
// it reads, made before and undone after, and the call.
struct writer_case {
    // Joined with the failure's label in the trace, so a failed check names its pair, such as
    // "terrain, a read-only target".
    const char* label;
    // The order matters: the read-only run locks only the last entry, so a writer with several
    // files should list last the one whose refusal must also protect the others.
    std::vector<std::string> targets;
    // Runs before the old files are laid down, so anything it writes at a target path would be
    // overwritten by them.
    void (*prepare)(void);
    // Must return exactly 1 on success and 0 on failure, since the test compares the value itself.
    int (*write)(void);
    // Runs after failed writes as well as successful ones, so it has to cope with whatever state
    // either leaves behind.
    void (*undo)(void);
};

void nothing(void) {}

void prepare_track_folder(void) {
    track.track_folder = "t";
}

void undo_track_objects(void) {
    free_track();
    track.track_folder = nullptr;
}

void prepare_terrain(void) {
    track.track_folder = "t";
    float heights[129 * 129];
    // Gives an uneven surface with heights 0 to 6. As 129 % 7 is 3, each row starts three steps
    // further on than the row before, so neighbouring rows differ.
    for (int i = 0; i < 129 * 129; i++) heights[i] = (float)(i % 7);
    build_test_terrain(6, 2.0f, heights);
    // Three bytes for each of the 129 * 129 samples, 49923 in all. This buffer and the tile map
    // are allocated here by hand, so undo_terrain has to release them itself.
    terrain_ptr->shading = (unsigned char*)alloc_zeroed_memory(3 * 129 * 129, 1);
    terrain_ptr->tile_map = (unsigned char*)alloc_zeroed_memory(1 << 12, 1);
}

void undo_terrain(void) {
    // Both buffers are reached through terrain_ptr, so they go before the terrain itself is freed.
    free_memory(terrain_ptr->shading);
    free_memory(terrain_ptr->tile_map);
    free_test_terrain();
    track.track_folder = nullptr;
}

void prepare_gates(void) {
    track.track_folder = "t";
    race_state.grid_count = 1;
    track.grid_slots[0] = {1, 2, 3, 0.5f};
}

void undo_gates(void) {
    race_state.grid_count = 0;
    track.track_folder = nullptr;
}

void prepare_lines(void) {
    track.track_folder = "t";
    std::string folder = std::string(get_data_folder(0)) + "t/";
    // This file is input for the learned lines case, not one of its targets, so the test never
    // compares it. Three gates are given, and both laps pass them in the order 0, 1, 2.
    write_whole_file(folder + "timing_gates",
                     "checkpoints:\n10 [100 0 0] [1 0 0]\n10 [200 0 0] [1 0 0]\n10 [300 0 0] [1 0 0]\n"
                     "firstlap: 0 1 2\nnormallap: 0 1 2\n");
    read_timing_gates("@t/timing_gates");
    const path_point points[2] = {{0, 0, 0, 10, 0}, {2.5f, 0, 0, 10, 0}};
    set_line_points(&get_library_section(0)[0], points, 2);
    options.learn_lines = 1;
}

void undo_lines(void) {
    clear_line_library();
    free_line_library();
    options.learn_lines = 0;
    // The gates read in prepare_lines live in the global track, so their counts are zeroed to keep
    // them out of the cases that follow.
    track.gate_count = track.first_lap_length = track.normal_lap_length = 0;
    track.track_folder = nullptr;
}

void undo_demo(void) {
    // A stream still open after the write is dropped here, and the pointer cleared, so the next
    // run does not start with a stale one.
    if (demo_out) discard_stream(demo_out);
    demo_out = nullptr;
}

int write_default_demo(void) {
    begin_demo_recording();
    // Only the result of ending the recording is reported, so a failure at the start has to show
    // up here.
    return end_demo_recording();
}

int write_standings(void) {
    // Static storage starts out zeroed, and each call sets the same two places again, so repeated
    // runs write the same standings.
    static series_event event;
    event.place[0] = 1;
    event.place[1] = 0;
    points_series series = {};
    series.standings_name = "@s.series_standings";
    series.event_count = 1;
    series.events = &event;
    series.events_completed = 1;
    series.rider_count = 1;
    return write_series_standings(&series);
}

int write_keys(void) {
    const float at[3] = {1, 2, 3};
    camera_key key = make_camera_key(at, 0.5f, 0.25f, 60, 128);
    // The key joins shared state on each call, which is why this case is undone with
    // reset_console.
    insert_camera_key(&key);
    return write_camera_keys("run1");
}

int write_screenshot(void) {
    const unsigned char pixels[2 * 2 * 3] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    return write_png_rgb("@screenshots/shot0001.png", pixels, 2, 2);
}

// The lambdas capture nothing, which lets them convert to the plain function pointers of
// writer_case.
const writer_case WRITERS[] = {
    {"configuration", {"config"}, nothing, write_config, nothing},
    {"setup file", {"setups/mine"}, nothing, [] { return write_setup_file("mine"); }, nothing},
    {"terrain", {"t/terrain.hf", "t/terrain.png", "t/shading.ppm", "t/shadingx2.ppm", "t/tilemap"},
     prepare_terrain, [] { return save_terrain(terrain_ptr); }, undo_terrain},
    {"timing gates", {"t/timing_gates"}, prepare_gates, write_timing_gates, undo_gates},
    {"billboards", {"t/billboards"},
     [] {
         prepare_track_folder();
         add_billboard(1, 2, 3, 4, 5, "@tree.png");
     },
     write_billboards, undo_track_objects},
    {"statues", {"t/statues"},
     [] {
         prepare_track_folder();
         add_statue(1, 2, 3, 0.5f, "@hut.tq", nullptr, nullptr);
     },
     write_statues, undo_track_objects},
    {"default demo", {"demos/default.kvdemo"}, nothing, write_default_demo, undo_demo},
    {"results", {"results.txt"}, nothing, [] { return write_race_results(0); }, nothing},
    {"learned lines", {"t/lines_expert"}, prepare_lines, [] { return write_learned_lines("lines_expert"); },
     undo_lines},
    {"series standings", {"s.series_standings"}, nothing, write_standings, nothing},
    {"camera keys", {"keycam/run1"}, nothing, write_keys, reset_console},
    {"screenshot", {"screenshots/shot0001.png"}, nothing, write_screenshot, nothing},
};

// ROOM is the control: it shows that a writer really replaces its targets, without which an
// unchanged file in the other three runs would prove nothing.
enum failure_kind { ROOM, ONE_BYTE_DISK, EMPTY_DISK, READ_ONLY };

const struct {
    const char*  label;
    failure_kind kind;
} FAILURES[] = {
    {"a disk with room", ROOM},
    {"a disk that takes one byte", ONE_BYTE_DISK},
    {"a disk with no room", EMPTY_DISK},
    {"a read-only target", READ_ONLY},
};

TEST(writers, a_refused_write_keeps_the_old_file_whole_and_fails) {
    for (const writer_case& w : WRITERS) {
        for (const auto& f : FAILURES) {
            SCOPED_TRACE(std::string(w.label) + ", " + f.label);
            test_data_folders folders = use_test_data_folders(make_test_folder("writers"));
            free_data_folders();
            w.prepare();
            std::vector<std::string> old;
            for (const std::string& target : w.targets) {
                // The text contains the target's own name, so old contents that ended up in the
                // wrong file would be noticed too.
                old.push_back("old " + target + " that a failed save must not touch");
                write_whole_file(folders.home + target, old.back());
            }
            // With terrain, only t/tilemap is locked while the four files before it stay writable.
            // Replacing them one by one before meeting the refusal would therefore fail the
            // comparison below.
            if (f.kind == READ_ONLY) make_read_only(folders.home + w.targets.back());
            int result;
            {
                // Stays empty for ROOM and READ_ONLY. The inner block ends the limit's life right
                // after the write, so undo and the checks run without it; the old files were
                // written before it began.
                std::unique_ptr<file_size_limit> limit;
                if (f.kind == ONE_BYTE_DISK || f.kind == EMPTY_DISK)
                    limit = std::make_unique<file_size_limit>(f.kind == ONE_BYTE_DISK ? 1 : 0);
                result = w.write();
            }
            w.undo();
            EXPECT_EQ(result, f.kind == ROOM ? 1 : 0);
            for (size_t i = 0; i < w.targets.size(); i++) {
                std::string now = read_whole_file(folders.home + w.targets[i]);
                if (f.kind == ROOM)
                    EXPECT_NE(now, old[i]) << w.targets[i];
                else
                    EXPECT_EQ(now, old[i]) << w.targets[i];
                // Nothing half-made is left beside the target.
                std::string folder = std::filesystem::path(folders.home + w.targets[i]).parent_path().string();
                // Checked after successful writes too, so a temporary file must be gone whichever
                // way the save ended.
                for (const std::string& name : list_folder(folder))
                    EXPECT_EQ(name.find(".new-"), std::string::npos) << name;
            }
            free_file_index();
        }
    }
    free_data_folders();
}

}  // namespace
