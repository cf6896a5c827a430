// The start-up's hook wiring: a hook left at its default does nothing, so a
// forgotten one would quietly lose the loading screen, the engine sounds, a
// connected client's ruts or the editor. Each must end at the layer above.
#include "app/bike_setup.h"
#include "app/menus.h"
#include "app/settings.h"
#include "app/shell.h"
#include "core/loading_screen.h"
#include "editor/editor.h"
#include "net/connection.h"
#include "net/erode_messages.h"
#include "race/demo_playback.h"
#include "race/line_ahead.h"
#include "race/race_hooks.h"
#include "render/script_sounds.h"
#include "sim/sim_hooks.h"
#include "track/track_hooks.h"

#include <gtest/gtest.h>

namespace {

// The hooks have many different signatures; turned into plain addresses they fit one table and can
// be compared with each other. The result is only compared, never called through.
template <typename F> const void* address_of(F* function) { return reinterpret_cast<const void*>(function); }

// Works by address alone: no hook is called here, so a row proves where a hook leads and not what
// the function behind it does.
TEST(game_hooks, start_up_points_every_hook_at_the_layer_above) {
    // Freshly built tables hold the defaults their types give. They are not copied from the global
    // tables, which an earlier test in the same process may have left with hooks installed.
    const loading_hook_table loading_defaults{};
    const track_hook_table   track_defaults{};
    const sim_hook_table     sim_defaults{};
    const race_hook_table    race_defaults{};
    const net_hook_table     net_defaults{};
    install_game_hooks();
    // One row per hook: its address after the install, its address in a fresh table, and the
    // function it should lead to where this test can name it.
    struct hook_case {
        const char* name;
        const void* hook;
        const void* before;
        const void* expect;   // none: the layer's own answer, anything but the default
    };
    // The addresses are read while this array is being built, so it has to come after
    // install_game_hooks(); built earlier, it would hold whatever the tables had before. The loop
    // below sees only what is listed, so a newly added hook needs a row of its own here.
    const hook_case CASES[] = {
        {"status frame", address_of(loading_hooks.show_status_frame), address_of(loading_defaults.show_status_frame), nullptr},
        {"busy frame", address_of(loading_hooks.show_busy_frame), address_of(loading_defaults.show_busy_frame), nullptr},
        {"editor start", address_of(track_hooks.start_editor), address_of(track_defaults.start_editor), address_of(start_editor)},
        {"editor stop", address_of(track_hooks.stop_editor), address_of(track_defaults.stop_editor), address_of(stop_editor)},
        {"line ahead", address_of(sim_hooks.find_line_point_ahead), address_of(sim_defaults.find_line_point_ahead),
         address_of(find_line_point_ahead)},
        {"state form", address_of(sim_hooks.get_playback_state_version),
         address_of(sim_defaults.get_playback_state_version), address_of(get_playback_state_version)},
        {"erode packets", address_of(sim_hooks.send_erode_packet), address_of(sim_defaults.send_erode_packet),
         address_of(send_erode_packet)},
        {"engine sound", address_of(race_hooks.load_engine_sound), address_of(race_defaults.load_engine_sound), nullptr},
        {"engine sound freed", address_of(race_hooks.free_engine_sound), address_of(race_defaults.free_engine_sound), nullptr},
        {"engine heard", address_of(race_hooks.set_engine_audible), address_of(race_defaults.set_engine_audible), nullptr},
        {"script sound", address_of(race_hooks.add_script_sound), address_of(race_defaults.add_script_sound),
         address_of(add_script_sound)},
        {"script start", address_of(race_hooks.start_script_sound), address_of(race_defaults.start_script_sound),
         address_of(start_script_sound)},
        {"script stop", address_of(race_hooks.stop_script_sound), address_of(race_defaults.stop_script_sound),
         address_of(stop_script_sound)},
        {"script loop", address_of(race_hooks.set_script_sound_loop), address_of(race_defaults.set_script_sound_loop),
         address_of(set_script_sound_loop)},
        {"script frequency", address_of(race_hooks.set_script_sound_freq), address_of(race_defaults.set_script_sound_freq),
         address_of(set_script_sound_freq)},
        {"script volume", address_of(race_hooks.set_script_sound_vol), address_of(race_defaults.set_script_sound_vol),
         address_of(set_script_sound_vol)},
        {"script position", address_of(race_hooks.set_script_sound_pos), address_of(race_defaults.set_script_sound_pos),
         address_of(set_script_sound_pos)},
        {"script velocity", address_of(race_hooks.set_script_sound_vel), address_of(race_defaults.set_script_sound_vel),
         address_of(set_script_sound_vel)},
        {"script sounds freed", address_of(race_hooks.free_script_sounds), address_of(race_defaults.free_script_sounds),
         address_of(free_script_sounds)},
        {"bike setup", address_of(race_hooks.apply_bike_setup), address_of(race_defaults.apply_bike_setup),
         address_of(apply_bike_setup)},
        {"setup snapshot", address_of(race_hooks.take_setup_snapshot), address_of(race_defaults.take_setup_snapshot),
         address_of(take_setup_snapshot)},
        {"rider text", address_of(net_hooks.format_client_info), address_of(net_defaults.format_client_info),
         address_of(format_client_info)},
        {"rider text wait", address_of(net_hooks.may_send_rider_info), address_of(net_defaults.may_send_rider_info), nullptr},
        {"arcade setting", address_of(net_hooks.is_arcade_physics_on), address_of(net_defaults.is_arcade_physics_on), nullptr},
        {"demo setting", address_of(net_hooks.is_demo_recording_on), address_of(net_defaults.is_demo_recording_on), nullptr},
    };
    for (const hook_case& c : CASES) {
        SCOPED_TRACE(c.name);
        // Fails for a hook the start-up forgot, which still has its default address.
        EXPECT_NE(c.hook, c.before);
        // The check above cannot tell two installed hooks apart: with script start and script stop
        // swapped, both would differ from their defaults and only this comparison would fail. Rows
        // with a null expect get the first check alone.
        if (c.expect) {
            EXPECT_EQ(c.hook, c.expect);
        }
    }
    // The tables are globals shared by every test in the process, so the defaults go back in. The
    // checks above are EXPECT and not ASSERT, so a failed row does not skip this.
    loading_hooks = loading_defaults;
    track_hooks = track_defaults;
    sim_hooks = sim_defaults;
    race_hooks = race_defaults;
    net_hooks = net_defaults;
}

// A changed rider goes to the server only once the player has left the
// pages that edit him; the server's "no_arcade" and a race it starts follow
// the player's own settings.
TEST(game_hooks, the_client_asks_the_menus_and_the_settings) {
    // Installed again here, since the test above puts the defaults back and either test may be run
    // alone.
    install_game_hooks();
    // With no menu or the main menu showing, the rider text may go out; on the setup page or in a
    // list popup it has to wait.
    const struct {
        int page;
        int may_send;
    } PAGES[] = {{NO_MENU, 1}, {MAIN_MENU, 1}, {BIKE_SETUP_MENU, 0}, {LIST_POPUP_MENU, 0}};
    for (const auto& p : PAGES) {
        SCOPED_TRACE(p.page);
        menu_screen = p.page;
        EXPECT_EQ(net_hooks.may_send_rider_info(), p.may_send);
    }
    // The loop ends on the list popup, and menu_screen is global, so it is cleared before going
    // on.
    menu_screen = NO_MENU;
    // Both values are tried because a hook that gave a constant answer would pass one round and
    // fail the other. The settings change after the install, so the hooks must read them when
    // called and not keep a copy from start-up.
    for (int on : {0, 1}) {
        SCOPED_TRACE(on);
        settings.arcade.selected = on;
        settings.record_demo.selected = on;
        EXPECT_EQ(net_hooks.is_arcade_physics_on(), on);
        EXPECT_EQ(net_hooks.is_demo_recording_on(), on);
    }
    // Undoes both selections made in the loop, then gives net_hooks a fresh table with the same
    // defaults as net_defaults in the test above.
    reset_settings();
    net_hooks = net_hook_table();
}

}   // namespace
