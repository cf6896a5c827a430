// The track list: every data folder that holds a terrain file is a track.
// Built once at start-up, after the file index, and kept for the whole run;
// the shell's track menus show it and the track loader takes the long name
// of the current track from it.
#pragma once

// Entry i of both arrays belongs to the same track; sorted by display name.
struct track_list_record {
    int    track_count;
    char** track_names;     // display names: the first line of the folder's "desc", else the folder
    char** track_folders;   // data names without "@", such as "rabbithill" or "pack/rabbithill"
};

extern track_list_record track_list;

// 1 when at least one track was found and the list was published; 0 when no
// name of the file index marks a track (the list is left as it was).
int  list_tracks(void);
void free_track_list(void);   // back to no tracks
