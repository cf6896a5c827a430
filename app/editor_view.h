// The track editor's view in the shell: what the frame loop hands the
// editor each tic and frame, and the way into and out of the view.
#pragma once

int  is_editor_view_allowed(void);   // --editor and a track with the editor started
int  pass_event_to_editor(int code, int pressed);   // 1 when the editor used it
void run_editor_tic(void);
void draw_editor_view(void);
// Into the map, or back to the riders by the chase camera: leaving brings
// the terrain fully up to date and lifts every bike that raised ground has
// buried until it touches nothing.
void switch_editor_view(void);
