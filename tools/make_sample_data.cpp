// Writes the sample data set into the folder given, by default the
// program's own folder, where the game looks for its data.
#include "tools/sample_data/sample_data.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc > 2) {
        fprintf(stderr, "usage: make_sample_data [folder]\n");
        return 2;
    }
    char folder[PATH_MAX];
    if (argc == 2) {
        snprintf(folder, sizeof folder, "%s", argv[1]);
    } else {
        ssize_t n = readlink("/proc/self/exe", folder, sizeof folder - 1);
        if (n <= 0) {
            fprintf(stderr, "make_sample_data: can't find the program's folder\n");
            return 1;
        }
        folder[n] = 0;
        char* slash = strrchr(folder, '/');
        if (slash) slash[1] = 0;
    }
    if (!make_sample_data(folder)) {
        // The log line of the failure ends with its own newline.
        const char* why = get_sample_data_failure();
        fprintf(stderr, "make_sample_data: writing the sample data into '%s' failed: %s%s", folder,
                why[0] ? why : "no reason was logged", why[0] && why[strlen(why) - 1] == '\n' ? "" : "\n");
        return 1;
    }
    return 0;
}
