/*
 * Converts a rider slot's bodies, joints and drive values to a fixed row of bytes and back.
 * Packing turns each value into a fraction of its range; unpacking reverses that and rebuilds the
 * bike as a chain, with the frame first, the fork and swingarm placed from it, and the wheels
 * placed from those. Each link reads the pose just given to the one before, so the order must
 * stay. The drive byte comes last, because re-attaching the rider joint needs the posed bodies.
 * Both directions depend on the same terrain size and bike model.
 */
#include "sim/packed_state.h"

#include <math.h>
#include <string.h>

#include "core/math_helpers.h"
#include "sim/bike_placement.h"
#include "track/terrain.h"

namespace {

const float QUARTER_PI = PI_F / 4;
const int CRASH_COUNTDOWN_TICS = 127;   // the nibble spans the crash's last 128 tics
const int NIBBLE_MAX = 15;
const unsigned RESERVED_BIT = 1;        // bit 0 of the swingarm and fork bytes

// The fraction of v across lo..lo + span; 0 on a terrain without size.
float fraction_across(float v, float lo, float span) {
    // Written as a negation so that a NaN span also ends here, before the division.
    if (!(span > 0)) return 0;
    return (clamp_float(v, lo, lo + span) - lo) / span;
}

// A slot without the joint reads as 0: straight steering, an extended swingarm, an unturned wheel.
float get_hinge_angle(dJointID joint) { return joint ? (float)dJointGetHingeAngle(joint) : 0.0f; }
float get_slider_position(dJointID joint) { return joint ? (float)dJointGetSliderPosition(joint) : 0.0f; }

void pack_fraction(unsigned char* b, int offset, int byte_count, float f) {
    write_state_bits(b, offset, byte_count, encode_state_fraction(f, byte_count));
}

float unpack_fraction(const unsigned char* b, int offset, int byte_count) {
    return (float)decode_state_fraction(read_state_bits(b, offset, byte_count), byte_count);
}

void pack_quaternion(unsigned char* b, int offset, dBodyID body) {
    const dReal* q = dBodyGetQuaternion(body);
    for (int i = 0; i < 4; i++) pack_fraction(b, offset + 2 * i, 2, (clamp_float((float)q[i], -1, 1) + 1) / 2);
}

// Rounding leaves the length slightly off 1, which dBodySetQuaternion corrects by normalising. The
// length cannot be 0: 65535 is odd, so no stored value decodes to exactly 0.
void unpack_quaternion(const unsigned char* b, int offset, dQuaternion q) {
    for (int i = 0; i < 4; i++) q[i] = 2 * unpack_fraction(b, offset + 2 * i, 2) - 1;
}

unsigned char pack_drive_byte(const rider_slot* slot) {
    if (slot->crash_timer > 0) {
        // A timer of 64 gives 15 * 63 / 127 = 7 and the byte 0x77; 128 gives 15, and longer timers
        // are capped there.
        int countdown = NIBBLE_MAX * (slot->crash_timer - 1) / CRASH_COUNTDOWN_TICS;
        if (countdown > NIBBLE_MAX) countdown = NIBBLE_MAX;
        return (unsigned char)(DRIVE_CRASH_CODE | countdown << DRIVE_NIBBLE_SHIFT);
    }
    // Stopping at 6 keeps a riding gear from being read as DRIVE_CRASH_CODE. Gear 3 with the foot
    // down and half throttle packs as 3 + 8 + 7 * 16 = 123.
    int gear = clamp_int(slot->gear, 0, 6);
    int foot = slot->foot_down > 0 ? DRIVE_FOOT_DOWN_BIT : 0;
    int nibble = (int)clamp_float(slot->throttle * NIBBLE_MAX, 0, NIBBLE_MAX);
    return (unsigned char)(gear | foot | nibble << DRIVE_NIBBLE_SHIFT);
}

void get_relative_point(dBodyID body, const float local[3], dVector3 out) {
    dBodyGetRelPointPos(body, local[0], local[1], local[2], out);
}

// The body's rotation times a turn of angle about axis (any length).
void turn_rotation(const dReal* rotation, const float axis[3], float angle, dMatrix3 out) {
    dMatrix3 turn;
    dRFromAxisAndAngle(turn, axis[0], axis[1], axis[2], angle);
    // The turn stands on the right, so the axis is taken in the body's own axes, not the world's.
    dMultiply0_333(out, rotation, turn);
}

void set_body_pose(dBodyID body, const dReal* position, const dMatrix3 rotation) {
    dBodySetPosition(body, position[0], position[1], position[2]);
    dBodySetRotation(body, rotation);
}

void subtract(const float a[3], const float b[3], float out[3]) {
    for (int i = 0; i < 3; i++) out[i] = a[i] - b[i];
}

// Posing is all or nothing: with one body missing, unpacking sets just the drive values.
bool has_all_bodies(const rider_slot* slot) {
    for (dBodyID body : slot->bodies)
        if (!body) return false;
    return true;
}

// posed: the bodies were set from this state, rider_position and
// rider_rotation hold the rider's pose from it.
void unpack_drive_byte(rider_slot* slot, const bike_model* m, unsigned drive, bool posed,
                       const dVector3 rider_position, const dMatrix3 rider_rotation) {
    dBodyID frame = slot->bodies[FRAME_BODY];
    dBodyID rider = slot->bodies[RIDER_BODY];
    int nibble = (int)(drive >> DRIVE_NIBBLE_SHIFT);
    if ((int)(drive & DRIVE_GEAR_MASK) == DRIVE_CRASH_CODE) {
        // Without bodies the joint constrains nothing, and the rider moves free of the frame.
        if (slot->rider_joint) dJointAttach(slot->rider_joint, 0, 0);
        // The added 1 keeps a nibble of 0 above zero, so the slot still counts as crashed. A
        // packed timer of 64 comes back as 7 * 127 / 15 + 1 = 60. The gear stays as it was, since
        // its bits hold the crash code.
        slot->crash_timer = nibble * CRASH_COUNTDOWN_TICS / NIBBLE_MAX + 1;
        slot->throttle = 0;
        return;
    }
    // Needed just on the way out of a crash; a rider who was already riding keeps the joint and
    // its rest pose.
    if (slot->crash_timer != 0 && posed) {
        // Attach with the rider on the seat, so that the joint takes the
        // seat as its rest pose, then give the rider back the state's pose.
        put_rider_on_seat(slot, m);
        if (slot->rider_joint) dJointAttach(slot->rider_joint, rider, frame);
        set_body_pose(rider, rider_position, rider_rotation);
    }
    slot->crash_timer = 0;
    slot->gear = fit_bike_gear(m, (int)(drive & DRIVE_GEAR_MASK));
    slot->throttle = clamp_float((float)nibble / NIBBLE_MAX, 0, 1);
}

}   // namespace

// Starts at the highest byte, so the bytes 0x34, 0x12 read as 0x1234.
unsigned read_state_bits(const unsigned char* bytes, int offset, int byte_count) {
    unsigned value = 0;
    for (int i = byte_count - 1; i >= 0; i--) value = value << 8 | bytes[offset + i];
    return value;
}

void write_state_bits(unsigned char* bytes, int offset, int byte_count, unsigned value) {
    for (int i = 0; i < byte_count; i++) bytes[offset + i] = (unsigned char)(value >> (8 * i));
}

unsigned encode_state_fraction(double f, int byte_count) {
    // byte_count must be 1 to 3: at 4 the shift would equal the width of a 32-bit unsigned.
    double steps = (double)((1u << (8 * byte_count)) - 1);
    // The negated test sends NaN to 0 as well, keeping the conversion to unsigned defined.
    if (!(f >= 0)) f = 0;
    if (f > 1) f = 1;
    // In one byte 0.5 becomes floor(127.5 + 0.5) = 128, which reads back as 128 / 255, about
    // 0.502. Both ends, 0 and 1, survive exactly.
    return (unsigned)floor(f * steps + 0.5);
}

double decode_state_fraction(unsigned stored, int byte_count) {
    return (double)stored / (double)((1u << (8 * byte_count)) - 1);
}

int read_packed_rider_state(packed_rider_state* out, const unsigned char* data, int size, int version) {
    const int needed = version == OLD_DEMO_VERSION ? OLD_PACKED_STATE_BYTES : PACKED_STATE_BYTES;
    // Checked before the first write to out, so a refused buffer leaves the caller's state whole.
    if (!data || size < needed) return 0;
    *out = packed_rider_state{};
    memcpy(out->bytes, data, (size_t)needed);
    return 1;
}

void pack_rider_state(const rider_slot* slot, packed_rider_state* out) {
    const bike_model* m = get_slot_bike_model(slot);
    const float extent = terrain_ptr->extent;
    const float lowest = terrain_ptr->min_height;
    unsigned char* b = out->bytes;
    // Fields of a missing body are skipped below and must not keep what out held before.
    for (unsigned char& byte : out->bytes) byte = 0;
    dBodyID frame = slot->bodies[FRAME_BODY];
    dBodyID rider = slot->bodies[RIDER_BODY];
    if (frame) {
        const dReal* p = dBodyGetPosition(frame);
        pack_fraction(b, STATE_FRAME_POSITION + 0, 3, fraction_across((float)p[0], 0, extent));
        // Height uses the horizontal extent as its span, counted from the lowest ground. On a
        // terrain of 2048 ft one step is about 0.00012 ft.
        pack_fraction(b, STATE_FRAME_POSITION + 3, 3, fraction_across((float)p[1], lowest, extent));
        pack_fraction(b, STATE_FRAME_POSITION + 6, 3, fraction_across((float)p[2], 0, extent));
        pack_quaternion(b, STATE_FRAME_QUATERNION, frame);
    }
    float steering = clamp_float(get_hinge_angle(slot->steering_joint), -QUARTER_PI, QUARTER_PI);
    pack_fraction(b, STATE_STEERING, 1, (steering + QUARTER_PI) / (PI_F / 2));   // the middle is exactly 0.5
    float swingarm_travel = m->swingarm_travel;
    // 0 is full extension and -swingarm_travel full compression, so a larger byte means a more
    // extended suspension. The fork follows the same rule.
    float swingarm = clamp_float(get_hinge_angle(slot->swingarm_joint), -swingarm_travel, 0);
    pack_fraction(b, STATE_SWINGARM, 1, (swingarm + swingarm_travel) / swingarm_travel);
    float fork_travel = m->fork_travel;
    float fork = clamp_float(get_slider_position(slot->fork_slider_joint), -fork_travel, 0);
    pack_fraction(b, STATE_FORK, 1, (fork + fork_travel) / fork_travel);
    // Cleared after packing, which writes the whole byte. Full extension drops from 255 to 254 and
    // reads back as 1/255 of the travel compressed.
    b[STATE_SWINGARM] &= (unsigned char)~RESERVED_BIT;
    b[STATE_FORK] &= (unsigned char)~RESERVED_BIT;
    if (frame && rider) {
        const dReal* fp = dBodyGetPosition(frame);
        const dReal* rp = dBodyGetPosition(rider);
        for (int i = 0; i < 3; i++) {
            // The offset is along the world's axes, not the frame's, and unpacking adds it back
            // the same way. A rider thrown beyond 16 ft on an axis is stored at the limit.
            float d = (float)rp[i] - (float)fp[i];
            d = clamp_float(d, -STATE_RIDER_OFFSET_LIMIT, STATE_RIDER_OFFSET_LIMIT);
            pack_fraction(b, STATE_RIDER_OFFSET + 2 * i, 2, (d + STATE_RIDER_OFFSET_LIMIT) / (2 * STATE_RIDER_OFFSET_LIMIT));
        }
    }
    if (rider) pack_quaternion(b, STATE_RIDER_QUATERNION, rider);
    float front = clamp_float(get_hinge_angle(slot->front_axle_joint), -PI_F, PI_F);
    // One step is 2 pi / 255, about 1.4 degrees of wheel turn.
    pack_fraction(b, STATE_FRONT_WHEEL, 1, (front + PI_F) / (2 * PI_F));
    float rear = clamp_float(get_hinge_angle(slot->rear_axle_joint), -PI_F, PI_F);
    pack_fraction(b, STATE_REAR_WHEEL, 1, (rear + PI_F) / (2 * PI_F));
    b[STATE_DRIVE] = pack_drive_byte(slot);
    float rpm = (float)(slot->engine_speed * RAD_PER_S_TO_RPM);
    // One step is about half an rpm; an engine turning backward is stored as 0.
    pack_fraction(b, STATE_ENGINE_RPM, 2, clamp_float(rpm, 0, STATE_RPM_LIMIT) / STATE_RPM_LIMIT);
}

void unpack_rider_state(rider_slot* slot, const packed_rider_state* state, int version) {
    const bike_model* m = get_slot_bike_model(slot);
    const unsigned char* b = state->bytes;
    const bool old_form = version == OLD_DEMO_VERSION;
    // Fields up to the fork byte lie at the same offsets in both forms, so just the later ones
    // need choosing.
    const int front_wheel_byte = old_form ? OLD_STATE_FRONT_WHEEL : STATE_FRONT_WHEEL;
    const int rear_wheel_byte = old_form ? OLD_STATE_REAR_WHEEL : STATE_REAR_WHEEL;
    const int drive_byte = old_form ? OLD_STATE_DRIVE : STATE_DRIVE;
    const int rpm_bytes = old_form ? OLD_STATE_ENGINE_RPM : STATE_ENGINE_RPM;
    // Placeholders for unpack_drive_byte, which reads the rider's pose only when posed is true.
    dVector3 rider_position = {0, 0, 0, 0};
    dMatrix3 rider_rotation;
    dRSetIdentity(rider_rotation);

    const bool posed = has_all_bodies(slot);
    if (posed) {
        dBodyID frame = slot->bodies[FRAME_BODY];
        dBodyID fork_upper = slot->bodies[FORK_UPPER_BODY];
        dBodyID fork_lower = slot->bodies[FORK_LOWER_BODY];
        dBodyID swingarm = slot->bodies[SWINGARM_BODY];
        const float extent = terrain_ptr->extent;
        const float lowest = terrain_ptr->min_height;
        float local[3];
        dVector3 position;
        dMatrix3 rotation;

        // Frame.
        dVector3 frame_position = {unpack_fraction(b, STATE_FRAME_POSITION + 0, 3) * extent,
                                   lowest + unpack_fraction(b, STATE_FRAME_POSITION + 3, 3) * extent,
                                   unpack_fraction(b, STATE_FRAME_POSITION + 6, 3) * extent, 0};
        dQuaternion q;
        unpack_quaternion(b, STATE_FRAME_QUATERNION, q);
        // The frame is set before anything else: get_relative_point works from a body's current
        // pose, and frame_rotation below points at the rotation ODE holds for it.
        dBodySetPosition(frame, frame_position[0], frame_position[1], frame_position[2]);
        dBodySetQuaternion(frame, q);
        const dReal* frame_rotation = dBodyGetRotation(frame);

        // Fork upper: turned about the steering axis, which runs along the fork.
        float steering_axis[3];
        // Points from lower to upper, the direction make_joints gives the steering hinge, so the
        // stored angle keeps its sign.
        subtract(m->fork_upper_pos, m->fork_lower_pos, steering_axis);
        float steering = unpack_fraction(b, STATE_STEERING, 1) * (PI_F / 2) - QUARTER_PI;
        // Model positions share one space; less frame_pos, the point becomes an offset that the
        // frame's pose carries into the world. It is also the steering anchor, so steering does
        // not move it.
        subtract(m->fork_upper_pos, m->frame_pos, local);
        get_relative_point(frame, local, position);
        turn_rotation(frame_rotation, steering_axis, steering, rotation);
        set_body_pose(fork_upper, position, rotation);

        // Swingarm: its body point swings about the pivot.
        const float travel = m->swingarm_travel;
        float angle = travel * unpack_fraction(b, STATE_SWINGARM, 1) - travel;
        const float* pivot = m->swingarm_pivot;
        const float* arm = m->swingarm_pos;
        float dy = arm[1] - pivot[1], dz = arm[2] - pivot[2];
        float c = cosf(angle), s = sinf(angle);
        // Turns the arm's offset from the pivot about x by the same angle as the rotation below,
        // keeping point and orientation together. With dy 0, dz 1 and angle -0.1 the point rises
        // by about 0.1: compression lifts the rear.
        float swung[3] = {arm[0], pivot[1] + c * dy - s * dz, pivot[2] + s * dy + c * dz};
        const float x_axis[3] = {1, 0, 0};
        subtract(swung, m->frame_pos, local);
        get_relative_point(frame, local, position);
        turn_rotation(frame_rotation, x_axis, angle, rotation);
        set_body_pose(swingarm, position, rotation);

        // Fork lower: slid along the fork from the upper.
        const float fork_travel = m->fork_travel;
        float slide = fork_travel * unpack_fraction(b, STATE_FORK, 1) - fork_travel;
        float down[3];
        subtract(m->fork_lower_pos, m->fork_upper_pos, down);
        float down_length = sqrtf(down[0] * down[0] + down[1] * down[1] + down[2] * down[2]);
        // slide runs from -fork_travel to 0, so it shortens the distance from the upper: with the
        // two 2 ft apart, a slide of -0.5 leaves 1.5.
        for (int i = 0; i < 3; i++) local[i] = down[i] + slide * down[i] / down_length;
        get_relative_point(fork_upper, local, position);
        // A slider joint allows no turn between its bodies, so the lower takes the upper's
        // rotation as it is.
        set_body_pose(fork_lower, position, dBodyGetRotation(fork_upper));

        // Rider.
        if (old_form) {
            float place = m->rider_slide_min +
                          (m->rider_slide_max - m->rider_slide_min) * unpack_fraction(b, OLD_STATE_RIDER_SLIDE, 1);
            const float* axis = m->rider_slide_axis;
            float axis_length = sqrtf(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
            // Dividing by the length lets the model give the slide axis at any nonzero length;
            // place is then a distance from the seat.
            for (int i = 0; i < 3; i++) local[i] = place * axis[i] / axis_length + m->rider_seat[i] - m->frame_pos[i];
            get_relative_point(frame, local, rider_position);
            // The old form stores no rider orientation, so the rider takes the frame's. 12 is
            // three rows of four, the layout of dMatrix3.
            for (int i = 0; i < 12; i++) rider_rotation[i] = frame_rotation[i];
        } else {
            for (int i = 0; i < 3; i++)
                rider_position[i] = frame_position[i] +
                                    (2 * STATE_RIDER_OFFSET_LIMIT) * unpack_fraction(b, STATE_RIDER_OFFSET + 2 * i, 2) -
                                    STATE_RIDER_OFFSET_LIMIT;
            dQuaternion rider_q;
            unpack_quaternion(b, STATE_RIDER_QUATERNION, rider_q);
            // The body itself serves to turn the quaternion into a matrix, which is kept because
            // unpack_drive_byte may have to pose the rider a second time.
            dBodySetQuaternion(slot->bodies[RIDER_BODY], rider_q);
            for (int i = 0; i < 12; i++) rider_rotation[i] = dBodyGetRotation(slot->bodies[RIDER_BODY])[i];
        }
        set_body_pose(slot->bodies[RIDER_BODY], rider_position, rider_rotation);

        // Wheels: a forward roll turns about -x.
        const float back_axis[3] = {-1, 0, 0};
        float turn = unpack_fraction(b, front_wheel_byte, 1) * (2 * PI_F) - PI_F;
        // The front wheel hangs from the fork lower and the rear one from the swingarm, so both
        // parents must already be in place.
        subtract(m->front_wheel_pos, m->fork_lower_pos, local);
        get_relative_point(fork_lower, local, position);
        turn_rotation(dBodyGetRotation(fork_lower), back_axis, turn, rotation);
        set_body_pose(slot->bodies[FRONT_WHEEL_BODY], position, rotation);
        turn = unpack_fraction(b, rear_wheel_byte, 1) * (2 * PI_F) - PI_F;
        subtract(m->rear_wheel_pos, m->swingarm_pos, local);
        get_relative_point(swingarm, local, position);
        turn_rotation(dBodyGetRotation(swingarm), back_axis, turn, rotation);
        set_body_pose(slot->bodies[REAR_WHEEL_BODY], position, rotation);
    }

    // Runs without bodies too, so gear, throttle and crash timer follow the state even when
    // nothing can be posed.
    unpack_drive_byte(slot, m, b[drive_byte], posed, rider_position, rider_rotation);
    slot->engine_speed = (float)(unpack_fraction(b, rpm_bytes, 2) * STATE_RPM_LIMIT * RPM_TO_RAD_PER_S);
}
