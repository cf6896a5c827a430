/*
 * Builds one constant table of rows that ties each setting's name to a live variable, its limits
 * and its starting value. The live variables are initialised from those same rows, so a default is
 * written in one place only, and register_render_settings hands over the whole table by address
 * and length.
 */
#include "render/render_settings.h"

#include "core/setting_rows.h"
#include "render/billboards.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/scene.h"

static constexpr const char* NO_YES[] = {"No", "Yes"};

static constexpr setting_row RENDER_SETTINGS[] = {
    float_setting("map_scale", &map_scale, 1.0f, 0.125f, 8.0f),
    slider_setting("ghost_fade_distance", &ghost_fade_distance, "Ghost Fade Distance", 0, 40, 1,
                   DEFAULT_GHOST_FADE_DISTANCE),
    choice_setting("hide_rider", &hide_first_person_rider, "Hide 1st Person Rider", NO_YES, 2, "No"),
    slider_setting("volume", &volume, "Volume", 0, 10, 1, 10),
    slider_setting("comp_volume", &comp_volume, "Competitor Volume", 0, 10, 1, 8),
    integer_setting("billboard_optimize_lookahead", &billboard_lookahead, DEFAULT_BILLBOARD_LOOKAHEAD),
};

// The live values start at their built-in values even before the rows are
// registered, so that a renderer used on its own draws as the defaults say.
float          map_scale = (float)RENDER_SETTINGS[0].initial;
// The number is the row's position in RENDER_SETTINGS, here and in the other initialisers, so
// inserting or moving a row means renumbering them.
setting_slider ghost_fade_distance = initial_slider(RENDER_SETTINGS[1]);
setting_choice hide_first_person_rider = initial_choice(RENDER_SETTINGS[2]);
setting_slider volume = initial_slider(RENDER_SETTINGS[3]);
setting_slider comp_volume = initial_slider(RENDER_SETTINGS[4]);
int            billboard_lookahead = (int)RENDER_SETTINGS[5].initial;

void register_render_settings(void) {
    register_settings(RENDER_SETTINGS, (int)(sizeof RENDER_SETTINGS / sizeof RENDER_SETTINGS[0]));
}
