/*
 * Checks the 39-byte form of a rider's state and the older 26-byte one, by packing a posed bike
 * into bytes and unpacking bytes into the bodies, joints and controls of a slot. Some tests
 * compare exact bytes, others compare poses after a round trip, and the last one feeds in extreme
 * values. Positions are stored as fractions of a box given by the terrain's extent and lowest
 * height, so the fixture sets both before it builds the slot and puts the shared terrain back
 * afterwards.
 */
#include "sim/packed_state.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include "core/memory.h"
#include "rider_slot_fixture.h"
#include "track/terrain.h"

namespace {

const float PI = 3.14159265358979f;
// With the lowest height of -4 the box runs from 0 to 64 in x and z and from -4 to 60 in height.
// Three bytes split 64 ft into steps of about 0.000004 ft, far below the tolerances used here.
const float EXTENT = 64;
const float LOWEST = -4;

struct pose {
    float position[3];
    float quaternion[4];
};

// Takes a copy, because ODE returns pointers to the body's live values, which the next unpack
// would change.
pose get_pose(dBodyID body) {
    pose p;
    for (int i = 0; i < 3; i++) p.position[i] = (float)dBodyGetPosition(body)[i];
    for (int i = 0; i < 4; i++) p.quaternion[i] = (float)dBodyGetQuaternion(body)[i];
    return p;
}

// The same orientation whichever sign the quaternion has.
void expect_same_pose(const pose& a, const pose& b, float position_tolerance, float rotation_tolerance) {
    for (int i = 0; i < 3; i++) EXPECT_NEAR(a.position[i], b.position[i], position_tolerance) << "position " << i;
    // For unit quaternions the dot product is the cosine of half the angle between them, and the
    // absolute value makes q and -q equal. A tolerance of 1e-3 therefore allows a turn of about
    // 0.09 rad, and 1e-6 about 0.003 rad.
    float dot = 0;
    for (int i = 0; i < 4; i++) dot += a.quaternion[i] * b.quaternion[i];
    EXPECT_NEAR(fabsf(dot), 1, rotation_tolerance);
}

// Scales the quaternion to unit length, then maps each component from -1..1 to 0..1 and stores it
// in two bytes, so a component of 0 lands in the middle of the range.
void put_quaternion(packed_rider_state* s, int offset, float w, float x, float y, float z) {
    float q[4] = {w, x, y, z};
    float length = sqrtf(w * w + x * x + y * y + z * z);
    for (int i = 0; i < 4; i++)
        write_state_bits(s->bytes, offset + 2 * i, 2, encode_state_fraction((q[i] / length + 1) / 2, 2));
}

// A state with every field away from its middle and its ends.
packed_rider_state make_varied_state(void) {
    packed_rider_state s{};
    // In the test box these fractions mean x = 0.3 * 64 = 19.2, y = -4 + 0.2 * 64 = 8.8 and z =
    // 0.6 * 64 = 38.4.
    write_state_bits(s.bytes, STATE_FRAME_POSITION + 0, 3, encode_state_fraction(0.3, 3));
    write_state_bits(s.bytes, STATE_FRAME_POSITION + 3, 3, encode_state_fraction(0.2, 3));
    write_state_bits(s.bytes, STATE_FRAME_POSITION + 6, 3, encode_state_fraction(0.6, 3));
    put_quaternion(&s, STATE_FRAME_QUATERNION, 0.9f, 0.1f, 0.4f, -0.05f);
    // Steering covers 45 degrees to each side, so 170 means 170 / 255 * 90 - 45 = 15 degrees.
    s.bytes[STATE_STEERING] = 170;
    s.bytes[STATE_SWINGARM] = 100;
    s.bytes[STATE_FORK] = 60;
    // The rider's offset from the frame is stored over -16..16 ft; 0.2 becomes 16.2 / 32 =
    // 0.50625.
    const float offset[3] = {0.2f, 2.3f, 0.7f};
    for (int i = 0; i < 3; i++)
        write_state_bits(s.bytes, STATE_RIDER_OFFSET + 2 * i, 2, encode_state_fraction((offset[i] + 16) / 32, 2));
    put_quaternion(&s, STATE_RIDER_QUATERNION, 0.8f, -0.2f, 0.3f, 0.1f);
    s.bytes[STATE_FRONT_WHEEL] = 10;
    s.bytes[STATE_REAR_WHEEL] = 200;
    s.bytes[STATE_DRIVE] = 0x53;   // gear 3 (fourth gear), throttle nibble 5
    write_state_bits(s.bytes, STATE_ENGINE_RPM, 2, 0x3000);
    return s;
}

class packed_state : public testing::Test {
protected:
    void SetUp() override {
        saved_extent = terrain_ptr->extent;
        saved_lowest = terrain_ptr->min_height;
        terrain_ptr->extent = EXTENT;
        terrain_ptr->min_height = LOWEST;
        const float offset[3] = {16, 10, 28};
        slot = build_test_rider_slot(5, "cr125", offset);
        ASSERT_NE(slot, nullptr);
    }
    void TearDown() override {
        free_test_rider_slot(slot);
        terrain_ptr->extent = saved_extent;
        terrain_ptr->min_height = saved_lowest;
    }
    packed_rider_state pack(void) {
        packed_rider_state s;
        // A byte that the packer fails to write keeps 0xCC and does not pass for a zero.
        memset(&s, 0xCC, sizeof s);
        pack_rider_state(slot, &s);
        return s;
    }
    dBodyID body(int index) { return slot->bodies[index]; }

    rider_slot* slot = nullptr;
    float saved_extent = 0, saved_lowest = 0;
};

TEST_F(packed_state, golden_bytes_of_a_known_state) {
    // Values are rounded to the nearest step and stored low byte first: x is 16 / 64 of 0xFFFFFF,
    // or 0x400000. The rider sits 2.5 ft above the frame, which gives 18.5 / 32 * 65535 = 37887 or
    // 0x93FF.
    dBodySetPosition(body(FRAME_BODY), 16, 12, 48);
    dBodySetPosition(body(RIDER_BODY), 16, 14.5, 48.5);
    slot->engine_speed = (float)(8192 * RPM_TO_RAD_PER_S);
    slot->gear = 2;
    slot->foot_down = 0.2f;
    // Throttle fills the high nibble and truncates: 0.5 * 15 = 7.5 gives 7. The low nibble is gear
    // 2 plus 8 for the foot down, so the drive byte is 0x7A.
    slot->throttle = 0.5f;
    const unsigned char expect[PACKED_STATE_BYTES] = {
        0x00, 0x00, 0x40, 0x00, 0x00, 0x40, 0xFF, 0xFF, 0xBF,   // x 1/4, y 1/4 above the lowest point, z 3/4
        0xFF, 0xFF, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80,         // upright
        0x80, 0xFE, 0xFE,                                       // straight ahead, fully extended
        0x00, 0x80, 0xFF, 0x93, 0xFF, 0x83,                     // rider 2.5 ft up, 0.5 ft back
        0xFF, 0xFF, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80,
        0x80, 0x80,                                             // wheels unturned
        0x7A,                                                   // third gear, foot down, throttle 7/15
        0x00, 0x40};                                            // 8192 rpm
    packed_rider_state s = pack();
    for (int i = 0; i < PACKED_STATE_BYTES; i++) EXPECT_EQ(s.bytes[i], expect[i]) << "byte " << i;

    slot->crash_timer = 64;
    EXPECT_EQ(pack().bytes[STATE_DRIVE], 0x77) << "crash code and 15 * 63 / 127";
}

TEST_F(packed_state, unpacking_poses_the_joints_as_encoded) {
    const packed_rider_state s = make_varied_state();
    unpack_rider_state(slot, &s, CURRENT_STATE_VERSION);
    const float step = 1.0f / 255;
    EXPECT_NEAR(dJointGetHingeAngle(slot->steering_joint), (170 * step) * (PI / 2) - PI / 4, 1e-4);
    const float travel = get_slot_bike_model(slot)->swingarm_travel;
    // The swingarm runs from -travel at 0 to 0 at 255, so 255 is fully extended. The fork below
    // works the same way over one foot: 60 / 255 - 1 is about -0.765.
    EXPECT_NEAR(dJointGetHingeAngle(slot->swingarm_joint), travel * (100 * step) - travel, 1e-4);
    EXPECT_NEAR(dJointGetSliderPosition(slot->fork_slider_joint), 60 * step - 1, 1e-4);
    EXPECT_NEAR(dJointGetHingeAngle(slot->front_axle_joint), 10 * step * 2 * PI - PI, 1e-4);
    EXPECT_NEAR(dJointGetHingeAngle(slot->rear_axle_joint), 200 * step * 2 * PI - PI, 1e-4);
    pose frame = get_pose(body(FRAME_BODY));
    EXPECT_NEAR(frame.position[0], 0.3f * EXTENT, 1e-4);
    EXPECT_NEAR(frame.position[1], LOWEST + 0.2f * EXTENT, 1e-4);
    EXPECT_NEAR(frame.position[2], 0.6f * EXTENT, 1e-4);
    pose rider = get_pose(body(RIDER_BODY));
    EXPECT_NEAR(rider.position[1] - frame.position[1], 2.3f, 1e-3);
    EXPECT_EQ(slot->gear, 3);
    EXPECT_FLOAT_EQ(slot->throttle, 5.0f / 15);
    EXPECT_NEAR(slot->engine_speed, 0x3000 / 65535.0 * 32768 * RPM_TO_RAD_PER_S, 1e-3);
}

TEST_F(packed_state, pack_and_unpack_round_trip) {
    const packed_rider_state s = make_varied_state();
    unpack_rider_state(slot, &s, CURRENT_STATE_VERSION);
    pose before[RIDER_BODY_COUNT];
    // The poses are kept before packing, since the second unpack moves these same bodies.
    for (int i = 0; i < RIDER_BODY_COUNT; i++) before[i] = get_pose(body(i));

    const packed_rider_state again = pack();
    struct field {
        const char* name;
        int offset, byte_count, steps;
    };
    // The steps are the largest allowed difference in stored units. Swingarm and fork get 2
    // because packing clears their lowest bit; gear, throttle and engine speed have to come back
    // exactly.
    const field fields[] = {
        {"frame x", 0, 3, 1}, {"frame y", 3, 3, 1}, {"frame z", 6, 3, 1},
        {"frame w", 9, 2, 1}, {"frame qx", 11, 2, 1}, {"frame qy", 13, 2, 1}, {"frame qz", 15, 2, 1},
        {"steering", 17, 1, 1}, {"swingarm", 18, 1, 2}, {"fork", 19, 1, 2},
        {"rider dx", 20, 2, 1}, {"rider dy", 22, 2, 1}, {"rider dz", 24, 2, 1},
        {"rider w", 26, 2, 1}, {"rider qx", 28, 2, 1}, {"rider qy", 30, 2, 1}, {"rider qz", 32, 2, 1},
        {"front wheel", 34, 1, 1}, {"rear wheel", 35, 1, 1}, {"drive", 36, 1, 0}, {"rpm", 37, 2, 0},
    };
    for (const field& f : fields) {
        SCOPED_TRACE(f.name);
        int a = (int)read_state_bits(s.bytes, f.offset, f.byte_count);
        int b = (int)read_state_bits(again.bytes, f.offset, f.byte_count);
        EXPECT_LE(abs(a - b), f.steps);
    }
    EXPECT_EQ(again.bytes[STATE_SWINGARM] & 1, 0);
    EXPECT_EQ(again.bytes[STATE_FORK] & 1, 0);

    unpack_rider_state(slot, &again, CURRENT_STATE_VERSION);
    const char* names[RIDER_BODY_COUNT] = {"frame", "front wheel", "rear wheel", "fork upper", "fork lower",
                                           "swingarm", "rider"};
    for (int i = 0; i < RIDER_BODY_COUNT; i++) {
        SCOPED_TRACE(names[i]);
        bool direct = i == FRAME_BODY || i == RIDER_BODY;   // not moved by the 8-bit joint values
        expect_same_pose(before[i], get_pose(body(i)), direct ? 1e-3f : 0.03f, direct ? 1e-6f : 1e-3f);
    }
}

TEST_F(packed_state, positions_outside_the_box_land_on_its_faces) {
    struct face_case {
        const char* name;
        float position[3];
        float expect[3];
    };
    // Each case leaves the box on one side only, so the other two coordinates have to come through
    // unchanged while the outside one stops at the face.
    const face_case cases[] = {
        {"west", {-5, 12, 20}, {0, 12, 20}},
        {"east", {100, 12, 20}, {EXTENT, 12, 20}},
        {"under the lowest point", {10, -10, 20}, {10, LOWEST, 20}},
        {"above the box", {10, 100, 20}, {10, LOWEST + EXTENT, 20}},
        {"south", {10, 12, 70}, {10, 12, EXTENT}},
    };
    for (const face_case& c : cases) {
        SCOPED_TRACE(c.name);
        dBodySetPosition(body(FRAME_BODY), c.position[0], c.position[1], c.position[2]);
        packed_rider_state s = pack();
        unpack_rider_state(slot, &s, CURRENT_STATE_VERSION);
        pose frame = get_pose(body(FRAME_BODY));
        for (int i = 0; i < 3; i++) EXPECT_NEAR(frame.position[i], c.expect[i], 1e-4) << i;
    }
}

TEST_F(packed_state, drive_values) {
    struct drive_case {
        const char* name;
        int crash_timer;
        float throttle, foot_down;
        int gear;
        float engine_rpm;
        int expect_drive;
        unsigned expect_rpm;
        int expect_crash_timer;
        float expect_throttle;
    };
    // During a crash the low bits hold 7, and the high nibble holds the time left in place of the
    // throttle. A timer of 64 gives 63 * 15 / 127 = 7, which reads back as 7 * 127 / 15 + 1 = 60.
    // Timers above 128 are stored as 128.
    const drive_case cases[] = {
        {"full throttle", 0, 1.0f, 0, 1, 5000, 0xF1, 10000, 0, 1.0f},
        {"throttle truncates", 0, 0.99f, 0, 0, 5000, 0xE0, 10000, 0, 14.0f / 15},
        {"throttle past full", 0, 3.0f, 0, 0, 5000, 0xF0, 10000, 0, 1.0f},
        {"throttle not a number", 0, NAN, 0, 0, 5000, 0x00, 10000, 0, 0},
        {"foot just off the peg", 0, 0, 0.01f, 4, 5000, 0x0C, 10000, 0, 0},
        {"engine running backward", 0, 0, 0, 0, -300, 0x00, 0, 0, 0},
        {"engine past the scale", 0, 0, 0, 0, 40000, 0x00, 65535, 0, 0},
        {"last tic of a crash", 1, 0.5f, 0, 2, 5000, 0x07, 10000, 1, 0},
        {"middle of a crash", 64, 0.5f, 0, 2, 5000, 0x77, 10000, 60, 0},
        {"long crash", 128, 0, 0, 0, 5000, 0xF7, 10000, 128, 0},
        {"longer crash", 5000, 0, 1, 0, 5000, 0xF7, 10000, 128, 0},
    };
    for (const drive_case& c : cases) {
        SCOPED_TRACE(c.name);
        slot->crash_timer = c.crash_timer;
        slot->throttle = c.throttle;
        slot->foot_down = c.foot_down;
        slot->gear = c.gear;
        slot->engine_speed = (float)(c.engine_rpm * RPM_TO_RAD_PER_S);
        packed_rider_state s = pack();
        EXPECT_EQ(s.bytes[STATE_DRIVE], c.expect_drive);
        unsigned rpm = read_state_bits(s.bytes, STATE_ENGINE_RPM, 2);
        // One step of slack covers the rounding in the trip from rpm to rad/s as a float and back.
        EXPECT_NEAR((double)rpm, (double)c.expect_rpm, 1.0);
        slot->crash_timer = 0;
        unpack_rider_state(slot, &s, CURRENT_STATE_VERSION);
        EXPECT_EQ(slot->crash_timer, c.expect_crash_timer);
        EXPECT_FLOAT_EQ(slot->throttle, c.expect_throttle);
        // The crash code takes the place of the gear bits, so a crashed state carries no gear to
        // compare.
        if (c.expect_crash_timer == 0) {
            EXPECT_EQ(slot->gear, c.gear);
        }
        // Compared with the stored number and not the case's rpm, because speeds below 0 or past
        // the scale were cut off when packed.
        EXPECT_NEAR(slot->engine_speed * RAD_PER_S_TO_RPM, rpm / 65535.0 * 32768, 0.01);
    }
}

TEST_F(packed_state, gear_from_outside_is_one_the_bike_has) {
    struct gear_case {
        int low_bits, expect;
    };
    // Three bits can name gears 5 and 6, which the cr125 lacks; they drop to its top gear, index
    // 4. The value 7 is left out because it means a crash.
    const gear_case cases[] = {{0, 0}, {3, 3}, {4, 4}, {5, 4}, {6, 4}};   // the cr125 has no sixth gear
    for (const gear_case& c : cases) {
        SCOPED_TRACE(c.low_bits);
        packed_rider_state s = make_varied_state();
        s.bytes[STATE_DRIVE] = (unsigned char)c.low_bits;
        unpack_rider_state(slot, &s, CURRENT_STATE_VERSION);
        EXPECT_EQ(slot->gear, c.expect);
    }
}

TEST_F(packed_state, crash_code_detaches_the_rider_and_riding_reattaches_him) {
    packed_rider_state s = make_varied_state();
    // The low 7 is the crash code and the high 3 the time left, which reads back as 3 * 127 / 15 +
    // 1 = 26 in whole numbers.
    s.bytes[STATE_DRIVE] = 0x37;
    unpack_rider_state(slot, &s, CURRENT_STATE_VERSION);
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 0), nullptr);
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 1), nullptr);
    EXPECT_EQ(slot->crash_timer, 3 * 127 / 15 + 1);
    unpack_rider_state(slot, &s, CURRENT_STATE_VERSION);
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 0), nullptr) << "a second crashed state leaves him off";

    // Gear 1 and throttle 2/15 without the crash code: the rider is riding again, so both ends of
    // his joint have to be attached.
    s.bytes[STATE_DRIVE] = 0x21;
    unpack_rider_state(slot, &s, CURRENT_STATE_VERSION);
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 0), body(RIDER_BODY));
    EXPECT_EQ(dJointGetBody(slot->rider_joint, 1), body(FRAME_BODY));
    EXPECT_EQ(slot->crash_timer, 0);
    pose frame = get_pose(body(FRAME_BODY));
    pose rider = get_pose(body(RIDER_BODY));
    EXPECT_NEAR(rider.position[0] - frame.position[0], 0.2f, 1e-3) << "back at the state's pose, not the seat";
    EXPECT_NEAR(rider.position[2] - frame.position[2], 0.7f, 1e-3);
}

TEST_F(packed_state, old_form_reads_26_bytes) {
    const packed_rider_state full = make_varied_state();
    unsigned char* data = (unsigned char*)alloc_memory(OLD_PACKED_STATE_BYTES);   // nothing after it to read
    // The two forms share their first 20 bytes: frame position, frame quaternion, steering,
    // swingarm and fork. After them the old form has one slide byte where the new one has the
    // rider's offset and quaternion.
    memcpy(data, full.bytes, 20);
    data[OLD_STATE_RIDER_SLIDE] = 255;
    data[OLD_STATE_FRONT_WHEEL] = 64;
    data[OLD_STATE_REAR_WHEEL] = 192;
    data[OLD_STATE_DRIVE] = 0x31;
    write_state_bits(data, OLD_STATE_ENGINE_RPM, 2, 0x8000);

    packed_rider_state s;
    EXPECT_EQ(read_packed_rider_state(&s, data, OLD_PACKED_STATE_BYTES, CURRENT_STATE_VERSION), 0)
        << "26 bytes are too few for the 39-byte form";
    ASSERT_EQ(read_packed_rider_state(&s, data, OLD_PACKED_STATE_BYTES, OLD_DEMO_VERSION), 1);
    free_memory(data);
    // The bytes past the old form are cleared, so nothing left over in s can be taken for state.
    for (int i = OLD_PACKED_STATE_BYTES; i < PACKED_STATE_BYTES; i++) EXPECT_EQ(s.bytes[i], 0);

    unpack_rider_state(slot, &s, OLD_DEMO_VERSION);
    const bike_model* m = get_slot_bike_model(slot);
    // The slide axis is not of unit length, so it is divided by its length before the full slide,
    // stored as 255, is laid along it from the seat. The result is taken relative to the frame and
    // then turned with it.
    const float axis_length = sqrtf(2) * 0.0833333f;
    float local[3];
    for (int i = 0; i < 3; i++)
        local[i] = m->rider_slide_max * m->rider_slide_axis[i] / axis_length + m->rider_seat[i] - m->frame_pos[i];
    dVector3 expect;
    dBodyGetRelPointPos(body(FRAME_BODY), local[0], local[1], local[2], expect);
    pose frame = get_pose(body(FRAME_BODY));
    pose rider = get_pose(body(RIDER_BODY));
    for (int i = 0; i < 3; i++) EXPECT_NEAR(rider.position[i], expect[i], 1e-4);
    // A tolerance of 100 ft switches the position check off, since the loop above has already made
    // it.
    expect_same_pose(frame, rider, 100, 1e-6f);   // the rider turns with the frame
    EXPECT_NEAR(dJointGetHingeAngle(slot->front_axle_joint), 64 / 255.0 * 2 * M_PI - M_PI, 1e-4);
    EXPECT_NEAR(dJointGetHingeAngle(slot->rear_axle_joint), 192 / 255.0 * 2 * M_PI - M_PI, 1e-4);
    EXPECT_EQ(slot->gear, 1);
    EXPECT_FLOAT_EQ(slot->throttle, 3.0f / 15);
    EXPECT_NEAR(slot->engine_speed * RAD_PER_S_TO_RPM, 0x8000 / 65535.0 * 32768, 0.01);
    EXPECT_EQ(read_packed_rider_state(&s, nullptr, 39, CURRENT_STATE_VERSION), 0);
}

// Whatever bytes come in, the slot ends up in a state the physics can take.
TEST_F(packed_state, any_bytes_unpack_to_a_usable_slot) {
    const bike_model* m = get_slot_bike_model(slot);
    // The fills strain the quaternions: 0x00 makes each component -1 and 0xFF makes it 1, for a
    // length of 2, while 0x80 leaves each near 0.004. They all have to come out with length 1.
    for (int fill : {0x00, 0xFF, 0x80}) {
        for (int drive = 0; drive < 256; drive++) {
            packed_rider_state s;
            memset(s.bytes, fill, sizeof s.bytes);
            s.bytes[STATE_DRIVE] = (unsigned char)drive;
            for (int version : {OLD_DEMO_VERSION, CURRENT_STATE_VERSION, 6}) {
                unpack_rider_state(slot, &s, version);
                ASSERT_GE(slot->gear, 0);
                ASSERT_LE(slot->gear, BIKE_GEAR_COUNT - 1);
                ASSERT_GT(m->gear_ratios[slot->gear], 0);
                ASSERT_GE(slot->crash_timer, 0);
                // The largest nibble gives 15 * 127 / 15 + 1 = 128.
                ASSERT_LE(slot->crash_timer, 128);
                ASSERT_GE(slot->throttle, 0);
                ASSERT_LE(slot->throttle, 1);
                for (int b = 0; b < RIDER_BODY_COUNT; b++) {
                    pose p = get_pose(body(b));
                    // A value that is not a number fails this comparison too, so it cannot slip
                    // through.
                    for (float v : p.position) ASSERT_TRUE(fabsf(v) < 1000) << "body " << b;
                    float length2 = 0;
                    for (float q : p.quaternion) length2 += q * q;
                    ASSERT_NEAR(length2, 1, 1e-4) << "body " << b;
                }
            }
        }
    }
}

}   // namespace
