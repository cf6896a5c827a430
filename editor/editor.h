// The track editor as the track loader sees it: set up for a loaded track,
// stopped before the track is freed.
#pragma once

struct korl_window;
struct terrain;

void start_editor(korl_window* window, terrain* t);
void stop_editor(void);
