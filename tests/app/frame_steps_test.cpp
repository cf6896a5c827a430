// The frame loop's steps after a frame's tics and around its drawing, run
// as the loop runs them: the terrain update with the Reshade Delay as the
// settings rows leave it, the --warp restart on the sample race started from
// the New Race page, the setup snapshot of a race reset, and the settings
// the renderer reads as the Advanced Graphics page changes them.
#include "app/bike_setup.h"
#include "app/menus.h"
#include "app/menus_local.h"
#include "app/settings.h"
#include "app/shell.h"
#include "core/file_index.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/setting_rows.h"
#include "core/start_options.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "render/lens_flares.h"
#include "render/statues.h"
#include "sim/running_order.h"
#include "sim/rider_slot.h"
#include "tests/support/gl_test_window.h"
#include "tests/support/message_capture.h"
#include "tests/support/sample_race.h"
#include "tests/support/terrain_draw_fixture.h"
#include "tests/support/terrain_fixture.h"
#include "tests/support/test_support.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"
#include "track/track.h"
#include "track/track_list.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

namespace {

const int PAGED_GRID_DEPTH = 8;   // 513 vertices a side: two low-detail pages each way
const int PAGE_TEXTURE_SIZE = 64;

void set_row(const char* key, const char* text) {
    const setting_row* row = find_setting(key);
    ASSERT_NE(row, nullptr) << key;
    ASSERT_TRUE(read_setting_text(row, text)) << key << "=" << text;
}

// Frames from one page refresh to the next, every page marked changed first.
int count_frames_between_refreshes() {
    terrain* t = terrain_ptr;
    const int last = t->grid_size - 1;
    mark_terrain_dirty(t, 0, 0, last, last);
    int pending = count_dirty_terrain_pages(t), frames = 0, refreshes = 0;
    for (int frame = 0; frame < 100 && refreshes < 2; frame++) {
        update_frame_terrain();
        frames++;
        const int now = count_dirty_terrain_pages(t);
        if (now < pending) {
            if (++refreshes == 1) frames = 0;
            pending = now;
        }
    }
    return refreshes == 2 ? frames : -1;
}

// Setup-change notices in the message ring, whatever they name.
int count_setup_notices() {
    int count = 0;
    for (int i = 0; i < MESSAGE_RING_LINES; i++)
        count += strncmp(messages.lines[i], "[SPAM] Setup change ", 20) == 0;
    return count;
}

// The notice naming only the front brake torque, 17th of the 39 watched values.
const std::string FRONT_BRAKE_NOTICE = "[SPAM] Setup change " + std::string(16, '-') + "f" + std::string(22, '-');

// The player alone at gate 20 of a New Race started from its page.
void start_new_race() {
    menu_screen = NEW_RACE_MENU;
    menu_item = 1;   // Start
    menu_screen_changed = 0;
    handle_menu_key(ui_keys.enter, 1);
    ASSERT_EQ(menu_screen, NO_MENU);
}

class sample_race_frames : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ASSERT_TRUE(prepare_sample_race_data(make_test_folder("frame-steps-" + name).c_str()));
        install_game_hooks();
        settings.track.options = track_list.track_names;
        settings.track.option_count = track_list.track_count;
        bind_ui_keys(nullptr);
        for (const char* gate : {"slot17", "slot18", "slot20", "slot21", "slot22"}) set_row(gate, "Empty");
        create_physics_world();
    }
    void TearDown() override {
        stop_sample_race();
        options.warp = 0;
        menu_screen = MAIN_MENU;
        menu_item = 0;
        free_file_index();
    }
};

}  // namespace

// Moving the slider shows in the next frame: no restart is needed, and
// the editor takes a fresh page every frame whatever the slider says.
TEST(frame_terrain, one_page_is_refreshed_every_two_to_the_reshade_delay_frames_and_every_frame_in_the_editor) {
    REQUIRE_GL_WINDOW();
    const start_options saved = options;
    options.ground_mipmaps = 0;
    options.first_window_level = 1;
    reset_settings();
    build_test_terrain(PAGED_GRID_DEPTH, 1.0f, nullptr);
    add_terrain_draw_state(2, PAGE_TEXTURE_SIZE, 0);
    create_terrain_draw_textures();
    ASSERT_GE(count_dirty_terrain_pages(terrain_ptr), 0);
    const struct {
        const char* delay;
        int         view;
        int         frames;
    } CASES[] = {
        {"2", RIDER_VIEW, 4}, {"0", CAMERA_VIEW, 1}, {"3", CHASE_VIEW, 8}, {"3", EDITOR_VIEW, 1}, {"1", RIDER_VIEW, 2},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string("Reshade Delay ") + c.delay + " in view " + std::to_string(c.view));
        set_row("reshade_delay", c.delay);
        shell.view_mode = c.view;
        EXPECT_EQ(count_frames_between_refreshes(), c.frames);
    }
    // The start-up's copy of the settings no longer decides it.
    set_row("reshade_delay", "8");
    derive_render_options();
    shell.view_mode = RIDER_VIEW;
    update_frame_terrain();
    EXPECT_EQ(options.page_refresh_interval, 255);
    free_terrain_draw_state();
    options = saved;
}

TEST_F(sample_race_frames, warp_starts_the_next_race_with_the_grid_turned_once_the_leader_has_ridden_the_laps) {
    set_row("laps", "2");
    set_row("minutes", "0");
    ASSERT_NO_FATAL_FAILURE(start_new_race());
    ASSERT_EQ(race_state.laps, 2);
    ASSERT_EQ(rider_slot_kinds[19], LOCAL_RIDER) << "gate 20";
    const int first = track.first_lap_length, normal = track.normal_lap_length;
    ASSERT_GT(normal, 0);
    ASSERT_GT(running_count, 0);
    int before[RIDER_SLOT_COUNT];
    memcpy(before, shell.line_up, sizeof before);
    // The New Race page's values the next race takes.
    set_row("laps", "3");
    set_row("minutes", "2");
    run_sample_race(16);

    options.warp = 1;
    shell.view_mode = RIDER_VIEW;
    running_order[0].gates_passed = first + normal - 1;   // a gate short of the second lap
    restart_warped_race();
    EXPECT_EQ(race_state.laps, 2) << "the race goes on";
    EXPECT_EQ(memcmp(before, shell.line_up, sizeof before), 0);

    running_order[0].gates_passed = first + normal;
    options.warp = 0;
    restart_warped_race();
    EXPECT_EQ(race_state.laps, 2) << "without --warp a finished race stays on its results";
    options.warp = 1;
    shell.view_mode = TITLE_VIEW;
    restart_warped_race();
    EXPECT_EQ(race_state.laps, 2) << "nor behind the title";

    shell.view_mode = CAMERA_VIEW;
    restart_warped_race();
    EXPECT_EQ(race_state.laps, 3);
    EXPECT_EQ(race_state.time_limit, 2 * 60 * 128);
    EXPECT_EQ(race_state.current_tic, 0);
    for (int i = 0; i < RIDER_SLOT_COUNT; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(shell.line_up[(i + 1) % RIDER_SLOT_COUNT], before[i]);
    }
    EXPECT_EQ(rider_slot_kinds[20], LOCAL_RIDER) << "the player moved on to gate 21";
    EXPECT_EQ(get_rider_slot(19), nullptr);

    // A race of no laps (a race against the clock) is not started again on every frame.
    set_row("laps", "0");
    set_row("minutes", "1");
    ASSERT_NO_FATAL_FAILURE(start_new_race());
    ASSERT_EQ(race_state.laps, 0);
    memcpy(before, shell.line_up, sizeof before);
    run_sample_race(16);
    restart_warped_race();
    EXPECT_GT(race_state.current_tic, 0);
    EXPECT_EQ(memcmp(before, shell.line_up, sizeof before), 0);
}

// The notice reports what changed during a race; a setup changed between
// races is simply the next race's setup.
TEST_F(sample_race_frames, a_setup_changed_between_races_is_not_announced_during_the_next) {
    hide_spam = 0;
    ASSERT_NO_FATAL_FAILURE(start_new_race());
    clear_message_ring();
    send_setup_notice(0);
    EXPECT_EQ(count_setup_notices(), 0);

    set_row("brake_torque", "300");
    ASSERT_NO_FATAL_FAILURE(start_new_race());
    send_setup_notice(0);
    EXPECT_EQ(count_setup_notices(), 0);

    // The Bike Setup page puts a change into the standing bike: that one is told.
    set_row("brake_torque", "200");
    ASSERT_TRUE(apply_bike_setup(get_rider_slot(viewed_slot)));
    send_setup_notice(0);
    EXPECT_EQ(count_logged_lines(FRONT_BRAKE_NOTICE), 1);
    EXPECT_EQ(count_setup_notices(), 1);
    hide_spam = 1;
}

// The Advanced Graphics page's keys, and the frame passes the values on.
TEST(frame_settings, lens_flares_and_model_detail_reach_the_renderer_from_their_page) {
    reset_settings();
    bind_ui_keys(nullptr);
    const int LENS_FLARE_ITEM = 12, MODEL_DETAIL_ITEM = 8;
    menu_screen = ADVANCED_GRAPHICS_MENU;
    menu_item = LENS_FLARE_ITEM;
    handle_menu_key(ui_keys.left, 1);
    ASSERT_EQ(settings.lens_flare.selected, 0) << "No";
    menu_item = MODEL_DETAIL_ITEM;
    for (int i = 0; i < 45; i++) handle_menu_key(ui_keys.left, 1);
    ASSERT_EQ(settings.model_detail.value, 5);
    share_settings_with_renderer();
    EXPECT_EQ(lens_flares_enabled, 0);
    EXPECT_EQ(model_detail, 5);
    EXPECT_FALSE(is_statue_in_range(501.0f, model_detail)) << "beyond 20 x 5 x 5 ft";
    EXPECT_TRUE(is_statue_in_range(499.0f, model_detail));

    menu_item = LENS_FLARE_ITEM;
    handle_menu_key(ui_keys.right, 1);
    menu_item = MODEL_DETAIL_ITEM;
    for (int i = 0; i < 6; i++) handle_menu_key(ui_keys.right, 1);
    share_settings_with_renderer();
    EXPECT_EQ(lens_flares_enabled, 1);
    EXPECT_EQ(model_detail, 11);
    EXPECT_TRUE(is_statue_in_range(100000.0f, model_detail)) << "above 10 every statue is drawn";
    menu_screen = NO_MENU;
}
