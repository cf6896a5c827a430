/*
 * Keeps recent server names newest first in a fixed array and passes each new name or field text
 * through one bounded copy, so stored text stays terminated.
 */
#include "app/server_history.h"

#include <string.h>

server_history_record server_history = {{}, NO_HISTORY_ENTRY};
setting_text          server_field = {"Server", SERVER_NAME_SIZE - 1, {}};

void clear_server_history(void) {
    memset(server_history.entries, 0, sizeof server_history.entries);
    server_history.browse_cursor = NO_HISTORY_ENTRY;
}

static void copy_name(char* destination, const char* name) {
    size_t length = strnlen(name, SERVER_NAME_SIZE - 1);
    memcpy(destination, name, length);
    destination[length] = 0;
}

void remember_server_name(const char* name) {
    // Comparing 127 bytes lets an overlong name match its own cut copy. Older entries aren't
    // searched: A, B, A fills three entries.
    if (!name[0] || !strncmp(name, server_history.entries[0], SERVER_NAME_SIZE - 1))
        return;
    memmove(server_history.entries[1], server_history.entries[0],
            sizeof server_history.entries - sizeof server_history.entries[0]);
    copy_name(server_history.entries[0], name);
    server_history.browse_cursor = NO_HISTORY_ENTRY;
}

void set_server_field_text(const char* text) {
    copy_name(server_field_text, text);
}
