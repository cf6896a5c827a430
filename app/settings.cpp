// The settings' built-in values and ranges, and the values derived from them.
#include "app/settings.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/globals.h"
#include "app/graphics_presets.h"
#include "app/list_popup.h"
#include "app/server_history.h"
#include "core/intern.h"
#include "sim/bike_model.h"

player_settings settings;

static const char* const NO_YES[] = {"No", "Yes"};
static const char* const SKILLS[] = {"Novice", "Amateur", "Expert"};
static const char* const GATE_OPTIONS[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
static const char* const PLAYBACK_MODES[] = {"Playback Only", "Race Against"};
static const char* const BRAKE_MODES[] = {"Normal", "Antilock"};
static const char* const WHEELIE_MODES[] = {"No", "Yes", "Front Only"};
static const char* const TEXTURE_DIMS[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char* const COMPRESS_MODES[] = {"No", "Yes", "Always"};
static const char* const RENDER_METHODS[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                             "Shaders/Direct"};
static const char* const VIDEO_MODES[] = {"Default Fullscreen", "Windowed"};
static const char* bike_names[BIKE_MODEL_COUNT];

static const char* const DEFAULT_BIKE = "yz250f(2017)";
static const char* const DEFAULT_SERVER = "";   // no server is assumed: the player names one

#define COUNT_OF(a) ((int)(sizeof(a) / sizeof((a)[0])))

static setting_choice make_choice(const char* label, const char* const* options, int count, const char* initial) {
    setting_choice c = {label, options, count, 0};
    select_choice_by_name(&c, initial);
    return c;
}

static setting_slider make_slider(const char* label, double minimum, double maximum, double step, double initial) {
    return setting_slider{label, initial, minimum, maximum, step};
}

static setting_text make_text(const char* label, int max_length, const char* initial) {
    setting_text t = {label, max_length, {0}};
    set_text_field(&t, initial);
    return t;
}

static setting_choice no_yes(const char* label, const char* initial) {
    return make_choice(label, NO_YES, 2, initial);
}

struct binding_default {
    const char* label;
    const char* key_name;
};

static const binding_default BINDING_DEFAULTS[BINDING_COUNT] = {
    {"Throttle", "x"},        {"Front Brake", "c"},     {"Rear Brake", "v"},   {"Left", "left"},
    {"Right", "right"},       {"Clutch", "z"},          {"Upshift", "up"},     {"Downshift", "down"},
    {"Sit/Dab", "right ctrl"}, {"Back up", "b"},        {"Lean Forward", "n"}, {"Lean Backward", "m"},
    {"Pause", "pause"},       {"Step", "."},            {"Rewind", "\\"},      {"Skip", "/"},
    {"Previous Bike", "["},   {"Next Bike", "]"},       {"Chat", "t"},         {"Screenshot", "s"},
};

// Rows in the order of the advanced sliders; columns at Stability 0, 20,
// 40, 60, 80 and 100.
static const int STABILITY_POINTS = 6;
static const float STABILITY_TABLE[STABILITY_SETTING_COUNT][STABILITY_POINTS] = {
    {20, 20, 20, 20, 20, 20},           // leveling
    {40, 50, 60, 70, 75, 80},           // roll damping
    {90, 45, 45, 45, 45, 45},           // roll limit angle
    {0, 5, 10, 32, 32, 32},             // roll limit factor
    {45, 45, 45, 45, 50, 60},           // steering damping
    {75, 75, 75, 75, 75, 75},           // steering strength
    {400, 400, 400, 400, 400, 400},     // max steering force
    {1, 1, 1, 1, 1, 0.125f},            // direct steering
    {40, 40, 40, 40, 40, 40},           // slow damping speed
    {1, 1, 1.5f, 2, 2, 2},              // slow damping factor
    {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f},   // landing damping falloff
    {1, 1.5f, 2, 2, 2, 2},              // landing damping factor
    {10, 10, 10, 10, 10, 10},           // full lock speed
    {50, 50, 50, 50, 50, 50},           // restricted lock speed
    {45, 15, 10, 5, 2.5f, 1},           // restricted lock angle
};

void reset_settings(void) {
    player_settings& s = settings;
    s.xres = 640;
    s.yres = 480;
    s.spy = 0;
    s.track_name = intern_string("rabbithill");
    options.draw_fps = 0;
    options.draw_time = 0;
    options.draw_ping = 1;
    options.draw_speed = 0;
    message_lines = 5;

    // The track list gives the options once it is built.
    s.track = setting_choice{"Track", nullptr, 0, 0};
    s.record_demo = no_yes("Record Demo", "No");
    s.robot_skill = make_choice("Robot Skill", SKILLS, COUNT_OF(SKILLS), "Novice");
    s.minutes = make_slider("Minutes", 0, 60, 1, 0);
    s.laps = make_slider("Laps", 0, 50, 1, 5);
    static char gate_labels[GATE_COUNT][16];
    for (int i = 0; i < GATE_COUNT; ++i) {
        snprintf(gate_labels[i], sizeof gate_labels[i], "Gate %d", i + 1);
        int gate = i + 1;
        const char* initial = gate == 20 ? "Human"
                              : (gate == 18 || gate == 19 || (gate >= 21 && gate <= 23)) ? "Robot"
                                                                                         : "Empty";
        s.gates[i] = make_choice(gate_labels[i], GATE_OPTIONS, COUNT_OF(GATE_OPTIONS), initial);
    }
    s.ghost_fade_distance = make_slider("Ghost Fade Distance", 0, 40, 1, 10);
    s.time_trial_abort = no_yes("Backing Up Aborts Attempt", "Yes");
    s.playback_mode = make_choice("Playback Mode", PLAYBACK_MODES, COUNT_OF(PLAYBACK_MODES), "Playback Only");

    list_bike_choice_names(bike_names, BIKE_MODEL_COUNT);
    s.bike = make_choice("Bike", bike_names, BIKE_MODEL_COUNT, DEFAULT_BIKE);
    s.name = make_text("Name", 63, "Joe Motocross");
    s.number = make_text("Number", 3, "999");
    memset(s.wanted_skins, 0, sizeof s.wanted_skins);
    static const char* const SKIN_LABELS[SKIN_KIND_COUNT] = {"Riding Gear", "Helmet", "Bike Graphics",
                                                             "Wheel Graphics"};
    static const char* const DEFAULT_SKIN[] = {"default"};
    // Until the skin lists are built only "default" is offered.
    for (int k = 0; k < SKIN_KIND_COUNT; ++k) s.skins[k] = setting_choice{SKIN_LABELS[k], DEFAULT_SKIN, 1, 0};
    s.stability = make_slider("Stability", 0, 100, 1, 100);
    setting_slider* a = s.advanced;
    a[LEVELING] = make_slider("Leveling", 0, 100, 1, 20);
    a[ROLL_DAMPING] = make_slider("Roll Damping", 0, 100, 1, 60);
    a[ROLL_LIMIT_ANGLE] = make_slider("Roll Limit Angle", 0, 180, 1, 45);
    a[ROLL_LIMIT_FACTOR] = make_slider("Roll Limit Factor", 0, 64, 1, 10);
    a[STEERING_DAMPING] = make_slider("Steering Damping", 0, 100, 1, 45);
    a[STEERING_STRENGTH] = make_slider("Steering Strength", 0, 100, 1, 75);
    a[MAX_STEERING_FORCE] = make_slider("Max Steering Force", 0, 1000, 5, 400);
    a[DIRECT_STEERING] = make_slider("Direct Steering", 0, 1, 0.125, 1);
    a[SLOW_DAMPING_SPEED] = make_slider("Slow Damping Speed", 0, 100, 1, 40);
    a[SLOW_DAMPING_FACTOR] = make_slider("Slow Damping Factor", 1, 10, 0.25, 2);
    a[LAND_DAMPING_FALLOFF] = make_slider("Landing Damping Falloff", 0, 0.5, 0.0625, 0.25);
    a[LAND_DAMPING_FACTOR] = make_slider("Landing Damping Factor", 1, 3, 0.25, 2);
    a[FULL_LOCK_SPEED] = make_slider("Full Lock Speed", 1, 100, 1, 10);
    a[RESTRICTED_LOCK_SPEED] = make_slider("Restricted Lock Speed", 1, 100, 1, 50);
    a[RESTRICTED_LOCK] = make_slider("Restricted Lock Angle", 0, 45, 0.125, 7.5);
    s.arcade = no_yes("Arcade Physics", "Yes");
    s.front_brake = make_choice("Front Brake", BRAKE_MODES, 2, "Antilock");
    s.rear_brake = make_choice("Rear Brake", BRAKE_MODES, 2, "Normal");
    s.stop_wheelies = make_choice("Stop Wheelies", WHEELIE_MODES, 3, "Yes");
    s.auto_shift = no_yes("Automatic Shifting", "Yes");
    s.auto_dab = no_yes("Dab When Stopped", "Yes");
    s.auto_align = no_yes("Realign After Fall", "Yes");
    s.sticky_dab = no_yes("Sticky Sit/Dab", "No");
    s.reverse_steering = no_yes("Reversed Steering", "Yes");
    s.lean_indicator = no_yes("Lean Indicator", "Yes");
    s.auto_clutch_rpms = make_slider("Auto Clutch RPMs", 0, 5000, 100, 5000);
    s.brake_torque = make_slider("Braking Torque (Front)", 0, 500, 10, 500);
    s.rear_brake_torque = make_slider("Braking Torque (Rear)", 0, 500, 10, 250);
    s.max_dab_speed = make_slider("Max Dab Speed (MPH)", 5, 60, 1, 60);
    s.front_sprocket = make_slider("Countershaft Sprocket", -2, 2, 1, 0);
    s.rear_sprocket = make_slider("Rear Sprocket", -2, 2, 1, 0);
    s.fork_compression = make_slider("Fork High Speed Compression Damping", 0, 100, 1, 50);
    s.fork_slow_compression = make_slider("Fork Low Speed Compression Damping", 0, 100, 1, 50);
    s.fork_rebound = make_slider("Fork High Speed Rebound Damping", 0, 100, 1, 50);
    s.fork_slow_rebound = make_slider("Fork Low Speed Rebound Damping", 0, 100, 1, 50);
    s.fork_spring_rate = make_slider("Fork Spring Rate", 0, 100, 1, 50);
    s.fork_preload = make_slider("Fork Preload", 0, 100, 1, 50);
    s.fork_oil_level = make_slider("Fork Oil Level", 0, 100, 1, 50);
    s.shock_compression = make_slider("Shock High Speed Compression Damping", 0, 100, 1, 75);
    s.shock_slow_compression = make_slider("Shock Low Speed Compression Damping", 0, 100, 1, 50);
    s.shock_rebound = make_slider("Shock High Speed Rebound Damping", 0, 100, 1, 75);
    s.shock_slow_rebound = make_slider("Shock Low Speed Rebound Damping", 0, 100, 1, 50);
    s.shock_spring_rate = make_slider("Shock Spring Rate", 0, 100, 1, 50);
    s.shock_preload = make_slider("Shock Preload", 0, 100, 1, 50);
    s.rider_yspring = make_slider("Rider Vertical Spring", 0, 100, 1, 50);
    s.rider_ydamping = make_slider("Rider Vertical Damping", 0, 100, 1, 50);
    s.rider_zspring = make_slider("Rider Forward Spring", 0, 100, 1, 50);
    s.rider_zdamping = make_slider("Rider Forward Damping", 0, 100, 1, 50);
    s.rider_mass_distribution = make_slider("Rider Mass Distribution", 0.33, 0.5, 0.01, 0.33);

    s.video_mode = make_choice("Video Mode", VIDEO_MODES, COUNT_OF(VIDEO_MODES), "Default Fullscreen");
    s.ground_detail = make_slider("Ground Geometric Detail", 0, 100, 1, 50);
    s.ground_texture_detail = make_slider("Ground Texture Levels", 0, 10, 1, 9);
    s.ground_texture_dim = make_choice("Ground Texture Resolution", TEXTURE_DIMS, COUNT_OF(TEXTURE_DIMS), "128x128");
    s.ground_mipmaps = no_yes("Enable Ground Mipmaps", "Yes");
    s.texture_compress = make_choice("Compress Textures", COMPRESS_MODES, COUNT_OF(COMPRESS_MODES), "Yes");
    s.render_texture = make_choice("Terrain Rendering Method", RENDER_METHODS, COUNT_OF(RENDER_METHODS),
                                   "Hardware/Direct");
    s.use_shader = no_yes("Use Shader Programs", "Yes");
    s.roost_density = make_slider("Roost Density", 0, 1000, 10, 250);
    s.reshade_delay = make_slider("Reshade Delay", 0, 20, 1, 0);
    s.lens_flare = no_yes("Enable Lens Flares", "Yes");
    s.reflections = no_yes("Enable Reflections", "Yes");
    s.hide_rider = no_yes("Hide 1st Person Rider", "No");
    s.rigid_camera = no_yes("Rigid 3rd person camera", "No");
    s.model_detail = make_slider("Model Geometric Detail", 0, 100, 1, 50);
    s.model_texture_detail = make_slider("Model Texture Detail", 0, 10, 1, 9);
    s.fov = make_slider("Field Of View", 10, 170, 1, 110);
    s.first_person_height = make_slider("1st Person Height", 0, 1, 0.03125, 0);
    s.first_person_angle = make_slider("1st Person Angle", 0, 40, 1, 0);
    s.first_person_gimbal = make_slider("1st Person Gimbal", 0, 100, 1, 0);
    s.third_person_height = make_slider("3rd Person Height", 0, 20, 1, 5);
    s.third_person_distance = make_slider("3rd Person Distance", 5, 40, 1, 10);
    s.volume = make_slider("Volume", 0, 10, 1, 10);
    s.comp_volume = make_slider("Competitor Volume", 0, 10, 1, 8);
    s.use_fbo = no_yes("Use Framebuffer Objects", "Yes");

    s.billboard_optimize_lookahead = 8;
    s.demo_backups = 0;
    s.map_scale = 1.0f;

    for (int i = 0; i < BINDING_COUNT; ++i) {
        control_binding& b = s.bindings[i];
        b = control_binding{};
        b.label = BINDING_DEFAULTS[i].label;
        b.key_name = intern_string(BINDING_DEFAULTS[i].key_name);
        b.range_minimum = 0.0f;
        b.range_maximum = 1.0f;
    }

    set_server_field_text(DEFAULT_SERVER);
    clear_server_history();

    // The fifteen advanced stability sliders start from what the Stability
    // slider's own value gives, not from their single defaults: Stability
    // 100 asks for the lean steering, which settles a held steer at a steady
    // lean, where the plain torque of direct steering winds the bike over.
    derive_stability_settings((int)s.stability.value);
    // The rendering-quality settings start from the Compatibility preset,
    // whose table is the one home of their values.
    apply_graphics_preset(COMPATIBILITY_PRESET);
}

static double clamp_double(double v, double lo, double hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

void derive_render_options(void) {
    const player_settings& s = settings;
    options.xres = s.xres;
    options.yres = s.yres;
    options.roost_frequency = (int)s.roost_density.value;
    options.texture_detail = (int)clamp_double(10.0 - s.model_texture_detail.value, 0, 10);
    options.first_window_level = (int)clamp_double(10.0 - s.ground_texture_detail.value, 0, 10);
    options.ground_texture_size = 32 << (s.ground_texture_dim.selected < 0 ? 2 : s.ground_texture_dim.selected);
    if (s.ground_mipmaps.selected == 0) options.ground_mipmaps = 0;
    options.texture_compression = s.texture_compress.selected < 0 ? 1 : s.texture_compress.selected;
    options.reflections = s.reflections.selected == 1;
    options.terrain_render_method = s.render_texture.selected < 0 ? 2 : s.render_texture.selected;
    options.page_refresh_interval = (int)s.reshade_delay.value;
    // A detail of 0 would make the error scale infinite: the finest
    // setting step stands in for it.
    double detail = s.ground_detail.value < 1.0 ? 1.0 : s.ground_detail.value;
    options.lod_error_scale = (float)(0.125 / detail);
    double model = s.model_detail.value;
    options.lod_bias = (float)(50.0 - 50.0 * clamp_double((model - 10.0) * 0.05, 0, 1));
    double scale = clamp_double(100.0 - model, 0, 100) * 0.02;
    if (scale > 1.0) scale = scale * scale * scale;
    options.lod_scale = (float)scale;
}

void derive_stability_settings(int stability) {
    float c = (float)stability * 5.0f * 0.01f;
    if (c < 0.0f) c = 0.0f;
    if (c > 5.0f) c = 5.0f;
    int i = (int)c;
    if (i > 4) i = 4;
    float f = c - (float)i;
    for (int row = 0; row < STABILITY_SETTING_COUNT; ++row) {
        const float* r = STABILITY_TABLE[row];
        settings.advanced[row].value = r[i] + (r[i + 1] - r[i]) * f;
    }
}

int select_choice_by_name(setting_choice* choice, const char* text) {
    for (int i = 0; i < choice->option_count; ++i) {
        if (choice->options[i] && strcmp(choice->options[i], text) == 0) {
            choice->selected = i;
            return 1;
        }
    }
    return 0;
}

const char* get_choice_text(const setting_choice* choice) {
    if (choice->selected < 0 || choice->selected >= choice->option_count || !choice->options[choice->selected])
        return "";
    return choice->options[choice->selected];
}

int set_slider_from_text(setting_slider* slider, const char* text) {
    float v;
    if (sscanf(text, "%f", &v) != 1 || !isfinite(v)) return 0;
    slider->value = clamp_double(v, slider->minimum, slider->maximum);
    return 1;
}

void set_text_field(setting_text* field, const char* text) {
    int limit = field->max_length < SETTING_TEXT_SIZE - 1 ? field->max_length : SETTING_TEXT_SIZE - 1;
    int n = (int)strnlen(text, (size_t)limit);
    memcpy(field->text, text, (size_t)n);
    field->text[n] = '\0';
}
