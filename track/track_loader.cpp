// Loading a track folder into the track record, and the track hash made on
// the way: a RIPEMD-160 digest of the files that decide how the track rides,
// compared with the race server's and written into track info files. Its
// inputs, in this order, each as the bytes a reader sees (a ".gz"
// variant gives its inflated bytes; a file that does not open gives none):
// "/terrain.hf", "/terrain.png", "/texturelist", "/tilemap", "/tileinfo",
// "/timing_gates", "/statues", then every distinct collision shape file of
// the statues (start gates included), in the order of first use. Lighting,
// flaggers, billboards, cameras, models, textures and "desc" are left out:
// they change how a track looks, not how it rides.
#include "track/track.h"

#include "core/loading_screen.h"
#include "core/memory.h"
#include "core/ripemd160.h"
#include "core/run_state.h"
#include "core/scan_stream.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "gfx/texture_create.h"
#include "gfx/textures.h"
#include "platform/korl_log.h"
#include "track/collision_shape.h"
#include "track/object_grid.h"
#include "track/particles.h"
#include "track/race_clock.h"
#include "track/terrain.h"
#include "track/terrain_files.h"
#include "track/track_files_local.h"
#include "track/track_hooks.h"
#include "track/track_list.h"

#include <stdio.h>
#include <string.h>

static const int TRACK_PATH_SIZE = 1024;
static const int TRACK_HASH_BLOCK = 1024;   // bytes fed per read
static const int OBJECT_NAME_SIZE = 1024;

// The terrain files that feed the hash before the terrain is loaded.
static const char* const TERRAIN_HASH_FILES[] = {"/terrain.hf", "/terrain.png", "/texturelist", "/tilemap",
                                                 "/tileinfo"};

static void hash_data_file(ripemd160_context* context, const char* name) {
    stream* s = open_stream(name, "rb");
    if (!s)
        return;
    unsigned char block[TRACK_HASH_BLOCK];
    int n;
    while ((n = read_stream(s, block, sizeof block)) > 0)
        update_ripemd160(context, block, n);
    close_stream(s);
}

static void hash_track_file(ripemd160_context* context, const char* file) {
    char path[TRACK_PATH_SIZE];
    if (make_track_file_name(path, sizeof path, file))
        hash_data_file(context, path);
}

static void hash_statue_shapes(ripemd160_context* context) {
    // Tracks use few distinct shapes, so the list of names seen stays short.
    vector seen;
    if (!create_vector(&seen, sizeof(const char*)))
        fatal_out_of_memory();
    for (int i = 0; i < track.statues.count; i++) {
        const statue* s = (const statue*)get_vector_item(&track.statues, i);
        const char* name = s->shape ? get_shape_name(s->shape) : nullptr;
        if (!name)
            continue;
        int known = 0;
        for (int j = 0; j < seen.count && !known; j++)
            known = !strcmp(*(const char**)get_vector_item(&seen, j), name);
        if (known)
            continue;
        if (!append_vector(&seen, &name))
            fatal_out_of_memory();
        hash_data_file(context, name);
    }
    free_vector(&seen);
}

static const char* find_long_name(const char* folder) {
    for (int i = 0; i < track_list.track_count; i++)
        if (!strcmp(track_list.track_folders[i], folder))
            return track_list.track_names[i];
    return folder;
}

static void create_track_lists(void) {
    create_vector(&track.billboard_order, sizeof(int));
    create_vector(&track.billboards, sizeof(billboard));
    create_vector(&track.statues, sizeof(statue));
    create_vector(&track.flaggers, sizeof(flagger));
    for (int row = 0; row < OBJECT_GRID_SIDE; row++)
        for (int column = 0; column < OBJECT_GRID_SIDE; column++)
            create_vector(&track.object_grid[row][column], sizeof(int));
}

static void log_texture_memory(const char* after) {
    if (options.debug_level)
        korl_log("%lu bytes texture memory used after %s\n", (unsigned long)texture_memory, after);
}

// "[x y_offset z] width height texture" per billboard.
static void read_track_billboards(void) {
    char path[TRACK_PATH_SIZE];
    stream* s = make_track_file_name(path, sizeof path, "/billboards") ? open_stream(path, "rb") : nullptr;
    if (!s)
        return;
    static const char STEP[] = "Loading billboards";
    begin_loading_step(STEP);
    for (;;) {
        show_loading_progress(STEP);
        float x, y_offset, z, width, height;
        char name[OBJECT_NAME_SIZE];
        if (scan_stream(s, "[ %f %f %f ] %f %f %1023s ", &x, &y_offset, &z, &width, &height, name) != 6)
            break;
        add_billboard(x, y_offset, z, width, height, name);
    }
    show_loading_done(STEP);
    close_stream(s);
    log_texture_memory("billboard creation");
}

static const char* get_object_name(const char* name) {
    return strcmp(name, "null") ? name : nullptr;
}

// "[x y_offset z] angle model texture shape" per statue, "null" for none.
static void read_track_statues(void) {
    char path[TRACK_PATH_SIZE];
    stream* s = make_track_file_name(path, sizeof path, "/statues") ? open_stream(path, "rb") : nullptr;
    if (!s)
        return;
    static const char STEP[] = "Loading statues";
    begin_loading_step(STEP);
    keep_statue_maps(1);
    for (;;) {
        show_loading_progress(STEP);
        float x, y_offset, z, angle;
        char model_name[OBJECT_NAME_SIZE], texture_name[OBJECT_NAME_SIZE], shape_name[OBJECT_NAME_SIZE];
        if (scan_stream(s, "[ %f %f %f ] %f %1023s %1023s %1023s ", &x, &y_offset, &z, &angle, model_name,
                        texture_name, shape_name) != 7)
            break;
        add_statue(x, y_offset, z, angle, get_object_name(model_name), get_object_name(texture_name),
                   get_object_name(shape_name));
    }
    keep_statue_maps(0);
    show_loading_done(STEP);
    close_stream(s);
}

static void read_track_file(void (*reader)(const char*), const char* file) {
    char path[TRACK_PATH_SIZE];
    if (make_track_file_name(path, sizeof path, file))
        reader(path);
    else
        reader("");
}

int load_track(void) {
    if (!track.track_folder)
        return 0;
    track.track_long_name = find_long_name(track.track_folder);

    ripemd160_context hash;
    init_ripemd160(&hash);
    create_track_lists();

    static const char SCANNING[] = "Scanning";
    begin_loading_step(SCANNING);
    for (const char* file : TERRAIN_HASH_FILES) {
        show_loading_progress(SCANNING);
        hash_track_file(&hash, file);
    }
    show_loading_done(SCANNING);

    int folder_length = (int)strlen(track.track_folder);
    char* folder = (char*)xmalloc(folder_length + 2);
    folder[0] = '@';
    memcpy(folder + 1, track.track_folder, (size_t)folder_length + 1);
    if (options.debug_level)
        korl_log("Loading '%s'\n", folder);

    read_track_file(read_lighting, "/lighting");
    int loaded = load_terrain(terrain_ptr, folder, choose_terrain_render_method(options.terrain_render_method));
    free_memory(folder);
    if (!loaded) {
        track.track_folder = nullptr;
        track.track_long_name = nullptr;
        return 0;
    }
    log_texture_memory("hf creation");

    hash_track_file(&hash, "/timing_gates");
    read_track_file(read_timing_gates, "/timing_gates");

    for (particle& p : particle_pool)
        p.billboard = add_billboard(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, nullptr);

    static const char FLAGGERS[] = "Loading flaggers";
    begin_loading_step(FLAGGERS);
    char path[TRACK_PATH_SIZE];
    read_flaggers(make_track_file_name(path, sizeof path, "/flaggers") ? path : "", track.gate_count);
    show_loading_done(FLAGGERS);
    log_texture_memory("flagger creation");

    track.first_editable_statue = track.statues.count;
    track.first_editable_billboard = track.billboards.count;
    read_track_billboards();

    hash_track_file(&hash, "/statues");
    read_track_statues();

    static const char MAP[] = "Loading map";
    begin_loading_step(MAP);
    log_texture_memory("statue creation");
    track.map_texture = make_track_file_name(path, sizeof path, "/map.png") ? load_texture(path) : 0;
    show_loading_done(MAP);

    rebuild_object_grid();
    if (options.editor)
        track_hooks.start_editor(main_window, terrain_ptr);

    hash_statue_shapes(&hash);
    finish_ripemd160(&hash);
    read_track_file(read_cameras, "/cameras");
    memcpy(track.track_hash, hash.digest, sizeof track.track_hash);
    return 1;
}

void free_track(void) {
    korl_log("Deallocating track\n");
    if (options.editor)
        track_hooks.stop_editor();
    free_line_library();
    for (int row = 0; row < OBJECT_GRID_SIDE; row++)
        for (int column = 0; column < OBJECT_GRID_SIDE; column++)
            free_vector(&track.object_grid[row][column]);
    for (int i = 0; i < track.statues.count; i++)
        free_statue((statue*)get_vector_item(&track.statues, i));
    free_vector(&track.flares);
    free_vector(&track.statues);
    free_vector(&track.billboards);
    free_vector(&track.billboard_order);
    free_vector(&track.flaggers);
    free_vector(&track.track_cameras);
    // Nothing may point into the freed lists: the grid and the gates of the
    // old track are gone until the next load reads them again.
    race_state.grid_count = 0;
    track.gate_count = 0;
    track.first_lap_length = 0;
    track.normal_lap_length = 0;
    track.first_lap_sections = 0;
    track.normal_lap_sections = 0;
    track.first_editable_billboard = 0;
    track.first_editable_statue = 0;
    track.map_texture = 0;
    free_terrain(terrain_ptr);
    korl_log("Finished deallocating track\n");
}
