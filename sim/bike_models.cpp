// The built-in bike model table. Every row shares the geometry, the pose
// points and the pattern of its file names; masses, springs, damping,
// gearing, the engine and the rider's mass come from the row's class, and
// each row adds its own frame mass change and engine strength on top, so
// that the bikes of one class feel alike but not the same.
#include "sim/bike_model.h"

#include <string.h>

namespace {

// Engine braking with the throttle closed, two-strokes.
constexpr float TWO_STROKE_CLOSED[TORQUE_POINTS] = {
    2, 2, 1, 0, -1, -1.2f, -1.4f, -1.6f, -1.8f, -2,
    -2.25f, -2.5f, -2.75f, -3, -3.33f, -3.67f, -4, -5, -6, -7,
    -8, -9, -10, -10, -11, -11, -12, -12, -13, -13,
    -14, -14, -15, -15, -16, -16, -17, -17, -18, -18,
    -19, -19, -20, -20, -21, -21, -22, -22, -23, -23};

// Four-strokes brake harder on a closed throttle.
constexpr float FOUR_STROKE_CLOSED[TORQUE_POINTS] = {
    2, 1, 0, -1, -2, -2.5f, -3, -3.5f, -4, -4.5f,
    -5, -5.5f, -6, -6.5f, -7, -7.5f, -8, -9, -10, -11,
    -12, -13, -14, -14.5f, -15, -15.5f, -16, -16.5f, -17, -17.5f,
    -18, -18.5f, -19, -19.5f, -20, -20.5f, -21, -21.5f, -22, -22.5f,
    -23, -23.5f, -24, -24.5f, -25, -25.5f, -26, -26.5f, -27, -27.5f};

// The pull climbs to 15.9664 at index 20, is nil at 26 and 27, and turns into braking from 28 on,
// so the engine holds itself back past its power band even at full throttle. make_row multiplies
// the whole table by the row's torque_scale, the braking tail included.
constexpr float CR125_FULL[TORQUE_POINTS] = {
    5, 5, 5, 5, 5, 5.7f, 6.4f, 7.2f, 7.9f, 8.6f,
    9.4538f, 10.2177f, 10.3292f, 10.6658f, 11.4046f, 12.465f, 13.2616f, 14.1498f, 14.7643f, 15.8116f,
    15.9664f, 15.9064f, 15.7563f, 15.117f, 12.7364f, 2.10085f, 0, 0, -1, -1,
    -2, -2, -3, -3, -4, -4, -5, -5, -6, -6,
    -7, -7, -8, -8, -9, -9, -10, -10, -11, -11};

// Peaks at 28 at index 16 and is down to zero at 23, three entries before the 125 table. A row
// scale of 0.96 makes that peak 26.88 and also eases the last entry from -13 to -12.48.
constexpr float TWO_FIFTY_FULL[TORQUE_POINTS] = {
    7, 7, 7, 7.5f, 8.2f, 9.1f, 10.2f, 11.5f, 13, 14.6f,
    16.3f, 18.1f, 20, 22, 24.1f, 26.2f, 28, 27.6f, 26.1f, 23.5f,
    19.4f, 13.5f, 6.2f, 0, -1, -1, -2, -2, -3, -3,
    -4, -4, -5, -5, -6, -6, -7, -7, -8, -8,
    -9, -9, -10, -10, -11, -11, -12, -12, -13, -13};

// Pulls further up the table than the other full-throttle curves, with zero only at index 29. The
// top is broad: 18.2 or more from index 17 to 25, around a peak of 20.6 at 22.
constexpr float TWO_FIFTY_F_FULL[TORQUE_POINTS] = {
    6, 6.5f, 7, 7.6f, 8.2f, 8.9f, 9.6f, 10.4f, 11.2f, 12,
    12.8f, 13.6f, 14.4f, 15.2f, 16, 16.8f, 17.5f, 18.2f, 18.8f, 19.4f,
    19.9f, 20.3f, 20.6f, 20.4f, 19.8f, 18.6f, 16.9f, 14.2f, 5.1f, 0,
    -1, -1.5f, -2, -2.5f, -3, -3.5f, -4, -4.5f, -5, -5.5f,
    -6, -6.5f, -7, -7.5f, -8, -8.5f, -9, -9.5f, -10, -10.5f};

// The strongest curve, with 14 already at index 0 and 35.3992 at index 15. The 350 row that
// borrows it at a scale of 0.86 peaks at about 30.44.
constexpr float FOUR_FIFTY_F_FULL[TORQUE_POINTS] = {
    14, 15, 16.2f, 17.5f, 19, 20.6f, 22.3f, 24.1f, 25.9f, 27.7f,
    29.4f, 31, 32.4f, 33.6f, 34.6f, 35.3992f, 35.1f, 34.2f, 32.6f, 30.2f,
    26.8f, 22, 15.4f, 7.6f, 0, -1.5f, -2, -2.5f, -3, -3.5f,
    -4, -4.5f, -5, -5.5f, -6, -6.5f, -7, -7.5f, -8, -8.5f,
    -9, -9.5f, -10, -10.5f, -11, -11.5f, -12, -12.5f, -13, -13.5f};

// The peak of 4.2 at index 21 is about a quarter of the 125's. CLASS_50 therefore scales the
// shared two-stroke braking by 0.3: its last entry becomes -6.9, a little below the -6 here, where
// the unscaled -23 would swamp so small an engine.
constexpr float FIFTY_FULL[TORQUE_POINTS] = {
    1.2f, 1.2f, 1.2f, 1.3f, 1.4f, 1.5f, 1.7f, 1.9f, 2.1f, 2.3f,
    2.5f, 2.7f, 2.9f, 3.1f, 3.3f, 3.5f, 3.7f, 3.85f, 4, 4.1f,
    4.15f, 4.2f, 4.1f, 3.8f, 3, 1.6f, 0, -0.5f, -0.5f, -1,
    -1, -1.5f, -1.5f, -2, -2, -2.5f, -2.5f, -3, -3, -3.5f,
    -3.5f, -4, -4, -4.5f, -4.5f, -5, -5, -5.5f, -5.5f, -6};

// One flat array read by offset: nine points of three floats, four limb lengths, then nine more
// points, 58 floats in all. The physics indexes it with constants such as POSE_LEFT_GRIP and
// POSE_UPPER_ARM, so the order here must match those offsets. Shoulders and hips are points of the
// rider body and grips are points of the upper fork body, and each left point mirrors its right
// one in x.
constexpr float POSE_POINTS[POSE_POINT_FLOATS] = {
    0, 0.808383f, -0.943369f,            // head
    -0.556f, 0.580375f, -0.654514f,      // left shoulder
    0.556f, 0.580375f, -0.654514f,       // right shoulder
    -0.269f, -0.570887f, 0.670607f,      // left hip
    0.269f, -0.570887f, 0.670607f,       // right hip
    -1.097f, 1.145f, 0.753f,             // left grip
    1.097f, 1.145f, 0.753f,              // right grip
    -0.6f, -0.557f, 0.584f,              // left foot peg
    0.6f, -0.557f, 0.584f,               // right foot peg
    0.9f, 1.15f, 1.328f, 1.701f,         // upper arm, forearm, thigh, shin
    -1.456f, 0.875f, 0.01f, 1.456f, 0.875f, 0.01f,
    -0.556f, 0.875f, 0.01f, 0.556f, 0.875f, 0.01f,
    -0.269f, -2.208f, 0.01f, 0.269f, -2.208f, 0.01f,
    -0.269f, -0.88f, 0.01f, 0.269f, -0.88f, 0.01f,
    0, -0.88f, 0.01f};

// What the bikes of one class share beyond the common geometry.
struct class_values {
    // The CLASS_ constants fill this struct by position. Swapping two float fields here without
    // swapping the values there still compiles and gives every bike of the class wrong numbers.
    float frame_mass, fork_mass;
    float fork_spring_min, fork_spring_max;
    float fork_bases[4];            // hs compression, ls compression, hs rebound, ls rebound
    float swingarm_arm_mass;
    float shock_spring_min, shock_spring_max;
    // Same order as fork_bases; make_row picks the four out by index.
    float shock_bases[4];
    float primary_ratio, front_sprocket, rear_sprocket;
    // A ratio of zero or less marks a gear the box does not have. fit_bike_gear steps down over
    // such entries, so they belong at the end, after the real gears.
    float gear_ratios[BIKE_GEAR_COUNT];
    float engine_inertia, clutch_stiffness, clutch_slip_gain;
    float shift_down_rpm, shift_up_rpm, rev_limit_rpm;
    float rider_mass;
    // Points at a table shared between classes, not owned; it must hold TORQUE_POINTS entries,
    // since make_row reads that many.
    const float* closed_torque;
    // Multiplies closed_torque, so classes can share one braking curve at different strengths. It
    // is set per class, while the full-throttle scale is set per row.
    float closed_torque_scale;
    const float* full_torque;
};

// A five-speed box: the sixth ratio is -1. Primary times first gear times rear over front sprocket
// comes to 3.15 * 2.35714 * 52 / 13, about 29.7.
constexpr class_values CLASS_125 = {
    3.65375f, 0.739688f, 322.545f, 860.12f, {60, 60, 30, 30},
    0.541875f, 1814.32f, 4502.19f, {800, 200, 600, 150},
    3.15f, 13, 52, {2.35714f, 1.86667f, 1.57895f, 1.29412f, 1.13333f, -1},
    0.00488281f, 7500, 0.75f, 9400, 12000, 12750, 4.6875f,
    TWO_STROKE_CLOSED, 1, CR125_FULL};

// Shares the two-stroke braking curve but makes it 1.2 times as strong, so its last entry goes
// from -23 to -27.6. The rider mass of 5.0 also makes the seat springs in bike_physics.cpp about
// 1.067 times as stiff, through MASS_FACTOR.
constexpr class_values CLASS_250 = {
    3.95f, 0.739688f, 349.42f, 886.99f, {60, 60, 30, 30},
    0.541875f, 2150.3f, 4838.2f, {800, 200, 620, 150},
    2.8f, 13, 50, {2.0f, 1.6f, 1.33f, 1.14f, 1.0f, -1},
    0.0070f, 7500, 0.75f, 7000, 9500, 10500, 5.0f,
    TWO_STROKE_CLOSED, 1.2f, TWO_FIFTY_FULL};

// The class with the most rows, so a change here reaches many bikes at once. Two of the 350 rows
// use it as well, with a torque scale of 1.12 that lifts the peak from 20.6 to about 23.07.
constexpr class_values CLASS_250F = {
    4.24f, 0.703125f, 335.984f, 873.56f, {60, 60, 30, 30},
    0.504375f, 2217.5f, 4905.37f, {800, 200, 600, 150},
    3.47368f, 13, 49, {2.23077f, 1.8f, 1.47059f, 1.22727f, 1.04348f, -1},
    0.00488281f, 7500, 0.75f, 8000, 12500, 13250, 4.6875f,
    FOUR_STROKE_CLOSED, 1, TWO_FIFTY_F_FULL};

// The braking scale of 1.3 takes the four-stroke curve's last entry from -27.5 to -35.75. The
// high-speed rebound bases, 32 for the fork and 650 for the shock, are the highest of the five
// classes.
constexpr class_values CLASS_450F = {
    4.735f, 0.703125f, 376.303f, 913.878f, {60, 60, 32, 30},
    0.5025f, 2486.29f, 5174.16f, {800, 200, 650, 150},
    2.32143f, 13, 49, {2.13333f, 1.70588f, 1.42105f, 1.21053f, 1.04348f, -1},
    0.0088501f, 7500, 0.75f, 6000, 10500, 12000, 5.46875f,
    FOUR_STROKE_CLOSED, 1.3f, FOUR_FIFTY_F_FULL};

// The one class with a real sixth gear, 0.956522, so fit_bike_gear lets index 5 stand. First gear
// multiplies out to 3.71429 * 3.09091 * 55 / 12, about 52.6, against 29.7 for the 125, which makes
// up for part of the small engine's lack of torque.
constexpr class_values CLASS_50 = {
    3.34125f, 0.739688f, 309.106f, 846.681f, {60, 60, 30, 30},
    0.541875f, 1814.32f, 4502.19f, {800, 200, 600, 150},
    3.71429f, 12, 55, {3.09091f, 2, 1.5f, 1.2f, 1.04545f, 0.956522f},
    0.00119358f, 1200, 1, 9400, 12000, 12750, 4.6875f,
    TWO_STROKE_CLOSED, 0.3f, FIFTY_FULL};

// The short form of a model, which make_row expands into a full bike_model. What is not here or in
// the class is the same for all bikes.
struct row_values {
    // The key find_bike_model looks for, whole and case-sensitive. It has to be unique, because a
    // second row with the same name would never be found.
    const char*         name;
    const char*         class_name;
    const char*         part_base;      // stands for "cr125" in "@cr125_frame.tq" and its siblings
    const char*         skin_base;      // none: the part base
    // Must not be null: make_row reads through it without a test, and as that happens while
    // compiling, a null here stops the build.
    const class_values* values;
    // May be negative: the 125sx has 3.65375 - 0.06 = 3.59375.
    float               frame_mass_change;   // slugs added to the class's frame mass
    float               torque_scale;        // applied to the class's full-throttle table
};

// A row's place is its model index, the number get_bike_model_index returns, so inserting or
// reordering rows renumbers the bikes after them. The row count has to equal BIKE_MODEL_COUNT: one
// too many is a compile error, and one too few leaves a row with null pointers, which make_row
// cannot evaluate. The class is chosen by the pointer alone; the 350sxf(2011) takes the 450f
// values at 0.86 and its later rows the 250f values at 1.12.
constexpr row_values ROWS[BIKE_MODEL_COUNT] = {
    {"cr125", "125", "cr125", nullptr, &CLASS_125, 0.00f, 1.000f},   // 0
    {"crf250(2007)", "250f", "crf250", nullptr, &CLASS_250F, 0.00f, 0.960f},   // 1
    {"crf250(2008)", "250f", "crf250", nullptr, &CLASS_250F, 0.00f, 0.970f},   // 2
    {"crf250(2009)", "250f", "crf250", nullptr, &CLASS_250F, 0.00f, 0.975f},   // 3
    {"crf250(2013)", "250f", "crf250v2010", nullptr, &CLASS_250F, 0.00f, 0.980f},   // 4
    {"crf250(2016)", "250f", "crf250v2014", nullptr, &CLASS_250F, 0.00f, 0.990f},   // 5
    {"crf250(2017)", "250f", "crf250v2014", nullptr, &CLASS_250F, 0.00f, 0.995f},   // 6
    {"crf250(2018)", "250f", "crf250v2018", nullptr, &CLASS_250F, 0.00f, 1.000f},   // 7
    {"cr250(2007)", "250", "cr250", nullptr, &CLASS_250, 0.00f, 0.960f},   // 8
    {"crf450(2011)", "450f", "crf450", nullptr, &CLASS_450F, 0.00f, 0.970f},   // 9
    {"crf450(2013)", "450f", "crf450v2013", nullptr, &CLASS_450F, 0.00f, 0.980f},   // 10
    {"crf450(2016)", "450f", "crf450v2013", nullptr, &CLASS_450F, 0.00f, 0.990f},   // 11
    {"crf450(2017)", "450f", "crf450v2017", nullptr, &CLASS_450F, 0.00f, 0.995f},   // 12
    {"crf450(2018)", "450f", "crf450v2017", nullptr, &CLASS_450F, 0.00f, 1.000f},   // 13
    {"kx125", "125", "kx125", nullptr, &CLASS_125, 0.03f, 1.000f},   // 14
    {"kx250f(2007)", "250f", "kx250f", nullptr, &CLASS_250F, 0.03f, 0.960f},   // 15
    {"kx250f(2008)", "250f", "kx250f", nullptr, &CLASS_250F, 0.03f, 0.970f},   // 16
    {"kx250f(2009)", "250f", "kx250f", nullptr, &CLASS_250F, 0.03f, 0.975f},   // 17
    {"kx250f(2013)", "250f", "kx250fv2013", nullptr, &CLASS_250F, 0.03f, 0.980f},   // 18
    {"kx250f(2016)", "250f", "kx250fv2013", nullptr, &CLASS_250F, 0.03f, 0.990f},   // 19
    {"kx250f(2017)", "250f", "kx250fv2017", nullptr, &CLASS_250F, 0.03f, 0.995f},   // 20
    {"kx250f(2018)", "250f", "kx250fv2017", nullptr, &CLASS_250F, 0.03f, 1.000f},   // 21
    {"kx250(2006)", "250", "kx250", nullptr, &CLASS_250, 0.03f, 0.955f},   // 22
    {"kx450f(2011)", "450f", "kx450f", nullptr, &CLASS_450F, 0.03f, 0.970f},   // 23
    {"kx450f(2013)", "450f", "kx450f", nullptr, &CLASS_450F, 0.03f, 0.980f},   // 24
    {"kx450f(2016)", "450f", "kx450fv2016", nullptr, &CLASS_450F, 0.03f, 0.990f},   // 25
    {"kx450f(2017)", "450f", "kx450fv2016", nullptr, &CLASS_450F, 0.03f, 0.995f},   // 26
    {"kx450f(2018)", "450f", "kx450fv2016", nullptr, &CLASS_450F, 0.03f, 1.000f},   // 27
    {"rm125", "125", "rm125", nullptr, &CLASS_125, 0.05f, 1.000f},   // 28
    {"rmz250(2007)", "250f", "rmz250", nullptr, &CLASS_250F, 0.05f, 0.960f},   // 29
    {"rmz250(2008)", "250f", "rmz250", nullptr, &CLASS_250F, 0.05f, 0.970f},   // 30
    {"rmz250(2009)", "250f", "rmz250", nullptr, &CLASS_250F, 0.05f, 0.975f},   // 31
    {"rmz250(2013)", "250f", "rmz250v2010", nullptr, &CLASS_250F, 0.05f, 0.980f},   // 32
    {"rmz250(2016)", "250f", "rmz250v2010", nullptr, &CLASS_250F, 0.05f, 0.990f},   // 33
    {"rmz250(2017)", "250f", "rmz250v2010", nullptr, &CLASS_250F, 0.05f, 0.995f},   // 34
    {"rmz250(2018)", "250f", "rmz250v2010", nullptr, &CLASS_250F, 0.05f, 1.000f},   // 35
    {"rm250(2008)", "250", "rm250", nullptr, &CLASS_250, 0.05f, 0.970f},   // 36
    {"rmz450(2011)", "450f", "rmz450", nullptr, &CLASS_450F, 0.05f, 0.970f},   // 37
    {"rmz450(2013)", "450f", "rmz450", nullptr, &CLASS_450F, 0.05f, 0.980f},   // 38
    {"rmz450(2016)", "450f", "rmz450", nullptr, &CLASS_450F, 0.05f, 0.990f},   // 39
    {"rmz450(2017)", "450f", "rmz450", nullptr, &CLASS_450F, 0.05f, 0.995f},   // 40
    {"rmz450(2018)", "450f", "rmz450v2018", nullptr, &CLASS_450F, 0.05f, 1.000f},   // 41
    {"yz125", "125", "yz125", nullptr, &CLASS_125, 0.02f, 1.000f},   // 42
    {"yz250f(2007)", "250f", "yz250f", nullptr, &CLASS_250F, 0.02f, 0.960f},   // 43
    {"yz250f_se(2006)", "250f", "yz250f", "yz250f_se", &CLASS_250F, 0.02f, 0.955f},   // 44
    {"yz250f(2008)", "250f", "yz250f", nullptr, &CLASS_250F, 0.02f, 0.970f},   // 45
    {"yz250f(2009)", "250f", "yz250f", nullptr, &CLASS_250F, 0.02f, 0.975f},   // 46
    {"yz250f(2013)", "250f", "yz250fv2010", nullptr, &CLASS_250F, 0.02f, 0.980f},   // 47
    {"yz250f(2016)", "250f", "yz250fv2014", nullptr, &CLASS_250F, 0.02f, 0.990f},   // 48
    {"yz250f(2017)", "250f", "yz250fv2014", nullptr, &CLASS_250F, 0.02f, 0.995f},   // 49
    {"yz250f(2018)", "250f", "yz250fv2014", nullptr, &CLASS_250F, 0.02f, 1.000f},   // 50
    {"yz250(2012)", "250", "yz250", nullptr, &CLASS_250, 0.02f, 0.980f},   // 51
    {"yz450f(2011)", "450f", "yz450f", nullptr, &CLASS_450F, 0.02f, 0.970f},   // 52
    {"yz450f(2013)", "450f", "yz450f", nullptr, &CLASS_450F, 0.02f, 0.980f},   // 53
    {"yz450f(2016)", "450f", "yz450fv2014", nullptr, &CLASS_450F, 0.02f, 0.990f},   // 54
    {"yz450f(2017)", "450f", "yz450fv2014", nullptr, &CLASS_450F, 0.02f, 0.995f},   // 55
    {"yz450f(2018)", "450f", "yz450fv2014", nullptr, &CLASS_450F, 0.02f, 1.000f},   // 56
    {"125sx", "125", "125sx", nullptr, &CLASS_125, -0.06f, 1.000f},   // 57
    {"250sxf(2009)", "250f", "250sxf", nullptr, &CLASS_250F, -0.06f, 0.975f},   // 58
    {"250sxf(2013)", "250f", "250sxfv2013", nullptr, &CLASS_250F, -0.06f, 0.980f},   // 59
    {"250sxf(2016)", "250f", "250sxfv2016", nullptr, &CLASS_250F, -0.06f, 0.990f},   // 60
    {"250sxf(2017)", "250f", "250sxfv2016", nullptr, &CLASS_250F, -0.06f, 0.995f},   // 61
    {"250sxf(2018)", "250f", "250sxfv2016", nullptr, &CLASS_250F, -0.06f, 1.000f},   // 62
    {"250sx(2012)", "250", "250sx", nullptr, &CLASS_250, -0.06f, 0.980f},   // 63
    {"350sxf(2011)", "450f", "350sxf", nullptr, &CLASS_450F, -0.06f, 0.860f},   // 64
    {"350sxf(2013)", "250f", "350sxfv2013", nullptr, &CLASS_250F, -0.06f, 1.120f},   // 65
    {"350sxf(2017)", "250f", "350sxfv2016", nullptr, &CLASS_250F, -0.06f, 1.120f},   // 66
    {"450sxf(2011)", "450f", "450sxf", nullptr, &CLASS_450F, -0.06f, 0.970f},   // 67
    {"450sxf(2013)", "450f", "450sxfv2013", nullptr, &CLASS_450F, -0.06f, 0.980f},   // 68
    {"450sxf(2016)", "450f", "450sxfv2016", nullptr, &CLASS_450F, -0.06f, 0.990f},   // 69
    {"450sxf(2017)", "450f", "450sxfv2016", nullptr, &CLASS_450F, -0.06f, 0.995f},   // 70
    {"450sxf(2018)", "450f", "450sxfv2016", nullptr, &CLASS_450F, -0.06f, 1.000f},   // 71
    {"fc250(2017)", "250f", "fc250v2016", nullptr, &CLASS_250F, -0.05f, 0.995f},   // 72
    {"fc250(2018)", "250f", "fc250v2016", nullptr, &CLASS_250F, -0.05f, 1.000f},   // 73
    {"fc450(2017)", "450f", "fc450v2016", nullptr, &CLASS_450F, -0.05f, 0.995f},   // 74
    {"fc450(2018)", "450f", "fc450v2016", nullptr, &CLASS_450F, -0.05f, 1.000f},   // 75
    {"rs50cr", "50", "cr125", nullptr, &CLASS_50, 0.00f, 1.000f},   // 76
    {"rs50kx", "50", "kx125", nullptr, &CLASS_50, 0.02f, 0.990f},   // 77
    {"rs50rm", "50", "rm125", nullptr, &CLASS_50, 0.03f, 0.980f},   // 78
    {"rs50yz", "50", "yz125", nullptr, &CLASS_50, 0.01f, 1.010f},   // 79
};

// Joins up to three strings into a fixed array. Text that does not fit is cut without notice at
// size - 1 characters, which leaves room for the terminating zero, and the rest of the array is
// zeroed. It is written out by hand because the C string copy functions cannot run in a constant
// expression.
constexpr void put_text(char* out, int size, const char* a, const char* b = "", const char* c = "") {
    const char* parts[3] = {a, b, c};
    int n = 0;
    for (const char* part : parts)
        for (const char* p = part; *p && n < size - 1; p++) out[n++] = *p;
    while (n < size) out[n++] = 0;
}

constexpr void put_point(float out[3], float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Builds one complete model from three sources: constants common to all bikes, the class's values,
// and the row's own changes. It has to stay constexpr, with nothing in it that needs run time, or
// BIKE_MODEL_TABLE no longer compiles.
constexpr bike_model make_row(const row_values& row) {
    const class_values& v = *row.values;
    // The braces zero the whole model, so a field that is not assigned below reads as zero and not
    // as an indeterminate value, which a constant expression would reject.
    bike_model m{};
    put_text(m.name, BIKE_NAME_SIZE, row.name);
    put_text(m.class_name, BIKE_NAME_SIZE, row.class_name);
    // The positions below are points of one upright model space with y up and z growing towards
    // the rear: the front axle is at z 1.11 and the rear at 6, a wheelbase of 4.89. Moving the
    // frame or the seat also changes what get_seat_offset returns.
    put_point(m.front_wheel_pos, 0, 1.09f, 1.11f);
    m.front_radius = 0.833333f;
    m.front_tube_radius = 0.333333f;
    m.front_rim_mass = 0.40625f;
    m.front_hub_radius = 0.5f;
    m.front_hub_mass = 0.15625f;
    put_point(m.rear_wheel_pos, 0, 1.04f, 6);
    m.rear_radius = 0.75f;
    m.rear_tube_radius = 0.333333f;
    m.rear_rim_mass = 0.46875f;
    m.rear_hub_radius = 0.5f;
    m.rear_hub_mass = 0.3125f;
    put_point(m.frame_pos, 0, 1.98f, 3.6f);
    m.frame_mass = v.frame_mass + row.frame_mass_change;
    put_point(m.frame_size, 0.833333f, 1.66667f, 1.66667f);
    put_point(m.fork_upper_pos, 0, 2.9f, 2.16f);
    put_point(m.swingarm_pos, 0, 1.34f, 4.99f);
    put_point(m.swingarm_pivot, 0, 1.6f, 4.08f);
    put_point(m.fork_lower_pos, 0, 1.77f, 1.59f);
    m.fork_leg_spacing = 0.833333f;
    m.fork_length = 3;
    m.fork_mass = v.fork_mass;
    m.fork_spring_min = v.fork_spring_min;
    m.fork_spring_max = v.fork_spring_max;
    m.fork_preload_min = 0;
    m.fork_preload_max = 0.0833333f;
    // This pair runs downwards, from 0.416667 at the min end to 0.25 at the max, so it cannot be
    // handed as it stands to a clamp that wants the lower bound first.
    m.fork_oil_level_min = 0.416667f;
    m.fork_oil_level_max = 0.25f;
    m.fork_hs_compression_base = v.fork_bases[0];
    m.fork_ls_compression_base = v.fork_bases[1];
    m.fork_hs_rebound_base = v.fork_bases[2];
    m.fork_ls_rebound_base = v.fork_bases[3];
    m.fork_travel = 1;
    m.swingarm_arm_mass = v.swingarm_arm_mass;
    m.shock_spring_min = v.shock_spring_min;
    m.shock_spring_max = v.shock_spring_max;
    m.shock_preload_min = 0;
    m.shock_preload_max = 0.333333f;
    m.shock_hs_compression_base = v.shock_bases[0];
    m.shock_ls_compression_base = v.shock_bases[1];
    m.shock_hs_rebound_base = v.shock_bases[2];
    m.shock_ls_rebound_base = v.shock_bases[3];
    m.linkage_mid_travel = 0.283652f;
    m.linkage_full_travel = 0.413386f;
    m.swingarm_travel = 0.530304f;
    m.linkage_split = 0.75f;
    // The three slopes rise, 0.315 to 0.460 to 0.607; keep them in this order when tuning.
    m.linkage_slope_start = 0.315039f;
    m.linkage_slope_mid = 0.460479f;
    m.linkage_slope_end = 0.607049f;
    m.primary_ratio = v.primary_ratio;
    m.front_sprocket = v.front_sprocket;
    m.rear_sprocket = v.rear_sprocket;
    // Copies the -1 of an absent gear along with the rest, as fit_bike_gear needs it in the
    // finished model.
    for (int i = 0; i < BIKE_GEAR_COUNT; i++) m.gear_ratios[i] = v.gear_ratios[i];
    m.engine_inertia = v.engine_inertia;
    m.clutch_stiffness = v.clutch_stiffness;
    m.clutch_slip_gain = v.clutch_slip_gain;
    // Closed throttle takes the class's scale and full throttle the row's, so bikes of one class
    // brake alike and differ only in pull. For crf250(2007) the full-throttle peak is 20.6 * 0.96
    // = 19.776, while its closed table equals that of crf250(2018).
    for (int i = 0; i < TORQUE_POINTS; i++) {
        m.closed_throttle_torque[i] = v.closed_torque[i] * v.closed_torque_scale;
        m.full_throttle_torque[i] = v.full_torque[i] * row.torque_scale;
    }
    m.shift_down_rpm = v.shift_down_rpm;
    m.shift_up_rpm = v.shift_up_rpm;
    m.rev_limit_rpm = v.rev_limit_rpm;
    // Not a unit vector: two components of 0.0833333 give a length of about 0.118. Code that wants
    // a pure direction has to normalise it.
    put_point(m.rider_slide_axis, 0, 0.0833333f, 0.0833333f);
    put_point(m.rider_seat, 0, 4.5f, 4.12f);
    m.rider_slide_min = -0.666667f;
    m.rider_slide_max = 0.5f;
    m.rider_mass = v.rider_mass;

    const char* base = row.part_base;
    // Lets a special edition reuse another bike's parts under its own paint: yz250f_se(2006) gets
    // "@yz250f_frame.tq" but "@yz250f_se.png". With no skin_base the part base names both.
    const char* skin = row.skin_base ? row.skin_base : row.part_base;
    // A pointer to the first name, so that f[FRAME_MODEL_FILE] is a whole char array of
    // BIKE_FILE_NAME_SIZE. The slots are picked by constant, so the order of the calls below does
    // not matter.
    char (*f)[BIKE_FILE_NAME_SIZE] = m.file_names;
    // For the cr125 row this gives "@cr125_frame.tq". Names built with base or skin differ between
    // bikes; those given as a single string, among them the frame, fork, swingarm and wheel
    // shapes, are the same for all.
    put_text(f[FRAME_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@", base, "_frame.tq");
    put_text(f[FRAME_SHAPE_FILE], BIKE_FILE_NAME_SIZE, "@generic_frame.shp");
    put_text(f[BIKE_SKIN_FILE], BIKE_FILE_NAME_SIZE, "@", skin, ".png");
    put_text(f[FORK_UPPER_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@", base, "_fork_upper.tq");
    put_text(f[FORK_UPPER_SHAPE_FILE], BIKE_FILE_NAME_SIZE, "@generic_fork_upper.shp");
    put_text(f[FORK_LOWER_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@", base, "_fork_lower.tq");
    put_text(f[FORK_LOWER_SHAPE_FILE], BIKE_FILE_NAME_SIZE, "@generic_fork_lower.shp");
    put_text(f[SWINGARM_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@", base, "_swingarm.tq");
    put_text(f[SWINGARM_SHAPE_FILE], BIKE_FILE_NAME_SIZE, "@generic_swingarm.shp");
    put_text(f[FRONT_WHEEL_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@front_wheel.tq");
    put_text(f[FRONT_WHEEL_SHAPE_FILE], BIKE_FILE_NAME_SIZE, "@front_wheel.shp");
    put_text(f[REAR_WHEEL_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@rear_wheel.tq");
    put_text(f[REAR_WHEEL_SHAPE_FILE], BIKE_FILE_NAME_SIZE, "@rear_wheel.shp");
    put_text(f[WHEEL_SKIN_FILE], BIKE_FILE_NAME_SIZE, "@wheels.png");
    put_text(f[HEAD_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@rider_head.tq");
    put_text(f[HELMET_SKIN_FILE], BIKE_FILE_NAME_SIZE, "@rider_head.png");
    put_text(f[BODY_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@rider_body.tq");
    put_text(f[FIRST_PERSON_BODY_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@rider_body_fp.tq");
    put_text(f[RIDER_SHAPE_FILE], BIKE_FILE_NAME_SIZE, "@generic_rider.shp");
    put_text(f[RIDER_SKIN_FILE], BIKE_FILE_NAME_SIZE, "@rider_body.png");
    put_text(f[SIDE_PLATES_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@", base, "_side_plates.tq");
    put_text(f[FRONT_PLATE_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@", base, "_front_plate.tq");
    put_text(f[RIDER_PLATE_MODEL_FILE], BIKE_FILE_NAME_SIZE, "@rider_plate.tq");
    for (int i = 0; i < POSE_POINT_FLOATS; i++) m.pose_points[i] = POSE_POINTS[i];
    return m;
}

// Wraps the array because a function cannot return a bare array, and make_table has to return all
// the rows at once.
struct bike_model_table {
    bike_model rows[BIKE_MODEL_COUNT];
};

// Keeps the order of ROWS, so index i means the same bike in both tables.
constexpr bike_model_table make_table(void) {
    bike_model_table table{};
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) table.rows[i] = make_row(ROWS[i]);
    return table;
}

// Built by the compiler, so the table is in the program's read-only data
// before anything runs.
constexpr bike_model_table BIKE_MODEL_TABLE = make_table();

}   // namespace

// The rest of the program reaches the table through this reference, which keeps the array's length
// in its type. It is bound at compile time, so static initialisers in other files can use it as
// well.
const bike_model (&bike_models)[BIKE_MODEL_COUNT] = BIKE_MODEL_TABLE.rows;

// A linear search for an exact match: "crf250" alone finds nothing, as the rows are called
// "crf250(2007)" and so on. A null or unknown name gives null. The comparison is with the stored
// name, so a row name too long for BIKE_NAME_SIZE would be found only in its cut form.
const bike_model* find_bike_model(const char* name) {
    if (!name) return nullptr;
    for (int i = 0; i < BIKE_MODEL_COUNT; i++)
        if (strcmp(bike_models[i].name, name) == 0) return &bike_models[i];
    return nullptr;
}

// Goes by address, not by content: a copy of a table row gives -1, as does null. For a pointer
// from find_bike_model it is the row number, such as 3 for crf250(2009).
int get_bike_model_index(const bike_model* model) {
    if (!model || model < bike_models || model >= bike_models + BIKE_MODEL_COUNT) return -1;
    return (int)(model - bike_models);
}

// Seat minus frame position, which the physics uses as a point in the frame body's own axes. With
// the shared geometry it is (0, 4.5 - 1.98, 4.12 - 3.6) = (0, 2.52, 0.52). The model must not be
// null.
void get_seat_offset(const bike_model* model, float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = model->rider_seat[i] - model->frame_pos[i];
}

// Clamps to the table first, so the ratio lookup stays in bounds, then steps down over absent
// gears. On a 125, gear 7 becomes 5, whose ratio is -1, and then 4; on a 50 it stays at 5. Gear 0
// is returned without a look at its ratio, so the loop always ends.
int fit_bike_gear(const bike_model* model, int gear) {
    if (gear < 0) gear = 0;
    if (gear > BIKE_GEAR_COUNT - 1) gear = BIKE_GEAR_COUNT - 1;
    while (gear > 0 && model->gear_ratios[gear] <= 0) gear--;
    return gear;
}
