// What the track loader asks of the layers above it, as hooks that those
// layers set at start-up: the track editor, started for a loaded track when
// the "editor" option is on and stopped before the track is freed. The
// defaults do nothing, as a game without an editor would.
#pragma once

struct korl_window;
struct terrain;

struct track_hook_table {
    void (*start_editor)(korl_window* window, terrain* t) = [](korl_window*, terrain*) {};
    void (*stop_editor)(void) = [] {};
};

extern track_hook_table track_hooks;
