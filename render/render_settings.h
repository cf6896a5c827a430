// The settings whose readers are the renderer's, declared as rows here
// (core/setting_rows.h): the map's scale (hud.h), the ghosts' fade and the
// first-person rider (scene.h), the two sound volumes (engine_sound.h) and
// the billboards' batching window (billboards.h). Each live value keeps its
// name and is declared in its reader's header.
#pragma once

void register_render_settings(void);   // once at start-up; again changes nothing
