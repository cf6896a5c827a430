// Numbers from scripts turned into the game's ints and floats. A script
// number may be NaN, infinite or far outside an int, and converting such a
// double in C++ is undefined, so every conversion of the script code goes
// through these.
#pragma once

#include <float.h>
#include <math.h>

// Toward zero; NaN gives 0, values beyond an int give its nearest end.
static inline int truncate_script_number(double value) {
    if (!(value == value))
        return 0;
    if (value >= 2147483647.0)
        return 2147483647;
    if (value <= -2147483648.0)
        return -2147483647 - 1;
    return (int)value;
}

// NaN and the infinities stay; finite values beyond a float give its ends.
static inline float to_script_float(double value) {
    if (value > FLT_MAX && value != INFINITY)
        return FLT_MAX;
    if (value < -FLT_MAX && value != -INFINITY)
        return -FLT_MAX;
    return (float)value;
}
