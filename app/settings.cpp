// The settings' built-in values and ranges, and the values derived from them.
#include "app/settings.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "app/graphics_presets.h"
#include "app/list_popup.h"
#include "app/server_history.h"
#include "core/intern.h"
#include "core/math_helpers.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "race/demo_playback.h"
#include "render/render_settings.h"
#include "sim/bike_model.h"

// The rows of SHELL_SETTINGS hold addresses of this object's fields, which a constexpr table can
// do only because the object has static storage. The derive functions at the end of the file read
// the chosen values back from here.
player_settings settings;

// A choice is known to the code by its position in its list, so the order here carries meaning:
// derive_render_options tests ground_mipmaps against 0 and reflections against 1, and preset
// values index this array directly.
static constexpr const char* NO_YES[] = {"No", "Yes"};
static constexpr const char* SKILLS[] = {"Novice", "Amateur", "Expert"};
// make_gate_rows names its initial options by these exact words, so a renamed option has to be
// changed there as well.
static constexpr const char* GATE_OPTIONS[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
static constexpr const char* PLAYBACK_MODES[] = {"Playback Only", "Race Against"};
static constexpr const char* BRAKE_MODES[] = {"Normal", "Antilock"};
static constexpr const char* WHEELIE_MODES[] = {"No", "Yes", "Front Only"};
// Position i has to stay the size 32 << i, because derive_render_options computes the texture size
// from the index and never reads the text: index 3 is "256x256" and gives 32 << 3 = 256.
static constexpr const char* TEXTURE_DIMS[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
// The index in this list is handed to the renderer unchanged as options.texture_compression, so
// new modes belong at the end unless the renderer's numbering moves too.
static constexpr const char* COMPRESS_MODES[] = {"No", "Yes", "Always"};
// As with compression, the index itself becomes options.terrain_render_method. The preset's value
// for the terrain method is also an index into this list.
static constexpr const char* RENDER_METHODS[] = {"Software", "Hardware/Copy", "Hardware/Direct", "Shaders/Copy",
                                             "Shaders/Direct"};
static constexpr const char* VIDEO_MODES[] = {"Default Fullscreen", "Windowed"};
// Not constexpr, unlike its neighbours: the entries are null until register_game_settings fills
// them. The "bike" row needs only the array's address, so it can still be built at compile time.
static const char* bike_names[BIKE_MODEL_COUNT];

static constexpr const char* DEFAULT_BIKE = "yz250f(2017)";
static const char* const DEFAULT_SERVER = "";   // no server is assumed: the player names one

// Works on true arrays only; given a pointer it would divide the pointer's size instead of
// counting elements. The cast gives a signed count.
#define COUNT_OF(a) ((int)(sizeof(a) / sizeof((a)[0])))

struct binding_default {
    const char* label;
    const char* key_name;
};

// A row's position is its index in settings.bindings, so the rows must follow the binding
// enumeration. A surplus row fails to compile, but a missing one doesn't: it leaves a null label
// and a null key name, which reset_settings would pass on to intern_string.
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
// Values between two columns are blended linearly, so a big difference between neighbours becomes
// a ramp, not a jump. The restricted lock angle falls from 45 to 15 over the first segment, so
// Stability 10 gives 30. A new column also needs a new STABILITY_POINTS and new constants in
// derive_stability_settings, which has the five segments written into its arithmetic.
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

// Every setting the shell reads, one row each, in the order of the
// configuration file. The gates' forty rows are made at registration.
#define COMPATIBLE(setting) (GRAPHICS_PRESET_VALUES[setting][COMPATIBILITY_PRESET])
// Both macros yield addresses inside the global settings object: S takes a field's name, A an
// index into the advanced sliders. They are undefined again right after the table.
#define S(field) (&settings.field)
#define A(index) (&settings.advanced[index])
// The draw_ rows point into options rather than settings, so derive_render_options has nothing to
// copy for them. The numbers given last in the advanced stability rows don't survive
// reset_settings: Roll Damping says 60 here, but Stability starts at 100 and the table then gives
// 80. Choices name their initial option by its text, which is why preset indices are first turned
// into names through the option lists.
static constexpr setting_row SHELL_SETTINGS[] = {
    integer_setting("xres", S(xres), 640),
    integer_setting("yres", S(yres), 480),
    integer_setting("draw_fps", &options.draw_fps, 0),
    integer_setting("draw_time", &options.draw_time, 0),
    integer_setting("draw_ping", &options.draw_ping, 1),
    integer_setting("draw_speed", &options.draw_speed, 0),
    integer_setting("spy", S(spy), 0),
    choice_setting("record", S(record_demo), "Record Demo", NO_YES, 2, "No"),
    choice_setting("skill", S(robot_skill), "Robot Skill", SKILLS, COUNT_OF(SKILLS), "Novice"),
    slider_setting("minutes", S(minutes), "Minutes", 0, 60, 1, 0),
    slider_setting("laps", S(laps), "Laps", 0, 50, 1, 5),
    choice_setting("time_trial_abort", S(time_trial_abort), "Backing Up Aborts Attempt", NO_YES, 2, "Yes"),
    choice_setting("playback_mode", S(playback_mode), "Playback Mode", PLAYBACK_MODES, COUNT_OF(PLAYBACK_MODES),
                   "Playback Only"),

    choice_setting("bike", S(bike), "Bike", bike_names, BIKE_MODEL_COUNT, DEFAULT_BIKE),
    text_setting("name", S(name), "Name", 63, "Joe Motocross"),
    text_setting("number", S(number), "Number", 3, "999"),
    slider_setting("stability", S(stability), "Stability", 0, 100, 1, 100),
    slider_setting("leveling", A(LEVELING), "Leveling", 0, 100, 1, 20),
    slider_setting("roll_damping", A(ROLL_DAMPING), "Roll Damping", 0, 100, 1, 60),
    slider_setting("roll_limit_angle", A(ROLL_LIMIT_ANGLE), "Roll Limit Angle", 0, 180, 1, 45),
    slider_setting("roll_limit_factor", A(ROLL_LIMIT_FACTOR), "Roll Limit Factor", 0, 64, 1, 10),
    slider_setting("steering_damping", A(STEERING_DAMPING), "Steering Damping", 0, 100, 1, 45),
    slider_setting("steering_strength", A(STEERING_STRENGTH), "Steering Strength", 0, 100, 1, 75),
    slider_setting("max_steering_force", A(MAX_STEERING_FORCE), "Max Steering Force", 0, 1000, 5, 400),
    slider_setting("direct_steering", A(DIRECT_STEERING), "Direct Steering", 0, 1, 0.125, 1),
    slider_setting("slow_damping_speed", A(SLOW_DAMPING_SPEED), "Slow Damping Speed", 0, 100, 1, 40),
    slider_setting("slow_damping_factor", A(SLOW_DAMPING_FACTOR), "Slow Damping Factor", 1, 10, 0.25, 2),
    slider_setting("land_damping_falloff", A(LAND_DAMPING_FALLOFF), "Landing Damping Falloff", 0, 0.5, 0.0625, 0.25),
    slider_setting("land_damping_factor", A(LAND_DAMPING_FACTOR), "Landing Damping Factor", 1, 3, 0.25, 2),
    slider_setting("full_lock_speed", A(FULL_LOCK_SPEED), "Full Lock Speed", 1, 100, 1, 10),
    slider_setting("restricted_lock_speed", A(RESTRICTED_LOCK_SPEED), "Restricted Lock Speed", 1, 100, 1, 50),
    slider_setting("restricted_lock", A(RESTRICTED_LOCK), "Restricted Lock Angle", 0, 45, 0.125, 7.5),
    choice_setting("arcade", S(arcade), "Arcade Physics", NO_YES, 2, "Yes"),
    choice_setting("front_brake", S(front_brake), "Front Brake", BRAKE_MODES, 2, "Antilock"),
    choice_setting("rear_brake", S(rear_brake), "Rear Brake", BRAKE_MODES, 2, "Normal"),
    choice_setting("stop_wheelies", S(stop_wheelies), "Stop Wheelies", WHEELIE_MODES, 3, "Yes"),
    choice_setting("auto_shift", S(auto_shift), "Automatic Shifting", NO_YES, 2, "Yes"),
    choice_setting("auto_dab", S(auto_dab), "Dab When Stopped", NO_YES, 2, "Yes"),
    choice_setting("auto_align", S(auto_align), "Realign After Fall", NO_YES, 2, "Yes"),
    choice_setting("sticky_dab", S(sticky_dab), "Sticky Sit/Dab", NO_YES, 2, "No"),
    choice_setting("reverse_steering", S(reverse_steering), "Reversed Steering", NO_YES, 2, "Yes"),
    choice_setting("lean_indicator", S(lean_indicator), "Lean Indicator", NO_YES, 2, "Yes"),
    slider_setting("auto_clutch_rpms", S(auto_clutch_rpms), "Auto Clutch RPMs", 0, 5000, 100, 5000),
    slider_setting("brake_torque", S(brake_torque), "Braking Torque (Front)", 0, 500, 10, 500),
    slider_setting("rear_brake_torque", S(rear_brake_torque), "Braking Torque (Rear)", 0, 500, 10, 250),
    slider_setting("max_dab_speed", S(max_dab_speed), "Max Dab Speed (MPH)", 5, 60, 1, 60),
    slider_setting("front_sprocket_adjustment", S(front_sprocket), "Countershaft Sprocket", -2, 2, 1, 0),
    slider_setting("rear_sprocket_adjustment", S(rear_sprocket), "Rear Sprocket", -2, 2, 1, 0),
    slider_setting("fork_compression_adjustment", S(fork_compression), "Fork High Speed Compression Damping", 0, 100,
                   1, 50),
    slider_setting("fork_slow_compression_adjustment", S(fork_slow_compression), "Fork Low Speed Compression Damping",
                   0, 100, 1, 50),
    slider_setting("fork_rebound_adjustment", S(fork_rebound), "Fork High Speed Rebound Damping", 0, 100, 1, 50),
    slider_setting("fork_slow_rebound_adjustment", S(fork_slow_rebound), "Fork Low Speed Rebound Damping", 0, 100, 1,
                   50),
    slider_setting("fork_spring_rate_adjustment", S(fork_spring_rate), "Fork Spring Rate", 0, 100, 1, 50),
    slider_setting("fork_preload_adjustment", S(fork_preload), "Fork Preload", 0, 100, 1, 50),
    slider_setting("fork_oil_level_adjustment", S(fork_oil_level), "Fork Oil Level", 0, 100, 1, 50),
    slider_setting("shock_compression_adjustment", S(shock_compression), "Shock High Speed Compression Damping", 0,
                   100, 1, 75),
    slider_setting("shock_slow_compression_adjustment", S(shock_slow_compression),
                   "Shock Low Speed Compression Damping", 0, 100, 1, 50),
    slider_setting("shock_rebound_adjustment", S(shock_rebound), "Shock High Speed Rebound Damping", 0, 100, 1, 75),
    slider_setting("shock_slow_rebound_adjustment", S(shock_slow_rebound), "Shock Low Speed Rebound Damping", 0, 100,
                   1, 50),
    slider_setting("shock_spring_rate_adjustment", S(shock_spring_rate), "Shock Spring Rate", 0, 100, 1, 50),
    slider_setting("shock_preload_adjustment", S(shock_preload), "Shock Preload", 0, 100, 1, 50),
    slider_setting("rider_yspring", S(rider_yspring), "Rider Vertical Spring", 0, 100, 1, 50),
    slider_setting("rider_ydamping", S(rider_ydamping), "Rider Vertical Damping", 0, 100, 1, 50),
    slider_setting("rider_zspring", S(rider_zspring), "Rider Forward Spring", 0, 100, 1, 50),
    slider_setting("rider_zdamping", S(rider_zdamping), "Rider Forward Damping", 0, 100, 1, 50),
    slider_setting("rider_mass_distribution", S(rider_mass_distribution), "Rider Mass Distribution", 0.33, 0.5, 0.01,
                   0.33),

    choice_setting("video_mode", S(video_mode), "Video Mode", VIDEO_MODES, COUNT_OF(VIDEO_MODES), "Default Fullscreen"),
    // The rendering-quality settings start from the Compatibility preset:
    // the presets table is the one home of their values.
    slider_setting("ground_detail", S(ground_detail), "Ground Geometric Detail", 0, 100, 1,
                   COMPATIBLE(PRESET_GROUND_DETAIL)),
    slider_setting("ground_texture_detail", S(ground_texture_detail), "Ground Texture Levels", 0, 10, 1,
                   COMPATIBLE(PRESET_GROUND_TEXTURE_LEVELS)),
    choice_setting("ground_texture_dim", S(ground_texture_dim), "Ground Texture Resolution", TEXTURE_DIMS,
                   COUNT_OF(TEXTURE_DIMS), TEXTURE_DIMS[int(COMPATIBLE(PRESET_TEXTURE_RESOLUTION))]),
    choice_setting("ground_mipmaps", S(ground_mipmaps), "Enable Ground Mipmaps", NO_YES, 2,
                   NO_YES[int(COMPATIBLE(PRESET_GROUND_MIPMAPS))]),
    choice_setting("texture_compress", S(texture_compress), "Compress Textures", COMPRESS_MODES,
                   COUNT_OF(COMPRESS_MODES), COMPRESS_MODES[int(COMPATIBLE(PRESET_COMPRESS_TEXTURES))]),
    choice_setting("render_texture", S(render_texture), "Terrain Rendering Method", RENDER_METHODS,
                   COUNT_OF(RENDER_METHODS), RENDER_METHODS[int(COMPATIBLE(PRESET_TERRAIN_METHOD))]),
    choice_setting("use_shader", S(use_shader), "Use Shader Programs", NO_YES, 2,
                   NO_YES[int(COMPATIBLE(PRESET_USE_SHADERS))]),
    slider_setting("roost_density", S(roost_density), "Roost Density", 0, 1000, 10,
                   COMPATIBLE(PRESET_ROOST_DENSITY)),
    slider_setting("reshade_delay", S(reshade_delay), "Reshade Delay", 0, 20, 1, COMPATIBLE(PRESET_RESHADE_DELAY)),
    choice_setting("lens_flare", S(lens_flare), "Enable Lens Flares", NO_YES, 2,
                   NO_YES[int(COMPATIBLE(PRESET_LENS_FLARES))]),
    choice_setting("reflections", S(reflections), "Enable Reflections", NO_YES, 2,
                   NO_YES[int(COMPATIBLE(PRESET_REFLECTIONS))]),
    choice_setting("rigid_camera", S(rigid_camera), "Rigid 3rd person camera", NO_YES, 2, "No"),
    slider_setting("model_detail", S(model_detail), "Model Geometric Detail", 0, 100, 1,
                   COMPATIBLE(PRESET_MODEL_DETAIL)),
    slider_setting("model_texture_detail", S(model_texture_detail), "Model Texture Detail", 0, 10, 1,
                   COMPATIBLE(PRESET_MODEL_TEXTURE_DETAIL)),
    slider_setting("fov", S(fov), "Field Of View", 10, 170, 1, 110),
    slider_setting("first_person_height", S(first_person_height), "1st Person Height", 0, 1, 0.03125, 0),
    slider_setting("first_person_angle", S(first_person_angle), "1st Person Angle", 0, 40, 1, 0),
    slider_setting("first_person_gimbal", S(first_person_gimbal), "1st Person Gimbal", 0, 100, 1, 0),
    slider_setting("third_person_height", S(third_person_height), "3rd Person Height", 0, 20, 1, 5),
    slider_setting("third_person_distance", S(third_person_distance), "3rd Person Distance", 5, 40, 1, 10),
    choice_setting("use_fbo", S(use_fbo), "Use Framebuffer Objects", NO_YES, 2, "Yes"),
};
#undef COMPATIBLE
#undef S
#undef A

// "slot00".."slot39" for "Gate 1".."Gate 40": the human starts at gate 20
// with robots at 18, 19 and 21 to 23 beside him.
static char        gate_keys[GATE_COUNT][8];
// Keys and labels are made at run time, so unlike the literals in the table above they need
// storage of their own. Being static, they outlive make_gate_rows, and a row may go on pointing at
// them.
static char        gate_labels[GATE_COUNT][16];
static setting_row gate_rows[GATE_COUNT];

static void make_gate_rows(void) {
    // Keys and array slots count from 0 but labels and gate numbers from 1: i = 19 makes "slot19",
    // labelled "Gate 20", stored in settings.gates[19].
    for (int i = 0; i < GATE_COUNT; ++i) {
        // Two digits keep the keys equally long. "slot39" takes 7 of the 8 bytes with its
        // terminator; snprintf would cut a longer key rather than overrun the buffer.
        snprintf(gate_keys[i], sizeof gate_keys[i], "slot%02d", i);
        snprintf(gate_labels[i], sizeof gate_labels[i], "Gate %d", i + 1);
        int gate = i + 1;
        // The tests use the gate number counted from 1, not the index. Gates 18, 19, 21, 22 and 23
        // get robots, which makes five opponents around the one human.
        const char* initial = gate == 20 ? "Human"
                              : (gate == 18 || gate == 19 || (gate >= 21 && gate <= 23)) ? "Robot"
                                                                                         : "Empty";
        gate_rows[i] = choice_setting(gate_keys[i], &settings.gates[i], gate_labels[i], GATE_OPTIONS,
                                      COUNT_OF(GATE_OPTIONS), initial);
    }
}

// Hands the rows of every settings group over once. Later calls return at the flag, so
// reset_settings can call it each time without registering a row twice. The flag is set before the
// work starts, so a nested call would return at once too.
void register_game_settings(void) {
    static bool registered;
    if (registered) return;
    registered = true;
    // Both fill steps must come before the registrations below: until then bike_names holds null
    // pointers and gate_rows holds zeroed rows.
    list_bike_choice_names(bike_names, BIKE_MODEL_COUNT);
    make_gate_rows();
    register_message_log_settings();
    register_demo_settings();
    register_render_settings();
    register_settings(SHELL_SETTINGS, COUNT_OF(SHELL_SETTINGS));
    register_settings(gate_rows, GATE_COUNT);
}

// Works in layers whose order matters. The rows are registered first so that there is something to
// reset; then come the values set by hand, such as skins, bindings and the server text; the
// stability table and the graphics preset come last, because they replace or build on what the
// earlier steps stored. Saved values have to be loaded after this call, or it would overwrite
// them.
void reset_settings(void) {
    register_game_settings();
    reset_every_setting();
    player_settings& s = settings;
    // The Track choice is left without options below, so at this point the starting track is known
    // only by this name.
    s.track_name = intern_string("rabbithill");
    memset(s.wanted_skins, 0, sizeof s.wanted_skins);
    // The Track choice and the skin choices take their options from the
    // track and skin lists once those are built; until then the tracks are
    // none and the skins only "default".
    s.track = setting_choice{"Track", nullptr, 0, 0};
    static const char* const SKIN_LABELS[SKIN_KIND_COUNT] = {"Riding Gear", "Helmet", "Bike Graphics",
                                                             "Wheel Graphics"};
    // Static because the choices in settings keep a pointer to this array after the function
    // returns. All skin kinds share it, with a count of 1 and index 0 selected.
    static const char* const DEFAULT_SKIN[] = {"default"};
    for (int k = 0; k < SKIN_KIND_COUNT; ++k) s.skins[k] = setting_choice{SKIN_LABELS[k], DEFAULT_SKIN, 1, 0};

    for (int i = 0; i < BINDING_COUNT; ++i) {
        control_binding& b = s.bindings[i];
        // Starting from a fresh binding clears whatever an earlier assignment of the control left
        // in the other fields; the lines below then set only the label, key and range.
        b = control_binding{};
        b.label = BINDING_DEFAULTS[i].label;
        b.key_name = intern_string(BINDING_DEFAULTS[i].key_name);
        b.range_minimum = 0.0f;
        b.range_maximum = 1.0f;
    }

    // Only the text is replaced; the field keeps the label and the 127-character limit from its
    // initializer. The history is emptied along with it, so remembered names must be read from the
    // configuration after a reset.
    set_server_field_text(DEFAULT_SERVER);
    clear_server_history();

    // The fifteen advanced stability sliders start from what the Stability
    // slider's own value gives, not from their single defaults: Stability
    // 100 asks for the lean steering, which settles a held steer at a steady
    // lean, where the plain torque of direct steering winds the bike over.
    derive_stability_settings((int)s.stability.value);
    // The renderer's copies of two of them start from the preset too.
    apply_graphics_preset(COMPATIBILITY_PRESET);
}

// Copies one way, from settings to options, and changes no setting, so it has to run again after a
// setting it reads has changed. A negative selected index means that no option is chosen; the
// choices that supply a number then fall back to a fixed index.
void derive_render_options(void) {
    const player_settings& s = settings;
    options.xres = s.xres;
    options.yres = s.yres;
    options.roost_frequency = (int)s.roost_density.value;
    // The slider counts detail upward while the option counts downward, hence the subtraction:
    // detail 10 gives 0, 7 gives 3 and 0 gives 10. The clamp holds the result within 0 to 10 even
    // for a value outside the slider's range. The next line does the same for the ground.
    options.texture_detail = (int)clamp_double(10.0 - s.model_texture_detail.value, 0, 10);
    options.first_window_level = (int)clamp_double(10.0 - s.ground_texture_detail.value, 0, 10);
    // Each step in the list doubles the size: index 0 gives 32, index 5 gives 1024. With nothing
    // selected, index 2 gives 128.
    options.ground_texture_size = 32 << (s.ground_texture_dim.selected < 0 ? 2 : s.ground_texture_dim.selected);
    if (s.ground_mipmaps.selected == 0) options.ground_mipmaps = 0;
    // With nothing selected this falls back to 1, "Yes".
    options.texture_compression = s.texture_compress.selected < 0 ? 1 : s.texture_compress.selected;
    // Comparing with 1 also turns an unselected choice into off.
    options.reflections = s.reflections.selected == 1;
    // The fallback, index 2, is "Hardware/Direct".
    options.terrain_render_method = s.render_texture.selected < 0 ? 2 : s.render_texture.selected;
    // A detail of 0 would make the error scale infinite: the finest
    // setting step stands in for it.
    double detail = s.ground_detail.value < 1.0 ? 1.0 : s.ground_detail.value;
    // The scale is inversely proportional to detail: 1 gives 0.125, 50 gives 0.0025 and 100 gives
    // 0.00125.
    options.lod_error_scale = (float)(0.125 / detail);
    double model = s.model_detail.value;
    // The bias fades out over a narrow band of the slider: 50 at a model detail of 10 or less, 25
    // at 20, and 0 from 30 upward.
    options.lod_bias = (float)(50.0 - 50.0 * clamp_double((model - 10.0) * 0.05, 0, 1));
    // Falls linearly from 2 at model detail 0 to 0 at detail 100, passing 1 at detail 50.
    double scale = clamp_double(100.0 - model, 0, 100) * 0.02;
    // Cubing steepens only the lower half of the slider: detail 25 gives 1.5, which becomes 3.375,
    // and detail 0 gives 2, which becomes 8. Since 1 cubed is 1, the curve has no jump at detail
    // 50.
    if (scale > 1.0) scale = scale * scale * scale;
    options.lod_scale = (float)scale;
}

// Turns the single Stability value into all the advanced sliders by interpolating along each table
// row. It overwrites them without looking at their present values, so advanced values set by hand
// have to be applied after it.
void derive_stability_settings(int stability) {
    // Maps 0 to 100 onto a position from 0 to 5 along the six columns, 20 points to a column: 50
    // becomes 2.5. The clamps below hold values outside that range to the first or last column.
    float c = (float)stability * 5.0f * 0.01f;
    if (c < 0.0f) c = 0.0f;
    if (c > 5.0f) c = 5.0f;
    int i = (int)c;
    // Stability 100 gives position 5, and the loop would then read r[6], past the end of the row.
    // Held at 4, the fraction becomes 1 and the formula yields the last column exactly.
    if (i > 4) i = 4;
    float f = c - (float)i;
    for (int row = 0; row < STABILITY_SETTING_COUNT; ++row) {
        const float* r = STABILITY_TABLE[row];
        // For roll damping at Stability 50, i is 2 and f is 0.5, so 60 + (70 - 60) * 0.5 = 65. The
        // result isn't rounded to the slider's step: at 81 the restricted lock angle becomes about
        // 2.425, although its slider moves by 0.125.
        settings.advanced[row].value = r[i] + (r[i + 1] - r[i]) * f;
    }
}
