// What the posing, the feet and the wheel contact cache ask of the rider
// kinematics and of the terrain contact search. The real definitions live
// with those; sim/pose_stand_ins.cpp holds weak stand-ins that take their
// place while they are not linked in.
#pragma once

struct rider_slot;
struct terrain;
struct wheel_contact;

// Where the feet should be, in the world: on the pegs, planted beside the
// bike, or following the free feet during a crash. Weights may be none.
void compute_foot_targets(const rider_slot* slot, float left[3], float* left_weight, float right[3],
                          float* right_weight);
// 1 and the first contact of the wheel's tyre with the terrain found from the
// middle of the wheel's cells outward; 0 (outputs untouched) when none.
int find_wheel_contact_fast(const terrain* t, const wheel_contact* wheel, float point[3], float normal[3],
                            float* depth);
