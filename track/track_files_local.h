// Helpers the readers and writers of the track's text files share.
#pragma once

#include "core/scan_stream.h"
#include "core/stream.h"

// Points s (a zeroed or closed record) at the bytes of text so that the
// formatted reader can scan a piece of a line; text must outlive the scans.
// Close with close_stream_file (the record stays the caller's). 1, or 0 when
// no stream could be made (nothing to close then).
int open_text_stream(stream* s, const char* text);

// scan_stream over a piece of text: the values stored, or -1.
template <typename... destinations>
int scan_text(const char* text, const char* format, destinations... values) {
    stream s;
    if (!open_text_stream(&s, text))
        return -1;
    int stored = scan_stream(&s, format, values...);
    close_stream_file(&s);
    return stored;
}

// log_message of a printf-style text of at most 1099 characters.
void log_track_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Names read from track files reach the file system only as "@" data names
// ("!@" for textures, whose "!" spares the detail reduction); anything else
// is refused with a message and counts as missing. open_stream refuses the
// unsafe "@" names itself.
int is_track_data_name(const char* name);
int is_track_texture_name(const char* name);
unsigned int load_track_texture(const char* name);   // 0 when refused or not loadable

// "@" + the track folder + file into path; 0 when there is no folder or the
// name does not fit.
int make_track_file_name(char* path, int size, const char* file);
