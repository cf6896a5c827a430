// The bike model table: every bike the game knows, compiled into the program.
// A rider slot names its row by index; building the bodies, the physics of
// every tic, the setup screens and the packed state all read the row, never
// a copy, so the table is constant for the whole run.
//
// Units: feet, slugs, pounds-force, seconds, radians; torques in lbf*ft.
// Every position is in the start pose, where each body has the identity
// rotation, +y is up and the bike faces -z (+x is its right side).
#pragma once

static const int BIKE_MODEL_COUNT    = 80;
static const int BIKE_NAME_SIZE      = 16;   // name and class texts, NUL-padded
static const int BIKE_FILE_NAME_SIZE = 64;
static const int BIKE_GEAR_COUNT     = 6;
static const int TORQUE_POINTS       = 50;   // engine torque at 0, 500, ..., 24500 rpm
static const float TORQUE_RPM_STEP   = 500.0f;
static const int POSE_POINT_FLOATS   = 58;

// The part files of a row, in the order of its file_names.
enum bike_file {
    FRAME_MODEL_FILE, FRAME_SHAPE_FILE, BIKE_SKIN_FILE,
    FORK_UPPER_MODEL_FILE, FORK_UPPER_SHAPE_FILE, FORK_LOWER_MODEL_FILE, FORK_LOWER_SHAPE_FILE,
    SWINGARM_MODEL_FILE, SWINGARM_SHAPE_FILE,
    FRONT_WHEEL_MODEL_FILE, FRONT_WHEEL_SHAPE_FILE, REAR_WHEEL_MODEL_FILE, REAR_WHEEL_SHAPE_FILE,
    WHEEL_SKIN_FILE, HEAD_MODEL_FILE, HELMET_SKIN_FILE, BODY_MODEL_FILE, FIRST_PERSON_BODY_MODEL_FILE,
    RIDER_SHAPE_FILE, RIDER_SKIN_FILE, SIDE_PLATES_MODEL_FILE, FRONT_PLATE_MODEL_FILE, RIDER_PLATE_MODEL_FILE,
    BIKE_FILE_COUNT
};

// Where each group of the rider's pose points begins in pose_points; every
// point is three floats, the four limb lengths one float each.
enum pose_point_index {
    POSE_HEAD           = 0,    // rider body frame
    POSE_LEFT_SHOULDER  = 3,    // rider body frame
    POSE_RIGHT_SHOULDER = 6,
    POSE_LEFT_HIP       = 9,    // rider body frame
    POSE_RIGHT_HIP      = 12,
    POSE_LEFT_GRIP      = 15,   // fork upper frame
    POSE_RIGHT_GRIP     = 18,
    POSE_LEFT_PEG       = 21,   // frame body frame
    POSE_RIGHT_PEG      = 24,
    POSE_UPPER_ARM      = 27,   // ft
    POSE_FOREARM        = 28,
    POSE_THIGH          = 29,
    POSE_SHIN           = 30,
    POSE_FOOT_POINTS    = 31    // nine more points for the kinematics
};

struct bike_model {
    char  name[BIKE_NAME_SIZE];    // the key of find_bike_model
    char  class_name[BIKE_NAME_SIZE];   // "50", "125", "250", "250f" or "450f"
    float front_wheel_pos[3];      // ft, front wheel centre
    float front_radius;            // ft, the tyre torus' centre circle
    float front_tube_radius;       // ft, the torus' tube
    float front_rim_mass;          // slugs
    float front_hub_radius;        // ft
    float front_hub_mass;          // slugs
    float rear_wheel_pos[3];       // the same for the rear wheel
    float rear_radius;
    float rear_tube_radius;
    float rear_rim_mass;
    float rear_hub_radius;
    float rear_hub_mass;
    float frame_pos[3];            // ft, frame body
    float frame_mass;              // slugs, without the rider
    float frame_size[3];           // ft, sides of the frame's mass box; x is also the swingarm arms' spacing
    float fork_upper_pos[3];       // ft; also the steering head anchor
    float swingarm_pos[3];         // ft
    float swingarm_pivot[3];       // ft, the swingarm hinge anchor
    float fork_lower_pos[3];       // ft; the steering axis runs from here to fork_upper_pos
    float fork_leg_spacing;        // ft
    float fork_length;             // ft, one leg
    float fork_mass;               // slugs, of each fork body
    float fork_spring_min, fork_spring_max;         // lbf/ft
    float fork_preload_min, fork_preload_max;       // ft
    float fork_oil_level_min, fork_oil_level_max;   // ft of air gap; the first is setting 0
    float fork_hs_compression_base;   // lbf per ft/s
    float fork_ls_compression_base;   // lbf
    float fork_hs_rebound_base;       // lbf per ft/s
    float fork_ls_rebound_base;       // lbf
    float fork_travel;             // ft of slider travel
    float swingarm_arm_mass;       // slugs, each of the two arms
    float shock_spring_min, shock_spring_max;       // lbf/ft
    float shock_preload_min, shock_preload_max;     // ft
    float shock_hs_compression_base;
    float shock_ls_compression_base;
    float shock_hs_rebound_base;
    float shock_ls_rebound_base;
    float linkage_mid_travel;      // ft of shock travel at linkage_split
    float linkage_full_travel;     // ft of shock travel at full swingarm travel
    float swingarm_travel;         // radians of swingarm hinge travel
    float linkage_split;           // travel fraction where the linkage curve's two pieces meet
    float linkage_slope_start, linkage_slope_mid, linkage_slope_end;   // ft per unit travel fraction
    float primary_ratio;
    float front_sprocket, rear_sprocket;            // stock teeth
    float gear_ratios[BIKE_GEAR_COUNT];             // gears 1..6; <= 0 marks a gear the bike lacks
    float engine_inertia;          // slug*ft^2
    float clutch_stiffness;
    float clutch_slip_gain;
    float closed_throttle_torque[TORQUE_POINTS];    // lbf*ft
    float full_throttle_torque[TORQUE_POINTS];      // lbf*ft
    float shift_down_rpm, shift_up_rpm;             // automatic shifting points
    float rev_limit_rpm;           // only reported
    float rider_slide_axis[3];     // direction of the rider's offset in the old 26-byte state
    float rider_seat[3];           // ft, rider body in the start pose: the seat point
    float rider_slide_min, rider_slide_max;         // ft along rider_slide_axis
    float rider_mass;              // slugs
    char  file_names[BIKE_FILE_COUNT][BIKE_FILE_NAME_SIZE];   // data names, by bike_file
    float pose_points[POSE_POINT_FLOATS];           // by pose_point_index
};

extern const bike_model (&bike_models)[BIKE_MODEL_COUNT];

const bike_model* find_bike_model(const char* name);   // exact, case-sensitive; none when no row matches
int  get_bike_model_index(const bike_model* model);   // row number, or -1 for none or a foreign record
void get_seat_offset(const bike_model* model, float out[3]);   // rider_seat - frame_pos, frame body frame
int  fit_bike_gear(const bike_model* model, int gear);   // clamped 0..5, then down to a gear the bike has
