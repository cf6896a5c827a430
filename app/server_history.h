// The race-server names the player used last and the text of the
// Multiplayer screen's "Server" field. Both persist through the
// configuration; connecting (from the screen or the command line) puts a
// new name at the front of the history.
#pragma once

#include "app/settings.h"

static const int SERVER_HISTORY_SIZE = 16;   // remembered names
static const int SERVER_NAME_SIZE = 128;     // bytes of one name, its terminator included
static const int NO_HISTORY_ENTRY = -1;      // browse cursor: no entry is shown

struct server_history_record {
    char entries[SERVER_HISTORY_SIZE][SERVER_NAME_SIZE];   // 0 the newest; an empty entry ends the list
    int  browse_cursor;                                    // -1 .. 15
};

extern server_history_record server_history;
extern setting_text          server_field;   // the "Server" field, at most 127 characters
inline char* const           server_field_text = server_field.text;

void clear_server_history(void);               // every entry empty, no entry browsed
// A name that is not empty and differs from the newest entry becomes the
// newest; the oldest is lost and browsing stops.
void remember_server_name(const char* name);
// The field takes the text, cut to SERVER_NAME_SIZE - 1 bytes.
void set_server_field_text(const char* text);
