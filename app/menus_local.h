// The pages' own routines and hit lists, which only the dispatcher calls.
#pragma once

#include "render/widgets.h"

// Main menu, console and quit confirmation.
void draw_main_menu_screen(void);
void handle_main_menu_keys(int key);
void draw_console_screen(void);
void handle_console_keys(int key);
void draw_quit_screen(void);
extern widget_rect* const main_menu_hits[];
extern widget_rect* const console_hits[];

// The race pages.
void draw_new_race_screen(void);
void handle_new_race_keys(int key);
void draw_time_trial_screen(void);
void handle_time_trial_keys(int key);
void draw_playback_screen(void);
void handle_playback_keys(int key);
void draw_points_series_screen(void);
void handle_points_series_keys(int key);
void draw_series_standings_screen(void);
void handle_series_standings_keys(int key);
extern widget_rect* const new_race_hits[];
extern widget_rect* const time_trial_hits[];
extern widget_rect* const playback_hits[];
extern widget_rect* const points_series_hits[];
extern widget_rect* const series_standings_hits[];

// The list popup.
void draw_list_popup_screen(void);
void handle_list_keys(int key);
extern widget_rect* const list_popup_hits[];

// Bike Setup, Suspension and Gearing, Advanced Stability Setup.
void draw_bike_setup_screen(void);
void handle_bike_setup_keys(int key);
void draw_suspension_screen(void);
void handle_suspension_keys(int key);
void draw_stability_screen(void);
void handle_stability_keys(int key);
extern widget_rect* const bike_setup_hits[];
extern widget_rect* const suspension_hits[];
extern widget_rect* const stability_hits[];

// Customize Controls.
void draw_controls_screen(void);
void handle_controls_keys(int key);
extern widget_rect* const controls_hits[];

// Graphics/Sound Setup and Advanced Graphics Setup.
void draw_graphics_sound_screen(void);
void handle_graphics_sound_keys(int key);
void draw_advanced_graphics_screen(void);
void handle_advanced_graphics_keys(int key);
extern widget_rect* const graphics_sound_hits[];
extern widget_rect* const advanced_graphics_hits[];

// Multiplayer.
void draw_multiplayer_screen(void);
void handle_multiplayer_keys(int key);
extern widget_rect* const multiplayer_hits[];
