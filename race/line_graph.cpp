/*
 * Finds the cheapest chains of learned lines over a run of sections by dynamic programming.
 * build_line_graph carries a cost table from section to section and notes which line came before
 * each; walk_back_chain reads those notes backwards and writes line ids. analyze_skill_lines
 * solves the closed normal lap first and then the first lap that leads into it, so the order of
 * the two runs matters. The library's lines are the shared input, and resection_learned_lines
 * rebuilds them before analysing again.
 */
#include "race/line_graph.h"

#include "core/memory.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "platform/korl_log.h"
#include "track/timing_gates.h"
#include "track/track.h"

#include <math.h>
#include <string.h>

static const float ARC_SLACK = 2.5f;        // ft off the closing arc
static const float ARC_FOLLOW = 2.0f;       // ft the second point may stray
static const float SLOWER_START = 15.0f;    // ft/s slower than the end

// Meets the perpendicular bisectors of ab and bc: v is how far to go from the middle of ab along
// its normal (dz, -dx). For (0,0), (2,0) and (2,2) in x and z, h is -2 and v is -0.5, which gives
// the centre (1,1).
void circle_center_xz(const path_point* a, const path_point* b, const path_point* c, path_point* out) {
    float dx = b->x - a->x, dz = b->z - a->z;
    float m1x = (a->x + b->x) * 0.5f, m1z = (a->z + b->z) * 0.5f;
    float f = (c->x - b->x) * 0.5f, g = (c->z - b->z) * 0.5f;
    float m2x = b->x + f, m2z = b->z + g;
    float h = dz * f - dx * g;
    float v = fabsf(h) > 1e-6f ? ((m2x - m1x) * f + (m2z - m1z) * g) / h : 1000000.0f;
    memset(out, 0, sizeof *out);
    out->x = m1x + v * dz;
    out->y = a->y;
    out->z = m1z - v * dx;
}

static float distance_xz(const path_point* a, const path_point* b) {
    float dx = a->x - b->x, dz = a->z - b->z;
    return sqrtf(dx * dx + dz * dz);
}

// The closing arc of a line: the circle through its last three points, and
// how fast the line ends on it.
struct closing_arc {
    path_point centre;
    float      radius;      // ft
    float      end_speed;   // ft/s, its size
};

static int get_closing_arc(const learned_line* from, closing_arc* out) {
    const path_point* p = get_line_points(from);
    if (!p || from->point_count <= 2) return 0;
    int n = from->point_count;
    circle_center_xz(&p[n - 3], &p[n - 2], &p[n - 1], &out->centre);
    out->radius = distance_xz(&out->centre, &p[n - 1]);
    // Learned points carry a negative speed where the bike was in the air, so speeds are compared
    // by size.
    out->end_speed = fabsf(p[n - 1].speed);
    return 1;
}

static int does_line_follow_arc(const closing_arc& arc, const learned_line* to) {
    const path_point* q = get_line_points(to);
    if (!q || to->point_count < 2) return 0;
    float q0 = distance_xz(&arc.centre, &q[0]), q1 = distance_xz(&arc.centre, &q[1]);
    // The inner bound stops at 0 because the test below squares it: a radius of 1 would otherwise
    // give -1.5 and shut out points within 1.5 ft of the centre.
    float inner = arc.radius - ARC_SLACK > 0 ? arc.radius - ARC_SLACK : 0, outer = arc.radius + ARC_SLACK;
    // The second point is held to the first one's distance from the centre, not to the radius. A
    // line that ends at 60 ft/s can be followed by one that starts at 45 or more.
    return arc.end_speed <= fabsf(q[0].speed) + SLOWER_START && inner * inner <= q0 * q0 && q0 * q0 <= outer * outer &&
           fabsf(q1 - q0) <= ARC_FOLLOW;
}

int can_join_lines(const learned_line* from, const learned_line* to) {
    closing_arc arc;
    return get_closing_arc(from, &arc) && does_line_follow_arc(arc, to);
}

static int bit_length(long long x) {
    int b = 0;
    while (x > 0) {
        b++;
        x >>= 1;
    }
    return b;
}

int get_skill_line_cost(const learned_line* line, int skill) {
    long long t = line->tested_count, f = line->failures;
    if (skill == EXPLORATION_SKILL) {
        if (t + f > 5 && f > 4 * t) return 100000;
        // A failure weighs as four tests, and the cost grows with the bit length, so little-tried
        // lines come out cheap: 2 tests and 1 failure make 6 tries, 3 bits and a cost of 7000,
        // while an untried line costs 0.
        long long tries = t + 4 * f;
        return tries <= 0 ? 0 : (bit_length(tries) + 4) * 1000;
    }
    static const float FAILURE_WEIGHT[3] = {1.0f, 1.1428572f, 4.0f};
    static const int MIN_TESTS[3] = {5, 5, 1};
    if (skill < 0 || skill > 2) skill = 0;
    if (t < MIN_TESTS[skill]) return UNTESTED_COST;
    // MIN_TESTS leaves t at 1 or more, so neither division meets a zero. With 8 tests and 2
    // failures the share is 0.2 for skill 0 and 0.8 for skill 2.
    double share = FAILURE_WEIGHT[skill] * (double)f / (double)(t + f);
    if (share < 0) share = 0;
    if (share > 1) share = 1;
    double cost = (double)line->section_time_sum / (double)t + share * FAILURE_PENALTY_TICS;
    if (cost > NO_CHAIN) cost = NO_CHAIN;
    if (cost < -NO_CHAIN) cost = -NO_CHAIN;
    return (int)cost;
}

// After section n, costs[r][j] is the cheapest chain that starts with line r of section first and
// can be followed by line j of section n + 1. The cost of j itself is left out, so a closed lap
// counts its start line once. A section missing from the library ends the run early, with the
// tables filled only so far.
void build_line_graph(line_choice_table* choices, line_cost_table costs, int first, int run_length, int skill) {
    unsigned char joins[LINES_PER_SECTION][LINES_PER_SECTION];   // [to][from]
    int line_costs[LINES_PER_SECTION];
    line_cost_table next;
    for (int n = first; n < first + run_length; n++) {
        const learned_line* from = get_library_section(library_section(n));
        const learned_line* to = get_library_section(library_section(n + 1));
        if (!from || !to) return;
        for (int i = 0; i < LINES_PER_SECTION; i++) {
            line_costs[i] = get_skill_line_cost(&from[i], skill);
            closing_arc arc;
            const int has_arc = get_closing_arc(&from[i], &arc);
            for (int j = 0; j < LINES_PER_SECTION; j++)
                joins[j][i] = (unsigned char)(has_arc && does_line_follow_arc(arc, &to[j]));
        }
        if (n == first) {
            for (int r = 0; r < LINES_PER_SECTION; r++)
                for (int j = 0; j < LINES_PER_SECTION; j++) costs[r][j] = joins[j][r] ? line_costs[r] : NO_CHAIN;
            continue;
        }
        line_choice_table& choice = choices[n - first - 1];
        for (int r = 0; r < LINES_PER_SECTION; r++) {
            // The lines a chain from r reaches, in ascending order, and what
            // a chain through each costs: the cheapest for a line j is the
            // first of the least among those that j follows, as over every line.
            unsigned char reached[LINES_PER_SECTION];
            long long through[LINES_PER_SECTION];
            int count = 0;
            for (int i = 0; i < LINES_PER_SECTION; i++)
                if (costs[r][i] < NO_CHAIN) {
                    reached[count] = (unsigned char)i;
                    through[count++] = (long long)costs[r][i] + line_costs[i];
                }
            for (int j = 0; j < LINES_PER_SECTION; j++) {
                int best = NO_CHAIN;
                unsigned char best_line = NO_CHOICE;
                for (int k = 0; k < count; k++) {
                    const int i = reached[k];
                    if (!joins[j][i]) continue;
                    // The strict test keeps the first of equal chains. As best starts at NO_CHAIN,
                    // a sum that reaches it is dropped and the cast to int always fits.
                    if (through[k] < best) {
                        best = (int)through[k];
                        best_line = (unsigned char)i;
                    }
                }
                next[r][j] = best;
                choice[r][j] = best_line;
            }
        }
        memcpy(costs, next, sizeof next);
    }
}

// Walks the choice tables back from line end of the section after the run
// and writes the ids of the lines on the chain from start line start.
static void walk_back_chain(int* row, const line_choice_table* choices, int first, int run_length, int start, int end) {
    // For a run of 3, choices[1] gives the line of section first + 2 that leads to end, and
    // choices[0] then the line of first + 1. Where the chain breaks, 0 (no line) is written for
    // the sections still to fill, except the first, which takes start.
    int idx = end;
    for (int t = run_length - 1; t >= 1; t--) {
        int i = choices[t - 1][start][idx];
        if (i == NO_CHOICE) {
            for (int u = t; u >= 1; u--) row[first + u] = 0;
            break;
        }
        row[first + t] = get_library_section(first + t)[i].id;
        idx = i;
    }
    row[first] = get_library_section(first)[start].id;
}

void analyze_skill_lines(int* row, int skill) {
    int first = track.first_lap_sections, normal = track.normal_lap_sections;
    if (!get_library_section_count() || first <= 0 || normal <= 0) return;
    int steps = first > normal ? first : normal;
    line_choice_table* choices = (line_choice_table*)xmalloc(steps * LINE_TABLE_BYTES);
    line_cost_table costs;

    build_line_graph(choices, costs, first, normal, skill);
    int lap_line = 0;
    // The diagonal holds the chains that can be followed by the line they began with, so such a
    // lap can be ridden again and again.
    for (int f = 1; f < LINES_PER_SECTION; f++)
        if (costs[f][f] < costs[lap_line][lap_line]) lap_line = f;
    // Kept for the log, as the second run overwrites costs.
    int normal_cost = costs[lap_line][lap_line];
    walk_back_chain(row, choices, first, normal, lap_line, lap_line);

    build_line_graph(choices, costs, 0, first, skill);
    int start_line = 0;
    // The first lap is chosen only among chains that lead into lap_line, so it joins the normal
    // lap found above.
    for (int c = 1; c < LINES_PER_SECTION; c++)
        if (costs[c][lap_line] < costs[start_line][lap_line]) start_line = c;
    walk_back_chain(row, choices, 0, first, start_line, lap_line);
    if (options.debug_level) {
        korl_log("First lap: %f\n", costs[start_line][lap_line] * seconds_per_tic);
        korl_log("Normal lap: %f\n", normal_cost * seconds_per_tic);
    }
    free_memory(choices);
}

void analyze_lines(void) {
    if (!get_library_section_count()) return;
    for (int skill = 0; skill < LINE_SKILLS; skill++) analyze_skill_lines(get_preferred_lines(skill), skill);
}

static int holds_any_line(void) {
    const int lines = get_library_section_count() * LINES_PER_SECTION;
    for (int i = 0; i < lines; i++)
        if (((const learned_line*)line_library.lines)[i].point_count > 0) return 1;
    return 0;
}

void resection_learned_lines(void) {
    // Saving must come before the clearing, which drops the lines learned under the old sections.
    if (holds_any_line()) save_learned_lines();
    clear_line_library();
    settle_lap_sections();
    if (loaded_lines_skill != -1) {
        read_learned_lines(loaded_lines_skill);
        thin_learned_lines();
    }
    analyze_lines();
    reset_line_picks();
}
