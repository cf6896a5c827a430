/*
 * Computes camera poses from three sources: a track camera's angles, a path of timed keys, or a
 * physics body. Keys are repaired on copies before use, so the caller's records stay as they are
 * and the quaternion has a length to divide by. Between keys, position and quaternion parts follow
 * the same cubic, and the quaternion is normalised afterwards. The body view works in a fixed
 * order: eye point, optional steadying, then the downward tilt. What lasts between its calls is
 * the caller's steady_camera_state, written when steadying runs.
 */
#include "render/camera_views.h"

#include <math.h>
#include <stdio.h>

#include "core/math_helpers.h"
#include "core/start_options.h"
#include "track/cameras.h"

vector camera_keys;

static const float DEFAULT_KEY_FIELD_OF_VIEW = 90.0f;
static const float MAX_STEADY_TILT = PI_F / 4.0f;   // rad, the most the steadied view lags the body
static const double MAX_STEADY_STEP = 0.125;        // s; a longer pause decays as one such step
static const float EYE_LOW[3] = {0.0f, 0.5f, -0.4f};             // body ft at height setting 0
static const float EYE_HIGH[3] = {0.0f, 1.05838f, -1.19337f};    // body ft at height setting 1

// The right axis has no y part, so the camera never rolls. Pitch 0 and heading 0 give right (-1,
// 0, 0), up (0, 1, 0) and back (0, 0, -1).
void set_camera_from_angles(float m[9], float pitch, float heading) {
    float ca = cosf(pitch), sa = sinf(pitch), cb = cosf(heading), sb = sinf(heading);
    m[0] = -cb; m[1] = -sa * sb; m[2] = -ca * sb;
    m[3] = 0.0f; m[4] = ca;      m[5] = -sa;
    m[6] = sb;  m[7] = -sa * cb; m[8] = -ca * cb;
}

// Holds for unit length only; the callers here divide by the length first, as another length would
// distort the axes.
void set_matrix_from_quaternion(float m[9], float w, float x, float y, float z) {
    m[0] = 1 - 2 * y * y - 2 * z * z; m[1] = 2 * x * y - 2 * w * z;     m[2] = 2 * x * z + 2 * w * y;
    m[3] = 2 * x * y + 2 * w * z;     m[4] = 1 - 2 * x * x - 2 * z * z; m[5] = 2 * y * z - 2 * w * x;
    m[6] = 2 * x * z - 2 * w * y;     m[7] = 2 * y * z + 2 * w * x;     m[8] = 1 - 2 * x * x - 2 * y * y;
}

// The result points into cameras or is free_camera itself, so it lasts no longer than they do.
const track_camera* get_view_camera(const track_camera* cameras, int count, int selected,
                                    const track_camera* free_camera) {
    return selected >= 0 && selected < count ? &cameras[selected] : free_camera;
}

void compute_track_camera(const track_camera* camera, camera_pose* out) {
    out->position[0] = camera->x;
    out->position[1] = camera->y;
    out->position[2] = camera->z;
    // orientation holds the heading first and the pitch second, the reverse of the parameter
    // order.
    set_camera_from_angles(out->rotation, camera->orientation[1], camera->orientation[0]);
    out->field_of_view = camera->field_of_view;
}

static int is_finite_position(const camera_key* k) {
    for (float c : k->position)
        if (!isfinite(c) || fabsf(c) > KEY_MAX_COORDINATE)
            return 0;
    return 1;
}

static int is_usable_quaternion(const camera_key* k) {
    float length = 0.0f;
    for (float c : k->rotation) {
        if (!isfinite(c))
            return 0;
        length += c * c;
    }
    // length is still squared here, so the limit means a true length of about 1e-6. Finite parts
    // can overflow when squared, as 1e20 does in a float, hence the second finite test.
    return isfinite(length) && length > 1.0e-12f;
}

int is_valid_camera_key(const camera_key* k) {
    return is_finite_position(k) && is_usable_quaternion(k) && isfinite(k->field_of_view) &&
           k->field_of_view >= KEY_MIN_FIELD_OF_VIEW && k->field_of_view <= KEY_MAX_FIELD_OF_VIEW;
}

// Position, quaternion and field of view are repaired separately, so a bad one does not cost the
// key its good ones. The tic is left alone.
int repair_camera_key(camera_key* k) {
    if (is_valid_camera_key(k))
        return 0;
    if (!is_finite_position(k))
        k->position[0] = k->position[1] = k->position[2] = 0.0f;
    if (!is_usable_quaternion(k)) {
        k->rotation[0] = k->rotation[1] = k->rotation[2] = 0.0f;
        k->rotation[3] = 1.0f;
    }
    // Tested before the limits because a NaN fails both comparisons and would slip through; an
    // infinity also becomes 90 here, not 170.
    if (!isfinite(k->field_of_view))
        k->field_of_view = DEFAULT_KEY_FIELD_OF_VIEW;
    else if (k->field_of_view < KEY_MIN_FIELD_OF_VIEW)
        k->field_of_view = KEY_MIN_FIELD_OF_VIEW;
    else if (k->field_of_view > KEY_MAX_FIELD_OF_VIEW)
        k->field_of_view = KEY_MAX_FIELD_OF_VIEW;
    return 1;
}

// The camera's axes from a key's quaternion: the quaternion turns the
// camera's own frame, whose right and back axes point the other way.
static void set_key_rotation(float m[9], float w, float x, float y, float z) {
    // Negating rows 0 and 2 flips the world x and z parts of the three axes. Two flipped rows
    // leave the determinant at +1, so the result is still a rotation.
    set_matrix_from_quaternion(m, w, x, y, z);
    for (int c = 0; c < 3; c++) {
        m[c] = -m[c];
        m[6 + c] = -m[6 + c];
    }
}

static void place_at_key(const camera_key* key, camera_pose* out) {
    camera_key k = *key;
    repair_camera_key(&k);
    for (int c = 0; c < 3; c++) out->position[c] = k.position[c];
    out->field_of_view = k.field_of_view;
    const float* q = k.rotation;
    float length = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    set_key_rotation(out->rotation, q[3] / length, q[0] / length, q[1] / length, q[2] / length);
}

// The cubic through p (u = 0) and s (u = 1) whose tangents come from the
// neighbours t and q, scaled to the unequal spacing of the keys.
static double interpolate_key_value(double t, double p, double s, double q, double d, double dp,
                                    double dn, double u) {
    // Each tangent averages the change over this segment with the neighbour's change rescaled to
    // this segment's duration: a step of 10 here and 10 over half the time before gives (10 + 20)
    // / 2 = 15. A zero spacing, as at either end of the path where a key stands in for its own
    // neighbour, gives tangent 0, so the flight eases in and out.
    double m0 = dp > 0 ? ((s - p) + (p - t) * d / dp) / 2 : 0.0;
    double m1 = dn > 0 ? ((s - p) + (q - s) * d / dn) / 2 : 0.0;
    return p + m0 * u + (3 * (s - p) - 2 * m0 - m1) * u * u + (2 * (p - s) + m0 + m1) * u * u * u;
}

void compute_keyframe_camera(const camera_key* keys, int count, int tic, camera_pose* out) {
    if (!keys || count < 1) {
        // No keys to fly along: the camera sits at the origin looking along -z.
        const camera_key origin = {{0, 0, 0}, {0, 0, 0, 1}, DEFAULT_KEY_FIELD_OF_VIEW, 0};
        place_at_key(&origin, out);
        return;
    }
    // Finds the first key later than tic. Before the first key and from the last one on, the
    // camera holds that key's pose.
    int i = 0;
    while (i < count && keys[i].tic <= tic)
        i++;
    if (i >= count || i == 0) {
        place_at_key(&keys[i >= count ? count - 1 : 0], out);
        return;
    }
    // For keys at 100, 200 and 400 and tic 250, i is 2: p is 200, s is 400, t is 100, and q
    // repeats 400. Then d = 200, u = 0.25 and dn = 0.
    camera_key t = keys[i >= 2 ? i - 2 : 0], p = keys[i - 1], s = keys[i], q = keys[i + 1 < count ? i + 1 : count - 1];
    repair_camera_key(&t);
    repair_camera_key(&p);
    repair_camera_key(&s);
    repair_camera_key(&q);
    // Tics are subtracted in double: keys from a file may lie far apart.
    double d = (double)s.tic - p.tic, dp = (double)p.tic - t.tic, dn = (double)q.tic - s.tic;
    // d is above zero, because the search stopped with p.tic <= tic < s.tic.
    double u = ((double)tic - p.tic) / d;
    u = u < 0 ? 0 : (u > 1 ? 1 : u);

    for (int c = 0; c < 3; c++)
        out->position[c] = (float)interpolate_key_value(t.position[c], p.position[c], s.position[c], q.position[c],
                                                        d, dp, dn, u);

    // q and -q are one orientation: take the neighbours on s's side so the
    // path does not swing the long way round.
    camera_key* sides[3] = {&t, &p, &q};
    for (camera_key* k : sides) {
        float dot = 0.0f;
        for (int c = 0; c < 4; c++) dot += k->rotation[c] * s.rotation[c];
        if (dot < 0)
            for (float& c : k->rotation) c = -c;
    }
    double quaternion[4], length = 0.0;
    for (int c = 0; c < 4; c++) {
        quaternion[c] = interpolate_key_value(t.rotation[c], p.rotation[c], s.rotation[c], q.rotation[c], d, dp, dn, u);
        length += quaternion[c] * quaternion[c];
    }
    length = sqrt(length);
    // Opposing keys can blend to almost nothing, which has no direction to normalise; the negated
    // test also catches a NaN.
    if (!(length > 1.0e-9)) {
        quaternion[0] = quaternion[1] = quaternion[2] = 0.0;
        quaternion[3] = length = 1.0;
    }
    set_key_rotation(out->rotation, (float)(quaternion[3] / length), (float)(quaternion[0] / length),
                     (float)(quaternion[1] / length), (float)(quaternion[2] / length));
    // Linear on purpose of range: between two repaired values it stays within the limits, where
    // the cubic could overshoot them.
    out->field_of_view = (float)(p.field_of_view + (s.field_of_view - p.field_of_view) * u);
}

static void get_column(const float m[9], int column, float out[3]) {
    for (int r = 0; r < 3; r++) out[r] = m[3 * r + column];
}

static void set_column(float m[9], int column, const float v[3]) {
    for (int r = 0; r < 3; r++) m[3 * r + column] = v[r];
}

// Lets the back axis lag the body's pitching: the tilt between the axis
// shown last and the body's decays at a rate that falls as the gimbal
// setting rises.
static void steady_camera(float rotation[9], float gimbal, double now, steady_camera_state* state) {
    float x[3], y[3], z[3];
    get_column(rotation, 0, x);
    get_column(rotation, 1, y);
    get_column(rotation, 2, z);
    // The angle of the last shown back axis from the body's z towards its y. A sideways part is
    // ignored, so turning and leaning are followed at once and just the pitching lags.
    float e = atan2f(dot3(state->back, y), dot3(state->back, z));
    e = e < -MAX_STEADY_TILT ? -MAX_STEADY_TILT : (e > MAX_STEADY_TILT ? MAX_STEADY_TILT : e);
    double dt = now - state->time;
    // With no time passed, or time running backwards after a restart, the lag is kept as it is;
    // the new time is stored below, so decay resumes with the next frame.
    if (dt > 0) {
        float g = 1.0f - gimbal / 100.0f;
        // The rate runs from about 105 per second near gimbal 0 down to 5 at 100; at 50 it is 100
        // * 0.125 + 5 = 17.5.
        float k = 100.0f * g * g * g + 5.0f;
        float step = (float)(dt < MAX_STEADY_STEP ? dt : MAX_STEADY_STEP);
        float decayed = e - step * e * k;
        // A long step can overshoot: 0.125 s at rate 17.5 removes 2.19 times the angle. A changed
        // sign is therefore cut to zero, or the view would swing past the body.
        e = (decayed > 0) == (e > 0) && decayed != 0 ? decayed : 0.0f;
    }
    // Adding tan(e) of y to z tilts the axis by exactly e, and the clamp above keeps the tangent
    // within 1. Up is then rebuilt from back and the unchanged right axis, so the three stay
    // perpendicular.
    float tilt = tanf(e), back[3], up[3];
    for (int c = 0; c < 3; c++) back[c] = z[c] + tilt * y[c];
    normalise3(back);
    cross3(back, x, up);
    set_column(rotation, 1, up);
    set_column(rotation, 2, back);
    for (int c = 0; c < 3; c++) state->back[c] = back[c];
    state->time = now;
}

void compute_body_camera(dBodyID body, const first_person_settings* settings, double now,
                         steady_camera_state* state, camera_pose* out) {
    float h = settings->height;
    dVector3 eye;
    // Height blends the two eye points in the body's own frame: 0.5 gives y of about 0.78 and z of
    // about -0.80.
    dBodyGetRelPointPos(body, EYE_LOW[0] + (EYE_HIGH[0] - EYE_LOW[0]) * h, EYE_LOW[1] + (EYE_HIGH[1] - EYE_LOW[1]) * h,
                        EYE_LOW[2] + (EYE_HIGH[2] - EYE_LOW[2]) * h, eye);
    const dReal* r = dBodyGetRotation(body);
    // ODE stores its rotation with four values to a row, hence 4 * row on the source side.
    for (int row = 0; row < 3; row++) {
        out->position[row] = (float)eye[row];
        for (int column = 0; column < 3; column++) out->rotation[3 * row + column] = (float)r[4 * row + column];
    }
    // Must come before the tilt below: the state has to hold the untilted back axis, or the angle
    // setting would be read as lag in the next frame.
    if (settings->gimbal > 0.5f)
        steady_camera(out->rotation, settings->gimbal, now, state);

    float* m = out->rotation;
    if (options.print_orientation)
        printf("t=%f p0=%f p1=%f p2=%f x0=%f x1=%f x2=%f z0=%f z1=%f z2=%f\n", now, out->position[0],
               out->position[1], out->position[2], m[0], m[3], m[6], m[2], m[5], m[8]);

    // Turns up and back about the right axis. At 30 degrees the new back is 0.87 back + 0.5 up, so
    // the view, which looks along minus back, dips. Both old columns are copied first because each
    // new one needs both.
    float t = settings->angle * PI_F / 180.0f, ct = cosf(t), st = sinf(t), up[3], back[3];
    get_column(m, 1, up);
    get_column(m, 2, back);
    for (int c = 0; c < 3; c++) {
        m[3 * c + 2] = ct * back[c] + st * up[c];
        m[3 * c + 1] = ct * up[c] - st * back[c];
    }
    out->field_of_view = settings->field_of_view;
}
