// Three-float vectors for the simulation's own geometry, single precision
// throughout: no operation here widens to double.
#pragma once

#include <math.h>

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
inline vec3 normalised(vec3 a) { float l = length(a); return {a.x / l, a.y / l, a.z / l}; }

// The part of v across the axis: v less its projection onto a (a need not be unit).
inline vec3 remove_axial_part(vec3 v, vec3 a) { return v - a * (dot(v, a) / dot(a, a)); }
