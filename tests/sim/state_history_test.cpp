/*
 * Checks the per-slot ring of packed rider states and the blending that turns two stored states
 * into one to display. States enter through add_state_to_history, which keeps them in tic order;
 * sample_state_history then picks the neighbours of a display tic and either points at a stored
 * state or fills the caller's scratch state. The ring tests store states that carry their own tic,
 * so a state filed beside the wrong tic shows up. The blend tests call lerp_packed_state directly
 * on a pair with known fields. The ring and the simulation hooks are globals, so tests clear or
 * restore what they change.
 */
#include "sim/state_history.h"

#include <gtest/gtest.h>

#include "core/message_log.h"
#include "message_capture.h"
#include "sim/sim_hooks.h"

namespace {

const int SLOT = 7;

// A state whose frame x fraction and rear wheel byte tell which tic it was
// stored for.
packed_rider_state state_for(int tic) {
    packed_rider_state s{};
    write_state_bits(s.bytes, STATE_FRAME_POSITION, 3, (unsigned)(tic * 1000));
    s.bytes[STATE_REAR_WHEEL] = (unsigned char)tic;
    s.bytes[STATE_DRIVE] = (unsigned char)(tic & 7);
    return s;
}

// Whole division drops anything below 1000, so this is meant for stored states and not for blended
// ones.
int tic_of_state(const packed_rider_state* s) { return (int)read_state_bits(s->bytes, STATE_FRAME_POSITION, 3) / 1000; }

void add(int slot, int tic) {
    packed_rider_state s = state_for(tic);
    add_state_to_history(slot, &s, tic);
}

// The held tics from the oldest to the newest, each checked against its state.
std::vector<int> held_tics(int slot) {
    std::vector<int> tics;
    const int head = state_history.history_head[slot];
    for (int i = HISTORY_LENGTH - 1; i >= 0; i--) {
        int index = (head - i) & (HISTORY_LENGTH - 1);
        int tic = state_history.history_tics[slot][index];
        if (tic == FREE_HISTORY_TIC) continue;
        EXPECT_EQ(state_history.history_states[slot][index].bytes[STATE_REAR_WHEEL], (unsigned char)tic)
            << "state beside its own tic";
        tics.push_back(tic);
    }
    return tics;
}

// The ring outlives each test, so the slot is emptied on both sides to keep states from leaking
// between tests.
class state_history_ring : public testing::Test {
protected:
    void SetUp() override { clear_state_history(SLOT); }
    void TearDown() override { clear_state_history(SLOT); }
};

TEST_F(state_history_ring, appends_after_the_head) {
    for (int tic : {4, 8, 12}) add(SLOT, tic);
    // An empty ring has its head at 0 and the head moves before a store, so the first state lands
    // in entry 1 and the third in entry 3.
    EXPECT_EQ(state_history.history_head[SLOT], 3);
    EXPECT_EQ(state_history.history_pending[SLOT], 3);
    for (int i = 1; i <= 3; i++) EXPECT_EQ(state_history.history_tics[SLOT][i], 4 * i);
    EXPECT_EQ(held_tics(SLOT), (std::vector<int>{4, 8, 12}));
}

TEST_F(state_history_ring, first_state_of_a_tic_stays) {
    for (int tic : {4, 8, 12}) add(SLOT, tic);
    // This state is marked 99 but offered as tic 8. If it replaced the stored one, entry 2 would
    // read 99; the pending count and the head must not move either.
    packed_rider_state other = state_for(99);
    add_state_to_history(SLOT, &other, 8);
    EXPECT_EQ(state_history.history_pending[SLOT], 3);
    EXPECT_EQ(state_history.history_head[SLOT], 3);
    EXPECT_EQ(tic_of_state(&state_history.history_states[SLOT][2]), 8);
}

TEST_F(state_history_ring, late_state_goes_into_its_place) {
    for (int tic : {4, 8, 12}) add(SLOT, tic);
    // Tic 6 belongs between 4 and 8, so the two newer states move up one entry and the head goes
    // from 3 to 4.
    add(SLOT, 6);
    EXPECT_EQ(held_tics(SLOT), (std::vector<int>{4, 6, 8, 12}));
    EXPECT_EQ(state_history.history_head[SLOT], 4);
    EXPECT_EQ(state_history.history_pending[SLOT], 4);
    // With free entries left, a state older than all the others is still kept and becomes the
    // oldest.
    add(SLOT, 1);
    EXPECT_EQ(held_tics(SLOT), (std::vector<int>{1, 4, 6, 8, 12}));
}

TEST_F(state_history_ring, full_ring_keeps_the_newest) {
    // Two more than the ring's 128 entries, so tics 1 and 2 are overwritten and 3 to 130 remain.
    // The pending count stops at the ring's length.
    for (int tic = 1; tic <= 130; tic++) add(SLOT, tic);
    std::vector<int> expect;
    for (int tic = 3; tic <= 130; tic++) expect.push_back(tic);
    EXPECT_EQ(held_tics(SLOT), expect);
    EXPECT_EQ(state_history.history_pending[SLOT], HISTORY_LENGTH);

    add(SLOT, 2);   // older than everything held: it would fall off at once
    EXPECT_EQ(held_tics(SLOT), expect);

    // A full ring of even tics takes a late odd one in its place.
    clear_state_history(SLOT);
    // Tics 0, 2, ... 254 fill all 128 entries, and 254 still fits the wheel byte that held_tics
    // compares.
    for (int tic = 0; tic < 2 * HISTORY_LENGTH; tic += 2) add(SLOT, tic);
    // Making room for 59 costs the oldest entry, tic 0, so the size stays the same and the front
    // becomes 2.
    add(SLOT, 59);
    std::vector<int> tics = held_tics(SLOT);
    ASSERT_EQ(tics.size(), (size_t)HISTORY_LENGTH);
    EXPECT_EQ(tics.front(), 2) << "the oldest entry made room";
    EXPECT_TRUE(std::is_sorted(tics.begin(), tics.end()));
    EXPECT_NE(std::find(tics.begin(), tics.end(), 59), tics.end());
}

TEST_F(state_history_ring, refuses_what_it_cannot_hold) {
    clear_message_ring();
    packed_rider_state s = state_for(3);
    add_state_to_history(RIDER_SLOT_COUNT, &s, 3);
    add_state_to_history(-1, &s, 3);
    // Only the two bad slots log this line. It is counted before the negative tics are tried.
    EXPECT_EQ(count_logged_lines("add_state_to_history: slot out of range"), 2);
    // A state stored under -1 could not be told from an empty entry.
    add_state_to_history(SLOT, &s, -1);    // the free mark
    add_state_to_history(SLOT, &s, -20);
    EXPECT_TRUE(held_tics(SLOT).empty());
    EXPECT_EQ(state_history.history_pending[SLOT], 0);
}

struct sample_case {
    const char* name;
    std::vector<int> tics;
    int display_tic;
    // The tics of the two neighbours and the distance between them. The distance is 1 when both
    // are the same state, so it can be divided by.
    int expect_older, expect_newer, expect_between;
    int expect_current;    // tic whose state is shown unblended, or -1 for a blend
    double expect_frame_x; // blended frame x fraction numerator (tic * 1000 units)
};

// Tic 10 between 8 and 12 is halfway: 8000 + 0.5 * 4000 = 10000. Past the newest, the last pair is
// carried on: tic 30 gives a fraction of 5.5 and 30000. Tic 100 would give 100000 but is held at
// 76000, which is 64 tics past the newest and a fraction of 17. A display tic that equals a stored
// one takes that state as the newer neighbour, except when it is the only state and fills both
// places.
const sample_case SAMPLE_CASES[] = {
    {"between two states", {4, 8, 12}, 10, 8, 12, 4, -1, 10000},
    {"a quarter of the way", {4, 8, 12}, 9, 8, 12, 4, -1, 9000},
    {"on the newest", {4, 8, 12}, 12, 8, 12, 4, 12, 0},
    {"on a middle state", {4, 8, 12}, 8, 4, 8, 4, 8, 0},
    {"past the newest", {4, 8, 12}, 30, 8, 12, 4, -1, 30000},
    {"far past the newest", {4, 8, 12}, 100, 8, 12, 4, -1, 76000},
    {"before everything", {4, 8, 12}, 2, 4, 4, 1, 4, 0},
    {"one state, later", {5}, 40, 5, 5, 1, 5, 0},
    {"one state, earlier", {5}, 1, 5, 5, 1, 5, 0},
    {"one state, on it", {5}, 5, 5, 5, 1, 5, 0},
    {"negative display tic", {0, 4}, -3, 0, 0, 1, 0, 0},
};

TEST_F(state_history_ring, sampling_picks_and_blends) {
    for (const sample_case& c : SAMPLE_CASES) {
        SCOPED_TRACE(c.name);
        clear_state_history(SLOT);
        for (int tic : c.tics) add(SLOT, tic);
        packed_rider_state scratch;
        history_sample sample;
        ASSERT_EQ(sample_state_history(SLOT, c.display_tic, &scratch, &sample), 1);
        EXPECT_EQ(tic_of_state(sample.older), c.expect_older);
        EXPECT_EQ(tic_of_state(sample.newer), c.expect_newer);
        EXPECT_EQ(sample.tics_between, c.expect_between);
        if (c.expect_current >= 0) {
            // An exact hit or a single usable state is returned by pointer, without going through
            // scratch.
            EXPECT_NE(sample.current, &scratch);
            EXPECT_EQ(tic_of_state(sample.current), c.expect_current);
        } else {
            EXPECT_EQ(sample.current, &scratch);
            // The blend goes back into whole steps of a 24-bit number, so one step of rounding is
            // allowed.
            EXPECT_NEAR((double)read_state_bits(scratch.bytes, STATE_FRAME_POSITION, 3), c.expect_frame_x, 1.0);
            // The drive byte holds codes, not an amount, so it comes from the older state and is
            // not blended.
            EXPECT_EQ(scratch.bytes[STATE_DRIVE], sample.older->bytes[STATE_DRIVE]);
        }
    }
}

TEST_F(state_history_ring, sampling_a_full_ring_before_its_oldest) {
    // With every entry in use, the entry after the head is the oldest. A search that runs off that
    // end must stop at tic 100 and not wrap round to the newest, 227.
    for (int tic = 100; tic < 100 + HISTORY_LENGTH; tic++) add(SLOT, tic);
    packed_rider_state scratch;
    history_sample sample;
    ASSERT_EQ(sample_state_history(SLOT, 50, &scratch, &sample), 1);
    EXPECT_EQ(tic_of_state(sample.current), 100);
    EXPECT_EQ(sample.tics_between, 1);
}

TEST_F(state_history_ring, nothing_to_show) {
    packed_rider_state scratch;
    history_sample sample;
    // An empty slot and a slot out of range both return 0, and the caller has no sample to use.
    EXPECT_EQ(sample_state_history(SLOT, 10, &scratch, &sample), 0);
    EXPECT_EQ(sample_state_history(RIDER_SLOT_COUNT, 10, &scratch, &sample), 0);
    EXPECT_EQ(sample_state_history(-1, 10, &scratch, &sample), 0);
}

// Two states differing in every field.
struct blend_pair {
    packed_rider_state older{}, newer{};
};

// Moves each component from -1..1 into the 0..1 range that a 16-bit fraction can hold, so 0 is
// stored near the middle of the range. get_quaternion undoes this.
void put_quaternion(packed_rider_state* s, int offset, const double q[4]) {
    for (int i = 0; i < 4; i++) write_state_bits(s->bytes, offset + 2 * i, 2, encode_state_fraction((q[i] + 1) / 2, 2));
}

void get_quaternion(const packed_rider_state* s, int offset, double q[4]) {
    for (int i = 0; i < 4; i++) q[i] = 2 * decode_state_fraction(read_state_bits(s->bytes, offset + 2 * i, 2), 2) - 1;
}

// The numbers are chosen so that wrong blending is visible. Both wheel pairs cross the byte's
// wrap, one in each direction, and the drive bytes differ in both halves. The rider's quaternion
// is the same in both states.
blend_pair make_pair(void) {
    blend_pair p;
    write_state_bits(p.older.bytes, STATE_FRAME_POSITION, 3, 1000000);
    write_state_bits(p.newer.bytes, STATE_FRAME_POSITION, 3, 1100000);
    const double upright[4] = {1, 0, 0, 0};
    const double turned[4] = {0.70710678, 0, 0.70710678, 0};   // a quarter turn about y
    put_quaternion(&p.older, STATE_FRAME_QUATERNION, upright);
    put_quaternion(&p.newer, STATE_FRAME_QUATERNION, turned);
    put_quaternion(&p.older, STATE_RIDER_QUATERNION, upright);
    put_quaternion(&p.newer, STATE_RIDER_QUATERNION, upright);
    p.older.bytes[STATE_STEERING] = 100;
    p.newer.bytes[STATE_STEERING] = 140;
    write_state_bits(p.older.bytes, STATE_RIDER_OFFSET + 2, 2, 40000);
    write_state_bits(p.newer.bytes, STATE_RIDER_OFFSET + 2, 2, 42000);
    p.older.bytes[STATE_FRONT_WHEEL] = 250;
    p.newer.bytes[STATE_FRONT_WHEEL] = 9;
    p.older.bytes[STATE_REAR_WHEEL] = 9;
    p.newer.bytes[STATE_REAR_WHEEL] = 250;
    p.older.bytes[STATE_DRIVE] = 0x52;
    p.newer.bytes[STATE_DRIVE] = 0xA3;
    write_state_bits(p.older.bytes, STATE_ENGINE_RPM, 2, 10000);
    write_state_bits(p.newer.bytes, STATE_ENGINE_RPM, 2, 20000);
    return p;
}

TEST(state_blend, halfway) {
    blend_pair p = make_pair();
    packed_rider_state out;
    lerp_packed_state(&out, &p.older, &p.newer, 0.5f);
    EXPECT_EQ(read_state_bits(out.bytes, STATE_FRAME_POSITION, 3), 1050000u);
    EXPECT_EQ(out.bytes[STATE_STEERING], 120);
    EXPECT_EQ(read_state_bits(out.bytes, STATE_RIDER_OFFSET + 2, 2), 41000u);
    // From 250 to 9 is 15 steps forward through 256, so halfway is 257.5, rounded to 258, which
    // wraps to 2. The rear wheel goes 15 steps back from 9 to 250: 9 - 7.5 = 1.5, rounded to 2.
    EXPECT_EQ(out.bytes[STATE_FRONT_WHEEL], 2) << "forward through the wrap, not back through 129";
    EXPECT_EQ(out.bytes[STATE_REAR_WHEEL], 2) << "a step of nearly a turn is a small step back";
    EXPECT_EQ(out.bytes[STATE_DRIVE], 0x52) << "the older state's gear, throttle and crash code";
    EXPECT_EQ(read_state_bits(out.bytes, STATE_ENGINE_RPM, 2), 15000u);
    double q[4];
    get_quaternion(&out, STATE_FRAME_QUATERNION, q);
    // A quaternion holds half the angle, so an eighth of a turn has cos(22.5 degrees) = 0.924 as
    // its first part. A plain average would give 0.854, which is too short without scaling back to
    // unit length.
    EXPECT_NEAR(q[0], cos(M_PI / 8), 1e-4) << "an eighth of a turn, unit length";
    EXPECT_NEAR(q[2], sin(M_PI / 8), 1e-4);
}

TEST(state_blend, past_the_newer_state_only_the_frame_moves_on) {
    blend_pair p = make_pair();
    packed_rider_state out;
    lerp_packed_state(&out, &p.older, &p.newer, 3.0f);
    // The position keeps going: 1000000 + 3 * 100000. The other blended fields stop at the newer
    // state, so a late packet does not make the bike turn or steer on beyond what is known.
    EXPECT_EQ(read_state_bits(out.bytes, STATE_FRAME_POSITION, 3), 1300000u);
    for (int i = STATE_FRAME_QUATERNION; i < PACKED_STATE_BYTES; i++) {
        if (i == STATE_DRIVE) continue;
        EXPECT_EQ(out.bytes[i], p.newer.bytes[i]) << "byte " << i;
    }
    EXPECT_EQ(out.bytes[STATE_DRIVE], p.older.bytes[STATE_DRIVE]);

    // The older value on this axis is 0, so a fraction of 17 asks for 272000000, far above what 24
    // bits hold. It must stop at the top; wrapping would throw the bike across the track.
    write_state_bits(p.newer.bytes, STATE_FRAME_POSITION + 3, 3, 16000000);
    lerp_packed_state(&out, &p.older, &p.newer, 17.0f);
    EXPECT_EQ(read_state_bits(out.bytes, STATE_FRAME_POSITION + 3, 3), 0xFFFFFFu) << "held at the top of the box";
}

TEST(state_blend, opposite_quaternions_are_one_orientation) {
    blend_pair p = make_pair();
    const double q[4] = {0.6, 0.0, 0.8, 0.0};
    // q and -q describe the same rotation, but their plain average is zero and has no direction.
    // One of them has to be negated before blending.
    const double negated[4] = {-0.6, 0.0, -0.8, 0.0};
    put_quaternion(&p.older, STATE_RIDER_QUATERNION, q);
    put_quaternion(&p.newer, STATE_RIDER_QUATERNION, negated);
    packed_rider_state out;
    lerp_packed_state(&out, &p.older, &p.newer, 0.5f);
    double blended[4];
    get_quaternion(&out, STATE_RIDER_QUATERNION, blended);
    // The sign of the result is left open, since either sign is the same orientation.
    EXPECT_NEAR(fabs(blended[0]), 0.6, 1e-4);
    EXPECT_NEAR(fabs(blended[2]), 0.8, 1e-4);
}

TEST(state_blend, only_the_swingarm_reserved_bit_is_cleared) {
    blend_pair p = make_pair();
    p.older.bytes[STATE_SWINGARM] = 100;
    p.newer.bytes[STATE_SWINGARM] = 102;
    p.older.bytes[STATE_FORK] = 200;
    p.newer.bytes[STATE_FORK] = 202;
    packed_rider_state out;
    lerp_packed_state(&out, &p.older, &p.newer, 0.25f);   // 100.5 and 200.5 round up to odd steps
    // 100.5 rounds to 101, and clearing the lowest bit brings it back to 100. The fork has no such
    // bit, so its 201 stays odd.
    EXPECT_EQ(out.bytes[STATE_SWINGARM], 100);
    EXPECT_EQ(out.bytes[STATE_FORK], 201) << "the fork's blended step is kept whole";
}

TEST(state_blend, copies_the_older_state) {
    blend_pair p = make_pair();
    packed_rider_state out;
    lerp_packed_state(&out, &p.older, &p.newer, 0.0f);
    EXPECT_EQ(memcmp(out.bytes, p.older.bytes, PACKED_STATE_BYTES), 0) << "t = 0";

    // With this version reported by the hook, blending is switched off and a fraction of 0.5 must
    // still give the older state byte for byte.
    sim_hooks.get_playback_state_version = [] { return OLD_DEMO_VERSION; };
    lerp_packed_state(&out, &p.older, &p.newer, 0.5f);
    EXPECT_EQ(memcmp(out.bytes, p.older.bytes, PACKED_STATE_BYTES), 0) << "while a version 4 demo plays";
    sim_hooks.get_playback_state_version = [] { return 6; };
    lerp_packed_state(&out, &p.older, &p.newer, 0.5f);
    EXPECT_NE(memcmp(out.bytes, p.older.bytes, PACKED_STATE_BYTES), 0) << "newer demos blend";
    // Puts back the default table, which tests the case without a demo and also keeps the lambda
    // from reaching later tests.
    sim_hooks = sim_hook_table{};
    lerp_packed_state(&out, &p.older, &p.newer, 0.5f);
    EXPECT_NE(memcmp(out.bytes, p.older.bytes, PACKED_STATE_BYTES), 0) << "no demo playing";
}

}   // namespace
