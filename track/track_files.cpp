/*
 * Wraps text as a stream, formats log messages, and screens names from track files before they
 * reach the loaders. Both name checks log their own refusals. Paths start from the folder in the
 * shared track record.
 */
#include "track/track_files_local.h"

#include "core/message_log.h"
#include "core/stream.h"
#include "gfx/textures.h"
#include "track/track.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

int open_text_stream(stream* s, const char* text) {
    size_t length = strlen(text);
    memset(s, 0, sizeof *s);
    s->pushback = -1;
    s->limit = (unsigned)length;
    snprintf(s->name, sizeof s->name, "text");
    // An empty text needs no file: a stream without one reads as ended.
    if (length == 0)
        return 1;
    // Mode "r" only reads, so the cast never lets the caller's text change.
    s->file = fmemopen((void*)text, length, "r");
    return s->file != nullptr;
}

void log_track_message(const char* format, ...) {
    char text[1100];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    log_message(text);
}

static void log_refused_name(const char* name) {
    // The cap keeps the closing words inside the 1100-byte message buffer.
    log_track_message("Refused file name '%.900s': not a data name", name);
}

int is_track_data_name(const char* name) {
    if (name[0] == '@')
        return 1;
    log_refused_name(name);
    return 0;
}

int is_track_texture_name(const char* name) {
    if (name[0] == '@' || (name[0] == '!' && name[1] == '@'))
        return 1;
    log_refused_name(name);
    return 0;
}

unsigned int load_track_texture(const char* name) {
    return is_track_texture_name(name) ? load_texture(name) : 0;
}

int make_track_file_name(char* path, int size, const char* file) {
    if (!track.track_folder)
        return 0;
    int n = snprintf(path, (size_t)size, "@%s%s", track.track_folder, file);
    // snprintf returns the uncut length: "@ab/desc" gives 8 and needs size 9 for its ending NUL.
    return n > 0 && n < size;
}
