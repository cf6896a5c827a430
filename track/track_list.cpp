// Finding the tracks among the data names of the file index.
#include "track/track_list.h"

#include "core/file_index.h"
#include "core/loading_screen.h"
#include "core/memory.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "platform/korl_log.h"

#include <ctype.h>
#include <string.h>

track_list_record track_list;

// The terrain file in each of its stored forms; the ending is compared
// exactly, letter case included.
static const char* const TERRAIN_ENDINGS[] = {
    "/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram", "/terrain.hf.gz.scram",
};

static int is_track_marker(const char* name) {
    int length = (int)strlen(name);
    for (const char* ending : TERRAIN_ENDINGS) {
        int ending_length = (int)strlen(ending);
        if (length >= ending_length && strcmp(name + length - ending_length, ending) == 0) return 1;
    }
    return 0;
}

static char* copy_text(const char* text, int length) {
    char* copy = (char*)xmalloc(length + 1);
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// The first line of the folder's "desc": its bytes up to the end of the
// file, a carriage return, a line feed or a NUL. None when there is no desc.
static char* read_display_name(const char* folder) {
    int folder_length = (int)strlen(folder);
    char* desc_name = (char*)xmalloc(folder_length + 7);
    desc_name[0] = '@';
    memcpy(desc_name + 1, folder, folder_length);
    strcpy(desc_name + 1 + folder_length, "/desc");
    stream* s = open_stream(desc_name, "rb");
    free_memory(desc_name);
    if (!s) return nullptr;
    int capacity = 64, length = 0;
    char* name = (char*)xmalloc(capacity);
    for (;;) {
        int c = read_stream_char(s);
        if (c < 0 || c == 13 || c == 10 || c == 0) break;
        if (length + 1 == capacity) {
            char* grown = (char*)realloc_memory(name, capacity * 2);
            if (!grown) fatal_out_of_memory();
            name = grown;
            capacity *= 2;
        }
        name[length++] = (char)c;
    }
    name[length] = 0;
    close_stream(s);
    return name;
}

// Bytes lowered by the C library, compared up to the first difference or
// the end of either name.
static int compare_track_names(const char* a, const char* b) {
    for (;; a++, b++) {
        int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
        if (ca != cb || !ca || !cb) return ca - cb;
    }
}

// The exchange sort the menus have always shown: not stable, and the order
// of names equal but for letter case is what this exact procedure gives.
static void sort_tracks(char** names, char** folders, int count) {
    for (int i = 0; i < count - 1; i++) {
        for (int j = i + 1; j < count; j++) {
            if (compare_track_names(names[i], names[j]) > 0) {
                char* name = names[i]; names[i] = names[j]; names[j] = name;
                char* folder = folders[i]; folders[i] = folders[j]; folders[j] = folder;
            }
        }
    }
}

void free_track_list(void) {
    for (int i = 0; i < track_list.track_count; i++) {
        free_memory(track_list.track_names[i]);
        free_memory(track_list.track_folders[i]);
    }
    free_memory(track_list.track_names);
    free_memory(track_list.track_folders);
    track_list.track_count = 0;
    track_list.track_names = nullptr;
    track_list.track_folders = nullptr;
}

int list_tracks(void) {
    const char* const* names = build_file_index();
    vector markers = {};
    create_vector(&markers, (int)sizeof(const char*));
    for (int i = 0; names && names[i]; i++) {
        // A failed growth drops that one entry.
        if (is_track_marker(names[i])) append_vector(&markers, &names[i]);
    }
    if (markers.count == 0) {
        free_vector(&markers);
        return 0;
    }
    int count = markers.count;
    char** track_names = (char**)xmalloc(count * (int)sizeof(char*));
    char** track_folders = (char**)xmalloc(count * (int)sizeof(char*));
    for (int i = 0; i < count; i++) {
        tick_busy_screen();
        const char* marker = *(const char**)get_vector_item(&markers, i);
        const char* slash = strrchr(marker, '/');
        track_folders[i] = copy_text(marker, (int)(slash - marker));
        char* display = read_display_name(track_folders[i]);
        track_names[i] = display ? display : copy_text(track_folders[i], (int)strlen(track_folders[i]));
    }
    free_vector(&markers);
    sort_tracks(track_names, track_folders, count);

    free_track_list();
    track_list.track_count = count;
    track_list.track_names = track_names;
    track_list.track_folders = track_folders;
    if (options.debug_level)
        for (int i = 0; i < count; i++) korl_log("%s -> %s\n", track_folders[i], track_names[i]);
    return 1;
}
