// The small arithmetic that every layer shares: pi, the clamps and the
// three-float vectors, each in one place.
//
// A NaN compares false both ways, so a plain min/max lets it through. Each
// clamp below says what it does with one; a caller picks the rule its use
// needs and the result stays what that use always gave.
#pragma once

#include <math.h>

static const double PI = 3.14159265358979323846;
static const float  PI_F = 3.14159265358979f;

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// NaN passes through.
inline double clamp_double(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// NaN is taken as 0 and brought into the range: a NaN from a script or a
// packet never reaches the physics. The clamp of the simulation's setters.
inline float clamp_float(float v, float lo, float hi) {
    if (v != v) v = 0;
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// NaN gives the low end, so that no quantiser turns a NaN into an integer.
inline float clamp_float_nan_low(float v, float lo, float hi) {
    if (!(v > lo)) return lo;
    return v > hi ? hi : v;
}

// NaN passes through, for values that are never NaN or whose NaN the
// caller looks at itself.
inline float clamp_float_unchecked(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Single-precision vectors: no operation here widens to double.
struct vec3 {
    float x, y, z;
};

inline vec3 load_vec3(const float p[3]) { return {p[0], p[1], p[2]}; }
inline void store_vec3(vec3 v, float out[3]) { out[0] = v.x; out[1] = v.y; out[2] = v.z; }

inline vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline vec3 operator-(vec3 a) { return {-a.x, -a.y, -a.z}; }
inline vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

inline float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline vec3 cross(vec3 a, vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length2(vec3 a) { return dot(a, a); }
inline float length(vec3 a) { return sqrtf(dot(a, a)); }
inline vec3 normalised(vec3 a) { float l = length(a); return {a.x / l, a.y / l, a.z / l}; }   // a must not be 0

// The part of v across the axis: v less its projection onto a (a need not be unit).
inline vec3 remove_axial_part(vec3 v, vec3 a) { return v - a * (dot(v, a) / dot(a, a)); }

// The same on plain float triples. out may be one of the inputs.
inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void subtract3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
inline void cross3(const float a[3], const float b[3], float out[3]) {
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}
// To unit length; a zero vector stays zero.
inline void normalise3(float v[3]) {
    float l = sqrtf(dot3(v, v));
    if (l > 0.0f) {
        v[0] /= l;
        v[1] /= l;
        v[2] /= l;
    }
}
