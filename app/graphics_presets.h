// The four graphics presets: one table of the thirteen rendering-quality
// settings by preset, the single source of those values. A fresh
// configuration starts from the Compatibility preset, the Graphics/Sound
// Setup page applies a preset when the player picks one, and the page
// names the preset the present values match.
//
// Two of the thirteen have a copy that the renderer reads instead of the
// widget: the roost density (options.roost_frequency, the slider truncated)
// and the reflections (options.reflections, the choice's index). Applying
// a preset sets both copies too, so no stale value is left behind.
#pragma once

struct setting_choice;
struct setting_slider;

enum graphics_preset {
    NO_GRAPHICS_PRESET = -1,   // the values match no preset: "Custom"
    COMPATIBILITY_PRESET = 0,
    HIGH_FPS_PRESET = 1,
    NORMAL_PRESET = 2,
    HIGH_DETAIL_PRESET = 3,
    GRAPHICS_PRESET_COUNT = 4
};

static const int PRESET_SETTING_COUNT = 13;

// One setting of the table: a slider or a choice of the settings, and its
// value in each preset (a slider's value as a single-precision float, a
// choice's option index).
struct graphics_preset_row {
    setting_slider* slider;   // none for a choice
    setting_choice* choice;   // none for a slider
    float           values[GRAPHICS_PRESET_COUNT];
};

extern const graphics_preset_row GRAPHICS_PRESETS[PRESET_SETTING_COUNT];
extern const char* const GRAPHICS_PRESET_NAMES[GRAPHICS_PRESET_COUNT];   // "Compatibility" .. "High Detail"

// Every setting the preset names takes its value, and so do the two copies.
// A preset outside 0..3 changes nothing.
void apply_graphics_preset(int preset);
// The last preset (in table order) whose every value the settings hold;
// NO_GRAPHICS_PRESET when none does.
int  find_graphics_preset(void);
// "Current Settings: " and the matching preset's name, or "Custom".
const char* get_current_settings_text(void);
