// The data folders. Folder 0 is the per-user home folder, where every write
// and the log go; folder 1 is KV_HOME or else the program's own folder.
// Every path uses "/", has no doubled "/" and ends in "/".
#pragma once

static const int MAX_DATA_FOLDERS = 2;
static const int MAX_FOLDER_PATH = 1024;   // make_folder_path creates nothing for longer paths

const char* get_data_folder(int index);                   // none outside 0..count-1
int         count_data_folders(void);
char*       join_path(const char* first, const char* second);  // new block, "\" as "/", runs of "/" as one
void        make_folder_path(const char* path);           // creates every level before each "/"
void        free_data_folders(void);                      // built again on the next use
