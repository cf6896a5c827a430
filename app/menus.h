// The menus: full-screen pages drawn over the running scene, one open at a
// time. The open page is menu_screen, its highlighted item menu_item. Every
// page has a drawing routine, a key routine and a hit list of its widgets
// in item order (item 0 is the page's back button, except on the main menu
// and the console), so the widget under the mouse is the item of that
// number. The frame loop calls the three entry points: draw_menu once per
// drawn frame, handle_menu_key for every pressed key while a menu is open
// (and MOUSE_DRAG_KEY while the left button drags), update_menu_hover once
// per frame while the button is up.
//
// A page change made while the frame's events are handed out sets
// menu_screen_changed, and the rest of that frame's keys reach no menu: the
// key that opened a page never also acts on it.
#pragma once

#include "render/widgets.h"

enum menu_page {
    NO_MENU = -1,
    MAIN_MENU = 0,
    NEW_RACE_MENU = 1,
    LIST_POPUP_MENU = 2,
    PLAYBACK_MENU = 3,
    POINTS_SERIES_MENU = 4,
    SERIES_STANDINGS_MENU = 5,
    TIME_TRIAL_MENU = 6,
    BIKE_SETUP_MENU = 7,
    SUSPENSION_MENU = 8,
    STABILITY_MENU = 9,
    CONTROLS_MENU = 10,
    GRAPHICS_MENU = 11,
    ADVANCED_GRAPHICS_MENU = 12,
    MULTIPLAYER_MENU = 13,
    CONSOLE_MENU = 16,
    QUIT_MENU = 18,
    MENU_PAGE_LIMIT = 19   // page numbers are below this
};

static const int   STANDARD_MENU_ROWS = 32;
static const float ITEM_SPACING = 1.0f + 3.0f * WIDGET_BORDER;   // rows from one item to the next
static const float VALUE_WIDGET_WIDTH = 128.0f / 3.0f - 0.67f;   // cells of a standard value widget
static const char  MENU_BUILD_LABEL[] = "2019-11-17-1519 snapshot";

extern int menu_screen;           // menu_page; NO_MENU when none is open
extern int menu_item;             // the highlighted item of the open page
extern int menu_screen_changed;   // set once the page changed in this frame's events

// What a page is made of. A page without routines opens nothing yet.
struct menu_page_routines {
    void (*draw)(void);
    void (*handle_key)(int key);
    widget_rect* const* hit_list;   // null-ended, in item order; none: hover skips the page
};

void draw_menu(void);
void handle_menu_key(int key, int pressed);
void update_menu_hover(void);

// Opens a page from the menus: the page, and its first item highlighted.
void open_menu_page(int page);

// The dimmed scene and the build label that every page but the console draws first.
void draw_menu_backdrop(void);

// The common navigation: "down" adds one to menu_item, "up" takes one
// away, clamped to 0 .. last_item. The direction moved (+1, -1 or 0).
int  navigate_menu(int key, int last_item);

// The disclaimer under the main menu: fully shown for the first 9 s of the
// run, fading out over the tenth.
float get_disclaimer_alpha(double run_time);
// The quit page's warning of unsaved track edits: only with the editor on
// and the track changed since its last save, blinking a quarter second on
// and off.
int is_quit_warning_shown(int editor_enabled, int change_flags, double run_time);

// The standard page: a 32-row area, the title box at the top left, and
// the pen two rows lower, where item 0 goes.
ui_pen begin_standard_page(const char* title);
