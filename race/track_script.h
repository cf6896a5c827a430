// The track script: a track folder's "frills.js", run in a fresh script host
// at every race reset with the natives of the global object `kv` and a
// built-in prelude evaluated before it. The renderer calls the script once
// per drawn frame and the world tic once per tic; the prelude hands the
// display tic in seconds (since the race reset) to the script's own
// kv.frame_handler and kv.tic_handler.
//
// A script comes from outside. Whatever it does, the game goes on: errors
// in the script body are logged once as "javascript error: %.900s\n" and
// the handlers are still called; errors inside the handlers are not shown.
// A script that runs too long (the body with the prelude past
// SCRIPT_START_BUDGET, one frame or tic handler call past
// SCRIPT_HANDLER_BUDGET, however it spent the time) or whose engine meets a
// fatal error is stopped, named in a message, and freed: the race goes on
// without it. Its heap holds at most SCRIPT_MEMORY_LIMIT; past that an
// allocation fails inside the script. Each run of it (the body, one handler
// call, the finalizers when it is freed) logs at most SCRIPT_RUN_LOG_LINES
// lines and then one with the count of those left out; a message is cut to
// a line of the message ring and cleaned as any text from outside. A line
// of the game's that names the script or a file keeps what it says of it
// (the count, the budget, the error) whole: a name too long to leave room
// for that within a ring line is shown by its end, folder and file name,
// after "...".
// Every argument of a native is checked before use: numbers are read with
// 0 for anything that is not a number, indexes truncated toward zero and
// bounded, and a NaN or infinite coordinate, size or colour makes the native
// do nothing and give its failure value. Statue number n names the statue
// at first_editable_statue + n, billboard number n (n >= 0) the billboard
// at first_editable_billboard + n. File names reach the file system only
// as "@" data names ("!@" for textures); others are refused with a message.
#pragma once

#include "race/script_host.h"

static const int SCRIPT_NATIVE_COUNT = 50;
static const int MAX_STATUE_BONES = 32;
static const int SCRIPT_START_BUDGET = 500;    // ms for the prelude and the script's body
static const int SCRIPT_HANDLER_BUDGET = 50;   // ms for one frame or tic handler call
static const int SCRIPT_RUN_LOG_LINES = 5;     // lines one run of the script may log before they are counted

extern script_host* track_script_host;   // none when the track has no script running

// Starts the script of that data name in a new host (freeing any host still
// running). 1 when started, even when the script reported errors; 0 when
// the file does not read or no host can be made.
int  start_track_script(const char* name);
void free_track_script(void);
void call_frame_handler(void);   // nothing without a host
void call_tic_handler(void);
// Installs the natives under another namespace on an existing host.
void register_script_api(script_host* host, const char* name_space);
