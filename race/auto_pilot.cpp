/*
 * Steers robot riders along a path stitched together from learned lines, one line per track
 * section. Each call of step_auto_pilot first moves the target index past a point that has been
 * reached, then, when few points are left ahead, scores the next section's lines and appends the
 * best one with a bent join, and last either hands over to drive_robot_start or brakes. The path
 * and its index belong to the rider slot, and code that drops points from the path must correct
 * the index too. The last_picked stamps sit in the library's own lines, so one robot's pick lowers
 * the score of that line for the robots that follow.
 */
#include "race/auto_pilot.h"

#include "core/math_helpers.h"
#include "core/run_state.h"
#include "core/start_options.h"
#include "platform/korl_log.h"
#include "race/gate_progress.h"
#include "race/line_graph.h"
#include "race/line_library.h"
#include "race/robot_driving.h"
#include "race/robot_state.h"
#include "sim/rider_setup.h"
#include "track/track.h"

#include <math.h>
#include <string.h>

static const int PICK_AHEAD_POINTS = 10;    // 2.5 s of path left: time to pick
static const int BLEND_POINTS = 5;          // path points the splice may bend
static const int CHAIN_SECTIONS = 8;
static const float REACH_RADIUS = 60.0f;
// Compared with a squared distance, which saves the square root.
static const float TWIN_END_SQUARED = 9.0f;   // 3 ft

void set_auto_pilot_personality(rider_slot* slot, const char* name) {
    // The search starts at 1, so entry 0 can't be chosen by name. An unknown or null name falls
    // back to entry 1.
    for (int i = 1; i < PERSONALITY_COUNT; i++)
        if (name && !strcmp(personality_table[i].name, name)) {
            set_robot_word(slot, PERSONALITY_WORD, i);
            return;
        }
    korl_log("auto pilot personality '%s' not found\n", name ? name : "");
    set_robot_word(slot, PERSONALITY_WORD, 1);
}


static path_point* path_at(rider_slot* s, int k) {
    int count = s->robot_path.count;
    // Clamping lets callers ask one point past the end and get the last one. An empty path still
    // asks for item 0, so callers must make sure there is a point.
    if (k > count - 1) k = count - 1;
    if (k < 0) k = 0;
    return (path_point*)get_vector_item(&s->robot_path, k);
}

static void get_forward(const rider_slot* s, double f[3]) {
    // The rotation is a row-major matrix with four values per row, so 2, 6 and 10 are its third
    // column, the body's z axis in the world. Forward is the negative of it.
    const dReal* r = dBodyGetRotation(s->bodies[FRAME_BODY]);
    f[0] = -r[2];
    f[1] = -r[6];
    f[2] = -r[10];
}

static void advance_along_path(rider_slot* s) {
    int i = get_robot_word(s, PATH_INDEX_WORD);
    int count = s->robot_path.count;
    if (i < 0 || i >= count) return;
    const path_point* p = path_at(s, i);
    const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
    // Height is left out, so a bike in the air above a point still reaches it.
    double dx = p->x - f[0], dz = p->z - f[2];
    double d2 = dx * dx + dz * dz;
    // The test is for equality: once the countdown at the end of this function has lowered the
    // word, REACH_RADIUS applies again.
    float radius = get_robot_word(s, RECOVERY_MODE_WORD) == RECOVERY_MODE ? RECOVERY_REACH_RADIUS : REACH_RADIUS;
    if (d2 >= radius * radius) return;
    // Within 4 ft the direction no longer matters, and point 0 has no segment leading to it.
    if (d2 > 16 && i >= 1) {
        // A point reached going the wrong way along its segment is not passed.
        const path_point* q = path_at(s, i - 1);
        double sx = p->x - q->x, sz = p->z - q->z;
        double forward[3];
        get_forward(s, forward);
        // Segments of 1 ft or less give no usable direction and are let through. The repeated
        // points that splice_line puts into an empty path are such segments.
        if (sx * sx + sz * sz > 1 && sx * forward[0] + sz * forward[2] < 0) return;
    }
    // Two bikes caught in each other hold each other still, and the unstick
    // drags one only the few feet to its next point: were that progress,
    // the drag would stop there and the pair would lie caught again for
    // another 19 s, and so on. A point reached while dragged with the other
    // rider still against it is no way out of the recovery: the drag goes on
    // until the bike is clear of that rider.
    const int advance_tic = get_robot_advance_tic(s);
    // Any tic other than the current one means the advance doesn't count as progress. The index
    // still moves on, but the older tic is stored and the recovery count stays as it is.
    const int held = advance_tic != race_state.current_tic;
    set_robot_word(s, PATH_INDEX_WORD, i + 1);
    set_robot_word(s, LAST_ADVANCE_TIC_WORD, advance_tic);
    // The last point is used up: path and index are both cleared, which makes pick_next_line look
    // for a new line in the same step.
    if (i + 1 >= count) {
        set_robot_word(s, PATH_INDEX_WORD, 0);
        s->robot_path.count = 0;
    }
    int recovery = get_robot_word(s, RECOVERY_MODE_WORD);
    if (recovery > 0 && !held) set_robot_word(s, RECOVERY_MODE_WORD, recovery - 1);
}

// The personality's skill, or its lead skill while it leads by more than its gap.
static int get_pick_skill(const rider_slot* s) {
    const personality& pe = personality_table[get_robot_word(s, PERSONALITY_WORD)];
    if (running_count <= 1 || running_order[0].slot != s->slot_index) return pe.skill;
    const rider_slot* second = running_order[1].slot >= 0 && running_order[1].slot < RIDER_SLOT_COUNT
                                   ? rider_slots[running_order[1].slot]
                                   : nullptr;
    if (!second) return pe.skill;
    // Both riders are timed at the last gate the second one has passed, which the leader has
    // passed as well. A missing time, or one that isn't later than the leader's, gives a gap of 0.
    int g = running_order[1].gates_passed;
    int theirs = get_rider_gate_tic(second, g - 1), ours = get_rider_gate_tic(s, g - 1);
    int gap = theirs < 1 || ours < 1 || theirs <= ours ? 0 : theirs - ours;
    return gap * seconds_per_tic > pe.gap ? pe.lead_skill : pe.skill;
}

static float distance_xz(const path_point* a, const path_point* b) {
    float dx = a->x - b->x, dz = a->z - b->z;
    return sqrtf(dx * dx + dz * dz);
}

// How well each line continues the robot's path.
static void match_lines(rider_slot* s, const learned_line* section, float match[LINES_PER_SECTION]) {
    int count = s->robot_path.count;
    const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
    // Three points are needed to tell how the path curves. With fewer, nearness to the bike
    // decides: full 10 up to 4 ft, 1.25 at 52 ft, nothing from 100 ft. That outweighs the cost
    // weight for a line close by.
    if (count < 3) {
        for (int r = 0; r < LINES_PER_SECTION; r++) {
            const path_point* p = get_line_points(&section[r]);
            match[r] = 0;
            if (!p || section[r].point_count <= 0) continue;
            double dx = p->x - f[0], dy = p->y - f[1], dz = p->z - f[2];
            float d = (float)sqrt(dx * dx + dy * dy + dz * dz);
            float m = clamp_float_unchecked((100 - d) / 96, 0, 1);
            match[r] = 10 * m * m * m;
        }
        return;
    }
    path_point centre;
    const path_point* last = path_at(s, count - 1);
    // A line continues the path well when it stays on the circle through the last three points. On
    // a nearly straight path the circle is huge, and the difference in radius is in effect the
    // sideways offset.
    circle_center_xz(path_at(s, count - 3), path_at(s, count - 2), last, &centre);
    float r0 = distance_xz(&centre, last), vp = fabsf(last->speed);
    for (int r = 0; r < LINES_PER_SECTION; r++) {
        const path_point* p = get_line_points(&section[r]);
        match[r] = 0;
        if (!p || section[r].point_count < 2) continue;
        float q0 = distance_xz(&centre, &p[0]), q1 = distance_xz(&centre, &p[1]);
        // Only a slower start counts against a line: up to 10 below the path's last speed scores
        // 1, 12 below scores 0.6, 15 below scores 0. The sign of a speed is ignored here.
        float fs = clamp_float_unchecked((15 - (vp - fabsf(p[0].speed))) / 5, 0, 1);
        // The line's first point may lie 1.5 ft off the circle at no loss and scores 0 from 5 ft.
        // The next factor checks its direction: the second point may drift 1 ft from the first
        // one's radius, and 3 ft gives 0.
        float fr = clamp_float_unchecked((5 - fabsf(r0 - q0)) / 3.5f, 0, 1);
        float ft = clamp_float_unchecked((3 - fabsf(q1 - q0)) / 2, 0, 1);
        float k = fr * ft;
        // Cubing favours close fits: a product of 0.5 leaves only 0.125.
        match[r] = fs * k * k * k;
    }
}

static int pick_line(rider_slot* s, int library_index, learned_line* section) {
    int skill = get_pick_skill(s);
    line_cost_table costs;
    line_choice_table choices[CHAIN_SECTIONS - 1];
    build_line_graph(choices, costs, library_index, CHAIN_SECTIONS, skill);
    float weight[LINES_PER_SECTION];
    int best_chain[LINES_PER_SECTION];
    int least = 0;
    for (int r = 0; r < LINES_PER_SECTION; r++) {
        // The cheapest chain that begins with line r, whatever line it ends on.
        best_chain[r] = costs[r][0];
        for (int j = 1; j < LINES_PER_SECTION; j++)
            if (costs[r][j] < best_chain[r]) best_chain[r] = costs[r][j];
        if (r == 0 || best_chain[r] < least) least = best_chain[r];
    }
    const int* preferred = skill < LINE_SKILLS ? get_preferred_lines(skill) : nullptr;
    // The preferred line has no extra pull for the first 40 s of the race, half at 50 s and all of
    // it from 60 s on.
    float pull = clamp_float_unchecked((float)((race_state.current_tic * seconds_per_tic - 40) * 0.05), 0, 1);
    for (int r = 0; r < LINES_PER_SECTION; r++) {
        // Relative to the cheapest line: with a least cost of 40, a cost of 50 weighs 0.8. If that
        // line is the preferred one, a pull of 0.5 lifts it to 0.9.
        weight[r] = best_chain[r] > 0 ? (float)least / (float)best_chain[r] : 1.0f;
        if (preferred && preferred[library_index] != 0 && section[r].id == preferred[library_index])
            weight[r] += (1 - weight[r]) * pull;
        // In the first library section the weights are squeezed towards 1, so 0.5 becomes 0.9, and
        // rest and match count for more in the choice.
        if (library_index == 0) weight[r] = 0.8f + 0.2f * weight[r];
    }
    float match[LINES_PER_SECTION];
    match_lines(s, section, match);
    int picked = 0;
    float best = 0;
    for (int r = 0; r < LINES_PER_SECTION; r++) {
        // A line just picked scores nothing for its weight and regains it over 3 s, which spreads
        // robots that arrive together over different lines.
        float rest = clamp_float_unchecked((float)((race_state.current_tic - section[r].last_picked) * seconds_per_tic / 3), 0, 1);
        float score = weight[r] * rest + match[r];
        if (score > best) best = score, picked = r;
    }
    if (options.debug_level)
        korl_log("auto pilot: picking %d score = %f match = %f last_picked = %f\n", picked, weight[picked], match[picked],
                 (race_state.current_tic - section[picked].last_picked) * seconds_per_tic);
    learned_line* line = &section[picked];
    line->last_picked = race_state.current_tic;
    const path_point* points = get_line_points(line);
    if (points && line->point_count > 0) {
        const path_point* end = &points[line->point_count - 1];
        // Lines that end within 3 ft of the picked one lead to the same spot, so they are marked
        // as picked too.
        for (int r = 0; r < LINES_PER_SECTION; r++) {
            const path_point* q = get_line_points(&section[r]);
            if (!q || section[r].point_count <= 0) continue;
            const path_point* e = &q[section[r].point_count - 1];
            float dx = e->x - end->x, dy = e->y - end->y, dz = e->z - end->z;
            if (dx * dx + dy * dy + dz * dz < TWIN_END_SQUARED) section[r].last_picked = race_state.current_tic;
        }
    }
    return picked;
}

static void drop_first_points(vector* path, int k) {
    if (k >= path->count) {
        path->count = 0;
        return;
    }
    path_point* p = (path_point*)path->items;
    // The ranges can overlap, hence memmove. Indices into the path are off by k afterwards, and
    // the caller must correct them.
    memmove(p, p + k, (size_t)(path->count - k) * sizeof *p);
    path->count -= k;
}

// Bends the points between start and old onto a cubic from the path's
// point start to the line's first point, so the bike is led smoothly on.
static void blend_splice(rider_slot* s, int start, int old) {
    // A negative speed at either end leaves the points as they are, and so does a target already
    // at or beyond the join.
    if (path_at(s, start)->speed < 0 || path_at(s, old)->speed < 0 || old - start <= 0) return;
    double a[3], ta[3], b[3], tb[3];
    const path_point* ps = path_at(s, start);
    float speed_a = ps->speed, lean_a = ps->lean;
    float span = (float)(old - start);
    // Without an earlier point to give a direction, the curve leaves from the bike itself along
    // its heading, at 7.5 ft per point: 37.5 ft for five points.
    if (start == 0) {
        const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
        double forward[3];
        get_forward(s, forward);
        for (int i = 0; i < 3; i++) a[i] = f[i], ta[i] = forward[i] * (old * 7.5);
    } else {
        const path_point* pb = path_at(s, start - 1);
        a[0] = ps->x, a[1] = ps->y, a[2] = ps->z;
        // The step between neighbouring points is multiplied by the span because u runs from 0 to
        // 1 over all of it.
        ta[0] = (a[0] - pb->x) * span, ta[1] = (a[1] - pb->y) * span, ta[2] = (a[2] - pb->z) * span;
    }
    const path_point* po = path_at(s, old);
    // For a line of one point path_at clamps to that same point, and the end tangent becomes zero.
    const path_point* pn = path_at(s, old + 1);
    b[0] = po->x, b[1] = po->y, b[2] = po->z;
    tb[0] = (pn->x - b[0]) * span, tb[1] = (pn->y - b[1]) * span, tb[2] = (pn->z - b[2]) * span;
    float speed_b = po->speed, lean_b = po->lean;
    // Both end points stay put. With start 35 and old 40, points 36 to 39 move, at u = 0.2 to 0.8.
    for (int k = start + 1; k <= old - 1; k++) {
        double u = (k - start) / (double)span;
        double c[3];
        for (int i = 0; i < 3; i++)
            c[i] = a[i] + ta[i] * u + (3 * (b[i] - a[i]) - 2 * ta[i] - tb[i]) * u * u +
                   (2 * (a[i] - b[i]) + ta[i] + tb[i]) * u * u * u;
        path_point* p = path_at(s, k);
        p->x = (float)c[0], p->y = (float)c[1], p->z = (float)c[2];
        float blended = (float)(speed_a + (speed_b - speed_a) * u);
        // Speed is only ever lowered: a blend of 50 leaves a point recorded at 45 alone.
        if (blended < p->speed) p->speed = blended;
        p->lean = (float)(lean_a + (lean_b - lean_a) * u);
    }
}

// Appends the points of the next section's line behind what is left of the
// path, bending the join.
static void splice_line(rider_slot* s, int section_counter, const learned_line* line) {
    const path_point* points = get_line_points(line);
    const int count = line->point_count;
    // A ring of the last four line ids: section 5 overwrites slot 1.
    s->recent_section_lines[section_counter & 3] = line->id;
    set_robot_word(s, NEXT_PICK_SECTION_WORD, section_counter + 1);
    // Drops points far behind the target. The index shrinks by the same k, which leaves it at
    // exactly KEEP_BEHIND_POINTS.
    int k = get_robot_word(s, PATH_INDEX_WORD) - KEEP_BEHIND_POINTS;
    if (k > 0) {
        drop_first_points(&s->robot_path, k);
        set_robot_word(s, PATH_INDEX_WORD, KEEP_BEHIND_POINTS);
    }
    // An empty path gets copies of the line's first point, so that blend_splice has points to
    // spread between the bike and the line.
    if (s->robot_path.count == 0)
        for (int i = 0; i < BLEND_POINTS; i++) append_vector(&s->robot_path, &points[0]);
    int old = s->robot_path.count;
    // The bend doesn't begin before the current target. With 40 points, target 31 gives start 35,
    // while target 38 gives start 38 and only point 39 moves.
    int start = old - BLEND_POINTS > get_robot_word(s, PATH_INDEX_WORD) ? old - BLEND_POINTS
                                                                        : get_robot_word(s, PATH_INDEX_WORD);
    for (int i = 0; i < count; i++)
        if (!append_vector(&s->robot_path, &points[i])) break;
    blend_splice(s, start, old);
    // On the first section the target becomes the first point more than 10 ft from the path's
    // start, past the ones bunched there. If there is none, the index equals the count and the
    // bike brakes.
    if (section_counter == 0) {
        const path_point* first = path_at(s, 0);
        int index = s->robot_path.count;
        for (int i = 1; i < s->robot_path.count; i++) {
            const path_point* p = path_at(s, i);
            float dx = p->x - first->x, dy = p->y - first->y, dz = p->z - first->z;
            if (dx * dx + dy * dy + dz * dz > 100) {
                index = i;
                break;
            }
        }
        set_robot_word(s, PATH_INDEX_WORD, index);
        // This is the tic at 30 s of race time, so time counted from this word doesn't begin
        // before then.
        set_robot_word(s, LAST_ADVANCE_TIC_WORD, (int)(30 / seconds_per_tic));
    }
}

void reserve_robot_path(rider_slot* s) {
    int longest = 0;
    // The library must be loaded by now; without sections only the margins are reserved.
    const int sections = get_library_section_count();
    for (int section = 0; section < sections; section++) {
        const learned_line* lines = get_library_section(section);
        for (int i = 0; lines && i < LINES_PER_SECTION; i++)
            if (lines[i].point_count > longest) longest = lines[i].point_count;
    }
    // A splice keeps what lies behind and ahead of the target and appends a
    // whole line: the path never holds more than two lines and the margins.
    reserve_vector(&s->robot_path, 2 * longest + KEEP_BEHIND_POINTS + PICK_AHEAD_POINTS + BLEND_POINTS);
}

static void pick_next_line(rider_slot* s) {
    // With 40 points, target 29 waits and target 30 picks. An empty path gives 0 against -10 and
    // goes on to pick.
    if (get_robot_word(s, PATH_INDEX_WORD) < s->robot_path.count - PICK_AHEAD_POINTS) return;
    // A finished rider gets no further lines, so its path runs out and step_auto_pilot brings it
    // to a stop.
    if (!get_library_section_count() || s->finished) return;
    int section_counter = get_robot_word(s, NEXT_PICK_SECTION_WORD);
    int library_index = library_section(section_counter);
    learned_line* section = get_library_section(library_index);
    if (!section) return;
    // A section nobody has ridden has no line to pick: the robot keeps its
    // path, stops on its brakes at the end of it and looks again every tic.
    int any = 0;
    for (int r = 0; r < LINES_PER_SECTION && !any; r++) any = section[r].point_count > 0;
    if (!any) return;
    learned_line* line = &section[pick_line(s, library_index, section)];
    // If nothing is spliced, the section counter stays the same and this section is tried again
    // next tic.
    if (line->point_count > 0 && get_line_points(line)) splice_line(s, section_counter, line);
}

void step_auto_pilot(rider_slot* s) {
    if (!is_robot(s)) return;
    set_rider_stop_wheelies(s, 3);
    set_rider_front_antilock(s, 1);
    set_rider_rear_antilock(s, 1);
    set_rider_auto_shift(s, 1);
    // Must come before the pick, which goes by the index and point count this leaves behind.
    advance_along_path(s);
    s->passes_through = 0;   // only the unstick drags the bike through what holds it
    pick_next_line(s);
    // Read again here, since both the advance and the splice can change it.
    int i = get_robot_word(s, PATH_INDEX_WORD);
    if (i >= 0 && i < s->robot_path.count) {
        drive_robot_start(s);
        return;
    }
    // There is no point to aim at, so the throttle is closed, both brakes are held and the
    // steering is centred until a later pick supplies a path.
    set_rider_throttle(s, 0);
    set_rider_clutch(s, 0);
    set_rider_front_brake(s, 1);
    set_rider_rear_brake(s, 1);
    set_rider_steer(s, 0);
    set_rider_sit_dab(s, 1);
}
