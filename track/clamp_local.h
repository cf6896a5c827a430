// The one integer clamp of the ground painters. Internal to each file that
// includes it, so it never meets the simulation's own clamp_int.
#pragma once

static inline int clamp_int(int value, int low, int high) { return value < low ? low : value > high ? high : value; }
