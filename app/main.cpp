// The program. For now it sets up the home folder and the log, answers
// --open-home, reads the command line, and says what it is.
#include "app/command_line.h"
#include "app/globals.h"
#include "app/server_history.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/startup.h"
#include "platform/korl_log.h"
#include "track/ground_compose.h"

#include <stdio.h>
#include <string.h>

static const char VERSION_LINE[] = "Skarvo 0.1";

static void shut_down(void) {
    korl_close_log();
    dump_allocations();
}

int main(int argc, char** argv) {
    // Alone, --open-home needs nothing else of the game.
    if (argc == 2 && !strcmp(argv[1], "--open-home"))
        return open_home_folder() ? 0 : 1;
    clear_message_ring();
    init_home_folder();
    log_message(VERSION_LINE);
    clear_server_history();
    // --nommx can only turn off what the processor test found.
    detect_mmx();

    static command_line_result command_line;
    scan_command_line(argc - 1, argv + 1, &command_line);
    fputs(command_line.messages, stderr);
    if (command_line.outcome != COMMAND_LINE_GO_ON) {
        int status = command_line.status;
        if (command_line.outcome == COMMAND_LINE_OPEN_HOME)
            status = open_home_folder() ? 0 : 1;
        shut_down();
        return status;
    }

    printf("%s: the platform log, memory, message log and digest are built; the game itself is not yet.\n",
           VERSION_LINE);
    shut_down();
    return 0;
}
