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

enum graphics_preset {
    NO_GRAPHICS_PRESET = -1,   // the values match no preset: "Custom"
    COMPATIBILITY_PRESET = 0,
    HIGH_FPS_PRESET = 1,
    NORMAL_PRESET = 2,
    HIGH_DETAIL_PRESET = 3,
    GRAPHICS_PRESET_COUNT = 4
};

// The thirteen settings, in the order of the table.
enum preset_setting {
    PRESET_GROUND_DETAIL, PRESET_GROUND_TEXTURE_LEVELS, PRESET_TEXTURE_RESOLUTION, PRESET_GROUND_MIPMAPS,
    PRESET_COMPRESS_TEXTURES, PRESET_TERRAIN_METHOD, PRESET_USE_SHADERS, PRESET_MODEL_DETAIL,
    PRESET_MODEL_TEXTURE_DETAIL, PRESET_ROOST_DENSITY, PRESET_RESHADE_DELAY, PRESET_LENS_FLARES,
    PRESET_REFLECTIONS, PRESET_SETTING_COUNT
};

// Each setting's value in each preset: a slider's value as a single-
// precision float, a choice's option index. Resolution 1 = "64x64",
// 2 = "128x128", 3 = "256x256"; compression 0 = "No", 1 = "Yes"; method
// 0 = "Software", 2 = "Hardware/Direct", 4 = "Shaders/Direct"; the No/Yes
// choices 0 and 1. The settings' rows take their built-in values from the
// Compatibility column.
constexpr float GRAPHICS_PRESET_VALUES[PRESET_SETTING_COUNT][GRAPHICS_PRESET_COUNT] = {
    {70, 50, 70, 90},         // Ground Geometric Detail
    {9, 7, 9, 10},            // Ground Texture Levels
    {1, 1, 2, 3},             // Ground Texture Resolution
    {1, 1, 1, 1},             // Enable Ground Mipmaps
    {0, 1, 1, 0},             // Compress Textures
    {0, 2, 4, 4},             // Terrain Rendering Method
    {1, 0, 1, 1},             // Use Shader Programs
    {50, 25, 50, 75},         // Model Geometric Detail
    {9, 7, 9, 10},            // Model Texture Detail
    {1000, 0, 1000, 1000},    // Roost Density
    {8, 10, 8, 0},            // Reshade Delay
    {1, 0, 1, 1},             // Enable Lens Flares
    {1, 0, 1, 1},             // Enable Reflections
};

extern const char* const GRAPHICS_PRESET_NAMES[GRAPHICS_PRESET_COUNT];   // "Compatibility" .. "High Detail"

// Every setting the preset names takes its value, and so do the two copies.
// A preset outside 0..3 changes nothing.
void apply_graphics_preset(int preset);
// The last preset (in table order) whose every value the settings hold;
// NO_GRAPHICS_PRESET when none does.
int  find_graphics_preset(void);
// "Current Settings: " and the matching preset's name, or "Custom".
const char* get_current_settings_text(void);
