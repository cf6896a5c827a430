/*
 * Copies one track folder and the top-level .shp files of the build's sample set into a data
 * folder, then reads heights, tiles and tile map into the terrain record behind terrain_ptr.
 * Levelling overwrites the heights of a ground that is already loaded, so a load has to come
 * first.
 */
#include "sample_ground.h"

#include <filesystem>

#include <string.h>

#include "tests/support/shared_sample_data.h"
#include "tools/sample_data/sample_data.h"
#include "core/data_folders.h"
#include "core/file_index.h"
#include "test_support.h"
#include "track/terrain.h"
#include "track/terrain_files.h"

int load_sample_ground(const std::string& program) { return load_sample_track_ground(program, SAMPLE_TRACK_FOLDER); }

int load_sample_track_ground(const std::string& program, const char* track_folder) {
    const std::string set = get_sample_set_folder();
    if (set.empty()) return 0;
    const auto options =
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing;
    std::error_code error;
    std::filesystem::copy(set + track_folder, program + track_folder, options, error);
    for (const auto& entry : std::filesystem::directory_iterator(set, error))
        if (entry.path().extension() == ".shp" && !error)
            std::filesystem::copy(entry.path(), program + entry.path().filename().string(), options, error);
    if (error) return 0;
    // Dropped after the copy, so that lookups made earlier do not hide the files just added.
    free_file_index();
    free_data_folders();
    terrain* t = terrain_ptr;
    free_terrain(t);
    const std::string folder = std::string("@") + track_folder;
    // The readers run in this order and stop at the first failure; what was read until then is
    // freed, so no half-loaded ground remains.
    if (!read_terrain_heights(t, folder.c_str()) || !read_terrain_tiles(t, folder.c_str()) ||
        !read_terrain_tile_map(t, folder.c_str())) {
        free_terrain(t);
        return 0;
    }
    allocate_terrain_normals(t);
    return 1;
}

void level_sample_ground(float height) {
    terrain* t = terrain_ptr;
    const long vertices = (long)t->grid_size * t->grid_size;
    // Both height arrays are set, so the current ground and the loaded one agree.
    for (long i = 0; i < vertices; i++) t->heights[i] = t->loaded_heights[i] = height;
    t->min_height = t->max_height = height;
    // Two triangles for each grid cell: a grid size of 5 gives 8 * 4 = 32 triangles, whose bits
    // fill 4 bytes.
    const long triangles = (long)(2 * t->grid_size - 2) * (t->grid_size - 1);
    memset(t->triangle_dirty_bits, 0xff, (size_t)((triangles + 7) / 8));   // every triangle normal stale
}

void free_sample_ground(void) { free_terrain(terrain_ptr); }
