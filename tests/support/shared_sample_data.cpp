#include "shared_sample_data.h"

#include "core/data_folders.h"

#include <stdio.h>

#include <filesystem>

#ifndef SKARVO_SAMPLE_SET
#define SKARVO_SAMPLE_SET ""
#endif

const char* get_sample_set_folder(void) { return SKARVO_SAMPLE_SET; }

int copy_sample_data(const char* folder) {
    if (!folder || !folder[0]) return 0;
    const char* set = get_sample_set_folder();
    std::error_code error;
    if (!set[0] || !std::filesystem::is_directory(set, error)) {
        fprintf(stderr, "copy_sample_data: the build's sample data set '%s' is missing (the skarvo_sample_set target "
                        "makes it)\n", set);
        return 0;
    }
    std::filesystem::create_directories(folder, error);
    std::filesystem::copy(set, folder,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing,
                          error);
    free_data_folders();
    if (error) fprintf(stderr, "copy_sample_data: can't copy '%s' into '%s': %s\n", set, folder, error.message().c_str());
    return !error;
}
