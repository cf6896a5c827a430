/*
 * Checks the built-in table of bikes from three sides: looking rows up by name, the strings and
 * numbers stored in chosen rows, and the seat position worked out from a row. find_bike_model
 * turns a name into a pointer to a row and get_bike_model_index turns such a pointer back into a
 * row number, so the two are tested as a pair. Most expectations sit in case tables ahead of the
 * test that loops over them, and a scoped trace names the failing case.
 */
#include "sim/bike_model.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

struct lookup_case {
    const char* name;
    int expect;   // row, or -1 for none
};

// The numbers are positions in bike_models, so inserting or reordering rows breaks these cases
// even while the lookup itself still works.
const lookup_case LOOKUP_CASES[] = {
    {"cr125", 0},
    {"crf250(2018)", 7},
    {"yz250f_se(2006)", 44},
    {"rs50yz", 79},
    {"CR125", -1},          // names compare with case
    {"crf250", -1},         // a prefix of several rows
    {"cr125 ", -1},
    {"cr12", -1},
    {"", -1},
};

TEST(bike_models, find_by_exact_name) {
    for (const lookup_case& c : LOOKUP_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(get_bike_model_index(find_bike_model(c.name)), c.expect);
    }
    // A null name has to be answered with null before any comparison reads it.
    EXPECT_EQ(find_bike_model(nullptr), nullptr);
}

// A duplicated name would hide the later row from the lookup.
TEST(bike_models, every_row_is_found_under_its_own_name) {
    for (int i = 0; i < BIKE_MODEL_COUNT; i++) {
        SCOPED_TRACE(bike_models[i].name);
        EXPECT_EQ(get_bike_model_index(find_bike_model(bike_models[i].name)), i);
        const char* c = bike_models[i].class_name;
        // strcmp gives 0 on a match, hence the negations. A row of a new class fails here until
        // its name is added to the list.
        EXPECT_TRUE(!strcmp(c, "50") || !strcmp(c, "125") || !strcmp(c, "250") || !strcmp(c, "250f") ||
                    !strcmp(c, "450f"));
        // A gear the bike lacks is stored as -1, as in the sixth gear of cr125 below, so a
        // positive first ratio means the gear exists.
        EXPECT_GT(bike_models[i].gear_ratios[0], 0) << "every bike has a first gear";
    }
}

// Name and class are checked along with the file, so a shifted table shows up as a wrong name and
// not just as a wrong path.
struct row_file_case {
    int row;
    const char* name;
    const char* class_name;
    int file;
    const char* expect;
};

// A file name need not follow the row's name, since rows share parts: row 4 is crf250(2013) but
// takes the crf250v2010 swingarm, and row 77 in the 50 class takes a kx125 fork.
const row_file_case ROW_FILE_CASES[] = {
    {0, "cr125", "125", FRAME_MODEL_FILE, "@cr125_frame.tq"},
    {0, "cr125", "125", FRAME_SHAPE_FILE, "@generic_frame.shp"},
    {0, "cr125", "125", RIDER_PLATE_MODEL_FILE, "@rider_plate.tq"},
    {0, "cr125", "125", FIRST_PERSON_BODY_MODEL_FILE, "@rider_body_fp.tq"},
    {4, "crf250(2013)", "250f", SWINGARM_MODEL_FILE, "@crf250v2010_swingarm.tq"},
    {13, "crf450(2018)", "450f", BIKE_SKIN_FILE, "@crf450v2017.png"},
    {44, "yz250f_se(2006)", "250f", BIKE_SKIN_FILE, "@yz250f_se.png"},
    {44, "yz250f_se(2006)", "250f", FRAME_MODEL_FILE, "@yz250f_frame.tq"},
    {64, "350sxf(2011)", "450f", SIDE_PLATES_MODEL_FILE, "@350sxf_side_plates.tq"},
    {65, "350sxf(2013)", "250f", FRONT_PLATE_MODEL_FILE, "@350sxfv2013_front_plate.tq"},
    {77, "rs50kx", "50", FORK_LOWER_MODEL_FILE, "@kx125_fork_lower.tq"},
    {79, "rs50yz", "50", WHEEL_SKIN_FILE, "@wheels.png"},
};

TEST(bike_models, rows_name_their_part_files) {
    for (const row_file_case& c : ROW_FILE_CASES) {
        SCOPED_TRACE(c.expect);
        const bike_model& m = bike_models[c.row];
        EXPECT_STREQ(m.name, c.name);
        EXPECT_STREQ(m.class_name, c.class_name);
        EXPECT_STREQ(m.file_names[c.file], c.expect);
    }
}

struct value_case {
    const char* row;
    const char* what;
    // A lambda without captures converts to this plain function pointer, which lets one table
    // reach single fields and array elements alike.
    float (*get)(const bike_model&);
    float expect;
};

// Torque entries lie 500 rpm apart, so an index is rpm / 500: 7500 rpm is entry 15, 12000 is 24
// and 24500 is 49.
const value_case VALUE_CASES[] = {
    {"cr125", "frame mass", [](const bike_model& m) { return m.frame_mass; }, 3.65375f},
    {"crf250(2018)", "frame mass", [](const bike_model& m) { return m.frame_mass; }, 4.24f},
    {"crf450(2018)", "frame mass", [](const bike_model& m) { return m.frame_mass; }, 4.735f},
    {"rs50cr", "frame mass", [](const bike_model& m) { return m.frame_mass; }, 3.34125f},
    {"crf450(2018)", "fork hs rebound base", [](const bike_model& m) { return m.fork_hs_rebound_base; }, 32},
    {"crf450(2018)", "shock hs rebound base", [](const bike_model& m) { return m.shock_hs_rebound_base; }, 650},
    {"crf250(2018)", "shock spring max", [](const bike_model& m) { return m.shock_spring_max; }, 4905.37f},
    {"rs50cr", "sixth gear", [](const bike_model& m) { return m.gear_ratios[5]; }, 0.956522f},
    {"cr125", "sixth gear", [](const bike_model& m) { return m.gear_ratios[5]; }, -1},
    {"rs50cr", "clutch stiffness", [](const bike_model& m) { return m.clutch_stiffness; }, 1200},
    {"crf450(2018)", "engine inertia", [](const bike_model& m) { return m.engine_inertia; }, 0.0088501f},
    {"crf450(2018)", "rider mass", [](const bike_model& m) { return m.rider_mass; }, 5.46875f},
    {"crf250(2018)", "shift up", [](const bike_model& m) { return m.shift_up_rpm; }, 12500},
    {"cr125", "full throttle at 12000 rpm", [](const bike_model& m) { return m.full_throttle_torque[24]; }, 12.7364f},
    {"cr125", "closed throttle at 24500 rpm", [](const bike_model& m) { return m.closed_throttle_torque[49]; }, -23},
    {"crf450(2018)", "full throttle at 7500 rpm", [](const bike_model& m) { return m.full_throttle_torque[15]; }, 35.3992f},
    {"crf450(2018)", "full throttle at 12000 rpm", [](const bike_model& m) { return m.full_throttle_torque[24]; }, 0},
    {"kx450f(2013)", "rear wheel z", [](const bike_model& m) { return m.rear_wheel_pos[2]; }, 6},
    {"250sx(2012)", "seat y", [](const bike_model& m) { return m.rider_seat[1]; }, 4.5f},
    {"rs50rm", "right peg x", [](const bike_model& m) { return m.pose_points[POSE_RIGHT_PEG]; }, 0.6f},
    {"yz125", "shin", [](const bike_model& m) { return m.pose_points[POSE_SHIN]; }, 1.701f},
    {"fc450(2018)", "last foot point z", [](const bike_model& m) { return m.pose_points[POSE_POINT_FLOATS - 1]; }, 0.01f},
};

TEST(bike_models, given_values) {
    for (const value_case& c : VALUE_CASES) {
        SCOPED_TRACE(std::string(c.row) + " " + c.what);
        const bike_model* m = find_bike_model(c.row);
        // Has to be fatal because the next line dereferences the row; an unknown name therefore
        // also ends the remaining cases.
        ASSERT_NE(m, nullptr);
        EXPECT_FLOAT_EQ(c.get(*m), c.expect);
    }
}

TEST(bike_models, big_four_stroke_peaks_at_7500_rpm) {
    const bike_model* m = find_bike_model("crf450(2018)");
    int peak = 0;
    // The strict comparison keeps the lowest rpm when several entries share the highest torque.
    for (int i = 1; i < TORQUE_POINTS; i++)
        if (m->full_throttle_torque[i] > m->full_throttle_torque[peak]) peak = i;
    EXPECT_EQ(peak * TORQUE_RPM_STEP, 7500);
}

TEST(bike_models, seat_offset_is_in_frame_coordinates) {
    float seat[3];
    // The offset is the seat's start position less the frame's: 4.5 - 1.98 = 2.52 up and 4.12 -
    // 3.6 = 0.52 along z.
    get_seat_offset(find_bike_model("kx125"), seat);
    EXPECT_FLOAT_EQ(seat[0], 0);
    EXPECT_FLOAT_EQ(seat[1], 4.5f - 1.98f);
    EXPECT_FLOAT_EQ(seat[2], 4.12f - 3.6f);
}

TEST(bike_models, index_of_a_foreign_record_is_none) {
    // The copy holds the same name and values as row 3, yet must not be found: a record is
    // identified by its address in the table, not by its contents.
    bike_model copy = bike_models[3];
    EXPECT_EQ(get_bike_model_index(&copy), -1);
    EXPECT_EQ(get_bike_model_index(nullptr), -1);
}

}   // namespace
