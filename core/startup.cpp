/*
 * Points the log at the home folder, hands that folder to the desktop's opener, and raises the
 * process priority. Both folder functions take data folder 0 as home, give up when there is none,
 * and call make_folder_path before using it. The priority step first needs a working-set range
 * from the physical memory size; without one it returns and leaves the priority alone.
 */
#include "core/startup.h"

#include "core/data_folders.h"
#include "core/memory.h"
#include "platform/korl_log.h"

#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The priority the game asks for while racing; an unprivileged user may
// only lower a priority, so this often fails and is logged.
static const int RACING_NICE_VALUE = -5;

void init_home_folder(void) {
    const char* home = get_data_folder(0);
    if (!home)
        return;
    make_folder_path(home);
    char directive[1024];
    // No separator is added, so home must end in '/' for the log to land inside it.
    snprintf(directive, sizeof directive, "KORL_LOGFILE=%slastlog.txt", home);
    korl_log("%s", directive);
}

// Standard error as well as the log: --open-home is asked for from a shell.
static void report_home_failure(const char* path, const char* what, const char* why) {
    fprintf(stderr, "Can't open the folder '%s': %s (%s)\n", path, what, why);
    korl_log("Can't open the folder '%.900s': %s (%s)\n", path, what, why);
}

int open_home_folder(void) {
    const char* home = get_data_folder(0);
    if (!home)
        return 0;
    make_folder_path(home);
    char path[MAX_FOLDER_PATH];
    snprintf(path, sizeof path, "%s", home);
    size_t n = strlen(path);
    // Stopping at one character keeps a bare "/" from becoming an empty path; "/a/b//" becomes
    // "/a/b".
    while (n > 1 && path[n - 1] == '/')
        path[--n] = 0;
    char opener[] = "xdg-open";
    char* argv[] = {opener, path, nullptr};
    pid_t child;
    // posix_spawnp returns the error number itself, so strerror gets that and not errno.
    int error = posix_spawnp(&child, opener, nullptr, nullptr, argv, environ);
    if (error != 0) {
        report_home_failure(path, "xdg-open could not be started", strerror(error));
        return 0;
    }
    int status = 0;
    // Blocks until xdg-open ends, which also reaps the child.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        char reason[64];
        if (WIFEXITED(status))
            snprintf(reason, sizeof reason, "it ended with status %d", WEXITSTATUS(status));
        else
            snprintf(reason, sizeof reason, "it was stopped");
        report_home_failure(path, "xdg-open did not open it", reason);
        return 0;
    }
    return 1;
}

int compute_working_set_range(uint64_t physical_bytes, uint32_t* minimum, uint32_t* maximum) {
    if (physical_bytes < 67108864ull)
        return 0;
    // The cap keeps the result within 32 bits, and the 64 MB floor keeps the subtraction positive.
    // 512 MB gives 503316480 for both ends; 8 GB gives 1073741824 to 2113929216.
    uint64_t usable = physical_bytes < 2147483648ull ? physical_bytes : 2147483648ull;
    *maximum = (uint32_t)(usable - 33554432ull);
    *minimum = *maximum < 1073741824u ? *maximum : 1073741824u;
    return 1;
}

void set_process_priority(void) {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for an unknown value; that becomes 0 and falls below the floor. Widening
    // before multiplying avoids overflow where long has 32 bits.
    uint64_t physical = pages > 0 && page_size > 0 ? (uint64_t)pages * (uint64_t)page_size : 0;
    uint32_t minimum, maximum;
    if (!compute_working_set_range(physical, &minimum, &maximum)) {
        korl_log("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    // Linux sizes the working set itself; the range is only reported.
    korl_log("Setting working set range to %u - %u\n", minimum, maximum);
    if (setpriority(PRIO_PROCESS, 0, RACING_NICE_VALUE) == 0)
        korl_log("Priority successfully set to high\n");
    else
        korl_log("Priority set failed\n");
}
