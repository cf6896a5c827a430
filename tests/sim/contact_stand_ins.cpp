// Weak stand-ins for the body helper and the crash start that the contact
// code calls, so that the contact tests link while those live elsewhere; a
// real definition replaces them. They do what the tests need: the lean of the
// body's up axis about its forward direction, and a crash that starts unless
// one runs or the rider is immune.
#include "sim/contacts_local.h"
#include "sim/rider_slot.h"

#include <math.h>

__attribute__((weak)) float get_body_lean_angle(dBodyID body) {
    const dReal* r = dBodyGetRotation(body);
    double up[3] = {r[1], r[5], r[9]};
    double forward[3] = {-r[2], -r[6], -r[10]};
    double side[3] = {-forward[2], 0.0, forward[0]};
    double l = sqrt(side[0] * side[0] + side[2] * side[2]);
    if (l > 0) side[0] /= l, side[2] /= l;
    double c = up[0] * side[0] + up[2] * side[2];
    c = c < -1 ? -1 : c > 1 ? 1 : c;
    return (float)(acos(c) - M_PI / 2);
}

__attribute__((weak)) void start_crash(rider_slot* slot) {
    if (slot->crash_timer >= 1 || slot->collision_timer < 0) return;
    slot->crash_timer = 512;
    slot->crash_count++;
}
