/*
 * Advances a rider through the gates tic by tic and feeds the line library from what he rode.
 * update_gates_and_lines samples the path, handles a fall and looks for a gate; accept_gate
 * records it, and at a switch gate end_section either judges a robot's run against the line it
 * picked or offers another rider's path for learning. A path waits one section longer than it took
 * to ride, because its pair time includes the section after it. Two buffers chosen by the parity
 * of the section counter make that possible, each with its own cancelled bit.
 */
#include "race/line_learning.h"

#include "core/run_state.h"
#include "core/start_options.h"
#include "platform/korl_log.h"
#include "race/classification.h"
#include "race/demo_playback.h"
#include "race/gate_progress.h"
#include "race/line_library.h"
#include "race/robot_state.h"
#include "race/server_race.h"
#include "sim/rider_kinematics.h"
#include "sim/wheel_contact_cache.h"
#include "track/track.h"

#include <math.h>

static const int TICS_PER_SECOND = 128;
static const float OFF_LINE_SQUARED = 16.0f;     // 4 ft off the robot's path
static const float LINE_SPEED_MARGIN = 0.9375f;  // faster than the line by 1/0.9375 fails
static const float DUPLICATE_SPEED = 0.0625f;
static const float DUPLICATE_SQUARED = 0.00390625f;   // (1/16 ft)^2

int get_lap_gate(int p) {
    int n = track.first_lap_length, a = track.normal_lap_length;
    if (p < 0 || n <= 0 || a <= 0 || n + a > LAP_ENTRIES) return -1;
    int entry = p < n ? track.lap_gates[p] : track.lap_gates[n + (p - n) % a];
    return entry >= NO_SECTION_END ? entry - NO_SECTION_END : entry;
}

static int is_switch_gate(int p) {
    int n = track.first_lap_length, a = track.normal_lap_length;
    if (p < 0 || n <= 0 || a <= 0) return 0;
    int entry = p < n ? track.lap_gates[p] : track.lap_gates[n + (p - n) % a];
    return entry < NO_SECTION_END;
}

int is_last_gate_of_lap(int p) {
    int n = track.first_lap_length, a = track.normal_lap_length;
    // The check against 0 is needed because negative multiples also leave no remainder: with n = 5
    // and a = 4, position 0 gives -4. Positions 4 and 8 end laps.
    return a > 0 && p + 1 - n >= 0 && (p + 1 - n) % a == 0;
}

static void empty_section_paths(rider_slot* s) {
    s->path_buffers[0].count = 0;
    s->path_buffers[1].count = 0;
    s->learning_word &= ~(PATH_CANCELLED_BIT[0] | PATH_CANCELLED_BIT[1]);
}

static learned_line* find_line_by_id(int section_counter, int id) {
    learned_line* section = get_library_section(library_section(section_counter));
    if (!section || id == 0) return nullptr;
    for (int i = 0; i < LINES_PER_SECTION; i++)
        if (section[i].id == id) return &section[i];
    return nullptr;
}

// Takes the robot's pick of that section back and charges the line.
static void charge_picked_line(rider_slot* s, int section_counter) {
    if (section_counter < 0) return;
    // Four picks are kept, indexed by the section counter's low two bits. Clearing the id here
    // means that a pick is charged at most once, even when both a fall and the judging of the run
    // find fault with it.
    int& id = s->recent_section_lines[section_counter & 3];
    learned_line* line = find_line_by_id(section_counter, id);
    id = 0;
    if (line) line->failures++;
}

static void forget_picked_lines(rider_slot* s) {
    for (int& id : s->recent_section_lines) id = 0;
}

static void sample_path(rider_slot* s) {
    const dReal* p = dBodyGetPosition(s->bodies[FRAME_BODY]);
    const dReal* v = dBodyGetLinearVel(s->bodies[FRAME_BODY]);
    path_point point;
    point.x = (float)p[0];
    point.y = (float)p[1];
    point.z = (float)p[2];
    point.speed = (float)sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The sign marks a sample with neither wheel in contact; its size is still the speed, so
    // readers take the absolute value.
    if (get_bike_front_contact_depth(s) <= 0 && get_bike_rear_contact_depth(s) <= 0) point.speed = -point.speed;
    point.lean = get_body_lean_angle(s->bodies[FRAME_BODY]);
    int section = gate_to_section(s->gates_passed);
    append_vector(&s->path_buffers[section & 1], &point);   // a path that cannot grow drops the sample
}

// True while the front wheel is within the gate's radius in x and z and on or past its plane;
// height does not count. It tests a position, not a movement, so it can hold for many tics in a
// row.
static int is_crossed(const rider_slot* s, int p) {
    int gate = get_lap_gate(p);
    if (gate < 0 || gate >= track.gate_count) return 0;
    const checkpoint& c = track.checkpoints[gate];
    const dReal* w = dBodyGetPosition(s->bodies[FRONT_WHEEL_BODY]);
    float dx = (float)w[0] - c.position[0], dz = (float)w[2] - c.position[2];
    return dx * dx + dz * dz <= c.radius * c.radius && dx * c.direction[0] + dz * c.direction[2] >= 0;
}

static int all_tics_recorded(const rider_slot* s, int from, int to) {
    // Starts at 0 because a switch position before the start is given as -1.
    for (int q = from < 0 ? 0 : from; q <= to; q++)
        if (get_rider_gate_tic(s, q) == -1) return 0;
    return 1;
}

static float to_seconds(int tics) { return (float)(tics * seconds_per_tic); }

static void log_learning(const char* format, int section) {
    if (options.debug_level) korl_log(format, section);
}

static int is_same_ride(const learned_line* line, const vector* path) {
    const path_point* p = get_line_points(line);
    if (!p || line->point_count != path->count) return 0;
    const path_point* q = (const path_point*)path->items;
    for (int i = 0; i < path->count; i++) {
        float dx = p[i].x - q[i].x, dy = p[i].y - q[i].y, dz = p[i].z - q[i].z;
        if (fabsf(p[i].speed - q[i].speed) > DUPLICATE_SPEED || dx * dx + dy * dy + dz * dz > DUPLICATE_SQUARED)
            return 0;
    }
    return 1;
}

// The path of the section before last, with the times of that section
// (own) and of it and the one just ended (pair), offered to its library
// section.
static void learn_section(rider_slot* s, int section_counter, int own, int pair) {
    int library_index = library_section(section_counter);
    learned_line* section = get_library_section(library_index);
    int index = section_counter & 1;
    const vector* path = &s->path_buffers[index];
    if (path->count == 0 || (s->learning_word & PATH_CANCELLED_BIT[index])) {
        log_learning("auto pilot: %d canceled\n", library_index);
        return;
    }
    for (int i = 0; i < LINES_PER_SECTION; i++)
        if (section[i].point_count == path->count && is_same_ride(&section[i], path)) {
            log_learning("auto pilot: %d rejected (duplicate)\n", library_index);
            return;
        }
    // An empty slot is taken first; a full section gives up the line that choose_line_to_evict
    // names, or none when that is negative.
    int target = -1;
    for (int i = 0; i < LINES_PER_SECTION && target < 0; i++)
        if (section[i].point_count == 0) target = i;
    if (target < 0) target = choose_line_to_evict(section);
    if (target < 0) return;
    learned_line* line = &section[target];
    // The line in the slot stays unless its cost is at least a quarter above the new pair time: a
    // pair of 800 tics needs a cost of 1000 or more.
    if (line_cost(line) < (int)(5LL * pair / 4)) {
        log_learning("auto pilot: %d rejected (too slow)\n", library_index);
        return;
    }
    if (options.debug_level) {
        int tested = line->tested_count;
        korl_log("auto pilot: evicting %d (times: %.2f %.2f tested (%d %d): %.2f %.2f repl: %f %f)\n", library_index,
                 to_seconds(line->section_time), to_seconds(line->pair_time), tested, line->failures,
                 tested ? to_seconds(line->section_time_sum / tested) : 0.0f,
                 tested ? to_seconds(line->pair_time_sum / tested) : 0.0f, to_seconds(own), to_seconds(pair));
    }
    // The points go in first, so a failure here leaves the slot's times, counts and id untouched.
    if (!set_line_points(line, (const path_point*)path->items, path->count)) return;
    line->section_time = own;
    line->pair_time = pair;
    line->tested_count = 0;
    line->best_section_time = line->best_pair_time = NO_LINE_TIME;
    line->section_time_sum = line->pair_time_sum = 0;
    line->failures = 0;
    // A fresh id cuts the slot off from robots that still hold the old line's id, so their results
    // are not booked to the new line.
    line->id = ++line_library.running_line_id;
}

// A robot's run through the section before last: tested when it arrived on
// its path, no faster than the line and with every gate; else a failure.
static void judge_robot_run(rider_slot* s, int section_counter, int p0, int p1, int p2, int own, int pair) {
    int failed_section = -1;
    int count = s->robot_path.count;
    const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
    const dReal* v = dBodyGetLinearVel(s->bodies[FRAME_BODY]);
    if (count == 0) {
        failed_section = section_counter;
    } else {
        int k = (int)get_robot_path_position(s);
        // The robot is measured against the path points just before and at its path position. At
        // either end of the path the two can be the same point.
        int ia = k - 1 < 0 ? 0 : (k - 1 > count - 1 ? count - 1 : k - 1);
        int ib = k < 0 ? 0 : (k > count - 1 ? count - 1 : k);
        const path_point* a = (const path_point*)get_vector_item(&s->robot_path, ia);
        const path_point* b = (const path_point*)get_vector_item(&s->robot_path, ib);
        double ab[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
        double fa[3] = {f[0] - a->x, f[1] - a->y, f[2] - a->z};
        double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
        // Two equal points make no line: the offset is then from the point.
        double t = len2 > 0 ? (fa[0] * ab[0] + fa[1] * ab[1] + fa[2] * ab[2]) / len2 : 0;
        double off = 0;
        // t is not limited to the stretch between a and b, so being ahead or behind along the line
        // adds nothing; only the distance to the side counts.
        for (int i = 0; i < 3; i++) off += (fa[i] - t * ab[i]) * (fa[i] - t * ab[i]);
        double speed = sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (off > OFF_LINE_SQUARED) failed_section = section_counter;
        else if (LINE_SPEED_MARGIN * speed > fabsf(a->speed) && LINE_SPEED_MARGIN * speed > fabsf(b->speed))
            failed_section = section_counter;
    }
    // A gate missed between p0 and p1 is charged to the section it lies in, the one before the
    // section just ended.
    for (int q = p0 + 1; failed_section < 0 && q <= p1; q++)
        if (q >= 0 && get_rider_gate_tic(s, q) == -1) failed_section = gate_to_section(q);
    if (failed_section >= 0) {
        // The guilty pick is charged first, as forgetting clears the ids it is looked up by. The
        // other picks go without a charge and can no longer be credited with a test.
        charge_picked_line(s, failed_section);
        forget_picked_lines(s);
    } else if (all_tics_recorded(s, p0, p2)) {
        // A gate missed after p1 brings neither a test nor a failure. The line credited is that of
        // the section own covers, with pair running on to the gate just passed.
        learned_line* line = find_line_by_id(section_counter - 1, s->recent_section_lines[(section_counter - 1) & 3]);
        if (line) {
            line->tested_count++;
            if (own < line->best_section_time) line->best_section_time = own;
            if (pair < line->best_pair_time) line->best_pair_time = pair;
            line->section_time_sum += own;
            line->pair_time_sum += pair;
        }
    }
    empty_section_paths(s);
}

// With switch gates at 2, 4 and 8, ending at 8 gives the positions 2, 4 and 8: own runs from 2 to
// 4 and pair from 2 to 8. The path judged for learning is thus that of the section before the one
// just ended.
static void end_section(rider_slot* s, int p, int scan_offset) {
    int section_counter = gate_to_section(p);
    // The AI switch positions: p and the two before it, -1 past the start.
    int switch_positions[3] = {-1, -1, p};
    int q = p - 1;
    for (int k = 1; k >= 0; k--) {
        while (q >= 0 && !is_switch_gate(q)) q--;
        switch_positions[k] = q;
        if (q >= 0) q--;
    }
    int tics[3];
    // A position before the start counts as tic 0, so the first section is timed from there.
    for (int k = 0; k < 3; k++) tics[k] = switch_positions[k] < 0 ? 0 : get_rider_gate_tic(s, switch_positions[k]);
    int own = tics[1] - tics[0], pair = tics[2] - tics[0];
    int p0 = switch_positions[0], p1 = switch_positions[1], p2 = p;
    int has_library = get_library_section_count() > 0;

    if (is_robot(s)) {
        if (section_counter <= 0 || !has_library) empty_section_paths(s);
        else judge_robot_run(s, section_counter, p0, p1, p2, own, pair);
        return;
    }
    // A gate taken out of turn means that the buffers do not hold whole sections, so both are
    // emptied.
    if (scan_offset != 0) {
        empty_section_paths(s);
        return;
    }
    if (section_counter > 0 && has_library && all_tics_recorded(s, p0, p2))
        learn_section(s, section_counter - 1, own, pair);
    // When section 5 ends, the path of section 4 has just been offered; its buffer is emptied here
    // for section 6, while that of section 5 waits for the next switch gate.
    int offered = gate_to_section(p + 1) & 1;
    s->path_buffers[offered].count = 0;
    s->learning_word &= ~PATH_CANCELLED_BIT[offered];
}

static void slow_down_rest_of_path(rider_slot* s) {
    int count = s->robot_path.count;
    int k0 = (int)get_robot_path_position(s);
    if (k0 < 0) k0 = 0;
    if (count - k0 <= 0) return;
    path_point* points = (path_point*)s->robot_path.items;
    // The factor falls evenly from 1 at the robot's place to just above a quarter at the end: with
    // 100 points left the last is scaled by 0.2575. Scaling keeps the sign that marks air.
    for (int k = k0; k < count; k++)
        points[k].speed *= (float)(count - k) / (float)(count - k0) * 0.75f + 0.25f;
}

static void test_finish(rider_slot* s, int p) {
    if (!is_last_gate_of_lap(p) || s->finished) return;
    long long n = track.first_lap_length, a = track.normal_lap_length;
    long long laps = race_state.laps_to_finish;
    // With n = 5, a = 4 and 3 laps this is position 12. The rider finishes at a lap end once the
    // leader has passed it or he has ridden the laps himself; with 0 laps to ride, his first lap
    // end is enough.
    long long final_position = laps != 0 ? n - 1 + a * (laps - 1) : 0;
    int done = running_count > 0 && running_order[0].gates_passed > final_position;
    if (!done) done = (p + 1 - n) / a + 1 >= laps;
    if (!done) return;
    s->finished = 1;
    if (is_robot(s)) slow_down_rest_of_path(s);
}

static void accept_gate(rider_slot* s, int g, int p, int scan_offset) {
    // A fall since the last gate spoils the path of the section being ridden, and this must be
    // marked before end_section reads the bit. Clearing the flag at the end confines the fall to
    // this stretch between gates.
    if (s->down_flag != 0) s->learning_word |= PATH_CANCELLED_BIT[gate_to_section(g) & 1];
    s->gates_passed = p;
    // Must precede end_section, which reads this tic for the pair time.
    set_rider_gate_tic(s, p, race_state.current_tic);
    if (is_switch_gate(p)) end_section(s, p, scan_offset);
    s->gates_passed = p + 1;
    test_finish(s, p);
    classify_race();
    s->down_flag = 0;
}

// A rider played from a demo that holds its gates, offline: it passes them
// at the recorded tics rather than by the crossing test on its shown states.
static int replays_recorded_gates(const rider_slot* s) {
    return demo_in && playback_gates_recorded && server_socket < 0 && rider_slot_kinds[s->slot_index] == HISTORY_RIDER;
}

// The recorded gates due by now, each taken as the live rider took it: a
// position the crossing scan could have reached (three back to two on) and
// only those, so that a damaged demo cannot run the progress away.
static void replay_recorded_gates(rider_slot* s, int g) {
    int p;
    while (take_recorded_gate(s->slot_index, race_state.current_tic, &p)) {
        // Read again each time round, since the gate accepted before has moved gates_passed.
        g = s->gates_passed;
        if (p < g - 3 || p > g + 2 || p == g - 1) continue;
        accept_gate(s, g, p, p - g);
        if (s->finished) return;
    }
}

void update_gates_and_lines(rider_slot* s) {
    // Without library sections no gate is recorded either, and a finished rider's progress stands
    // still.
    if (!get_library_section_count() || s->finished) return;
    const int tic = race_state.current_tic;
    const int g = s->gates_passed;
    if (tic % PATH_SAMPLE_TICS == 0 && !is_robot(s)) sample_path(s);

    if (s->down_flag == 1) {
        // 2 keeps the fall from being charged again on the next tic, yet still counts as down when
        // the next gate is accepted.
        s->down_flag = 2;
        if (is_robot(s)) {
            charge_picked_line(s, gate_to_section(g));
            int last = g - 1 >= 0 ? get_rider_gate_tic(s, g - 1) : -1;
            // A fall within 128 tics of a gate is also charged to the section that gate lies in.
            // Crossing at 1000 and falling at 1100 charges both; if they are one section, the pick
            // is already cleared and counts once.
            if (g - 1 >= 0 && tic - last < TICS_PER_SECOND) charge_picked_line(s, gate_to_section(g - 1));
            forget_picked_lines(s);
        }
    }

    if (replays_recorded_gates(s)) {
        replay_recorded_gates(s, g);
        return;
    }

    // With g = 10 the positions 7, 8, 10, 11 and 12 are tried in that order; 9 is the gate just
    // passed. At most one is accepted in a tic.
    static const int SCAN_OFFSETS[] = {-3, -2, 0, 1, 2};
    int missed = 0;
    for (int i : SCAN_OFFSETS) {
        int p = g + i;
        if (p < 0) continue;
        int untimed = get_rider_gate_tic(s, p) == -1;
        if (untimed) missed = 1;
        // On a lap of three gates the position two on is the gate just
        // passed, a lap later: staying on it must not count that lap.
        int same_gate_again = i > 0 && g > 0 && get_lap_gate(p) == get_lap_gate(g - 1);
        if (same_gate_again || !is_crossed(s, p)) {
            // An untimed gate that ends a lap stops the scan, so a rider cannot take a gate beyond
            // it before crossing it.
            if (is_last_gate_of_lap(p) && untimed) return;
            continue;
        }
        // Going back is allowed only when this position, or one scanned before it, has no tic.
        // Accepting it sets gates_passed back to just after it.
        if (i < 0 && !missed) continue;
        accept_gate(s, g, p, i);
        return;
    }
}
