// The file index: every loose file of the data folders and every member of
// the ".saf" archives among them, built once after the window is open and
// looked up by data name ignoring the case of ASCII letters.
//
// A ".saf" archive is a text header followed by the members' bytes:
//   "<size><one separator byte><member path>\n"  per member (strtol, base 10)
//   "-\n"                                        ends the header
//   the members' bytes back to back, in header order, right after "-\n".
// There is no magic number and no checksum. A header line ends in a single
// line feed and is shorter than 1024 bytes with it; runs of "/" in a member
// path count as one. A header that breaks any of this, or a member whose
// size is negative or runs past the archive's end, drops the whole archive.
#pragma once

#include "core/memory.h"

// One indexed file or archive member. Entries are kept sorted by name
// ignoring ASCII case, then by priority, so the first entry of a name is the
// one an "@" lookup takes.
struct file_index_entry {
    char*       block;     // owned: the full path of a loose file, the name copy of a member
    const char* path;      // the file to open: the loose file, or the archive holding the member
    const char* name;      // the data name: relative to its data folder, or the member path
    int         offset;    // bytes into path where the data begins; 0 for a loose file
    int         size;      // bytes of the file or member
    int         priority;  // lower wins: folder index, or folder count + archive rank
};

static const int MAX_ARCHIVE_LINE = 1024;   // a header line with its line feed stays below this

// Appends the files below folder (recursively, never round a loop of
// symbolic links); names drop the first prefix_length characters of each
// path. 1, or 0 when the folder cannot be opened or memory runs out.
int list_folder(const char* folder, int prefix_length, int priority);

// The index order: names compared byte by byte with ASCII letters lowered,
// then priority ascending.
int compare_index_entries(const void* a, const void* b);

// Builds the index on the first call and gives the distinct names in index
// order, closed by none; later calls give the same list. None when the list
// could not be allocated. Logs "Listing directories", "Listing archives",
// "Creating file list" and "File index complete".
const char* const* build_file_index(void);

int                     is_file_index_built(void);
const vector*           get_file_index(void);                  // none before build_file_index
const file_index_entry* get_index_entry(int position);         // none outside the index
int  find_index_entry(const vector* index, const char* name);  // first position of name (any case), or -1
int  has_data_file(const char* name);                          // name as in the index, without "@"

// Writes "<name> -> <path>", cut to buffer_size - 1 characters and always
// terminated. 0 when the index is not built or the position is outside it.
int describe_index_entry(int position, char* buffer, int buffer_size);

// Frees the entries, the name list and the data folder paths; the last use.
void free_file_index(void);
