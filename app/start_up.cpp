#include "app/shell.h"

#include "app/bike_setup.h"
#include "app/binding_capture.h"
#include "app/command_line.h"
#include "app/config_file.h"
#include "app/console.h"
#include "app/control_input.h"
#include "app/editor_view.h"
#include "app/list_popup.h"
#include "app/loading.h"
#include "app/menus.h"
#include "app/race_menus.h"
#include "app/server_history.h"
#include "app/settings.h"
#include "app/view_modes.h"
#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/intern.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "core/startup.h"
#include "editor/editor.h"
#include "gfx/font.h"
#include "gfx/gl_caps.h"
#include "gfx/labels_3d.h"
#include "gfx/model.h"
#include "gfx/shader_programs.h"
#include "gfx/textures.h"
#include "net/client_state.h"
#include "net/connection.h"
#include "net/stock_shapes.h"
#include "net/erode_messages.h"
#include "platform/korl_audio.h"
#include "platform/korl_input.h"
#include "platform/korl_log.h"
#include "platform/korl_net.h"
#include "platform/korl_time.h"
#include "platform/korl_window.h"
#include "race/demo_playback.h"
#include "race/line_library.h"
#include "race/points_series.h"
#include "race/race_hooks.h"
#include "race/race_reset.h"
#include "race/race_state.h"
#include "race/track_script.h"
#include "race/world_tic.h"
#include "render/billboards.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/script_sounds.h"
#include "render/view.h"
#include "render/widgets.h"
#include "sim/bike_collision.h"
#include "sim/crash.h"
#include "track/collision_shape.h"
#include "track/ground_compose.h"
#include "track/timing_gates.h"
#include "track/track.h"
#include "track/track_list.h"

#include <GL/gl.h>
#include <string.h>
#include <strings.h>

static const int    WAIT_FOR_WINDOW_MICROSECONDS = 62500;        // 1/16 s
static const char   TITLE_PICTURE[] = "!@title.png";

shell_state shell;

static void open_game_window(void) {
    shell.video_mode = settings.video_mode.selected < 0 ? VIDEO_MODE_DEFAULT_FULLSCREEN : settings.video_mode.selected;
    int width = options.xres, height = options.yres;
    int flags = options.colour_depth;
    if (shell.video_mode == VIDEO_MODE_WINDOWED) {
        fit_window_size(korl_get_display_modes(), &width, &height);
        if (width != options.xres || height != options.yres)
            korl_log("Window size %dx%d does not fit: %dx%d instead\n", options.xres, options.yres, width, height);
        options.xres = settings.xres = width;
        options.yres = settings.yres = height;
    } else {
        int mode = shell.video_mode < shell.video_modes.count ? shell.video_mode : VIDEO_MODE_DEFAULT_FULLSCREEN;
        width = shell.video_modes.sizes[mode][0];
        height = shell.video_modes.sizes[mode][1];
        flags |= KORL_FULLSCREEN;
    }
    main_window = korl_open_gl_window(GAME_TITLE, width, height, flags, 0, options.depth_bits, 0, 0);
}

// Waits until the window can be drawn; a close request meanwhile ends the
// wait and the run.
static korl_frame* wait_for_first_frame(void) {
    for (;;) {
        korl_frame* frame = korl_begin_frame(main_window);
        if (frame)
            return frame;
        int code, pressed;
        while (korl_get_event(main_window, &code, &pressed))
            if (code == KORL_CLOSE_REQUEST)
                shell.quit = 1;
        if (shell.quit)
            return nullptr;
        korl_sleep(0, WAIT_FOR_WINDOW_MICROSECONDS);
    }
}

void set_up_shader_programs(void) {
    options.use_shader_programs = 0;
    options.shader_terrain = 0;
    if (settings.use_shader.selected != 1 || !are_shader_programs_usable(&gl_caps))
        return;
    // A build that fails leaves every program deleted: the fixed-function
    // path draws instead.
    options.use_shader_programs = build_shader_programs();
    int method = settings.render_texture.selected;
    options.shader_terrain = options.use_shader_programs && (method == 3 || method == 4);
}

// What needs the GL context: the extensions, the GL state every view
// starts from, the fonts and the pictures of the overlays. 0 when the
// first frame could not be shown.
static int prepare_graphics(void) {
    if (!wait_for_first_frame())
        return 0;
    detect_gl_extensions();
    korl_log("GL_VENDOR: %s\n", gl_caps.vendor);
    korl_log("GL_RENDERER: %s\n", gl_caps.renderer);
    korl_log("GL_VERSION: %s\n", gl_caps.version);
    korl_log("GL_EXTENSIONS: %s\n", gl_caps.extensions);
    set_up_shader_programs();
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (options.fugly)
        glShadeModel(GL_FLAT);
    load_fonts();
    load_hud_pictures();   // the HUD keeps the names it draws with
    title_texture = load_texture(TITLE_PICTURE);
    // The picture fills the window at about its own size, so its top level
    // serves: on a software renderer choosing a level for every pixel costs
    // a quarter of each loading screen.
    if (title_texture) {
        glBindTexture(GL_TEXTURE_2D, title_texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    return korl_end_frame(main_window);
}

// The listed track folder of a name, exactly or else ignoring case; none
// when the track list does not hold it.
static const char* find_listed_track_folder(const char* name) {
    for (int i = 0; name && i < track_list.track_count; i++)
        if (!strcmp(track_list.track_folders[i], name))
            return track_list.track_folders[i];
    for (int i = 0; name && i < track_list.track_count; i++)
        if (!strcasecmp(track_list.track_folders[i], name))
            return track_list.track_folders[i];
    return nullptr;
}

// The track of the first race: only a --track the list holds. One it does
// not hold starts no race: it is said on standard error and on screen,
// where the title and the menu stay.
static const char* choose_start_track(void) {
    if (!options.start_track_name)
        return nullptr;
    const char* folder = find_listed_track_folder(options.start_track_name);
    if (!folder) {
        char line[MESSAGE_LINE_SIZE];
        snprintf(line, sizeof line, "No track '%.200s' in the track list", options.start_track_name);
        fprintf(stderr, "%s\n", line);
        log_message(line);
    }
    return folder;
}

// The Track choice lists the tracks; the start track (--track, else the
// configured one) selects its entry when the list holds it.
static void choose_track_entry(const char* name) {
    settings.track.options = track_list.track_names;
    settings.track.option_count = track_list.track_count;
    if (settings.track.selected >= track_list.track_count)
        settings.track.selected = 0;
    const char* folder = find_listed_track_folder(name);
    for (int i = 0; folder && i < track_list.track_count; i++)
        if (track_list.track_folders[i] == folder)
            settings.track.selected = i;
}

// The lists the menus show, all from the file index: the skins, the demos
// and the points series.
static void build_menu_lists(void) {
    build_skin_lists();
    build_demo_list();
    load_points_series();
    show_first_series_page();
}

void install_game_hooks(void) {
    install_loading_hooks();
    install_race_hooks();
    install_network_hooks();
    install_sound_hooks();
    install_editor_hooks();
    race_hooks.apply_bike_setup = apply_bike_setup;
    race_hooks.take_setup_snapshot = take_setup_snapshot;
    lean_indicator_setting = &settings.lean_indicator;
    net_hooks.format_client_info = format_client_info;
    net_hooks.is_arcade_physics_on = [] { return settings.arcade.selected == 1 ? 1 : 0; };
    net_hooks.is_demo_recording_on = [] { return settings.record_demo.selected == 1 ? 1 : 0; };
    // The rider is being edited on Bike Setup and in the list popup: he is
    // sent once the player leaves the page.
    net_hooks.may_send_rider_info = [] { return menu_screen != BIKE_SETUP_MENU && menu_screen != LIST_POPUP_MENU ? 1 : 0; };
}

int start_game(int argc, char** argv) {
    install_game_hooks();
    memset(&shell, 0, sizeof shell);
    clear_message_ring();
    init_home_folder();
    if (!count_data_folders()) {
        korl_message_box("Problem starting Skarvo", "Can't find game data\n");
        return 0;
    }
    korl_log("Skarvo version %s\n", BUILD_LABEL);
    clear_server_history();
    memset(crash_delay_table, 0, sizeof crash_delay_table);
    // Every setting starts at its built-in value: the configuration file
    // only overrides what it names, and a first run has none at all (a
    // zero field of view would draw nothing but the sky).
    reset_settings();
    build_video_modes(korl_get_display_modes(), &shell.video_modes);
    if (!detect_mmx())
        korl_log("This CPU does not have MMX!\n");
    settings.video_mode.options = shell.video_modes.texts;
    settings.video_mode.option_count = shell.video_modes.count;
    reset_scene_lighting();
    read_config();
    take_setup_snapshot();
    derive_render_options();

    static command_line_result command_line;
    scan_command_line(argc - 1, argv + 1, &command_line);
    fputs(command_line.messages, stderr);
    if (command_line.outcome != COMMAND_LINE_GO_ON) {
        int status = command_line.status;
        if (command_line.outcome == COMMAND_LINE_OPEN_HOME)
            status = open_home_folder() ? 0 : 1;
        free_video_modes(&shell.video_modes);
        return status;
    }

    open_game_window();
    if (!main_window) {
        // Started from a shell without a display, the player must hear why
        // nothing shows.
        fputs("Can't open a window: is there a display (DISPLAY)? See lastlog.txt for more\n", stderr);
        korl_log("Can't open a window\n");
        free_video_modes(&shell.video_modes);
        return 1;
    }
    tick_busy_screen();
    build_file_index();
    check_stock_shapes();
    if (!list_tracks()) {
        fputs("No tracks found\n", stderr);
        return 1;
    }
    // A server chooses the track itself.
    if (connect_target)
        options.start_track_name = nullptr;
    build_menu_lists();
    choose_track_entry(options.start_track_name ? options.start_track_name : settings.track_name);
    // A first race only on a track asked for (or a demo's): otherwise the
    // title screen with the main menu.
    const char* start_track = choose_start_track();

    if (options.record_audio_file) {
        shell.record_audio = fopen(options.record_audio_file, "wb");
        main_audio = korl_open_audio_readback(main_window, READBACK_RATE, READBACK_FRAMES);
    } else if (!options.no_sound) {
        main_audio = korl_open_audio(main_window);
        // The one word on a machine without sound; the log holds the details.
        if (!main_audio) fputs("No sound device could be opened: playing without sound\n", stderr);
    }

    if (!prepare_graphics()) {
        shell.quit = 1;
        return -1;
    }
    shell.cursor_axes[0] = korl_open_axis(main_window, "cursor-x");
    shell.cursor_axes[1] = korl_open_axis(main_window, "cursor-y");
    bind_controls(main_window);
    clear_control_map();
    bind_ui_keys(main_window);
    reset_view_cameras();
    create_physics_world();

    if (options.demo_file) {
        demo_file_name = options.demo_file;
        if (open_demo_playback()) {
            if (demo_track)
                start_track = demo_track;
            close_demo_playback();
        }
    }
    for (int n = 0; n < RIDER_SLOT_COUNT; n++)
        shell.line_up[n] = LINE_UP_EMPTY;
    running_count = 0;
    if (!options.demo_file)
        shell.line_up[0] = LINE_UP_ROBOT;
    if (start_track) {
        track.track_folder = nullptr;
        chosen_track_folder = start_track;
        reset_race(shell.line_up, options.demo_file ? 1 : 0, 0, 0, START_LAPS, settings.robot_skill.selected);
    }
    window_width = options.xres;
    window_height = options.yres;
    menu_screen = connect_target ? NO_MENU : MAIN_MENU;
    menu_item = 0;
    // A track maker who asked for the editor starts on its map.
    shell.view_mode = !track.track_folder ? TITLE_VIEW : is_editor_view_allowed() ? EDITOR_VIEW : RIDER_VIEW;
    shell.previous_time = double(korl_get_milliseconds()) / 1000.0;
    shell.simulated_time = 0.0;
    shell.target_time = 0.0;
    return -1;
}

void shut_down_game(void) {
    drop_connection();
    record_series_event();
    save_learned_lines();
    free_learned_lines();
    record_demo_frame(1);   // the last tics, while the riders still exist
    korl_log("Deallocating bikes\n");
    for (int n = 0; n < RIDER_SLOT_COUNT; n++)
        free_race_slot(n);
    running_count = 0;
    korl_log("Finished deallocating bikes\n");
    free_track_script();
    free_script_sounds();
    close_demo_playback();
    end_demo_recording();
    free_track();
    // The contact group goes with the world: it is empty between tics.
    destroy_physics_world();

    show_loading_message_logged("Freeing memory (1)");
    free_object_grid_scratch();
    free_camera_keys();
    free_labels_3d();
    free_billboard_scratch();
    show_loading_message_logged("Closing input devices");
    cancel_binding_capture();
    for (input_axis*& axis : shell.cursor_axes) {
        korl_close_axis(axis);
        axis = nullptr;
    }
    show_loading_message_logged("Closing audio");
    korl_close_audio(main_audio);
    main_audio = nullptr;
    if (shell.record_audio)
        fclose(shell.record_audio);
    shell.record_audio = nullptr;
    free_sound_tables();
    show_loading_message_logged("Writing config files");
    write_config();
    net_cleanup();
    show_loading_message_logged("Freeing memory (2)");
    free_series_names();
    free_points_series();
    free_track_list();
    show_loading_message_logged("Freeing memory (3)");
    free_skin_lists();
    free_demo_list();
    free_video_modes(&shell.video_modes);
    show_loading_message_logged("Freeing file list");
    free_file_index();
    show_loading_message_logged("Freeing memory (4)");
    free_shapes();
    show_loading_message_logged("Deleting textures");
    purge_textures(1);
    title_texture = 0;
    show_loading_message_logged("Deleting models");
    purge_models(1);
    delete_shader_programs();
    free_fonts();
    unbind_controls();
    korl_close_gl_window(main_window);
    main_window = nullptr;
    korl_close_log();
    free_interned_strings();
    free_data_folders();
    dump_allocations();
    korl_sleep(1, 0);
}

void end_game_early(void) {
    korl_close_log();
    dump_allocations();
}
