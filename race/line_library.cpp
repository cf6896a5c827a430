/*
 * Learned lines live in the flat tables of line_library, while their path points sit in a separate
 * store of heap blocks reached by handle. A line gains points through set_line_points and loses
 * them through release_points, which puts the handle on a free list for the next line. Files are
 * read record by record, each line getting a new id and statistics cut to bounds, and written from
 * the lines that have points. line_cost and the crossing tests decide which lines give way.
 * Without tables the section count is 0, which turns the loops over the library into no-ops.
 */
#include "race/line_library.h"

#include "core/memory.h"
#include "core/scan_stream.h"
#include "core/start_options.h"
#include "core/stream.h"
#include "platform/korl_log.h"
#include "track/track.h"

#include <stdio.h>
#include <string.h>

int loaded_lines_skill = -1;

static const char* const LINES_FILE_NAMES[LINE_SKILLS] = {"lines_novice", "lines_amateur", "lines_expert"};
static const int MAX_STATISTIC_SUM = 100000000;
static const int MAX_STATISTIC_COUNT = 65535;
// The halving needs a bound because the sums of a line with 0 or 1 tests cannot be halved and
// would keep the loop going. It is ample for the counts: 2147483647 halved 15 times is 65535.
static const int MAX_STATISTIC_HALVINGS = 17;
static const float NEAR_FIRST_POINT_SQUARED = 4.0f;   // 2 ft
static const int CROWDED_SECTION = 44;

// The point blocks of the lines: handle h is block h - 1. Freed handles are
// handed out again first.
static vector point_blocks;   // path_point*
// A freed handle's entry in point_blocks is null until take_handle fills it again, so the store
// grows only when this list is empty.
static vector free_handles;   // int

const char* get_lines_file_name(int skill) {
    return skill >= 0 && skill < LINE_SKILLS ? LINES_FILE_NAMES[skill] : nullptr;
}

int get_library_section_count(void) {
    if (!line_library.lines) return 0;
    return track.first_lap_sections + track.normal_lap_sections;
}

learned_line* get_library_section(int section) {
    if (section < 0 || section >= get_library_section_count()) return nullptr;
    return (learned_line*)line_library.lines + (size_t)section * LINES_PER_SECTION;
}

// Counters past the first lap wrap within the normal sections, so later laps share their lines.
// With 12 first-lap and 10 normal sections, counter 35 gives 12 + 23 % 10 = 15. Without normal
// sections the counter comes back unchanged, and get_library_section answers null if it is out of
// range.
int library_section(int s) {
    int first = track.first_lap_sections, normal = track.normal_lap_sections;
    if (s < first || normal <= 0) return s;
    return first + (s - first) % normal;
}

// Rows are one section count long: with 30 sections, skill 2 starts at int 60. The pointer holds
// only while the tables and the track's section counts stay as they are.
int* get_preferred_lines(int skill) {
    if (!line_library.pairs || skill < 0 || skill >= LINE_SKILLS) return nullptr;
    return (int*)line_library.pairs + (size_t)skill * get_library_section_count();
}

// Handles start at 1, so an empty line asks for item -1 and depends on a null answer. The pointer
// is good only until the line's points are released or replaced.
path_point* get_line_points(const learned_line* line) {
    path_point** p = (path_point**)get_vector_item(&point_blocks, line->point_handle - 1);
    return p ? *p : nullptr;
}

static void release_points(learned_line* line) {
    path_point** p = (path_point**)get_vector_item(&point_blocks, line->point_handle - 1);
    if (p) {
        // The entry is set to null after the free because free_learned_lines later frees whatever
        // the store still holds. The handle must reach the free list before it is zeroed below, as
        // the append reads it from the line.
        free_memory(*p);
        *p = nullptr;
        if (!free_handles.items) create_vector(&free_handles, (int)sizeof(int));
        append_vector(&free_handles, &line->point_handle);
    }
    line->point_handle = 0;
    line->point_count = 0;
}

// Returns the handle under which the block is stored, or 0 when the store cannot grow; the caller
// then still owns the block. A new handle equals the count after the append, which matches index h
// - 1.
static int take_handle(path_point* block) {
    if (free_handles.count > 0) {
        int h = ((int*)free_handles.items)[free_handles.count - 1];
        pop_vector(&free_handles);
        ((path_point**)point_blocks.items)[h - 1] = block;
        return h;
    }
    if (!point_blocks.items && !create_vector(&point_blocks, (int)sizeof(path_point*))) return 0;
    if (!append_vector(&point_blocks, &block)) return 0;
    return point_blocks.count;
}

// The old points are freed before the new ones are copied, so points must not come from this
// line's own block. On failure the line is left with handle 0 and count 0.
int set_line_points(learned_line* line, const path_point* points, int count) {
    release_points(line);
    if (count <= 0) return 1;
    path_point* block = (path_point*)xmalloc(count * (int)sizeof(path_point));
    memcpy(block, points, (size_t)count * sizeof(path_point));
    int h = take_handle(block);
    if (!h) {
        free_memory(block);
        return 0;
    }
    line->point_handle = h;
    line->point_count = count;
    return 1;
}

void clear_learned_line(learned_line* line) {
    // This has to come before the memset, which would wipe the handle and leave the block in the
    // store with no line owning it.
    release_points(line);
    int last_picked = line->last_picked;
    memset(line, 0, sizeof *line);
    line->section_time = line->pair_time = NO_LINE_TIME;
    line->best_section_time = line->best_pair_time = NO_LINE_TIME;
    line->last_picked = last_picked;
}

void clear_line_library(void) {
    int lines = get_library_section_count() * LINES_PER_SECTION;
    for (int i = 0; i < lines; i++) clear_learned_line((learned_line*)line_library.lines + i);
}

// The tables may have been dropped with points still in the store (a new
// timing gates file drops them), so the store is emptied block by block.
void free_learned_lines(void) {
    clear_line_library();
    free_line_library();
    for (int i = 0; i < point_blocks.count; i++) free_memory(((path_point**)point_blocks.items)[i]);
    free_vector(&point_blocks);
    free_vector(&free_handles);
}

// Worked in 64 bits: the times of a file are only bounded by int.
int line_cost(const learned_line* line) {
    long long cost;
    long long tested = line->tested_count, failures = line->failures;
    if (tested > 0) {
        // For a tested line the cost is the mean pair time plus the penalty weighted by the share
        // of failures. With 4 tests summing to 8000 tics and 1 failure it is 2000 + 640 * 1 / 5 =
        // 2128.
        cost = line->pair_time_sum / tested;
        if (tested + failures != 0) cost += FAILURE_PENALTY_TICS * failures / (tested + failures);
    } else {
        // An untested line is charged a quarter more than its recorded time, and the full penalty
        // once it has failed at all: 2000 tics give 2500, or 3140 after one or more failures.
        cost = 5LL * line->pair_time / 4;
        if (failures > 0) cost += FAILURE_PENALTY_TICS;
    }
    if (cost > 0x7fffffff) return 0x7fffffff;
    if (cost < -0x7fffffff) return -0x7fffffff;
    return (int)cost;
}

static float squared_distance(const path_point* a, const path_point* b) {
    float dx = a->x - b->x, dy = a->y - b->y, dz = a->z - b->z;
    return dx * dx + dy * dy + dz * dz;
}

// Picks the costliest line that may go, the lowest index winning a tie. The section is only read;
// clearing the chosen line is left to the caller.
int choose_line_to_evict(const learned_line* section) {
    int cost[LINES_PER_SECTION];
    int proven = 0;
    for (int i = 0; i < LINES_PER_SECTION; i++) {
        cost[i] = line_cost(&section[i]);
        if (section[i].tested_count > section[i].failures) proven++;
    }
    // A line with no neighbour near its start is worth more: it is the only
    // way through there.
    for (int i = 0; i < LINES_PER_SECTION; i++) {
        const path_point* first = get_line_points(&section[i]);
        if (section[i].point_count <= 0 || !first) continue;
        int near = 0;
        for (int j = 0; j < LINES_PER_SECTION && !near; j++) {
            const path_point* other = get_line_points(&section[j]);
            if (j != i && section[j].point_count > 0 && other && squared_distance(first, other) < NEAR_FIRST_POINT_SQUARED)
                near = 1;
        }
        // A lone line keeps three quarters of its cost, so 2400 counts as 1800 and a line of 2000
        // with a neighbour goes before it. The product is formed in 64 bits because a cost can be
        // as large as an int holds.
        if (!near) cost[i] = (int)(3LL * cost[i] / 4);
    }
    int best = -1;
    for (int i = 0; i < LINES_PER_SECTION; i++) {
        if (section[i].point_count <= 0) continue;
        // Lines with more successes than failures are protected until 23 of the 45 slots hold such
        // lines. Up to then only untested lines and those that fail at least as often as they
        // succeed can go, and -1 results if there are none.
        if (!(proven > 22 || section[i].tested_count <= section[i].failures)) continue;
        if (best < 0 || cost[i] > cost[best]) best = i;
    }
    return best;
}

// The signs of two cross products are compared. Measuring R from P and S from Q makes no
// difference, since both lie on the line. A point exactly on the line gives 0 and counts with the
// positive side.
int points_straddle_line(const path_point* p, const path_point* q, const path_point* r, const path_point* s) {
    float dx = q->x - p->x, dz = q->z - p->z;
    float a = dx * (r->z - p->z) - dz * (r->x - p->x);
    float b = dx * (s->z - q->z) - dz * (s->x - q->x);
    return (a < 0) != (b < 0);
}

static int make_lines_data_name(char* name, int size, const char* file_name) {
    if (!track.track_folder || !file_name) return 0;
    int n = snprintf(name, (size_t)size, "@%s/%s", track.track_folder, file_name);
    // A name that did not fit is refused, as the cut-off text would name a different file.
    return n > 0 && n < size;
}

int write_learned_lines(const char* file_name) {
    if (!options.learn_lines || !track.track_folder || !get_library_section_count()) return 0;
    char name[1024];
    if (!make_lines_data_name(name, sizeof name, file_name)) return 0;
    stream* out = open_stream(name, "wb");
    if (!out) {
        korl_log("Can't open '%.900s'\n", name);
        return 0;
    }
    int sections = get_library_section_count();
    print_to_stream(out, "ct03 %d\n", sections);
    for (int k = 0; k < sections; k++) {
        const learned_line* section = get_library_section(k);
        int used = 0;
        for (int i = 0; i < LINES_PER_SECTION; i++)
            if (section[i].point_count > 0 && get_line_points(&section[i])) used++;
        // The count must come from the same test as the loop below, because the reader takes
        // exactly this many records before it expects the next section's count.
        print_to_stream(out, "%d\n", used);
        for (int i = 0; i < LINES_PER_SECTION; i++) {
            const learned_line* l = &section[i];
            const path_point* p = get_line_points(l);
            if (l->point_count <= 0 || !p) continue;
            print_to_stream(out, "%d %d %d %d %d %d %d %d %d\n", l->point_count, l->section_time, l->pair_time,
                            l->tested_count, l->best_section_time, l->best_pair_time, l->section_time_sum,
                            l->pair_time_sum, l->failures);
            for (int j = 0; j < l->point_count; j++)
                print_to_stream(out, "[%f %f %f] %f %f\n", p[j].x, p[j].y, p[j].z, p[j].speed, p[j].lean);
        }
    }
    return close_stream(out);
}

// Statistics beyond what the sums can hold are halved, keeping the mean
// per test, then capped.
static void scale_line_statistics(learned_line* l) {
    for (int pass = 0; pass < MAX_STATISTIC_HALVINGS; pass++) {
        if (!(l->pair_time_sum > MAX_STATISTIC_SUM || l->tested_count > MAX_STATISTIC_COUNT ||
              l->failures > MAX_STATISTIC_COUNT))
            break;
        // With a single test h is 0, so the sums stay as they are and only the caps below limit
        // them.
        int h = l->tested_count / 2;
        if (h != 0) {
            // Dividing before multiplying keeps the product within int. With 70000 tests and a sum
            // of 70000000, h is 35000 and the new sum 1000 * 35000 = 35000000. Both sums need the
            // old tested_count, so it changes last.
            l->section_time_sum = l->section_time_sum / l->tested_count * h;
            l->pair_time_sum = l->pair_time_sum / l->tested_count * h;
            l->tested_count = h;
        }
        l->failures /= 2;
    }
    if (l->section_time_sum > MAX_STATISTIC_SUM) l->section_time_sum = MAX_STATISTIC_SUM;
    if (l->pair_time_sum > MAX_STATISTIC_SUM) l->pair_time_sum = MAX_STATISTIC_SUM;
    if (l->tested_count > MAX_STATISTIC_COUNT) l->tested_count = MAX_STATISTIC_COUNT;
    if (l->failures > MAX_STATISTIC_COUNT) l->failures = MAX_STATISTIC_COUNT;
}

static int scan_line_point(stream* s, path_point* p) {
    return scan_stream(s, " [ %f %f %f ] %f %f ", &p->x, &p->y, &p->z, &p->speed, &p->lean) == 5;
}

int read_line_record(stream* s, learned_line* line) {
    int v[9];
    if (scan_stream(s, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                    &v[8]) != 9)
        return 0;
    // A negative count would divide by zero in the costs; a huge point
    // count would allocate what no ride makes.
    if (v[0] < 0 || v[0] > MAX_LINE_POINTS || v[3] < 0 || v[8] < 0) return -1;
    // A record without a slot is still parsed point by point, since that is the only way to reach
    // the record after it.
    if (!line) {
        path_point p;
        for (int i = 0; i < v[0]; i++)
            if (!scan_line_point(s, &p)) return 0;
        return 1;
    }
    // Points are collected in a temporary buffer and enter the store only when all of them have
    // parsed. set_line_points makes its own copy, so the buffer is freed here either way.
    path_point* points = v[0] > 0 ? (path_point*)xmalloc(v[0] * (int)sizeof(path_point)) : nullptr;
    for (int i = 0; i < v[0]; i++) {
        if (!scan_line_point(s, &points[i])) {
            free_memory(points);
            release_points(line);
            return 0;
        }
    }
    int ok = set_line_points(line, points, v[0]);
    free_memory(points);
    if (!ok) return 0;
    line->section_time = v[1];
    line->pair_time = v[2];
    line->tested_count = v[3];
    line->best_section_time = v[4];
    line->best_pair_time = v[5];
    line->section_time_sum = v[6];
    line->pair_time_sum = v[7];
    line->failures = v[8];
    // Ids are not part of the file: each line read gets the next number, so an id from an earlier
    // load does not identify the same line again.
    line->id = ++line_library.running_line_id;
    scale_line_statistics(line);
    return 1;
}

void read_learned_lines(int skill) {
    char name[1024];
    int sections = get_library_section_count();
    if (!sections || !make_lines_data_name(name, sizeof name, get_lines_file_name(skill))) return;
    stream* s = open_stream(name, "rb");
    if (!s) return;
    int count = 0;
    // A file cut for a different number of sections is left alone entirely, as its lines would
    // land in the wrong sections.
    if (scan_stream(s, "ct03 %d ", &count) != 1 || count != sections) {
        close_stream(s);
        return;
    }
    int broken = 0;
    for (int k = 0; k < sections && !broken; k++) {
        int n;
        if (scan_stream(s, " %d ", &n) != 1) break;
        if (n < 0) {
            broken = 1;
            break;
        }
        if (options.debug_level) korl_log("%d: %d\n", k, n);
        learned_line* section = get_library_section(k);
        for (int j = 0; j < n; j++) {
            // Lines beyond the 45 slots are read past: with n = 50 the last 5 go through with a
            // null line.
            int r = read_line_record(s, j < LINES_PER_SECTION ? &section[j] : nullptr);
            // A record that does not parse leaves the reader where it was:
            // the records after it cannot be read either.
            if (r < 0) broken = 1;
            if (r <= 0) break;
        }
    }
    close_stream(s);
    if (broken) {
        korl_log("Lines file '%.900s' is broken (a count out of range): its lines are not used\n", name);
        // Sections read before the bad count are dropped too, so the library does not stay half
        // filled from a broken file.
        clear_line_library();
    }
}

static int section_line_count(const learned_line* section) {
    int n = 0;
    for (int i = 0; i < LINES_PER_SECTION; i++)
        if (section[i].point_count > 0) n++;
    return n;
}

// Two paths cross when some segment of one and some segment of the other each have their ends on
// both sides of the other. Height plays no part, and a path of a single point has no segment to
// cross.
static int lines_cross(const learned_line* a, const learned_line* b) {
    const path_point* p = get_line_points(a);
    const path_point* q = get_line_points(b);
    if (!p || !q || a->point_count < 2 || b->point_count < 2) return 0;
    for (int i = 0; i + 1 < a->point_count; i++)
        for (int k = 0; k + 1 < b->point_count; k++)
            if (points_straddle_line(&p[i], &p[i + 1], &q[k], &q[k + 1]) &&
                points_straddle_line(&q[k], &q[k + 1], &p[i], &p[i + 1]))
                return 1;
    return 0;
}

// Whether line m should be dropped before line b on a tie of crossings.
static int is_worse_tie(const learned_line* m, const learned_line* b) {
    int mt = m->tested_count > 0, bt = b->tested_count > 0;
    if (mt && !bt) return 1;
    if (mt && bt) return m->pair_time_sum / m->tested_count < b->pair_time_sum / b->tested_count;
    if (!mt && !bt) return m->pair_time < b->pair_time;
    return 0;
}

void thin_learned_lines(void) {
    if (!get_library_section_count()) return;
    for (int k = 0; k < track.first_lap_sections; k++) {
        learned_line* section = get_library_section(k);
        if (section_line_count(section) < CROWDED_SECTION) continue;
        // Each entry counts how many other lines cross this one; a line that crosses it several
        // times still counts once.
        int crossings[LINES_PER_SECTION] = {};
        for (int m = 0; m < LINES_PER_SECTION; m++)
            for (int c = 0; c < LINES_PER_SECTION; c++)
                if (c != m && lines_cross(&section[c], &section[m])) crossings[m]++;
        // Stays -1 when no two lines cross, because lines with zero crossings are passed over.
        int b = -1;
        for (int m = 0; m < LINES_PER_SECTION; m++) {
            int best = b < 0 ? 0 : crossings[b];
            if (crossings[m] == 0 || crossings[m] < best) continue;
            if (crossings[m] > best || (b >= 0 && is_worse_tie(&section[m], &section[b]))) b = m;
        }
        if (b >= 0) clear_learned_line(&section[b]);
        int evict = choose_line_to_evict(section);
        if (evict >= 0) clear_learned_line(&section[evict]);
    }
}

void save_learned_lines(void) {
    // The file name follows loaded_lines_skill, so this has to run while the library still holds
    // that skill's lines.
    if (loaded_lines_skill != -1) write_learned_lines(get_lines_file_name(loaded_lines_skill));
}

void reset_line_picks(void) {
    int lines = get_library_section_count() * LINES_PER_SECTION;
    // Clearing a line keeps last_picked, so this loop is what resets it, in empty slots as well.
    for (int i = 0; i < lines; i++) ((learned_line*)line_library.lines)[i].last_picked = PICKED_AT_RESET;
}
