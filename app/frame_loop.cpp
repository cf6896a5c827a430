#include "app/shell.h"

#include "app/bike_setup.h"
#include "app/binding_capture.h"
#include "app/control_input.h"
#include "app/editor_view.h"
#include "app/loading.h"
#include "app/menus.h"
#include "app/race_menus.h"
#include "app/settings.h"
#include "app/view_modes.h"
#include "core/file_index.h"
#include "core/math_helpers.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "net/client_state.h"
#include "net/connection.h"
#include "platform/korl_audio.h"
#include "platform/korl_input.h"
#include "platform/korl_time.h"
#include "platform/korl_window.h"
#include "race/race_reset.h"
#include "race/demo_seek.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "render/camera_view_frames.h"
#include "render/engine_sound.h"
#include "render/hud.h"
#include "render/lens_flares.h"
#include "render/race_board.h"
#include "render/scene.h"
#include "render/statues.h"
#include "render/view.h"
#include "render/widgets.h"
#include "gfx/font.h"
#include "gfx/png_image.h"
#include "sim/rider_slot.h"
#include "track/erode_queue.h"
#include "track/terrain.h"
#include "track/terrain_shading.h"
#include "track/track.h"

#include <GL/gl.h>
#include <math.h>
#include <ode/ode.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

static const int    HISTOGRAM_LAST = FRAME_HISTOGRAM_SIZE - 1;
static const double SETUP_NOTICE_INTERVAL = 5;   // s of total_time
static const int    NOTICE_ROWS = 30;            // overlay rows of the "Paused" and warm-up lines
static const double MAX_RESHADE_DELAY = 20;      // the Reshade Delay slider's top

static unsigned char* video_pixels;   // one frame of --record-video, kept for the run
static int            video_pixel_bytes;

static double read_clock(void) {
    return double(korl_get_milliseconds()) / 1000.0;
}

static void sleep_seconds(double seconds) {
    if (seconds <= 0.0)
        return;
    int whole = int(seconds);
    korl_sleep(whole, int((seconds - whole) * 1e6));
}

int get_frame_histogram_slot(double dt) {
    for (int k = 0; k < HISTOGRAM_LAST; k++)
        if (dt < double(1 << k) * seconds_per_tic)
            return k;
    return HISTOGRAM_LAST;
}

void record_frame_interval(double interval) {
    if (interval < shortest_frame_interval)
        shortest_frame_interval = interval;
    if (interval > longest_frame_interval)
        longest_frame_interval = interval;
}

double get_plain_frame_advance(double dt, int warp) {
    if (warp)
        return WARP_TICS * seconds_per_tic;
    return dt < MAX_FRAME_ADVANCE ? dt : MAX_FRAME_ADVANCE;
}

static int is_track_loaded(void) {
    return track.track_folder != nullptr;
}

static int is_connection_wanted(void) {
    return connect_target != nullptr || server_socket >= 0;
}

static void draw_view(void) {
    const rider_slot* rider = get_rider_slot(viewed_slot);
    if (shell.view_mode == TITLE_VIEW) {
        draw_title_screen("");
    } else if (shell.view_mode == RIDER_VIEW && rider) {
        const first_person_settings view = {(float)settings.first_person_height.value,
                                            (float)settings.first_person_gimbal.value,
                                            (float)settings.first_person_angle.value, (float)settings.fov.value};
        render_body_camera_view(rider->bodies[RIDER_BODY], &view, viewed_slot);
        if (!options.hidden_hud)
            draw_hud(viewed_slot);
    } else if (shell.view_mode == CHASE_VIEW && rider) {
        draw_chase_view();
        if (!options.hidden_hud)
            draw_hud(viewed_slot);
    } else if (shell.view_mode == CAMERA_VIEW) {
        render_track_camera_view();
        // The automatic camera names the played or remote rider it follows.
        if (!options.hidden_hud && view_cameras.automatic_camera && rider &&
            rider_slot_kinds[viewed_slot] == HISTORY_RIDER && rider_names[viewed_slot])
            draw_viewed_rider_name(rider_names[viewed_slot]);
    } else if (shell.view_mode == EDITOR_VIEW) {
        draw_editor_view();
    } else {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (!options.hidden_hud)
        draw_race_overlays(viewed_slot);
}

static void draw_notice(int row, const char* text) {
    begin_overlay_layout(NOTICE_ROWS);
    glTranslatef(0.0f, -float(row), 0.0f);
    draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, 0.0f, NOTICE_ROWS * view_half_width / view_half_height, text);
    end_layout();
}

// The lines over every view: "Paused", the warm-up notice of a client
// watching a server race, and the open menu.
static void draw_interface(void) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    if (shell.paused && !options.hidden_pause)
        draw_notice(1, "Paused");
    if (shell.local_view && server_socket >= 0 && own_race_slot == NO_SLOT)
        draw_notice(NOTICE_ROWS - 2, "Warmup mode - collisions disabled");
    draw_menu();
    glEnable(GL_CULL_FACE);
}

int get_first_screenshot_number(const char* const* names) {
    int largest = -1;
    for (int i = 0; names && names[i]; i++) {
        const char* name = names[i];
        if (strncasecmp(name, "screenshot", 10) != 0 || name[10] < '0' || name[10] > '9')
            continue;
        long n = strtol(name + 10, nullptr, 10);
        if (n > largest && n < 1000000)
            largest = int(n);
    }
    return largest + 1;
}

void take_screenshot(int width, int height) {
    int number;
    if (shell.screenshot_counter == 0) {
        number = get_first_screenshot_number(build_file_index());
        shell.screenshot_counter = number + 1;
    } else {
        number = shell.screenshot_counter++;
    }
    char name[64], message[96];
    snprintf(name, sizeof name, "@screenshot%03d.png", number);
    size_t bytes = size_t(width) * size_t(height) * 3;
    unsigned char* pixels = width > 0 && height > 0 ? (unsigned char*)malloc(bytes) : nullptr;
    int saved = 0;
    if (pixels) {
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
        saved = write_png_rgb(name, pixels, width, height);
        free(pixels);
    }
    // "Saved" only for a picture that is on the disk: without memory for
    // the pixels, or when the file could not be written, the player is told so.
    if (saved)
        snprintf(message, sizeof message, "Saved \"screenshot%03d.png\"", number);
    else
        snprintf(message, sizeof message, "Could not save \"screenshot%03d.png\"", number);
    log_message(message);
}

// The whole window as a binary PPM on standard output, top row first.
static void write_video_frame(int width, int height) {
    int row_bytes = width * 3;
    int bytes = row_bytes * height;
    if (bytes <= 0)
        return;
    if (bytes > video_pixel_bytes) {
        free_memory(video_pixels);
        video_pixels = (unsigned char*)xmalloc(bytes);
        video_pixel_bytes = bytes;
    }
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, video_pixels);
    printf("P6\n%d %d\n255\n", width, height);
    for (int y = height - 1; y >= 0; y--)
        fwrite(video_pixels + y * row_bytes, 1, size_t(row_bytes), stdout);
}

// 0 when the frame could not be shown: the loop ends.
static int draw_frame(void) {
    korl_frame* frame = korl_begin_frame(main_window);
    if (!frame)
        return 1;
    window_width = frame->width;
    window_height = frame->height;
    view_width = frame->width;
    view_height = frame->height;
    if (shell.video_mode == VIDEO_MODE_WINDOWED) {
        options.xres = settings.xres = frame->width;
        options.yres = settings.yres = frame->height;
    }
    set_projection(float(frame->width), float(frame->height), float(settings.fov.value));
    draw_view();
    if (options.record_video && !shell.paused && shell.view_mode != TITLE_VIEW)
        write_video_frame(frame->width, frame->height);
    draw_interface();
    // The screenshot key asks; the picture is the whole frame, menus included.
    if (shell.screenshot_wanted) {
        shell.screenshot_wanted = 0;
        take_screenshot(frame->width, frame->height);
    }
    check_stage_time("draw");
    if (options.use_glfinish)
        glFinish();
    int shown = korl_end_frame(main_window);
    check_stage_time("flip");
    return shown;
}

static void mix_frame_sound(void) {
    if (!main_audio)
        return;
    int quiet = shell.paused || shell.view_mode == EDITOR_VIEW;
    update_engine_sounds(get_master_sound_gain(quiet, menu_screen >= 0, shell.local_view));
    korl_update_audio(main_audio);
    check_stage_time("sound");
}

// How far this frame moves the simulation, sleeping away what is left of a
// tic (or of a locked frame) first.
static double measure_frame_advance(void) {
    double now = read_clock();
    double dt = now - shell.previous_time;
    shell.frame_histogram[get_frame_histogram_slot(dt)]++;
    double advance;
    int offline = server_socket < 0;
    for (;;) {
        if (offline && options.lock_fps_rate > 0.0f) {
            double frame = 1.0 / options.lock_fps_rate;
            if (dt < frame)
                sleep_seconds(frame - dt);
            now = read_clock();
            advance = frame;
            break;
        }
        if (!(offline && options.warp) && dt < seconds_per_tic) {
            sleep_seconds(seconds_per_tic - dt);
            now = read_clock();
            dt = now - shell.previous_time;
            if (dt < seconds_per_tic)
                dt = seconds_per_tic;   // a sleep that woke early still moves one tic
            continue;
        }
        advance = get_plain_frame_advance(dt, offline && options.warp);
        break;
    }
    record_frame_interval(now - shell.previous_time);
    // Online the local clock follows the server's: slower when ahead, up to
    // four times as fast before the start and an eighth faster in the race.
    if (!offline)
        advance *= get_online_advance_factor(server_tic, race_state.current_tic, race_state.race_start_tic);
    shell.previous_time = now;
    return advance;
}

static int is_action_key(int control, int code) {
    const control_binding& b = settings.bindings[control];
    return b.key_name && b.key_code && b.key_code == code;
}

// Settles the view after something may have changed the race: no track
// shows the title.
static void look_up_viewed_rider(void) {
    if (!is_track_loaded())
        shell.view_mode = TITLE_VIEW;
}

// One input event; the first rule that takes it ends its handling.
static void handle_event(int code, int pressed) {
    check_stage_time("getmessage");
    if (code == KORL_CLOSE_REQUEST) {
        shell.quit = 1;
        return;
    }
    if (menu_screen != shell.screen_at_last_event) {
        shell.screen_at_last_event = menu_screen;
        menu_screen_changed = 1;
    }
    handle_control_key(code, pressed);
    if (code == KORL_MOUSE_LEFT)
        mouse_left_down = pressed;
    // While a binding is captured every pressed key belongs to the capture,
    // Esc included: it gives up the capture but leaves the page open.
    if (pressed && is_capturing_binding()) {
        offer_key_to_capture(code, code == ui_keys.esc);
        return;
    }
    if (pressed && code == ui_keys.esc) {
        // Esc opens the main menu, or closes every page at once; the same
        // event then reaches the page (it does nothing on the main menu).
        menu_screen = menu_screen < 0 ? MAIN_MENU : NO_MENU;
        menu_item = 0;
    }
    if (menu_screen >= 0) {
        if (pressed) {
            handle_menu_key(code, pressed);
            look_up_viewed_rider();
        }
        return;
    }
    if (pressed && shell.view_mode != EDITOR_VIEW && is_action_key(CHAT_CONTROL, code)) {
        menu_screen = CONSOLE_MENU;
        menu_item = 0;
        return;
    }
    if (shell.view_mode == TITLE_VIEW)
        return;
    if (shell.view_mode == EDITOR_VIEW && pass_event_to_editor(code, pressed))
        return;
    if (!pressed)
        return;
    if (is_action_key(PAUSE_CONTROL, code)) {
        if (!is_connection_wanted())
            shell.paused = !shell.paused;
    } else if (is_action_key(STEP_CONTROL, code)) {
        if (shell.paused && is_track_loaded())
            step_world();
    } else if (code == '\t') {
        change_view_by_tab();
    } else if (is_action_key(REWIND_CONTROL, code)) {
        seek_demo_playback(-1.0f);
    } else if (is_action_key(SKIP_CONTROL, code)) {
        seek_demo_playback(1.0f);
    } else if (is_action_key(PREV_BIKE_CONTROL, code) || is_action_key(NEXT_BIKE_CONTROL, code)) {
        move_viewed_rider(is_action_key(PREV_BIKE_CONTROL, code) ? -1 : 1);
    } else if (is_action_key(SCREENSHOT_CONTROL, code)) {
        if (shell.view_mode != EDITOR_VIEW)
            shell.screenshot_wanted = 1;
    } else if (code >= '0' && code <= '9') {
        choose_track_camera(code - '0');
    }
}

static void run_tic(double due_time, int last_tic) {
    int code, pressed;
    if (!last_tic) {
        int seconds = int(due_time);
        int microseconds = int((due_time - seconds) * 1e6);
        while (korl_get_event_until(main_window, &code, &pressed, seconds, microseconds))
            handle_event(code, pressed);
    } else {
        while (korl_get_event(main_window, &code, &pressed))
            handle_event(code, pressed);
    }
    check_stage_time("processmessage");
    poll_watched_pots();
    read_control_axes();
    // Behind a menu, offline, the own rider's race stands still.
    if (shell.local_view && menu_screen >= 0 && !is_connection_wanted())
        return;
    if (shell.view_mode == EDITOR_VIEW) {
        // The race stands still while the track is edited offline; a
        // server's race goes on.
        run_editor_tic();
        if (!is_connection_wanted())
            return;
    }
    // Paused too: the cameras still move, and the bike holds the controls
    // it will ride off with. Behind a menu the keys are the menu's.
    if (menu_screen < 0 && shell.view_mode != TITLE_VIEW && shell.view_mode != EDITOR_VIEW && is_track_loaded()) {
        control_input controls;
        sum_control_input(&controls);
        if (shell.local_view) {
            if (time_trial && controls.values[BACK_UP_VALUE] > 0.5f && settings.time_trial_abort.selected == 1)
                restart_time_trial();
            rider_slot* rider = get_rider_slot(viewed_slot);
            if (rider && rider_slot_kinds[viewed_slot] == LOCAL_RIDER)
                apply_rider_input(rider, &controls);
        } else {
            apply_camera_controls(&controls);
        }
    }
    check_stage_time("action");
    // A server runs the race: it cannot be paused, and the network goes on
    // behind the title and a paused game alike.
    if (is_connection_wanted())
        shell.paused = 0;
    update_network();
    look_up_viewed_rider();
    check_stage_time("net");
    if (shell.paused || shell.view_mode == TITLE_VIEW || !is_track_loaded())
        return;
    // Online the race waits for the server's clock.
    if (server_socket >= 0 && server_tic <= 0)
        return;
    step_world();
    check_stage_time("tic");
    if (shell.record_audio && main_audio) {
        const unsigned char* sound = korl_render_audio(main_audio);
        if (sound)
            fwrite(sound, 1, READBACK_TIC_BYTES, shell.record_audio);
    }
}

// The mouse once per frame: the highlight follows it while the button is
// up; a move with the button held drags.
static void follow_mouse(void) {
    int x = shell.cursor_axes[0] ? korl_read_axis(shell.cursor_axes[0]) : mouse_x;
    int y = shell.cursor_axes[1] ? korl_read_axis(shell.cursor_axes[1]) : mouse_y;
    int moved = x != mouse_x || y != mouse_y;
    mouse_x = x;
    mouse_y = y;
    // A capture keeps the page as it is: no hover, no drag.
    if (menu_screen < 0 || is_capturing_binding())
        return;
    if (!mouse_left_down)
        update_menu_hover();
    else if (moved)
        handle_menu_key(MOUSE_DRAG_KEY, 1);
}

static void run_erosion(void) {
    if (erode_amount <= 0)
        return;
    float position[3];
    const float* rider = nullptr;
    for (int n = 0; n < RIDER_SLOT_COUNT && !rider; n++) {
        if (!rider_slots[n] || rider_slot_kinds[n] != LOCAL_RIDER)
            continue;
        const dReal* p = dBodyGetPosition(rider_slots[n]->bodies[FRAME_BODY]);
        for (int i = 0; i < 3; i++)
            position[i] = float(p[i]);
        rider = position;
    }
    int locked = terrain_ptr->locked;
    terrain_ptr->locked = 0;
    apply_erosion(rider, float(erode_amount) / 1024.0f);
    terrain_ptr->locked = locked;
}

void update_frame_terrain(void) {
    run_erosion();
    check_stage_time("erode");
    // The editor shows every change at once; a race refreshes one low-detail
    // page every 2^R - 1 frames, R being the Reshade Delay as it stands now.
    double delay = clamp_double(settings.reshade_delay.value, 0.0, MAX_RESHADE_DELAY);
    options.page_refresh_interval = shell.view_mode == EDITOR_VIEW ? 0 : int(pow(2.0, delay) - 1.0);
    update_terrain(terrain_ptr);
    check_stage_time("update");
}

void restart_warped_race(void) {
    const int first = track.first_lap_length, normal = track.normal_lap_length;
    if (!options.warp || shell.view_mode == TITLE_VIEW || running_count < 1 || normal <= 0)
        return;
    const int gates = running_order[0].gates_passed;
    const int laps = gates < first ? 0 : (gates - first) / normal + 1;
    // A race of no laps would otherwise start again on every frame.
    if (laps < race_state.laps || laps < 1)
        return;
    rotate_line_up(shell.line_up, 1);
    reset_race(shell.line_up, 0, settings.record_demo.selected, get_time_limit_tics(settings.minutes.value),
               int(settings.laps.value), settings.robot_skill.selected);
}

void share_settings_with_renderer(void) {
    lens_flares_enabled = settings.lens_flare.selected == 1;
    model_detail = int(settings.model_detail.value);
    sticky_sit_dab_choice = settings.sticky_dab.selected == 1;
}

void run_frame_loop(void) {
    double next_setup_notice = total_time + SETUP_NOTICE_INTERVAL;
    while (!shell.quit) {
        settle_view_mode();
        shell.local_view = is_local_view();
        share_settings_with_renderer();
        if (!draw_frame())
            break;
        mix_frame_sound();
        double advance = measure_frame_advance();
        shell.target_time += advance;
        total_time += advance;
        double frame_time = shell.previous_time;
        follow_mouse();
        menu_screen_changed = 0;
        shell.screen_at_last_event = menu_screen;
        while (shell.simulated_time < shell.target_time) {
            shell.simulated_time += seconds_per_tic;
            double due_time = frame_time - (shell.target_time - shell.simulated_time);
            run_tic(due_time, shell.simulated_time >= shell.target_time);
        }
        restart_warped_race();
        if (shell.view_mode != TITLE_VIEW && is_track_loaded())
            update_frame_terrain();
        age_message_ring();
        if (total_time >= next_setup_notice) {
            send_setup_notice(server_socket >= 0);
            next_setup_notice = total_time + SETUP_NOTICE_INTERVAL;
        }
    }
    free_memory(video_pixels);
    video_pixels = nullptr;
    video_pixel_bytes = 0;
}
