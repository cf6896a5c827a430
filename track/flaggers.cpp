/*
 * Loads a track's flaggers from a text stream into the shared `track` object. Each load starts
 * from defaults, then reads the start flagger, the finish flagger and the repeated gate flaggers
 * in file order. Every reader returns 0 at the first value it can't scan, which ends the whole
 * read. Billboards and textures are created as their names are scanned, so what came before the
 * stop stays in place.
 */
#include "track/flaggers.h"

#include "core/memory.h"
#include "core/scan_stream.h"
#include "core/stream.h"
#include "track/track.h"
#include "track/track_files_local.h"

#include <string.h>

static const int FLAGGER_NAME_SIZE = 1024;   // "%1023s"

// Gives both records the values they keep when the file is absent or stops early. The list is
// created only while its element_size is still 0, so a later call doesn't create it again.
static void reset_flaggers(void) {
    start_flagger_record& start = track.start_flagger;
    memset(&start, 0, sizeof start);
    start.billboard = NO_FLAGGER;
    start.walk_time = 1.0f;
    memset(&track.finish_flagger, 0, sizeof track.finish_flagger);
    track.finish_flagger.billboard = NO_FLAGGER;
    if (!track.flaggers.element_size)
        create_vector(&track.flaggers, sizeof(flagger));
}

static int scan_name(stream* s, char name[FLAGGER_NAME_SIZE]) {
    return scan_stream(s, " %1023s ", name) == 1;
}

// Textures from the next names, from the given place on; 0 at the first
// missing name.
static int read_flag_textures(stream* s, unsigned int* textures, int first, int count) {
    char name[FLAGGER_NAME_SIZE];
    for (int i = first; i < count; i++) {
        if (!scan_name(s, name))
            return 0;
        textures[i] = load_track_texture(name);
    }
    return 1;
}

// The next name gives a flagger its billboard at p and its first texture;
// 0 when the name is missing.
static int read_flagger_billboard(stream* s, const float p[3], float width, float height, int* billboard,
                                  unsigned int* texture) {
    char name[FLAGGER_NAME_SIZE];
    if (!scan_name(s, name))
        return 0;
    *billboard = add_billboard(p[0], p[1], p[2], width, height, name);
    *texture = load_track_texture(name);
    return 1;
}

// The numbers go into locals first, so a scan that breaks off part way leaves the defaults of the
// record untouched.
static int read_start_flagger(stream* s) {
    start_flagger_record& start = track.start_flagger;
    float a[3], b[3], width, height, walk_time;
    if (scan_stream(s, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &a[0], &a[1], &a[2], &b[0], &b[1], &b[2], &width,
                    &height, &walk_time) != 9)
        return 0;
    memcpy(start.first_point, a, sizeof a);
    memcpy(start.second_point, b, sizeof b);
    start.walk_time = walk_time;
    // The first name has already filled textures[0], so the remaining names start at index 1.
    return read_flagger_billboard(s, a, width, height, &start.billboard, &start.textures[0]) &&
           read_flag_textures(s, start.textures, 1, START_FLAGGER_TEXTURES);
}

static int read_finish_flagger(stream* s) {
    finish_flagger_record& finish = track.finish_flagger;
    float p[3], width, height;
    if (scan_stream(s, " [ %f %f %f ] %f %f ", &p[0], &p[1], &p[2], &width, &height) != 5)
        return 0;
    return read_flagger_billboard(s, p, width, height, &finish.billboard, &finish.textures[0]) &&
           read_flag_textures(s, finish.textures, 1, FINISH_FLAGGER_TEXTURES);
}

static int read_gate_flagger(stream* s, int gate_count) {
    float p[3], width, height;
    flagger f = {};
    if (scan_stream(s, " [ %f %f %f ] %f %f %d %d %d %d", &p[0], &p[1], &p[2], &width, &height, &f.gates[0],
                    &f.gates[1], &f.gates[2], &f.gates[3]) != 9)
        return 0;
    // With gate_count 8, a gate of 12 becomes 7 and -5 becomes -1. With gate_count 0 the upper
    // bound is -1, so every gate ends as NO_GATE.
    for (int& gate : f.gates) {
        if (gate < NO_GATE)
            gate = NO_GATE;
        if (gate > gate_count - 1)
            gate = gate_count - 1;
    }
    if (!read_flagger_billboard(s, p, width, height, &f.billboard, &f.normal_texture))
        return 0;
    char name[FLAGGER_NAME_SIZE];
    if (!scan_name(s, name))
        return 0;
    f.alternate_texture = load_track_texture(name);
    // The element is appended only once it is complete; a failed append returns 0 and ends the
    // caller's loop.
    return append_vector(&track.flaggers, &f);
}

void read_flaggers(const char* name, int gate_count) {
    reset_flaggers();
    stream* s = open_stream(name, "rb");
    if (!s)
        return;
    if (read_start_flagger(s) && read_finish_flagger(s))
        while (read_gate_flagger(s, gate_count)) {
        }
    close_stream(s);
}
