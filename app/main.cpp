// The program: start-up, the frame loop until the window is closed, and the
// orderly shut-down.
#include "app/shell.h"
#include "core/startup.h"

#include <string.h>

int main(int argc, char** argv) {
    // Alone, --open-home needs nothing else of the game.
    if (argc == 2 && !strcmp(argv[1], "--open-home"))
        return open_home_folder() ? 0 : 1;
    int status = start_game(argc, argv);
    if (status >= 0) {
        end_game_early();
        return status;
    }
    run_frame_loop();
    shut_down_game();
    return 0;
}
