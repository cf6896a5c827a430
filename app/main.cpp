// The program. For now it sets up the home folder and the log, answers
// --open-home, and says what it is.
#include "app/globals.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/startup.h"
#include "platform/korl_log.h"

#include <stdio.h>
#include <string.h>

static const char VERSION_LINE[] = "Skarvo 0.1";

int main(int argc, char** argv) {
    if (argc == 2 && !strcmp(argv[1], "--open-home"))
        return open_home_folder() ? 0 : 1;
    clear_message_ring();
    init_home_folder();
    log_message(VERSION_LINE);
    printf("%s: the platform log, memory, message log and digest are built; the game itself is not yet.\n",
           VERSION_LINE);
    korl_close_log();
    dump_allocations();
    return 0;
}
