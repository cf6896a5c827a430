// The track editor as the track loader sees it: set up for a loaded track,
// stopped before the track is freed. The loader reaches it through its hooks.
#pragma once

struct korl_window;
struct terrain;

void start_editor(korl_window* window, terrain* t);
void stop_editor(void);

// Points the track loader's hooks at the editor.
void install_editor_hooks(void);
