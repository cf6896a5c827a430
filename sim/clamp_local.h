// The one clamp of the simulation's setters and encoders. A value that is
// not a number compares false both ways and would pass a plain min/max
// untouched, so it is taken as 0 (brought into the range): a NaN from a
// script or a packet never reaches the physics.
#pragma once

inline float clamp_float(float v, float lo, float hi) {
    if (v != v) v = 0;
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

inline int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
