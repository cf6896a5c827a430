#include "app/graphics_presets.h"

#include "app/globals.h"
#include "app/settings.h"

#include <stdio.h>

// Columns: Compatibility, High FPS, Normal, High Detail. Choices by option
// index: resolution 1 = "64x64", 2 = "128x128", 3 = "256x256"; compression
// 0 = "No", 1 = "Yes"; method 0 = "Software", 2 = "Hardware/Direct",
// 4 = "Shaders/Direct"; the No/Yes choices 0 and 1.
#define SLIDER(field) &settings.field, nullptr
#define CHOICE(field) nullptr, &settings.field
const graphics_preset_row GRAPHICS_PRESETS[PRESET_SETTING_COUNT] = {
    {SLIDER(ground_detail), {70, 50, 70, 90}},
    {SLIDER(ground_texture_detail), {9, 7, 9, 10}},
    {CHOICE(ground_texture_dim), {1, 1, 2, 3}},
    {CHOICE(ground_mipmaps), {1, 1, 1, 1}},
    {CHOICE(texture_compress), {0, 1, 1, 0}},
    {CHOICE(render_texture), {0, 2, 4, 4}},
    {CHOICE(use_shader), {1, 0, 1, 1}},
    {SLIDER(model_detail), {50, 25, 50, 75}},
    {SLIDER(model_texture_detail), {9, 7, 9, 10}},
    {SLIDER(roost_density), {1000, 0, 1000, 1000}},
    {SLIDER(reshade_delay), {8, 10, 8, 0}},
    {CHOICE(lens_flare), {1, 0, 1, 1}},
    {CHOICE(reflections), {1, 0, 1, 1}},
};
#undef SLIDER
#undef CHOICE

const char* const GRAPHICS_PRESET_NAMES[GRAPHICS_PRESET_COUNT] = {"Compatibility", "High FPS", "Normal",
                                                                  "High Detail"};

void apply_graphics_preset(int preset) {
    if (preset < 0 || preset >= GRAPHICS_PRESET_COUNT)
        return;
    for (const graphics_preset_row& row : GRAPHICS_PRESETS) {
        float value = row.values[preset];
        if (row.slider)
            row.slider->value = double(value);
        else
            row.choice->selected = int(value);
    }
    // The renderer reads these two copies, not the widgets: a preset that
    // left them behind would show one value and draw another.
    options.roost_frequency = int(settings.roost_density.value);
    options.reflections = settings.reflections.selected == 1;
}

static int holds_preset(int preset) {
    for (const graphics_preset_row& row : GRAPHICS_PRESETS) {
        float value = row.values[preset];
        if (row.slider ? row.slider->value != double(value) : row.choice->selected != int(value))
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
    static char text[64];
    int preset = find_graphics_preset();
    snprintf(text, sizeof text, "Current Settings: %s",
             preset == NO_GRAPHICS_PRESET ? "Custom" : GRAPHICS_PRESET_NAMES[preset]);
    return text;
}
