/*
 * Keeps a ring of packed states for each rider slot, sorted by tic, and answers how a rider stood
 * at a given tic. add_state_to_history files each state in its place, even a late one;
 * sample_state_history walks back from the newest to find the two states around the tic and has
 * lerp_packed_state blend them. The head index names the newest entry, and places not yet used
 * carry FREE_HISTORY_TIC. Samples point into the ring or into the caller's scratch, so a later add
 * or clear can change what they show.
 */
#include "sim/state_history.h"

#include <math.h>

#include "core/message_log.h"
#include "sim/sim_hooks.h"

state_history_table state_history;

namespace {

const int RING_MASK = HISTORY_LENGTH - 1;
static_assert((HISTORY_LENGTH & RING_MASK) == 0, "the ring wraps by masking");

// Zero-filled tics would read as 128 states of tic 0, so the rings start
// cleared before anything can read them.
struct clear_at_start {
    // state_history is defined above in this same file, so it is already initialised when this
    // constructor runs.
    clear_at_start() { clear_all_state_histories(); }
} clear_histories_at_start;

// Negative indices wrap too: -1 gives the last place of the ring, so head - k needs no test.
int wrap(int index) { return index & RING_MASK; }

void blend_fraction(unsigned char* out, const unsigned char* older, const unsigned char* newer, int offset,
                    int byte_count, double t) {
    double fo = decode_state_fraction(read_state_bits(older, offset, byte_count), byte_count);
    double fn = decode_state_fraction(read_state_bits(newer, offset, byte_count), byte_count);
    write_state_bits(out, offset, byte_count, encode_state_fraction(fo + t * (fn - fo), byte_count));
}

// Quaternions blend along the shorter way round and are normalised again.
void blend_quaternion(unsigned char* out, const unsigned char* older, const unsigned char* newer, int offset,
                      double t) {
    double qo[4], qn[4], q[4];
    double dot = 0;
    for (int i = 0; i < 4; i++) {
        // Each component is stored as a fraction of the range -1..1, hence the doubling and shift
        // here and the reverse when writing.
        qo[i] = 2 * decode_state_fraction(read_state_bits(older, offset + 2 * i, 2), 2) - 1;
        qn[i] = 2 * decode_state_fraction(read_state_bits(newer, offset + 2 * i, 2), 2) - 1;
        dot += qo[i] * qn[i];
    }
    double length2 = 0;
    for (int i = 0; i < 4; i++) {
        // A quaternion and its negative are the same rotation, so turning the older one's sign
        // picks the shorter way. The dot product must be complete first, which is why the loops
        // are separate.
        if (dot < 0) qo[i] = -qo[i];
        q[i] = qo[i] + t * (qn[i] - qo[i]);
        length2 += q[i] * q[i];
    }
    // A blend of almost no length, or one that is not a number, cannot be normalised; the older
    // rotation is kept byte for byte.
    if (!(length2 > 1e-12)) {
        for (int i = 0; i < 8; i++) out[offset + i] = older[offset + i];
        return;
    }
    double length = sqrt(length2);
    for (int i = 0; i < 4; i++) {
        double c = q[i] / length;
        // Rounding may push a component just past 1, which would leave the range of the stored
        // fraction.
        c = c < -1 ? -1 : c > 1 ? 1 : c;
        write_state_bits(out, offset + 2 * i, 2, encode_state_fraction((c + 1) / 2, 2));
    }
}

// Wheel turns go forward through the wrap: the step from older to newer is
// taken within -1/8 .. 7/8 of a turn.
void blend_wheel(unsigned char* out, const unsigned char* older, const unsigned char* newer, int offset, double t) {
    double fo = older[offset] / 255.0;
    double fn = newer[offset] / 255.0;
    // From 0.9 to 0.1 the older becomes -0.1, so a quarter of the way is -0.05, brought back to
    // 0.95 below. From 0.5 to 0.4 nothing is shifted and the wheel turns back a little.
    if (fn < fo - 0.125) fo -= 1;
    else if (fn > fo + 0.875) fn -= 1;
    double f = fo + t * (fn - fo);
    if (f < 0) f += 1;
    out[offset] = (unsigned char)encode_state_fraction(f, 1);
}

}   // namespace

void clear_state_history(int slot) {
    if (slot < 0 || slot >= RIDER_SLOT_COUNT) return;
    state_history.history_head[slot] = 0;
    state_history.history_pending[slot] = 0;
    for (int i = 0; i < HISTORY_LENGTH; i++) {
        state_history.history_tics[slot][i] = FREE_HISTORY_TIC;
        state_history.history_states[slot][i] = packed_rider_state{};
    }
}

void clear_all_state_histories(void) {
    for (int slot = 0; slot < RIDER_SLOT_COUNT; slot++) clear_state_history(slot);
}

void add_state_to_history(int slot, const packed_rider_state* state, int tic) {
    if (slot < 0 || slot >= RIDER_SLOT_COUNT) {
        log_message("add_state_to_history: slot out of range");
        return;
    }
    if (tic < 0) return;   // tics count from 0; -1 is the free mark
    int* tics = state_history.history_tics[slot];
    packed_rider_state* states = state_history.history_states[slot];
    const int head = state_history.history_head[slot];
    // Counts the entries later than tic. The free mark is below any accepted tic, so the walk also
    // stops at the first unused place.
    int newer_count = 0;
    while (newer_count < HISTORY_LENGTH && tics[wrap(head - newer_count)] > tic) newer_count++;
    if (newer_count == HISTORY_LENGTH) return;              // it would fall off a full ring at once
    if (tics[wrap(head - newer_count)] == tic) return;      // the first state of a tic stays
    // Moves the later entries up one place, newest first so that none is overwritten before it is
    // copied. With 10, 12 and 13 held, adding 11 moves 13 and 12 and puts 11 behind them. In a
    // full ring the oldest entry is lost.
    for (int i = 0; i < newer_count; i++) {
        int from = wrap(head - i);
        states[wrap(from + 1)] = states[from];
        tics[wrap(from + 1)] = tics[from];
    }
    int place = wrap(head - newer_count + 1);
    states[place] = *state;
    tics[place] = tic;
    state_history.history_head[slot] = wrap(head + 1);
    if (state_history.history_pending[slot] < HISTORY_LENGTH) state_history.history_pending[slot]++;
}

void lerp_packed_state(packed_rider_state* out, const packed_rider_state* older, const packed_rider_state* newer,
                       float t) {
    // States in the old demo's form are not blended at all; the older one is shown as it is.
    if (t == 0 || sim_hooks.get_playback_state_version() == OLD_DEMO_VERSION) {
        *out = *older;
        return;
    }
    const unsigned char* o = older->bytes;
    const unsigned char* n = newer->bytes;
    // Working in a local copy lets out be the same record as older or newer.
    packed_rider_state blend = *older;
    unsigned char* b = blend.bytes;
    for (int i = 0; i < 3; i++) blend_fraction(b, o, n, STATE_FRAME_POSITION + 3 * i, 3, t);
    const double s = t < 1 ? t : 1;   // only the frame position goes past the newer state
    blend_quaternion(b, o, n, STATE_FRAME_QUATERNION, s);
    blend_fraction(b, o, n, STATE_STEERING, 1, s);
    blend_fraction(b, o, n, STATE_SWINGARM, 1, s);
    blend_fraction(b, o, n, STATE_FORK, 1, s);
    for (int i = 0; i < 3; i++) blend_fraction(b, o, n, STATE_RIDER_OFFSET + 2 * i, 2, s);
    blend_quaternion(b, o, n, STATE_RIDER_QUATERNION, s);
    blend_wheel(b, o, n, STATE_FRONT_WHEEL, s);
    blend_wheel(b, o, n, STATE_REAR_WHEEL, s);
    b[STATE_DRIVE] = o[STATE_DRIVE];
    blend_fraction(b, o, n, STATE_ENGINE_RPM, 2, s);
    // The swingarm byte's reserved bit stays 0, as the packer writes it; the
    // fork byte keeps the blended step, odd or even.
    b[STATE_SWINGARM] &= 0xFE;
    *out = blend;
}

int sample_state_history(int slot, int display_tic, packed_rider_state* scratch, history_sample* out) {
    if (slot < 0 || slot >= RIDER_SLOT_COUNT) return 0;
    const int* tics = state_history.history_tics[slot];
    const packed_rider_state* states = state_history.history_states[slot];
    const int head = state_history.history_head[slot];
    // Raising a negative tic to 0 keeps it above the free mark, so the walk below cannot count
    // unused places.
    const int m = display_tic < 0 ? 0 : display_tic;

    // k is the number of entries at or after m. With tics 10, 12 and 15 held, m = 13 gives k = 1
    // and the pair 12 and 15.
    int k = 0;
    while (k < HISTORY_LENGTH && tics[wrap(head - k)] >= m) k++;
    const int stop = wrap(head - k);
    int older, newer;
    // All states are before m, so the last two are used to carry the motion on; a single state
    // serves as both. An empty ring gives no sample.
    if (k == 0) {
        if (tics[head] == FREE_HISTORY_TIC) return 0;
        newer = head;
        older = tics[wrap(head - 1)] == FREE_HISTORY_TIC ? head : wrap(head - 1);
    } else if (k == HISTORY_LENGTH || tics[stop] == FREE_HISTORY_TIC) {
        // Nothing is held before m, so the oldest state is the older one, and the test of m
        // against its tic below shows it unblended.
        older = wrap(stop + 1);
        newer = k == 1 ? older : wrap(stop + 2);
    } else {
        older = stop;
        newer = wrap(stop + 1);
    }

    const int j = tics[older];
    const int l = tics[newer];
    out->older = &states[older];
    out->newer = &states[newer];
    if (j == l || m <= j) {
        out->current = &states[older];
        out->newer = &states[older];
        // Stays 1 even when both ends are one state, where the difference would be 0.
        out->tics_between = 1;
    } else if (m == l) {
        out->current = &states[newer];
        out->tics_between = l - j;
    } else {
        // The wider type keeps the limit from overflowing when l is near the largest int.
        long long target = m;
        if (target > (long long)l + HISTORY_EXTRAPOLATION_TICS) target = (long long)l + HISTORY_EXTRAPOLATION_TICS;
        // Between tics 12 and 15, target 13 gives t = 1/3. A target past the newer state gives t
        // above 1, and here j < l, so the divisor is positive.
        float t = (float)((double)(target - j) / (double)((long long)l - j));
        lerp_packed_state(scratch, &states[older], &states[newer], t);
        out->current = scratch;
        out->tics_between = l - j;
    }
    return 1;
}
