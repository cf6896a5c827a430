/*
 * Draws the open menu page and passes keys and mouse movement to it. draw_menu, handle_menu_key
 * and update_menu_hover look the page's routines up from menu_screen at each call, so storing
 * another number there is all it takes to switch pages. The keys and the hover both move
 * menu_item, which the pages read to find their highlighted widget. NO_MENU and other numbers out
 * of range are turned away before the lookup.
 */
#include "app/menus.h"

#include "app/menus_local.h"
#include "app/shell.h"
#include "gfx/font.h"
#include "render/view.h"

#include <GL/gl.h>

int menu_screen = MAIN_MENU;
int menu_item;
int menu_screen_changed;

// Kept so that a mouse at rest leaves menu_item alone; otherwise the hover would undo every arrow
// key in the next frame.
static int last_hover_x, last_hover_y;   // the mouse position the hover routine saw last

// The pages by number. The console's keys go to its own handler with the
// pressed flag, and any key on the quit page ends the game, so neither
// needs a key routine here.
static menu_page_routines get_page(int page) {
    // Numbers in range but without a page (14, 15 and 17) reach the default, whose null routines
    // make the callers do nothing.
    switch (page) {
    case MAIN_MENU: return {draw_main_menu_screen, handle_main_menu_keys, main_menu_hits};
    case NEW_RACE_MENU: return {draw_new_race_screen, handle_new_race_keys, new_race_hits};
    case LIST_POPUP_MENU: return {draw_list_popup_screen, handle_list_keys, list_popup_hits};
    case PLAYBACK_MENU: return {draw_playback_screen, handle_playback_keys, playback_hits};
    case POINTS_SERIES_MENU: return {draw_points_series_screen, handle_points_series_keys, points_series_hits};
    case SERIES_STANDINGS_MENU:
        return {draw_series_standings_screen, handle_series_standings_keys, series_standings_hits};
    case TIME_TRIAL_MENU: return {draw_time_trial_screen, handle_time_trial_keys, time_trial_hits};
    case BIKE_SETUP_MENU: return {draw_bike_setup_screen, handle_bike_setup_keys, bike_setup_hits};
    case SUSPENSION_MENU: return {draw_suspension_screen, handle_suspension_keys, suspension_hits};
    case STABILITY_MENU: return {draw_stability_screen, handle_stability_keys, stability_hits};
    case CONTROLS_MENU: return {draw_controls_screen, handle_controls_keys, controls_hits};
    case GRAPHICS_MENU: return {draw_graphics_sound_screen, handle_graphics_sound_keys, graphics_sound_hits};
    case ADVANCED_GRAPHICS_MENU:
        return {draw_advanced_graphics_screen, handle_advanced_graphics_keys, advanced_graphics_hits};
    case MULTIPLAYER_MENU: return {draw_multiplayer_screen, handle_multiplayer_keys, multiplayer_hits};
    case CONSOLE_MENU: return {draw_console_screen, nullptr, console_hits};
    case QUIT_MENU: return {draw_quit_screen, nullptr, nullptr};
    default: return {nullptr, nullptr, nullptr};
    }
}

// Leaves menu_screen_changed alone: a caller that must keep the frame's remaining keys from the
// new page sets it itself, as the main menu does for the quit page.
void open_menu_page(int page) {
    menu_item = 0;
    menu_screen = page;
}

void draw_menu_backdrop(void) {
    const float hx = view_half_width, hy = view_half_height;
    fill_window(backdrop_colour);
    glPushMatrix();
    // The build label in the bottom-right corner, a thirty-second of the
    // window high.
    glLoadIdentity();
    glTranslatef(hx, -hy, -1.0f);
    glScalef(hy / 16.0f, hy / 16.0f, hy / 16.0f);
    draw_text_shadowed_right(0.75f, 0.75f, 0.75f, 1.0f, 0.0f, MENU_BUILD_LABEL);
    glPopMatrix();
}

void draw_menu(void) {
    if (menu_screen < 0 || menu_screen >= MENU_PAGE_LIMIT)
        return;
    menu_page_routines page = get_page(menu_screen);
    if (!page.draw)
        return;
    // Culling is the only one of these switches turned back on below; the others are still off on
    // return.
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_FOG);
    glDisable(GL_CULL_FACE);
    // The console darkens the window with its own fill.
    if (menu_screen != CONSOLE_MENU)
        draw_menu_backdrop();
    page.draw();
    glEnable(GL_CULL_FACE);
}

void handle_menu_key(int key, int pressed) {
    if (menu_screen_changed)
        return;
    if (menu_screen == CONSOLE_MENU) {
        if (pressed)
            handle_console_keys(key);
        return;
    }
    // Releases are dropped before the quit test, so letting go of the key that opened the quit
    // page does not end the game.
    if (!pressed)
        return;
    if (menu_screen == QUIT_MENU) {
        shell.quit = 1;
        return;
    }
    if (menu_screen < 0 || menu_screen >= MENU_PAGE_LIMIT)
        return;
    menu_page_routines page = get_page(menu_screen);
    if (page.handle_key)
        page.handle_key(key);
}

void update_menu_hover(void) {
    if (mouse_x == last_hover_x && mouse_y == last_hover_y)
        return;
    // Stored before the page is looked at, so a movement is used up even when no page takes it.
    last_hover_x = mouse_x;
    last_hover_y = mouse_y;
    if (menu_screen < 0 || menu_screen >= MENU_PAGE_LIMIT)
        return;
    menu_page_routines page = get_page(menu_screen);
    if (!page.hit_list)
        return;
    int item = find_widget_under_mouse(page.hit_list);
    if (item >= 0)
        menu_item = item;
}

// The clamp runs for every key, so menu_item is in range before the caller indexes with it. The
// result is the key's direction even at an end: "down" on the last item returns 1 though nothing
// moved.
int navigate_menu(int key, int last_item) {
    int direction = 0;
    if (key == ui_keys.down)
        direction = 1;
    else if (key == ui_keys.up)
        direction = -1;
    menu_item += direction;
    if (menu_item > last_item)
        menu_item = last_item;
    if (menu_item < 0)
        menu_item = 0;
    return direction;
}

// Leaves the layout open: the caller draws its widgets and then calls end_layout.
ui_pen begin_standard_page(const char* title) {
    ui_pen pen = begin_menu_layout(STANDARD_MENU_ROWS, 0.0f, -(1.0f + WIDGET_BORDER));
    draw_text_box(title, caption_text_colour, caption_box_colour, WIDGET_WIDTH, 0.0f);
    move_pen(&pen, 0.0f, -2.0f);
    return pen;
}
