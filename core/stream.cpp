#include "core/stream.h"

#include "core/data_folders.h"
#include "core/file_index.h"
#include "core/memory.h"
#include "core/message_log.h"
#include "platform/korl_log.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const int BACKUP_COPY_CHUNK = 65536;
static const char GZIP_SUFFIX[] = ".gz";
static const char NEW_FILE_SUFFIX[] = ".new-XXXXXX";   // mkstemp fills the X's
static const char NEW_FILE_STEM[] = ".new-";           // the suffix before them
static const int  NEW_FILE_RANDOM = 6;                 // the X's

static int is_read_mode(const char* mode) {
    return strchr(mode, 'r') && !strchr(mode, '+');
}

// Leaves the record safe to close whatever happens next.
static void clear_stream(stream* s) {
    s->file = nullptr;
    s->inflate_started = 0;
    s->is_gzip = 0;
    s->is_scrambled = 0;
    s->scramble_state = nullptr;
    s->pushback = -1;
    s->name[0] = 0;
    s->is_write = 0;
    s->write_failed = 0;
    s->is_replacing = 0;
    s->target_path[0] = 0;
    s->new_path[0] = 0;
}

static void remember_name(stream* s, const char* path) {
    snprintf(s->name, sizeof s->name, "%s", path);
}

// ---------------------------------------------------------------------------
// The gzip layer. A gzip member (RFC 1952) is a 10-byte head (0x1f 0x8b,
// method 8, flags, time, extra flags, system), the optional extra field
// (flag 4: a little-endian 16-bit length and the bytes), name (flag 8) and
// comment (flag 16), each ended by a zero byte, and header CRC (flag 2: two
// bytes); then raw deflate data and the trailer: CRC-32 and length of the
// inflated bytes, both little-endian 32-bit. Only the first member is read.

static const int GZIP_FLAG_HEADER_CRC = 2;
static const int GZIP_FLAG_EXTRA = 4;
static const int GZIP_FLAG_NAME = 8;
static const int GZIP_FLAG_COMMENT = 16;
static const int GZIP_FLAGS_RESERVED = 0xe0;

// Compressed bytes from the file, never past the stream's compressed size.
static unsigned read_compressed(stream* s, unsigned char* buffer, unsigned wanted) {
    unsigned left = s->compressed_size - s->compressed_read;
    if (wanted > left)
        wanted = left;
    if (wanted == 0)
        return 0;
    unsigned got = (unsigned)fread(buffer, 1, wanted, s->file);
    s->compressed_read += got;
    return got;
}

// The offset of the deflate data in the first block, or -1 when the head is
// not a gzip head or is cut short.
static int parse_gzip_header(const unsigned char* b, int n) {
    if (n < 10 || b[0] != 0x1f || b[1] != 0x8b || b[2] != 8 || (b[3] & GZIP_FLAGS_RESERVED))
        return -1;
    int flags = b[3];
    int i = 10;
    if (flags & GZIP_FLAG_EXTRA) {
        if (i + 2 > n)
            return -1;
        int extra = b[i] | b[i + 1] << 8;
        i += 2;
        if (i + extra > n)
            return -1;
        i += extra;
    }
    // A name or comment that runs to the block's end just ends the head there.
    const int texts[2] = {GZIP_FLAG_NAME, GZIP_FLAG_COMMENT};
    for (int flag : texts) {
        if (!(flags & flag))
            continue;
        while (i < n && b[i])
            i++;
        if (i < n)
            i++;
    }
    if (flags & GZIP_FLAG_HEADER_CRC) {
        if (i + 2 > n)
            return -1;
        i += 2;
    }
    return i;
}

static int begin_gzip(stream* s) {
    s->compressed_size = s->limit;
    s->compressed_read = 0;
    s->limit = STREAM_NO_LIMIT;
    s->inflate_done = 0;
    s->output_read = 0;
    s->gzip_crc = crc32(0, nullptr, 0);
    s->gzip_length = 0;
    int n = (int)read_compressed(s, s->input_buffer, STREAM_INPUT_BUFFER_SIZE);
    int start = parse_gzip_header(s->input_buffer, n);
    if (start < 0)
        return 0;
    memset(&s->inflate_state, 0, sizeof s->inflate_state);
    s->inflate_state.next_in = s->input_buffer + start;
    s->inflate_state.avail_in = (unsigned)(n - start);
    s->inflate_state.next_out = s->output_buffer;
    s->inflate_state.avail_out = STREAM_OUTPUT_BUFFER_SIZE;
    if (inflateInit2(&s->inflate_state, -15) != Z_OK)
        return 0;
    s->inflate_started = 1;
    return 1;
}

static unsigned read_le32(const unsigned char* b) {
    return b[0] | b[1] << 8 | b[2] << 16 | (unsigned)b[3] << 24;
}

// The trailer follows the deflate data: the rest of the input block first,
// then the file. A mismatch is logged; the bytes were delivered already.
static void check_gzip_trailer(stream* s) {
    unsigned char trailer[8];
    unsigned have = s->inflate_state.avail_in < 8 ? s->inflate_state.avail_in : 8;
    memcpy(trailer, s->inflate_state.next_in, have);
    s->inflate_state.next_in += have;
    s->inflate_state.avail_in -= have;
    have += read_compressed(s, trailer + have, 8 - have);
    if (have < 8) {
        korl_log("Warning: gzip data '%.900s' has no trailer\n", s->name);
        return;
    }
    if (read_le32(trailer) != (unsigned)s->gzip_crc || read_le32(trailer + 4) != s->gzip_length)
        korl_log("Warning: gzip data '%.900s' fails its CRC-32 or length check\n", s->name);
}

static int read_inflated(stream* s, unsigned char* buffer, int n) {
    z_stream* z = &s->inflate_state;
    int delivered = 0;
    for (;;) {
        int ready = (int)(z->next_out - s->output_buffer) - s->output_read;
        if (ready > 0) {
            int take = ready < n - delivered ? ready : n - delivered;
            memcpy(buffer + delivered, s->output_buffer + s->output_read, (size_t)take);
            s->output_read += take;
            delivered += take;
            if (delivered == n)
                return delivered;
            continue;
        }
        if (s->inflate_done)
            return delivered;
        if (z->avail_out == 0) {
            z->next_out = s->output_buffer;
            z->avail_out = STREAM_OUTPUT_BUFFER_SIZE;
            s->output_read = 0;
        }
        if (z->avail_in == 0) {
            z->next_in = s->input_buffer;
            z->avail_in = read_compressed(s, s->input_buffer, STREAM_INPUT_BUFFER_SIZE);
        }
        unsigned char* before = z->next_out;
        int result = inflate(z, Z_NO_FLUSH);
        unsigned made = (unsigned)(z->next_out - before);
        s->gzip_crc = crc32(s->gzip_crc, before, made);
        s->gzip_length += made;
        if (result == Z_STREAM_END) {
            s->inflate_done = 1;
            check_gzip_trailer(s);
        } else if (result != Z_OK) {
            // Damaged or truncated data reads as ending here.
            s->inflate_done = 1;
            korl_log("Warning: gzip data '%.900s' ends early\n", s->name);
        }
    }
}

// ---------------------------------------------------------------------------
// Opening.

// Copies an existing file to its first free "%s.~%d~" before it is replaced.
// 1 when there was nothing to keep or the copy is complete. A name that is
// taken by anything, a dangling link included, is not free: the copy is
// made with O_EXCL and so never lands where a link points.
static int keep_backup(const char* path) {
    if (strlen(path) > (size_t)MAX_BACKUP_PATH)
        return 0;
    FILE* old = fopen(path, "rb");
    if (!old)
        return 1;
    char backup[MAX_BACKUP_PATH + 16];
    int found = 0;
    struct stat info;
    for (int n = 1; n <= MAX_BACKUP_NUMBER && !found; n++) {
        snprintf(backup, sizeof backup, "%s.~%d~", path, n);
        found = lstat(backup, &info) != 0 && errno == ENOENT;
    }
    int fd = found ? open(backup, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644) : -1;
    FILE* copy = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !copy)
        close(fd);
    unsigned char* chunk = copy ? (unsigned char*)alloc_memory(BACKUP_COPY_CHUNK) : nullptr;
    int ok = chunk != nullptr;
    while (ok) {
        size_t got = fread(chunk, 1, (size_t)BACKUP_COPY_CHUNK, old);
        if (got < (size_t)BACKUP_COPY_CHUNK && !feof(old))
            ok = 0;
        else if (fwrite(chunk, 1, got, copy) < got)
            ok = 0;
        else if (got < (size_t)BACKUP_COPY_CHUNK)
            break;
    }
    free_memory(chunk);
    fclose(old);
    if (copy && (fflush(copy) != 0 || fsync(fileno(copy)) != 0))
        ok = 0;
    if (copy && fclose(copy) != 0)
        ok = 0;
    if (fd >= 0 && !ok)
        remove(backup);   // a partial copy would take a number and keep nothing whole
    return ok;
}

// The permission bits a new file gets: the old file's, or what the umask
// leaves of rw for everyone.
static mode_t new_file_mode(const struct stat* old, int old_exists) {
    if (old_exists)
        return old->st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// When the process started, on the clock that stamps files: a new file of
// our naming last written before it belongs to a write that was cut off
// (the game killed mid-save) and will never be finished or renamed.
static struct timespec read_start_time(void) {
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}
static const struct timespec PROCESS_START = read_start_time();

// A name mkstemp made from the target's: "<target>.new-" and six letters
// or digits.
static int is_new_file_of(const char* name, const char* target, size_t target_length) {
    const size_t stem = sizeof NEW_FILE_STEM - 1;
    if (strncmp(name, target, target_length) != 0 || strncmp(name + target_length, NEW_FILE_STEM, stem) != 0)
        return 0;
    const char* tail = name + target_length + stem;
    for (int i = 0; i < NEW_FILE_RANDOM; i++) {
        const char c = tail[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return 0;
    }
    return tail[NEW_FILE_RANDOM] == 0;
}

// Removes the new files of path that earlier processes left behind, before
// path is written again. Only plain files of exactly our naming, last
// written before this process started, go: a save running now in another
// instance of the game, and every other file, are left alone.
static void remove_stale_new_files(const char* path) {
    char folder[MAX_WRITE_PATH];
    const char* slash = strrchr(path, '/');
    const char* target = slash ? slash + 1 : path;
    if (slash)
        snprintf(folder, sizeof folder, "%.*s", (int)(slash - path + 1), path);
    else
        snprintf(folder, sizeof folder, "./");
    DIR* dir = opendir(folder);
    if (!dir)
        return;
    const size_t target_length = strlen(target);
    while (struct dirent* item = readdir(dir)) {
        if (!is_new_file_of(item->d_name, target, target_length))
            continue;
        char stale[MAX_WRITE_PATH + sizeof item->d_name];
        snprintf(stale, sizeof stale, "%s%s", folder, item->d_name);
        struct stat info;
        if (lstat(stale, &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        const struct timespec& written = info.st_mtim;
        const int older = written.tv_sec < PROCESS_START.tv_sec ||
                          (written.tv_sec == PROCESS_START.tv_sec && written.tv_nsec < PROCESS_START.tv_nsec);
        if (older && unlink(stale) == 0)
            korl_log("Removed '%.900s', left by a write that never finished\n", stale);
    }
    closedir(dir);
}

// Opens a write that replaces path: its bytes go to a new file beside it
// until close_stream renames that over path. Targets that are not plain
// files are written in place; a read-only one is refused.
static FILE* open_replacing(stream* s, const char* path, const char* mode) {
    if (strlen(path) + sizeof NEW_FILE_SUFFIX > (size_t)MAX_WRITE_PATH)
        return nullptr;
    struct stat info;
    int exists = lstat(path, &info) == 0;
    if (exists && S_ISLNK(info.st_mode))
        exists = 0;   // the link itself is replaced; what it points at is never written
    else if (exists && S_ISDIR(info.st_mode))
        return nullptr;
    else if (exists && !S_ISREG(info.st_mode))
        return fopen(path, mode);
    if (exists && (info.st_mode & 0222) == 0) {
        errno = EACCES;
        return nullptr;
    }
    remove_stale_new_files(path);
    snprintf(s->new_path, sizeof s->new_path, "%s%s", path, NEW_FILE_SUFFIX);
    int fd = mkstemp(s->new_path);
    if (fd < 0)
        return nullptr;
    fchmod(fd, new_file_mode(&info, exists));
    FILE* file = fdopen(fd, mode);
    if (!file) {
        close(fd);
        unlink(s->new_path);
        return nullptr;
    }
    s->is_replacing = 1;
    snprintf(s->target_path, sizeof s->target_path, "%s", path);
    return file;
}

// Opens exactly this path as a plain file or gzip data.
static int open_exact(stream* s, const char* path, const char* mode, int is_gzip) {
    if (mode[0] == '~') {
        if (!keep_backup(path))
            return 0;
        mode++;
    }
    int writing = !is_read_mode(mode);
    s->is_replacing = 0;
    FILE* file = writing && mode[0] == 'w' ? open_replacing(s, path, mode) : fopen(path, mode);
    if (!file)
        return 0;
    // Linux opens a folder for reading as if it were an empty file; a folder
    // is not data, and must not hide a ".gz" variant of the name.
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        fclose(file);
        return 0;
    }
    s->file = file;
    s->base_offset = 0;
    s->limit = STREAM_NO_LIMIT;
    s->position = 0;
    s->pushback = -1;
    s->is_gzip = is_gzip;
    s->is_scrambled = 0;
    s->is_write = writing;
    s->write_failed = 0;
    remember_name(s, path);
    if (is_gzip && !begin_gzip(s)) {
        close_stream_file(s);
        return 0;
    }
    return 1;
}

int open_stream_path(stream* s, const char* path, const char* mode) {
    clear_stream(s);
    if (!path || !mode)
        return 0;
    int reading = is_read_mode(mode);
    if (!reading)
        make_folder_path(path);
    if (open_exact(s, path, mode, 0))
        return 1;
    if (!reading)
        return 0;
    // The ".scram" variants are skipped: nothing here deciphers them.
    size_t length = strlen(path);
    if (length + sizeof GZIP_SUFFIX - 1 > (size_t)MAX_VARIANT_PATH)
        return 0;
    char variant[MAX_VARIANT_PATH + 1];
    snprintf(variant, sizeof variant, "%s%s", path, GZIP_SUFFIX);
    return open_exact(s, variant, mode, 1);
}

int is_safe_data_name(const char* rest) {
    if (!rest || !rest[0] || rest[0] == '/' || strchr(rest, '\\'))
        return 0;
    for (const char* part = rest; *part;) {
        const char* end = strchr(part, '/');
        size_t length = end ? (size_t)(end - part) : strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.')
            return 0;
        part += length;
        while (*part == '/')
            part++;
    }
    return 1;
}

// Case-insensitive lookups read whole folders, and a load asks for many
// names that lie in no folder (every picture's side file, optional files):
// each miss used to read the track's folder and the data folder several
// times over. A folder's names are kept while the folder stays as it was:
// the same device, inode and modification time, that time at least
// LISTING_SETTLE_SECONDS old when the names were read (a change within the
// file system's clock grain could leave the time as it was, and a listing
// read then is not kept).
static const int    FOLDER_LISTINGS = 8;
static const time_t LISTING_SETTLE_SECONDS = 2;

namespace {

// Plain memory that lives for the run: nothing of it is torn down at exit,
// when other threads may still be about.
struct folder_listing {
    char            path[MAX_DATA_PATH + 1];   // empty: unused
    dev_t           device;
    ino_t           inode;
    struct timespec modified;
    char*           names;   // each name followed by its 0
    size_t          size, capacity;
    unsigned        last_use;
};

folder_listing  folder_listings[FOLDER_LISTINGS];
unsigned        listing_clock;
pthread_mutex_t listing_lock = PTHREAD_MUTEX_INITIALIZER;   // a stream may be opened off the main thread

}  // namespace

static int is_same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Reads the names of folder into l's buffer; 0 when it cannot be read.
static int read_folder_names(folder_listing* l, const char* folder) {
    DIR* dir = opendir(folder);
    if (!dir) return 0;
    l->size = 0;
    int ok = 1;
    while (struct dirent* item = readdir(dir)) {
        size_t length = strlen(item->d_name) + 1;
        if (l->size + length > l->capacity) {
            size_t capacity = l->capacity ? 2 * l->capacity : 4096;
            while (capacity < l->size + length) capacity *= 2;
            char* grown = (char*)realloc(l->names, capacity);
            if (!grown) {
                ok = 0;
                break;
            }
            l->names = grown;
            l->capacity = capacity;
        }
        memcpy(l->names + l->size, item->d_name, length);
        l->size += length;
    }
    closedir(dir);
    return ok;
}

// The names of folder, kept or read now into the least recently used
// listing; none when they cannot be read. A listing read while the folder
// had not settled is marked unused again once it has been searched.
static folder_listing* get_folder_names(const char* folder) {
    struct stat info;
    if (stat(folder, &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
    if (strlen(folder) > MAX_DATA_PATH) return nullptr;
    folder_listing* chosen = &folder_listings[0];
    for (folder_listing& l : folder_listings) {
        if (l.path[0] && strcmp(l.path, folder) == 0) {
            if (l.device == info.st_dev && l.inode == info.st_ino && is_same_time(l.modified, info.st_mtim)) {
                l.last_use = ++listing_clock;
                return &l;
            }
            chosen = &l;
            break;
        }
        if (l.last_use < chosen->last_use) chosen = &l;
    }
    chosen->path[0] = 0;
    if (!read_folder_names(chosen, folder)) return nullptr;
    strcpy(chosen->path, folder);
    chosen->device = info.st_dev;
    chosen->inode = info.st_ino;
    chosen->modified = info.st_mtim;
    chosen->last_use = ++listing_clock;
    return chosen;
}

static int search_path_ignoring_case(const char* folder, const char* rest, char* out, int out_size) {
    int n = snprintf(out, (size_t)out_size, "%s", folder);
    if (n < 0 || n >= out_size)
        return 0;
    for (const char* part = rest; *part;) {
        while (*part == '/')
            part++;
        if (!*part)
            break;
        const char* end = strchr(part, '/');
        size_t length = end ? (size_t)(end - part) : strlen(part);
        if (n > 0 && out[n - 1] != '/') {
            if (n + 1 >= out_size)
                return 0;
            out[n++] = '/';
            out[n] = 0;
        }
        if (n + (int)length >= out_size)
            return 0;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        folder_listing* listing = get_folder_names(out);
        if (!listing)
            return 0;
        // The exact name, else the first in byte order of those that differ
        // only in letter case.
        const char* best = nullptr;
        for (size_t at = 0; at < listing->size;) {
            const char* name = listing->names + at;
            size_t name_length = strlen(name);
            at += name_length + 1;
            if (name_length != length || strncasecmp(name, part, length) != 0)
                continue;
            if (strncmp(name, part, length) == 0) {
                best = name;
                break;
            }
            if (!best || strcmp(name, best) < 0)
                best = name;
        }
        int found = best != nullptr;
        if (found)
            memcpy(out + n, best, length + 1);
        // Names read before the folder settled are not kept.
        if (listing->modified.tv_sec + LISTING_SETTLE_SECONDS > now.tv_sec)
            listing->path[0] = 0;
        if (!found)
            return 0;
        n += (int)length;
        part += length;
    }
    return 1;
}

// Finds folder + rest on disk with every part after the folder matched
// ignoring ASCII case (an exact match preferred, else the lowest by byte
// order, so the choice does not hang on the listing order). 1 with the
// path in out.
static int find_path_ignoring_case(const char* folder, const char* rest, char* out, int out_size) {
    pthread_mutex_lock(&listing_lock);
    int found = search_path_ignoring_case(folder, rest, out, out_size);
    pthread_mutex_unlock(&listing_lock);
    return found;
}

// Whether path lies in folder once every link is followed.
static int is_inside_folder(const char* path, const char* folder) {
    char real_folder[PATH_MAX], real_path[PATH_MAX];
    if (!realpath(folder, real_folder) || !realpath(path, real_path))
        return 0;
    size_t length = strlen(real_folder);
    return strncmp(real_path, real_folder, length) == 0 &&
           (real_path[length] == 0 || real_path[length] == '/' || real_folder[length - 1] == '/');
}

// Makes the folders of home + rest that are missing, one level at a time,
// and refuses a level that is a link leading out of home: a data name
// written through it would land somewhere else on the disk. With create 0
// the folders must exist already. 1 when every level is a folder in home.
static int prepare_home_folders(const char* home, const char* rest, int create) {
    char path[MAX_DATA_PATH + 1];
    int n = snprintf(path, sizeof path, "%s%s", home, rest);
    if (n < 0 || n > MAX_DATA_PATH)
        return 0;
    if (create)
        make_folder_path(home);
    size_t start = strlen(home);
    for (size_t i = start; path[i]; i++) {
        if (path[i] != '/' || path[i - 1] == '/')
            continue;
        path[i] = 0;
        struct stat info;
        int ok = 1;
        if (lstat(path, &info) != 0) {
            ok = create && errno == ENOENT && mkdir(path, 0755) == 0;
        } else if (S_ISLNK(info.st_mode)) {
            if (!is_inside_folder(path, home)) {
                korl_log("Refused data name '@%.900s': a linked folder leads out of '%.900s'\n", rest, home);
                return 0;
            }
            ok = stat(path, &info) == 0 && S_ISDIR(info.st_mode);
        } else {
            ok = S_ISDIR(info.st_mode);
        }
        path[i] = '/';
        if (!ok)
            return 0;
    }
    return 1;
}

// Plain file, then ".gz", first exactly, then ignoring letter case.
static int open_in_folder(stream* s, const char* folder, const char* rest, const char* mode) {
    char path[MAX_DATA_PATH + 1];
    int n = snprintf(path, sizeof path, "%s%s", folder, rest);
    if (n < 0 || n > MAX_DATA_PATH)
        return 0;
    if (open_stream_path(s, path, mode))
        return 1;
    if (!is_read_mode(mode))
        return 0;
    char found[MAX_VARIANT_PATH + 1];
    if (find_path_ignoring_case(folder, rest, found, sizeof found) && open_exact(s, found, mode, 0))
        return 1;
    char variant[MAX_DATA_PATH + sizeof GZIP_SUFFIX];
    snprintf(variant, sizeof variant, "%s%s", rest, GZIP_SUFFIX);
    return find_path_ignoring_case(folder, variant, found, sizeof found) && open_exact(s, found, mode, 1);
}

static int open_index_winner(stream* s, const char* rest) {
    const vector* index = get_file_index();
    if (!index)
        return 0;
    const char* suffixes[2] = {"", GZIP_SUFFIX};
    int best = -1, best_is_gzip = 0;
    size_t length = strlen(rest);
    for (int v = 0; v < 2; v++) {
        char* name = (char*)xmalloc((int)(length + strlen(suffixes[v]) + 1));
        memcpy(name, rest, length);
        strcpy(name + length, suffixes[v]);
        int position = find_index_entry(index, name);
        free_memory(name);
        if (position < 0)
            continue;
        if (best < 0 || get_index_entry(position)->priority < get_index_entry(best)->priority) {
            best = position;
            best_is_gzip = v == 1;
        }
    }
    if (best < 0)
        return 0;
    // The winner is the one opened: a winner that fails is not passed over
    // for a lesser candidate.
    const file_index_entry* entry = get_index_entry(best);
    FILE* file = fopen(entry->path, "rb");
    if (!file)
        return 0;
    if (fseek(file, entry->offset, SEEK_SET) != 0) {
        fclose(file);
        return 0;
    }
    s->file = file;
    s->base_offset = entry->offset;
    s->limit = (unsigned)entry->size;
    s->position = 0;
    s->pushback = -1;
    s->is_gzip = best_is_gzip;
    s->is_scrambled = 0;
    snprintf(s->name, sizeof s->name, "%s:%s", entry->path, entry->name);
    if (best_is_gzip && !begin_gzip(s)) {
        close_stream_file(s);
        return 0;
    }
    return 1;
}

int open_stream_name(stream* s, const char* name, const char* mode) {
    clear_stream(s);
    if (!name || !mode)
        return 0;
    if (name[0] != '@')
        return open_stream_path(s, name, mode);
    const char* rest = name + 1;
    if (!is_safe_data_name(rest)) {
        korl_log("Refused data name '%.900s'\n", name);
        return 0;
    }
    // A path that does not fit fails the whole open: cut, it would name
    // another file, and a write must not slip into a later folder.
    int folder_count = count_data_folders();
    for (int i = 0; i < folder_count; i++) {
        if (strlen(get_data_folder(i)) + strlen(rest) > (size_t)MAX_DATA_PATH) {
            korl_log("Data name too long for a path: '%.900s'\n", name);
            return 0;
        }
    }
    // Writes land in the home folder only: a write that fails there must
    // not end up in the program's folder.
    int read_mode = is_read_mode(mode);
    if (!read_mode && (folder_count == 0 || !prepare_home_folders(get_data_folder(0), rest, 1)))
        return 0;
    int searched = read_mode ? folder_count : 1;
    for (int i = 0; i < searched; i++) {
        if (open_in_folder(s, get_data_folder(i), rest, mode))
            return 1;
    }
    if (!read_mode)
        return 0;
    return open_index_winner(s, rest);
}

stream* open_stream(const char* name, const char* mode) {
    stream* s = (stream*)alloc_memory((int)sizeof(stream));
    if (!s)
        return nullptr;
    if (!open_stream_name(s, name, mode)) {
        free_memory(s);
        return nullptr;
    }
    return s;
}

static int sync_each_file = 1;   // set_stream_sync

int set_stream_sync(int each_file) {
    const int before = sync_each_file;
    sync_each_file = each_file != 0;
    return before;
}

int sync_file_system(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    int ok = syncfs(fd) == 0;
    const int error = errno;
    close(fd);
    errno = ok ? 0 : error;
    return ok;
}

// Flushes, syncs and closes the file of a write; the new file of a replace
// stays where it is. 1 when every byte reached the disk; errno tells why not.
static int finish_write(stream* s) {
    int ok = !s->write_failed;
    int error = s->write_failed;
    errno = 0;
    if ((fflush(s->file) != 0 || ferror(s->file)) && ok) {
        ok = 0;
        error = errno ? errno : EIO;
    }
    struct stat info;
    if (ok && sync_each_file && fstat(fileno(s->file), &info) == 0 && S_ISREG(info.st_mode) &&
        fsync(fileno(s->file)) != 0) {
        ok = 0;
        error = errno;
    }
    if (fclose(s->file) != 0 && ok) {
        ok = 0;
        error = errno;
    }
    s->file = nullptr;
    errno = error;
    return ok;
}

// On screen as well as in the log: the player must learn that a save failed.
static void print_write_failure(const char* path, int error) {
    char text[MESSAGE_LINE_SIZE * 4];
    snprintf(text, sizeof text, "Can't write '%.900s': %s", path, strerror(error));
    log_message(text);
}

static void log_write_failure(const stream* s) {
    const char* path = s->is_replacing ? s->target_path : s->name;
    print_write_failure(path, errno ? errno : EIO);
}

// Ends the layers and, for a write, finishes the file without renaming; a
// failure stays marked in write_failed. 1 when every byte reached the disk.
static int end_stream(stream* s) {
    if (s->inflate_started)
        inflateEnd(&s->inflate_state);
    s->inflate_started = 0;
    int ok = !s->write_failed;
    if (s->file && s->is_write) {
        ok = finish_write(s);
        if (!ok) {
            s->write_failed = errno ? errno : EIO;
            log_write_failure(s);
        }
    } else if (s->file) {
        fclose(s->file);
    }
    s->file = nullptr;
    return ok;
}

static void drop_new_file(stream* s) {
    if (s->is_replacing)
        unlink(s->new_path);
    s->is_replacing = 0;
}

static int replace_target(stream* s) {
    if (!s->is_replacing)
        return 1;
    s->is_replacing = 0;
    if (rename(s->new_path, s->target_path) == 0)
        return 1;
    print_write_failure(s->target_path, errno);
    unlink(s->new_path);
    return 0;
}

int complete_stream(stream* s) {
    return s ? end_stream(s) : 0;
}

int close_stream_file(stream* s) {
    if (!s)
        return 1;
    if (!end_stream(s)) {
        drop_new_file(s);
        return 0;
    }
    return replace_target(s);
}

int close_stream(stream* s) {
    if (!s)
        return 1;
    int ok = close_stream_file(s);
    free_memory(s);
    return ok;
}

int close_streams_together(stream** streams, int count) {
    int ok = 1;
    for (int i = 0; i < count; i++) {
        if (!streams[i] || !end_stream(streams[i]))
            ok = 0;
    }
    for (int i = 0; i < count; i++) {
        if (!streams[i])
            continue;
        if (ok)
            ok = replace_target(streams[i]);
        else
            drop_new_file(streams[i]);
        free_memory(streams[i]);
        streams[i] = nullptr;
    }
    return ok;
}

void discard_stream(stream* s) {
    if (!s)
        return;
    if (s->inflate_started)
        inflateEnd(&s->inflate_state);
    if (s->file)
        fclose(s->file);
    drop_new_file(s);
    free_memory(s);
}

// ---------------------------------------------------------------------------
// Reading.

// Bytes from the stream's source (never the pushback byte).
static int read_source(stream* s, unsigned char* buffer, int count) {
    if (count <= 0 || !s->file)
        return 0;
    int got;
    if (s->is_gzip) {
        got = read_inflated(s, buffer, count);
    } else {
        unsigned left = s->position < s->limit ? s->limit - s->position : 0;
        unsigned wanted = (unsigned)count < left ? (unsigned)count : left;
        got = wanted ? (int)fread(buffer, 1, wanted, s->file) : 0;
    }
    s->position += (unsigned)got;
    return got;
}

int read_stream_char(stream* s) {
    if (s->pushback >= 0) {
        int c = s->pushback;
        s->pushback = -1;
        return c;
    }
    if (!s->is_gzip) {
        if (!s->file || s->position >= s->limit)
            return -1;
        int c = getc(s->file);
        if (c == EOF)
            return -1;
        s->position++;
        return c;
    }
    unsigned char byte;
    return read_source(s, &byte, 1) == 1 ? byte : -1;
}

int peek_stream_char(stream* s) {
    if (s->pushback >= 0)
        return s->pushback;
    int c = read_stream_char(s);
    s->pushback = c;
    return c;
}

int unread_stream_char(stream* s, int c) {
    if (s->pushback >= 0 || c < 0 || c > 255)
        return 0;
    s->pushback = c;
    return 1;
}

char* read_stream_line(stream* s, char* buffer, int size) {
    if (!buffer || size < 1)
        return nullptr;
    int n = 0, c = 0;
    while (n < size - 1) {
        c = read_stream_char(s);
        if (c < 0)
            break;
        buffer[n++] = (char)c;
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    if (n == 0 && c < 0)
        return nullptr;
    return buffer;
}

int read_stream(stream* s, void* buffer, int count) {
    if (count <= 0)
        return 0;
    unsigned char* out = (unsigned char*)buffer;
    int delivered = 0;
    if (s->pushback >= 0) {
        out[delivered++] = (unsigned char)s->pushback;
        s->pushback = -1;
    }
    return delivered + read_source(s, out + delivered, count - delivered);
}

int seek_stream(stream* s, int offset) {
    if (s->is_gzip || s->is_scrambled || !s->file || offset < 0 || (unsigned)offset >= s->limit)
        return 0;
    s->pushback = -1;
    if (fseek(s->file, (long)s->base_offset + offset, SEEK_SET) != 0)
        return 0;
    s->position = (unsigned)offset;
    return 1;
}

// ---------------------------------------------------------------------------
// Writing: straight to the file; position is neither read nor changed. A
// short write marks the stream so that its close fails.

// Keeps the first failure's reason for the close's log line.
static void mark_write_failed(stream* s) {
    if (!s->write_failed)
        s->write_failed = errno ? errno : EIO;
}

int write_stream_char(stream* s, int c) {
    int ok = fputc(c, s->file) != EOF;
    if (!ok)
        mark_write_failed(s);
    return ok;
}

int write_stream_string(stream* s, const char* text) {
    int result = fputs(text, s->file);
    if (result == EOF)
        mark_write_failed(s);
    return result;
}

int write_stream(stream* s, const void* data, int count) {
    if (count <= 0)
        return 0;
    int written = (int)fwrite(data, 1, (size_t)count, s->file);
    if (written < count)
        mark_write_failed(s);
    return written;
}

int print_to_stream_list(stream* s, const char* format, va_list arguments) {
    int result = vfprintf(s->file, format, arguments);
    if (result < 0)
        mark_write_failed(s);
    return result;
}

int print_to_stream(stream* s, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int result = print_to_stream_list(s, format, arguments);
    va_end(arguments);
    return result;
}

int flush_stream(stream* s) {
    int result = fflush(s->file);
    if (result != 0)
        mark_write_failed(s);
    return result;
}

// ---------------------------------------------------------------------------
// Whole files.

// "@" names lie in data folder 0, without any search.
static int resolve_write_name(const char* name, char* path, int size) {
    if (name[0] != '@') {
        int n = snprintf(path, (size_t)size, "%s", name);
        return n >= 0 && n < size;
    }
    if (!is_safe_data_name(name + 1)) {
        korl_log("Refused data name '%.900s'\n", name);
        return 0;
    }
    const char* home = get_data_folder(0);
    if (!home || !prepare_home_folders(home, name + 1, 0))
        return 0;
    int n = snprintf(path, (size_t)size, "%s%s", home, name + 1);
    return n >= 0 && n < size;
}

int rename_file(const char* old_name, const char* new_name) {
    if (!old_name || !new_name)
        return 0;
    char old_path[MAX_DATA_PATH + 1], new_path[MAX_DATA_PATH + 1];
    if (!resolve_write_name(old_name, old_path, sizeof old_path) ||
        !resolve_write_name(new_name, new_path, sizeof new_path))
        return 0;
    return rename(old_path, new_path) == 0;
}

// Where a name's bytes come from: the file, and the offset of an archive
// member within it. 0 when the name does not open.
struct file_identity {
    dev_t device;
    ino_t inode;
    int   offset;
};

static int get_file_identity(const char* name, file_identity* id) {
    stream* s = open_stream(name, "rb");
    if (!s)
        return 0;
    struct stat info;
    int ok = fstat(fileno(s->file), &info) == 0;
    if (ok) {
        id->device = info.st_dev;
        id->inode = info.st_ino;
        id->offset = s->base_offset;
    }
    close_stream(s);
    return ok;
}

int are_different_files(const char* a, const char* b) {
    file_identity x, y;
    if (!a || !b || !get_file_identity(a, &x) || !get_file_identity(b, &y))
        return 0;
    return x.device != y.device || x.inode != y.inode || x.offset != y.offset;
}

char* file_to_string(const char* name) {
    stream* s = open_stream(name, "rb");
    if (!s)
        return nullptr;
    char* block = (char*)alloc_memory(FILE_STRING_LIMIT);
    if (!block) {
        close_stream(s);
        return nullptr;
    }
    int length = read_stream(s, block, FILE_STRING_LIMIT);
    close_stream(s);
    if (length >= FILE_STRING_LIMIT) {
        korl_log("File %s too long for file_to_string\n", name);
        free_memory(block);
        return nullptr;
    }
    block[length] = 0;
    char* fitted = (char*)realloc_memory(block, length + 1);
    return fitted ? fitted : block;
}
