// The console page's input line: its history, the chat rule and the
// commands. A line that starts with "/" or "\" is a command, anything else
// a chat line to the race server. Every answer goes to the message log, so
// a command is a function over its text and what it logged.
//
// The typed line and a server's text are both outside input: numbers are
// read with bounds (no NaN, no infinity, nothing past an int), and a name
// reaches the file system only as a safe "@" data name.
//
// Camera keyframe file, one line per key, in table order:
//   "%.4f %.4f %.4f %.4f %.4f %.4f %.4f %.2f %d\n"
//   position x y z, quaternion x y z w, field of view (degrees), race tic
#pragma once

#include "app/settings.h"
#include "core/memory.h"
#include "render/camera_views.h"
#include "render/widgets.h"

static const int CONSOLE_HISTORY_ENTRIES = 100;
static const int CONSOLE_LINE_SIZE = 120;        // 119 characters and the NUL
static const int MAX_CONSOLE_SCROLL = 950;
static const double CHAT_INTERVAL_SECONDS = 2.0;
static const int CONSOLE_PATH_SIZE = 1024;       // a data name built from an argument, with its NUL
static const float DEFAULT_CAMERA_KEY_FOV = 90.0f;

// Entry 0 is the line being edited; 1 and up the lines run, newest first.
extern char   console_history[CONSOLE_HISTORY_ENTRIES][CONSOLE_LINE_SIZE];
extern int    console_history_count;   // 1..100
extern int    console_history_pos;     // the entry shown, 0..count-1
extern int    console_scroll;          // lines the message view is scrolled back, 0..950
extern double last_chat_time;          // s of total_time of the last accepted chat line

static const int CONSOLE_LOG_LINES = 50;       // message lines the console page shows

// The page's input line, caption "> ", at most 119 characters; typing inserts.
extern setting_text console_input;
extern text_widget  console_field;

// The ring entry the page shows on log line 0..49 (newest at the bottom
// when not scrolled), always within the ring.
int get_console_line_index(int write_index, int scroll, int line);

// 1 when the line was used; 0 when refused (it stays in the input field).
int  run_console_line(const char* line);

// The input field's keys. field holds CONSOLE_LINE_SIZE characters.
int  submit_console_field(char* field);             // enter: run it; 1 when used, then into the history
void recall_console_history(char* field, int step); // +1 older ("up"), -1 newer ("down")
void scroll_console(int step);                      // +1 back ("page up"), -1 forward
void reset_console(void);                           // history, scroll, chat clock and keys back to the start
void free_camera_keys(void);                        // the keys' table itself, at exit

void save_track_info(void);                  // "@<folder>.trackinfo"; nothing without a track
int  rename_demo(const char* text);          // 1 when the recording got the name
// A key looking along yaw (rad, about the vertical axis) then pitch (rad,
// about x): the quaternion of the two turns combined.
camera_key make_camera_key(const float position[3], float yaw, float pitch, float field_of_view, int tic);
void insert_camera_key(const camera_key* key);   // after every key of the same or an earlier tic
void delete_camera_key(void);                // the key nearest the current tic
int  write_camera_keys(const char* text);    // "@keycam/" + name; 1 when written
int  read_camera_keys(const char* text);     // 1 when every line was a key and the keys replaced; else none changes
void send_file(const char* line);            // "sendfile <name>": an upload of "@outgoing/" + name
