// Engine, clutch, gearbox, chain and brakes of one bike. The engine is not a
// body: its speed is a slot field integrated here, and its reaction reaches
// the rear wheel and the frame as torques. The clutch is a torsion spring
// between the engine side of the driveline (driveline_angle, expressed at the
// rear axle) and the rear wheel's hinge angle, plus a saturating damper on
// the speed difference; its slack makes it slip. The brakes are axle-hinge
// motors driven toward 0 with the brake torque as the maximum.
#pragma once

#include "sim/rider_slot.h"

static const float RAD_PER_S_TO_RPM = 9.549296f;   // 60 / 2pi

// Engine torque (lbf*ft) of a model's tables at engine speed (rad/s) and
// throttle 0..1, the table index clamped at both ends.
float lookup_engine_torque(const bike_model* model, float engine_speed, float throttle);
// Clutch engagement 0..1: the automatic clutch closes over the 2000 rpm above auto_clutch_rpm.
float compute_clutch_engagement(float clutch, float engine_rpm, float auto_clutch_rpm);
// The automatic gear choice for the engine rpm that matches the rear wheel: one up, one down or the same.
int   choose_auto_gear(const bike_model* model, int gear, float matching_rpm);
float wrap_angle(float angle);   // into -pi..pi

float get_engine_rpm(const rider_slot* slot);
float get_engine_torque(const rider_slot* slot);   // lbf*ft; with the stop-wheelies torque cut
void  update_drivetrain(rider_slot* slot);         // one tic
