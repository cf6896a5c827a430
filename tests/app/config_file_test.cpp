/*
 * Checks how the settings travel between the globals and the text files in the home folder. The
 * fixture points the program at a test folder; written() saves the current state and returns the
 * text, and read_text() stores a text and loads it over the current state. On that rest a full
 * round trip, the exact built-in text, tables of odd input lines, and setup files that hold part
 * of the settings. Other tests call the key binding parser and the two derivations directly.
 * Loading changes just the keys it finds, so tests reset the settings wherever they need built-in
 * values.
 */
#include "app/config_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <string.h>
#include <string>

#include "app/console.h"
#include "app/server_history.h"
#include "app/settings.h"
#include "core/intern.h"
#include "core/message_log.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "race/demo_playback.h"
#include "render/billboards.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/scene.h"
#include "tests/support/data_fixtures.h"
#include "tests/support/test_support.h"

namespace {

// Fixture that gives each test its own data folders and built-in settings, and puts the settings
// back afterwards because they are globals shared with other tests.
class config : public ::testing::Test {
protected:
    test_data_folders folders;
    void SetUp() override {
        // The folder has to start without a config file: the test of setup names takes an empty
        // one as proof that nothing was written there.
        folders = use_test_data_folders(make_test_folder("config"));
        reset_settings();
    }
    void TearDown() override { reset_settings(); }
    // Replaces the config file on each call, so comparing two calls compares the whole saved state
    // at two moments. folders.home is joined directly to the file name and so must end in a
    // separator.
    std::string written() {
        write_config();
        return read_whole_file(folders.home + "config");
    }
    // Loads on top of whatever is set now; a key absent from the text keeps its present value.
    // Callers that need built-in values reset first.
    void read_text(const std::string& text) {
        write_whole_file(folders.home + "config", text);
        read_config();
    }
};

TEST_F(config, a_missing_file_leaves_the_built_in_values) {
    std::string before = written();
    // written() has just created the file, so it must go before the read can meet a missing one.
    remove((folders.home + "config").c_str());
    read_config();
    EXPECT_EQ(written(), before);
}

// Every kind of value, changed away from its built-in value, comes back
// the same after a write and a read into fresh settings.
TEST_F(config, written_settings_read_back_the_same) {
    settings.xres = 1024;
    options.draw_speed = 1;
    settings.spy = 1;
    settings.track_name = intern_string("Dusty Hollow");
    settings.record_demo.selected = 1;
    settings.laps.value = 12;
    // File keys count gates from 0, so this one is saved as slot39.
    settings.gates[39].selected = 4;
    settings.bike.selected = 3;
    // The equals sign inside the name makes sure that a line is split at its first one only.
    set_text_field(&settings.name, "Ann = Rider");
    strcpy(settings.wanted_skins[WHEEL_SKIN], "blue");
    // Set without deriving, so the advanced settings keep values that don't belong to stability
    // 40. On reading, the stability line derives them all anew, and their own lines, which come
    // later in the file, must then restore them. That is how the 33.5 below survives.
    settings.stability.value = 40;
    settings.advanced[RESTRICTED_LOCK].value = 33.5;   // edited after the derivation
    settings.rider_mass_distribution.value = 0.41;
    settings.front_sprocket.value = -2;
    set_server_field_text("race.example:4000");
    // Newest first: after "two", the name "one" stands at index 1, and the numbered history lines
    // have to keep that order.
    remember_server_name("one");
    remember_server_name("two");
    settings.fov.value = 75.25;
    message_lines = 12;
    map_scale = 2.5f;
    parse_key_binding(&settings.bindings[THROTTLE_CONTROL], "(-0.5,0.75)joystick 1 axis 2");
    settings.bindings[SCREENSHOT_CONTROL].key_name = nullptr;   // an unbound control
    std::string first = written();

    // Without fresh settings, a value that the file failed to carry would still be in memory and
    // the comparison would pass for nothing.
    reset_settings();
    read_config();
    // The unbound control wrote no line, so it comes back with its default.
    EXPECT_EQ(first.find("screenshot_key"), std::string::npos);
    EXPECT_STREQ(settings.bindings[SCREENSHOT_CONTROL].key_name, "s");
    // Comparing whole texts covers the settings that aren't checked singly below. The extra line
    // can simply be appended because the screenshot key is the last one written.
    EXPECT_EQ(written(), first + "screenshot_key=(k)s\n");
    EXPECT_EQ(settings.xres, 1024);
    EXPECT_STREQ(settings.track_name, "Dusty Hollow");
    EXPECT_STREQ(settings.name.text, "Ann = Rider");
    EXPECT_STREQ(settings.wanted_skins[WHEEL_SKIN], "blue");
    EXPECT_DOUBLE_EQ(settings.advanced[RESTRICTED_LOCK].value, 33.5);
    EXPECT_STREQ(server_history.entries[1], "one");
    EXPECT_EQ(message_lines, 12);
    const control_binding& t = settings.bindings[THROTTLE_CONTROL];
    EXPECT_STREQ(t.axis_name, "joystick 1 axis 2");
    EXPECT_EQ(t.key_name, nullptr);
    EXPECT_FLOAT_EQ(t.range_minimum, -0.5f);
    EXPECT_FLOAT_EQ(t.range_maximum, 0.75f);
}

// Pins every line, its number format and its order. The order carries meaning: stability must
// stand before the advanced values it derives, or loading a file would overwrite those saved by
// hand.
TEST_F(config, the_built_in_file_text) {
    std::string gates;
    for (int i = 0; i < GATE_COUNT; ++i) {
        // Gate numbers count from 1 and slots from 0, so the human at gate 20 is slot19. The five
        // robots at gates 18, 19, 21, 22 and 23 are slots 17, 18, 20, 21 and 22.
        int gate = i + 1;
        const char* v = gate == 20 ? "Human" : (gate == 18 || gate == 19 || (gate >= 21 && gate <= 23)) ? "Robot" : "Empty";
        // Slots below 10 get a leading zero, so gate 8 is written as slot07.
        gates += (i < 10 ? "slot0" : "slot") + std::to_string(i) + "=" + v + "\n";
    }
    std::string history;
    for (int i = 0; i < SERVER_HISTORY_SIZE; ++i)
        history += (i < 10 ? "server_name_hist0" : "server_name_hist") + std::to_string(i) + "=\n";
    // The server name is taken from the live field instead of being spelled out, so this text
    // doesn't fix what its default is.
    std::string expected =
        "xres=640\nyres=480\ndraw_fps=0\ndraw_time=0\ndraw_ping=1\ndraw_speed=0\nspy=0\ntrack=rabbithill\n"
        "record=No\nskill=Novice\nminutes=0.000000\nlaps=5.000000\n" + gates +
        "ghost_fade_distance=10.000000\ntime_trial_abort=Yes\n"
        "bike=yz250f(2017)\nname=Joe Motocross\nnumber=999\n"
        "rider_texture=\nhead_texture=\nbike_texture=\nwheel_texture=\n"
        // The stability sliders as Stability 100 derives them.
        "stability=100.000000\nleveling=20.000000\nroll_damping=80.000000\nroll_limit_angle=45.000000\n"
        "roll_limit_factor=32.000000\nsteering_damping=60.000000\nsteering_strength=75.000000\n"
        "max_steering_force=400.000000\ndirect_steering=0.125000\nslow_damping_speed=40.000000\n"
        "slow_damping_factor=2.000000\nland_damping_falloff=0.250000\nland_damping_factor=2.000000\n"
        "full_lock_speed=10.000000\nrestricted_lock_speed=50.000000\nrestricted_lock=1.000000\n"
        "arcade=Yes\nfront_brake=Antilock\nrear_brake=Normal\nstop_wheelies=Yes\nauto_shift=Yes\n"
        "auto_dab=Yes\nauto_align=Yes\nsticky_dab=No\nreverse_steering=Yes\nlean_indicator=Yes\n"
        "auto_clutch_rpms=5000.000000\nbrake_torque=500.000000\nrear_brake_torque=250.000000\n"
        "max_dab_speed=60.000000\nfront_sprocket_adjustment=0.000000\nrear_sprocket_adjustment=0.000000\n"
        "fork_compression_adjustment=50.000000\nfork_slow_compression_adjustment=50.000000\n"
        "fork_rebound_adjustment=50.000000\nfork_slow_rebound_adjustment=50.000000\n"
        "fork_spring_rate_adjustment=50.000000\nfork_preload_adjustment=50.000000\n"
        "fork_oil_level_adjustment=50.000000\nshock_compression_adjustment=75.000000\n"
        "shock_slow_compression_adjustment=50.000000\nshock_rebound_adjustment=75.000000\n"
        "shock_slow_rebound_adjustment=50.000000\nshock_spring_rate_adjustment=50.000000\n"
        "shock_preload_adjustment=50.000000\nrider_yspring=50.000000\nrider_ydamping=50.000000\n"
        "rider_zspring=50.000000\nrider_zdamping=50.000000\nrider_mass_distribution=0.330000\n"
        "video_mode=Default Fullscreen\nserver_name=" + std::string(server_field_text) + "\n" + history +
        "ground_detail=70.000000\nground_texture_detail=9.000000\nground_texture_dim=64x64\n"
        "ground_mipmaps=Yes\ntexture_compress=No\nrender_texture=Software\nuse_shader=Yes\n"
        "roost_density=1000.000000\nreshade_delay=8.000000\nlens_flare=Yes\nreflections=Yes\n"
        "hide_rider=No\nrigid_camera=No\nmodel_detail=50.000000\nmodel_texture_detail=9.000000\n"
        "fov=110.000000\nfirst_person_height=0.000000\nfirst_person_angle=0.000000\n"
        "first_person_gimbal=0.000000\nthird_person_height=5.000000\nthird_person_distance=10.000000\n"
        "volume=10.000000\ncomp_volume=8.000000\nplayback_mode=Playback Only\n"
        "billboard_optimize_lookahead=8\nmessage_lines=5\ndemo_backups=0\nmap_scale=1.000000\n"
        "throttle_key=(k)x\nfront_brake_key=(k)c\nrear_brake_key=(k)v\nleft_key=(k)left\nright_key=(k)right\n"
        "clutch_key=(k)z\nupshift_key=(k)up\ndownshift_key=(k)down\ndab_key=(k)right ctrl\nback_up_key=(k)b\n"
        "lean_forward_key=(k)n\nlean_backward_key=(k)m\npause_key=(k)pause\nstep_key=(k).\n"
        "rewind_key=(k)\\\nskip_key=(k)/\nprev_key=(k)[\nnext_key=(k)]\nconsole_key=(k)t\nscreenshot_key=(k)s\n";
    EXPECT_EQ(written(), expected);
}

struct line_case {
    const char*                label;
    std::string                text;
    // Called after the text is loaded. It captures nothing and looks at the globals at that
    // moment.
    std::function<bool(void)> holds;
};

// Each row is the text of a whole file, loaded into built-in settings. The rows cover what a
// hand-edited or older file may hold: values out of range, wrong keys, other line endings and
// lines that are too long.
TEST_F(config, lines_from_outside) {
    // A reader that takes CONFIG_LINE_SIZE - 1 characters at a time gets the run of a's first and
    // then a piece that looks like a proper xres line. Dropping just the first piece would set
    // xres to 9; the row that uses this text expects 640.
    const std::string long_tail = std::string(CONFIG_LINE_SIZE - 1, 'a') + "xres=9\n";   // the tail fills a read of its own
    // Numbers out of range are moved to the nearest limit, as 500 to 170 for fov, while text that
    // isn't a finite number leaves the built-in value. Texts that are too long differ by key: a
    // history entry of 127 characters is dropped whole, the server field is cut to 127, and the
    // rider number to three. An older bike name gets its own bike, not the fallback for unknown
    // ones. The last row has no newline, so skipping a long line must also stop at the end of the
    // file.
    const line_case CASES[] = {
        {"fov above the maximum", "fov=500\n", [] { return settings.fov.value == 170; }},
        {"fov not a number", "fov=wide\n", [] { return settings.fov.value == 110; }},
        {"fov not finite", "fov=nan\nfov=inf\n", [] { return settings.fov.value == 110; }},
        {"space before the equals sign", "xres =800\n", [] { return settings.xres == 640; }},
        {"choice in the wrong case", "record=yes\n", [] { return settings.record_demo.selected == 0; }},
        {"map scale below", "map_scale=0\n", [] { return map_scale == 0.125f; }},
        {"map scale above", "map_scale=20\n", [] { return map_scale == 8.0f; }},
        {"map scale not a number", "map_scale=nan\n", [] { return map_scale == 1.0f; }},
        {"older bike name", "bike=yz250f\n", [] { return strcmp(get_choice_text(&settings.bike), "yz250f(2008)") == 0; }},
        {"unknown bike", "bike=moped\n", [] { return strcmp(get_choice_text(&settings.bike), "yz250f(2017)") == 0; }},
        {"stability 0", "stability=0\n",
         [] {
             // The file names stability alone, so reading that line must itself fill in the
             // advanced values. The derivation uses the whole part of the number: roll damping is
             // 65 at 50 and rises by 0.5 a step, so 59.9 counts as 59 and gives 65 + 9 * 0.5 =
             // 69.5, though the stability setting keeps its fraction.
             return settings.advanced[ROLL_LIMIT_ANGLE].value == 90 && settings.advanced[DIRECT_STEERING].value == 1 &&
                    settings.advanced[RESTRICTED_LOCK].value == 45;
         }},
        {"stability 50", "stability=50\n",
         [] { return settings.advanced[ROLL_DAMPING].value == 65 && settings.advanced[RESTRICTED_LOCK].value == 7.5; }},
        {"stability truncated", "stability=59.9\n",
         [] { return settings.stability.value > 59.8 && settings.advanced[ROLL_DAMPING].value == 69.5; }},
        {"an advanced value after stability stays", "stability=0\nroll_limit_angle=30\n",
         [] { return settings.advanced[ROLL_LIMIT_ANGLE].value == 30; }},
        {"history entry of 127 characters", "server_name_hist03=" + std::string(127, 'h') + "\n",
         [] { return server_history.entries[3][0] == '\0'; }},
        {"history entry of 126 characters", "server_name_hist03=" + std::string(126, 'h') + "\n",
         [] { return strlen(server_history.entries[3]) == 126; }},
        {"server field cut", "server_name=" + std::string(200, 's') + "\n",
         [] { return strlen(server_field_text) == 127; }},
        {"number cut to three", "number=12345\n", [] { return strcmp(settings.number.text, "123") == 0; }},
        {"line without equals", "xres\nyres=600\n", [] { return settings.xres == 640 && settings.yres == 600; }},
        {"carriage return", "xres=800\r\nname=Kim\r\n",
         [] { return settings.xres == 800 && strcmp(settings.name.text, "Kim") == 0; }},
        {"value holding equals", "name=a=b\n", [] { return strcmp(settings.name.text, "a=b") == 0; }},
        {"integer not a number", "xres=wide\n", [] { return settings.xres == 640; }},
        {"unknown and read-only keys", "colour=red\nground_texture_distance=9\n\nxres=700",
         [] { return settings.xres == 700; }},
        {"frame buffers off", "use_fbo=No\n", [] { return settings.render_texture.selected == 1; }},
        {"frame buffers on", "render_texture=Software\nuse_fbo=Yes\n",
         [] { return settings.render_texture.selected == 2; }},
        {"gate by number", "slot00=Robot\nslot39=Human\nslot40=Robot\n",
         [] { return settings.gates[0].selected == 2 && settings.gates[39].selected == 1; }},
        {"over-long line skipped whole", long_tail + "yres=300\n",
         [] { return settings.xres == 640 && settings.yres == 300; }},
        {"over-long last line", "yres=300\n" + std::string(2000, 'b'), [] { return settings.yres == 300; }},
    };
    for (const line_case& c : CASES) {
        SCOPED_TRACE(c.label);
        // Keys that a row doesn't mention would otherwise keep the values of the row before, and
        // the checks for an unchanged 640 or 110 would mean nothing.
        reset_settings();
        read_text(c.text);
        EXPECT_TRUE(c.holds());
    }
}

TEST_F(config, an_over_long_line_is_logged) {
    // Beside the home folder, not in it, so the log doesn't mix with the files under test.
    std::string log = folders.home + "../log.txt";
    send_log_to(log);
    // The line has an equals sign and a value, so its length is the reason for skipping it.
    read_text(std::string(1500, 'q') + "=1\n");
    EXPECT_NE(read_whole_file(log).find("line too long, skipped"), std::string::npos);
}

// One text for parse_key_binding and the whole binding expected afterwards. Every row starts from
// the same old binding, so the last fields also show whether that one was kept.
struct binding_case {
    const char* text;
    int         taken;      // 0: the text names nothing and the old binding stays
    const char* key_name;   // none: no key
    const char* axis_name;  // none: no axis
    float       minimum, maximum;
};

// A key takes the range 0 to 1 and clears the axis; an axis takes the range in brackets and clears
// the key. Brackets that hold neither k nor two numbers are no prefix at all, so "(0.1)x" as a
// whole becomes the key name. A prefix with no name after it is refused.
TEST(key_binding, text_forms) {
    const binding_case CASES[] = {
        {"(0.1,0.9)mouse x", 1, nullptr, "mouse x", 0.1f, 0.9f},
        {"  (k)x", 1, "x", nullptr, 0, 1},
        {"x", 1, "x", nullptr, 0, 1},
        {"(0.1)x", 1, "(0.1)x", nullptr, 0, 1},
        {"(k)right ctrl", 1, "right ctrl", nullptr, 0, 1},
        // A binding is only replaced by a whole new one.
        {"(k)", 0, "old", "old axis", 5, 1},
        {"(0.2,0.4)", 0, "old", "old axis", 5, 1},
        {"", 0, "old", "old axis", 5, 1},
    };
    for (const binding_case& c : CASES) {
        SCOPED_TRACE(c.text);
        control_binding b = {};
        b.key_name = intern_string("old");
        b.axis_name = intern_string("old axis");
        // A minimum of 5 matches no range in the accepted rows, so it can be there afterwards only
        // if the old binding was left alone.
        b.range_minimum = 5;
        b.range_maximum = 1;
        EXPECT_EQ(parse_key_binding(&b, c.text), c.taken);
        if (c.key_name) EXPECT_STREQ(b.key_name, c.key_name);
        else EXPECT_EQ(b.key_name, nullptr);
        if (c.axis_name) EXPECT_STREQ(b.axis_name, c.axis_name);
        else EXPECT_EQ(b.axis_name, nullptr);
        EXPECT_FLOAT_EQ(b.range_minimum, c.minimum);
        EXPECT_FLOAT_EQ(b.range_maximum, c.maximum);
    }
}

// Calls the derivation directly, without a file. Stability outside 0 to 100 isn't an error but
// uses the nearest end of the table.
TEST(stability, table_ends_and_limits) {
    reset_settings();
    derive_stability_settings(100);
    EXPECT_DOUBLE_EQ(settings.advanced[DIRECT_STEERING].value, 0.125);
    EXPECT_DOUBLE_EQ(settings.advanced[RESTRICTED_LOCK].value, 1);
    EXPECT_DOUBLE_EQ(settings.advanced[MAX_STEERING_FORCE].value, 400);
    derive_stability_settings(250);   // beyond the table: its last column
    EXPECT_DOUBLE_EQ(settings.advanced[STEERING_DAMPING].value, 60);
    // Below the table its first column counts: roll damping is 40 here, against 80 at stability
    // 100.
    derive_stability_settings(-10);
    EXPECT_DOUBLE_EQ(settings.advanced[ROLL_DAMPING].value, 40);
    derive_stability_settings(10);
    EXPECT_DOUBLE_EQ(settings.advanced[LAND_DAMPING_FALLOFF].value, 0.0625);
    // There is no fixture here to put the shared settings back.
    reset_settings();
}

// Sets the sliders, derives, and checks the options that rendering uses. Choices and sliders are
// turned into other units here, so the numbers on the two sides often differ.
TEST(render_options, follow_the_graphics_settings) {
    reset_settings();
    settings.xres = 800;
    // The fraction is dropped, not rounded: 333.9 becomes 333.
    settings.roost_density.value = 333.9;
    settings.model_texture_detail.value = 7;
    settings.ground_texture_detail.value = 10;
    settings.ground_texture_dim.selected = 5;
    settings.texture_compress.selected = 2;
    settings.reflections.selected = 0;
    settings.ground_detail.value = 25;
    settings.model_detail.value = 20;
    // Starts opposite to the setting, so that the 0 checked below must come from the derivation.
    options.ground_mipmaps = 1;
    settings.ground_mipmaps.selected = 0;
    derive_render_options();
    EXPECT_EQ(options.xres, 800);
    EXPECT_EQ(options.roost_frequency, 333);
    // The texture sliders run against the levels, as 10 minus the slider: 7 gives level 3, and the
    // ground's 10 gives level 0.
    EXPECT_EQ(options.texture_detail, 3);
    EXPECT_EQ(options.first_window_level, 0);
    EXPECT_EQ(options.ground_texture_size, 1024);
    EXPECT_EQ(options.texture_compression, 2);
    EXPECT_EQ(options.reflections, 0);
    EXPECT_EQ(options.ground_mipmaps, 0);
    // The expected value is 0.125 / 25 = 0.005. A slider of 0 gives 0.125 further down, the same
    // as a slider of 1 would by this sum.
    EXPECT_FLOAT_EQ(options.lod_error_scale, 0.005f);
    EXPECT_FLOAT_EQ(options.lod_bias, 25.0f);          // 50 - 50 * 0.5
    // Both expected scales fit (100 - detail) / 50: a detail of 20 gives 80 / 50 = 1.6, which is
    // cubed, while 75 gives 25 / 50 = 0.5, which is used as it is.
    EXPECT_FLOAT_EQ(options.lod_scale, 1.6f * 1.6f * 1.6f);
    settings.model_detail.value = 75;
    settings.ground_detail.value = 0;                  // no division by zero
    derive_render_options();
    EXPECT_FLOAT_EQ(options.lod_scale, 0.5f);
    EXPECT_FLOAT_EQ(options.lod_bias, 0.0f);
    EXPECT_FLOAT_EQ(options.lod_error_scale, 0.125f);
    // The derivation wrote into options as well as reading settings, so both have to be put back.
    reset_start_options();
    reset_settings();
}

// A setup holds the bike, the rider and their adjustments, but not display settings such as xres.
// The spaces around the name are trimmed on writing, which is why the plain name finds the file
// again.
TEST_F(config, setup_files_carry_the_profile_only) {
    set_text_field(&settings.name, "Setup Sam");
    settings.shock_preload.value = 12;
    settings.xres = 999;
    ASSERT_EQ(write_setup_file("  sand track  "), 1);
    std::string text = read_whole_file(folders.home + "setups/sand track");
    // Searching backwards from position 0 can match only at the very start, so this checks how the
    // text begins.
    EXPECT_EQ(text.rfind("bike=yz250f(2017)\nname=Setup Sam\n", 0), 0u);
    EXPECT_EQ(text.find("xres"), std::string::npos);

    // Clears the values still in memory, so that what is checked next must come from the file.
    reset_settings();
    ASSERT_EQ(read_setup_file("sand track"), 1);
    EXPECT_STREQ(settings.name.text, "Setup Sam");
    EXPECT_DOUBLE_EQ(settings.shock_preload.value, 12);
    EXPECT_EQ(read_setup_file("nothing here"), 0);
}

// Setup names are typed text used as part of a path. Names that climb out with "..", hold a
// backslash or are blank must be refused on writing and reading alike.
TEST_F(config, setup_names_stay_in_the_setups_folder) {
    for (const char* name : {"../config", "a/../../x", "a\\b", "   ", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(write_setup_file(name), 0);
        EXPECT_EQ(read_setup_file(name), 0);
    }
    // Seen from the setups folder, "../config" is this file, so it being empty shows that the
    // refused write left no trace.
    EXPECT_TRUE(read_whole_file(folders.home + "config").empty());
    // A leading slash still lands inside the setups folder.
    ASSERT_EQ(write_setup_file("/inside"), 1);
    EXPECT_FALSE(read_whole_file(folders.home + "setups/inside").empty());
}

// Each setting reaches the very value that its reader uses: a line of the
// file lands where the HUD, the scene, the sound, the billboards, the demo
// recorder, the message log and the render options look, and what the
// console sets is what the file then holds.
TEST_F(config, every_setting_reaches_the_value_its_reader_uses) {
    const line_case FILE_CASES[] = {
        {"the HUD's map", "map_scale=2\n", [] { return map_scale == 2.0f; }},
        {"the scene's ghosts", "ghost_fade_distance=25\n", [] { return ghost_fade_distance.value == 25; }},
        {"the first-person rider", "hide_rider=Yes\n", [] { return hide_first_person_rider.selected == 1; }},
        {"the engine volume", "volume=3\n", [] { return volume.value == 3; }},
        {"the competitors' volume", "comp_volume=4\n", [] { return comp_volume.value == 4; }},
        {"the billboard batching", "billboard_optimize_lookahead=3\n", [] { return billboard_lookahead == 3; }},
        {"the demo backups", "demo_backups=7\n", [] { return demo_backups == 7; }},
        {"too many demo backups", "demo_backups=700\n", [] { return demo_backups == MAX_DEMO_BACKUPS; }},
        {"the message lines", "message_lines=9\n", [] { return message_lines == 9; }},
        {"the ping overlay", "draw_ping=0\n", [] { return options.draw_ping == 0; }},
        {"the model textures, derived", "model_texture_detail=7\n",
         [] {
             // Loading fills only the settings; the render options follow when they are derived.
             // Without this call the check would see the old level instead of 10 - 7 = 3.
             derive_render_options();
             return options.texture_detail == 3;
         }},
        {"the roost, derived", "roost_density=500\n",
         [] {
             derive_render_options();
             return options.roost_frequency == 500;
         }},
    };
    for (const line_case& c : FILE_CASES) {
        SCOPED_TRACE(c.label);
        reset_settings();
        read_text(c.text);
        EXPECT_TRUE(c.holds());
    }

    struct console_case {
        const char* line;
        const char* written;   // the line the file then holds
    };
    // Each value differs from the built-in one (1, 0 and 5), so finding the line proves that the
    // console command changed the very variable that write_config saves.
    const console_case CONSOLE_CASES[] = {
        {"/mapscale 3", "map_scale=3.000000\n"},
        {"/demobackups 6", "demo_backups=6\n"},
        {"/messagelines 11", "message_lines=11\n"},
    };
    for (const console_case& c : CONSOLE_CASES) {
        SCOPED_TRACE(c.line);
        reset_settings();
        run_console_line(c.line);
        EXPECT_NE(written().find(c.written), std::string::npos);
    }
}

}  // namespace
