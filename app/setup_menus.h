// What the setup pages (Bike Setup and its two sub-pages, Graphics/Sound
// and Advanced Graphics, Multiplayer) offer beyond their drawing and key
// routines: the pieces the list popup, the console and the tests reach.
#pragma once

// ---- bike setup ----

// The setup given to the viewed bike when it is under local control (kind
// 0 with a rider); robots, remote and recorded riders are never changed
// from the menus. 1 when applied, 0 when there was no such bike or the
// bike refused it (it moved).
int  apply_menu_bike_setup(void);
// The list popup's pick for the "Bike" choice: a new model starts from its
// own "default" bike graphics; the same model again changes nothing.
void choose_bike_from_list(int index);
// The unit line under a Suspension and Gearing slider (items 5, 6, 7, 12,
// 13: the model's own units; 14, 15: teeth). 0 and an empty text for the
// other items and when the chosen bike is no model of the table.
int  format_suspension_unit_line(int item, char* out, int size);

// ---- graphics and sound ----

// "Switch To Selected Mode Now": "Windowed" at the xres by yres size, any
// other option full screen at the size the video mode list gives it; the
// option becomes the active video mode.
void switch_to_selected_video_mode(void);
// The size and flags that switch asks the window for, and the option's index.
int  get_selected_video_mode(int* width, int* height, int* flags);
// Whether the driver can draw the terrain by a rendering method: only
// "Hardware/Direct" needs the framebuffer objects.
int  is_terrain_method_available(int method);

// ---- multiplayer ----

// Page up (older) and page down (newer) in the "Server" field walk the
// server history; any other key changes nothing.
void browse_server_history(int key);
