// Graphics/Sound Setup and Advanced Graphics Setup: the display, camera,
// sound and rendering-quality settings, the four presets, the video mode
// switch and what the driver offers. The pages only edit the settings; the
// renderer, the cameras and the sound read them where they are used (some
// only at start-up, which the red line says).
#include "app/setup_menus.h"

#include "app/graphics_presets.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "app/menus.h"
#include "app/menus_local.h"
#include "app/settings.h"
#include "app/shell.h"
#include "gfx/font.h"
#include "gfx/gl_caps.h"
#include "platform/korl_window.h"
#include "render/engine_sound.h"
#include "render/scene.h"

static const int   GRAPHICS_ROWS = 36;
static const float GRAPHICS_START_Y = -6.125f;
static const float GROUP_GAP = 1.875f;              // rows between groups of items
static const float PRESET_COLUMN_X = 12.0f;
// The preset column is centred over the wide rows: 12 + 23.33 / 2 = 23.665, which is half of
// GRAPHICS_WIDTH. Changing one of the three numbers alone moves the column off centre.
static const float PRESET_WIDTH = 23.33f;
static const float GRAPHICS_WIDTH = 47.33f;
static const float NOTE_CENTRE = 23.67f;
static const float NOTE_WIDTH = 25.0f;
static const float DRIVER_INFO_SCALE = 0.75f;
static const float ADVANCED_GAP = 1.5f;             // extra rows after the back button
static const float ADVANCED_SPLIT = 0.5f;
static const float METHOD_WIDTH = 31.67f;           // the two items with an availability box
static const float METHOD_SPLIT = 0.663f;
static const float AVAILABILITY_GAP = 0.375f;
static const float AVAILABILITY_WIDTH = 10.996668f - 3.0f * WIDGET_BORDER - 0.67f;
static const int   HARDWARE_DIRECT = 2;             // "Terrain Rendering Method" option index

static const char RESTART_NOTE[] = "Some settings will not take effect until next restart";

// ---- Graphics/Sound Setup ----

static button_widget graphics_back = {"Back to Main Menu", {}};
static button_widget advanced_button = {"Advanced Graphics Setup", {}};
// A button's place here is also the preset number passed to apply_graphics_preset, so the order
// must stay that of the graphics_preset enum.
static button_widget preset_buttons[GRAPHICS_PRESET_COUNT] = {
    {"Use Compatibility Settings", {}},
    {"Use High FPS Settings", {}},
    {"Use Normal Settings", {}},
    {"Use High Detail Settings", {}},
};
static choice_widget video_mode_widget = {&settings.video_mode, {}};
static button_widget switch_mode_button = {"Switch To Selected Mode Now", {}};
static choice_widget hide_rider_widget = {&hide_first_person_rider, {}};
static choice_widget rigid_camera_widget = {&settings.rigid_camera, {}};
// Slider i is menu item FIRST_SLIDER_ITEM + i, so these eight entries fill items 10 to 17. The
// last two edit the volume variables, which live outside settings.
static slider_widget camera_sliders[] = {
    {&settings.fov, {}, 0, 0},
    {&settings.first_person_height, {}, 0, 0},
    {&settings.first_person_angle, {}, 0, 0},
    {&settings.first_person_gimbal, {}, 0, 0},
    {&settings.third_person_height, {}, 0, 0},
    {&settings.third_person_distance, {}, 0, 0},
    {&volume, {}, 0, 0},
    {&comp_volume, {}, 0, 0},
};
// Items 0 and 1 are the two top buttons, 2 to 5 the presets, 6 to 9 the video mode, the switch
// button and the two camera choices, and 10 to 17 the sliders. The drawing and key code write 6 to
// 9 as plain numbers, so an inserted item means changing both functions, these constants and the
// hit list together.
static const int FIRST_PRESET_ITEM = 2;
static const int FIRST_SLIDER_ITEM = 10;
static const int GRAPHICS_LAST_ITEM = 17;

// An entry's position is its menu item number: entry 6 is the video mode and entry 10 the first
// slider. The null pointer ends the list.
widget_rect* const graphics_sound_hits[] = {
    &graphics_back.rect, &advanced_button.rect, &preset_buttons[0].rect, &preset_buttons[1].rect,
    &preset_buttons[2].rect, &preset_buttons[3].rect, &video_mode_widget.rect, &switch_mode_button.rect,
    &hide_rider_widget.rect, &rigid_camera_widget.rect, &camera_sliders[0].rect, &camera_sliders[1].rect,
    &camera_sliders[2].rect, &camera_sliders[3].rect, &camera_sliders[4].rect, &camera_sliders[5].rect,
    &camera_sliders[6].rect, &camera_sliders[7].rect, nullptr,
};

// Uses two layouts: the two top buttons stand in the standard page layout, which is closed before
// the denser one of GRAPHICS_ROWS rows opens for everything else. Each widget is highlighted when
// menu_item equals its number, so the numbers here must agree with handle_graphics_sound_keys.
void draw_graphics_sound_screen(void) {
    ui_pen pen = begin_standard_page("Graphics/Sound Setup");
    draw_button(&graphics_back, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_button(&advanced_button, menu_item == 1, &pen, WIDGET_WIDTH, 0.0f);
    end_layout();

    pen = begin_menu_layout(GRAPHICS_ROWS, 0.0f, GRAPHICS_START_Y);
    move_pen(&pen, PRESET_COLUMN_X, -GROUP_GAP);
    draw_text_box(get_current_settings_text(), caption_text_colour, caption_box_colour, PRESET_WIDTH, 0.5f);
    for (int i = 0; i < GRAPHICS_PRESET_COUNT; i++) {
        move_pen(&pen, 0.0f, -ITEM_SPACING);
        draw_button(&preset_buttons[i], menu_item == FIRST_PRESET_ITEM + i, &pen, PRESET_WIDTH, 0.0f);
    }
    // Takes back the preset column's sideways offset, so that the wide rows start at the left edge
    // of the layout again.
    move_pen(&pen, -PRESET_COLUMN_X, -GROUP_GAP);
    draw_choice(&video_mode_widget, menu_item == 6, &pen, GRAPHICS_WIDTH, 0.0f, 0.5f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_button(&switch_mode_button, menu_item == 7, &pen, GRAPHICS_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -GROUP_GAP);
    draw_choice(&hide_rider_widget, menu_item == 8, &pen, GRAPHICS_WIDTH, 0.0f, 0.5f);
    move_pen(&pen, 0.0f, -ITEM_SPACING);
    draw_choice(&rigid_camera_widget, menu_item == 9, &pen, GRAPHICS_WIDTH, 0.0f, 0.5f);
    for (int i = 0; i < GRAPHICS_LAST_ITEM - FIRST_SLIDER_ITEM + 1; i++) {
        move_pen(&pen, 0.0f, -ITEM_SPACING);
        draw_slider(&camera_sliders[i], menu_item == FIRST_SLIDER_ITEM + i, &pen, GRAPHICS_WIDTH, 0.0f, 0.5f);
    }

    const float left = NOTE_CENTRE - 0.5f * NOTE_WIDTH, right = NOTE_CENTRE + 0.5f * NOTE_WIDTH;
    move_pen(&pen, 0.0f, -1.5f);
    draw_text_centered(1.0f, 0.0f, 0.0f, 1.0f, left, right, RESTART_NOTE);
    move_pen(&pen, 0.0f, -1.0f);
    // The scale shrinks horizontal positions as well as the letters, so the bounds are divided by
    // it below: left is 23.67 - 12.5 = 11.17, passed as 11.17 / 0.75 = 14.89, which lands at 11.17
    // again. Line steps shrink too, so the driver lines stand 0.75 of a row apart.
    const float s = DRIVER_INFO_SCALE;
    glScalef(s, s, s);
    const char* lines[] = {"Driver info:", gl_caps.vendor, gl_caps.renderer, gl_caps.version};
    for (int i = 0; i < 4; i++) {
        if (i > 0)
            glTranslatef(0.0f, -1.0f, 0.0f);
        draw_text_centered(1.0f, 1.0f, 1.0f, 1.0f, left / s, right / s, lines[i]);
    }
    end_layout();
}

// Turns the selected option into a window size and flags, and returns the index it settled on. A
// negative selection is replaced by the default full-screen index before the table lookup, which
// tests only the upper bound. Windowed mode takes its size from options with no flags. A
// full-screen index at or past modes.count gives 0 by 0 with KORL_FULLSCREEN: with 5 listed modes,
// index 7 does so.
int get_selected_video_mode(int* width, int* height, int* flags) {
    const setting_choice& mode = settings.video_mode;
    int index = mode.selected < 0 ? VIDEO_MODE_DEFAULT_FULLSCREEN : mode.selected;
    *width = options.xres;
    *height = options.yres;
    *flags = 0;
    if (index != VIDEO_MODE_WINDOWED) {
        const video_mode_list& modes = shell.video_modes;
        // Only a mode the list holds has a size; anything else is the
        // desktop's own full screen.
        *width = index < modes.count ? modes.sizes[index][0] : 0;
        *height = index < modes.count ? modes.sizes[index][1] : 0;
        *flags = KORL_FULLSCREEN;
    }
    return index;
}

// Without a window there is nothing to switch, but shell.video_mode still takes the index. That
// index is the resolved one, so a negative selection is recorded as the default full-screen mode.
void switch_to_selected_video_mode(void) {
    int width, height, flags;
    int index = get_selected_video_mode(&width, &height, &flags);
    if (main_window)
        korl_set_window_mode(main_window, width, height, flags);
    shell.video_mode = index;
}

// The branches test rising item numbers, so each one relies on those before it: the preset test
// needs only an upper bound because 0 and 1 are already gone, and the last branch takes 10 to 17.
// It indexes camera_sliders directly and so needs menu_item to be at most GRAPHICS_LAST_ITEM.
void handle_graphics_sound_keys(int key) {
    navigate_menu(key, GRAPHICS_LAST_ITEM);
    // Read after navigate_menu, which may move the highlight, so the rest of the function handles
    // the key for the item highlighted now.
    const int item = menu_item;
    if (item == 0) {
        if (is_widget_activated(&graphics_back.rect, key))
            open_menu_page(MAIN_MENU);
    } else if (item == 1) {
        if (is_widget_activated(&advanced_button.rect, key))
            open_menu_page(ADVANCED_GRAPHICS_MENU);
    } else if (item < FIRST_PRESET_ITEM + GRAPHICS_PRESET_COUNT) {
        if (is_widget_activated(&preset_buttons[item - FIRST_PRESET_ITEM].rect, key))
            apply_graphics_preset(item - FIRST_PRESET_ITEM);
    } else if (item == 6) {
        handle_choice_key(&video_mode_widget, key);
    } else if (item == 7) {
        if (is_widget_activated(&switch_mode_button.rect, key))
            switch_to_selected_video_mode();
    } else if (item == 8) {
        handle_choice_key(&hide_rider_widget, key);
    } else if (item == 9) {
        handle_choice_key(&rigid_camera_widget, key);
    } else {
        handle_slider_key(&camera_sliders[item - FIRST_SLIDER_ITEM], key);
    }
}

// ---- Advanced Graphics Setup ----

static button_widget advanced_back = {"Back to Graphics/Sound Menu", {}};

// Items 1..13 in page order: a slider or a choice each.
struct advanced_item {
    // Each entry binds one of its two widgets to a setting and leaves the other with a null
    // pointer. The drawing and key code test slider.slider: when it is set the item is a slider,
    // otherwise it is a choice.
    slider_widget slider;
    choice_widget choice;
};
#define SLIDER_ITEM(field) {{&settings.field, {}, 0, 0}, {nullptr, {}}}
#define CHOICE_ITEM(field) {{nullptr, {}, 0, 0}, {&settings.field, {}}}
// Item n of the page is entry n - 1, because item 0 is the back button. Moving an entry also means
// changing the item constants and advanced_graphics_hits below.
static advanced_item advanced_items[] = {
    SLIDER_ITEM(ground_detail),      SLIDER_ITEM(ground_texture_detail), CHOICE_ITEM(ground_texture_dim),
    CHOICE_ITEM(ground_mipmaps),     CHOICE_ITEM(texture_compress),      CHOICE_ITEM(render_texture),
    CHOICE_ITEM(use_shader),         SLIDER_ITEM(model_detail),          SLIDER_ITEM(model_texture_detail),
    SLIDER_ITEM(roost_density),      SLIDER_ITEM(reshade_delay),         CHOICE_ITEM(lens_flare),
    CHOICE_ITEM(reflections),
};
#undef SLIDER_ITEM
#undef CHOICE_ITEM
static const int ADVANCED_ITEM_COUNT = sizeof advanced_items / sizeof advanced_items[0];
// These are page item numbers, one more than the array index: roost_density is advanced_items[9]
// and so item 10, and reflections is advanced_items[12] and so item 13.
static const int METHOD_ITEM = 6, SHADER_ITEM = 7, ROOST_ITEM = 10, REFLECTIONS_ITEM = 13;

// Each entry has to name the half that its item uses, slider or choice, since only that half is
// drawn. A setting changed from one kind to the other needs its entry changed here as well.
widget_rect* const advanced_graphics_hits[] = {
    &advanced_back.rect,
    &advanced_items[0].slider.rect, &advanced_items[1].slider.rect, &advanced_items[2].choice.rect,
    &advanced_items[3].choice.rect, &advanced_items[4].choice.rect, &advanced_items[5].choice.rect,
    &advanced_items[6].choice.rect, &advanced_items[7].slider.rect, &advanced_items[8].slider.rect,
    &advanced_items[9].slider.rect, &advanced_items[10].slider.rect, &advanced_items[11].choice.rect,
    &advanced_items[12].choice.rect, nullptr,
};

// Only the hardware method depends on a driver capability here, namely framebuffer objects. For
// any other index the result is 1.
int is_terrain_method_available(int method) {
    return !(method == HARDWARE_DIRECT && !gl_caps.has_framebuffer_object);
}

static void draw_availability(int available) {
    if (available)
        draw_text_box("Available", available_text_colour, available_box_colour, AVAILABILITY_WIDTH, 0.5f);
    else
        draw_text_box("Not Available", unavailable_text_colour, unavailable_box_colour, AVAILABILITY_WIDTH, 0.5f);
}

void draw_advanced_graphics_screen(void) {
    ui_pen pen = begin_standard_page("Advanced Graphics Setup");
    draw_button(&advanced_back, menu_item == 0, &pen, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -ADVANCED_GAP);
    for (int item = 1; item <= ADVANCED_ITEM_COUNT; item++) {
        move_pen(&pen, 0.0f, -ITEM_SPACING);
        advanced_item& a = advanced_items[item - 1];
        const int highlighted = menu_item == item;
        if (item == METHOD_ITEM || item == SHADER_ITEM) {
            draw_choice(&a.choice, highlighted, &pen, METHOD_WIDTH, 0.0f, METHOD_SPLIT);
            // The box is placed 31.67 + 0.375 = 32.045 to the right of the row's start. The saved
            // matrix is restored afterwards, so the shift does not carry over into the following
            // rows.
            glPushMatrix();
            glTranslatef(METHOD_WIDTH + AVAILABILITY_GAP, 0.0f, 0.0f);
            // Worked out anew on each draw: the terrain box follows the method selected at the
            // moment and can change as the player steps through the options, while the shader box
            // depends on the driver's capabilities alone.
            draw_availability(item == METHOD_ITEM ? is_terrain_method_available(settings.render_texture.selected)
                                                  : are_shader_programs_usable(&gl_caps));
            glPopMatrix();
        } else if (a.slider.slider) {
            draw_slider(&a.slider, highlighted, &pen, VALUE_WIDGET_WIDTH, 0.0f, ADVANCED_SPLIT);
        } else {
            draw_choice(&a.choice, highlighted, &pen, VALUE_WIDGET_WIDTH, 0.0f, ADVANCED_SPLIT);
        }
    }
    end_layout();
}

// Moves the highlight, passes the key to the highlighted widget, and then copies the two settings
// that the renderer reads from options. The copying comes last so that it picks up the value the
// key has just set.
void handle_advanced_graphics_keys(int key) {
    navigate_menu(key, ADVANCED_ITEM_COUNT);
    const int item = menu_item;
    if (item == 0) {
        if (is_widget_activated(&advanced_back.rect, key))
            open_menu_page(GRAPHICS_MENU);
        // The back button has no entry in advanced_items, so going on would index the array at -1.
        return;
    }
    advanced_item& a = advanced_items[item - 1];
    if (a.slider.slider)
        handle_slider_key(&a.slider, key);
    else
        handle_choice_key(&a.choice, key);
    // The renderer's own copies follow their widgets at once.
    if (item == ROOST_ITEM)
        options.roost_frequency = int(settings.roost_density.value);
    else if (item == REFLECTIONS_ITEM)
        options.reflections = settings.reflections.selected == 1;
}
