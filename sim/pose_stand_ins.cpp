// Stand-ins for the rider kinematics and the terrain contact search while
// those are not linked in; the real definitions take their place. The feet
// stand on the pegs, and no wheel finds the ground.
#include "sim/pose_stand_ins_local.h"

#include "sim/rider_slot.h"

__attribute__((weak)) void compute_foot_targets(const rider_slot* slot, float left[3], float* left_weight,
                                                float right[3], float* right_weight) {
    const bike_model* m = get_slot_bike_model(slot);
    const float* pegs[2] = {m->pose_points + POSE_LEFT_PEG, m->pose_points + POSE_RIGHT_PEG};
    float* out[2] = {left, right};
    dBodyID frame = slot->bodies[FRAME_BODY];
    for (int i = 0; i < 2; i++) {
        dVector3 p = {0, 0, 0, 0};
        if (frame) dBodyGetRelPointPos(frame, pegs[i][0], pegs[i][1], pegs[i][2], p);
        for (int k = 0; k < 3; k++) out[i][k] = (float)p[k];
    }
    if (left_weight) *left_weight = 0;
    if (right_weight) *right_weight = 0;
}

__attribute__((weak)) int find_wheel_contact_fast(const terrain*, const wheel_contact*, float*, float*, float*) {
    return 0;
}
