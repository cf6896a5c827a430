// Rider slots: every rider in a race, with his bike, lives in one of 160
// static records, and a slot number is how the rest of the game names him.
// The record is what the per-tic physics, the contacts, the crash code, the
// kinematics, the packed state and race control all read and write, so it
// holds the bike's bodies and joints, the control inputs, the setup, the
// stability settings and the bookkeeping of every tic side by side.
//
// Units: feet, slugs, pounds-force, seconds, radians; torques in lbf*ft;
// engine speed in rad/s. A lean or roll is positive to the bike's left.
#pragma once

#include <ode/ode.h>

#include "core/memory.h"
#include "gfx/model.h"
#include "sim/bike_model.h"
#include "sim/tyre_ruts.h"
#include "sim/wheel_contact.h"
#include "track/collision_shape.h"
#include "track/race_clock.h"

static const int RIDER_SLOT_COUNT = 160;
static const int NO_SLOT = RIDER_SLOT_COUNT;   // "no rider" wherever a slot number is kept
static_assert(RIDER_SLOT_COUNT == MAX_RIDER_SLOTS, "race control and the slots count riders alike");

static const int RIDER_BODY_COUNT = 7;
static const int RIDER_JOINT_COUNT = 6;
static const int ROBOT_STATE_WORDS = 8;
static const int RECENT_SECTION_LINES = 4;
static const int RIDER_VELOCITY_RING = 4;
static const int NUMBER_TEXT_SIZE = 8;       // 7 characters and the NUL
static const int LAST_ROBOT_STATE_RESET = -1000000;   // the reset's value for the last robot word
static const int ROBOT_PERSONALITY_WORD = 4;          // 1..4 for robots, 0 otherwise

// The slot's bodies, in the order of bodies[].
enum rider_body_index {
    FRAME_BODY, FRONT_WHEEL_BODY, REAR_WHEEL_BODY, FORK_UPPER_BODY, FORK_LOWER_BODY, SWINGARM_BODY, RIDER_BODY
};

// The slot's joints, in the order of joints[] and joint_feedback[].
enum rider_joint_index {
    FRONT_AXLE_JOINT, REAR_AXLE_JOINT, STEERING_JOINT, FORK_SLIDER_JOINT, SWINGARM_JOINT, RIDER_JOINT
};

// How a slot is driven (rider_slot_kinds).
enum rider_slot_kind {
    LOCAL_RIDER = 0,     // simulated under local control: the player or a human on this machine
    HISTORY_RIDER = 1,   // a remote or recorded rider, shown from the state history
    ROBOT_RIDER = 2      // simulated, driven by the robot code
};

// Bits of rider_options.
static const unsigned char STEER_IN_AIR_OPTION = 0x01;
static const unsigned char STOP_WHEELIES_OPTION_MASK = 0x06;   // the mode 0..3 in bits 1-2
static const int STOP_WHEELIES_OPTION_SHIFT = 1;
static const unsigned char FRONT_ANTILOCK_OPTION = 0x08;
static const unsigned char REAR_ANTILOCK_OPTION = 0x10;
static const unsigned char AUTO_SHIFT_OPTION = 0x20;
static const unsigned char DAB_WHEN_STOPPED_OPTION = 0x40;
static const unsigned char REALIGN_AFTER_FALL_OPTION = 0x80;

// Bits of the stop-wheelies mode.
static const int STOP_WHEELIES_TORQUE = 1;   // no positive engine torque while the front wheel is up
static const int STOP_WHEELIES_BRAKE = 2;    // front brake released while the rear wheel is up

// One sample of a rider's path, kept by the line learning and the robots.
struct path_point {
    float x, y, z;   // ft
    float speed;     // ft/s, signed
    float lean;      // rad
};

struct rider_slot {
    int model_index;                            // row of bike_models
    dBodyID bodies[RIDER_BODY_COUNT];           // by rider_body_index
    union {
        dJointID joints[RIDER_JOINT_COUNT];     // by rider_joint_index
        struct {
            dJointID front_axle_joint;          // hinge, fork lower to front wheel
            dJointID rear_axle_joint;           // hinge, swingarm to rear wheel
            dJointID steering_joint;            // hinge, fork upper to frame
            dJointID fork_slider_joint;         // slider, fork upper to fork lower
            dJointID swingarm_joint;            // hinge, swingarm to frame
            dJointID rider_joint;               // hinge-2, rider body to frame
        };
    };
    dJointFeedback joint_feedback[RIDER_JOINT_COUNT];   // forces of the last world step, by joint
    wheel_contact front_contact, rear_contact;

    // Control inputs.
    float throttle;       // 0..1
    float clutch;         // 0..1, engagement: 1 fully engaged, 0 pulled in
    float front_brake;    // 0..1
    float rear_brake;     // 0..1
    float steer;          // -1..1, positive steers and leans to the right (+x)
    float sit_dab;        // 0..1
    float foot_down;      // 0..1, how far the foot is off the peg toward the ground
    float back_up;        // 0..1
    float lean;           // -1..1, positive = backward
    int   gear;           // 0 = first gear
    int   last_shift_request;   // -1, 0 or +1, as last seen by shift_rider_gear

    // Drivetrain.
    float driveline_angle;   // rad, engine side of the driveline at the rear axle, -pi..pi
    float engine_speed;      // rad/s
    float final_ratio;       // rear sprocket teeth / countershaft sprocket teeth

    // Suspension setup.
    float fork_hs_compression;   // lbf per ft/s
    float fork_ls_compression;   // lbf
    float fork_hs_rebound;       // lbf per ft/s
    float fork_ls_rebound;       // lbf
    float fork_spring_rate;      // lbf/ft
    float fork_preload;          // ft
    float fork_oil_level;        // ft of air gap
    float shock_hs_compression;  // lbf per ft/s of shock speed
    float shock_ls_compression;  // lbf
    float shock_hs_rebound;
    float shock_ls_rebound;
    float shock_spring_rate;     // lbf/ft
    float shock_preload;         // ft
    float rider_vertical_spring;    // 0..1, how firmly the rider is held to the seat
    float rider_vertical_damping;   // 0..1
    float rider_forward_spring;     // 0..1
    float rider_forward_damping;    // 0..1

    // Race control and the robots.
    int    gates_passed;
    vector gate_tics;                  // int per gate: tic it was passed, -1 = not passed
    vector path_buffers[2];            // path_point: the sampled path of the line learning
    int    learning_word;              // the line learning's own
    vector robot_path;                 // path_point: the robot's current path
    int    robot_state[ROBOT_STATE_WORDS];   // the robot driver's own; see ROBOT_PERSONALITY_WORD
    int    recent_section_lines[RECENT_SECTION_LINES];   // by section mod 4; 0 = none
    float  total_mass;                 // slugs, the seven bodies together

    // Stability settings.
    float roll_damping;           // 0..100
    float leveling;               // 0..100
    float roll_limit_factor;      // 0..64
    float roll_limit_angle;       // rad, 0..pi
    float steering_damping;       // 0..100
    float steering_strength;      // 0..100
    float max_steering_force;     // 0..1000
    float direct_steering;        // 0..1
    float slow_damping_speed;     // ft/s, 0..100
    float slow_damping_factor;    // 1..10
    float landing_damping_falloff;   // s, 0..0.5
    float landing_damping_factor;    // 1..3
    float auto_clutch_rpm;        // rpm at and below which the automatic clutch is open; closed 2000 rpm above
    float front_brake_torque;     // lbf*ft at full input, 0..500
    float rear_brake_torque;      // lbf*ft at full input, 0..500
    float max_dab_speed;          // ft/s, 7..100
    float full_lock_speed;        // ft/s, 1..100
    float restricted_lock_speed;  // ft/s, 1..100
    float restricted_lock_angle;  // rad, 0..pi/4

    // Part models and skins; none or 0 where absent. Shapes are the slot's
    // own copies, textures GL names of the texture cache.
    model*           frame_model;
    collision_shape* frame_shape;
    unsigned int     bike_texture, bike_normal_map, bike_specular_map;
    model*           fork_upper_model;
    collision_shape* fork_upper_shape;
    model*           fork_lower_model;
    collision_shape* fork_lower_shape;
    model*           swingarm_model;
    collision_shape* swingarm_shape;
    model*           front_wheel_model;
    collision_shape* front_wheel_shape;
    model*           rear_wheel_model;
    collision_shape* rear_wheel_shape;
    unsigned int     wheel_texture, wheel_normal_map, wheel_specular_map;
    model*           head_model;
    model*           body_model;
    model*           first_person_body_model;
    collision_shape* rider_shape;
    unsigned int     helmet_texture, helmet_normal_map, helmet_specular_map;
    unsigned int     rider_texture, rider_normal_map, rider_specular_map;
    model*           side_plates_model;
    model*           front_plate_model;
    model*           rider_plate_model;
    unsigned int     number_texture;            // the slot's own plate texture, 0 when none
    char             number_text[NUMBER_TEXT_SIZE];

    // Bookkeeping of every tic.
    int   slot_index;            // this slot's own number
    int   last_collision_tic;    // tic of the last bike-against-bike contact; -1 after a reset
    int   down_flag;             // 1 once the bike is down (too slow after the start, or a part on the ground)
    float landing_damping;       // roll-damping multiplier after a landing; 1 when settled
    int   takeoff_tic;           // airborne bookkeeping
    int   landing_tic;
    int   crash_timer;           // tics; 0 while riding, tics left of the crash while crashed
    int   crash_count;           // crashes since the reset
    float left_foot[3];          // ft, world position of the free left foot
    float left_foot_velocity[3]; // ft/s
    float right_foot[3];
    float right_foot_velocity[3];
    float rider_velocity_ring[RIDER_VELOCITY_RING][3];   // ft/s, rider body at the end of each tic, by tic mod 4
    int   finished;              // 1 once the rider has finished the race
    float collision_timer;       // tics, signed, since a bike-against-bike contact; moves toward 0
    float steering_saturation;   // 0..1, how far the balance steering is at its limit
    float presence;              // 0..1: above 0.25 simulated, at or below posed from states
    rut_recorder front_rut, rear_rut;
    int   arcade_physics;        // non-zero: the arcade rules
    int   contact_tic;           // tic of the last visual contact refresh; -1 after a reset
    unsigned char rider_options; // STEER_IN_AIR_OPTION and its siblings
    unsigned char physics_contacts : 1;   // 1: set up to be simulated; the physics keeps the contacts
    // 1: track objects and other bikes let the bike through. The robot driver
    // sets it every tic (1 only while its unstick drags the bike); the
    // collisions of the next tic read it.
    unsigned char passes_through : 1;
    unsigned char unused_flag_bits : 6;   // always 0
};

// The slot table. A slot number outside 0..159 names no record.
extern rider_slot* rider_slots[RIDER_SLOT_COUNT];   // none: a free slot
extern int         rider_slot_kinds[RIDER_SLOT_COUNT];   // rider_slot_kind

rider_slot* get_rider_slot(int number);          // the occupied slot, or none (free or out of range)
rider_slot* get_rider_slot_record(int number);   // the static record behind a number, or none out of range
const bike_model* get_slot_bike_model(const rider_slot* slot);   // the slot's row; row 0 for a bad index

// The setup a fresh slot starts from, written before its first reset; the
// player's own settings come afterwards through the setters.
void apply_default_setup(rider_slot* slot);
