#include "race/robot_driving.h"

#include "core/math_helpers.h"
#include "core/sort.h"
#include "core/run_state.h"
#include "race/robot_state.h"
#include "sim/rider_kinematics.h"
#include "sim/rider_setup.h"
#include "sim/steering.h"
#include "track/terrain.h"

#include <math.h>
#include <string.h>

static const float GRAVITY = 32.0f;             // ft/s^2
static const float STALL_SECONDS = 3.0f;
static const int   JUMP_LOOK_POINTS = 20;
static const float POINT_SECONDS = 0.25f;        // path points are a quarter second apart
static const float NO_JUMP = 1000000.0f;
static const float RAD_PER_S_TO_RPM = 9.549296f;
static const float THROTTLE_STEP = 1.0f / 32.0f;
static const float HUGE_RADIUS = 1000000.0f;     // ft: riding straight
static const double SPACE_GAP = 1.0;             // ft between rider spaces that surely do not meet
static const double MIN_SPACE_AREA = 1.0;        // ft^2: a space the meeting test reads reliably
static const double SPACE_REACH_SLACK = 0.01;    // ft: rounding of a space's corners

static double dot3(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

static const path_point* path_at(const rider_slot* s, int k) {
    int count = s->robot_path.count;
    if (k > count - 1) k = count - 1;
    if (k < 0) k = 0;
    return (const path_point*)get_vector_item(&s->robot_path, k);
}

static void get_axes_of_body(dBodyID body, robot_axes* axes, float* speed) {
    const dReal* u = dBodyGetLinearVel(body);
    double v = sqrt((double)u[0] * u[0] + (double)u[1] * u[1] + (double)u[2] * u[2]);
    double b[3] = {0, 0, 1};
    if (v > 0)
        for (int i = 0; i < 3; i++) b[i] = -u[i] / v;
    for (int i = 0; i < 3; i++) axes->back[i] = b[i];
    axes->side[0] = b[2];
    axes->side[1] = 0;
    axes->side[2] = -b[0];
    axes->up[0] = 0;
    axes->up[1] = 1;
    axes->up[2] = 0;
    *speed = (float)v;
}

void get_robot_axes(const rider_slot* slot, robot_axes* axes, float* speed) {
    get_axes_of_body(slot->bodies[FRAME_BODY], axes, speed);
}

float compute_turn_radius(float lateral, float forward, float current) {
    if (!(forward > 0)) return lateral >= 0 ? 10.0f : -10.0f;
    // The point of the present turning circle nearest the target, and an aim
    // pushed out past the target away from it: a tighter turn than the
    // present one pulls the aim further in.
    double dx = current - lateral, dz = 0 - forward;
    double dl = sqrt(dx * dx + dz * dz);
    double nx = dl > 0 ? dx / dl : 0, nz = dl > 0 ? dz / dl : 0;
    double qx = current - fabs(current) * nx, qz = -fabs(current) * nz;
    double l = lateral + 2 * (lateral - qx), q = forward + 2 * (forward - qz);
    if (fabs(l) < 1e-6) l = l < 0 ? -1e-6 : 1e-6;
    return (float)((l * l + q * q) / (2 * l));
}

float get_robot_turn_radius(const rider_slot* slot, const float target[3], float current, const robot_axes* axes) {
    const dReal* f = dBodyGetPosition(slot->bodies[FRAME_BODY]);
    double d[3] = {target[0] - f[0], target[1] - f[1], target[2] - f[2]};
    return compute_turn_radius((float)dot3(d, axes->side), (float)-dot3(d, axes->back), current);
}

void rect_corners(double out[4][3], const double centre[3], const robot_axes* axes, double a, double b, double c,
                  double d) {
    const double u[4] = {a, a, c, c}, w[4] = {b, d, d, b};
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 3; i++) out[k][i] = centre[i] + axes->side[i] * u[k] + axes->back[i] * w[k];
}

static double cross_xz(const double o[3], const double a[3], const double b[3]) {
    return (a[0] - o[0]) * (b[2] - o[2]) - (a[2] - o[2]) * (b[0] - o[0]);
}

static int is_within(const double a[3], const double b[3], const double p[3]) {
    return fmin(a[0], b[0]) <= p[0] && p[0] <= fmax(a[0], b[0]) && fmin(a[2], b[2]) <= p[2] &&
           p[2] <= fmax(a[2], b[2]);
}

static int do_edges_meet(const double a[3], const double b[3], const double c[3], const double d[3]) {
    double d1 = cross_xz(c, d, a), d2 = cross_xz(c, d, b), d3 = cross_xz(a, b, c), d4 = cross_xz(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return 1;
    return (d1 == 0 && is_within(c, d, a)) || (d2 == 0 && is_within(c, d, b)) || (d3 == 0 && is_within(a, b, c)) ||
           (d4 == 0 && is_within(a, b, d));
}

static int is_inside_rect(const double r[4][3], const double p[3]) {
    int positive = 0, negative = 0;
    for (int k = 0; k < 4; k++) {
        double c = cross_xz(r[k], r[(k + 1) & 3], p);
        positive |= c > 0;
        negative |= c < 0;
    }
    return !(positive && negative);
}

int do_rects_meet(const double p[4][3], const double q[4][3]) {
    for (int k = 0; k < 4; k++)
        for (int m = 0; m < 4; m++)
            if (do_edges_meet(p[k], p[(k + 1) & 3], q[m], q[(m + 1) & 3])) return 1;
    return is_inside_rect(p, q[0]) || is_inside_rect(q, p[0]);
}

// The x, z box around a rider space's corners, and whether the space is wide
// enough for the meeting test to tell inside from outside: a bike moving
// straight up or down has a space of no area, which that test finds inside
// every other.
struct space_box {
    double low_x, high_x, low_z, high_z;
    int    open;   // 1: of some area
};

static space_box get_space_box(const double r[4][3]) {
    space_box b = {r[0][0], r[0][0], r[0][2], r[0][2], 0};
    for (int k = 1; k < 4; k++) {
        b.low_x = fmin(b.low_x, r[k][0]);
        b.high_x = fmax(b.high_x, r[k][0]);
        b.low_z = fmin(b.low_z, r[k][2]);
        b.high_z = fmax(b.high_z, r[k][2]);
    }
    b.open = fabs(cross_xz(r[0], r[1], r[2])) >= MIN_SPACE_AREA;
    return b;
}

// Two open spaces whose boxes lie over a foot apart cannot meet, whatever
// rounding the meeting test sees.
static int are_spaces_apart(const space_box& a, const space_box& b) {
    if (!a.open || !b.open) return 0;
    return a.high_x + SPACE_GAP < b.low_x || b.high_x + SPACE_GAP < a.low_x || a.high_z + SPACE_GAP < b.low_z ||
           b.high_z + SPACE_GAP < a.low_z;
}

static void get_rider_space(dBodyID frame, const robot_axes* axes, float speed, double corners[4][3], double at[3]) {
    const dReal* f = dBodyGetPosition(frame);
    at[0] = f[0];
    at[1] = 0;
    at[2] = f[2];
    rect_corners(corners, at, axes, -2, -4 - speed, 2, 4);
}

// A space reaches no further than 2 ft across and 4 ft plus the speed
// along the bike from the frame, and it is open when the bike moves mostly
// across the ground (its space then has an area of at least 2 ft^2): the
// reach in x or z from a frame moving at u, -1 when not surely open.
static double get_open_space_reach(const dReal* u) {
    double across = (double)u[0] * u[0] + (double)u[2] * u[2], speed2 = across + (double)u[1] * u[1];
    if (!(16 * across >= speed2)) return -1;
    return 6 + fabs(u[0]) + fabs(u[1]) + fabs(u[2]) + SPACE_REACH_SLACK;
}

// Whether another rider's space surely lies over a foot from an open box,
// read from its frame's position f and velocity u alone. This spares
// working out the spaces of the far riders.
static int is_frame_far_from_space(const dReal* f, const dReal* u, const space_box& box) {
    if (!box.open) return 0;
    double reach = get_open_space_reach(u);
    if (reach < 0) return 0;
    return box.high_x + SPACE_GAP < f[0] - reach || f[0] + reach + SPACE_GAP < box.low_x ||
           box.high_z + SPACE_GAP < f[2] - reach || f[2] + reach + SPACE_GAP < box.low_z;
}

// Every rider's frame as the robots' look for riders in their way reads it,
// in one flat table while gathered, so that each robot passes over the far
// riders without reading every other bike's bodies.
struct rider_frame {
    dReal position[3], velocity[3];
    int   present;   // a rider with a frame body
};
static rider_frame rider_frames[RIDER_SLOT_COUNT];
static int         rider_frames_gathered;

// The gathered riders along x, as the bike pairs sweep theirs: a rider's
// space reaches at most its reach from its frame, so only the riders whose
// frames lie within the largest reach of a robot's box in x can meet it.
// The sweep holds the riders whose frames are finite and whose spaces are
// open, by the x of their frames as gathered; every other rider, and one
// whose entry changed since the gathering, is loose: looked at by every
// robot, as the look over all riders would.
static int    sweep_order[RIDER_SLOT_COUNT];
static double sweep_x[RIDER_SLOT_COUNT];      // by rider, then by place in the sweep
static double sweep_sorted_x[RIDER_SLOT_COUNT];
static int    sweep_count;
static double sweep_reach;                    // the largest reach of a rider in the sweep
static int    in_sweep[RIDER_SLOT_COUNT];
static int    loose_riders[RIDER_SLOT_COUNT];
static int    loose_count;
static int    is_loose[RIDER_SLOT_COUNT];
static int    chosen_blockers[RIDER_SLOT_COUNT];
int           test_every_blocking_rider;

static const int NOT_ASKED = -2;

// How far a rider's space may reach from its frame in x or z, as the far
// test reads it; -1 when the space is not surely open or the frame is not
// finite.
static double get_space_reach(const dReal* f, const dReal* u) {
    double reach = get_open_space_reach(u);
    if (reach < 0 || !isfinite(reach) || !isfinite(f[0]) || !isfinite(f[2])) return -1;
    return reach;
}

static int compare_sweep_x(const void* a, const void* b) {
    double x = sweep_x[*(const int*)a], y = sweep_x[*(const int*)b];
    return x < y ? -1 : x > y ? 1 : 0;
}

static void loosen_rider(int n) {
    in_sweep[n] = 0;
    if (is_loose[n]) return;
    is_loose[n] = 1;
    loose_riders[loose_count++] = n;
}

static void sweep_rider_frames(void) {
    sweep_count = 0;
    sweep_reach = 0;
    loose_count = 0;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        in_sweep[n] = is_loose[n] = 0;
        const rider_frame& entry = rider_frames[n];
        if (!entry.present) continue;
        double reach = get_space_reach(entry.position, entry.velocity);
        if (reach < 0) {
            loosen_rider(n);
            continue;
        }
        in_sweep[n] = 1;
        sweep_x[n] = entry.position[0];
        sweep_reach = fmax(sweep_reach, reach);
        sweep_order[sweep_count++] = n;
    }
    heapsort(sweep_order, sweep_count, (int)sizeof sweep_order[0], compare_sweep_x);
    for (int k = 0; k < sweep_count; k++) sweep_sorted_x[k] = sweep_x[sweep_order[k]];
}

void refresh_rider_frame(int n) {
    rider_frame& entry = rider_frames[n];
    const rider_frame was = entry;
    const rider_slot* o = rider_slots[n];
    entry.present = o && o->bodies[FRAME_BODY];
    if (entry.present) {
        const dReal* f = dBodyGetPosition(o->bodies[FRAME_BODY]);
        const dReal* u = dBodyGetLinearVel(o->bodies[FRAME_BODY]);
        for (int i = 0; i < 3; i++) {
            entry.position[i] = f[i];
            entry.velocity[i] = u[i];
        }
    }
    if (!rider_frames_gathered || !entry.present) return;
    if (!was.present || memcmp(was.position, entry.position, sizeof entry.position) ||
        memcmp(was.velocity, entry.velocity, sizeof entry.velocity))
        loosen_rider(n);
}

void gather_rider_frames(void) {
    rider_frames_gathered = 0;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        refresh_rider_frame(n);
        chosen_blockers[n] = NOT_ASKED;
    }
    sweep_rider_frames();
    rider_frames_gathered = 1;
}

void release_rider_frames(void) { rider_frames_gathered = 0; }

int get_chosen_blocker(int n) { return n >= 0 && n < RIDER_SLOT_COUNT ? chosen_blockers[n] : NOT_ASKED; }

// Whether rider n's space surely lies clear of the box, read from the table
// while it is gathered, else from the frame body; also when there is no
// rider with a frame.
static int is_rider_clear_of_space(int n, const space_box& box) {
    if (rider_frames_gathered) {
        const rider_frame& entry = rider_frames[n];
        return !entry.present || is_frame_far_from_space(entry.position, entry.velocity, box);
    }
    const rider_slot* o = rider_slots[n];
    if (!o || !o->bodies[FRAME_BODY]) return 1;
    dBodyID frame = o->bodies[FRAME_BODY];
    return is_frame_far_from_space(dBodyGetPosition(frame), dBodyGetLinearVel(frame), box);
}

// The riders that may meet the box, a bit each by slot: every rider when
// the table is not gathered or the box is not open, else the sweep's riders
// whose frames lie within its largest reach of the box in x, and the loose
// ones. The rest are all clear of the box.
static const int CANDIDATE_WORDS = (RIDER_SLOT_COUNT + 63) / 64;

static void find_candidates(const space_box& box, unsigned long long out[CANDIDATE_WORDS]) {
    if (!rider_frames_gathered || !box.open || test_every_blocking_rider) {
        for (int w = 0; w < CANDIDATE_WORDS; w++) out[w] = ~0ull;
        return;
    }
    for (int w = 0; w < CANDIDATE_WORDS; w++) out[w] = 0;
    // A margin far above any rounding of the far test's sums.
    double slack = 1 + 1e-6 * (fabs(box.low_x) + fabs(box.high_x) + sweep_reach);
    double low = box.low_x - SPACE_GAP - sweep_reach - slack, high = box.high_x + SPACE_GAP + sweep_reach + slack;
    int first = 0, last = sweep_count;
    while (first < last) {
        int middle = (first + last) / 2;
        if (sweep_sorted_x[middle] < low) first = middle + 1;
        else last = middle;
    }
    for (int k = first; k < sweep_count && sweep_sorted_x[k] <= high; k++) {
        int n = sweep_order[k];
        if (in_sweep[n]) out[n >> 6] |= 1ull << (n & 63);
    }
    for (int k = 0; k < loose_count; k++) out[loose_riders[k] >> 6] |= 1ull << (loose_riders[k] & 63);
}

rider_slot* find_blocking_rider(const rider_slot* slot, const robot_axes* axes, float speed) {
    double mine[4][3], r[3];
    get_rider_space(slot->bodies[FRAME_BODY], axes, speed, mine, r);
    const space_box my_box = get_space_box(mine);
    unsigned long long candidates[CANDIDATE_WORDS];
    find_candidates(my_box, candidates);
    rider_slot* best = 0;
    double best_d2 = 0;
    // In slot order, as over all riders: the nearest wins, the first of equals.
    for (int w = 0; w < CANDIDATE_WORDS; w++)
        for (unsigned long long bits = candidates[w]; bits; bits &= bits - 1) {
            int n = w * 64 + __builtin_ctzll(bits);
            if (n >= RIDER_SLOT_COUNT) break;
            // An empty slot first: with few riders most are, and every
            // slot is a candidate while the table is not gathered.
            rider_slot* o = rider_slots[n];
            if (!o || o == slot || !o->bodies[FRAME_BODY]) continue;
            if (is_rider_clear_of_space(n, my_box)) continue;
            robot_axes their;
            float their_speed;
            get_axes_of_body(o->bodies[FRAME_BODY], &their, &their_speed);
            double theirs[4][3], q[3];
            get_rider_space(o->bodies[FRAME_BODY], &their, their_speed, theirs, q);
            if (are_spaces_apart(my_box, get_space_box(theirs)) || !do_rects_meet(mine, theirs)) continue;
            double rq[3] = {q[0] - r[0], 0, q[2] - r[2]}, qr[3] = {-rq[0], 0, -rq[2]};
            if (!(dot3(rq, axes->back) < dot3(qr, their.back))) continue;
            double d2 = rq[0] * rq[0] + rq[2] * rq[2];
            if (!best || d2 < best_d2) {
                best = o;
                best_d2 = d2;
            }
        }
    if (rider_frames_gathered && slot->slot_index >= 0 && slot->slot_index < RIDER_SLOT_COUNT)
        chosen_blockers[slot->slot_index] = best ? best->slot_index : -1;
    return best;
}

float slow_for_rider_ahead(float v, float target, float ahead_speed, float distance, float race_seconds,
                           int* no_credit) {
    float t = fminf(race_seconds, 100);
    // The margin grows once the field has spread out after the start and
    // shrinks again over a long race.
    float a = clamp_float_unchecked((t - 3) * 0.5f, 0, 1) * clamp_float_unchecked((120 - t) * 0.01f, 0, 1);
    float gap = 8 * a + 12;
    if (distance >= gap && ahead_speed < target) {
        float tau = (v - ahead_speed) / 5;
        float closing = (v * tau - 2.5f * tau * tau) - (ahead_speed * tau + distance);
        if (closing > -gap) {
            float k = clamp_float_unchecked((closing + gap) / 3, 0, 1);
            *no_credit = 1;
            target += (ahead_speed - target) * k;
        }
    }
    if (distance < gap) target = fminf(target, (1 - a / 4) * ahead_speed);
    return target;
}

robot_speed_inputs choose_robot_speed_inputs(const robot_speed_state* s) {
    robot_speed_inputs in = {0, 1, 0, 0};
    if (s->rear_in_air) {
        // In the air only the pitch is worked: throttle lifts the nose,
        // the rear brake drops it.
        if ((s->rear_height <= s->front_height || s->pitch_rate >= 0) && s->pitch_rate >= -PI_F / 4) {
            in.clutch = 0.125f;
            if (s->front_height > s->rear_height + 1 && s->pitch_rate >= -PI_F / 8) {
                in.clutch = 0;
                in.rear_brake = 1;
            }
        } else {
            in.throttle = s->crashed ? 0 : 1;
            in.clutch = 0.125f;
        }
        return in;
    }
    if (s->speed < s->target - 1) in.throttle = s->crashed ? 0 : 1;
    else if (s->speed < s->target) in.throttle = s->crashed ? 0 : s->target - s->speed;
    else in.front_brake = in.rear_brake = clamp_float_unchecked(s->speed - s->target, 0, 1);
    if (s->gear == 0) in.clutch = clamp_float_unchecked((s->engine_rpm - (s->shift_down_rpm - 1000)) / 1000, 0, 1);
    return in;
}

void control_robot_speed(rider_slot* slot, float speed, float target) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    dVector3 w;
    const dReal* aw = dBodyGetAngularVel(frame);
    dBodyVectorFromWorld(frame, aw[0], aw[1], aw[2], w);
    robot_speed_state s;
    s.speed = speed;
    s.target = target;
    s.rear_in_air = slot->rear_contact.depth <= 0;
    s.front_height = (float)dBodyGetPosition(slot->bodies[FRONT_WHEEL_BODY])[1];
    s.rear_height = (float)dBodyGetPosition(slot->bodies[REAR_WHEEL_BODY])[1];
    s.pitch_rate = (float)w[0];
    s.crashed = slot->crash_timer > 0;
    s.gear = slot->gear;
    s.engine_rpm = slot->engine_speed * RAD_PER_S_TO_RPM;
    s.shift_down_rpm = get_slot_bike_model(slot)->shift_down_rpm;
    robot_speed_inputs in = choose_robot_speed_inputs(&s);
    set_rider_throttle(slot, in.throttle);
    set_rider_clutch(slot, in.clutch);
    set_rider_front_brake(slot, in.front_brake);
    set_rider_rear_brake(slot, in.rear_brake);
}

float compute_lean_command(float lean, float present_lean, float gain, float rate_limit) {
    float e = gain * (lean - present_lean);
    if ((present_lean >= 0 && e < 0) || (present_lean < 0 && e >= 0)) rate_limit *= 2;
    return clamp_float_unchecked(e, -rate_limit, rate_limit);
}

float compute_robot_steer(float command, float roll_rate, float servo, int front_in_air, float front_slip) {
    float delta = command - roll_rate;
    float push = roll_rate - command + clamp_float_unchecked(delta, -0.125f, 0.125f);
    float steer = front_in_air ? servo : servo + (4 * push - servo) * clamp_float_unchecked((4 - front_slip) / 4, 0, 1);
    return clamp_float_unchecked(steer, -1, 1);
}

float smooth_robot_throttle(float wanted, float previous, float seconds_since_limit) {
    if (seconds_since_limit >= 0.125f) return fminf(fmaxf(wanted, previous - THROTTLE_STEP), 1);
    return fmaxf(fminf(wanted, previous + THROTTLE_STEP), 0);
}

static void get_path_point_at(const rider_slot* s, float pos, float out[3]) {
    int i = (int)floorf(pos);
    float r = pos - (float)i;
    const path_point* p = path_at(s, i);
    const path_point* q = path_at(s, i + 1);
    out[0] = p->x + (q->x - p->x) * r;
    out[1] = p->y + (q->y - p->y) * r;
    out[2] = p->z + (q->z - p->z) * r;
}

// How many of the next six points lie nearly straight ahead, within an
// offset of an eighth of their distance; a straight invites looking further.
static int count_points_ahead(const rider_slot* s, int i, const robot_axes* axes, const dReal* f) {
    int n = 0;
    int end = i + 7 < s->robot_path.count ? i + 7 : s->robot_path.count;
    for (int k = i + 1; k < end; k++) {
        const path_point* p = path_at(s, k);
        double d[3] = {p->x - f[0], 0, p->z - f[2]};
        double forward = -dot3(d, axes->back), lateral = dot3(d, axes->side);
        if (!(forward > 0 && fabs(lateral) <= forward / 8)) break;
        n++;
    }
    return n;
}

// Keeps the lean within what the slope and the grip under a point allow.
static float limit_lean_at(dBodyID frame, float x, float z, float lean, float present_lean) {
    float n[3];
    get_terrain_normal(terrain_ptr, x, z, n);
    dVector3 local;
    dBodyVectorFromWorld(frame, n[0], n[1], n[2], local);
    float slope = atan2f((float)local[0], (float)local[1]);
    float grip = fminf(atanf(get_ground_lock_friction(terrain_ptr, x, z)), 3 * PI_F / 8);
    return clamp_float_unchecked(lean, present_lean - slope - grip, present_lean - slope + grip);
}

int is_robot_down(const rider_slot* s) {
    if (s->crash_timer > 0) return 1;
    dBodyID frame = s->bodies[FRAME_BODY];
    const dReal* u = dBodyGetLinearVel(frame);
    double v2 = (double)u[0] * u[0] + (double)u[1] * u[1] + (double)u[2] * u[2];
    const double crawl2 = (double)ROBOT_CRAWL_SPEED * ROBOT_CRAWL_SPEED;
    return v2 < crawl2 && fabsf(get_body_lean_angle(frame)) > ROBOT_FALLEN_LEAN;
}

void drive_robot_line(rider_slot* s) {
    int tic = race_state.current_tic;
    // A bike lying on its side still passes points while its rear wheel
    // pushes it round on the ground, so a fall is no stall: it is taken up
    // by the recovery, whose feet down let the bike be stood up again.
    if ((tic - get_robot_word(s, LAST_ADVANCE_TIC_WORD)) * seconds_per_tic > STALL_SECONDS || is_robot_down(s)) {
        set_robot_word(s, RECOVERY_MODE_WORD, RECOVERY_MODE);
        return;
    }
    dBodyID frame = s->bodies[FRAME_BODY];
    const dReal* f = dBodyGetPosition(frame);
    int count = s->robot_path.count;
    set_rider_sit_dab(s, 0);
    float pos = get_robot_path_position(s);
    int i = (int)pos;
    float r = pos - (float)i;
    robot_axes axes;
    float v;
    get_robot_axes(s, &axes, &v);

    float here = fabsf(path_at(s, i)->speed);
    float V = here + (fabsf(path_at(s, i + 1)->speed) - here) * r;

    int jump = -1;
    int jump_end = i + JUMP_LOOK_POINTS < count ? i + JUMP_LOOK_POINTS : count;
    for (int k = i; k < jump_end && jump < 0; k++)
        if (path_at(s, k)->speed < 0 && path_at(s, k + 1)->speed < 0) jump = k;
    float tj = NO_JUMP;
    if (jump >= 0) {
        const path_point* p = path_at(s, i);
        double d[3] = {p->x - f[0], p->y - f[1], p->z - f[2]};
        tj = (float)((jump - i) * POINT_SECONDS + sqrt(dot3(d, d)) / fmax(v, 1e-3));
    }

    dVector3 w;
    const dReal* aw = dBodyGetAngularVel(frame);
    dBodyVectorFromWorld(frame, aw[0], aw[1], aw[2], w);
    float lean0 = get_body_lean_angle(frame);
    float vertical = (s->front_contact.depth > 0 ? s->front_contact.feedback.f1[1] : 0) +
                     (s->rear_contact.depth > 0 ? s->rear_contact.feedback.f1[1] : 0);
    float load = (float)(vertical / (GRAVITY * fmax(s->total_mass, 1e-6)));
    float gf = fmaxf(1, load - 1);
    float rate_limit = PI_F / gf;
    // The radius the present lean would carry the bike round at this speed.
    float bank = GRAVITY * gf * tanf(lean0);
    float x = fabsf(bank) > 1e-9f ? clamp_float_unchecked(-v * v / bank, -HUGE_RADIUS, HUGE_RADIUS) : HUGE_RADIUS;
    float gain = 4;

    rider_slot* b = find_blocking_rider(s, &axes, v);
    if (b) {
        const dReal* q = dBodyGetPosition(b->bodies[FRAME_BODY]);
        const dReal* u = dBodyGetLinearVel(b->bodies[FRAME_BODY]);
        double c[3] = {f[0] + x * axes.side[0], f[1], f[2] + x * axes.side[2]};
        double e[3] = {q[0] - c[0], q[1] - c[1], q[2] - c[2]};
        double uu[3] = {u[0], u[1], u[2]};
        double e2 = dot3(e, e);
        double along = e2 > 0 ? dot3(uu, e) / e2 : 0;
        for (int k = 0; k < 3; k++) uu[k] -= e[k] * along;
        float vb = dot3(uu, axes.back) < 0 ? (float)sqrt(dot3(uu, uu)) : 0;
        double fq[3] = {f[0] - q[0], f[1] - q[1], f[2] - q[2]};
        int no_credit = 0;
        float race_seconds = (float)((tic - race_state.race_start_tic) * seconds_per_tic);
        V = slow_for_rider_ahead(v, V, vb, (float)sqrt(dot3(fq, fq)), race_seconds, &no_credit);
        if (no_credit)
            for (int& id : s->recent_section_lines) id = 0;
    }

    float target[3];
    if (s->gates_passed < 1) {
        get_path_point_at(s, pos + 4, target);
    } else {
        int n = count_points_ahead(s, i, &axes, f);
        float g = clamp_float_unchecked((20.0f - n) / 17, 0, 1);
        gain = 4 * g;
        rate_limit *= g;
        if (tj >= 2) {
            get_path_point_at(s, pos + (n < 5 || fabsf(lean0) >= PI_F / 8 ? 2 : 3), target);
        } else {
            // Close to a jump: aim along the take-off through the bike's own position.
            float h = clamp_float_unchecked((2 - tj) * 2, 0, 1);
            const path_point* a = path_at(s, i + 3);
            const path_point* j0 = path_at(s, jump);
            const path_point* j3 = path_at(s, jump + 3);
            target[0] = a->x + h * ((j3->x + (float)f[0] - j0->x) - a->x);
            target[1] = a->y + h * ((j3->y + (float)f[1] - j0->y) - a->y);
            target[2] = a->z + h * ((j3->z + (float)f[2] - j0->z) - a->z);
        }
    }

    float radius = get_robot_turn_radius(s, target, x, &axes);
    float wanted = atan2f(-v * v / radius, GRAVITY * gf);
    float lean = wanted;
    for (int k = 4; k >= 0; k--) {
        const path_point* p = path_at(s, i + k);
        lean = limit_lean_at(frame, p->x, p->z, lean, lean0);
    }
    const dReal* fw = dBodyGetPosition(s->bodies[FRONT_WHEEL_BODY]);
    const dReal* fv = dBodyGetLinearVel(s->bodies[FRONT_WHEEL_BODY]);
    lean = limit_lean_at(frame, (float)(fw[0] + fv[0] * 0.25), (float)(fw[2] + fv[2] * 0.25), lean, lean0);
    if (lean != wanted) {
        V = fminf(V, sqrtf(tanf(fabsf(lean)) * gf * fabsf(radius) * GRAVITY));
        set_robot_word(s, SPEED_LIMITED_TIC_WORD, tic);
    }

    float slip = 0, tf = 1;
    if (s->front_contact.depth >= 0) {
        const float* sv = s->front_contact.velocity;
        slip = sqrtf(sv[0] * sv[0] + sv[1] * sv[1] + sv[2] * sv[2]);
        tf = clamp_float_unchecked((16 - slip) / 16, 0, 1);
    }
    if (v < 7.5f) {
        lean = 0;
        tf = 1;
    } else if (v < 10) {
        float h = clamp_float_unchecked((v - 7.5f) * 0.4f, 0, 1);
        lean *= h;
        tf = 1 - (1 - tf) * h;
    }
    if (tj < 3) {
        float h = clamp_float_unchecked((3 - tj) / 2, 0, 1);
        tf += (1 - tf) * h;
        V += (fmaxf(v, fabsf(path_at(s, i)->speed) + 2) - V) * h;
        float allowance = PI_F / 2 - 1.3744469f * h;
        lean = clamp_float_unchecked(lean, -allowance, allowance);
        float h2 = clamp_float_unchecked((3 - tj) / 3, 0, 1);
        rate_limit += (PI_F / 8 - rate_limit) * h2;
    }

    float command = compute_lean_command(lean, lean0, gain, rate_limit);
    float kappa = clamp_float_unchecked(fabsf(command) / PI_F, 0, 1);
    set_rider_full_lock_speed(s, 1);
    set_rider_restricted_lock_speed(s, 50);
    set_rider_restricted_lock_angle(s, (4 * kappa + 1) * PI_F / 180);
    float servo = compute_steering_servo(s, (float)dJointGetHingeAngle(s->steering_joint));
    set_rider_steer(s, compute_robot_steer(command, (float)w[2], servo, s->front_contact.depth <= 0, slip));

    control_robot_speed(s, v, V);
    float since = (float)((tic - get_robot_word(s, SPEED_LIMITED_TIC_WORD)) * seconds_per_tic);
    float throttle = smooth_robot_throttle(tf * get_rider_throttle(s), get_robot_float(s, ROBOT_THROTTLE_WORD), since);
    set_robot_float(s, ROBOT_THROTTLE_WORD, throttle);
    set_rider_throttle(s, throttle);
}
