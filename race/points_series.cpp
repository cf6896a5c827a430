/*
 * Series files become a table of points series, each with its riders, events and the places taken
 * in them. Loading reads each definition, then the saved standings beside it, and works out the
 * round orders from both. After a race, record_series_event turns the ranking into places for the
 * entered event, recomputes the orders and writes the standings back. Places count from 0 in
 * memory and from 1 in the file. With R series riders, index R stands for the player and place R
 * is the last one, also given to those who were not placed.
 */
#include "race/points_series.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "core/file_index.h"
#include "core/intern.h"
#include "core/memory.h"
#include "core/scan_stream.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "platform/korl_log.h"
#include "race/classification.h"
#include "race/gate_progress.h"
#include "race/race_state.h"
#include "sim/rider_slot.h"
#include "track/track_list.h"

points_series* all_series;
int            series_count;
int            entered_series = -1;
int            entered_event = -1;

namespace {

const char SERIES_SUFFIX[] = ".series";
const char STANDINGS_SUFFIX[] = "_standings";

// A name item: the text between double quotes, or one word. 1 when read.
int read_series_name(stream* s, char name[SERIES_NAME_CHARS + 1]) {
    scan_stream(s, " ");
    // The width lets 1024 bytes be written with the closing zero, so SERIES_NAME_CHARS must not
    // fall below 1023.
    if (peek_stream_char(s) != '"') return scan_stream(s, "%1023s", name) == 1;
    read_stream_char(s);
    int length = 0;
    for (;;) {
        const int c = read_stream_char(s);
        if (c < 0) return 0;
        if (c == '"') break;
        // Tested after the closing quote, so a name of exactly SERIES_NAME_CHARS characters still
        // passes. A longer one, or a missing closing quote, fails the whole series.
        if (length == SERIES_NAME_CHARS) return 0;
        name[length++] = (char)c;
    }
    name[length] = 0;
    return 1;
}

int read_int(stream* s, int* value) {
    return scan_stream(s, "%d", value) == 1;
}

// The result indexes track_list and is kept in the event, so the list must be built before the
// series are read and keep its order afterwards.
int find_listed_track(const char* folder) {
    for (int i = 0; i < track_list.track_count; i++)
        if (strcasecmp(track_list.track_folders[i], folder) == 0) return i;
    return -1;
}

// The match is case-sensitive, and any word other than the two tested means expert.
int get_skill(const char* word) {
    if (strcmp(word, "Novice") == 0) return NOVICE_SKILL;
    if (strcmp(word, "Amateur") == 0) return AMATEUR_SKILL;
    return EXPERT_SKILL;
}

// A points value within the bound, so that no sum of them overflows.
static int read_points(stream* s, int* points) {
    return read_int(s, points) && *points >= -MAX_SERIES_POINTS && *points <= MAX_SERIES_POINTS;
}

int read_series_event(stream* s, series_event* event, char* text) {
    if (!read_series_name(s, text)) return 0;
    // The name is interned at once because text is a shared buffer that the next item overwrites.
    event->name = intern_string(text);
    if (!read_series_name(s, text)) return 0;
    event->track = find_listed_track(text);
    if (event->track < 0) return 0;
    if (!read_int(s, &event->minutes) || !read_int(s, &event->laps)) return 0;
    for (int i = 0; i < SERIES_FILE_POINTS; i++)
        if (!read_points(s, &event->points[i])) return 0;
    for (int i = 0; i < SERIES_FILE_POINTS; i++)
        if (!read_points(s, &event->round_points[i])) return 0;
    return 1;
}

int read_series_body(stream* s, points_series* series, char* text) {
    if (!read_series_name(s, text)) return 0;
    series->name = intern_string(text);
    int riders;
    if (scan_stream(s, "%d %1023s", &riders, text) != 2) return 0;
    // The bound must be checked before the numbers are read, as they go straight into the fixed
    // array of the series.
    if (riders < 0 || riders > MAX_SERIES_RIDERS) return 0;
    series->rider_count = riders;
    series->skill = get_skill(text);
    for (int i = 0; i < riders; i++)
        if (!read_int(s, &series->rider_numbers[i])) return 0;
    int events;
    if (!read_int(s, &events) || events < 0 || events > MAX_SERIES_EVENTS) return 0;
    if (events > 0) {
        series->events = (series_event*)alloc_zeroed_memory(events, (int)sizeof(series_event));
        if (!series->events) fatal_out_of_memory();
    }
    series->event_count = events;
    for (int i = 0; i < events; i++) {
        series_event* event = &series->events[i];
        if (!read_series_event(s, event, text)) return 0;
        // Until a result is known, the player and all riders hold last place.
        for (int k = 0; k < SERIES_PLACES; k++) event->place[k] = riders;
    }
    return 1;
}

// The suffix follows the full file name: "cup.series" gives "@cup.series_standings", which
// is_series_file does not take for a series. The name is interned, so free_series has no need to
// free it.
const char* make_standings_name(const char* file_name) {
    const int size = (int)(strlen(file_name) + sizeof STANDINGS_SUFFIX + 1);
    char* name = (char*)xmalloc(size);
    snprintf(name, (size_t)size, "@%s%s", file_name, STANDINGS_SUFFIX);
    const char* kept = intern_string(name);
    free_memory(name);
    return kept;
}

int is_series_file(const char* name) {
    const size_t length = strlen(name);
    const size_t suffix = sizeof SERIES_SUFFIX - 1;
    return length > suffix && strcasecmp(name + length - suffix, SERIES_SUFFIX) == 0;
}

void log_series(const char* file_name, const points_series* series) {
    if (options.debug_level < 1) return;
    korl_log("series %s (%s)\n", file_name, series->name);
    for (int i = 0; i < series->event_count; i++)
        korl_log("  event %s (%s)\n", track_list.track_folders[series->events[i].track], series->events[i].name);
}

// The series rider (or the player, index R) to pick next for a round's
// standing: the highest total, then the better place in this event, then
// the lower index.
int pick_round_leader(const int* totals, const unsigned char* picked, const series_event* event, int riders) {
    int best = -1;
    for (int k = 0; k <= riders; k++) {
        if (picked[k]) continue;
        if (best < 0 || totals[k] > totals[best] ||
            (totals[k] == totals[best] && event->place[k] < event->place[best]))
            best = k;
    }
    return best;
}

}  // namespace

int read_series_file(const char* file_name, points_series* series) {
    // Zeroing first lets free_series run after a failure at any point of the parse, since events
    // is then either null or the allocated block.
    memset(series, 0, sizeof *series);
    const int size = (int)strlen(file_name) + 2;
    char* data_name = (char*)xmalloc(size);
    snprintf(data_name, (size_t)size, "@%s", file_name);
    stream* s = open_stream(data_name, "rb");
    free_memory(data_name);
    if (!s) return 0;
    char* text = (char*)xmalloc(SERIES_NAME_CHARS + 1);
    const int read = read_series_body(s, series, text);
    free_memory(text);
    close_stream(s);
    if (!read) {
        free_series(series);
        return 0;
    }
    series->standings_name = make_standings_name(file_name);
    return 1;
}

void free_series(points_series* series) {
    free_memory(series->events);
    memset(series, 0, sizeof *series);
}

void read_series_standings(points_series* series) {
    series->events_completed = 0;
    stream* s = open_stream(series->standings_name, "rb");
    if (!s) return;
    const int riders = series->rider_count;
    int places[SERIES_PLACES];
    for (int e = 0; e < series->event_count; e++) {
        for (int k = 0; k <= riders; k++) {
            const int value = read_stream_int(s);
            if (value < 1 || value > riders + 1) {   // also the end of the file
                close_stream(s);
                return;
            }
            // A row is gathered here and copied to the event only when all R + 1 values are in
            // range. A file that ends or goes bad in its third row therefore leaves two completed
            // events.
            places[k] = value - 1;
        }
        memcpy(series->events[e].place, places, (size_t)(riders + 1) * sizeof(int));
        series->events_completed = e + 1;
    }
    close_stream(s);
}

int write_series_standings(const points_series* series) {
    stream* s = open_stream(series->standings_name, "wb");
    if (!s) return 0;
    for (int e = 0; e < series->events_completed; e++) {
        for (int k = 0; k <= series->rider_count; k++) print_to_stream(s, "%d ", series->events[e].place[k] + 1);
        print_to_stream(s, "\n");
    }
    return close_stream(s);
}

// Totals are rebuilt from the first event on each call, so it can be repeated after every new
// result. Only completed events count.
void compute_series_standings(points_series* series) {
    const int riders = series->rider_count;
    int totals[SERIES_PLACES] = {};
    for (int e = 0; e < series->events_completed; e++) {
        series_event* event = &series->events[e];
        for (int k = 0; k <= riders; k++) totals[k] += event->points[event->place[k]];
        // A zero first round points value means that the round goes on: the totals carry over to
        // the next event. Otherwise the event closes the round.
        if (event->round_points[0] == 0) continue;
        // A flag, not a marker total: any total a file can make is a real one.
        unsigned char picked[SERIES_PLACES] = {};
        for (int standing = 0; standing <= riders; standing++) {
            // There are R + 1 turns for R + 1 entries, so one is still unpicked each time and k is
            // never -1. With totals 40, 47, 47 and places 0, 2, 1, the entries get standings 2, 1,
            // 0.
            const int k = pick_round_leader(totals, picked, event, riders);
            event->order[k] = standing;
            picked[k] = 1;
            // The next round starts from zero; the picked flag keeps this zero from competing for
            // the remaining standings.
            totals[k] = 0;
        }
    }
}

void load_points_series(void) {
    free_points_series();
    const char* const* names = build_file_index();
    if (!names) return;
    vector loaded;
    if (!create_vector(&loaded, (int)sizeof(points_series))) fatal_out_of_memory();
    for (int i = 0; names[i]; i++) {
        if (!is_series_file(names[i])) continue;
        points_series series;
        if (!read_series_file(names[i], &series)) continue;
        log_series(names[i], &series);
        // Standings come before the computation, which goes only as far as events_completed.
        read_series_standings(&series);
        compute_series_standings(&series);
        if (!append_vector(&loaded, &series)) fatal_out_of_memory();
    }
    // No series at all keeps no table, which shut-down would free again.
    if (loaded.count == 0) free_vector(&loaded);
    // The table takes over the vector's block, and the copied records take over their events, so
    // neither the vector nor the local series is freed here.
    all_series = (points_series*)loaded.items;
    series_count = loaded.count;
}

void free_points_series(void) {
    for (int i = 0; i < series_count; i++) free_series(&all_series[i]);
    free_memory(all_series);
    all_series = nullptr;
    series_count = 0;
    entered_series = -1;
    entered_event = -1;
}

void record_series_event(void) {
    if (entered_series < 0 || entered_series >= series_count) return;
    points_series* series = &all_series[entered_series];
    // Only the next event in order can be recorded. An entry for another event is dropped without
    // touching the standings.
    if (series->events_completed != entered_event || entered_event >= series->event_count) {
        entered_series = -1;
        entered_event = -1;
        return;
    }
    const running_order_entry* ranking = race_over ? final_ranking : running_order;
    const int ranked = race_over ? final_count : running_count;
    const int riders = series->rider_count;
    series_event* event = &series->events[entered_event];
    for (int k = 0; k < SERIES_PLACES; k++) event->place[k] = riders;
    // Places are counted among the player and the series riders alone. If an outsider wins ahead
    // of a series rider, the player and another series rider, those three get places 0, 1 and 2.
    int next_place = 0;
    for (int i = 0; i < ranked; i++) {
        rider_slot* rider = get_rider_slot(ranking[i].slot);
        if (!rider) continue;
        // Before the race is over, the player is placed only after finishing without a cut-track
        // penalty; otherwise last place stands.
        if (rider_slot_kinds[ranking[i].slot] == LOCAL_RIDER &&
            (race_over || (rider_finished(rider) && get_cut_track_penalty(rider) == 0)))
            event->place[riders] = next_place++;
        for (int k = 0; k < riders; k++) {
            char number[16];
            snprintf(number, sizeof number, "%d", series->rider_numbers[k]);
            // Numbers are compared as text, so a rider showing "07" does not match series number
            // 7.
            if (strcmp(number, rider->number_text) == 0) {
                event->place[k] = next_place++;
                break;
            }
        }
    }
    // The count must go up before the computation, or the event just recorded would be left out of
    // the totals.
    series->events_completed++;
    compute_series_standings(series);
    entered_series = -1;
    entered_event = -1;
    write_series_standings(series);
}
