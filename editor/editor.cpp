#include "editor/editor.h"

#include "track/track_hooks.h"

// The editor's own state (undo slots, height backup, its file) comes with
// the editor; until then there is nothing to set up or free.
void start_editor(korl_window* window, terrain* t) {
    (void)window;
    (void)t;
}

void stop_editor(void) {
}

void install_editor_hooks(void) {
    track_hooks.start_editor = start_editor;
    track_hooks.stop_editor = stop_editor;
}
