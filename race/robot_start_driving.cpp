#include "race/robot_driving.h"

#include "core/math_helpers.h"
#include "core/random.h"
#include "core/run_state.h"
#include "race/auto_pilot.h"
#include "race/robot_state.h"
#include "sim/bike_collision.h"
#include "sim/rider_kinematics.h"
#include "sim/rider_setup.h"

#include <math.h>

static const float GATE_DROP_SECONDS = 5.0f;     // the start procedure before the gate can fall
static const float HAND_OVER_SECONDS = 5.0f;     // after the drop the start behaviour ends at the latest
static const float LAUNCH_SECONDS = 2.0f;
static const float RETARGET_SECONDS = 40.0f;
static const float UNSTICK_SECONDS = 19.0f;
static const float UNSTICK_SPEED = 5.0f;         // ft/s towards the path point
static const float UNSTICK_STRENGTH = 2000.0f;   // lbf
// ft: how far from the path a recovering robot's straight way to its point
// may pass, and how far from it a dragged bike may stand to be let go
static const float WAY_WIDTH = 4.0f;
static const double ON_PATH_COSINE = 0.8660254; // a bike on its path faces along it within 30 degrees
static const int   JUMP_LOOK_POINTS = 20;
static const int   JUMP_NEAR_POINTS = 8;
static const float GRAVITY = 32.0f;
static const double HELD_DISTANCE = 5.0;       // ft between the frames of two bikes that touch


// u in [0, 1) from the low 31 bits of the generator.
static float draw_unit(void) { return (float)((get_random() & 0x7fffffffu) / 2147483648.0); }

robot_start_phase step_robot_start(float now, float drop, float procedure, float* reaction, float reaction_min,
                                   float reaction_max, float (*draw)(void)) {
    if (now >= drop + HAND_OVER_SECONDS) return START_HAND_OVER;
    float r = *reaction;
    if (r == 0) r = 2 * draw();   // a first idle period of up to 2 s
    robot_start_phase phase;
    if (now < procedure) {
        // Idle for 2 to 2.5 s, then blip the throttle for 0.25 to 0.75 s, in turn.
        if (r < 0) {
            phase = START_REV;
            if (now > -r) r = fminf(now + 2 + 0.5f * draw(), procedure);
        } else {
            phase = START_IDLE;
            if (now > r) r = -(now + 0.25f + 0.5f * draw());
        }
        *reaction = r;
        return phase;
    }
    if (r <= procedure) r = procedure + 0.125f + 0.375f * draw();
    if (r < drop) {
        if (now < r) {
            *reaction = r;
            return START_IDLE;
        }
        r = drop + reaction_min + (reaction_max - reaction_min) * draw();
    }
    *reaction = r;
    if (now < r) return START_REV;   // revved against the brakes until the reaction time
    if (now >= r + LAUNCH_SECONDS) return START_HAND_OVER;
    return START_LAUNCH;
}

static void hold_bike(rider_slot* s, float throttle) {
    set_rider_sit_dab(s, 1);
    set_rider_clutch(s, 0);
    set_rider_front_brake(s, 1);
    set_rider_rear_brake(s, 1);
    set_rider_steer(s, 0);
    set_rider_auto_shift(s, 0);
    set_rider_gear(s, 1);
    set_rider_throttle(s, throttle);
}

static void hand_over(rider_slot* s) {
    if (get_robot_word(s, RECOVERY_MODE_WORD) != 0) drive_robot_recovery(s);
    else drive_robot_line(s);
}

void drive_robot_start(rider_slot* s) {
    float now = (float)(race_state.current_tic * seconds_per_tic);
    float drop = (float)(race_state.race_start_tic * seconds_per_tic);
    float procedure = (float)((int)(GATE_DROP_SECONDS / seconds_per_tic) * seconds_per_tic);
    int p = get_robot_word(s, PERSONALITY_WORD);
    const personality& pe = personality_table[p > 0 && p < PERSONALITY_COUNT ? p : 1];
    float r = get_robot_float(s, START_REACTION_WORD);
    robot_start_phase phase = step_robot_start(now, drop, procedure, &r, pe.reaction_min, pe.reaction_max, draw_unit);
    set_robot_float(s, START_REACTION_WORD, r);
    switch (phase) {
    case START_HAND_OVER: hand_over(s); return;
    case START_IDLE: hold_bike(s, 0); return;
    case START_REV: hold_bike(s, 1); return;
    case START_LAUNCH: break;
    }
    // The clutch is let out and the feet come up over a quarter second.
    float k = clamp_float_unchecked((now - r) * 4, 0, 1);
    if (k < 0.75f) {
        set_rider_auto_shift(s, 0);
        set_rider_gear(s, 1);
    } else {
        set_rider_auto_shift(s, 1);
    }
    set_rider_throttle(s, 1);
    set_rider_sit_dab(s, 1 - k);
    set_rider_clutch(s, k);
    set_rider_front_brake(s, 0);
    set_rider_rear_brake(s, 0);
    set_rider_steer(s, 0);
}

robot_recovery_inputs choose_recovery_inputs(float v, float lean0, float roll_rate, float x, float z) {
    robot_recovery_inputs in = {15, 0, 0, 0};
    float m = 0.5f;
    if (v < 10) {
        in.sit_dab = 1;
        m = 1.0f / 6;
        if (fabsf(lean0) > 1.0f / 6) in.target_speed = 5;
    } else if (v < 20) {
        m = ((v - 10) * 0.1f * 2 / 3 + 1.0f / 3) * 0.5f;
    }
    float lean;
    if (fabsf(x) <= -z) lean = clamp_float_unchecked(0.5f * x / z, -m, m);
    else lean = x >= 0 ? -m : m;
    in.off_line = -z < 4 * fabsf(x);
    float e = clamp_float_unchecked(4 * (lean - lean0), -4, 4);
    in.steer = clamp_float_unchecked(2 * (roll_rate - e), -1, 1);
    return in;
}

static const path_point* path_at(const rider_slot* s, int k) {
    int count = s->robot_path.count;
    if (k > count - 1) k = count - 1;
    if (k < 0) k = 0;
    return (const path_point*)get_vector_item(&s->robot_path, k);
}

static double get_distance2_xz(const path_point* p, const dReal* f) {
    double dx = p->x - f[0], dz = p->z - f[2];
    return dx * dx + dz * dz;
}

// The next point to reach, as an index into the path (0 for an empty one).
static int get_next_path_index(const rider_slot* s) {
    const int count = s->robot_path.count;
    const int i = get_robot_word(s, PATH_INDEX_WORD);
    return i > count - 1 ? (count > 0 ? count - 1 : 0) : i < 0 ? 0 : i;
}

// The point of the path nearest the frame in x and z among the next point
// to reach and the ones kept behind it.
static int find_nearest_path_point(const rider_slot* s, int next, const dReal* f) {
    int nearest = next;
    for (int k = next - 1; k >= 0 && k >= next - KEEP_BEHIND_POINTS; k--)
        if (get_distance2_xz(path_at(s, k), f) < get_distance2_xz(path_at(s, nearest), f)) nearest = k;
    return nearest;
}

// The squared distance from (px, pz) to the segment from (0, 0) to (ax, az).
static double get_segment_distance2(double px, double pz, double ax, double az) {
    const double a2 = ax * ax + az * az;
    double u = a2 > 0 ? (px * ax + pz * az) / a2 : 0;
    u = u < 0 ? 0 : u > 1 ? 1 : u;
    const double dx = px - u * ax, dz = pz - u * az;
    return dx * dx + dz * dz;
}

// Whether every path point after from and before to lies within the way's
// width of the straight way from the frame to point to, in x and z.
static int is_straight_way_on_path(const rider_slot* s, const dReal* f, int from, int to) {
    const path_point* t = path_at(s, to);
    for (int k = from + 1; k < to; k++) {
        const path_point* p = path_at(s, k);
        if (get_segment_distance2(p->x - f[0], p->z - f[2], t->x - f[0], t->z - f[2]) > (double)WAY_WIDTH * WAY_WIDTH)
            return 0;
    }
    return 1;
}

// The index of the path point a recovering robot rides for: the next point
// to reach, or round a tight turn (or from off the path) the furthest one
// before it that a straight way from the bike reaches keeping within the
// way's width of the path.
static int get_robot_way_point(const rider_slot* s) {
    const int i = get_next_path_index(s);
    if (s->robot_path.count <= 0) return i;
    // Round the inside of a tight turn the straight way to the next point
    // crosses what stands inside the turn, and a robot that rode along it
    // would only be pressed into the boards: it rides for the furthest point
    // before it that a straight way reaches keeping to the path.
    const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
    const int nearest = find_nearest_path_point(s, i, f);
    int k = i;
    while (k > nearest + 1 && !is_straight_way_on_path(s, f, nearest, k)) k--;
    return k;
}

// Whether the bike stands on its path: within the way's width of the path
// beside the point nearest it, and facing along it within 30 degrees.
static int is_bike_on_path(const rider_slot* s) {
    const int count = s->robot_path.count;
    if (count < 2) return 1;
    dBodyID frame = s->bodies[FRAME_BODY];
    const dReal* f = dBodyGetPosition(frame);
    const dReal* r = dBodyGetRotation(frame);
    const int nearest = find_nearest_path_point(s, get_next_path_index(s), f);
    const int first = nearest > 0 ? nearest - 1 : 0, last = nearest < count - 1 ? nearest + 1 : count - 1;
    for (int k = first; k < last; k++) {
        const path_point* a = path_at(s, k);
        const path_point* b = path_at(s, k + 1);
        const double ax = b->x - a->x, az = b->z - a->z;
        if (get_segment_distance2(f[0] - a->x, f[2] - a->z, ax, az) > (double)WAY_WIDTH * WAY_WIDTH) continue;
        // The bike faces -z; across the path, or pressed into the boards
        // beside it, it would only ride into them again.
        const double fx = -r[2], fz = -r[10];
        const double along = fx * ax + fz * az, length = sqrt((fx * fx + fz * fz) * (ax * ax + az * az));
        if (length > 0 && along >= ON_PATH_COSINE * length) return 1;
    }
    return 0;
}

static int is_unstick_due(const rider_slot* s) {
    return (race_state.current_tic - get_robot_word(s, LAST_ADVANCE_TIC_WORD)) * seconds_per_tic > UNSTICK_SECONDS;
}

int get_robot_advance_tic(const rider_slot* s) {
    const int tic = race_state.current_tic;
    if (!is_unstick_due(s)) return tic;
    const int held = tic - (int)(UNSTICK_SECONDS / seconds_per_tic) - 1;
    // A robot dragged free is let go on its path, facing along it, and not
    // at the first point within its reach: that may lie round the inside of
    // a tight turn or beyond the boards it is dragged through, and the robot
    // would ride into what held it again.
    if (!is_bike_on_path(s)) return held;
    const dReal* f = dBodyGetPosition(s->bodies[FRAME_BODY]);
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        const rider_slot* o = rider_slots[n];
        if (!o || o == s || !o->bodies[FRAME_BODY]) continue;
        const dReal* q = dBodyGetPosition(o->bodies[FRAME_BODY]);
        const double dx = q[0] - f[0], dy = q[1] - f[1], dz = q[2] - f[2];
        if (dx * dx + dy * dy + dz * dz >= HELD_DISTANCE * HELD_DISTANCE) continue;
        // Two robots dragged side by side go on touching as long as both are
        // dragged: the one of the lower slot is, the other rides off.
        if (is_robot(o) && is_unstick_due(o) && o->slot_index < s->slot_index) continue;
        return held;
    }
    // Let go inside a board, a bale or another bike's wheel, the bike would
    // be thrown out by the contacts, perhaps onto the far side: the drag goes
    // on until the bike touches nothing.
    return is_bike_clear(s) ? tic : held;
}

void drive_robot_recovery(rider_slot* s) {
    int count = s->robot_path.count;
    if (count <= 0) return;
    int tic = race_state.current_tic;
    if ((tic - get_robot_word(s, LAST_ADVANCE_TIC_WORD)) * seconds_per_tic > RETARGET_SECONDS) {
        // Stuck for long: try another point of the path.
        set_robot_word(s, RECOVERY_MODE_WORD, RECOVERY_MODE);
        set_robot_word(s, PATH_INDEX_WORD, (tic % count + count) % count);
        set_robot_word(s, LAST_ADVANCE_TIC_WORD, tic);
    }
    int pos = (int)get_robot_path_position(s);
    int jump = -1;
    int jump_end = pos + JUMP_LOOK_POINTS < count ? pos + JUMP_LOOK_POINTS : count;
    for (int k = pos; k < jump_end && jump < 0; k++)
        if (path_at(s, k)->speed < 0 && path_at(s, k + 1)->speed < 0) jump = k;

    dBodyID frame = s->bodies[FRAME_BODY];
    // Not while the rider lies beside the bike: dragged along with it, he
    // would never lie still long enough to get back on.
    if (is_unstick_due(s) && s->crash_timer == 0) {
        // Drag the front wheel towards the point with half the weight
        // lifted. A robot stuck this long may lie on the far side of the
        // boards or the bales from its path, or caught in another bike: the
        // drag takes it through them rather than pressing it against them
        // for good.
        s->passes_through = 1;
        const path_point* to = path_at(s, get_robot_word(s, PATH_INDEX_WORD));
        dBodyID wheel = s->bodies[FRONT_WHEEL_BODY];
        const dReal* w = dBodyGetPosition(wheel);
        float d[3] = {to->x - (float)w[0], to->y - (float)w[1], to->z - (float)w[2]};
        float l = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        float goal[3] = {0, 0, 0};
        if (l > 0)
            for (int k = 0; k < 3; k++) goal[k] = d[k] / l * UNSTICK_SPEED;
        pull_body_velocity(wheel, UNSTICK_STRENGTH, goal);
        dBodyAddForce(frame, 0, GRAVITY * 0.5f * s->total_mass, 0);
        float angle = (float)dJointGetHingeAngle(s->steering_joint);
        float rate = (float)dJointGetHingeAngleRate(s->steering_joint);
        set_rider_steer(s, clamp_float_unchecked(-(angle + rate) * 0.25f, -1, 1));
        set_rider_sit_dab(s, 1);
        set_rider_clutch(s, 0);
        set_rider_throttle(s, 0);
        set_rider_front_brake(s, 0);
        set_rider_rear_brake(s, 0);
        return;
    }

    const path_point* t = path_at(s, get_robot_way_point(s));
    const dReal* u = dBodyGetLinearVel(frame);
    float v = (float)sqrt((double)u[0] * u[0] + (double)u[1] * u[1] + (double)u[2] * u[2]);
    dVector3 w, local;
    const dReal* aw = dBodyGetAngularVel(frame);
    dBodyVectorFromWorld(frame, aw[0], aw[1], aw[2], w);
    dBodyGetPosRelPoint(frame, t->x, t->y, t->z, local);
    const float lean = get_body_lean_angle(frame);
    robot_recovery_inputs in = choose_recovery_inputs(v, lean, (float)w[2], (float)local[0], (float)local[2]);
    set_rider_sit_dab(s, in.sit_dab);
    if (in.off_line || (jump >= pos && jump <= pos + JUMP_NEAR_POINTS))
        set_robot_word(s, RECOVERY_MODE_WORD, RECOVERY_MODE);
    set_rider_steer(s, in.steer);
    control_robot_speed(s, v, in.target_speed);
}
