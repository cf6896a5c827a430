// The rut model of one wheel and the points and packets it makes.
#include "sim/tyre_ruts.h"

#include "core/math_helpers.h"
#include "sim/sim_hooks.h"
#include "sim/wheel_contact.h"
#include "track/race_clock.h"
#include "track/terrain.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

// The values of the wheel recorded last, for the tyre debug label; one set
// for all wheels, as the label is made right after each wheel is recorded.
struct tyre_debug_values {
    float speed, slip, fx, fz, pfx, pfz;
};
static tyre_debug_values tyre_debug;

void reset_rut_recorder(rut_recorder* r) {
    r->box_min_dx = r->box_min_dz = r->box_max_dx = r->box_max_dz = 0.0f;
    r->last_point_tic = 0;
    r->point_count = 0;
    r->previous_x = r->previous_z = 0.0f;
    r->sum_x = r->sum_z = r->sum_push_x = r->sum_push_z = 0.0f;
    r->travel = 0.0f;
    r->sample_count = 0;
}

// An encoded length of 0 or less sends nothing. The recorder is only read here, so each caller
// must drop the sent points itself, or they would go out again.
static void send_rut_packet(const rut_recorder* r) {
    unsigned char packet[MAX_ERODE_PACKET_BYTES];
    int length = encode_erode_packet(packet, r);
    if (length > 0) sim_hooks.send_erode_packet(packet, length);
}

// Clears the pending samples alone; the stored points, their box and the tic of the last point
// stay.
static void start_samples_again(rut_recorder* r) {
    r->previous_x = r->previous_z = 0.0f;
    r->sum_x = r->sum_z = r->sum_push_x = r->sum_push_z = 0.0f;
    r->travel = 0.0f;
    r->sample_count = 0;
}

// Turns the pending samples into one point, their mean position and mean push with the sample
// count as its weight. With none pending it returns before the divisions by n.
void add_rut_point(rut_recorder* r) {
    int n = r->sample_count;
    if (n == 0) return;
    // A full array goes out first, which keeps the index i below MAX_RUT_POINTS at the store
    // further down.
    if (r->point_count >= MAX_RUT_POINTS) {
        send_rut_packet(r);
        r->point_count = 0;
    }
    int tic = race_state.current_tic;
    erode_record point = {r->sum_x / (float)n, r->sum_z / (float)n, r->sum_push_x / (float)n,
                          r->sum_push_z / (float)n, n};
    int i = r->point_count;
    if (i > 0) {
        float sx = point.x - r->points[i - 1].x, sz = point.z - r->points[i - 1].z;
        float min_dx = sx, max_dx = sx, min_dz = sz, max_dz = sz;
        // The box bounds the steps between neighbouring points, not their positions. The second
        // point of a packet starts it from its own step, so bounds left by an earlier packet don't
        // matter.
        if (i > 1) {
            min_dx = fminf(r->box_min_dx, sx);
            max_dx = fmaxf(r->box_max_dx, sx);
            min_dz = fminf(r->box_min_dz, sz);
            max_dz = fmaxf(r->box_max_dz, sz);
        }
        if (max_dx - min_dx > MAX_RUT_BOX || max_dz - min_dz > MAX_RUT_BOX) {
            // The steps no longer fit one byte's range: the rut so far goes
            // out and this point starts the next packet.
            send_rut_packet(r);
            r->box_min_dx = r->box_min_dz = r->box_max_dx = r->box_max_dz = 0.0f;
            start_samples_again(r);
            i = 0;
        } else {
            r->box_min_dx = min_dx;
            r->box_max_dx = max_dx;
            r->box_min_dz = min_dz;
            r->box_max_dz = max_dz;
        }
    }
    r->points[i] = point;
    r->point_count = i + 1;
    r->last_point_tic = tic;
}

// The tyre stopped pushing: once it has been idle long enough, what is
// pending becomes the last point and the rut goes out.
static void record_idle_wheel(rut_recorder* r) {
    // With no point stored yet, pending samples are kept and join the next push.
    if (r->point_count < 1) return;
    // Idle time counts from the last point, not the last sample, and the sum is made in 64 bits so
    // that it can't overflow.
    if ((long long)race_state.current_tic <= (long long)r->last_point_tic + RUT_IDLE_TICS) return;
    add_rut_point(r);
    send_rut_packet(r);
    reset_rut_recorder(r);
}

// Gathers samples until the travel reaches 1 or the count its maximum; the sample that would pass
// the limit closes the point and opens the next one.
static void add_rut_sample(rut_recorder* r, float x, float z, float push_x, float push_z) {
    float t = 0.0f;
    if (r->sample_count >= 1) t = hypotf(x - r->previous_x, z - r->previous_z);
    r->previous_x = x;
    r->previous_z = z;
    if (r->sample_count != MAX_RUT_SAMPLES && r->travel + t < 1.0f) {
        r->sum_x += x;
        r->sum_z += z;
        r->sum_push_x += push_x;
        r->sum_push_z += push_z;
        r->travel += t;
        r->sample_count++;
        return;
    }
    add_rut_point(r);
    r->sum_x = x;
    r->sum_z = z;
    r->sum_push_x = push_x;
    r->sum_push_z = push_z;
    // The travel beyond 1 carries over to keep the spacing even: 0.75 travelled plus a step of 0.5
    // leaves 0.25. A remainder of 1 or more, after a jump, starts again at 0.
    float travel = r->sample_count == MAX_RUT_SAMPLES ? 0.0f : t + r->travel - 1.0f;
    r->travel = travel >= 1.0f ? 0.0f : travel;
    r->sample_count = 1;
}

void record_wheel_rut(rut_recorder* r, const wheel_contact* contact, int front) {
    memset(&tyre_debug, 0, sizeof tyre_debug);
    float v[3] = {0.0f, 0.0f, 0.0f};
    // Without a body the velocity stays zero, which leads to the idle branch below.
    if (contact->body) {
        const dReal* velocity = dBodyGetLinearVel(contact->body);
        for (int i = 0; i < 3; i++) v[i] = (float)velocity[i];
    }
    float horizontal = hypotf(v[0], v[2]);
    if (!(contact->depth > 0.0f) || !(horizontal > 0.0f)) {
        record_idle_wheel(r);
        return;
    }
    const terrain* t = terrain_ptr;
    float x = contact->point[0], z = contact->point[2];
    const erode_params* p = &t->tile_erode_params[get_tile_under(t, x, z)];
    float n[3];
    get_terrain_normal(t, x, z, n);
    float dx = v[0] / horizontal, dz = v[2] / horizontal;
    float speed = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    float a = clamp_float_nan_low((speed - p->erode_off_speed) / (p->erode_on_speed - p->erode_off_speed), 0.0f, 1.0f);

    // The force on the wheel and its part along the ground.
    float f[3];
    // ODE fills the joint feedback during the world step, so this is the force of the last step
    // taken.
    for (int i = 0; i < 3; i++) f[i] = (float)contact->feedback.f1[i];
    float nf = n[0] * f[0] + n[1] * f[1] + n[2] * f[2];
    float nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // Dividing by nn lets the normal have any length. With n = (1, 1, 0) and f = (0, 10, 0), nf is
    // 10 and nn is 2, so ground_x is -5.
    float ground_x = f[0] - n[0] * nf / nn, ground_z = f[2] - n[2] * nf / nn;
    float px = (f[0] + (ground_x - f[0]) * p->erode_project_to_ground) * a;
    float pz = (f[2] + (ground_z - f[2]) * p->erode_project_to_ground) * a;

    const float* sliding = contact->velocity;
    float slip = sqrtf(sliding[0] * sliding[0] + sliding[1] * sliding[1] + sliding[2] * sliding[2]);
    float b = clamp_float_nan_low((slip - p->erode_slip_lower) / (p->erode_slip_upper - p->erode_slip_lower), 0.0f, 1.0f);
    float slip_scale = p->erode_slip_base_scale + b * (p->erode_slip_scale - p->erode_slip_base_scale);
    px *= slip_scale;
    pz *= slip_scale;

    // Across the wheel.
    float ex = -dz, ez = dx;
    // Only the part across the travel is scaled; the 1 is taken off because px and pz already hold
    // that part once. Moving along +x with a scale of 0.5, a push of (3, 4) becomes (3, 2).
    float across = (ex * px + ez * pz) * (p->erode_lateral_scale - 1.0f);
    px += ex * across;
    pz += ez * across;
    if (front) {
        px *= p->erode_front_scale;
        pz *= p->erode_front_scale;
    }

    // Stored before the threshold below, so the label also shows pushes too weak to leave a rut.
    tyre_debug.speed = speed;
    tyre_debug.slip = slip;
    tyre_debug.fx = f[2] * dx - f[0] * dz;
    tyre_debug.fz = f[0] * dx + f[2] * dz;
    tyre_debug.pfx = pz * dx - px * dz;
    tyre_debug.pfz = px * dx + pz * dz;

    float push2 = px * px + pz * pz;
    // The second limit, a push of 1/32, keeps the division by push away from zero when erode_lower
    // is 0.
    if (!(push2 > p->erode_lower * p->erode_lower) || !(push2 > 1.0f / 1024.0f)) {
        record_idle_wheel(r);
        return;
    }
    float push = sqrtf(push2);
    float c = clamp_float_nan_low((push - p->erode_lower) / (p->erode_upper - p->erode_lower), 0.0f, 1.0f);
    // Dividing by push leaves a length set by c alone, from 1/8 to 1. With limits 10 and 30, a
    // push of 20 gives c = 0.5 and a length of 0.5625.
    float strength = (0.125f + 0.875f * c) / push;
    add_rut_sample(r, x, z, px * strength, pz * strength);
}

void format_tyre_debug_text(char* destination, int size) {
    if (!destination || size <= 0) return;
    snprintf(destination, (size_t)size, "speed=%.2f\nslip=%.2f\nfx=%.2f\nfz=%.2f\npfx=%.2f\npfz=%.2f\n",
             tyre_debug.speed, tyre_debug.slip, 0.0f - tyre_debug.fx, 0.0f - tyre_debug.fz,
             0.0f - tyre_debug.pfx, 0.0f - tyre_debug.pfz);   // 0 - v: no "-0.00" for a value of 0
}
