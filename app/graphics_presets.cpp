/*
 * Writes one column of the preset table into the settings, and compares the settings with the
 * columns to find which one they match. Both directions walk PRESET_TARGETS and
 * GRAPHICS_PRESET_VALUES side by side, so the rows of the two tables must keep the same order. The
 * picked preset is not stored: its name is derived from the present values on each call, so
 * editing a single setting by hand can change the caption to "Custom".
 */
#include "app/graphics_presets.h"

#include "core/run_state.h"
#include "core/start_options.h"
#include "app/settings.h"

#include <stdio.h>

// The widget each row of the values table sets: a slider or a choice.
struct preset_target {
    // Exactly one of the two pointers is set in each row, and a null slider means that the row is
    // a choice.
    setting_slider* slider;
    setting_choice* choice;
};
#define SLIDER(field) {&settings.field, nullptr}
#define CHOICE(field) {nullptr, &settings.field}
static const preset_target PRESET_TARGETS[PRESET_SETTING_COUNT] = {
    SLIDER(ground_detail),  SLIDER(ground_texture_detail), CHOICE(ground_texture_dim), CHOICE(ground_mipmaps),
    CHOICE(texture_compress), CHOICE(render_texture),     CHOICE(use_shader),         SLIDER(model_detail),
    SLIDER(model_texture_detail), SLIDER(roost_density),  SLIDER(reshade_delay),      CHOICE(lens_flare),
    CHOICE(reflections),
};
#undef SLIDER
#undef CHOICE

const char* const GRAPHICS_PRESET_NAMES[GRAPHICS_PRESET_COUNT] = {"Compatibility", "High FPS", "Normal",
                                                                  "High Detail"};

void apply_graphics_preset(int preset) {
    if (preset < 0 || preset >= GRAPHICS_PRESET_COUNT)
        return;
    for (int i = 0; i < PRESET_SETTING_COUNT; i++) {
        const float value = GRAPHICS_PRESET_VALUES[i][preset];
        const preset_target& t = PRESET_TARGETS[i];
        if (t.slider)
            t.slider->value = double(value);
        else
            t.choice->selected = int(value);
    }
    // The renderer reads these two copies, not the widgets: a preset that
    // left them behind would show one value and draw another.
    options.roost_frequency = int(settings.roost_density.value);
    options.reflections = settings.reflections.selected == 1;
}

static int holds_preset(int preset) {
    for (int i = 0; i < PRESET_SETTING_COUNT; i++) {
        const float value = GRAPHICS_PRESET_VALUES[i][preset];
        const preset_target& t = PRESET_TARGETS[i];
        // Exact comparison works because applying a preset stores this same float widened to
        // double. A slider moved from 70 to 70.5 no longer matches.
        if (t.slider ? t.slider->value != double(value) : t.choice->selected != int(value))
            return 0;
    }
    return 1;
}

int find_graphics_preset(void) {
    int found = NO_GRAPHICS_PRESET;
    for (int preset = 0; preset < GRAPHICS_PRESET_COUNT; preset++)
        if (holds_preset(preset))
            found = preset;
    return found;
}

const char* get_current_settings_text(void) {
    // The buffer is shared by all calls, so the returned text lasts only until the next one.
    static char text[64];
    int preset = find_graphics_preset();
    snprintf(text, sizeof text, "Current Settings: %s",
             preset == NO_GRAPHICS_PRESET ? "Custom" : GRAPHICS_PRESET_NAMES[preset]);
    return text;
}
