// The two ends of the program and the loop between them. start_game
// prepares every service in a fixed order and opens the window; the frame
// loop runs until the window is closed (or the process told to stop); then
// shut_down_game takes everything down again in a fixed order, showing each
// step on the loading screen.
#pragma once
#include "app/video_modes.h"

#include <stdio.h>

struct input_axis;

static const char   GAME_TITLE[] = "Skarvo";
static const float  GRAVITY_Y = -32.0f;                 // ft/s^2
static const double MAX_FRAME_ADVANCE = 0.125;          // s one frame may advance
static const int    WARP_TICS = 100;                    // tics per frame with --warp
static const int    FRAME_HISTOGRAM_SIZE = 8;
static const int    READBACK_RATE = 88320;              // samples per second of the recorded sound
static const int    READBACK_FRAMES = 690;              // frames per tic of the recorded sound
static const int    READBACK_TIC_BYTES = READBACK_FRAMES * 2;
static const int    START_LAPS = 1000;                  // laps of the race built at start-up

// What the views draw; the loop settles it every frame.
enum view_mode_value {
    RIDER_VIEW = 0, EDITOR_VIEW = 2, CHASE_VIEW = 3, CAMERA_VIEW = 4, TITLE_VIEW = 5
};

struct shell_state {
    int             quit;                    // set by the close request
    int             paused;
    int             view_mode;               // view_mode_value
    int             video_mode;              // the index the window was opened with
    video_mode_list video_modes;
    FILE*           record_audio;            // none unless --record-audio
    int             line_up[160];            // grid-slot codes for the race reset
    double          previous_time;           // s of the previous frame measurement
    double          simulated_time;          // s; only grows
    double          target_time;             // s; only grows
    int             frame_histogram[FRAME_HISTOGRAM_SIZE];   // frames shorter than 2^k tics; 7: longer
    input_axis*     cursor_axes[2];          // "cursor-x" and "cursor-y": the mouse in window pixels
    int             local_view;              // worked out per frame: the own rider is viewed
    int             screen_at_last_event;    // menu_screen as the previous event found it
    int             screenshot_counter;      // 0 until the first screenshot
    int             screenshot_wanted;       // taken from the next drawn frame
};

extern shell_state shell;

// Points every lower layer's hooks at the layers above it (the loading
// screens, race control, the network client, the sounds, the editor and
// the menus' bike setup); start_game does it first of all.
void install_game_hooks(void);
// -1 when the game may run; otherwise the status main ends with.
int  start_game(int argc, char** argv);
void run_frame_loop(void);
void shut_down_game(void);
void end_game_early(void);   // after start_game gave a status: the log closed, the leak report

// The GLSL programs, built inside the first frame when the Use Shader
// Programs setting is on and the driver can run them; the render options
// say whether models and the terrain use them (the terrain only with a
// "Shaders/..." rendering method). Otherwise both options are 0 and the
// fixed-function path draws.
void set_up_shader_programs(void);

// Writes the frame being drawn to "@screenshot%03d.png" with the next
// number and logs "Saved \"screenshot%03d.png\"".
void take_screenshot(int width, int height);
// The number the first screenshot takes: one more than the largest N of
// the indexed names "screenshot" + N, 0 when there is none.
int get_first_screenshot_number(const char* const* index_names);

// After a frame's tics, outside the title: erosion, then the terrain's
// level-of-detail work with one low-detail page refreshed every 2^R - 1
// frames (R the Reshade Delay setting as it is now), every frame in the
// editor's view.
void update_frame_terrain(void);
// With --warp, outside the title: once the leader has completed the race's
// laps, the line-up turns by one place and the next race starts with the
// Record Demo, Minutes, Laps and Robot Skill settings.
void restart_warped_race(void);
// The renderer's copies of the settings it reads ("Enable Lens Flares",
// "Model Geometric Detail", "Sticky Sit/Dab"), once per frame so that a
// change on a menu page shows in the next frame.
void share_settings_with_renderer(void);

// The frame advance for a measured dt (s) when nothing needs to sleep:
// warp's fixed tics, else dt capped at MAX_FRAME_ADVANCE. The lock-fps rate
// and the sleep for a short frame are the loop's.
double get_plain_frame_advance(double dt, int warp);
// The histogram counter for a measured frame of dt s: k when dt is shorter
// than 2^k tics (k = 0..6), else 7.
int get_frame_histogram_slot(double dt);
// The frame's wall interval (s) into the extremes the frame-rate overlay
// reads and resets.
void record_frame_interval(double interval);
