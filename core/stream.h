// Streams: the handle of every file the game reads or writes.
//
// A name beginning with "@" is a data name: it is looked up in the data
// folders in order (the plain file, then its ".gz" variant, first exactly,
// then ignoring letter case) and then in the file index, where a loose file
// or archive member of the name or of name + ".gz" with the lowest priority
// wins. Any other name is a path. A data name holding "..", a backslash or
// beginning with "/" is refused with a log line. Archive members are read in
// place from the archive, never past their size; ".gz" data is inflated on
// the fly. ".scram" (enciphered) variants are not read: the game defines no
// deciphering, so they are skipped and never hide a readable file.
//
// A mode is a read mode when it holds "r" and no "+"; every other mode
// writes. Writes always go to a plain file, create missing folders, and a
// data name is written in data folder 0. A mode beginning with "~" is the
// backup form of the mode after it: an existing file is first copied to the
// first free "%s.~%d~" (1..9999).
//
// Replacing a file never loses the old one. A "w" mode writes into a new
// file beside its target ("<target>.new-XXXXXX"); close_stream flushes it,
// syncs it to the disk (unless set_stream_sync turned that off), closes it
// and renames it over the target only when every write, the flush, the
// sync and the close succeeded. Otherwise the new file is removed, the
// target is left as it was, "Can't write ..." is logged and close_stream
// gives 0. A new file that a killed process left
// behind (one of exactly that naming, last written before this process
// started) is removed when its target is written again. A save of several
// files that belong together opens them all and hands them to
// close_streams_together, which renames none until all of them are
// complete. A target with no write
// permission bits is read-only and is not replaced (not even by root), and a
// target that is not a plain file (a device, a pipe) is written in place.
// "a" and "r+" modes write in place too. A write by data name never leaves
// data folder 0 through a symbolic link: a folder on the way that links
// out of it refuses the name with a log line.
#pragma once

#include <stdarg.h>
#include <stdio.h>
#include <zlib.h>

static const int      STREAM_INPUT_BUFFER_SIZE  = 16384;        // compressed bytes per file read
static const int      STREAM_OUTPUT_BUFFER_SIZE = 1024;         // inflated bytes per slice
static const unsigned STREAM_NO_LIMIT           = 2147483647u;  // the limit of a file opened by path
static const int      MAX_DATA_PATH             = 511;          // a data folder and an "@" name together
static const int      MAX_VARIANT_PATH          = 1022;         // a path with its ".gz" variant suffix
static const int      MAX_BACKUP_PATH           = 1000;         // longest path the backup form takes
static const int      MAX_BACKUP_NUMBER         = 9999;
static const int      FILE_STRING_LIMIT         = 16777216;     // file_to_string gives less than this
static const int      STREAM_NAME_SIZE          = 256;          // the name kept for log lines
static const int      MAX_WRITE_PATH            = 1040;         // a target or its new file, with the suffix

struct stream {
    FILE*         file;             // the open file; the archive itself for a member
    int           base_offset;      // where the stream's bytes begin in file
    unsigned      limit;            // bytes a plain read may deliver (member size, or STREAM_NO_LIMIT)
    unsigned      position;         // bytes delivered so far; a peeked byte counts
    int           pushback;         // a peeked or returned byte waiting, or -1
    int           is_gzip;          // reads go through the inflate layer
    int           is_scrambled;     // always 0: no deciphering layer is built
    unsigned      compressed_size;  // compressed bytes that belong to the stream
    unsigned      compressed_read;  // compressed bytes taken from file so far
    int           inflate_done;     // the deflate data ended or failed
    int           inflate_started;  // inflate_state holds zlib state to end
    z_stream      inflate_state;    // raw inflate; points into the two buffers
    unsigned char input_buffer[STREAM_INPUT_BUFFER_SIZE];
    unsigned char output_buffer[STREAM_OUTPUT_BUFFER_SIZE];
    int           output_read;      // next inflated byte of output_buffer to deliver
    void*         scramble_state;   // always none
    unsigned long gzip_crc;         // CRC-32 of the inflated bytes so far
    unsigned      gzip_length;      // inflated bytes so far, modulo 2^32
    char          name[STREAM_NAME_SIZE];   // the file's path, cut, for log lines
    int           is_write;         // opened in a write mode: close checks that the bytes reached the disk
    int           write_failed;     // errno of the first write that came back short, or 0; the close fails
    int           is_replacing;     // the bytes go to new_path, renamed over target_path at close
    char          target_path[MAX_WRITE_PATH];  // the file being replaced
    char          new_path[MAX_WRITE_PATH];     // its new content until the close
};

stream* open_stream(const char* name, const char* mode);            // none when it cannot be opened
int     open_stream_name(stream* s, const char* name, const char* mode);  // 1 when opened into s
int     open_stream_path(stream* s, const char* path, const char* mode);  // 1 when opened into s
// Ends the layers, closes the file and frees the record; a write is
// completed as above. 1 when the stream was read, or written whole and in
// place; 0 and a log line when a write did not reach the disk. None gives 1.
int     close_stream(stream* s);
int     close_stream_file(stream* s);   // the same without freeing the record
// Completes every stream of the list and renames each new file over its
// target only when all of them reached the disk; else removes every new
// file and leaves all targets as they were. Frees the records; a none in
// the list (an open that failed) fails the whole save. 1 when all replaced.
int     close_streams_together(stream** streams, int count);
// Finishes a write but leaves its target as it is until close_stream
// (which then only renames, or drops the new file when this failed): for a
// writer that must do something between the two, such as moving old copies
// up only once the new file is known to be whole. 1 when complete.
int     complete_stream(stream* s);
// Drops a write: the new file goes, the target is untouched; frees the record.
void    discard_stream(stream* s);

int   read_stream_char(stream* s);                          // next byte 0..255, or -1 at the end
int   peek_stream_char(stream* s);                          // next byte kept as pushback, or -1
int   unread_stream_char(stream* s, int c);                 // c becomes the pushback: 1, or 0 when one waits already
char* read_stream_line(stream* s, char* buffer, int size);  // up to size - 1 bytes and the line feed; none at the end
int   read_stream(stream* s, void* buffer, int count);      // bytes delivered
int   seek_stream(stream* s, int offset);                   // 1 after a seek; 0 for gzip data or offset past the limit

// A write that comes back short also marks the stream, so that its close
// fails: callers need not check every write.
int write_stream_char(stream* s, int c);                    // 1 when written
int write_stream_string(stream* s, const char* text);       // the fputs result
int write_stream(stream* s, const void* data, int count);   // bytes written
int print_to_stream(stream* s, const char* format, ...) __attribute__((format(printf, 2, 3)));  // the vfprintf result
int print_to_stream_list(stream* s, const char* format, va_list arguments);
int flush_stream(stream* s);                                // the fflush result

// Whether close_stream syncs each written file to the disk before it
// renames it over its target (1, the start value). A writer of a great many
// files that are of use only all together, such as a generated data set,
// turns it off for its run, and syncs the file system once at the end:
// then a crash on the way may leave a written file short, but the writer
// has not yet reported the set as whole. The value before is given back.
int set_stream_sync(int each_file);
// Syncs the file system that holds path to the disk. 1 when done; 0 and
// errno when path cannot be opened or the sync failed.
int sync_file_system(const char* path);

// Moves a file; "@" names mean data folder 0 and, like writes, never reach
// out of it through a linked folder. Never deletes the target first: a
// failed rename loses nothing. 1 on success.
int rename_file(const char* old_name, const char* new_name);

// The whole file as a new NUL-terminated block (it may hold NULs of its
// own); none when it cannot be opened or holds FILE_STRING_LIMIT bytes or
// more ("File %s too long for file_to_string" is logged).
char* file_to_string(const char* name);

// 1 only when both names open and reach two different files (or two members
// of archives): names that differ in letter case alone may be one file found
// ignoring case, or two files on Linux. A name that does not open tells
// nothing: 0.
int are_different_files(const char* a, const char* b);

// Whether an "@" name's rest may reach the file system: no ".." part, no
// backslash, not absolute, not empty.
int is_safe_data_name(const char* rest);
