#include "race/demo_seek.h"

#include "core/start_options.h"
#include "core/stream.h"
#include "race/classification.h"
#include "race/demo_playback.h"
#include "race/gate_progress.h"
#include "race/race_state.h"
#include "race/world_tic.h"
#include "sim/rider_slot.h"
#include "sim/state_history.h"

#include <limits.h>
#include <math.h>

namespace {

const int TICS_PER_SECOND = 128;
const int BLOCK_LINK_BYTES = 8;   // a block head's length link and tic

unsigned get_u32(const unsigned char* bytes) {
    return bytes[0] | (unsigned)bytes[1] << 8 | (unsigned)bytes[2] << 16 | (unsigned)bytes[3] << 24;
}

// The tic seconds from now, cut toward zero as the clock counts; kept
// within the tics a demo can hold.
long long get_seek_target(double seconds, int extra) {
    double target = trunc((double)race_state.current_tic + seconds * TICS_PER_SECOND + extra);
    if (target > MAX_DEMO_TIC) return MAX_DEMO_TIC;
    if (target < -1.0) return -1;
    return (long long)target;
}

// Forward without leaving the demo's own order of things: the world runs
// up to the target, throwing no roost meanwhile.
void skip_by_simulation(int target) {
    const int roost = options.roost_frequency;
    options.roost_frequency = 0;
    while (race_state.current_tic < target && demo_in) step_world();
    options.roost_frequency = roost;
}

// Versions 4 and 5: the states of tic c are at a fixed place. 1 when the
// stream is there.
int move_to_old_frame(int c) {
    long long offset = (long long)header_length + (long long)c * playback_count * demo_state_size(demo_version);
    if (offset > INT_MAX) return 0;
    return seek_stream(demo_in, (int)offset);
}

// Version 6: walks the chain back from the block after the one read last
// to the first block whose tic is at most target, or to the first block.
// The walk only reads: demo_offset and read_block_length change when it
// ends on a block, and the stream is then at that block. 0 when the chain
// cannot be walked (the stream is put back where it was).
int move_to_block_before(int target) {
    int offset = demo_offset;
    int length = read_block_length;   // of the block that ends at offset
    while (offset > header_length) {
        long long previous = (long long)offset - length - DEMO_BLOCK_HEAD_BYTES;
        unsigned char head[BLOCK_LINK_BYTES];
        if (previous < header_length || length < 0 || !seek_stream(demo_in, (int)previous) ||
            read_stream(demo_in, head, BLOCK_LINK_BYTES) != BLOCK_LINK_BYTES) {
            seek_stream(demo_in, demo_offset);
            return 0;
        }
        offset = (int)previous;
        length = (int)(get_u32(head) ^ (unsigned)length);
        long long tic = (long long)get_u32(head + 4) + tic_offset;
        if (tic <= target) break;
    }
    if (offset == header_length) length = 0;   // the first block links to nothing
    if (!seek_stream(demo_in, offset)) {
        seek_stream(demo_in, demo_offset);
        return 0;
    }
    demo_offset = offset;
    read_block_length = length;
    return 1;
}

// Gates passed after tic c are taken back, each reopening the race.
void take_back_gates_after(int c) {
    for (int n = 0; n < RIDER_SLOT_COUNT; n++) {
        rider_slot* rider = rider_slots[n];
        if (!rider) continue;
        for (int gates = get_gates_passed(rider); gates > 0; gates--) {
            int tic = get_rider_gate_tic(rider, gates - 1);
            if (tic >= 0 && tic <= c) break;
            truncate_rider_progress(rider, gates - 1);
            race_over = 0;
        }
    }
    classify_race();
}

}   // namespace

int can_seek_demo_playback(void) {
    if (!demo_in || demo_out) return 0;
    for (int n = 0; n < RIDER_SLOT_COUNT; n++)
        if (rider_slots[n] && rider_slot_kinds[n] != HISTORY_RIDER) return 0;
    return 1;
}

void seek_demo_playback(float seconds) {
    if (!can_seek_demo_playback() || !isfinite(seconds)) return;
    if ((demo_version == DEMO_VERSION || options.accurate_skip) && seconds > 0) {
        skip_by_simulation((int)get_seek_target(seconds, 0));
        return;
    }
    long long wanted = get_seek_target(seconds, -1);
    const int c = wanted < 0 ? 0 : (int)wanted;
    int moved = demo_version == DEMO_VERSION
                    ? move_to_block_before(c - SEEK_LOOK_BACK_TICS > 0 ? c - SEEK_LOOK_BACK_TICS : 0)
                    : move_to_old_frame(c);
    if (!moved) return;
    playback_stopped = 0;
    next_block_tic = c;
    if (c < race_state.current_tic) take_back_gates_after(c);
    restart_recorded_gates(c);
    race_state.current_tic = c;
    clear_all_state_histories();
    play_demo_frame();
    step_world();
}
