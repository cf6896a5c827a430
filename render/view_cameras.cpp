#include "render/view_cameras.h"

#include <math.h>

#include "core/run_state.h"
#include "core/math_helpers.h"
#include "gfx/view.h"
#include "render/scene.h"
#include "sim/drivetrain.h"
#include "track/terrain.h"

static const float TWO_PI_F = 2.0f * PI_F;
static const float LOOK_SLEW = PI_F;             // rad/s^2 the look camera's rates change at most
static const float MANUAL_YAW_RATE = 3.0f * PI_F / 8.0f;    // rad/s at full steer
static const float MANUAL_PITCH_RATE = PI_F / 4.0f;         // rad/s with a shift key held
static const float MAX_TRACKING_RATE = TWO_PI_F;            // rad/s the camera follows a target's motion at most
static const float MAX_YAW_CORRECTION = PI_F / 2.0f;        // rad/s of the wanted yaw rate that closes the error
static const float PITCH_CORRECTION = PI_F / 4.0f;          // per s: the wanted pitch rate per rad of error


static void normalise(float v[3]) {
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length > 0.0f)
        for (int c = 0; c < 3; c++) v[c] /= length;
}

// The horizontal direction the chase camera lies in from the centre, not
// yet turned round (it points the way the bike goes).
static void get_chase_direction(dBodyID frame, const chase_camera_setup* setup, float d[3]) {
    if (!setup->follow) {
        d[0] = sinf(setup->orbit_angle);
        d[1] = 0.0f;
        d[2] = cosf(setup->orbit_angle);
        return;
    }
    const dReal* r = dBodyGetRotation(frame);   // ODE rows of four; column 2 is the body's z axis
    d[0] = -(float)r[2];
    d[1] = 0.0f;
    d[2] = -(float)r[10];
    if (!setup->rigid) {
        const dReal* v = dBodyGetLinearVel(frame);
        float travel[3] = {(float)v[0], 0.0f, (float)v[2]};
        float speed = sqrtf(travel[0] * travel[0] + travel[2] * travel[2]);
        if (speed >= CHASE_TRAVEL_SPEED) {
            d[0] = travel[0];
            d[2] = travel[2];
        } else if (speed > CHASE_BLEND_SPEED) {
            // From the heading toward the way of travel: halfway at 20 ft/s.
            float w = clamp_float_unchecked((speed - CHASE_BLEND_SPEED) * 0.05f, 0.0f, 1.0f);
            d[0] += (travel[0] / speed - d[0]) * w;
            d[2] += (travel[2] / speed - d[2]) * w;
        }
    }
    // A bike standing on its tail points its heading straight up: its own
    // up axis then lies level, pointing back, so forward is against it.
    if (d[0] * d[0] + d[2] * d[2] < 1.0e-8f) {
        d[0] = -(float)r[1];
        d[2] = -(float)r[9];
    }
}

void compute_chase_camera(dBodyID frame, const chase_camera_setup* setup, camera_pose* out) {
    dVector3 p;
    dBodyGetRelPointPos(frame, setup->centre[0], setup->centre[1], setup->centre[2], p);
    const float P[3] = {(float)p[0], (float)p[1], (float)p[2]};
    float d[3];
    get_chase_direction(frame, setup, d);
    if (setup->follow) {
        d[0] = -d[0];
        d[2] = -d[2];
    }
    normalise(d);
    float* C = out->position;
    for (int c = 0; c < 3; c++) C[c] = P[c] + d[c] * setup->distance;
    float ground = average_ground_height(terrain_ptr, C[0], C[2], CHASE_GROUND_RADIUS) + CHASE_GROUND_CLEARANCE;
    C[1] = fmaxf(P[1] + setup->height, ground);

    // Looking from C at P with the world's up: z back toward C, x = up x z, y = z x x.
    float z[3] = {C[0] - P[0], C[1] - P[1], C[2] - P[2]};
    normalise(z);
    float x[3] = {z[2], 0.0f, -z[0]};
    if (x[0] * x[0] + x[2] * x[2] < 1.0e-12f) x[0] = 1.0f;   // straight above: any level right axis
    normalise(x);
    float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    normalise(y);
    float* m = out->rotation;
    for (int r = 0; r < 3; r++) {
        m[3 * r + 0] = x[r];
        m[3 * r + 1] = y[r];
        m[3 * r + 2] = z[r];
    }
    out->field_of_view = setup->field_of_view;
}

void render_chase_camera_view(dBodyID frame, const chase_camera_setup* setup) {
    if (!frame) return;
    camera_pose pose;
    compute_chase_camera(frame, setup, &pose);
    for (float& v : listener.velocity) v = 0.0f;
    render_scene(pose.position, pose.rotation, pose.field_of_view, -1);
    const dReal* v = dBodyGetLinearVel(frame);
    for (int c = 0; c < 3; c++) listener.velocity[c] = (float)v[c];
}

// Moves value toward goal by at most step, never past it.
static float approach(float value, float goal, float step) {
    if (value < goal) return value + step < goal ? value + step : goal;
    return value - step > goal ? value - step : goal;
}

// A tracking rate that works against the error would only delay the
// correction: it is dropped then.
static float keep_if_same_sign(float tracking, float error) {
    return (tracking > 0.0f && error < 0.0f) || (tracking < 0.0f && error > 0.0f) ? 0.0f : tracking;
}

void update_look_camera(track_camera* camera, const look_camera_input* input) {
    const float tic = (float)seconds_per_tic;
    float* o = camera->orientation;
    float yaw_rate, pitch_rate;
    if (!input->automatic) {
        yaw_rate = input->steer * MANUAL_YAW_RATE;
        pitch_rate = input->shift * MANUAL_PITCH_RATE;
    } else {
        const float V[3] = {input->target[0] - camera->x, input->target[1] - camera->y, input->target[2] - camera->z};
        const float W[3] = {V[0] + input->velocity[0] * tic, V[1] + input->velocity[1] * tic,
                            V[2] + input->velocity[2] * tic};
        const float level_v = sqrtf(V[0] * V[0] + V[2] * V[2]), level_w = sqrtf(W[0] * W[0] + W[2] * W[2]);

        const float target_yaw = atan2f(V[0], V[2]);
        float tracking = clamp_float_unchecked(wrap_angle(atan2f(W[0], W[2]) - target_yaw) / tic, -MAX_TRACKING_RATE, MAX_TRACKING_RATE);
        float error = input->cut ? 0.0f : wrap_angle(target_yaw - o[LOOK_YAW]);
        yaw_rate = clamp_float_unchecked(error, -MAX_YAW_CORRECTION, MAX_YAW_CORRECTION) + keep_if_same_sign(tracking, error);

        const float target_pitch = atan2f(V[1], level_v);
        tracking = clamp_float_unchecked((atan2f(W[1], level_w) - target_pitch) / tic, -MAX_TRACKING_RATE, MAX_TRACKING_RATE);
        error = input->cut ? 0.0f : target_pitch - o[LOOK_PITCH];
        pitch_rate = keep_if_same_sign(tracking, error) + PITCH_CORRECTION * error;

        if (input->cut) {
            o[LOOK_YAW] = target_yaw;
            o[LOOK_PITCH] = target_pitch;
            o[LOOK_YAW_RATE] = yaw_rate;
            o[LOOK_PITCH_RATE] = pitch_rate;
        }
        if (camera->auto_field_of_view > 0.0f) {
            const float distance = sqrtf(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
            const float wanted = 2.0f * atan2f(camera->auto_field_of_view, distance) * 180.0f / PI_F;
            if (input->cut) {
                camera->field_of_view = wanted;
            } else {
                const float d = camera->field_of_view - wanted;
                camera->field_of_view = wanted + approach(d, 0.0f, (2.0f * fabsf(d) + 1.0f) * tic);
            }
        }
    }
    o[LOOK_YAW_RATE] = approach(o[LOOK_YAW_RATE], yaw_rate, LOOK_SLEW * tic);
    o[LOOK_PITCH_RATE] = approach(o[LOOK_PITCH_RATE], pitch_rate, LOOK_SLEW * tic);
    float yaw = o[LOOK_YAW] + o[LOOK_YAW_RATE] * tic;
    if (yaw > PI_F) yaw -= TWO_PI_F;
    if (yaw < -PI_F) yaw += TWO_PI_F;
    o[LOOK_YAW] = wrap_angle(yaw);
    o[LOOK_PITCH] = clamp_float_unchecked(o[LOOK_PITCH] + o[LOOK_PITCH_RATE] * tic, -PI_F / 2.0f, PI_F / 2.0f);
}

void fly_free_camera(track_camera* camera, float* speed, float throttle, float front_brake) {
    const float tic = (float)seconds_per_tic;
    float s = isfinite(*speed) ? *speed : 0.0f;
    if (throttle > 0.5f) s = fminf(s + FREE_FLIGHT_ACCELERATION * tic, FREE_FLIGHT_TOP_SPEED);
    if (front_brake > 0.5f) s = fmaxf(s - FREE_FLIGHT_ACCELERATION * tic, -FREE_FLIGHT_TOP_SPEED);
    s = approach(s, 0.0f, FREE_FLIGHT_DRAG * tic);
    *speed = s;
    if (fabsf(s) <= 0.0001f) return;
    const float yaw = camera->orientation[LOOK_YAW], pitch = camera->orientation[LOOK_PITCH];
    camera->x += s * tic * sinf(yaw) * cosf(pitch);
    camera->y += s * tic * sinf(pitch);
    camera->z += s * tic * cosf(yaw) * cosf(pitch);
    const float ground = average_ground_height(terrain_ptr, camera->x, camera->z, CHASE_GROUND_RADIUS);
    camera->y = fmaxf(camera->y, ground + FREE_GROUND_CLEARANCE);
}
