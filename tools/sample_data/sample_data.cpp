// Making the sample data set. Every picture, model and shape is drawn here
// from a few numbers and one fixed-seed generator, so the set is the same
// byte for byte on every run and every machine. Where the game has a writer
// of its own (terrain, timing gates, statues, billboards, PNG pictures,
// learned lines) that writer makes the file, so the files are exactly what
// the game itself would save; the rest follows the layouts their readers
// document.
//
// The game writes data names into data folder 0 only. While the set is
// made, data folder 0 is a link, in a scratch folder, to the folder asked
// for: XDG_DATA_HOME points at the scratch folder, whose "Skarvo" entry is
// that link.
#include "tools/sample_data/sample_data.h"
#include "tools/sample_data/sample_data_local.h"
#include "tools/sample_data/sample_tracks.h"

#include "core/data_folders.h"
#include "core/memory.h"
#include "core/stream.h"
#include "platform/korl_log.h"
#include "race/race_state.h"
#include "track/terrain_files.h"
#include "track/track.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

using namespace sample;

namespace {

// While the set is written, data folder 0 stands for its folder, and the
// files are synced to the disk all at once at the end instead of one by
// one: a thousand syncs kept the writer waiting on the disk longer than it
// took to make the files.
struct write_redirect {
    char  scratch[PATH_MAX];
    char  link[PATH_MAX + 16];
    char  target[PATH_MAX];   // the folder itself
    char* old_data_home;      // copy of XDG_DATA_HOME, none when it was not set
    int   stream_sync;        // set_stream_sync before
};

int begin_redirect(write_redirect* w, const char* folder) {
    memset(w, 0, sizeof *w);
    char with_slash[PATH_MAX];
    if (snprintf(with_slash, sizeof with_slash, "%s/", folder) >= (int)sizeof with_slash) return 0;
    make_folder_path(with_slash);
    char* target = w->target;
    if (!realpath(folder, target)) {
        fail_sample("Can't make folder '%.900s'\n", folder);
        return 0;
    }
    const char* tmp = getenv("TMPDIR");
    if (!tmp || tmp[0] != '/') tmp = "/tmp";
    if (snprintf(w->scratch, sizeof w->scratch, "%s/skarvo-sample-XXXXXX", tmp) >= (int)sizeof w->scratch ||
        !mkdtemp(w->scratch)) {
        fail_sample("Can't make a scratch folder in '%.900s'\n", tmp);
        return 0;
    }
    snprintf(w->link, sizeof w->link, "%s/Skarvo", w->scratch);
    if (symlink(target, w->link) != 0) {
        fail_sample("Can't link '%.900s'\n", w->link);
        rmdir(w->scratch);
        return 0;
    }
    const char* old = getenv("XDG_DATA_HOME");
    if (old) {
        w->old_data_home = (char*)xmalloc((int)strlen(old) + 1);
        strcpy(w->old_data_home, old);
    }
    setenv("XDG_DATA_HOME", w->scratch, 1);
    free_data_folders();
    w->stream_sync = set_stream_sync(0);
    return 1;
}

// ok, and whether the files reached the disk.
int end_redirect(write_redirect* w, int ok) {
    set_stream_sync(w->stream_sync);
    if (ok && !sync_file_system(w->target)) ok = fail_file(w->target);
    unlink(w->link);
    rmdir(w->scratch);
    if (w->old_data_home)
        setenv("XDG_DATA_HOME", w->old_data_home, 1);
    else
        unsetenv("XDG_DATA_HOME");
    free_memory(w->old_data_home);
    w->old_data_home = nullptr;
    free_data_folders();
    return ok;
}

// The writers read the track record, the grid and the robots' line tables;
// what they find there is put back afterwards, untouched.
struct kept_records {
    track_record        track;
    line_library_tables lines;
    int                 grid_count;
    int                 gate_objects[MAX_RIDER_SLOTS];
};

void keep_records(kept_records* k, const char* track_folder) {
    k->track = track;
    k->lines = line_library;
    line_library = {};
    k->grid_count = race_state.grid_count;
    memcpy(k->gate_objects, race_state.start_gate_objects, sizeof k->gate_objects);
    track.track_folder = track_folder;
}

void restore_records(const kept_records* k) {
    track = k->track;
    line_library = k->lines;
    race_state.grid_count = k->grid_count;
    memcpy(race_state.start_gate_objects, k->gate_objects, sizeof k->gate_objects);
}

}   // namespace

const course_table* const sample::SAMPLE_TRACKS[SAMPLE_TRACK_COUNT] = {&RABBITHILL_TRACK, &IRONBOWL_TRACK, &LONGRIDGE_TRACK};

int make_sample_data(const char* folder) {
    static write_redirect redirect;
    forget_sample_failure();
    if (!folder || !folder[0] || !begin_redirect(&redirect, folder)) return 0;
    static kept_records kept;
    keep_records(&kept, SAMPLE_TRACK_FOLDER);
    sample_random r = {20061001u};
    // The riders need the bikes and the gate; the fonts and the pictures
    // only drawn are written while they ride.
    int ok = write_start_gate(&r) && write_bike_files(&r) && write_engine_sounds();
    // The last track of the set is the longest to ride: the tracks are
    // written from it back, so that its riders start first.
    for (int i = SAMPLE_TRACK_COUNT - 1; i >= 0; i--) {
        // Each track its own generator, so that one track's files do not
        // change when another's table does, nor the order they are written in.
        sample_random track_random = {20061001u + 7919u * (unsigned)i};
        ok = ok && write_track(SAMPLE_TRACKS[i], &track_random);
        // The track folder is whole here: ride it to learn its lines, while
        // the next track is written.
        ok = ok && start_track_lines(SAMPLE_TRACKS[i]->folder);
    }
    ok = ok && write_fonts() && write_sky() && write_hud_pictures();
    ok = finish_track_lines() && ok;
    ok = ok && write_points_series();
    restore_records(&kept);
    return end_redirect(&redirect, ok);
}

int make_sample_track(const char* folder, const char* track_folder, int depth) {
    static write_redirect redirect;
    forget_sample_failure();
    if (!folder || !folder[0] || !track_folder || !track_folder[0] || depth < MIN_GRID_DEPTH ||
        depth > MAX_GRID_DEPTH || !begin_redirect(&redirect, folder))
        return 0;
    static kept_records kept;
    keep_records(&kept, track_folder);
    sample_random r = {20061001u};
    course_table table = RABBITHILL_TRACK;
    table.folder = track_folder;
    table.depth = depth;
    int ok = write_track(&table, &r);
    restore_records(&kept);
    return end_redirect(&redirect, ok);
}
