// How a robot rides: the start gate (idling, blipping the throttle, the
// launch after its reaction time), recovery (riding slowly back onto its
// path after a crash, a stall or a wrong turn) and line following (a target
// speed off the path, an aim point ahead, the lean the turn needs, steered
// by the roll rate). The robot never points the bars at a target: it asks
// for a lean and lets the steering follow, as a rider balances a bike.
//
// The decisions are small pure functions of numbers so that they can be
// checked on their own; the drivers read the bike, call them and set the
// inputs through the rider setters. Units: feet, seconds, radians.
#pragma once

#include "race/auto_pilot.h"
#include "sim/rider_slot.h"

// The motion axes of a bike: side = (back.z, 0, -back.x), up = (0, 1, 0)
// and back = -velocity / speed, (0, 0, 1) when it stands still.
struct robot_axes {
    double side[3];
    double up[3];
    double back[3];
};
void get_robot_axes(const rider_slot* slot, robot_axes* axes, float* speed);

// Signed radius (ft, lateral: positive to the side axis) of the circle that
// leaves the bike along its heading and passes through an aim point pushed
// out past the target, seen from the present turning circle of radius
// current. lateral and forward are the target's offsets from the bike.
float compute_turn_radius(float lateral, float forward, float current);
float get_robot_turn_radius(const rider_slot* slot, const float target[3], float current, const robot_axes* axes);

// The corners of a rectangle: centre + side * u + back * w for (u, w) =
// (a, b), (a, d), (c, d), (c, b).
void rect_corners(double out[4][3], const double centre[3], const robot_axes* axes, double a, double b, double c,
                  double d);
int  do_rects_meet(const double p[4][3], const double q[4][3]);   // x, z only; touching counts
// The nearest other rider ahead whose space (2 ft each side, 4 ft behind to
// 4 + speed ft ahead) meets the robot's; none when there is none.
rider_slot* find_blocking_rider(const rider_slot* slot, const robot_axes* axes, float speed);
// The world tic gathers every rider's frame position and velocity after the
// world step, refreshes a rider's entry once its own tic has moved or
// placed it, and releases the table after the last rider: in between, the
// look for riders in the way reads the far riders from the table. Outside
// that it reads the bodies themselves.
// While gathered, the look passes over the riders a sweep along x finds
// far from the robot, and looks at the rest in slot order: the same rider
// as a look over every rider.
void gather_rider_frames(void);
void refresh_rider_frame(int n);
void release_rider_frames(void);
// The blocking rider rider n's robot chose in this tic's gathering: its
// slot, -1 for none, -2 when it did not look.
int get_chosen_blocker(int n);
// 1: the look tests every rider instead of the ones its sweep finds near;
// the two give the same riders, and tests hold the sweep to it.
extern int test_every_blocking_rider;

// The target speed behind a rider ahead: v the robot's speed, target its
// own target, ahead_speed the other's speed across the robot's circle,
// distance between them, race_seconds since the gate drop. Sets *no_credit
// when the robot had to give way (its lines of these sections earn nothing).
float slow_for_rider_ahead(float v, float target, float ahead_speed, float distance, float race_seconds,
                           int* no_credit);

// Throttle, clutch and brakes for a speed against a target.
struct robot_speed_inputs {
    float throttle, clutch, front_brake, rear_brake;
};
struct robot_speed_state {
    float speed, target;
    int   rear_in_air;
    float front_height, rear_height;   // wheel centres, ft
    float pitch_rate;                  // frame's angular velocity about its own x axis
    int   crashed;
    int   gear;                        // 0 = first
    float engine_rpm, shift_down_rpm;
};
robot_speed_inputs choose_robot_speed_inputs(const robot_speed_state* state);
void control_robot_speed(rider_slot* slot, float speed, float target);

// The roll rate asked for: gain * (lean - present lean), within the rate
// limit, which doubles when the command would bring the bike upright.
float compute_lean_command(float lean, float present_lean, float gain, float rate_limit);
// Steer from the roll-rate command and the frame's roll rate: a push only
// outside a 0.125 rad/s band, faded to the bars' own servo as the front tyre
// slides towards 4 ft/s, and the servo alone with the front wheel in the air.
float compute_robot_steer(float command, float roll_rate, float servo, int front_in_air, float front_slip);
// The throttle after smoothing: it may rise by 1/32 per tic at most while
// the speed was limited in the last 0.125 s, and fall by 1/32 at most after.
float smooth_robot_throttle(float wanted, float previous, float seconds_since_limit);

// Start gate. now, drop (the gate drop) and procedure (the end of the start
// procedure) are seconds since the race reset; *reaction is the robot's
// start_reaction, changed as the phases pass; draw gives u in [0, 1).
enum robot_start_phase { START_IDLE, START_REV, START_LAUNCH, START_HAND_OVER };
robot_start_phase step_robot_start(float now, float drop, float procedure, float* reaction, float reaction_min,
                                   float reaction_max, float (*draw)(void));

// Recovery: the target at (x, z) in the frame's own axes (ahead is -z).
struct robot_recovery_inputs {
    float target_speed;
    float sit_dab;
    float steer;
    int   off_line;   // the target is more than about 14 degrees off ahead
};
robot_recovery_inputs choose_recovery_inputs(float speed, float present_lean, float roll_rate, float x, float z);
// 1 while the rider is off the bike, or the bike is slower than 5 ft/s and
// leans more than pi/8: falling over or lying on its side.
int is_robot_down(const rider_slot* slot);
// The tic an advance along the path counts as the robot's last: the present
// one; or, while the unstick drags the robot (it has not advanced for 19 s)
// and the bike is not yet back on its path (within 4 ft of it, facing along
// it within 30 degrees), another rider's frame lies within 5 ft of its own
// or the bike still touches a track object or another bike, the tic that
// keeps the drag going, the re-targeting no nearer than after any advance.
// Of two robots dragged against each other only the one of the lower slot
// is held so; the other's advance counts.
int get_robot_advance_tic(const rider_slot* slot);
