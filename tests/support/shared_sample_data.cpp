/*
 * Gives a test its own copy of the sample set the build has made. Everything is checked before the
 * first write; then the top level of the set is walked, and each entry is copied whole or passed
 * over.
 */
#include "shared_sample_data.h"

#include "core/data_folders.h"

#include <stdio.h>

#include <algorithm>
#include <filesystem>

#ifndef SKARVO_SAMPLE_SET
#define SKARVO_SAMPLE_SET ""
#endif

const char* get_sample_set_folder(void) { return SKARVO_SAMPLE_SET; }

static bool is_listed(const sample_track_list& tracks, const std::string& name) {
    return std::find(tracks.begin(), tracks.end(), name) != tracks.end();
}

int copy_sample_data(const char* folder, const sample_track_list& tracks) {
    if (!folder || !folder[0]) return 0;
    const char* set = get_sample_set_folder();
    std::error_code error;
    if (!set[0] || !std::filesystem::is_directory(set, error)) {
        fprintf(stderr, "copy_sample_data: the build's sample data set '%s' is missing (the skarvo_sample_set target "
                        "makes it)\n", set);
        return 0;
    }
    for (const std::string& track : tracks) {
        // An unknown name would match no entry in the loop below, and the copy would succeed
        // without that track.
        if (!is_listed(EVERY_SAMPLE_TRACK, track)) {
            fprintf(stderr, "copy_sample_data: '%s' is not a track of the sample data set\n", track.c_str());
            return 0;
        }
    }
    std::filesystem::create_directories(folder, error);
    const auto options =
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing;
    // Everything at the top of the set but the track folders not asked for.
    for (const auto& entry : std::filesystem::directory_iterator(set, error)) {
        const std::string name = entry.path().filename().string();
        // Shared files are in neither list and pass. With one track requested, the folders of the
        // others are skipped.
        if (is_listed(EVERY_SAMPLE_TRACK, name) && !is_listed(tracks, name)) continue;
        std::filesystem::copy(entry.path(), std::filesystem::path(folder) / name, options, error);
        // Leaves at once, since the next successful copy would clear the error that is reported
        // below.
        if (error) break;
    }
    // Done after a failed copy too, as some files may have changed.
    free_data_folders();
    if (error) fprintf(stderr, "copy_sample_data: can't copy '%s' into '%s': %s\n", set, folder, error.message().c_str());
    return !error;
}
